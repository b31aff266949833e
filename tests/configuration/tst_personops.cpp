// The shared person and key operations as the person plug-in calls them, on a real database:
// each case is a sequence of operations and gives the results, the log, the key rows with their
// validity numbers and the queued key-table actions.
#include "configuration/personops.h"
#include "configuration/persons.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Drives the person and key operations against one database and compares what they leave behind
// with written-out expectations. initTestCase creates and upgrades the database once; init then
// empties the tables and puts back the same persons, groups and authorizations before each test
// function and each data row. Test rows go in and results come out through m_db, while the
// operations work in transactions of ClientDatabase, so an operation must be committed or rolled
// back before its effect is compared. operations runs whole sequences from a table; the other
// tests take number assignment, renumbering and rollback by themselves.
class TestPersonOps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();

    void operations_data();
    void operations();
    void nextValidNr_data();
    void nextValidNr();
    void renumberWritesOnlyChangedRows();
    void refusedOperationQueuesNothingAndLeavesNothing();

private:
    // One database serves the whole run. Isolation comes from init clearing tables, so a test that
    // changes the schema, for instance by creating a trigger, has to undo that itself.
    std::unique_ptr<ScopedTestDatabase> m_db;
};

// Qt Test runs no test function when this one fails, so nothing is tested on a database that could
// not be created or upgraded. UpgradeDatabase takes no argument and depends on the test database
// having been set up first.
void TestPersonOps::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestPersonOps::init()
{
    // Rows of earlier cases are committed and would still be there. A table that a new case writes
    // to has to be in this list, or its rows reach the next case.
    m_db->clearTables({"tblperson", "tblkey", "tblpersimg", "tbltodo", "tblpgroup", "tblpgrouppers", "tblgatepers",
                              "tblgatepersshift", "tblgatepersfunc", "tblpasspers", "tblavail", "tblareapers", "tblareapersfunc",
                              "tblareapersshift"});
    // With UseArea off the controllers to queue come from tblgatepers, where the rows below put
    // Z1, Z2 and Z3. The third value of those rows tells what the fourth names: 5 a person, 6 a
    // group.
    SetDefaultBool(QStringLiteral("UseArea"), false);
    // P1 authorized at Z1, P2 at Z2, members of G1 at Z3; G2 exists without authorizations.
    for (const char* sql : {"insert into tblperson (persid, lastname) values ('P1', 'Eins')",
                            "insert into tblperson (persid, lastname) values ('P2', 'Zwei')",
                            "insert into tblpgroup (pgroupid) values ('G1')", "insert into tblpgroup (pgroupid) values ('G2')",
                            "insert into tblgatepers values ('Z1', 1, 5, 'P1')", "insert into tblgatepers values ('Z2', 1, 5, 'P2')",
                            "insert into tblgatepers values ('Z3', 1, 6, 'G1')"})
        m_db->exec(QLatin1String(sql));
}

