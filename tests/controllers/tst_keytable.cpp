// The key table: who gets which key record with which time models and attributes, blocked keys,
// codes, groups, areas, event functions, the sabotage record, time-zone entries with their chain
// marks and holiday links, and the file itself (read back and presented to the simulator).
// Every build runs with both data sources, which must make the same calls.
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "outside/tavapifile/tavapifile.h"
#include "tests/support/keytablerecorder.h"
#include "tests/support/testdb.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tav::test::Recorder;
using tav::test::keySummary;
using tav::test::zoneSummary;
using tav::test::u32;

namespace {

// The builds of Z1 that build() compares: query per row, cached, cached sharing the rows another
// controller's build read.
constexpr int kBuildsCompared = 3;

// The sixteen bytes all differ, so the first recorded call, "sync 0102…0f10", shows both that the
// id arrived whole and that its bytes kept their order.
const std::uint8_t kSyncId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// A key number text whose last byte is v.
QString keyNr(int v) { return QStringLiteral("000000000000000000000%1").arg(v, 3, 10, QLatin1Char('0')); }

// A source whose key query fails, as a database that went away mid-build.
class FailingKeysSource : public TKeyTableQuerySource {
public:
    using TKeyTableQuerySource::TKeyTableQuerySource;
    // Overriding Keys alone leaves the other queries of the per-row source working, so the build
    // gets as far as asking for a person's keys and meets the exception there. The argument is
    // ignored because the outcome doesn't depend on the person.
    QList<TKtKey> Keys(const QString&) override { throw EDatabaseError(QStringLiteral("connection lost")); }
};

} // namespace

// QtTest runs the private slots as tests. One shared database serves them all, and init() empties
// and refills its tables before each test function and each data row, so a test may count records,
// warnings and log entries from zero. Most tests insert rows, call build() and compare the
// recorded calls as text; the remaining ones drive a builder directly or write the real file.
class TestKeyTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data only fills the table of rows for the slot of the same name without
    // the suffix; QtTest then calls that slot once per row, with init() and cleanup() around each
    // call.
    void keysOfAPerson_data();
    void keysOfAPerson();
    void rightsOfGroupsPersonsAndCodes_data();
    void rightsOfGroupsPersonsAndCodes();
    void authorizationByArea();
    void datesAndNames();
    void timeZoneEntries_data();
    void timeZoneEntries();
    void holidaysAndExclusions();
    void zoneRule_data();
    void zoneRule();
    void failingEntryEndsOnlyItsModel();
    void eventFunctionsAndSabotage();
    void personsAndEventFunctionsInOrder();
    void keyNumbersThatAreNoNumbers();
    void databaseErrorFailsTheBuild();
    void fileWithSyncIdAndFailures();
    void simulatorGrantsByTheTable();

private:
    void exec(const QString& sql) { m_db->exec(sql); }
    // The statements in one transaction.
    void execAll(const QStringList& sqls)
    {
        // Commit is reached only after the last statement, so an exception from one of them skips
        // it. Each statement gets a fresh query bound to this local transaction, not to the
        // transtodo transaction the builds use.
        TTavTransaction t(m_db->db());
        t.StartTransaction();
        for (const QString& sql : sqls) {
            TTavQuery q;
            q.SetTransaction(&t);
            q.SetSQL(sql);
            q.ExecSQL();
        }
        t.Commit();
    }
    // Runs the build with both sources; checks that they agree and returns the calls.
    QStringList build(bool useArea = false);
    // A person with a transponder (key 1) authorized at gate 0 with time model "B" on line 0 and
    // function 1 (attribute 1 on line 0).
    void authorize(const QString& pers, int rel, const QString& shift, int function);

    // Created once in initTestCase() and kept for the whole run, because setting up and upgrading
    // the schema is needed only once; the rows inside are what init() resets.
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Replaced before each test, so texts("warning") holds just the messages of the current test.
    // Tests that count warnings rely on this.
    std::unique_ptr<ScopedScriptedUi> m_ui;
    std::unique_ptr<ScopedCapturingEventLog> m_log; // keeps the build's traces off the output
    // The per-row source's recorder from the latest build() call. It is assigned even when the
    // sources disagree, and the next build() replaces it, so references into its keys must not be
    // used across two builds.
    Recorder m_last;
};

// The base schema has to exist before UpgradeDatabase() can bring it to the current state. If
// either check fails here, QtTest doesn't run the test functions at all, which avoids a long list
// of follow-up failures.
void TestKeyTable::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Runs before each data row as well as before each plain test. The deletes come first in the list
// and the common rows after them, all in one transaction, so a test starts from the same three
// time models and four lines whatever ran before it.
void TestKeyTable::init()
{
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_log = std::make_unique<ScopedCapturingEventLog>();
    QStringList sqls;
    for (const char* table :
         {"tblperson", "tblkey", "tblpgrouppers", "tblgatepers", "tblgatepersshift", "tblgatepersfunc", "tblgatelineattrib",
          "tblline", "tblshift", "tbltimezone", "tbltimezoneholiday", "tblholiday", "tblzelevents", "tblzeleventsshift",
          "tblfunction", "tblareagate", "tblareapersfunc", "tblareapersshift", "tblzelfiles"})
        sqls << QStringLiteral("delete from %1").arg(QLatin1String(table));
    // Time models A, B, C (numbers 0, 1, 2); four lines at gate 0 of controller Z1; function 1
    // sets attribute 1, function 2 attribute 2, function 3 attribute 3 on every line.
    sqls << "insert into tblshift (shiftid) values ('A')" << "insert into tblshift (shiftid) values ('B')"
         << "insert into tblshift (shiftid) values ('C')";
    // Line numbers stored here run from 0 to 3. With three functions for each line this makes
    // twelve attribute rows.
    for (int l = 0; l < 4; ++l) {
        sqls << QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, %1, 'L')").arg(l);
        // Function f sets attribute f alone, and attribute n shows up in the recorded mask as bit
        // n-1. So function 1 gives 1, function 2 gives 2 and function 3 gives 4, and the expected
        // sums can be read back: 3 is functions 1 and 2, 5 is functions 1 and 3.
        for (int f = 1; f <= 3; ++f)
            sqls << (QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, attrib3, "
                                "attrib4, attrib5, attrib6, attrib7, attrib8) values ('Z1', 0, %1, %2, '%3', '%4', '%5', 'F', "
                                "'F', 'F', 'F', 'F')")
                     .arg(f)
                     .arg(l)
                     .arg(QLatin1String(f == 1 ? "T" : "F"), QLatin1String(f == 2 ? "T" : "F"), QLatin1String(f == 3 ? "T" : "F")));
    }
    execAll(sqls);
}

// Takes the scripted interface and the capturing log out again after each test, so neither remains
// in place between tests; init() makes new ones.
void TestKeyTable::cleanup()
{
    m_ui.reset();
    m_log.reset();
}

