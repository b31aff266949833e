// The configuration program's rules on a database at the programs' version: firmware test, line
// tree and direction cycle, person lists, new and deleted passes, alarm outputs, start values,
// the closing check and OK's deployment through a recording service keeper.
#include "antipassback/passconfig.h"
#include "antipassback/passeditor.h"
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/germanorder.h"
#include "tests/support/testdb.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {
// Gives one word per controller in the order the tree returns them, such as "Z1(L1=1,L2=0)". An
// unsuitable controller becomes "Z2!" and its lines are left out of the text, so comparing this
// text cannot tell whether the tree still carries lines for it.
QString treeText(const QList<TPassController>& tree)
{
    QStringList out;
    for (const TPassController& c : tree) {
        QStringList lines;
        for (const TPassLine& l : c.lines)
            lines << QStringLiteral("%1=%2").arg(l.name).arg(l.direction);
        out << c.zelId + (c.suitable ? QStringLiteral("(") + lines.join(QLatin1Char(',')) + QStringLiteral(")")
                                     : QStringLiteral("!"));
    }
    return out.join(QLatin1Char(' '));
}

// Joins key and name as "P1:H. Meier" and drops the colon when the name is empty. Group G7
// therefore reads "GG7": the type letter G followed by the id.
QString membersText(const QList<TPassMember>& members)
{
    QStringList out;
    for (const TPassMember& m : members)
        out << m.key() + (m.name.isEmpty() ? QString() : QStringLiteral(":") + m.name);
    return out.join(QLatin1Char(' '));
}

// Records the keeper calls as "status", "stop", "upload target", "start"; statuses are taken
// from a script (the last one repeats).
class RecordingKeeper : public IPassServiceKeeper {
public:
    // Plays the status script. With {0, 0, 1} the first two calls give 0, the third and all later
    // ones give 1; an empty script always gives 1. The expectations in ok_data treat 0 as running
    // and 1 as stopped.
    int ServiceStatus(const QString&) override
    {
        calls << QStringLiteral("status");
        const int s = statuses.isEmpty() ? 1 : statuses.first();
        // The last entry is never removed, so {0} describes a service that keeps running however
        // often it is asked.
        if (statuses.size() > 1)
            statuses.removeFirst();
        return s;
    }
    // Stopping does not touch the script. A test that wants the service to end after the stop must
    // put the later status into statuses itself.
    bool StopService(const QString& name) override
    {
        calls << QStringLiteral("stop ") + name;
        return stopOk;
    }
    bool StartService(const QString& name) override
    {
        calls << QStringLiteral("start ") + name;
        return startOk;
    }
    bool UploadFile(const QString& localFile, const QString& target) override
    {
        calls << QStringLiteral("upload ") + target;
        // Only the path is kept, not the content, so the file must still exist when a test reads
        // it. The path stays out of calls because it lies in a temporary folder whose name changes
        // with each run.
        uploaded = localFile;
        return uploadOk;
    }
    // Not recorded in calls, so the expected sequences do not depend on how often the error text
    // is fetched.
    QString GetLastError() const override { return QStringLiteral("keeper says no"); }

    QList<int> statuses;
    bool stopOk = true, startOk = true, uploadOk = true;
    QStringList calls;
    QString uploaded;
};
} // namespace

// Qt Test runs the private slots: initTestCase once, init and cleanup around each test function
// and each data row, and every "_data" slot as the table for its namesake. Rows therefore never
// see each other's changes. The editor is not made in init, because the pass type has to be in the
// database first; fill or the test itself creates it.
class TestPassEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firmware_data();
    void firmware();
    void lineTree_data();
    void lineTree();
    void directionCycle();
    void memberLists_data();
    void memberLists();
    void memberNames();
    void membersInGermanOrder();
    void newPass_data();
    void newPass();
    void deletePass();
    void alarmPorts();
    void startValues();
    void closingConflict();
    void ok_data();
    void ok();
    void okRefusals();
    void serviceDescriptors();

private:
    void fill(int passtype);
    // Declared before the editor so that the members' destruction, which runs in reverse order,
    // also takes the editor down before its database.
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<TPassEditor> m_editor;
};

void TestPassEditor::initTestCase()
{
    PrepareTestEngine();
}

void TestPassEditor::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
    // A failure here makes Qt Test skip the test function, so the tests can use m_db without
    // checking it.
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestPassEditor::cleanup()
{
    // Tests such as firmware never create an editor. Where there is one, its transaction has to
    // end before the database goes away; after a successful Ok nothing is open any more and
    // Rollback is still called.
    if (m_editor)
        m_editor->Rollback();
    m_editor.reset();
    m_db.reset();
}

