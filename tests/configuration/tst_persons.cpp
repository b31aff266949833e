// The person editor's logic on a real database: persons with their cascades, keys and codes
// with validity numbers and states, second-code functions, photo, and the queued key-table
// action with and without areas.
#include "configuration/persons.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// Key numbers are texts of 24 digits, eight bytes of three digits. Key1 and Key2 differ in bytes 1
// to 3, so neither blocks the other through the short form that keyTakenInShortForm describes.
const QString Key1 = QStringLiteral("161018052171205000000255");
const QString Key2 = QStringLiteral("161001002003004000000255");
// Built with the conversion functions that the editor's keyboard entry is tested against, and
// computed before main, so they need no database. Expectations sorted by key number rely on Code1,
// Code2 and Code3 sorting in this order.
const QString Code1 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234")));
const QString Code2 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("5678")));
const QString Code3 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("9999")));

// Gives a complete person whose four texts all differ, so exchanged columns would show. usedates
// and the two dates keep the defaults of TPersonData unless a test sets them.
TPersonData person(const QString& id, const QString& last = QStringLiteral("Muster"))
{
    TPersonData p;
    p.persid = id;
    p.firstname = QStringLiteral("Max");
    p.lastname = last;
    p.remark = QStringLiteral("Bemerkung");
    return p;
}

} // namespace

// Tests the person editor the way its dialog uses it: Begin, some changes, then Commit or
// Rollback. init hands each test empty tables, a scripted user interface and an editor whose
// transaction is already open. A test inserts its starting rows with exec, which commits them at
// once, lets the editor work, and reads the outcome with rows, which sees committed data alone.
// Scripted answers must be pushed before the call that asks, and the recorded texts show which
// questions and warnings appeared. cleanup drops the editor first, so a transaction left open does
// not reach the next test.
class TestPersons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void createAndCommitOrCancel();
    void changeSameIdAndExistingId();
    void renameCarriesEveryReference();
    void renameFailingHalfWayChangesNothing();
    void deletePersonCascades();
    void deleteFailingHalfWayChangesNothing();
    void deleteGroupFunctionsFollowMembersHighestNumber();
    void keyLimits();
    void keyTakenInShortForm();
    void keyStates();
    void deleteCodes_data();
    void deleteCodes();
    void blockingSecondCodeRenumbersAndRemovesFunctions();
    void secondCodeFunctionsStayWhileAMemberHoldsOne();
    void scheduleForControllers_data();
    void scheduleForControllers();
    void requeuedAfterCommit();
    void photoAndSearch();
    void keyboardEntry_data();
    void keyboardEntry();
    void captureByKeyboard();
    void textsTheDatabaseCannotHoldAreRefused_data();
    void textsTheDatabaseCannotHoldAreRefused();
    void changeMeetingAnotherWorkstationsUnsavedChange();

private:
    // Committed rows of a query, each row its columns joined by "|", in a transaction of its own.
    QStringList rows(const QString& sql);
    // Commits by itself, outside the editor's transaction, so the inserted rows remain when the
    // editor rolls back.
    void exec(const QString& sql) { m_db->exec(sql); }

    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    // Declared last and so destroyed first: the editor may still need the database to roll back,
    // and a place for its messages.
    std::unique_ptr<TPersonEditor> m_ed;
};

void TestPersons::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Qt Test calls this before each test function and each data row. The editor's transaction starts
// here, ahead of the rows that a test inserts, so the tests rely on it seeing rows that were
// committed after its start.
void TestPersons::init()
{
    m_db->clearTables({"tblperson", "tblkey", "tblpersimg", "tbltodo", "tblpgrouppers", "tblgatepers", "tblgatepersshift",
                              "tblgatepersfunc", "tblpasspers", "tblavail", "tblareapers", "tblareapersfunc", "tblareapersshift",
                              "tblareagate"});
    // scheduleForControllers turns areas on; without this the tests after it would look for
    // controllers in the area tables.
    SetDefaultBool(QStringLiteral("UseArea"), false);
    // The scripted interface has to be in place before the editor, so that no message of the
    // editor can open a real dialog.
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_ed = std::make_unique<TPersonEditor>();
    QVERIFY(m_ed->Begin());
}

void TestPersons::cleanup()
{
    m_ed.reset(); // rolls back what a test left open
    m_ui.reset();
}

QStringList TestPersons::rows(const QString& sql) { return m_db->rows(sql); }

// Follows one person through an uncommitted create, a refused duplicate and a commit, then a
// second person through a cancel.
void TestPersons::createAndCommitOrCancel()
{
    TPersonData p = person(QStringLiteral("P1"));
    p.usedates = true;
    p.entrydate = TDateTime::encode(2024, 1, 2);
    p.exitdate = TDateTime::encode(2025, 3, 4);
    QVERIFY(m_ed->CreatePerson(p));
    QVERIFY(rows(QStringLiteral("select persid from tblperson")).isEmpty()); // not before OK
    // The first P1 is not committed yet, so the duplicate is found inside the editor's own
    // transaction. The refusal leaves the list at one person and the transaction usable.
    QVERIFY(!m_ed->CreatePerson(person(QStringLiteral("P1"))));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Personen-ID P1 existiert bereits")});
    QCOMPARE(m_ed->ListPersons().size(), 1);
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select persid, firstname, lastname, remark, usedates from tblperson")),
             QStringList{QStringLiteral("P1|Max|Muster|Bemerkung|T")});
    // Reading goes through the editor again and so also checks the way back from the stored dates
    // to TPersonData.
    const auto back = m_ed->ReadPerson(QStringLiteral("P1"));
    QVERIFY(back.has_value());
    QCOMPARE(back->entrydate.date(), QDate(2024, 1, 2));
    QCOMPARE(back->exitdate.date(), QDate(2025, 3, 4));
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty()); // creating queues nothing

    // Commit ended the transaction, so further changes need a new Begin.
    QVERIFY(m_ed->Begin());
    QVERIFY(m_ed->CreatePerson(person(QStringLiteral("P2"))));
    m_ed->Rollback();
    QCOMPARE(rows(QStringLiteral("select persid from tblperson")), QStringList{QStringLiteral("P1")});
}