// Operations are written "Name arg,arg,…"; an empty argument is written as nothing between commas.
void TestPersonOps::operations_data()
{
    QTest::addColumn<QString>("flags"); // PGroupExists, AutoDelKey, PersMustExist
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QStringList>("ops");
    // One digit per operation in the order of ops, 1 for a true return: 110 means that the third
    // call was refused.
    QTest::addColumn<QString>("results");
    // Messages in the order they were given, the line break written as " / ". An accepted
    // operation can log one too, so their number need not match the zeros in results.
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("keys"); // keynr|persid|keytype|keystate|validnr
    // Sorted controllers with a key-table action queued at the end. Several changes for one
    // controller still leave one row.
    QTest::addColumn<QStringList>("todo");
    QTest::addColumn<QString>("checkSql");
    QTest::addColumn<QStringList>("checkRows");

    const QString add = QStringLiteral("Berechtigung für \"P1\" hinzufügen: / ");
    // C1 gets number 1 and C2 number 2; with two valid codes C3 is refused and leaves no row. Both
    // accepted calls concern Z1, which is queued once.
    QTest::newRow("second code 2, third refused")
        << "111" << QStringList{} << QStringList{"AddKey P1,C1,,1,0", "AddKey P1,C2,,1,0", "AddKey P1,C3,,1,0"} << "110"
        << QStringList{add + "Es kann keine weitere Berechtigung angelegt werden"}
        << QStringList{"C1|P1|1|0|1", "C2|P1|1|0|2"} << QStringList{"Z1"} << QString() << QStringList{};
    // K2 is refused because K1 is already valid. K3 comes in with state 1, does not compete for
    // the one valid place and is stored with number 0. The third argument ends up in originalkey.
    QTest::newRow("one transponder; a lost key takes 0")
        << "111" << QStringList{} << QStringList{"AddKey P1,K1,RAW,0,0", "AddKey P1,K2,,0,0", "AddKey P1,K3,,0,1"} << "101"
        << QStringList{add + "Es kann keine weitere Berechtigung angelegt werden"}
        << QStringList{"K1|P1|0|0|1", "K3|P1|0|1|0"} << QStringList{"Z1"} << "select originalkey from tblkey where keynr = 'K1'"
        << QStringList{"RAW"};
    // The four calls fail for an empty number, a number that P2 already holds, an unknown person
    // and the type 5. An unknown type gives the same message as a person whose places are taken.
    // No refusal queues a controller.
    QTest::newRow("add key refusals in order")
        << "111" << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K9', 'P2', 0, 0, 1)"}
        << QStringList{"AddKey P1,,,0,0", "AddKey P1,K9,,1,0", "AddKey PX,K1,,1,0", "AddKey P1,K1,,5,0"} << "0000"
        << QStringList{add + "Es wurde keine Berechtigung angelegt", add + "Berechtigung existiert bereits",
                       "Berechtigung für \"PX\" hinzufügen: / Person \"PX\" existiert nicht",
                       add + "Es kann keine weitere Berechtigung angelegt werden"}
        << QStringList{"K9|P2|0|0|1"} << QStringList{} << QString() << QStringList{};
    QTest::newRow("deleting code 1 renumbers code 2")
        << "111" << QStringList{} << QStringList{"AddKey P1,C1,,1,0", "AddKey P1,C2,,1,0", "DeleteKey P1,C1"} << "111"
        << QStringList{} << QStringList{"C2|P1|1|0|1"} << QStringList{"Z1"} << QString() << QStringList{};
    // The person is looked up before the key: PX with the existing K9 reports the missing person,
    // P1 with the missing K8 the missing key, and P1 with K9 the foreign owner. K9 survives all
    // three.
    QTest::newRow("delete key refusals")
        << "111" << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K9', 'P2', 0, 0, 1)"}
        << QStringList{"DeleteKey PX,K9", "DeleteKey P1,K8", "DeleteKey P1,K9"} << "000"
        << QStringList{"Berechtigung für \"PX\" löschen: / Person nicht gefunden", "Berechtigung für \"P1\" löschen: / Berechtigung nicht gefunden",
                       "Berechtigung für \"P1\" löschen: / Berechtigung gehört anderer Person"}
        << QStringList{"K9|P2|0|0|1"} << QStringList{} << QString() << QStringList{};
    // With the third flag off, a key whose owner has no row in tblperson can still be deleted. PX
    // has no authorization, so nothing is queued.
    QTest::newRow("PersMustExist no deletes the key of an unknown person")
        << "110" << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K9', 'PX', 0, 0, 1)"}
        << QStringList{"DeleteKey PX,K9"} << "1" << QStringList{} << QStringList{} << QStringList{} << QString() << QStringList{};
    // C2 becomes the second valid code and gets 2, after which C3 is refused. K2 is refused
    // because of K1. K1 itself passes although it is the valid transponder: a key does not count
    // against itself, so its originalkey can be changed while number 1 stays.
    QTest::newRow("change key to valid takes the next number or is refused")
        << "111"
        << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C1', 'P1', 1, 0, 1)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C2', 'P1', 1, 1, 0)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C3', 'P1', 1, 2, 0)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K1', 'P1', 0, 0, 1)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K2', 'P1', 0, 1, 0)"}
        << QStringList{"ChangeKey P1,C2,,0", "ChangeKey P1,C3,,0", "ChangeKey P1,K2,,0", "ChangeKey P1,K1,NEU,0"} << "1001"
        << QStringList{"Berechtigung für \"P1\" ändern: / Es kann keine weitere Berechtigung angelegt werden",
                       "Berechtigung für \"P1\" ändern: / Es kann keine weitere Berechtigung angelegt werden"}
        << QStringList{"C1|P1|1|0|1", "C2|P1|1|0|2", "C3|P1|1|2|0", "K1|P1|0|0|1", "K2|P1|0|1|0"} << QStringList{"Z1"}
        << "select originalkey from tblkey where keynr = 'K1'" << QStringList{"NEU"};
    QTest::newRow("lost key 0, blocking code 1 renumbers code 2")
        << "111"
        << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C1', 'P1', 1, 0, 1)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C2', 'P1', 1, 0, 2)"}
        << QStringList{"ChangeKey P1,C1,,1"} << "1" << QStringList{} << QStringList{"C1|P1|1|1|0", "C2|P1|1|0|1"}
        << QStringList{"Z1"} << QString() << QStringList{};
    // C1 leaves P1 and gets 2 at P2, where C3 holds 1; the remaining C2 of P1 moves down to 1. P2
    // then has two valid codes, so C2 cannot follow. Old and new owner both need fresh key tables,
    // hence Z1 and Z2.
    QTest::newRow("change of owner renumbers and queues both")
        << "111"
        << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C1', 'P1', 1, 0, 1)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C2', 'P1', 1, 0, 2)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C3', 'P2', 1, 0, 1)"}
        << QStringList{"ChangeKey P2,C1,,0", "ChangeKey P2,C2,,0"} << "10"
        << QStringList{"Berechtigung für \"P2\" ändern: / Es kann keine weitere Berechtigung angelegt werden"}
        << QStringList{"C1|P2|1|0|2", "C2|P1|1|0|1", "C3|P2|1|0|1"} << QStringList{"Z1", "Z2"} << QString() << QStringList{};
    QTest::newRow("change key refusals")
        << "111" << QStringList{} << QStringList{"ChangeKey PX,C1,,0", "ChangeKey P1,C1,,0"} << "00"
        << QStringList{"Berechtigung für \"PX\" ändern: / Person nicht gefunden", "Berechtigung für \"P1\" ändern: / Berechtigung nicht gefunden"}
        << QStringList{} << QStringList{} << QString() << QStringList{};
    QTest::newRow("delete all keys queues the person's controllers")
        << "111"
        << QStringList{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C1', 'P1', 1, 0, 1)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K1', 'P1', 0, 0, 1)",
                       "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K2', 'P2', 0, 0, 1)"}
        << QStringList{"DeleteAllKeys P1"} << "1" << QStringList{} << QStringList{"K2|P2|0|0|1"} << QStringList{"Z1"} << QString()
        << QStringList{};

    // One row for P1 in each table that the query below counts, apart from tblgatepers, which init
    // fills. The membership in G1 is what connects P1 with Z3.
    const QStringList cascadeSeed{"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K1', 'P1', 0, 0, 1)",
                                  "insert into tblpgrouppers values ('G1', 'P1')",
                                  "insert into tblgatepersshift values ('Z1', 1, 5, 'P1', 'immer')",
                                  "insert into tblpasspers (passid, persid, typefield) values ('PASS', 'P1', 5)",
                                  "insert into tblavail values (1, 'P1')",
                                  "insert into tblareapers values ('A1', 5, 'P1')",
                                  "insert into tblpersimg (persid) values ('P1')"};
    // tblgatepers is restricted to P1 because the rows of P2 and G1 from init must survive. The
    // other tables hold rows from the seed alone, so a plain count is enough.
    const QString left = QStringLiteral("select 'gatepers', count(*) from tblgatepers where persid = 'P1' union all "
                                        "select 'shift', count(*) from tblgatepersshift union all "
                                        "select 'pass', count(*) from tblpasspers union all select 'avail', count(*) from tblavail union all "
                                        "select 'area', count(*) from tblareapers union all select 'member', count(*) from tblpgrouppers union all "
                                        "select 'img', count(*) from tblpersimg");
    const QStringList nothingLeft{"gatepers|0", "shift|0", "pass|0", "avail|0", "area|0", "member|0", "img|0"};
    // Z3 can be found through the membership row alone, so its place in the queue shows that the
    // controllers were collected before the cascade removed that row. The second call finds no
    // person and is refused.
    QTest::newRow("delete person cascades, queued before") << "111" << cascadeSeed << QStringList{"DeletePerson P1", "DeletePerson P1"}
                                                           << "10" << QStringList{"Person \"P1\" löschen: / Person nicht gefunden"}
                                                           << QStringList{} << QStringList{"Z1", "Z3"} << left << nothingLeft;
    // The person and the dependent rows go as before, but K1 stays behind and still names P1.
    QTest::newRow("delete person keeps the keys without AutoDelKey")
        << "101" << cascadeSeed << QStringList{"DeletePerson P1"} << "1" << QStringList{} << QStringList{"K1|P1|0|0|1"}
        << QStringList{"Z1", "Z3"} << left << nothingLeft;

    const QString addP = QStringLiteral("Person \"P3\" hinzufügen: / ");
    // P3 joins G1 and queues Z3; the repeated id is refused. NoGroup gives P4 no membership and no
    // message. The unknown group GX and the empty group are logged, yet P5 and P6 are created
    // without a group and count as success. The last id has 33 characters and is too long.
    QTest::newRow("add person with groups")
        << "111" << QStringList{}
        << QStringList{"AddPerson G1,P3,Max,Muster,Bem", "AddPerson G1,P3,Max,Muster,Bem", "AddPerson NoGroup,P4,,X,",
                       "AddPerson GX,P5,,X,", "AddPerson ,P6,,X,", "AddPerson ,123456789012345678901234567890123,,X,"}
        << "101110"
        << QStringList{addP + "Person existiert bereits", "Person \"P5\" hinzufügen: / Personengruppe GX existiert nicht",
                       "Person \"P6\" hinzufügen: / Personengruppe  existiert nicht",
                       "Person \"123456789012345678901234567890123\" hinzufügen: / PersonenId zu lang"}
        << QStringList{} << QStringList{"Z3"}
        << "select p.persid, p.usedates, g.pgroupid from tblperson p left join tblpgrouppers g on g.persid = p.persid "
           "where p.persid > 'P2' order by p.persid"
        << QStringList{"P3|F|G1", "P4|F|", "P5|F|", "P6|F|"};
    // With the first flag off the empty group passes without the message that P6 gets in the case
    // above.
    QTest::newRow("add person, empty group without PGroupExists")
        << "011" << QStringList{} << QStringList{"AddPerson ,P6,,X,"} << "1" << QStringList{} << QStringList{} << QStringList{}
        << "select count(*) from tblpgrouppers" << QStringList{"0"};
    // P1 ends with one membership, G1 in place of G2, and queues its own Z1 and the group's Z3.
    // For P2 the unknown group GX is passed over without a message, unlike in AddPerson, and the
    // other fields are still changed.
    QTest::newRow("change person moves its one group")
        << "111" << QStringList{"insert into tblpgrouppers values ('G2', 'P1')"}
        << QStringList{"ChangePerson G1,P1,Neu,Name,R", "ChangePerson GX,P2,A,B,", "ChangePerson G1,PX,A,B,"} << "110"
        << QStringList{"Person \"PX\" ändern: / Person nicht gefunden"} << QStringList{} << QStringList{"Z1", "Z2", "Z3"}
        << "select p.persid, firstname, lastname, remark, g.pgroupid from tblperson p left join tblpgrouppers g on g.persid = p.persid "
           "order by p.persid"
        << QStringList{"P1|Neu|Name|R|G1", "P2|A|B||"};
}