// Runs four builds inside one transtodo transaction: Z1 per row, Z1 cached, Z2 cached to fill the
// shared rows, and Z1 cached on top of those. The per-row result is the reference for the other
// two Z1 builds. Any failed build or difference gives a result that no expected call list matches.
QStringList TestKeyTable::build(bool useArea)
{
    Recorder perRow;
    TKeyTableQuerySource rowSource(QStringLiteral("Z1"), transtodo);
    ClientDatabase->StartTransaction(transtodo);
    const bool ok1 = TKeyTableBuilder(rowSource, perRow).Build(kSyncId, useArea);
    Recorder cached;
    TKeyTableCachedSource cachedSource(QStringLiteral("Z1"), transtodo);
    const bool ok2 = TKeyTableBuilder(cachedSource, cached).Build(kSyncId, useArea);
    // As in a synchronisation run: the rows all controllers share read by the build of another
    // controller first.
    const auto shared = std::make_shared<TKeyTableShared>();
    // Z2's build matters only for what it leaves in the shared object, so its recorder is not
    // compared. It has to run before the sharing source, which would otherwise read the rows
    // itself and test nothing new.
    Recorder other;
    TKeyTableCachedSource otherSource(QStringLiteral("Z2"), transtodo, shared);
    TKeyTableBuilder(otherSource, other).Build(kSyncId, useArea);
    Recorder sharing;
    TKeyTableCachedSource sharingSource(QStringLiteral("Z1"), transtodo, shared);
    const bool ok3 = TKeyTableBuilder(sharingSource, sharing).Build(kSyncId, useArea);
    ClientDatabase->Commit(transtodo);
    // This only prints a hint. The failure reaches the caller through the return value below,
    // which becomes the single item "mismatch".
    if (!ok1 || !ok2 || !ok3)
        qWarning("build failed");
    // qFail() marks the running test as failed but does not leave this function, so a difference
    // in the sharing source is still reported after one in the plain cached source. It also means
    // that tests ignoring the return value fail on a difference.
    if (perRow.calls != cached.calls) {
        qWarning("sources differ:\n%s\n---\n%s", qPrintable(perRow.calls.join(u'\n')), qPrintable(cached.calls.join(u'\n')));
        QTest::qFail("the cached source made other calls than the query per row", __FILE__, __LINE__);
    }
    if (perRow.calls != sharing.calls) {
        qWarning("sources differ:\n%s\n---\n%s", qPrintable(perRow.calls.join(u'\n')), qPrintable(sharing.calls.join(u'\n')));
        QTest::qFail("the source sharing another controller's rows made other calls than the query per row", __FILE__, __LINE__);
    }
    // Tests that look at m_last see the per-row calls only; they hold for the cached sources
    // because the comparisons above have already failed the test if the calls differ.
    m_last = perRow;
    return ok1 && ok2 && ok3 && perRow.calls == cached.calls && perRow.calls == sharing.calls ? perRow.calls
                                                                                              : QStringList{QStringLiteral("mismatch")};
}

// Writes up to three rows: the link to the gate, a time model row unless shift is empty, and a
// function row unless function is 0 or less. The function is stored with keyval -1, which ties it
// to the person and not to code 1 or 2. No key row is written, so the caller must add one if a
// record is expected. A group's id with relation 6 works the same way.
void TestKeyTable::authorize(const QString& pers, int rel, const QString& shift, int function)
{
    exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z1', 0, %1, '%2')").arg(rel).arg(pers));
    if (!shift.isEmpty())
        exec(QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('Z1', 0, %1, '%2', '%3')")
                 .arg(rel)
                 .arg(pers, shift));
    if (function > 0)
        exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                            "values ('Z1', 0, %1, '%2', -1, %3)")
                 .arg(rel)
                 .arg(pers)
                 .arg(function));
}

void TestKeyTable::keysOfAPerson_data()
{
    QTest::addColumn<QStringList>("keys"); // keynr:type:state:validnr
    QTest::addColumn<QStringList>("expected");
    // The part each valid record shares, taken from authorize() with model B and function 1: model
    // number 1 on all four lines and attribute mask 1 on all four.
    const QString rights = QStringLiteral("tm1,1,1,1 a1,1,1,1 d0");
    QTest::newRow("one transponder") << QStringList{"1:0:0:1"} << QStringList{"P c- t1 " + rights};
    // Two codes need two records because a record has one code field. Both carry the same
    // transponder 1; the record with code 2 (key 3) is written before the one with code 1 (key 2).
    QTest::newRow("transponder, code 1 and code 2: B first, then A")
        << QStringList{"1:0:0:1", "2:1:0:1", "3:1:0:2"} << QStringList{"P c3 t1 " + rights, "P c2 t1 " + rights};
    // Key 5 has state 1 and so gets a record of its own ahead of the valid one. Its model number 0
    // is no restriction by itself, since 0 is also the number of model A; what denies access is
    // the empty attribute mask.
    QTest::newRow("blocked key first, with time model 0 and no attributes")
        << QStringList{"1:0:0:1", "5:0:1:2"} << QStringList{"P c- t5 tm0,0,0,0 a0,0,0,0 d0", "P c- t1 " + rights};
    // State 2 is handled like state 1, and the key type still decides the field: type 1 puts 7
    // into the code field and leaves the transponder field empty.
    QTest::newRow("lost code goes into the code field")
        << QStringList{"7:1:2:1"} << QStringList{"P c7 t- tm0,0,0,0 a0,0,0,0 d0"};
    // With no valid key left, the person's rights appear in no record, although the authorization
    // with model B and function 1 is still stored.
    QTest::newRow("all keys blocked: only their records")
        << QStringList{"1:0:1:1", "2:1:1:1"} << QStringList{"P c- t1 tm0,0,0,0 a0,0,0,0 d0", "P c2 t- tm0,0,0,0 a0,0,0,0 d0"};
    // The person has a valid key row, so a record with full rights is written, but number 4
    // appears in neither field.
    QTest::newRow("code with validity 3 is not written but marks A")
        << QStringList{"4:1:0:3"} << QStringList{"P c- t- " + rights};
    // A record has room for one transponder, so of keys 1 and 6 the one with the higher validity
    // number, 6, remains.
    QTest::newRow("the later transponder wins") << QStringList{"1:0:0:1", "6:0:0:2"} << QStringList{"P c- t6 " + rights};
    QTest::newRow("keys stored out of order: by validity, the later transponder wins")
        << QStringList{"6:0:0:2", "1:0:0:1"} << QStringList{"P c- t6 " + rights};
    // Sorted, the rows become transponders 1 and 5, then codes 2 and 3. Transponder 5 replaces 1,
    // code 2 belongs to the first record and code 3 to the second, which is written first. The
    // result matches what the same keys would give if stored in order.
    QTest::newRow("keys stored out of order: by type, then validity")
        << QStringList{"3:1:0:2", "5:0:0:2", "2:1:0:1", "1:0:0:1"}
        << QStringList{"P c3 t5 " + rights, "P c2 t5 " + rights};
    // The authorization exists here as in the other rows, but a person without key rows produces
    // no record.
    QTest::newRow("no key rows: nothing") << QStringList{} << QStringList{};
}

// The same authorization is stored for each row, so the differences in the expected records come
// from the keys alone. The keys are inserted in the order listed, which the out-of-order rows
// depend on.
void TestKeyTable::keysOfAPerson()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, expected);
    exec("insert into tblperson (persid, usedates) values ('P', 'F')");
    authorize(QStringLiteral("P"), KtcRelPerson, QStringLiteral("B"), 1);
    for (const QString& k : keys) {
        const QStringList f = k.split(u':');
        exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', %2, %3, %4)")
                 .arg(keyNr(f[0].toInt()), f[1], f[2], f[3]));
    }
    const QStringList calls = build();
    // The synchronisation id must be the very first call. value(0) yields an empty string for an
    // empty list, so a build without calls fails the comparison and doesn't stop the program.
    QCOMPARE(calls.value(0), QStringLiteral("sync 0102030405060708090a0b0c0d0e0f10"));
    // with() picks the calls that start with the given text and returns them without it, which is
    // why the expected records begin with the person's name.
    QCOMPARE(m_last.with(QStringLiteral("key ")), expected);
}