// Controllers Z1 (5.37: lines L1, L2), Z2 (4.36: line L3), Z3 (no dot: line L4); passes A and B of
// the type, A holding Z1/L1 as come; persons Meier (Hans), Ohne (no first name), group G7.
void TestPassEditor::fill(int passtype)
{
    ScopedTestDatabase& db = *m_db;
    // The fixture is written through m_db before the editor begins its transaction, so these rows
    // count as stored data and survive the editor's rollback.
    db.exec("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('NET1', 4, '127.0.0.2', '')");
    db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z1', 'NET1', 1, '5.37')");
    db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z2', 'NET1', 2, '4.36')");
    db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z3', 'NET1', 3, '7')");
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, 0, 'L1')");
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, 1, 'L2')");
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z2', 0, 0, 'L3')");
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z3', 0, 0, 'L4')");
    // Pass A deliberately starts with actual 2 below its total of 5. Tests that later read 5
    // thereby prove that the editor reset the value, which pass B with 3 of 3 could not show.
    db.exec(QStringLiteral("insert into tblpass (passid, passtype, accesscount, actual) values ('A', %1, 5, 2)").arg(passtype));
    db.exec(QStringLiteral("insert into tblpass (passid, passtype, accesscount, actual) values ('B', %1, 3, 3)").arg(passtype));
    db.exec("insert into tblpassline (zelid, lineno, passid, event, duration) values ('Z1', 0, 'A', 1, 0)");
    // The first name is in lower case so that the expected "H. Meier" also proves the capital
    // initial.
    db.exec("insert into tblperson (persid, firstname, lastname) values ('1', 'hans', 'Meier')");
    db.exec("insert into tblperson (persid, firstname, lastname) values ('2', '', 'Ohne')");
    db.exec("insert into tblpgroup (pgroupid) values ('G7')");
    // In tblpasspers the typefield tells the two kinds apart: 5 marks a person and 6 a group, and
    // persid holds the id of either.
    db.exec("insert into tblpasspers (passid, persid, typefield) values ('A', '1', 5)");
    db.exec("insert into tblpasspers (passid, persid, typefield) values ('A', 'G7', 6)");
    // The tests pass the same 0 to SqlQuery and SqlExec, and in this way work inside the editor's
    // open transaction. Reads through m_db->rows show only what has been committed.
    m_editor = std::make_unique<TPassEditor>(0);
    m_editor->Begin();
}

void TestPassEditor::firmware_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("suitable");
    QTest::newRow("4.36") << "4.36" << false;
    QTest::newRow("4.37") << "4.37" << true;
    QTest::newRow("5.37") << "5.37" << true;
    QTest::newRow("6.0") << "6.0" << true;
    QTest::newRow("5.10") << "5.10" << false;
    QTest::newRow("no dot reads as 65535") << "7" << true;
    QTest::newRow("not numbers read as 65535") << "x.y" << true;
    QTest::newRow("3.99") << "3.99" << false;
}

void TestPassEditor::firmware()
{
    QFETCH(QString, version);
    QFETCH(bool, suitable);
    QCOMPARE(FirmwareSuitable(version), suitable);
}

void TestPassEditor::lineTree_data()
{
    // Pass types are 1 for antipassback and 3 for contingent; directions are 0 undetermined, 1
    // come and 2 go.
    QTest::addColumn<int>("passtype");
    QTest::addColumn<QString>("treeA");
    QTest::addColumn<QString>("treeB");
    // Outside contingents a line of pass A is not offered in pass B; the unsuitable Z2 shows no lines.
    QTest::newRow("antipassback") << 1 << "Z1(L1=1,L2=0) Z2! Z3(L4=0)" << "Z1(L2=0) Z2! Z3(L4=0)";
    // Here pass B is offered L1, but with 0: the tree shows the direction from the pass's own row,
    // not the come that pass A has stored.
    QTest::newRow("contingent") << 3 << "Z1(L1=1,L2=0) Z2! Z3(L4=0)" << "Z1(L1=0,L2=0) Z2! Z3(L4=0)";
}

void TestPassEditor::lineTree()
{
    QFETCH(int, passtype);
    QFETCH(QString, treeA);
    QFETCH(QString, treeB);
    fill(passtype);
    QCOMPARE(m_editor->PassType(), passtype);
    QCOMPARE(treeText(m_editor->LineTree(QStringLiteral("A"))), treeA);
    QCOMPARE(treeText(m_editor->LineTree(QStringLiteral("B"))), treeB);
}