void TestPersons::changeSameIdAndExistingId()
{
    exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P1', 'A', 'B')"));
    exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P2', 'C', 'D')"));
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'P1')"));
    // Keeping the id must not count as meeting an existing person, although P1 is in the table.
    QVERIFY(m_ed->ChangePerson(QStringLiteral("P1"), person(QStringLiteral("P1"), QStringLiteral("Neu"))));
    // The refused change to P2 leaves the earlier change of P1 in the same transaction, and the
    // commit below saves it.
    QVERIFY(!m_ed->ChangePerson(QStringLiteral("P1"), person(QStringLiteral("P2"))));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Personen-ID P2 existiert bereits")});
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select persid, lastname from tblperson order by persid")),
             (QStringList{QStringLiteral("P1|Neu"), QStringLiteral("P2|D")}));
    // Changing a person's name queues the controllers as well, and the refused second call adds
    // nothing.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|2")});
}

// Puts the id OLD into the tables that can refer to a person. In tables that serve persons and
// groups, rows marked 5 must follow the rename, while rows marked 6 name a group that happens to
// be called OLD and must stay.
void TestPersons::renameCarriesEveryReference()
{
    exec(QStringLiteral("insert into tblperson (persid, lastname) values ('OLD', 'X')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'OLD', 0, 0, 1)").arg(Key1));
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'OLD')"));
    exec(QStringLiteral("insert into tblgatepers values ('Z2', 1, 6, 'OLD')")); // a group of the same name
    exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 1, 5, 'OLD', 'immer')"));
    exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) values ('Z1', 1, 5, 'OLD', -1, 1)"));
    exec(QStringLiteral("insert into tblpasspers (passid, persid, typefield) values ('PASS', 'OLD', 5)"));
    exec(QStringLiteral("insert into tblavail values (1, 'OLD')"));
    exec(QStringLiteral("insert into tblareapers values ('A1', 5, 'OLD')"));
    exec(QStringLiteral("insert into tblareapers values ('A1', 6, 'OLD')"));
    exec(QStringLiteral("insert into tblareapersfunc values ('A1', 5, 'OLD', -1, 1)"));
    exec(QStringLiteral("insert into tblareapersshift values ('A1', 5, 'OLD', 'immer')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'OLD')"));
    exec(QStringLiteral("insert into tblpersimg (persid) values ('OLD')"));

    QVERIFY(m_ed->ChangePerson(QStringLiteral("OLD"), person(QStringLiteral("NEW"))));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select persid from tblperson")), QStringList{QStringLiteral("NEW")});
    QCOMPARE(rows(QStringLiteral("select persid from tblkey")), QStringList{QStringLiteral("NEW")});
    QCOMPARE(rows(QStringLiteral("select zelid, persid from tblgatepers order by zelid")),
             (QStringList{QStringLiteral("Z1|NEW"), QStringLiteral("Z2|OLD")}));
    // These tables hold one row each, so a single NEW in the result proves that the row was
    // renamed and neither lost nor doubled.
    for (const char* table : {"tblgatepersshift", "tblgatepersfunc", "tblpasspers", "tblavail", "tblareapersfunc",
                              "tblareapersshift", "tblpgrouppers", "tblpersimg"})
        QCOMPARE(rows(QStringLiteral("select persid from %1").arg(QLatin1String(table))), QStringList{QStringLiteral("NEW")});
    QCOMPARE(rows(QStringLiteral("select reltype, persid from tblareapers order by reltype")),
             (QStringList{QStringLiteral("5|NEW"), QStringLiteral("6|OLD")}));
    // Z2 authorizes the group OLD, to which the person does not belong, so Z1 is the one
    // controller affected.
    QCOMPARE(rows(QStringLiteral("select zelid from tbltodo")), QStringList{QStringLiteral("Z1")});
    // A rename that succeeds asks nothing and reports nothing.
    QVERIFY(m_ui->shown().isEmpty());
}