// Runs one row of the table: seed, build the plug-in with the flags, carry out the operations on
// that one object, then compare results, messages, keys and queue. A comparison that fails ends
// the row, so the first difference is the one reported.
void TestPersonOps::operations()
{
    QFETCH(QString, flags);
    QFETCH(QStringList, seed);
    QFETCH(QStringList, ops);
    QFETCH(QString, results);
    QFETCH(QStringList, log);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, todo);
    QFETCH(QString, checkSql);
    QFETCH(QStringList, checkRows);

    for (const QString& sql : seed)
        m_db->exec(sql);
    ScopedScriptedUi ui;
    TPluginFlags f;
    f.pGroupExists = flags[0] == u'1';
    f.autoDelKey = flags[1] == u'1';
    f.persMustExist = flags[2] == u'1';
    QStringList logged;
    // Refusals arrive as template and arguments. They are translated and filled in here so that
    // the table can hold the text a user would read.
    TPersonModifierOps plugin(f, [&](const QString& templ, const QString& args) {
        logged << ExpandMessage(TranslateText(templ), args, true).replace(QLatin1Char('\r'), QStringLiteral(" / "));
    });
    QString got;
    const TDateTime day = TDateTime::encode(2024, 5, 6);
    for (const QString& op : ops) {
        const QString name = op.section(u' ', 0, 0);
        // Splitting keeps empty parts: "P1,C1,,1,0" gives five entries with the third empty. The
        // calls below index without a length check, so an operation needs all its commas even when
        // the last argument is empty.
        const QStringList a = op.section(u' ', 1).split(u',');
        bool ok = false;
        if (name == QLatin1String("AddPerson"))
            ok = plugin.AddPerson(a[0], a[1], a[2], a[3], a[4], day, day);
        else if (name == QLatin1String("ChangePerson"))
            ok = plugin.ChangePerson(a[0], a[1], a[2], a[3], a[4], day, day);
        else if (name == QLatin1String("DeletePerson"))
            ok = plugin.DeletePerson(a[0]);
        else if (name == QLatin1String("AddKey"))
            ok = plugin.AddKey(a[0], a[1], a[2], a[3].toInt(), a[4].toInt());
        else if (name == QLatin1String("DeleteKey"))
            ok = plugin.DeleteKey(a[0], a[1]);
        else if (name == QLatin1String("ChangeKey"))
            ok = plugin.ChangeKey(a[0], a[1], a[2], a[3].toInt());
        else if (name == QLatin1String("DeleteAllKeys"))
            ok = plugin.DeleteAllKeys(a[0]);
        else
            QFAIL(qPrintable(op));
        got += ok ? u'1' : u'0';
        // Each operation ends its transaction: what it did is committed or gone.
        QVERIFY(!ClientDatabase->InTransaction(transdlg));
    }
    QCOMPARE(got, results);
    QCOMPARE(logged, log);
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, persid, keytype, keystate, validnr from tblkey order by keynr")), keys);
    QCOMPARE(m_db->rows(QStringLiteral("select zelid from tbltodo where actionfield = 2 order by zelid")), todo);
    if (!checkSql.isEmpty()) {
        // For example "img" comes back filled up to the eight characters of "gatepers"; blanks
        // directly before a separator are removed, others stay.
        QStringList got; // labels of a union come back padded
        for (const QString& row : m_db->rows(checkSql))
            got << QString(row).replace(QRegularExpression(QStringLiteral(" +\\|")), QStringLiteral("|"));
        QCOMPARE(got, checkRows);
    }
    // Refusals have to go to the log function alone. A warning dialog would hold up a caller that
    // runs without a user.
    QVERIFY(ui.texts(QStringLiteral("warning")).isEmpty());
}