void TestKeyTable::rightsOfGroupsPersonsAndCodes_data()
{
    // Setup lines: "group G P" (member), "auth <pers|group> <rel> <shift> <function>",
    // "shift <pers> <shift>" (one more time model of a person), "func <pers> <keyval> <function>",
    // "key <pers> <nr> <type> <validnr>"
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("expected");
    // P collects function 2 from the group and function 1 of his own, 2 | 1 = 3, while model B (1)
    // replaces the group's C (2). Q has the group alone and keeps model 2 with mask 2.
    QTest::newRow("group and person: OR of functions, personal time model wins")
        << QStringList{"group G P", "group G Q", "auth G 6 C 2", "auth P 5 B 1", "key P 1 0 1", "key Q 2 0 1"}
        << QStringList{"P c- t1 tm1,1,1,1 a3,3,3,3 d0", "Q c- t2 tm2,2,2,2 a2,2,2,2 d0"};
    // Function 1 counts for both records. The record with code 1 adds function 2 (1 | 2 = 3), the
    // one with code 2 adds function 3 (1 | 4 = 5); neither code's extra function leaks into the
    // other record.
    QTest::newRow("code functions: code 1 into record 1, code 2 into record 2")
        << QStringList{"auth P 5 A 1", "func P 1 2", "func P 2 3", "key P 1 0 1", "key P 2 1 1", "key P 3 1 2"}
        << QStringList{"P c3 t1 tm0,0,0,0 a5,5,5,5 d0", "P c2 t1 tm0,0,0,0 a3,3,3,3 d0"};
    // The function stored for code 2 would add 4 to the mask. As P has no second code, there is no
    // second record to carry it, and the first keeps mask 1.
    QTest::newRow("without a second code, record 2 gets no attributes")
        << QStringList{"auth P 5 A 1", "func P 2 3", "key P 1 0 1", "key P 2 1 1"}
        << QStringList{"P c2 t1 tm0,0,0,0 a1,1,1,1 d0"};
    // A model named but missing (deleted while in use) closes that authorization: no attributes,
    // never the unlimited access of an authorization without a model.
    QTest::newRow("a time model missing from the list admits nowhere")
        << QStringList{"auth P 5 X 1", "key P 1 0 1"} << QStringList{"P c- t1 tm255,255,255,255 a0,0,0,0 d0"};
    // The group's function 2 is dropped together with its missing model X. P's own authorization
    // is judged separately and still gives model 1 and mask 1.
    QTest::newRow("a group's missing model closes the group's authorization only")
        << QStringList{"group G P", "auth G 6 X 2", "auth P 5 B 1", "key P 1 0 1"} << QStringList{"P c- t1 tm1,1,1,1 a1,1,1,1 d0"};
    // The reverse of the row before: P's function 1 is dropped, and the missing personal model
    // doesn't displace the group's model C, so 2 and mask 2 remain.
    QTest::newRow("a person's missing model keeps what the group gives")
        << QStringList{"group G P", "auth G 6 C 2", "auth P 5 X 1", "key P 1 0 1"} << QStringList{"P c- t1 tm2,2,2,2 a2,2,2,2 d0"};
    // Both records are still written for the keys, but functions 2 and 3 of the codes are closed
    // along with function 1. Model number 255 alone can't tell this from access without a time
    // limit; the mask of 0 does.
    QTest::newRow("a missing model closes the codes' functions too")
        << QStringList{"auth P 5 X 1", "func P 1 2", "func P 2 3", "key P 1 0 1", "key P 2 1 1", "key P 3 1 2"}
        << QStringList{"P c3 t1 tm255,255,255,255 a0,0,0,0 d0", "P c2 t1 tm255,255,255,255 a0,0,0,0 d0"};
    // A dash stores no model row at all, unlike a row naming a missing model. The model number is
    // 255 in both cases, but here function 1 stays in the mask.
    QTest::newRow("without any model the authorization has no time limit")
        << QStringList{"auth P 5 - 1", "key P 1 0 1"} << QStringList{"P c- t1 tm255,255,255,255 a1,1,1,1 d0"};
    QTest::newRow("time model found ignoring case")
        << QStringList{"auth P 5 c 1", "key P 1 0 1"} << QStringList{"P c- t1 tm2,2,2,2 a1,1,1,1 d0"};
    QTest::newRow("persons in order of first appearance, found ignoring case")
        << QStringList{"auth Q 5 A 1", "auth P 5 A 1", "group G p", "auth G 6 B 2", "key Q 2 0 1", "key P 1 0 1"}
        << QStringList{"Q c- t2 tm0,0,0,0 a1,1,1,1 d0"};
    // With several time models at a gate, the last in the order of their ids counts.
    // Each case is stored both ways round, so that neither order of the rows can pass by chance.
    QTest::newRow("two time models at a gate: the later id counts")
        << QStringList{"auth P 5 C 1", "shift P B", "key P 1 0 1"} << QStringList{"P c- t1 tm2,2,2,2 a1,1,1,1 d0"};
    QTest::newRow("two time models at a gate, stored the other way round")
        << QStringList{"auth P 5 B 1", "shift P C", "key P 1 0 1"} << QStringList{"P c- t1 tm2,2,2,2 a1,1,1,1 d0"};
    // The id 0 is not in the list of models, yet it takes part in the sorting and comes before B.
    // B is therefore the last one and decides; were the missing id the last, the authorization
    // would be closed.
    QTest::newRow("a time model missing from the list still sorts by its id")
        << QStringList{"auth P 5 B 1", "shift P 0", "key P 1 0 1"} << QStringList{"P c- t1 tm1,1,1,1 a1,1,1,1 d0"};
    QTest::newRow("a missing time model, stored the other way round")
        << QStringList{"auth P 5 0 1", "shift P B", "key P 1 0 1"} << QStringList{"P c- t1 tm1,1,1,1 a1,1,1,1 d0"};
    QTest::newRow("time models of another letter case sort by their stored id")
        << QStringList{"auth P 5 b 1", "shift P A", "key P 1 0 1"} << QStringList{"P c- t1 tm1,1,1,1 a1,1,1,1 d0"};
    QTest::newRow("another letter case, stored the other way round")
        << QStringList{"auth P 5 A 1", "shift P b", "key P 1 0 1"} << QStringList{"P c- t1 tm1,1,1,1 a1,1,1,1 d0"};
    // P is skipped without a placeholder record, and the persons after him are still written.
    QTest::newRow("an authorized person without keys is left out")
        << QStringList{"auth P 5 A 1", "auth Q 5 A 1", "key Q 2 0 1"} << QStringList{"Q c- t2 tm0,0,0,0 a1,1,1,1 d0"};
}

