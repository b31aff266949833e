// Settings in tbldefaults on a fresh database made by the creation script.
#include "foundation/defaults.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {

// The stored row of a key: exists, null, value.
struct Row {
    // Each member keeps its initial value when the key has no row, so check exists before reading
    // anything into null or value.
    bool exists = false;
    bool null = false;
    QString value;
};

// Reads the table with plain SQL instead of GetDefault, because GetDefault inserts a missing key
// and would change what the test wants to see. The comparison with KEYFIELD is by exact spelling;
// keyLookupIgnoresCase relies on that.
Row storedRow(const QString& key)
{
    TTavQuery q;
    q.SetTransactionIndex(transmain);
    q.SetSQL(QStringLiteral("SELECT VALUEFIELD FROM TBLDEFAULTS WHERE KEYFIELD = :k"));
    q.ParamByName(QStringLiteral("k")).SetString(key);
    q.Open();
    Row r;
    r.exists = !q.IsEmpty();
    // Fields are read only when a row came back. A NULL sets null, which is how a test tells it
    // apart from a stored empty text.
    if (r.exists) {
        r.null = q.Fields(0).IsNull();
        r.value = q.Fields(0).AsString();
    }
    // The values are already copied into r, so the transaction the query ran in can end here and
    // is not left open for the next step of the test.
    ClientDatabase->Commit(transmain);
    return r;
}

} // namespace

// Every test function, and every data row of one, runs between init and cleanup and so starts with
// an empty set of changes. Only the program folder lives for the whole run.
class TestDefaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void missingKeyIsInsertedOnRead();
    void keyLookupIgnoresCase();
    void setDefaultEditsOrInserts();
    void integerTexts_data();
    void integerTexts();
    void booleanTexts_data();
    void booleanTexts();
    void englishTableStoresTranslatedWords();
    void databaseErrorsGiveTheDefault();
    void keptSettings();
    void intAndBoolHelpers();

private:
    // Owned here; created by init and released by cleanup, so no setting survives into the next
    // test.
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Serves as the program's folder, where the translation table Trans.EN is looked for. It is
    // shared by all tests, so cleanup has to remove a table that a test wrote.
    QTemporaryDir m_programDir;
};

void TestDefaults::initTestCase()
{
    // No translation table: every text stays German.
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    // Comes after the path is set, so that the next text looks for its table in the empty
    // temporary folder.
    ResetTranslator();
}

void TestDefaults::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

void TestDefaults::cleanup()
{
    m_db.reset();
    // For most tests there is no such file; remove then just returns false, which is ignored. The
    // translator is reset afterwards so that English words do not reach the next test.
    QFile::remove(m_programDir.filePath(QStringLiteral("Trans.EN")));
    ResetTranslator();
}

void TestDefaults::missingKeyIsInsertedOnRead()
{
    // The read itself makes the row: a null default is stored as NULL, and the second read finds
    // that row and gives empty text, not "other".
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QString()), QString());
    Row r = storedRow(QStringLiteral("DBLocation"));
    QVERIFY(r.exists);
    QVERIFY(r.null);
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QStringLiteral("other")), QString());

    QCOMPARE(GetDefault(QStringLiteral("Signal"), QStringLiteral("cmd[standard].cfg")), QStringLiteral("cmd[standard].cfg"));
    // A later reader with another default gets the stored value.
    QCOMPARE(GetDefault(QStringLiteral("Signal"), QStringLiteral("x")), QStringLiteral("cmd[standard].cfg"));
    QCOMPARE(storedRow(QStringLiteral("Signal")).value, QStringLiteral("cmd[standard].cfg"));
    // The insert made by a read must be finished when GetDefault returns; an open transaction here
    // would show up in later calls.
    QVERIFY(!ClientDatabase->InTransaction(transdefval));
}