void TestPassEditor::directionCycle()
{
    // Needs type 3, since only there can A and B hold the same line and the effect of one pass on
    // the other be seen.
    fill(3);
    const QString sql = QStringLiteral("select passid, event from tblpassline where zelid = 'Z1' and lineno = 0 order by passid");
    // Reads within the editor's transaction and lists the passes holding Z1/L1 with their
    // direction, for example "A=1 B=1". A pass without a row is missing from the text, which is
    // how undetermined is stored.
    const auto lineRows = [&] {
        QStringList out;
        for (const auto& r : SqlQuery(0, sql))
            out << r[QStringLiteral("passid")].AsString() + QLatin1Char('=') + r[QStringLiteral("event")].AsString();
        return out.join(QLatin1Char(' '));
    };
    // B: undetermined -> come inserts a row and keeps A's direction.
    QCOMPARE(m_editor->CycleDirection(QStringLiteral("B"), QStringLiteral("Z1"), 0, 0), 1);
    QCOMPARE(lineRows(), QStringLiteral("A=1 B=1"));
    // come -> go updates the line in every pass that holds it.
    QCOMPARE(m_editor->CycleDirection(QStringLiteral("B"), QStringLiteral("Z1"), 0, 1), 2);
    QCOMPARE(lineRows(), QStringLiteral("A=2 B=2"));
    // go -> undetermined deletes only this pass's row.
    QCOMPARE(m_editor->CycleDirection(QStringLiteral("B"), QStringLiteral("Z1"), 0, 2), 0);
    QCOMPARE(lineRows(), QStringLiteral("A=2"));
    // Pass A keeps the go it received through B's second step, although B itself has let go of the
    // line.
    QCOMPARE(treeText(m_editor->LineTree(QStringLiteral("A"))), QStringLiteral("Z1(L1=2,L2=0) Z2! Z3(L4=0)"));
    // Nothing is committed while the form is open.
    QVERIFY(m_db->rows(QStringLiteral("select passid from tblpassline where passid = 'B'")).isEmpty());
}

void TestPassEditor::memberLists_data()
{
    QTest::addColumn<int>("passtype");
    QTest::addColumn<QString>("availableB");
    // In a contingent configuration a person or group assigned to A is offered in no other pass.
    QTest::newRow("antipassback") << 1 << "P1:H. Meier P2:Ohne GG7";
    QTest::newRow("contingent") << 3 << "P2:Ohne";
}

void TestPassEditor::memberLists()
{
    QFETCH(int, passtype);
    QFETCH(QString, availableB);
    fill(passtype);
    QCOMPARE(membersText(m_editor->Assigned(QStringLiteral("A"))), QStringLiteral("P1:H. Meier GG7"));
    QCOMPARE(membersText(m_editor->Available(QStringLiteral("A"))), QStringLiteral("P2:Ohne"));
    QCOMPARE(membersText(m_editor->Available(QStringLiteral("B"))), availableB);

    // Moving to assigned and back.
    const TPassMember ohne{QStringLiteral("2"), QStringLiteral("Ohne"), PassPersonType};
    QVERIFY(m_editor->Assign(QStringLiteral("B"), ohne));
    QCOMPARE(membersText(m_editor->Assigned(QStringLiteral("B"))), QStringLiteral("P2:Ohne"));
    QVERIFY(!membersText(m_editor->Available(QStringLiteral("B"))).contains(QStringLiteral("P2")));
    // The expected row as pass, person, type and event: a new assignment is a person (5) with
    // event 0.
    const QString row = QStringLiteral("B|2|5|0");
    QStringList rows;
    for (const auto& r : SqlQuery(0, QStringLiteral("select passid, persid, typefield, event, timestampfield from tblpasspers "
                                                    "where passid = 'B'"))) {
        // The time of the assignment differs with each run, so only its presence is checked.
        QVERIFY(!r[QStringLiteral("timestampfield")].IsNull());
        rows << QStringList{r[QStringLiteral("passid")].AsString(), r[QStringLiteral("persid")].AsString(),
                            r[QStringLiteral("typefield")].AsString(), r[QStringLiteral("event")].AsString()}
                    .join(QLatin1Char('|'));
    }
    QCOMPARE(rows, QStringList{row});
    QVERIFY(m_editor->Unassign(QStringLiteral("B"), ohne));
    QCOMPARE(membersText(m_editor->Assigned(QStringLiteral("B"))), QString());

    // A second insert of the same assignment is refused with the person's id.
    ScopedScriptedUi ui;
    // The name is left empty on purpose: the refusal must be built from the id alone.
    const TPassMember meier{QStringLiteral("1"), QString(), PassPersonType};
    QVERIFY(!m_editor->Assign(QStringLiteral("A"), meier));
    QCOMPARE(ui.texts(), QStringList{QStringLiteral("Kann Person 1 nicht hinzufügen")});
}