// Turns each setup line into one or more inserts, in the order listed. That order is the order in
// which the rows are stored, so rows that test both ways round must keep their lines as they are.
void TestKeyTable::rightsOfGroupsPersonsAndCodes()
{
    QFETCH(QStringList, setup);
    QFETCH(QStringList, expected);
    for (const QString& line : setup) {
        const QStringList f = line.split(u' ');
        if (f[0] == "group") {
            exec(QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('%1', '%2')").arg(f[1], f[2]));
        } else if (f[0] == "auth") {
            // A dash becomes an empty string, which authorize() takes as "store no model row". A
            // function of 0 would likewise store no function row.
            authorize(f[1], f[2].toInt(), f[3] == "-" ? QString() : f[3], f[4].toInt());
        } else if (f[0] == "shift") {
            // Adds a second model row to an authorization made by an earlier "auth" line. It is
            // fixed to relation 5, so it can't add a model to a group.
            exec(QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('Z1', 0, 5, '%1', '%2')")
                     .arg(f[1], f[2]));
        } else if (f[0] == "func") {
            exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                "values ('Z1', 0, 5, '%1', %2, %3)")
                     .arg(f[1], f[2], f[3]));
        } else if (f[0] == "key") {
            // The key state is fixed at 0, so no blocked records mix into these results.
            exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', '%2', %3, 0, %4)")
                     .arg(keyNr(f[2].toInt()), f[1], f[3], f[4]));
        }
    }
    // The returned list can be dropped here because build() fails the test itself if the sources
    // disagree.
    build();
    QCOMPARE(m_last.with(QStringLiteral("key ")), expected);
}

void TestKeyTable::authorizationByArea()
{
    // Area "North" holds gate 0 of Z1; person P has time model C and function 1 for the key,
    // function 3 for code 1; a group authorization in the area is not read.
    execAll({"insert into tblareagate (areaid, zelid, gateid) values ('North', 'Z1', 0)",
             "insert into tblareagate (areaid, zelid, gateid) values ('North', 'Z2', 0)",
             "insert into tblareapersshift (areaid, reltype, persid, shiftid) values ('North', 5, 'P', 'C')",
             "insert into tblareapersfunc (areaid, reltype, persid, keyval, functionid) values ('North', 5, 'P', -1, 1)",
             "insert into tblareapersfunc (areaid, reltype, persid, keyval, functionid) values ('North', 5, 'P', 1, 3)",
             "insert into tblareapersfunc (areaid, reltype, persid, keyval, functionid) values ('North', 6, 'G', -1, 2)",
             // R's model was deleted: R's link admits nowhere
             "insert into tblareapersshift (areaid, reltype, persid, shiftid) values ('North', 5, 'R', 'Weg')",
             "insert into tblareapersfunc (areaid, reltype, persid, keyval, functionid) values ('North', 5, 'R', -1, 1)",
             QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'R', 0, 0, 1)").arg(keyNr(3)),
             "insert into tblpgrouppers (pgroupid, persid) values ('G', 'Q')",
             QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 0, 0, 1)").arg(keyNr(1)),
             QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'Q', 0, 0, 1)").arg(keyNr(2)),
             // authorizations by gate are not read in this mode
             "insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z1', 0, 5, 'Q')"});
    // P's mask is 1 from the key's function plus 4 from the function of code 1, which counts
    // although P has no code key: the first record serves the transponder and code 1 together. R
    // has a key but a missing model, hence 255 with mask 0. Q appears nowhere, as neither his
    // group nor his gate link is read.
    build(true);
    QCOMPARE(m_last.with(QStringLiteral("key ")),
             (QStringList{"P c- t1 tm2,2,2,2 a5,5,5,5 d0", "R c- t3 tm255,255,255,255 a0,0,0,0 d0"}));
    // The same data read by gate turns the result round. P and R have area rows only and vanish; Q
    // has a gate link without model or function, which gives 255 and mask 0.
    build(false);
    QCOMPARE(m_last.with(QStringLiteral("key ")), QStringList{"Q c- t2 tm255,255,255,255 a0,0,0,0 d0"});
}

void TestKeyTable::datesAndNames()
{
    // The id has 38 characters and the name field 32 bytes, so the stored name must end after
    // "Mueller-Luedenscheidt-Oberhausen".
    const QString longId = QStringLiteral("Mueller-Luedenscheidt-Oberhausen-12345");
    exec(QStringLiteral("insert into tblperson (persid, usedates, entrydate, exitdate) values ('%1', 'T', "
                        "'2026-03-04 07:08:00', '2027-11-12 21:22:00')")
             .arg(longId));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', '%2', 0, 0, 1)")
             .arg(keyNr(9), longId));
    authorize(longId, KtcRelPerson, QStringLiteral("A"), 1);
    build();
    QCOMPARE(m_last.keys.size(), 1);
    // This reference points into m_last.keys, which the next build() replaces. That is why r2 and
    // r3 are fetched again after their builds.
    const TKtcKeyRecord& r = m_last.keys.first();
    // The name lies in bytes 160 to 191, in code page 1252, directly before the sixteen date bytes
    // that start at 192.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data() + 160), 32), ToCp1252(longId).left(32));
    // Flag 255 and the mark 127, then entry and exit as year, month, day, hour and minute. The
    // year takes two bytes with the low one first: 2026 is 0x07EA and is stored as EA 07. Each
    // date so needs six bytes, and two zero bytes fill up the sixteen.
    const std::uint8_t dates[16] = {255, 127, 0xEA, 0x07, 3, 4, 7, 8, 0xEB, 0x07, 11, 12, 21, 22, 0, 0};
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data() + 192), 16), QByteArray(reinterpret_cast<const char*>(dates), 16));
    // The data of the four lines repeats every 36 bytes, so this looks at bytes 17 to 19, 53 to
    // 55, 89 to 91 and 125 to 127, which have to stay zero.
    for (int l = 0; l < 4; ++l)
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.data() + 17 + 36 * l), 3), QByteArray(3, '\0'));

    // Dates switched off: flag 0, the mark stays, no date bytes.
    exec("update tblperson set usedates = 'F'");
    // Both dates are still stored in the person's row. The zeros expected in bytes 194 to 207 show
    // that the flag decides, not the presence of dates.
    build();
    const TKtcKeyRecord& r2 = m_last.keys.first();
    QCOMPARE(int(r2[192]), 0);
    QCOMPARE(int(r2[193]), 127);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r2.data() + 194), 14), QByteArray(14, '\0'));

    // The flag in lower case, with only an entry date: the flag and the entry, no exit.
    exec("update tblperson set usedates = 't', exitdate = null");
    build();
    const TKtcKeyRecord& r3 = m_last.keys.first();
    // The first six of the fourteen bytes equal the entry date of the first build; the exit date's
    // six and the two filling bytes are zero. A null date therefore leaves zeros and doesn't
    // switch the flag off.
    QCOMPARE(int(r3[192]), 255);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(r3.data() + 194), 14),
             QByteArray(reinterpret_cast<const char*>(dates + 2), 6) + QByteArray(8, '\0'));
}