void TestDefaults::keyLookupIgnoresCase()
{
    // One row is written and read under three spellings: 28 goes in as DBState and comes out as
    // dbstate, then DBSTATE overwrites it with 27.
    SetDefaultInt(QStringLiteral("DBState"), 28);
    QCOMPARE(GetDefaultInt(QStringLiteral("dbstate"), 0), 28);
    SetDefault(QStringLiteral("DBSTATE"), QStringLiteral("27"));
    QCOMPARE(GetDefaultInt(QStringLiteral("DBState"), 0), 27);
    QVERIFY(!storedRow(QStringLiteral("dbstate")).exists); // no second row was made
}

void TestDefaults::setDefaultEditsOrInserts()
{
    // The umlaut checks that text beyond ASCII comes back from the database unchanged.
    SetDefault(QStringLiteral("CallBackNumber"), QStringLiteral("0049 Müller"));
    QCOMPARE(GetDefault(QStringLiteral("CallBackNumber"), QString()), QStringLiteral("0049 Müller"));
    // An empty value on an existing key stores the empty text; on a missing key NULL.
    SetDefault(QStringLiteral("CallBackNumber"), QString());
    Row r = storedRow(QStringLiteral("CallBackNumber"));
    QVERIFY(r.exists);
    QVERIFY(!r.null);
    QCOMPARE(r.value, QString());
    SetDefault(QStringLiteral("NewYear"), QString());
    r = storedRow(QStringLiteral("NewYear"));
    QVERIFY(r.exists);
    QVERIFY(r.null);
}

void TestDefaults::integerTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << "42" << 42;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("not a number gives 0, not the default") << "abc" << 0;
    QTest::newRow("empty gives 0") << "" << 0;
}

// The default 3 differs from each expected number, so a 3 would show that the default was taken
// although a row exists. "abc" must give 0.
void TestDefaults::integerTexts()
{
    QFETCH(QString, stored);
    QFETCH(int, expected);
    SetDefault(QStringLiteral("RetryCount"), stored);
    QCOMPARE(GetDefaultInt(QStringLiteral("RetryCount"), 3), expected);
}

void TestDefaults::booleanTexts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("Ja") << "Ja" << true;
    QTest::newRow("JA") << "JA" << true;
    QTest::newRow("nein") << "nein" << false;
    QTest::newRow("other") << "vielleicht" << false;
}

void TestDefaults::booleanTexts()
{
    QFETCH(QString, stored);
    QFETCH(bool, expected);
    SetDefault(QStringLiteral("UseArea"), stored);
    // The default passed is the opposite of the expected value, so falling back to it fails in
    // each row: "vielleicht" must give false although the default is true.
    QCOMPARE(GetDefaultBool(QStringLiteral("UseArea"), !expected), expected);
}