void TestPassEditor::memberNames()
{
    QCOMPARE(PassMemberName(QStringLiteral("hans"), QStringLiteral("Meier")), QStringLiteral("H. Meier"));
    QCOMPARE(PassMemberName(QString(), QStringLiteral("Meier")), QStringLiteral("Meier"));
    // The key is the type letter plus the id, which keeps person 12 ("P12") and group 12 ("G12")
    // apart. The extra parentheses are required, because the macro would otherwise split its
    // arguments at the commas inside the braces.
    QCOMPARE((TPassMember{QStringLiteral("G7"), QString(), PassGroupType}.key()), QStringLiteral("GG7"));
    QCOMPARE((TPassMember{QStringLiteral("12"), QString(), PassGroupType}.key()), QStringLiteral("G12"));
    QCOMPARE((TPassMember{QStringLiteral("12"), QString(), PassGroupType}.picture()), 2);
    QCOMPARE((TPassMember{QStringLiteral("12"), QString(), PassPersonType}.key()), QStringLiteral("P12"));
}

// Both member lists in the German order of their ids: persons, then groups.
void TestPassEditor::membersInGermanOrder()
{
    // Type 1 matters: the rows below are assigned to B and must still be available to A. With type
    // 3 an assignment to B would hide them from A's list.
    fill(1);
    m_editor->Rollback(); // the rows below come from another program
    TScopedTransaction t(transmain);
    // The ids are inserted in the order of ByteOrder() and expected in that of GermanOrder(), so
    // the lists cannot pass merely by returning rows as they were inserted.
    for (const QString& id : tav::test::ByteOrder()) {
        SqlExec(t, QStringLiteral("insert into tblperson (persid, lastname) values (:p, :l)"),
                {{QStringLiteral("p"), id}, {QStringLiteral("l"), id}});
        SqlExec(t, QStringLiteral("insert into tblpgroup (pgroupid) values (:g)"), {{QStringLiteral("g"), QStringLiteral("G ") + id}});
        SqlExec(t, QStringLiteral("insert into tblpasspers (passid, persid, typefield) values ('B', :p, 5)"), {{QStringLiteral("p"), id}});
        SqlExec(t, QStringLiteral("insert into tblpasspers (passid, persid, typefield) values ('B', :g, 6)"),
                {{QStringLiteral("g"), QStringLiteral("G ") + id}});
    }
    // Has to be committed before the editor begins again, so that the editor finds the rows as
    // stored data.
    QVERIFY(t.Commit());
    m_editor->Begin();
    QStringList persons, groups;
    for (const QString& id : tav::test::GermanOrder()) {
        persons << QStringLiteral("P") + id;
        // The double G is the key's type letter plus the "G " that the group ids above start with.
        groups << QStringLiteral("GG ") + id;
    }
    // Picks the keys of one type without changing their order and skips persons 1 and 2 and group
    // G7 from fill, which are not part of the expected order.
    auto keys = [](const QList<TPassMember>& members, int type) {
        QStringList out;
        for (const TPassMember& m : members)
            if (m.type == type && m.id != QStringLiteral("1") && m.id != QStringLiteral("2") && m.id != QStringLiteral("G7"))
                out << m.key();
        return out;
    };
    const QList<TPassMember> assigned = m_editor->Assigned(QStringLiteral("B"));
    QCOMPARE(keys(assigned, PassPersonType), persons);
    QCOMPARE(keys(assigned, PassGroupType), groups);
    // keys() separates the types and so hides how they are mixed. The ends of the list show that
    // it starts with a person and finishes with a group.
    QCOMPARE(assigned.first().type, PassPersonType);
    QCOMPARE(assigned.last().type, PassGroupType);
    const QList<TPassMember> available = m_editor->Available(QStringLiteral("A"));
    QCOMPARE(keys(available, PassPersonType), persons);
    QCOMPARE(keys(available, PassGroupType), groups);
}

void TestPassEditor::newPass_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    // The expected message; an empty text means that name and type are accepted.
    QTest::addColumn<QString>("check");
    QTest::newRow("antipassback") << "N" << 1 << "";
    QTest::newRow("contingent") << "N" << 3 << "";
    QTest::newRow("no type") << "N" << 0 << "Sie müssen den Typ auswählen";
    // Type 2 gets the same answer as no type at all.
    QTest::newRow("timed cannot be confirmed") << "N" << 2 << "Sie müssen den Typ auswählen";
    // The name is refused, never cut to the column's 50 characters; blanks around it do not count.
    const QString tooLong = QStringLiteral("Das Feld \"Name\" ist zu lang: es fasst höchstens 50 Zeichen, eingegeben sind %1.");
    QTest::newRow("name of 50 fits") << QString(50, u'P') << 1 << "";
    // 53 characters are entered, but the two blanks in front and the one behind are not counted,
    // which leaves exactly the permitted 50.
    QTest::newRow("name of 50 with blanks around fits") << "  " + QString(50, u'P') + " " << 3 << "";
    QTest::newRow("name of 51 refused") << QString(51, u'P') << 1 << tooLong.arg(51);
    // Both name and type are wrong here; the length message has to win.
    QTest::newRow("name of 66 refused before the type") << QString(66, u'P') << 0 << tooLong.arg(66);
    QTest::newRow("control character refused")
        << "Tor\tNord" << 1 << "Das Feld \"Name\" enthält das Steuerzeichen U+0009 und kann so nicht gespeichert werden.";
}