// In the expected text z is the number of the entry and m its mark within the model: 0 for a
// single entry, 1 for the first, 2 for a middle one, 3 for the last. The final entry of the last
// model in the list gets 240 added, giving 240 when single and 243 when it closes a chain.
void TestKeyTable::timeZoneEntries_data()
{
    // Ranges as "model start-end" in id order; models A, B, C (C is the last one).
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<QStringList>("expected");
    // One stored range becomes two entries, split at midnight. They form a chain of their own, so
    // the marks are 1 and 3, and the second adds 240 because C is the last model: 243.
    QTest::newRow("over midnight, only range of the last model")
        << QStringList{"C 22:00-06:00"} << QStringList{"z0 m1 tm2 r3 w127 22:00-00:00", "z1 m243 tm2 r3 w127 00:00-06:00"};
    // The 240 belongs to the last model in the list, not to the last entry written. C has no
    // ranges here, so no entry carries it.
    QTest::newRow("over midnight, only range of another model")
        << QStringList{"A 22:00-06:00"} << QStringList{"z0 m1 tm0 r3 w127 22:00-00:00", "z1 m3 tm0 r3 w127 00:00-06:00"};
    // Equal start and end don't count as passing midnight; splitting here would produce a chain of
    // two entries.
    QTest::newRow("start equals end: one entry") << QStringList{"B 08:00-08:00"} << QStringList{"z0 m0 tm1 r3 w127 08:00-08:00"};
    QTest::newRow("whole day 00:00-00:00 of the last model")
        << QStringList{"C 00:00-00:00"} << QStringList{"z0 m240 tm2 r3 w127 00:00-00:00"};
    QTest::newRow("first, middle and last range")
        << QStringList{"A 06:00-08:00", "A 09:00-10:00", "A 11:00-12:30"}
        << QStringList{"z0 m1 tm0 r3 w127 06:00-08:00", "z1 m2 tm0 r3 w127 09:00-10:00", "z2 m3 tm0 r3 w127 11:00-12:30"};
    QTest::newRow("last range of the last model carries the base mark")
        << QStringList{"C 06:00-08:00", "C 09:00-10:00"} << QStringList{"z0 m1 tm2 r3 w127 06:00-08:00", "z1 m243 tm2 r3 w127 09:00-10:00"};
    // Four ranges give six entries, and the marks are set after splitting. The second half of the
    // first range is a middle entry (2), as are both halves of 23:00-01:00; only 05:00-06:00, with
    // nothing after it, gets 3.
    QTest::newRow("over midnight as first and as middle range")
        << QStringList{"B 20:00-02:00", "B 03:00-04:00", "B 23:00-01:00", "B 05:00-06:00"}
        << QStringList{"z0 m1 tm1 r3 w127 20:00-00:00", "z1 m2 tm1 r3 w127 00:00-02:00", "z2 m2 tm1 r3 w127 03:00-04:00",
                       "z3 m2 tm1 r3 w127 23:00-00:00", "z4 m2 tm1 r3 w127 00:00-01:00", "z5 m3 tm1 r3 w127 05:00-06:00"};
    QTest::newRow("over midnight as last range")
        << QStringList{"A 08:00-09:00", "A 22:00-06:00"}
        << QStringList{"z0 m1 tm0 r3 w127 08:00-09:00", "z1 m2 tm0 r3 w127 22:00-00:00", "z2 m3 tm0 r3 w127 00:00-06:00"};
    // C's range is stored first but written second, since the models follow the list. The entry
    // number runs on from A to C and doesn't restart with each model.
    QTest::newRow("entries numbered over the whole file, models in list order")
        << QStringList{"C 01:00-02:00", "A 03:00-04:00"} << QStringList{"z0 m0 tm0 r3 w127 03:00-04:00", "z1 m240 tm2 r3 w127 01:00-02:00"};
}

void TestKeyTable::timeZoneEntries()
{
    QFETCH(QStringList, ranges);
    QFETCH(QStringList, expected);
    // Ids rise with the position in the list, so the order of the texts is the id order the
    // expected chains assume.
    int id = 10;
    for (const QString& r : ranges) {
        // Splitting at the blank and the hyphen turns "C 22:00-06:00" into model, start and end.
        // All weekdays are set and holiuse is 3, which gives the constant r3 and w127 in the
        // expected texts.
        const QStringList f = r.split(QRegularExpression(QStringLiteral("[ -]")));
        exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, "
                            "wd7, holiuse) values (%1, '%2', '1899-12-30 %3:00', '1899-12-30 %4:00', 'T', 'T', 'T', 'T', "
                            "'T', 'T', 'T', 3)")
                 .arg(id++)
                 .arg(f[0], f[1], f[2]));
    }
    build();
    QCOMPARE(m_last.with(QStringLiteral("zone ")), expected);
}

// Days are numbered through all holidays: X takes 0 to 10, X1 takes 11 and Xmas 12 to 14. An
// exclusion names the entry, that day number and the day within its holiday, so Xmas gives 12 0,
// 13 1 and 14 2. Id and day simply joined would read X10 for both day 10 of X and day 0 of X1, the
// mix-up this data would reveal.
void TestKeyTable::holidaysAndExclusions()
{
    // Christmas (3 days) and "X" (11 days) and "X1" (1 day, whose day 0 must not be taken for
    // day 10 of "X"); range 20 lists Christmas and X1 (holiday rule 2, Monday to Friday),
    // range 21 nothing: "only on holidays" without holidays keeps rule 1 and so applies on no day.
    execAll({"insert into tblholiday (holidayid, startdate, enddate) values ('Xmas', '2026-12-24', '2026-12-26')",
             "insert into tblholiday (holidayid, startdate, enddate) values ('X', '2026-01-01', '2026-01-11')",
             "insert into tblholiday (holidayid, startdate, enddate) values ('X1', '2026-08-15', '2026-08-15')",
             "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7, holiuse) "
             "values (20, 'A', '1899-12-30 07:00:00', '1899-12-30 17:30:00', 'T', 'T', 'T', 'T', 'T', 'F', 'F', 2)",
             "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7, holiuse) "
             "values (21, 'A', '1899-12-30 18:00:00', '1899-12-30 19:00:00', 'F', 'F', 'F', 'F', 'F', 'T', 'T', 1)",
             "insert into tbltimezoneholiday (timezoneid, holidayid) values (20, 'Xmas')",
             "insert into tbltimezoneholiday (timezoneid, holidayid) values (20, 'X1')"});
    const QStringList calls = build();
    // Three kinds of calls are collected in one list, because their order relative to each other
    // is part of the check: the exclusions of entry 0 come before the entry, and the days follow
    // after the entries.
    QStringList tail;
    for (const QString& c : calls)
        if (c.startsWith("excl") || c.startsWith("zone") || c.startsWith("day"))
            tail << c;
    // The weekday mask has Monday as bit 0: Monday to Friday is 1+2+4+8+16 = 31, Saturday and
    // Sunday 32+64 = 96.
    QStringList expected{"excl 0 11 0", "excl 0 12 0", "excl 0 13 1", "excl 0 14 2", "zone z0 m1 tm0 r2 w31 07:00-17:30",
                         "zone z1 m3 tm0 r1 w96 18:00-19:00"};
    // All eleven days of X are written although no range refers to X. Leaving them out would shift
    // the day numbers in the exclusions.
    for (int d = 1; d <= 11; ++d)
        expected << QStringLiteral("day 2026-1-%1").arg(d);
    expected << "day 2026-8-15" << "day 2026-12-24" << "day 2026-12-25" << "day 2026-12-26";
    QCOMPARE(tail, expected);
}