void TestPersons::renameFailingHalfWayChangesNothing()
{
    exec(QStringLiteral("insert into tblperson (persid, lastname) values ('OLD', 'X')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'OLD', 0, 0, 1)").arg(Key1));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'OLD')"));
    // Makes one table refuse the new id. The updates of the other tables would succeed, which
    // gives a failure in the middle of the rename.
    exec(QStringLiteral("alter table tblpgrouppers add constraint chk_test_rename check (persid <> 'NEW')"));

    // Earlier work of the same dialog stays; the failed rename is undone as a whole.
    QVERIFY(m_ed->CreatePerson(person(QStringLiteral("OTHER"))));
    // The failed rename has to take back its own steps without ending the transaction, or the
    // person OTHER from the line before would be lost with it.
    QVERIFY(!m_ed->ChangePerson(QStringLiteral("OLD"), person(QStringLiteral("NEW"))));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    // The beginning is fixed and names the old id; the reason that follows comes from the database
    // and is not compared. On a failure the whole text is printed.
    QVERIFY2(warnings.at(0).startsWith(QStringLiteral("Fehler beim Ändern der Person OLD")), qPrintable(warnings.at(0)));
    QVERIFY(m_ed->Commit());
    // The constraint goes before the comparisons, because a failed one leaves the function and
    // would pass the changed table on to later tests.
    exec(QStringLiteral("alter table tblpgrouppers drop constraint chk_test_rename"));
    QCOMPARE(rows(QStringLiteral("select persid from tblperson order by persid")),
             (QStringList{QStringLiteral("OLD"), QStringLiteral("OTHER")}));
    QCOMPARE(rows(QStringLiteral("select persid from tblkey")), QStringList{QStringLiteral("OLD")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpgrouppers")), QStringList{QStringLiteral("OLD")});
}

// P1 has a row in each dependent table, is a member of G1 and owns a key. P2 and the authorization
// of G1 are there to show what a deletion must leave alone.
void TestPersons::deletePersonCascades()
{
    exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P1', 'X')"));
    exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P2', 'Y')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 0, 0, 1)").arg(Key1));
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'P1')"));
    exec(QStringLiteral("insert into tblgatepers values ('Z2', 1, 6, 'G1')"));
    exec(QStringLiteral("insert into tblgatepers values ('Z3', 1, 5, 'P2')"));
    exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 1, 5, 'P1', 'immer')"));
    exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) values ('Z1', 1, 5, 'P1', -1, 1)"));
    exec(QStringLiteral("insert into tblpasspers (passid, persid, typefield) values ('PASS', 'P1', 5)"));
    exec(QStringLiteral("insert into tblavail values (1, 'P1')"));
    exec(QStringLiteral("insert into tblareapers values ('A1', 5, 'P1')"));
    exec(QStringLiteral("insert into tblareapersfunc values ('A1', 5, 'P1', -1, 1)"));
    exec(QStringLiteral("insert into tblareapersshift values ('A1', 5, 'P1', 'immer')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P1')"));
    exec(QStringLiteral("insert into tblpersimg (persid) values ('P1')"));

    // No to the first or to the second question deletes nothing.
    m_ui->pushAnswer(false);
    // One answer is enough here, because the first No ends the call before the keys are mentioned.
    QVERIFY(!m_ed->DeletePerson(QStringLiteral("P1")));
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(false);
    QVERIFY(!m_ed->DeletePerson(QStringLiteral("P1")));
    // The second question appears because P1 has a key in tblkey; it comes after the general one
    // was answered with Yes.
    QCOMPARE(m_ui->texts(QStringLiteral("question")).last(),
             QStringLiteral("Es existieren Berechtigungen zu dieser Person\rtrotzdem löschen ?"));
    // Asked through the editor, so it also covers a deletion begun but not yet committed.
    QVERIFY(m_ed->PersonExists(QStringLiteral("P1")));

    m_ui->pushAnswer(true);
    m_ui->pushAnswer(true);
    QVERIFY(m_ed->DeletePerson(QStringLiteral("P1")));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select persid from tblperson")), QStringList{QStringLiteral("P2")});
    for (const char* table : {"tblkey", "tblgatepersshift", "tblgatepersfunc", "tblpasspers", "tblavail", "tblareapers",
                              "tblareapersfunc", "tblareapersshift", "tblpgrouppers", "tblpersimg"})
        QVERIFY2(rows(QStringLiteral("select persid from %1").arg(QLatin1String(table))).isEmpty(), table);
    // Z2 belongs to the group and Z3 to P2. Just the row of Z1 named P1 as a person.
    QCOMPARE(rows(QStringLiteral("select zelid from tblgatepers order by zelid")), (QStringList{QStringLiteral("Z2"), QStringLiteral("Z3")}));
    // Queued for the person's and its group's controllers before the rows went.
    QCOMPARE(rows(QStringLiteral("select zelid from tbltodo order by zelid")), (QStringList{QStringLiteral("Z1"), QStringLiteral("Z2")}));
}

void TestPersons::deleteFailingHalfWayChangesNothing()
{
    exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P1', 'X')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 0, 0, 1)").arg(Key1));
    exec(QStringLiteral("insert into tblavail values (1, 'P1')"));
    exec(QStringLiteral("insert into tblpersimg (persid) values ('P1')"));
    exec(QStringLiteral("create exception e_test_delete 'refused'"));
    // The photo row refuses to be deleted, so the deletion fails after the user has agreed to it.
    exec(QStringLiteral("create trigger t_test_delete for tblpersimg before delete as begin exception e_test_delete; end"));

    // P1 owns a key, so two questions have to be answered before the deletion starts.
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(true);
    QVERIFY(!m_ed->DeletePerson(QStringLiteral("P1")));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    // Commits what the failed call left in the transaction. If any of its steps had not been
    // undone, the comparisons below would find the rows gone.
    QVERIFY(m_ed->Commit());
    exec(QStringLiteral("drop trigger t_test_delete"));
    exec(QStringLiteral("drop exception e_test_delete"));
    QCOMPARE(rows(QStringLiteral("select persid from tblperson")), QStringList{QStringLiteral("P1")});
    QCOMPARE(rows(QStringLiteral("select persid from tblkey")), QStringList{QStringLiteral("P1")});
    QCOMPARE(rows(QStringLiteral("select persid from tblavail")), QStringList{QStringLiteral("P1")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpersimg")), QStringList{QStringLiteral("P1")});
}

void TestPersons::deleteGroupFunctionsFollowMembersHighestNumber()
{
    // G1: the deleted person was the only one with codes; G2: another member holds a second code.
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblperson (persid) values ('P2')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P1')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G2', 'P1')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G2', 'P2')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 1)").arg(Code1));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 2)").arg(Code2));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P2', 1, 0, 1)").arg(Code3));
    // The three codes are used up, so a transponder number stands in as P2's second code. For this
    // test the type and the number 2 matter, not the form of the text.
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P2', 1, 0, 2)").arg(Key2));
    // Both groups get a function for -1, 1 and 2, six rows in all, so the result shows which of
    // them depend on codes.
    for (const char* g : {"G1", "G2"})
        for (int keyval : {-1, 1, 2})
            exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                "values ('Z1', 1, 6, '%1', %2, 1)")
                     .arg(QLatin1String(g))
                     .arg(keyval));
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(true);
    QVERIFY(m_ed->DeletePerson(QStringLiteral("P1")));
    QVERIFY(m_ed->Commit());
    // With P1 gone nobody in G1 holds a second code, and the rows for 1 and 2 are removed. In G2
    // P2 still holds one, so all three rows stay. The row for -1 survives in both.
    QCOMPARE(rows(QStringLiteral("select persid, keyval from tblgatepersfunc order by persid, keyval")),
             (QStringList{QStringLiteral("G1|-1"), QStringLiteral("G2|-1"), QStringLiteral("G2|1"), QStringLiteral("G2|2")}));
}