void TestPassEditor::newPass()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, check);
    // A static check that needs no editor and no database. It returns a template with arguments,
    // which is expanded here to compare the finished text.
    const TTextRefusal refusal = TPassEditor::CheckNewPass(name, type);
    QCOMPARE(ExpandMessageArgs(refusal.templ, refusal.args, false), check);

    // With no pass the type is open; the first pass sets it for the next.
    m_editor = std::make_unique<TPassEditor>(0);
    m_editor->Begin();
    QCOMPARE(m_editor->PassType(), 0);
    // The 7 is the contingent's total. A new pass starts with all places free, so it appears below
    // as accessCount and as actual.
    QVERIFY(m_editor->AddPass({QStringLiteral("K1"), 3, 7}));
    QCOMPARE(m_editor->PassType(), 3);
    QCOMPARE(m_editor->Passes(), QStringList{QStringLiteral("K1")});
    const TContingentValues v = m_editor->Contingent(QStringLiteral("K1"));
    QCOMPARE(v.accessCount, 7);
    QCOMPARE(v.actual, 7);
    QCOMPARE(m_editor->DerivePassType(), 3);

    ScopedScriptedUi ui;
    // The id alone decides: a different total of 2 does not make K1 a new pass.
    QVERIFY(!m_editor->AddPass({QStringLiteral("K1"), 3, 2}));
    QCOMPARE(ui.texts(), QStringList{QStringLiteral("K1 existiert bereits")});
}

void TestPassEditor::deletePass()
{
    fill(1);
    // fill leaves no alarm row. Without this one the check of tblpassalarm below would pass even
    // if the deletion forgot that table.
    m_editor->SetAlarm(QStringLiteral("A"), {QStringLiteral("Z1"), 2, 1});
    QVERIFY(m_editor->DeletePass(QStringLiteral("A")));
    QCOMPARE(m_editor->Passes(), QStringList{QStringLiteral("B")});
    for (const char* table : {"tblpass", "tblpassline", "tblpasspers", "tblpassalarm"})
        QVERIFY2(SqlQuery(0, QStringLiteral("select passid from %1 where passid = 'A'").arg(QLatin1String(table))).IsEmpty(),
                 table);
    // Pass B is still there, so the type does not fall back to 0 as it would with no pass left.
    QCOMPARE(m_editor->PassType(), 1);
}

void TestPassEditor::alarmPorts()
{
    fill(3);
    // Output names and port numbers are not simply related: X3 is port 1, X7_1 is port 5 and X8 is
    // port 7. Callers have to go through these functions.
    QCOMPARE(AlarmPortOfOutput(QStringLiteral("X8")), 7);
    QCOMPARE(AlarmPortOfOutput(QStringLiteral("X3")), 1);
    QCOMPARE(AlarmOutputName(5), QStringLiteral("X7_1"));
    QCOMPARE(m_editor->CheckAlarmPort(QStringLiteral("A"), QString(), 7), QStringLiteral("Sie müssen einen Ausgang wählen"));
    // Port 0 stands for no choice and gets the same message as a missing controller.
    QCOMPARE(m_editor->CheckAlarmPort(QStringLiteral("A"), QStringLiteral("Z1"), 0), QStringLiteral("Sie müssen einen Ausgang wählen"));
    QCOMPARE(m_editor->CheckAlarmPort(QStringLiteral("A"), QStringLiteral("Z1"), 7), QString());
    QVERIFY(m_editor->SetAlarm(QStringLiteral("A"), {QStringLiteral("Z1"), AlarmPortOfOutput(QStringLiteral("X8")), 2}));
    const auto alarm = m_editor->Alarm(QStringLiteral("A"));
    QVERIFY(alarm.has_value());
    QCOMPARE(alarm->zelId, QStringLiteral("Z1"));
    QCOMPARE(alarm->port, 7);
    QCOMPARE(alarm->state, 2);
    // The same pass may keep its port; another pass is refused.
    QCOMPARE(m_editor->CheckAlarmPort(QStringLiteral("A"), QStringLiteral("Z1"), 7), QString());
    QCOMPARE(m_editor->CheckAlarmPort(QStringLiteral("B"), QStringLiteral("Z1"), 7),
             QStringLiteral("Steuerung Z1 Port X8 wird bereits verwendet"));
    // A port is taken per controller: port 7 in use on Z1 leaves port 7 on Z3 free for another
    // pass.
    QCOMPARE(m_editor->CheckAlarmPort(QStringLiteral("B"), QStringLiteral("Z3"), 7), QString());
    // A new choice replaces the old row; "Löschen" removes it.
    QVERIFY(m_editor->SetAlarm(QStringLiteral("A"), {QStringLiteral("Z3"), 1, 1}));
    QCOMPARE(SqlQuery(0, QStringLiteral("select * from tblpassalarm where passid = 'A'")).Count(), 1);
    QVERIFY(m_editor->DeleteAlarm(QStringLiteral("A")));
    QVERIFY(!m_editor->Alarm(QStringLiteral("A")).has_value());
}