void TestKeyTable::zoneRule_data()
{
    QTest::addColumn<int>("holiUse");
    QTest::addColumn<bool>("holidays");
    QTest::addColumn<int>("rule");
    QTest::newRow("only on holidays, with holidays") << 1 << true << 1;
    // With its holidays gone, rule 1 must stay and match no day. Turning it into 3 would open the
    // range on all days.
    QTest::newRow("only on holidays, holidays removed") << 1 << false << 1;
    QTest::newRow("not on holidays, with holidays") << 2 << true << 2;
    QTest::newRow("not on holidays, none") << 2 << false << 3;
    QTest::newRow("all days") << 3 << true << 3;
    // Stored values other than 1, 2 and 3 are treated like 2 in these rows: 7 and -1 give rule 2
    // with holidays, and 0 gives 3 without them.
    QTest::newRow("stored 7 as the editor shows it") << 7 << true << 2;
    QTest::newRow("stored 0 without holidays") << 0 << false << 3;
    QTest::newRow("stored -1 with holidays") << -1 << true << 2;
}

void TestKeyTable::zoneRule()
{
    QFETCH(int, holiUse);
    QFETCH(bool, holidays);
    QFETCH(int, rule);
    // The rule is checked on the function directly and then again through a build, where the links
    // in the database decide whether the range has holidays. The holiday itself is stored in both
    // cases, so its mere existence must not change the rule.
    QCOMPARE(KtcZoneRule(holiUse, holidays), rule);
    exec("insert into tblholiday (holidayid, startdate, enddate) values ('Xmas', '2026-12-24', '2026-12-26')");
    exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7, "
                        "holiuse) values (1, 'A', '1899-12-30 01:00:00', '1899-12-30 02:00:00', 'T', 'T', 'T', 'T', 'T', 'T', "
                        "'T', %1)")
             .arg(holiUse));
    if (holidays)
        exec("insert into tbltimezoneholiday (timezoneid, holidayid) values (1, 'Xmas')");
    build();
    // The range is the only one of model A, hence mark 0, and A is not the last model, so no 240
    // is added.
    QCOMPARE(m_last.with(QStringLiteral("zone ")), QStringList{QStringLiteral("z0 m0 tm0 r%1 w127 01:00-02:00").arg(rule)});
}

// Model A has two ranges and B one. When A's first entry fails, its second is given up, since a
// chain without its beginning makes no sense, and B is still written. The build reports success
// and the problem appears as a warning.
void TestKeyTable::failingEntryEndsOnlyItsModel()
{
    execAll({"insert into tbltimezone (timezoneid, shiftid, startfield, endfield, holiuse) values "
             "(1, 'A', '1899-12-30 01:00:00', '1899-12-30 02:00:00', 3)",
             "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, holiuse) values "
             "(2, 'A', '1899-12-30 03:00:00', '1899-12-30 04:00:00', 3)",
             "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, holiuse) values "
             "(3, 'B', '1899-12-30 05:00:00', '1899-12-30 06:00:00', 3)"});
    Recorder rec;
    rec.failZoneCall = 0;
    TKeyTableQuerySource source(QStringLiteral("Z1"), transtodo);
    ClientDatabase->StartTransaction(transtodo);
    QVERIFY(TKeyTableBuilder(source, rec).Build(kSyncId, false));
    ClientDatabase->Commit(transtodo);
    // B's entry has number 1, so the failed one keeps number 0 and it isn't used again. The
    // leading blanks come from asking for "zone" without the blank that follows it, and w0 from
    // weekday columns that were never filled.
    QCOMPARE(rec.with(QStringLiteral("zone")),
             (QStringList{" failed z0 m1 tm0 r3 w0 01:00-02:00", " z1 m0 tm1 r3 w0 05:00-06:00"}));
    // One warning, because a single builder runs here and not the comparison in build().
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(m_ui->texts(QStringLiteral("warning")).first().contains(QStringLiteral("Fehler ktc.addtimezoneentry")));
}

void TestKeyTable::eventFunctionsAndSabotage()
{
    execAll({"insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 1, 1, 'Licht', "
             "'000000000000000000000031')",
             "insert into tblzeleventsshift (zelid, functionfield, typefield, shiftid) values ('Z1', 1, 1, 'b')",
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 2, 3, 'Tuer', "
             "'000000000000000000000032')",
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 3, 2, 'Ohne', "
             "'000000000000000000000033')",
             // a time function whose model was deleted runs at no time: no record
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 4, 5, 'Weg', "
             "'000000000000000000000035')",
             "insert into tblzeleventsshift (zelid, functionfield, typefield, shiftid) values ('Z1', 4, 5, 'Geloescht')",
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z2', 1, 3, 'Fremd', "
             "'000000000000000000000034')",
             "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 0, 9, 'Sabotage')",
             "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, attrib3, attrib4, attrib5, "
             "attrib6, attrib7, attrib8) values ('Z1', 0, 9, 1, 'F', 'T', 'F', 'F', 'F', 'F', 'F', 'T')"});
    // Licht finds model B through the lower-case "b". Tuer, of type 3, has no model and gets 255,
    // while Ohne, of type 2, has none and gets no record. Weg names a missing model and Fremd
    // belongs to Z2, so both are absent.
    build();
    QCOMPARE(m_last.with(QStringLiteral("key ")),
             (QStringList{"Licht c31 t- tm1,1,1,1 a0,0,0,0 d0", "Tuer c32 t- tm255,255,255,255 a0,0,0,0 d0",
                          "Sabo cff000000005affff t- tm0,255,0,0 a0,130,0,0 d0"}));
    QCOMPARE(int(m_last.keys.last()[193]), 127);

    // A failing event record is shown and ends that step only; the sabotage record follows.
    Recorder rec;
    // Licht is written before Tuer, so failing on Licht shows that Tuer is then skipped as well.
    rec.failKeysNamed = QStringLiteral("Licht");
    TKeyTableQuerySource source(QStringLiteral("Z1"), transtodo);
    ClientDatabase->StartTransaction(transtodo);
    QVERIFY(TKeyTableBuilder(source, rec).Build(kSyncId, false));
    ClientDatabase->Commit(transtodo);
    QCOMPARE(rec.with(QStringLiteral("key ")), (QStringList{"failed Licht c31 t- tm1,1,1,1 a0,0,0,0 d0",
                                                           "Sabo cff000000005affff t- tm0,255,0,0 a0,130,0,0 d0"}));
    // The count covers the whole test, so it also proves that the builds inside build() above gave
    // no warning.
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(m_ui->texts(QStringLiteral("warning")).first().contains(QStringLiteral("Fehler writetmeevtfunc")));
}