void TestDefaults::englishTableStoresTranslatedWords()
{
    QFile table(m_programDir.filePath(QStringLiteral("Trans.EN")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    table.write("Ja;Yes\r\nNein;No\r\n");
    // The table must be closed, and so written out, before ResetTranslator lets it be loaded.
    table.close();
    ResetTranslator();
    // The key is missing, so this read inserts the default true as the translated word "Yes". The
    // read with default false below then proves that "Yes" is understood as true.
    QVERIFY(GetDefaultBool(QStringLiteral("Networkallowed"), true));
    QCOMPARE(storedRow(QStringLiteral("Networkallowed")).value, QStringLiteral("Yes"));
    QVERIFY(GetDefaultBool(QStringLiteral("Networkallowed"), false));
    // The German word, in any case, still counts as true while the English table is loaded.
    SetDefault(QStringLiteral("Networkallowed"), QStringLiteral("JA"));
    QVERIFY(GetDefaultBool(QStringLiteral("Networkallowed"), false));
    SetDefaultBool(QStringLiteral("Networkallowed"), false);
    QCOMPARE(storedRow(QStringLiteral("Networkallowed")).value, QStringLiteral("No"));
}

void TestDefaults::databaseErrorsGiveTheDefault()
{
    // Collects whatever the code would show to the user; the last check of the test expects that
    // nothing was shown.
    ScopedScriptedUi ui;
    // A value longer than the column fails on post: rolled back, nothing shown.
    SetDefault(QStringLiteral("Signal"), QString(300, QLatin1Char('x')));
    QVERIFY(!storedRow(QStringLiteral("Signal")).exists);
    QVERIFY(!ClientDatabase->InTransaction(transdefval));
    // A key longer than the column cannot be stored: the reader still gets its default.
    QCOMPARE(GetDefault(QString(60, QLatin1Char('k')), QStringLiteral("dflt")), QStringLiteral("dflt"));
    // Without a connection: the default.
    ClientDatabase->Close();
    // DBState was not written in this database, and 7 is neither 0 nor a stored value, so it can
    // only be the default passed in.
    QCOMPARE(GetDefaultInt(QStringLiteral("DBState"), 7), 7);
    QVERIFY2(ui.texts().isEmpty(), qPrintable(ui.texts().join(u'|')));
}

// A setting kept for the paths that must not wait for the database: read once, a change through
// this program kept at once, another's change read by ReloadKeptDefaults; while the database is
// away the kept value stays, a key never read gets its default, and nothing is shown.
void TestDefaults::keptSettings()
{
    ScopedScriptedUi ui;
    // Direct SQL plays the part of another program: it changes the table without the kept values
    // hearing of it.
    m_db->exec(QStringLiteral("INSERT INTO TBLDEFAULTS (KEYFIELD, VALUEFIELD) VALUES ('Alarmaction', '2')"));
    QCOMPARE(KeptDefaultInt(QStringLiteral("Alarmaction"), 0), 2);
    m_db->exec(QStringLiteral("UPDATE TBLDEFAULTS SET VALUEFIELD = '1' WHERE KEYFIELD = 'Alarmaction'"));
    // The table already says 1, yet the kept 2 is returned, and the other spelling of the key
    // finds the same kept value. Only ReloadKeptDefaults brings in the 1.
    QCOMPARE(KeptDefaultInt(QStringLiteral("ALARMACTION"), 0), 2);
    ReloadKeptDefaults();
    QCOMPARE(KeptDefaultInt(QStringLiteral("Alarmaction"), 0), 1);
    // No reload follows: SetDefaultInt has to update the kept value itself. The 0 must also win
    // over the default 5, so a kept zero is not taken for a missing value.
    SetDefaultInt(QStringLiteral("Alarmaction"), 0);
    QCOMPARE(KeptDefaultInt(QStringLiteral("Alarmaction"), 5), 0);
    QVERIFY(!ClientDatabase->InTransaction(transdefval));

    ClientDatabase->Close();
    // A reload without a connection must leave the kept 0 alone rather than drop it, or the next
    // line would get 5.
    ReloadKeptDefaults();
    QCOMPARE(KeptDefaultInt(QStringLiteral("Alarmaction"), 5), 0);
    QCOMPARE(KeptDefault(QStringLiteral("Sound2"), QStringLiteral("alarm.wav")), QStringLiteral("alarm.wav"));
    QVERIFY2(ui.texts().isEmpty(), qPrintable(ui.texts().join(u'|')));
}

void TestDefaults::intAndBoolHelpers()
{
    QCOMPARE(BoolToInt(true), 1);
    QCOMPARE(BoolToInt(false), 0);
    QVERIFY(IntToBool(1));
    // Only 1 is true. This differs from the C++ conversion, where 2 and -1 would be true as well.
    QVERIFY(!IntToBool(2));
    QVERIFY(!IntToBool(-1));
    QCOMPARE(BoolToJaNein(true), QStringLiteral("Ja"));
    QCOMPARE(BoolToJaNein(false), QStringLiteral("Nein"));
}

QTEST_GUILESS_MAIN(TestDefaults)
#include "tst_defaults.moc"