// Fills up the valid places of one person: one transponder, then two codes, the second after a
// question. The calls share a single transaction, so the limits have to count keys that are not
// committed yet.
void TestPersons::keyLimits()
{
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'P1')"));
    QVERIFY(m_ed->AddKey(QStringLiteral("P1"), Key1, QStringLiteral("RAW"), KeyTypeKey));
    // Refused without a question: for transponders there is no second place to agree to.
    QVERIFY(!m_ed->AddKey(QStringLiteral("P1"), Key2, QString(), KeyTypeKey));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("es gibt bereits eine gültige Transponder-Berechtigung")});

    // The transponder does not count towards the codes, so the first code is added without a
    // question.
    QVERIFY(m_ed->AddKey(QStringLiteral("P1"), Code1, QString(), KeyTypeCode));
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    QVERIFY(!m_ed->AddKey(QStringLiteral("P1"), Code2, QString(), KeyTypeCode)); // No to the second code
    m_ui->pushAnswer(true);
    QVERIFY(m_ed->AddKey(QStringLiteral("P1"), Code2, QString(), KeyTypeCode));
    QCOMPARE(m_ui->texts(QStringLiteral("question")).last(), QStringLiteral("Wollen Sie wirklich eine zweite Code-Berechtigung anlegen?"));
    // No answer could help here, since two valid codes are the limit; the user gets a warning.
    QVERIFY(!m_ed->AddKey(QStringLiteral("P1"), Code3, QString(), KeyTypeCode));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).last(), QStringLiteral("es gibt bereits eine gültige Code-Berechtigung"));

    // The same number for another person is taken.
    exec(QStringLiteral("insert into tblperson (persid) values ('P2')"));
    // P2 has no key at all, so the limits are not the reason. A number may exist once among all
    // persons, and the notice is shown as information, not as a warning.
    QVERIFY(!m_ed->AddKey(QStringLiteral("P2"), Code1, QString(), KeyTypeCode));
    QCOMPARE(m_ui->texts(QStringLiteral("information")).last(), QStringLiteral("Schlüssel bereits vergeben"));

    QVERIFY(m_ed->Commit());
    // The original text "RAW" is stored for the transponder, while the codes were given none and
    // show an empty last column.
    QCOMPARE(rows(QStringLiteral("select keynr, keytype, keystate, validnr, originalkey from tblkey order by keytype, validnr")),
             (QStringList{Key1 + "|0|0|1|RAW", Code1 + "|1|0|1|", Code2 + "|1|0|2|"}));
    const QList<TKeyRow> keys = m_ed->ReadKeys(QStringLiteral("P1"));
    QCOMPARE(keys.size(), 3);
    // Only the second code carries its number in the text that is tested here.
    QCOMPARE(KeyTypeColumn(KeyTypeCode, 2), QStringLiteral("Code[2]"));
    // Three keys were added, yet Z1 has a single row in the queue.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|2")});
}

void TestPersons::keyTakenInShortForm()
{
    // An older row that kept only the card number blocks the long number with the same bytes 1 to 3.
    const QString longNr = QStringLiteral("161018052171205000000255");
    // The short form puts 001 in front, keeps 018, 052 and 171, and fills the last four bytes with
    // 255. Byte 4, here 205, is lost, so two long numbers that differ there would share one short
    // form.
    const QString shortNr = ShortKeyText(longNr);
    QCOMPARE(shortNr, QStringLiteral("001018052171255255255255"));
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblperson (persid) values ('P2')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P2', 0, 0, 1)").arg(shortNr));
    // No row holds the long number itself, and P1 has no key. The refusal can come from the short
    // row of P2 alone.
    QVERIFY(!m_ed->AddKey(QStringLiteral("P1"), longNr, QString(), KeyTypeKey));
    QCOMPARE(m_ui->texts(QStringLiteral("information")), QStringList{QStringLiteral("Schlüssel bereits vergeben")});
    // The search by a long number takes the same way and finds the owner of the short row, so both
    // calls agree on who has the key.
    QCOMPARE(m_ed->FindKeyOwner(longNr), std::optional<QString>(QStringLiteral("P2")));
}

// A number above 0 belongs to valid keys. Each change of state has to free or assign one and close
// the gap that appears.
void TestPersons::keyStates()
{
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 1)").arg(Code1));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 2)").arg(Code2));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 1, 0)").arg(Code3));

    // A lost code back to valid while two codes are valid: refused.
    QVERIFY(!m_ed->SetKeyState(QStringLiteral("P1"), Code3, KeyStateValid));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("es gibt bereits eine gültige Code-Berechtigung")});

    // Losing the first code renumbers the second to 1; then the third may come back as 2.
    QVERIFY(m_ed->SetKeyState(QStringLiteral("P1"), Code1, KeyStateLost));
    QVERIFY(m_ed->SetKeyState(QStringLiteral("P1"), Code3, KeyStateValid));
    QVERIFY(m_ed->Commit());
    // Code1 lost its number and shows 0. Code2 moved from 2 to 1, which left 2 for Code3.
    QCOMPARE(rows(QStringLiteral("select keynr, keystate, validnr from tblkey order by keynr")),
             (QStringList{Code1 + "|1|0", Code2 + "|0|1", Code3 + "|0|2"}));
}

// The answer to the second question decides the return value and which codes remain. The blocked
// Code3 remains in both rows.
void TestPersons::deleteCodes_data()
{
    QTest::addColumn<bool>("both");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("yes deletes both valid codes") << true << QStringList{Code3};
    QTest::newRow("no deletes nothing") << false << QStringList{Code1, Code2, Code3};
}