void TestPassEditor::startValues()
{
    fill(3);
    // Creation frees every place.
    QCOMPARE(m_editor->Contingent(QStringLiteral("A")).actual, 5);
    m_editor->SetOccupied(QStringLiteral("A"), 5, 4);
    QCOMPARE(m_editor->Contingent(QStringLiteral("A")).occupied(), 4);
    m_editor->SetTotal(QStringLiteral("A"), 9);
    QCOMPARE(m_editor->Contingent(QStringLiteral("A")).accessCount, 9);

    // Writes -1 into actual for every pass, not only the one edited; the document built below must
    // then leave out the Actual element altogether.
    m_editor->SetUseStartValues(false);
    QStringList actual;
    for (const auto& r : SqlQuery(0, QStringLiteral("select actual from tblpass order by passid")))
        actual << r[QStringLiteral("actual")].AsString();
    QCOMPARE(actual, (QStringList{QStringLiteral("-1"), QStringLiteral("-1")}));
    // The document cannot be built while the assigned persons have no key, so Meier gets one.
    m_db->exec("insert into tblkey (keynr, persid, keytype, keystate) values ('161.0.0.0.0.0.1.255', '1', 0, 0)");
    // Adds Z1/L2 as go, so pass A has a come line and a go line when the document is built.
    m_editor->StoreDirection(QStringLiteral("A"), QStringLiteral("Z1"), 1, 2);
    QString error;
    const QByteArray xml = BuildServiceDocument(0, 4711, false, error);
    QVERIFY2(!xml.isEmpty(), qPrintable(error));
    QVERIFY(!xml.contains("<Actual>"));

    m_editor->SetUseStartValues(true);
    // Switching back does not restore the 4 occupied places set earlier. Every place is free
    // again, so actual equals the new total of 9.
    QCOMPARE(m_editor->Contingent(QStringLiteral("A")).actual, 9);
}

void TestPassEditor::closingConflict()
{
    fill(3);
    // B takes the line in the same direction as A, which is permitted: sharing a line is no
    // conflict, only disagreeing on its direction is.
    QVERIFY(m_editor->StoreDirection(QStringLiteral("B"), QStringLiteral("Z1"), 0, 1));
    QVERIFY(m_editor->CheckLineDirections());
    // A row written around the rule: the line has come in A and go in B.
    SqlExec(0, QStringLiteral("update tblpassline set event = 2 where passid = 'B'"));
    ScopedScriptedUi ui;
    QVERIFY(!m_editor->CheckLineDirections());
    // Compared character by character, including the carriage return and the blank at the end.
    QCOMPARE(ui.texts(), QStringList{QStringLiteral("Steurung Z1 Linie L1\rKonflikt zwischen B Geht und A Kommt ")});
}