void TestPersonOps::nextValidNr_data()
{
    QTest::addColumn<QStringList>("keys"); // keytype|keystate|validnr of P1's keys
    QTest::addColumn<int>("keyType");
    QTest::addColumn<int>("keyState");
    QTest::addColumn<int>("expected"); // -1: refused

    QTest::newRow("first transponder") << QStringList{} << 0 << 0 << 1;
    QTest::newRow("second transponder") << QStringList{"0|0|1"} << 0 << 0 << -1;
    // The valid transponder counts although its number is 0, so the decision rests on the state
    // and not on the number.
    QTest::newRow("valid transponder numbered 0") << QStringList{"0|0|0"} << 0 << 0 << -1;
    QTest::newRow("after a lost transponder") << QStringList{"0|1|0"} << 0 << 0 << 1;
    QTest::newRow("lost key always 0") << QStringList{"0|0|1"} << 0 << 1 << 0;
    QTest::newRow("first code") << QStringList{"0|0|1"} << 1 << 0 << 1;
    QTest::newRow("second code") << QStringList{"1|0|1"} << 1 << 0 << 2;
    QTest::newRow("third code") << QStringList{"1|0|1", "1|0|2"} << 1 << 0 << -1;
    // Adding one to the highest number would give 2 here. The refusal shows that the valid codes
    // are counted.
    QTest::newRow("two valid codes both numbered 1") << QStringList{"1|0|1", "1|0|1"} << 1 << 0 << -1;
    QTest::newRow("unknown type") << QStringList{} << 3 << 0 << -1;
}