void TestPersons::deleteCodes()
{
    QFETCH(bool, both);
    QFETCH(QStringList, left);
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 1)").arg(Code1));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 2)").arg(Code2));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 2, 0)").arg(Code3));
    // The first answer is for the usual question, the second for the one about both codes. Both
    // are pushed ahead because the call does not return in between.
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(both);
    // Code2 is named, but with Yes Code1 goes too: two valid codes are deleted together or not at
    // all.
    QCOMPARE(m_ed->DeleteKey(QStringLiteral("P1"), Code2), both);
    QCOMPARE(m_ui->texts(QStringLiteral("question")).last(),
             QStringLiteral("Persion P1 hat 2 Code-Berechtigungen.\rWollen Sie wirklich beide löschen?"));
    QVERIFY(m_ed->Commit());
    // The query sorts by key number, so the expected list is sorted the same way before the
    // comparison.
    left.sort();
    QCOMPARE(rows(QStringLiteral("select keynr from tblkey order by keynr")), left);

    // A key that is not one of two valid codes goes alone, after one question.
    QVERIFY(m_ed->Begin());
    // Drops the texts recorded so far, so that the count below covers the next deletion alone.
    m_ui->clear();
    m_ui->pushAnswer(true);
    QVERIFY(m_ed->DeleteKey(QStringLiteral("P1"), Code3));
    QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);
    // An empty number stands for no selected row. It gives a warning and is refused before a
    // question is asked.
    QVERIFY(!m_ed->DeleteKey(QStringLiteral("P1"), QString()));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("kein Datensatz gewählt")});
}

void TestPersons::blockingSecondCodeRenumbersAndRemovesFunctions()
{
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P1')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 1)").arg(Code1));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 2)").arg(Code2));
    // Gives P1 and its group the same three functions, marked 5 for the person and 6 for the
    // group, so that both kinds of row are tested by one change.
    for (const char* id : {"P1", "G1"})
        for (int keyval : {-1, 1, 2})
            exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                "values ('Z1', 1, %1, '%2', %3, 1)")
                     .arg(QLatin1String(id) == u"P1" ? 5 : 6)
                     .arg(QLatin1String(id))
                     .arg(keyval));
    // Code1 is the first code, but its loss leaves a single valid one. That one becomes number 1,
    // and there is no second code any more.
    QVERIFY(m_ed->SetKeyState(QStringLiteral("P1"), Code1, KeyStateBlocked));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select keynr, keystate, validnr from tblkey order by validnr")),
             (QStringList{Code1 + "|2|0", Code2 + "|0|1"}));
    // The functions for 1 and for 2 are both removed, so the row for 1 does not stay for the
    // remaining code. P1 is the one member of G1, so the group loses its rows too.
    QCOMPARE(rows(QStringLiteral("select persid, keyval from tblgatepersfunc order by persid")),
             (QStringList{QStringLiteral("G1|-1"), QStringLiteral("P1|-1")}));
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty()); // no authorizations, nothing queued
}

void TestPersons::secondCodeFunctionsStayWhileAMemberHoldsOne()
{
    // P1 loses its second code; P2 of the same group still holds one, so the group keeps its
    // code functions while P1's own go.
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblperson (persid) values ('P2')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P1')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P2')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 1)").arg(Code1));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 1, 0, 2)").arg(Code2));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P2', 1, 0, 1)").arg(Code3));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P2', 1, 0, 2)").arg(Key2));
    exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) values ('Z1', 1, 6, 'G1', 2, 1)"));
    exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) values ('Z1', 1, 5, 'P1', 2, 1)"));
    // The highest number of P1 falls from 2 to 1, while the highest among the members of G1 stays
    // 2 because of P2.
    QVERIFY(m_ed->SetKeyState(QStringLiteral("P1"), Code2, KeyStateLost));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select persid, keyval from tblgatepersfunc")), QStringList{QStringLiteral("G1|2")});
}

// The same data is read in two ways. ZX is missing from both lists, since the rows that lead to it
// do not concern P1. The last entry of a list has a special part in the test.
void TestPersons::scheduleForControllers_data()
{
    QTest::addColumn<bool>("useArea");
    QTest::addColumn<QStringList>("controllers");
    QTest::newRow("gate authorizations") << false << QStringList{"ZG1", "ZG2", "ZG3"};
    QTest::newRow("areas") << true << QStringList{"ZA1", "ZA2"};
}

void TestPersons::scheduleForControllers()
{
    QFETCH(bool, useArea);
    QFETCH(QStringList, controllers);
    // Decides which tables name the controllers. The rows for both ways are inserted in either
    // case, so a mix-up would bring in controllers of the other list.
    SetDefaultBool(QStringLiteral("UseArea"), useArea);
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P1')"));
    exec(QStringLiteral("insert into tblgatepers values ('ZG1', 1, 5, 'P1')"));
    // A second gate at the same controller; ZG1 must still appear once.
    exec(QStringLiteral("insert into tblgatepers values ('ZG1', 2, 5, 'P1')"));
    exec(QStringLiteral("insert into tblgatepers values ('ZG2', 1, 6, 'G1')"));
    exec(QStringLiteral("insert into tblgatepers values ('ZG3', 1, 6, 'G1')"));
    exec(QStringLiteral("insert into tblgatepers values ('ZX', 1, 6, 'P1')")); // a group named like the person
    exec(QStringLiteral("insert into tblareagate values ('A1', 'ZA1', 1)"));
    exec(QStringLiteral("insert into tblareagate values ('A2', 'ZA2', 1)"));
    exec(QStringLiteral("insert into tblareagate values ('A3', 'ZX', 1)"));
    exec(QStringLiteral("insert into tblareapersfunc values ('A1', 5, 'P1', -1, 1)"));
    exec(QStringLiteral("insert into tblareapersfunc values ('A2', 6, 'G1', -1, 1)"));
    // Here the value 5 makes G1 a person, not the group that P1 belongs to. Looking at the name
    // alone would bring in ZX through area A3.
    exec(QStringLiteral("insert into tblareapersfunc values ('A3', 5, 'G1', -1, 1)"));
    // Puts an action of kind 1 in the queue beforehand for the last controller of the list, ZG3 or
    // ZA2.
    exec(QStringLiteral("insert into tbltodo (zelid, actionfield) values ('%1', 1)").arg(controllers.last()));

    m_ed->ScheduleKeyTableForPerson(QStringLiteral("P1"));
    // The list names all controllers concerned, in order and without repetition, including the
    // last one, for which no new row is written.
    QCOMPARE(m_ed->TouchedControllers(), controllers);
    // The last controller has a configuration action pending, which contains the key table.
    QStringList expected;
    for (const QString& z : controllers)
        expected << z + (z == controllers.last() ? "|1" : "|2");
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), expected);
}