// One table with persons, event functions, the sabotage record, a time model's ranges and a
// holiday: every call in the file's order.
void TestKeyTable::personsAndEventFunctionsInOrder()
{
    // No tblperson row is stored for P. The records come from the authorization and the keys, so
    // they are expected all the same, with the date flag off.
    authorize(QStringLiteral("P"), KtcRelPerson, QStringLiteral("B"), 1);
    execAll({QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 0, 0, 1)").arg(keyNr(1)),
             QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 0, 1, 2)").arg(keyNr(2)),
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 1, 3, 'Tuer', "
             "'000000000000000000000032')",
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 2, 1, 'Licht', "
             "'000000000000000000000031')",
             "insert into tblzeleventsshift (zelid, functionfield, typefield, shiftid) values ('Z1', 2, 1, 'C')",
             "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 0, 9, 'Sabotage')",
             "insert into tblholiday (holidayid, startdate, enddate) values ('Neujahr', '2027-01-01', '2027-01-01')",
             "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7, holiuse) "
             "values (1, 'B', '1899-12-30 07:00:00', '1899-12-30 09:00:00', 'T', 'F', 'F', 'F', 'F', 'F', 'F', 2)",
             "insert into tbltimezoneholiday (timezoneid, holidayid) values (1, 'Neujahr')"});
    // The blocked key 2 precedes the valid key 1. Licht precedes Tuer although it was stored
    // second and has the higher function field. The sabotage function has no attribute rows, so
    // its record is empty on all lines. Weekday mask 1 is Monday alone, and the exclusion links
    // entry 0 to day 0.
    QCOMPARE(build(), (QStringList{"sync 0102030405060708090a0b0c0d0e0f10",
                                   "key P c- t2 tm0,0,0,0 a0,0,0,0 d0",
                                   "key P c- t1 tm1,1,1,1 a1,1,1,1 d0",
                                   "key Licht c31 t- tm2,2,2,2 a0,0,0,0 d0",
                                   "key Tuer c32 t- tm255,255,255,255 a0,0,0,0 d0",
                                   "key Sabo cff000000005affff t- tm0,0,0,0 a0,0,0,0 d0",
                                   "excl 0 0 0",
                                   "zone z0 m0 tm1 r2 w1 07:00-09:00",
                                   "day 2027-1-1"}));
}

// A key number that is no number never becomes the all-zero key: a person's key is left out
// with a line in the log (the person's other keys stay); an event function's ends that step
// with the message, and the sabotage record still follows.
void TestKeyTable::keyNumbersThatAreNoNumbers()
{
    // P gets an unreadable transponder, a good code and an unreadable blocked code. Only the good
    // one may leave a trace in the table: code 7 with an empty transponder field and no record for
    // the blocked key.
    authorize(QStringLiteral("P"), KtcRelPerson, QStringLiteral("A"), 1);
    execAll({"insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('0001x2', 'P', 0, 0, 1)",
             QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 1, 0, 1)").arg(keyNr(7)),
             "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('kaputt', 'P', 1, 1, 2)",
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 1, 1, 'Licht', "
             "'12ab')",
             "insert into tblzeleventsshift (zelid, functionfield, typefield, shiftid) values ('Z1', 1, 1, 'A')",
             "insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values ('Z1', 2, 3, 'Tuer', "
             "'000000000000000000000032')",
             "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 0, 9, 'Sabotage')"});
    build();
    // Tuer has a proper number but comes after Licht, whose failure ends the step, so it is
    // missing from the expected records.
    QCOMPARE(m_last.with(QStringLiteral("key ")),
             (QStringList{"P c7 t- tm0,0,0,0 a1,1,1,1 d0", "Sabo cff000000005affff t- tm0,0,0,0 a0,0,0,0 d0"}));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    // Four builds run, but Z2 has no event functions and no authorized person, so it adds neither
    // a warning nor a log line. The size check must stay before warnings.first(), which needs a
    // list that isn't empty.
    QCOMPARE(warnings.size(), kBuildsCompared); // one per build
    QVERIFY2(warnings.first().contains(QStringLiteral("Fehler writetmeevtfunc")) && warnings.first().contains(QStringLiteral("12ab")),
             qPrintable(warnings.first()));
    QStringList errors;
    for (const CapturingEventLog::Entry& e : m_log->entries())
        if (e.type == EventType::Error)
            errors << e.message;
    // Unlike the event function, an unreadable person's key is reported in the log and not as a
    // warning: one error for each key and compared build.
    QCOMPARE(errors.filter(QStringLiteral("0001x2")).size(), kBuildsCompared);
    QCOMPARE(errors.filter(QStringLiteral("kaputt")).size(), kBuildsCompared);
    QVERIFY(errors.first().contains(QStringLiteral("Person P")));
}

void TestKeyTable::databaseErrorFailsTheBuild()
{
    authorize(QStringLiteral("P"), KtcRelPerson, QStringLiteral("A"), 1);
    Recorder rec;
    FailingKeysSource source(QStringLiteral("Z1"), transtodo);
    ClientDatabase->StartTransaction(transtodo);
    // A failed read fails the whole build, whereas a failed zone entry or event record only ends
    // its own step. The exception stays inside Build(), which returns false, so the transaction
    // can still be ended here.
    QVERIFY(!TKeyTableBuilder(source, rec).Build(kSyncId, false));
    ClientDatabase->Commit(transtodo);
}

namespace {
// A 96-byte SNC.STA in the library's format, with the given synchronisation id at 76.
QByteArray syncStatusFile(const QByteArray& syncId)
{
    // The folder disappears with this object at the end of the function; the caller gets the
    // file's bytes, not a path. An empty array is returned if the file can't be opened.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("snc.sta")));
    QByteArray rec(96, '\0');
    // Sixteen bytes replace sixteen, which keeps the record at 96 bytes. An id of another length
    // would change the size that the call below states.
    rec.replace(76, 16, syncId);
    int32_t h = 0;
    TavOpenFile(3, 1, path.constData(), TAVFILE_TYPE_SNCSTA, TAVFILE_MODE_WRITE, &h);
    TavFileAddRecord(h, TAVFILE_KIND_RECORD, rec.constData(), 96);
    // The file must be closed before it is read back, as the library may still have to write its
    // contents at that point.
    TavCloseFile(h);
    QFile f(QString::fromLocal8Bit(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads all records of one kind from a finished key table through the library. A file that can't
// be opened gives an empty list, so a comparison with expected records fails in the test.
QList<QByteArray> recordsOf(const QString& path, int kind)
{
    QList<QByteArray> out;
    int32_t h = 0;
    if (TavOpenFile(3, 1, QFile::encodeName(path).constData(), TAVFILE_TYPE_KTC0116, TAVFILE_MODE_READ, &h) != 0)
        return out;
    int32_t count = 0;
    TavFileGetRecordCount(h, kind, &count);
    for (int i = 0; i < count; ++i) {
        QByteArray r(256, '\0');
        // Goes in as the room in the buffer and comes back as the length of the record, so it is
        // set anew for each one; the result is cut to that length.
        int32_t size = 256;
        TavFileGetRecord(h, kind, i, r.data(), &size);
        out << r.left(size);
    }
    TavCloseFile(h);
    return out;
}

// The bytes are bound as a parameter because binary data can't be put into the statement text. The
// row is added and not replaced, so a test that stores a second status file has to delete the
// first.
void storeSyncStatus(const QByteArray& file)
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("insert into tblzelfiles (zelid, filename, thefile) values ('Z1', 'snc.sta', :f)"));
    q.ParamByName(QStringLiteral("f")).SetBytes(file);
    q.ExecSQL();
    t.Commit();
}
} // namespace

void TestKeyTable::fileWithSyncIdAndFailures()
{
    QTemporaryDir folder;
    authorize(QStringLiteral("P"), KtcRelPerson, QStringLiteral("A"), 1);
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 0, 0, 1)").arg(keyNr(1)));
    exec("insert into tblholiday (holidayid, startdate, enddate) values ('Xmas', '2026-12-24', '2026-12-26')");
    exec("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, holiuse) values "
         "(1, 'A', '1899-12-30 01:00:00', '1899-12-30 02:00:00', 1)");
    exec("insert into tbltimezoneholiday (timezoneid, holidayid) values (1, 'Xmas')");