void TestPersonOps::nextValidNr()
{
    QFETCH(QStringList, keys);
    QFETCH(int, keyType);
    QFETCH(int, keyState);
    QFETCH(int, expected);
    int n = 0;
    for (const QString& k : keys) {
        const QStringList f = k.split(u'|');
        m_db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K%1', 'P1', %2, %3, %4)")
                       .arg(++n)
                       .arg(f[0], f[1], f[2]));
    }
    TPersonOps ops(transspecial);
    // No row expects -5, so a call that returns true without setting the number fails the
    // comparison.
    int validNr = -5;
    const bool ok = ops.NextValidNr(QStringLiteral("P1"), keyType, keyState, validNr);
    QCOMPARE(ok ? validNr : -1, expected);
    // Ends the transaction that the call worked in; there is nothing to keep.
    ClientDatabase->Rollback(transspecial);
}

// For P1 the codes are ordered B (2) and then A (0), giving B 1 and A 2. C has state 2 and drops
// to 0. D is counted apart from the codes and keeps 1, and E belongs to P2 and keeps 7.
void TestPersonOps::renumberWritesOnlyChangedRows()
{
    // A valid key without number comes after the valid ones; numbers are counted per type.
    for (const char* sql : {"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('A', 'P1', 1, 0, 0)",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('B', 'P1', 1, 0, 2)",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('C', 'P1', 1, 2, 1)",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('D', 'P1', 0, 0, 1)",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('E', 'P2', 1, 0, 7)"})
        m_db->exec(QLatin1String(sql));
    m_db->exec(QStringLiteral("create exception e_test_key 'unchanged row written'"));
    // Turns an unnecessary write into an error: updating D from 1 to 1 would raise the exception,
    // while the changes of A, B and C pass.
    m_db->exec(QStringLiteral("create trigger t_test_key for tblkey before update as begin "
                              "if (new.validnr = old.validnr) then exception e_test_key; end"));
    TPersonOps ops(transspecial);
    ops.RenumberPersonKeys(QStringLiteral("P1"));
    ClientDatabase->Commit(transspecial);
    // The trigger uses the exception and has to go first. Both go before the comparison, which
    // would leave the function on a difference and the trigger in the schema.
    m_db->exec(QStringLiteral("drop trigger t_test_key"));
    m_db->exec(QStringLiteral("drop exception e_test_key"));
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, validnr from tblkey order by keynr")),
             (QStringList{"A|2", "B|1", "C|0", "D|1", "E|7"}));
}