// Queue rows are committed at once, ahead of the person data. A synchronisation can therefore use
// up a row while the change is still invisible to it, and this test plays that sequence through.
void TestPersons::requeuedAfterCommit()
{
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'P1')"));
    QVERIFY(m_ed->AddKey(QStringLiteral("P1"), Key1, QString(), KeyTypeKey));
    // The key is not committed here, but its queue row can already be read from another
    // transaction.
    QCOMPARE(rows(QStringLiteral("select zelid from tbltodo")), QStringList{QStringLiteral("Z1")});

    // A synchronisation elsewhere carries the row out before the key is committed ...
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), TodoKeyTable));
    QVERIFY(m_ed->Commit());
    // ... and the commit queues it again, so the key reaches the controller.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|2")});

    // Cancel keeps the queued rows but none of the data.
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), TodoKeyTable));
    QVERIFY(m_ed->Begin());
    QVERIFY(m_ed->SetKeyState(QStringLiteral("P1"), Key1, KeyStateBlocked));
    // The change of state is taken back; the key table sent for the queued row would simply be the
    // unchanged one.
    m_ed->Rollback();
    QCOMPARE(rows(QStringLiteral("select zelid from tbltodo")), QStringList{QStringLiteral("Z1")});
    // State 0 is the valid one from before, so the blocking did not reach the table.
    QCOMPARE(rows(QStringLiteral("select keystate from tblkey")), QStringList{QStringLiteral("0")});
}

void TestPersons::photoAndSearch()
{
    exec(QStringLiteral("insert into tblperson (persid) values ('P1')"));
    QVERIFY(!m_ed->ReadPhoto(QStringLiteral("P1")).has_value());
    // The length is given because the bytes are data, not text: 4 at the start, 22 in the middle
    // and 2 at the end make 28. StorePhoto accepts them although they are no readable picture.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0 not really a picture \xFF\xD9", 28);
    QVERIFY(m_ed->StorePhoto(QStringLiteral("P1"), jpeg));
    QVERIFY(m_ed->StorePhoto(QStringLiteral("P1"), jpeg + "2")); // replaces
    QCOMPARE(*m_ed->ReadPhoto(QStringLiteral("P1")), jpeg + "2");
    QVERIFY(m_ed->DeletePhoto(QStringLiteral("P1")));
    QVERIFY(!m_ed->ReadPhoto(QStringLiteral("P1")).has_value());

    // Search: a key of a person, a key without a person, no key.
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 0, 0, 1)").arg(Key1));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'GONE', 0, 0, 1)").arg(Key2));
    QCOMPARE(m_ed->FindKeyOwner(Key1), std::optional<QString>(QStringLiteral("P1")));
    // The key exists, but its owner GONE has no row in tblperson. For the user that is the same as
    // an unknown key, and the warning is the same.
    QVERIFY(!m_ed->FindKeyOwner(Key2).has_value());
    QVERIFY(!m_ed->FindKeyOwner(Code1).has_value());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")),
             (QStringList{QStringLiteral("Schlüssel nicht gefunden"), QStringLiteral("Schlüssel nicht gefunden")}));
}

void TestPersons::keyboardEntry_data()
{
    QTest::addColumn<int>("codeType");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("keyNr");
    QTest::addColumn<int>("keyType");
    QTest::newRow("pin") << 1 << "1234" << true << FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234"))) << 1;
    // The 8 characters are filled up at the front to 14 before the conversion. A reader code
    // counts as a transponder, type 0, whereas a PIN gives type 1.
    QTest::newRow("reader code") << 2 << "11223344" << true << FormatKeyNumber(ReaderCodeToKey(QStringLiteral("00000111223344"))) << 0;
    QTest::newRow("reader code 7 characters") << 2 << "1122334" << false << QString() << -1;
    QTest::newRow("reader code 9 characters") << 2 << "112233445" << false << QString() << -1;
    QTest::newRow("reader code not hexadecimal") << 2 << "1122334G" << false << QString() << -1;
    // It has the right length of 8, so the refusal comes from the last character. A test for
    // digits in the Unicode sense would let it pass.
    QTest::newRow("reader code arabic-indic digit") << 2 << QStringLiteral("1122334\u0664") << false << QString() << -1;
    QTest::newRow("reader code full-width digit") << 2 << QStringLiteral("\uFF11122334") << false << QString() << -1;
    // A character the PIN rule does not read would be stored as 0.
    QTest::newRow("pin with a letter") << 1 << "12x4" << false << QString() << -1;
    QTest::newRow("pin with an arabic-indic digit") << 1 << QStringLiteral("12\u06634") << false << QString() << -1;
    // One character more than the 14 that a PIN may have.
    QTest::newRow("pin of 15 characters") << 1 << "123456789012345" << false << QString() << -1;
}