void TestPassEditor::ok_data()
{
    // The first four columns script the keeper; calls is the exact sequence expected from it, and
    // message the one warning, or empty for none.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("stopOk");
    QTest::addColumn<bool>("uploadOk");
    QTest::addColumn<bool>("startOk");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("message");
    // The company part is read at run time, so the expected target follows the system value
    // instead of a fixed name.
    const QString up = QStringLiteral("upload $ALLUSER\\") + GetSysValue(QStringLiteral("$company")) +
                       QStringLiteral("\\AntipassbackService\\AntipassbackService.cfg");
    const QString stop = QStringLiteral("stop AntipassbackService");
    const QString start = QStringLiteral("start AntipassbackService");
    const QString st = QStringLiteral("status");
    // The first 0 says running and leads to the stop, the second 0 makes Ok ask again, and the 1
    // lets upload and start follow.
    QTest::newRow("running") << QList<int>{0, 0, 1} << true << true << true << QStringList{st, stop, st, st, up, start}
                             << "";
    QTest::newRow("stopped: no stop") << QList<int>{1} << true << true << true << QStringList{st, up, start} << "";
    QTest::newRow("stop refused") << QList<int>{0} << false << true << true << QStringList{st, stop}
                                  << "Kann AntipassbackService nicht stoppen.\rkeeper says no";
    // The start is not attempted after a failed upload.
    QTest::newRow("upload fails") << QList<int>{1} << true << false << true << QStringList{st, up}
                                  << "Kopieren der Konfigurationdatei fehlgeschlagen.";
    QTest::newRow("start fails") << QList<int>{1} << true << true << false << QStringList{st, up, start}
                                 << "Kann AntipassbackService nicht starten.\rkeeper says no";
    // One question before the stop and 60 after it make 62 calls, with neither an upload nor a
    // start among them.
    QStringList timeout{st, stop};
    for (int i = 0; i < 60; ++i)
        timeout << st;
    QTest::newRow("still running after 60 asks: nothing uploaded")
        << QList<int>{0} << true << true << true << timeout
        << "Kann AntipassbackService nicht stoppen.\rDer Dienst wurde nicht rechtzeitig beendet.";
}

void TestPassEditor::ok()
{
    QFETCH(QList<int>, statuses);
    QFETCH(bool, stopOk);
    QFETCH(bool, uploadOk);
    QFETCH(bool, startOk);
    QFETCH(QStringList, calls);
    QFETCH(QString, message);
    fill(1);
    // Without a key for Meier the build would refuse and Ok would not reach the keeper, as the
    // last part of okRefusals shows.
    m_db->exec("insert into tblkey (keynr, persid, keytype, keystate) values ('161.0.0.0.0.0.1.255', '1', 0, 0)");
    QTemporaryDir folder;
    RecordingKeeper keeper;
    keeper.statuses = statuses;
    keeper.stopOk = stopOk;
    keeper.uploadOk = uploadOk;
    keeper.startOk = startOk;
    QList<int> sleeps;
    QStringList states;
    ScopedScriptedUi ui;
    // Ok asks whether to restart the service, so the answer must be queued before the call.
    ui.pushAnswer(true);
    TPassEditor::OkContext ctx;
    ctx.plantPassword = QStringLiteral("4711");
    ctx.configFolder = folder.path();
    ctx.keeper = &keeper;
    // Waiting is replaced by a record of the requested times, so the row with 60 status questions
    // finishes without real delays.
    ctx.sleep = [&](int ms) { sleeps << ms; };
    ctx.status = [&](const QString& s) { states << s; };
    // True for every row, including those where the service steps fail: such failures appear as a
    // warning and do not keep the form open.
    QVERIFY(m_editor->Ok(ctx));
    QCOMPARE(keeper.calls, calls);
    // Limited to warnings, because the restart question is also among the recorded texts.
    QCOMPARE(ui.texts(QStringLiteral("warning")), message.isEmpty() ? QStringList() : QStringList{message});
    // After an accepted stop the first wait is 5000 ms. With a refused stop no wait is expected,
    // and first() on an empty list would not be valid.
    if (calls.contains(QStringLiteral("stop AntipassbackService")) && stopOk)
        QCOMPARE(sleeps.first(), 5000);
    // Holds for the rows that got as far as the start, including the one where the start fails.
    // The uploaded file must decrypt with the key made from PassConfigPassword and carry the plant
    // password as UserId.
    if (uploadOk && calls.size() > 1 && calls.last().startsWith(QStringLiteral("start"))) {
        QByteArray plain;
        QVERIFY(DecryptConfigFile(keeper.uploaded, plain, PassKeyFromPassword(PassConfigPassword)));
        QVERIFY(plain.contains("<UserId>4711</UserId>"));
    }
    // The last status text is empty, so no progress message stays behind on the form.
    QCOMPARE(states.last(), QString());
    // The form closes committed whatever the service did.
    QVERIFY(!ClientDatabase->InTransaction(0));
    // Read from outside the transaction: the 2 that fill stored has become the full total of 5, so
    // the editor's reset was committed too.
    QCOMPARE(m_db->rows(QStringLiteral("select actual from tblpass where passid = 'A'")), QStringList{QStringLiteral("5")});
}