    // No SNC.STA stored: no key table.
    QVERIFY(!WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo));
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("KTC.CFG"))));
    // Stored but not a status file: no key table either.
    storeSyncStatus("not a file of the library");
    QVERIFY(!WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo));
    // Removes the unusable status file, so that the proper one stored next is the only candidate.
    exec("delete from tblzelfiles");

    const QByteArray syncId = QByteArray::fromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
    storeSyncStatus(syncStatusFile(syncId));
    QVERIFY(WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo, TKeyTableMethod::QueryPerRow));
    const QString ktc = folder.filePath(QStringLiteral("KTC.CFG"));
    QFile f(ktc);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray perRow = f.readAll();
    f.close();
    // Writes over the file of the first method. Its bytes were read into perRow beforehand, and
    // the two files must be identical, not just equal in their records.
    QVERIFY(WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo, TKeyTableMethod::Cached));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), perRow);
    f.close();

    // The id was placed at offset 76 of the status file, so finding it here shows that the key
    // table takes it from there.
    QCOMPARE(recordsOf(ktc, TAVFILE_KIND_SYNCID), QList<QByteArray>{syncId});
    const QList<QByteArray> keys = recordsOf(ktc, TAVFILE_KIND_KTC_KEY);
    QCOMPARE(keys.size(), 1);
    // 208 bytes: the name ends at 192 and the date part adds 16. Byte 15 is the last byte of the
    // transponder number, 1 for this key.
    QCOMPARE(keys.first().size(), 208);
    QCOMPARE(int(quint8(keys.first()[15])), 1);
    QCOMPARE(recordsOf(ktc, TAVFILE_KIND_KTC_TIMEZONE).size(), 1);
    // Four bytes for each day: the year with its low byte first, then month and day. ea 07 is
    // 2026, 0c is 12, and 18, 19 and 1a are 24, 25 and 26.
    QCOMPARE(recordsOf(ktc, TAVFILE_KIND_KTC_LOCKDAY),
             (QList<QByteArray>{QByteArray::fromHex("ea070c18"), QByteArray::fromHex("ea070c19"), QByteArray::fromHex("ea070c1a")}));
    // The single range is linked to the three-day holiday, which makes three exclusions; the last
    // one stands for day number 2, the third day.
    QCOMPARE(recordsOf(ktc, TAVFILE_KIND_KTC_EXCLUSION).size(), 3);
    QCOMPARE(recordsOf(ktc, TAVFILE_KIND_KTC_EXCLUSION).last(), QByteArray::fromHex("0000020000000200"));

    // The file opens but cannot be written when it is closed (a full disk): the key table is
    // incomplete, so the build must not report success.
    QVERIFY(QFile::remove(ktc));
    // Writing to /dev/full fails with "no space left" although opening it succeeds. Systems
    // without this device skip the step. Removing the link afterwards frees the name and leaves
    // the device alone.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), ktc));
        QVERIFY(!WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo));
        QVERIFY(QFile::remove(ktc));
    }
    // KTC.CFG cannot be created (a folder of that name): no key table reported.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("KTC.CFG")));
    QVERIFY(!WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo));
}

void TestKeyTable::simulatorGrantsByTheTable()
{
    // P holds transponder 1 with time model A and function 1 at every line, and the blocked
    // transponder 5 (time model 0 = A, no function); Q's transponder 2 has function 1 without a
    // time model (255: no time limit); R's transponder 4 has model A but no function. The
    // simulator grants 1 and 2, not the blocked key, not R's and not an unknown key.
    QTemporaryDir folder;
    // Q's empty model stores no model row and R's function 0 no function row, which separates "no
    // time limit" from "no function". No time ranges are stored for model A, and key 1 is still
    // expected to be granted.
    authorize(QStringLiteral("P"), KtcRelPerson, QStringLiteral("A"), 1);
    authorize(QStringLiteral("Q"), KtcRelPerson, QString(), 1);
    authorize(QStringLiteral("R"), KtcRelPerson, QStringLiteral("A"), 0);
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 0, 0, 1)").arg(keyNr(1)));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P', 0, 2, 2)").arg(keyNr(5)));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'Q', 0, 0, 1)").arg(keyNr(2)));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'R', 0, 0, 1)").arg(keyNr(4)));
    // WriteKeyTableFile() gives no table without a stored status file, so one has to be there even
    // though this test doesn't look at the id.
    storeSyncStatus(syncStatusFile(QByteArray(16, '\0')));
    QVERIFY(WriteKeyTableFile(QStringLiteral("Z1"), folder.path(), transtodo));
    QFile f(folder.filePath(QStringLiteral("KTC.CFG")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray table = f.readAll();

    tavtest::ZelSim sim;
    const QString ip = tavtest::ZelSim::LoopbackAddress(71);
    QJsonObject cfg;
    // One interface with a single controller at address 1; lastText() below relies on this by
    // reading the first controller of the first interface.
    cfg["interfaces"] = QJsonArray{tavtest::ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})};
    QVERIFY(sim.start(cfg));
    const QString ctl = ip + QStringLiteral("/1");
    // The command is a line of text, so the binary table is sent as hexadecimal digits.
    QCOMPARE(sim.control(QStringLiteral("putfile %1 KTC.CFG %2").arg(ctl, QString::fromLatin1(table.toHex()))), QStringLiteral("OK"));
    // Reads the simulator's state file again on each call, so it sees the entry made by the key
    // presented just before. If the file can't be opened it returns an empty string, which matches
    // none of the expected texts.
    const auto lastText = [&] {
        QFile state(sim.dir() + QStringLiteral("/zelsim.json"));
        if (!state.open(QIODevice::ReadOnly))
            return QString();
        const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
        const QJsonArray ctls = root.value("interfaces").toArray().first().toObject().value("controllers").toArray();
        return ctls.first().toObject().value("events").toArray().last().toObject().value("text").toString();
    };
    // The simulator's answer names the decision and why; the protocol entry records it.
    const struct {
        int line;
        int key;
        const char* answer;
        const char* text;
    } cases[] = {{1, 1, "OK granted", "ZUTRITT"},
                 {4, 1, "OK granted", "ZUTRITT"},
                 {2, 2, "OK granted", "ZUTRITT"},
                 {1, 3, "OK refused: unknown key", "KEIN ZUTRITT"},
                 {1, 4, "OK refused: no function at line 1", "KEIN ZUTRITT"},
                 {1, 5, "OK refused: no function at line 1", "KEIN ZUTRITT"},
                 {3, 5, "OK refused: no function at line 3", "KEIN ZUTRITT"}};
    for (const auto& c : cases) {
        // The key has to be presented before lastText() is called, since the protocol entry is the
        // result of this command. The number is padded with zeros to 16 digits, not to the 24 that
        // keyNr() writes to the database.
        QCOMPARE(sim.control(QStringLiteral("key %1 %2 %3").arg(ctl).arg(c.line).arg(c.key, 16, 10, QLatin1Char('0'))),
                 QString::fromLatin1(c.answer));
        QCOMPARE(lastText(), QString::fromLatin1(c.text));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The include after it brings in
// the generated meta-object code, which is required because the Q_OBJECT class is declared in a
// .cpp file.
QTEST_GUILESS_MAIN(TestKeyTable)
#include "tst_keytable.moc"