void TestPersons::keyboardEntry()
{
    QFETCH(int, codeType);
    QFETCH(QString, entry);
    QFETCH(bool, ok);
    QFETCH(QString, keyNr);
    QFETCH(int, keyType);
    // Start values equal to what the refused rows expect: after a refusal the caller must find no
    // number and no type.
    QString nr;
    int type = -1;
    QCOMPARE(KeyboardEntryToKey(entry, codeType, nr, type), ok);
    QCOMPARE(nr, keyNr);
    QCOMPARE(type, keyType);
}

// The answers stand for the user's entries and are used up in order, so the count at the end shows
// how often the user was asked.
void TestPersons::captureByKeyboard()
{
    SetDefaultInt(QStringLiteral("Codetype"), 1);
    // -1 means that the password has not been asked for yet. The variable is shared by all calls
    // below, because CaptureKey keeps the entered value in it.
    int password = -1;
    QString nr, orig;
    int type = -1;
    // A code is entered twice as a check against typing errors. The two differ in the last digit,
    // so no key is returned.
    m_ui->pushAnswer(QStringLiteral("1234"));
    m_ui->pushAnswer(QStringLiteral("1235"));
    QVERIFY(!CaptureKey(KeyInputKeyboard, true, password, nr, orig, type));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Codes stimmen nicht überein")});
    m_ui->pushAnswer(QStringLiteral("1234"));
    m_ui->pushAnswer(QStringLiteral("1234"));
    QVERIFY(CaptureKey(KeyInputKeyboard, true, password, nr, orig, type));
    QCOMPARE(nr, Code1);
    QCOMPARE(type, 1);
    // There is no original reader text when a code is typed.
    QVERIFY(orig.isEmpty());

    // A transponder number typed where a code is asked for: the warning says what the field takes.
    const QString transponder = QStringLiteral("161000012171052205255255");
    // The 24 digits are too long for a PIN and do not have the 8 characters of a reader code. The
    // two entries agree, so the mismatch warning cannot be the one that appears.
    for (const int codeType : {1, 2}) {
        SetDefaultInt(QStringLiteral("Codetype"), codeType);
        m_ui->pushAnswer(transponder);
        m_ui->pushAnswer(transponder);
        QVERIFY(!CaptureKey(KeyInputKeyboard, true, password, nr, orig, type));
    }
    // The first warning, about the codes that differ, was already compared above and is skipped.
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).mid(1),
             (QStringList{QStringLiteral("Ungültiger Tastaturcode\rEin Tastaturcode hat 1 bis 14 Zeichen 0-9 oder A-F."),
                          QStringLiteral("Ungültiger Lesercode\rEin Lesercode hat genau 8 Zeichen 0-9 oder A-F.")}));
    SetDefaultInt(QStringLiteral("Codetype"), 1);

    // The controller line asks for the plant password once; without a reader nothing is read.
    m_ui->pushAnswer(QStringLiteral("4711"));
    QVERIFY(!CaptureKey(KeyInputController, false, password, nr, orig, type));
    QCOMPARE(password, 4711);
    // No answer is pushed for this call: the password is now 4711 and is not asked for again.
    QVERIFY(!CaptureKey(KeyInputController, false, password, nr, orig, type));
    // Two entries for the mismatch, two for the accepted code, two for each of the two code types
    // and one password make 9.
    QCOMPARE(m_ui->texts(QStringLiteral("input")).size(), 9);
}

// Each row puts one text into one field of an otherwise good person and names the warning
// expected, with the line break written as "|".
void TestPersons::textsTheDatabaseCannotHoldAreRefused_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning"); // empty: stored
    QTest::newRow("id") << int(TPersonField::PersId) << QStringLiteral("Dvořák")
                        << QStringLiteral("Das Zeichen \"ř\" (U+0159) kann nicht gespeichert werden:|Dvořák");
    QTest::newRow("id, the other person") << int(TPersonField::PersId) << QStringLiteral("Dvočák")
                                          << QStringLiteral("Das Zeichen \"č\" (U+010D) kann nicht gespeichert werden:|Dvočák");
    QTest::newRow("first name") << int(TPersonField::FirstName) << QStringLiteral("Jiří")
                                << QStringLiteral("Das Zeichen \"ř\" (U+0159) kann nicht gespeichert werden:|Jiří");
    QTest::newRow("last name") << int(TPersonField::LastName) << QStringLiteral("Łukasz")
                               << QStringLiteral("Das Zeichen \"Ł\" (U+0141) kann nicht gespeichert werden:|Łukasz");
    // This character lies beyond U+FFFF and takes two units in a QString. The warning must name it
    // as one character, not as two halves.
    QTest::newRow("remark") << int(TPersonField::Remark) << QStringLiteral("Schlüssel \U0001F511")
                            << QStringLiteral("Das Zeichen \"\U0001F511\" (U+1F511) kann nicht gespeichert werden:|Schlüssel \U0001F511");
    // The letters Š, á and ý are part of that character set. The row guards against refusing
    // everything outside ASCII.
    QTest::newRow("CP1252 holds it") << int(TPersonField::LastName) << QStringLiteral("Šárský") << QString();
    // Control characters in the id and the names: a NUL made the anti-passback service's document
    // unreadable, a line break or tab splits the lines and columns of exports.
    const auto control = [](const char* label, const char* code) {
        return QStringLiteral("Das Feld \"%1\" enthält das Steuerzeichen %2 und kann so nicht gespeichert werden.")
            .arg(QLatin1String(label), QLatin1String(code));
    };
    // The literal is split after the NUL because "\01" would be read as a single octal escape. The
    // length 3 keeps the text from ending at the NUL.
    QTest::newRow("NUL in the id") << int(TPersonField::PersId) << QString::fromLatin1("P\0" "1", 3) << control("PersonenID", "U+0000");
    QTest::newRow("SOH in the first name") << int(TPersonField::FirstName) << QStringLiteral("A\x01") << control("Vorname", "U+0001");
    QTest::newRow("LF in the last name") << int(TPersonField::LastName) << QStringLiteral("Mei\ner") << control("Nachname", "U+000A");
    QTest::newRow("CR in the last name") << int(TPersonField::LastName) << QStringLiteral("Mei\rer") << control("Nachname", "U+000D");
    QTest::newRow("VT in the first name") << int(TPersonField::FirstName) << QStringLiteral("A\vB") << control("Vorname", "U+000B");
    QTest::newRow("TAB in the id") << int(TPersonField::PersId) << QStringLiteral("P\t1") << control("PersonenID", "U+0009");
    // The rule for control characters covers the id and both names; here the tab is stored.
    QTest::newRow("a remark may hold a tab") << int(TPersonField::Remark) << QStringLiteral("a\tb") << QString();
}