// Covers an error raised by the database in the middle of AddPerson, as opposed to a refusal found
// by a check beforehand.
void TestPersonOps::refusedOperationQueuesNothingAndLeavesNothing()
{
    // A failing insert of the person's group row rolls the person back as well.
    m_db->exec(QStringLiteral("create exception e_test_member 'refused'"));
    m_db->exec(QStringLiteral("create trigger t_test_member for tblpgrouppers before insert as begin exception e_test_member; end"));
    ScopedScriptedUi ui;
    QStringList logged;
    TPersonModifierOps plugin(TPluginFlags{}, [&](const QString& templ, const QString& args) { logged << templ + u'#' + args; });
    QVERIFY(!plugin.AddPerson(QStringLiteral("G1"), QStringLiteral("P3"), QString(), QStringLiteral("X"), QString(), TDateTime(), TDateTime()));
    m_db->exec(QStringLiteral("drop trigger t_test_member"));
    m_db->exec(QStringLiteral("drop exception e_test_member"));
    QCOMPARE(logged.size(), 1);
    // Just the beginning is compared: the template and the id. What follows "P3|" is the reason
    // for the failure and is left open.
    QVERIFY(logged.first().startsWith(QStringLiteral("Person \"%\" hinzufügen:|%#P3|")));
    QVERIFY(m_db->rows(QStringLiteral("select persid from tblperson where persid = 'P3'")).isEmpty());
    // G1 is authorized at Z3, so a successful call would have queued that controller.
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

// Runs on a QCoreApplication, so the code under test must not create a widget here.
QTEST_GUILESS_MAIN(TestPersonOps)
#include "tst_personops.moc"