// Runs several refused attempts on one editor. Each must leave the transaction open, since the
// next continues in it; cleanup finally rolls it back.
void TestPassEditor::okRefusals()
{
    fill(3);
    RecordingKeeper keeper;
    TPassEditor::OkContext ctx;
    ctx.plantPassword = QStringLiteral("4711");
    ctx.keeper = &keeper;
    ctx.sleep = [](int) {};
    QTemporaryDir folder;
    ctx.configFolder = folder.path();
    ScopedScriptedUi ui;
    // "no" leaves the form open.
    ui.pushAnswer(false);
    QVERIFY(!m_editor->Ok(ctx));
    QVERIFY(keeper.calls.isEmpty());
    // A line conflict is found before anything is built or deployed.
    QVERIFY(m_editor->StoreDirection(QStringLiteral("B"), QStringLiteral("Z1"), 0, 1));
    SqlExec(0, QStringLiteral("update tblpassline set event = 2 where passid = 'B'"));
    // Drops the texts of the previous attempt so that the counts below cover only this one. Ok
    // asks its question anew each time, hence the fresh answer.
    ui.clear();
    ui.pushAnswer(true);
    QVERIFY(!m_editor->Ok(ctx));
    QVERIFY(keeper.calls.isEmpty());
    QVERIFY(QDir(folder.path()).isEmpty());
    QVERIFY(ClientDatabase->InTransaction(0));
    QCOMPARE(ui.texts(QStringLiteral("warning")).size(), 1);
    // Takes the conflict away again; otherwise the next attempt would stop at the line check and
    // not reach the password.
    SqlExec(0, QStringLiteral("delete from tblpassline where passid = 'B'"));
    // A plant password that is not a non-negative integer.
    ui.clear();
    ui.pushAnswer(true);
    bool focused = false;
    ctx.focusPassword = [&] { focused = true; };
    ctx.plantPassword = QStringLiteral("-3");
    QVERIFY(!m_editor->Ok(ctx));
    QVERIFY(focused);
    // Without a filter the order shows too: the question comes first, and the password is checked
    // only after a yes.
    QCOMPARE(ui.texts(), (QStringList{QStringLiteral("Wollen Sie den Antipassback-Dienst mit geänderter Konfiguration neu starten?"),
                                      QStringLiteral("Sie müßen ein gültiges Anlagenpasswort eingeben.")}));
    // An incomplete configuration (no keys for the persons): the build's text, the form stays.
    ui.clear();
    ui.pushAnswer(true);
    // A valid password lets the attempt get as far as the build, which then fails because this
    // test, unlike ok, inserts no key.
    ctx.plantPassword = QStringLiteral("1");
    QVERIFY(!m_editor->Ok(ctx));
    QCOMPARE(ui.texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(keeper.calls.isEmpty());
    QVERIFY(ClientDatabase->InTransaction(0));
}

void TestPassEditor::serviceDescriptors()
{
    QTemporaryDir dir;
    // Points the registry at temporary folders, so the descriptors written below do not touch the
    // real one. The call at the end of the test resets this for whatever runs afterwards in the
    // process.
    SetRegistryFolders(dir.filePath(QStringLiteral("m")), dir.filePath(QStringLiteral("u")));
    const QString root = GetSysValue(QStringLiteral("$LanguageKey")) + QStringLiteral("\\Services\\");
    // With no descriptor registered the built-in name applies.
    QCOMPARE(TPassEditor::ServiceName(), QStringLiteral("AntipassbackService"));
    // Writes one service descriptor, a key below Services holding Type and ConfigFile. The
    // registry object lives only inside the lambda, so it is gone before the list is read.
    const auto add = [&](const QString& name, const QString& type) {
        TRegistry reg(RegistryRoot::LocalMachine);
        QVERIFY(reg.openKey(root + name, true));
        QVERIFY(reg.writeString(QStringLiteral("Type"), type));
        QVERIFY(reg.writeString(QStringLiteral("ConfigFile"), QStringLiteral("/data/") + name + QStringLiteral(".cfg")));
    };
    // A service of another type, which the lookup has to pass over even though it is in the list.
    add(QStringLiteral("OtherService"), QStringLiteral("Sync"));
    // Written in capitals and searched for below in two other spellings: the type is matched
    // without regard to case.
    add(QStringLiteral("Pass2"), QStringLiteral("ANTIPASSBACK"));
    const TSvcList list;
    QCOMPARE(list.size(), 2);
    QVERIFY(list.FindByType(QStringLiteral("antipassback")));
    QCOMPARE(list.FindByType(QStringLiteral("Antipassback"))->ConfigFile, QStringLiteral("/data/Pass2.cfg"));
    QVERIFY(!list.FindByType(QStringLiteral("Zeit")));
    // The name now comes from the descriptor whose type matches, in place of the default seen at
    // the start.
    QCOMPARE(TPassEditor::ServiceName(), QStringLiteral("Pass2"));
    SetRegistryFolders(QString(), QString());
}

// Supplies main() for this test program. The moc output has to be included after it because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestPassEditor)
#include "tst_passeditor.moc"