// "Dvořák" and "Dvočák" used to be one person "Dvo?ák": deleting one deleted the other.
void TestPersons::textsTheDatabaseCannotHoldAreRefused()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(QString, warning);
    const auto field_ = TPersonField(field);
    // Takes the person by value and changes the copy, so the same replacement can be used for the
    // new person and for the changed one.
    auto with = [&](TPersonData p) {
        switch (field_) {
        case TPersonField::PersId:
            p.persid = text;
            break;
        case TPersonField::FirstName:
            p.firstname = text;
            break;
        case TPersonField::LastName:
            p.lastname = text;
            break;
        default:
            p.remark = text;
            break;
        }
        return p;
    };
    const TPersonData created = with(person(QStringLiteral("P1")));
    // The check shows the warning itself and returns the field at fault, so a dialog can lead the
    // user to it. It is the first of three warnings in a refused row.
    QCOMPARE(RefuseUnstorablePersonText(created), warning.isEmpty() ? TPersonField::None : field_);
    QCOMPARE(m_ed->CreatePerson(created), warning.isEmpty());
    exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P2', 'A', 'B')"));
    // For the id this is a rename of P2 to the text, so the check has to look at the new id and
    // not at the stored one.
    QCOMPARE(m_ed->ChangePerson(QStringLiteral("P2"), with(person(QStringLiteral("P2")))), warning.isEmpty());
    QVERIFY(m_ed->Commit());
    // The check called directly, CreatePerson and ChangePerson each report the same text once,
    // which makes three. A text that can be stored gives none.
    const QStringList expected = warning.isEmpty() ? QStringList() : QStringList{warning, warning, warning};
    QStringList shown = m_ui->texts(QStringLiteral("warning"));
    shown.replaceInStrings(QStringLiteral("\r"), QStringLiteral("|"));
    QCOMPARE(shown, expected);
    if (warning.isEmpty())
        QCOMPARE(rows(QStringLiteral("select count(*) from tblperson")), QStringList{QStringLiteral("2")});
    else
        QCOMPARE(rows(QStringLiteral("select persid, firstname, lastname, remark from tblperson")), QStringList{QStringLiteral("P2|A|B|")});
}

// Runs with a GUI application object, unlike a guiless test. The generated code needs just the
// class declaration, so the test body that follows below is still run.
QTEST_MAIN(TestPersons)
#include "tst_persons.moc"

// Another workstation holds an unsaved change of the person (its dialog lock lifted meanwhile):
// OK here waits the lock time-out at most, then says that another workstation changes the same
// data, and nothing of the change is saved; once the other is done, the same change saves.
void TestPersons::changeMeetingAnotherWorkstationsUnsavedChange()
{
    exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P1', 'A', 'B')"));
    // One second keeps the test short, because the refused change below has to sit out the whole
    // wait.
    tav::test::ScopedHook wait(SetLockWaitSeconds, 1);
    m_ed->Rollback(); // the editor's transaction begins again with the shorter wait
    QVERIFY(m_ed->Begin());
    // A second connection to the same database plays the other workstation. It has to be separate
    // from the editor's, so that the two really compete for the row.
    TTavBaseDatabase other;
    other.Open(m_db->path(), QStringLiteral("masterkey"));
    // Declared after the connection and so destroyed before it. Until the rollback below its
    // uncommitted update holds the row of P1.
    TTavTransaction held(&other);
    SqlExec(held, QStringLiteral("update tblperson set remark = 'Platz A' where persid = 'P1'"));

    // Reaches the row that the other transaction holds, waits for the time-out and returns false.
    QVERIFY(!m_ed->ChangePerson(QStringLiteral("P1"), person(QStringLiteral("P1"), QStringLiteral("Neu"))));
    const QStringList w = m_ui->texts(QStringLiteral("warning"));
    QVERIFY2(w.size() == 1 && w[0].startsWith(QStringLiteral("Fehler beim Ändern der Person P1")) &&
                 w[0].contains(QStringLiteral("Die Daten werden gerade an einem anderen Arbeitsplatz geändert.")) &&
                 !w[0].contains(QStringLiteral("deadlock")), // the engine's text is traced only
             qPrintable(w.join(u'|')));
    // The editor's transaction survived the refusal and can be ended normally; it has nothing of
    // the change to save.
    QVERIFY(m_ed->Commit());
    // Gives the row free. The second attempt below would run into the same wait without it.
    held.Rollback();
    // Neither side left a trace: the last name is still B, and the remark of the other workstation
    // was rolled back.
    QCOMPARE(rows(QStringLiteral("select lastname, coalesce(remark, '') from tblperson")), QStringList{QStringLiteral("B|")});

    QVERIFY(m_ed->Begin());
    // The same call as before, so the difference in the result comes from the released row alone.
    QVERIFY(m_ed->ChangePerson(QStringLiteral("P1"), person(QStringLiteral("P1"), QStringLiteral("Neu"))));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select lastname from tblperson")), QStringList{QStringLiteral("Neu")});
}
