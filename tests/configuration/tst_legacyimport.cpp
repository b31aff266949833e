// The imports from the older programs, with rows: the DOS program's impdata.txt and the earlier
// program's Access tables.
#include "configuration/legacyimport.h"
#include "configuration/personops.h"
#include "configuration/persons.h"
#include "foundation/messages.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/configuration/accessrows.h"
#include "tests/support/recordingviewer.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using namespace tav::test::accessrows;

namespace {

// One record of impdata.txt: 16 lines, the used ones given.
QStringList dosRecord(const QString& name, const QString& type, const QString& code, const QString& valid)
{
    QStringList lines(DosRecordLines, QStringLiteral("Other: x"));
    // A null name, not merely an empty one, writes a misspelt label, so the parser finds no name
    // in the record. A null code does the same below with "Cde:".
    lines[0] = name.isNull() ? QStringLiteral("Nme: kaputt") : QStringLiteral("Name: ") + name;
    lines[1] = QStringLiteral("Type: ") + type;
    lines[2] = code.isNull() ? QStringLiteral("Cde:") : QStringLiteral("Code: ") + code;
    lines[5] = QStringLiteral("Key_Valid: ") + valid;
    return lines;
}

} // namespace

// Runs each import twice over: its storing step with rows built in memory, and the whole path
// through a converter or reader program that is made to fail on purpose. Each test compares both
// the complaints and the rows left in tblperson and tblkey. Both tables are emptied before every
// run, and the transspecial transaction, which the imports write in, is rolled back afterwards.
// Tests that call a storing step directly commit it themselves before they read the tables; the
// full imports must have ended their own transaction.
class TestLegacyImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    // A failed check leaves a test at once, perhaps before its Commit. The rollback keeps such
    // unfinished work from reaching the next run.
    void cleanup() { ClientDatabase->Rollback(transspecial); }

    void dosRecordsStartEmpty();
    void dosStore();
    void dosImportThroughTheConverter_data();
    void dosImportThroughTheConverter();
    void accessKeyNumbers_data();
    void accessKeyNumbers();
    void accessRows();
    void otherDatabasePersons();
    void accessImportFromRows_data();
    void accessImportFromRows();
    void accessRefusals_data();
    void accessRefusals();
    void accessRowsThroughTheReaderProgram();
    void accessReaderGoesWrong_data();
    void accessReaderGoesWrong();
    void badPersonTextsInEveryImport_data();
    void badPersonTextsInEveryImport();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestLegacyImport::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Qt Test calls this before each test and each data row. Some tests also call it themselves to
// start a second import on empty tables.
void TestLegacyImport::init()
{
    m_db->clearTables({"tblperson", "tblkey"});
}

void TestLegacyImport::dosRecordsStartEmpty()
{
    // The first line is a heading; the records are counted from the line after it.
    QStringList lines{QStringLiteral("Kopfzeile")};
    lines << dosRecord("Anna Alt", DosContactKeyType, "FF12 34 56", "1") << dosRecord(QString(), "CODE", QString(), "0");
    const QList<TDosRecord> records = ParseDosImportLines(lines);
    QCOMPARE(records.size(), 2);
    // Blanks are removed from names and codes while parsing: "Anna Alt" becomes "AnnaAlt" and
    // "FF12 34 56" becomes "FF123456".
    QCOMPARE(records[0].name, QStringLiteral("AnnaAlt"));
    QCOMPARE(records[0].code, QStringLiteral("FF123456"));
    // A damaged record keeps nothing of the one before.
    QCOMPARE(records[1].name, QString());
    QCOMPARE(records[1].code, QString());
    QCOMPARE(records[1].type, QStringLiteral("CODE"));
}

void TestLegacyImport::dosStore()
{
    // The code 777 already belongs to X, so that Carl's record below meets a key that is taken.
    const QString existing = FormatKeyNumber(PinToKeyNumber(QStringLiteral("777")));
    m_db->exec(QStringLiteral("insert into tblperson (persid, lastname) values ('X', 'X')"));
    m_db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'X', 1, 0, 1)").arg(existing));
    QStringList lines{QStringLiteral("Kopf")};
    // The order fixes the numbers in the log, counted from 1: records 1 to 3 are stored, 4 has a
    // 33-character name, 5 the taken code, 6 no code, 7 no name and 8 a control character. "Bert
    // Berg" and "BertBerg" are one person, because parsing removes the blank.
    lines << dosRecord("Bert Berg", "CODE", "1234", "1") << dosRecord("BertBerg", "CODE", "5678", "1")
          << dosRecord("BertBerg", DosContactKeyType, "F123456", "0") << dosRecord(QString(33, u'L'), "CODE", "9999", "1")
          << dosRecord("Carl", "CODE", "777", "1") << dosRecord("Dora", "CODE", QString(), "1")
          << dosRecord(QString(), "CODE", "4444", "1") << dosRecord(QStringLiteral("Eva\x01"), "CODE", "4545", "1");
    QStringList logged;
    // Template and arguments are kept apart by "#", unexpanded. The record number is the first
    // argument and "|" separates it from the rest.
    StoreDosRecords(ParseDosImportLines(lines), [&logged](const QString& t, const QString& a) { logged << t + u'#' + a; });
    ClientDatabase->Commit(transspecial);
    // Every record skipped in whole or in part is named with its number and the reason.
    QCOMPARE(logged, (QStringList{
                         "Datensatz %: Personen-ID % zu lang#4|" + QString(33, u'L'),
                         "Datensatz %: Schlüssel zu Person % bereits vorhanden#5|Carl",
                         "Datensatz %: Person % ohne Code, keine Berechtigung übernommen#6|Dora",
                         "Datensatz % ohne Namen nicht übernommen#7",
                         "Datensatz %: Person \"%\" nicht übernommen:|Das Feld \"%\" enthält das Steuerzeichen % und kann so "
                         "nicht gespeichert werden.#8|Eva[U+0001]|PersonenID|U+0001",
                     }));
    // A refused or missing key does not cost the person: Carl and Dora are stored without one,
    // while records 4, 7 and 8 leave nothing.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, firstname, lastname from tblperson order by persid")),
             (QStringList{"BertBerg||BertBerg", "Carl||Carl", "Dora||Dora", "X||X"}));
    // Two codes of one person carry 1 and 2; the contact key is blocked; the existing key was skipped.
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, keytype, keystate, validnr from tblkey where persid = 'BertBerg' order by keytype, validnr")),
             (QStringList{FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFF12345601"))) + "|0|2|0",
                          FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234"))) + "|1|0|1",
                          FormatKeyNumber(PinToKeyNumber(QStringLiteral("5678"))) + "|1|0|2"}));
    // Three keys of BertBerg and the one X had before make four, so neither Carl nor Dora received
    // a key.
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblkey")), QStringList{"4"});
}

void TestLegacyImport::dosImportThroughTheConverter_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("persons");
    QTest::addColumn<QString>("info");
    // The fault text goes to the converter through the environment; an empty one means a normal
    // run. Both faults must leave no person, even when the converter had already begun its output.
    QTest::newRow("converted") << "" << QStringList{"BertBerg", "Carl"} << "Import beendet";
    QTest::newRow("refused file") << "refuse" << QStringList{} << "Import mit Fehlern beendet";
    QTest::newRow("converter stops half way") << "half" << QStringList{} << "Import mit Fehlern beendet";
}

void TestLegacyImport::dosImportThroughTheConverter()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, persons);
    QFETCH(QString, info);
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The import file is written and looked for by its bare name, so the working folder is moved
    // to the temporary one. The old folder is restored after the check that the file is gone.
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString db = dir.filePath(QStringLiteral("qdx.db"));
    {
        QFile f(db);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A heading and three records. The key type macro must be a string literal, because it is
        // joined to its neighbours at compile time. The third name is one character too long and
        // is there to give the log an entry.
        f.write("TAVDOSDB 1\nBert Berg|CODE|1234|1\nCarl|" TAVFILE_DOS_CONTACT_KEY_TYPE "|F123456|1\n"
                "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL|CODE|9|1\n");
    }
    qputenv("TAVFILE_IMPORT_FAULT", fault.toLatin1());
    ScopedScriptedUi ui;
    // Stored in advance as the answer to the file question, which is asked inside
    // ImportLegacyDosData.
    ui.pushAnswer(db);
    test::RecordingViewer viewer;
    SetTextViewer(&viewer);
    // Declared after the viewer, so it runs first on leaving and the registered pointer never
    // outlives the local object, even when a check fails.
    auto noViewer = qScopeGuard([] { SetTextViewer(nullptr); });
    QCOMPARE(ImportLegacyDosData(), fault.isEmpty());
    qunsetenv("TAVFILE_IMPORT_FAULT");
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{info});
    // The record with a name too long is named in the log of a committed run.
    if (persons.isEmpty()) {
        // A failed run shows no log at all; only the closing information tells of it.
        QCOMPARE(viewer.shown.size(), 0);
    } else {
        QCOMPARE(viewer.shown.size(), 1);
        QVERIFY(viewer.shown[0].contains("Datensatz 3: Personen-ID " + QString(33, u'L') + " zu lang"));
    }
    // Holds for every row: the intermediate file is removed after a refusal or a broken conversion
    // as well.
    QVERIFY(!QFile::exists(dir.filePath(DosImportFileName)));
    QDir::setCurrent(old);
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblperson order by persid")), persons);
    if (!persons.isEmpty())
        QCOMPARE(m_db->rows(QStringLiteral("select persid, keytype, validnr from tblkey order by persid")),
                 (QStringList{"BertBerg|1|1", "Carl|0|1"}));
}

void TestLegacyImport::accessKeyNumbers_data()
{
    QTest::addColumn<qint64>("keynr");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // The number is read by its hexadecimal digits: 0x1234, which is 4660, stands for the code
    // 1234.
    QTest::newRow("code") << qint64(0x1234) << 1 << FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234")));
    // F serves as filler in front of a code, so 0xFF12 gives the code 12.
    QTest::newRow("code loses leading F") << qint64(0xFF12) << 1 << FormatKeyNumber(PinToKeyNumber(QStringLiteral("12")));
    // A key, unlike a code, is padded with zeros to six digits: 0xABC becomes 000ABC, with FFFFFF
    // before it and 01 after it.
    QTest::newRow("key padded to 6") << qint64(0xABC) << 0 << FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFF000ABC01")));
    // A negative number is taken by its bit pattern: -2 ends in FE with F in all digits before it,
    // and 01 follows as for other keys.
    QTest::newRow("negative: two's complement") << qint64(-2) << 0
                                                << FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFFFFFFFFFE01")));
}

void TestLegacyImport::accessKeyNumbers()
{
    QFETCH(qint64, keynr);
    QFETCH(int, type);
    QFETCH(QString, expected);
    QCOMPARE(AccessKeyNumber(keynr, type), expected);
}

void TestLegacyImport::accessRows()
{
    // A key whose short form is here already; a trigger refuses one insert.
    const QString shortOwned = AccessKeyNumber(0x123456, 0);
    m_db->exec(QStringLiteral("insert into tblperson (persid, lastname) values ('X', 'X')"));
    m_db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'X', 0, 0, 1)")
                   .arg(ShortKeyText(shortOwned)));
    m_db->exec(QStringLiteral("create exception e_test_key 'refused'"));
    // Refuses exactly one number, the code made from 0x999, so that a database error can be
    // provoked for one key while the others go through.
    m_db->exec(QStringLiteral("create trigger t_test_key for tblkey before insert as begin "
                              "if (new.keynr = '%1') then exception e_test_key; end")
                   .arg(AccessKeyNumber(0x999, 1)));
    TSourcePerson a;
    a.persid = QStringLiteral("A");
    a.lastname = QStringLiteral("Alt");
    TSourcePerson longId;
    longId.persid = QString(33, u'L');
    // The fields are number, person, type and state. In order: two codes that are stored, a key X
    // already owns, a key of the person refused for its long id, and the number the trigger
    // rejects.
    QList<TSourceKey> keys{{0x1111, "A", 1, 0}, {0x2222, "A", 1, 0}, {0x123456, "A", 0, 0},
                           {0x3333, QString(33, u'L'), 1, 0}, {0x999, "A", 1, 0}};
    ScopedScriptedUi ui;
    const QStringList memo = ImportAccessRows({a, longId}, keys);
    ClientDatabase->Commit(transspecial);
    // The commit above ends the work on tblkey first. The trigger uses the exception, so it has to
    // be dropped before it.
    m_db->exec(QStringLiteral("drop trigger t_test_key"));
    m_db->exec(QStringLiteral("drop exception e_test_key"));
    // Complaints about persons come before those about keys, each in source order.
    QCOMPARE(memo, (QStringList{"Personen-ID " + QString(33, u'L') + " zu lang", "Schlüssel zu Person A bereits vorhanden",
                                "Person nicht gefunden " + QString(33, u'L'), "Kann Berechtigung zu Person A nicht hinzufügen"}));
    // The two good codes are numbered 1 and 2 and survive although later keys of the same person
    // failed.
    QCOMPARE(m_db->rows(QStringLiteral("select keytype, validnr from tblkey where persid = 'A' order by validnr")),
             (QStringList{"1|1", "1|2"}));

    // Person A was stored by the first import, so the tables are emptied before A is brought
    // again. A run without complaints still returns one line, never an empty list.
    init();
    QCOMPARE(ImportAccessRows({a}, {}), QStringList{"Keine Fehler"});
}

void TestLegacyImport::otherDatabasePersons()
{
    m_db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('HIER', 'Bleibt', 'So')"));
    m_db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K-HIER', 'HIER', 0, 0, 1)"));
    m_db->exec(QStringLiteral("create exception e_test_key 'refused'"));
    m_db->exec(QStringLiteral("create trigger t_test_key for tblkey before insert as begin "
                              "if (new.keynr = 'K-BAD') then exception e_test_key; end"));
    auto person = [](const char* id, QList<TOtherKey> keys) {
        TOtherPerson p;
        p.person.persid = QLatin1String(id);
        p.person.lastname = QStringLiteral("Quelle");
        p.keys = keys;
        return p;
    };
    // Key fields are number, type, state and valid number. HIER exists already; SKIP brings a free
    // key and a taken one; HALB has a second key the trigger refuses; GUT has two codes that both
    // claim valid number 1.
    const QList<TOtherPerson> source{person("HIER", {{"K-NEU", 1, 0, 1}}),
                                     person("SKIP", {{"K-OK", 1, 0, 1}, {"K-HIER", 0, 0, 1}}),
                                     person("HALB", {{"K-GUT", 1, 0, 1}, {"K-BAD", 1, 0, 2}}),
                                     person("GUT", {{"K-1", 1, 0, 1}, {"K-2", 1, 0, 1}})};
    QStringList logged;
    ScopedScriptedUi ui;
    ImportOtherPersons(source, [&logged](const QString& t, const QString& a) { logged << t + u'#' + a; });
    ClientDatabase->Commit(transspecial);
    m_db->exec(QStringLiteral("drop trigger t_test_key"));
    m_db->exec(QStringLiteral("drop exception e_test_key"));
    // One entry per person not taken over. SKIP is dropped whole although K-OK was free, which
    // differs from the Access import, where the person stays when a key is refused.
    QCOMPARE(logged, (QStringList{"Person \"%\" bereits vorhanden#HIER", "Person \"%\": Berechtigung bereits vorhanden#SKIP",
                                  "Kann Berechtigung zu Person % nicht hinzufügen#HALB"}));
    // The existing person keeps its data; a failing key leaves neither the person nor its keys.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, lastname from tblperson order by persid")),
             (QStringList{"GUT|Quelle", "HIER|So"}));
    // K-2 arrives with 1 and is stored with 2, because codes of one person are numbered anew.
    // Neither K-OK nor K-GUT is left behind.
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, persid, validnr from tblkey order by keynr")),
             (QStringList{"K-1|GUT|1", "K-2|GUT|2", "K-HIER|HIER|1"}));
}

void TestLegacyImport::accessImportFromRows_data()
{
    QTest::addColumn<Rows>("persons");
    QTest::addColumn<Rows>("keys");
    QTest::addColumn<QStringList>("memo");
    QTest::addColumn<QStringList>("personRows");
    QTest::addColumn<QStringList>("keyRows");
    const QString code1234 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234")));
    const QString code99 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("99")));
    const QString keyABC = FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFF000ABC01")));
    const QString keyNeg = FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFFFFFFFFFE01")));
    const QString longId(33, u'L');
    // 4660 is 0x1234 and becomes the code 1234; 2748 is 0xABC and becomes the key 000ABC. The
    // expected keys are sorted by type, so the key comes before the code.
    QTest::newRow("clean: dates, remark, a code and a key")
        << Rows{personRow("P")} << Rows{keyRow("4660", "P", 1), keyRow("2748", "P", 0)} << QStringList{"Keine Fehler"}
        << QStringList{"P|Vor|Nach|05.03.2024 00:00:00|30.12.1899 00:00:00|Bemerkung|F"}
        << QStringList{keyABC + "|P|0|0|1", code1234 + "|P|1|0|1"};
    // Columns the source does not have fall back to defaults: dates to 30.12.1899, the zero of
    // TDateTime, and key type and state to 0. The number 153 is 0x99, padded to 000099.
    TSourceRow older{{"persid", "ALT"}, {"lastname", "Alt"}};
    QTest::newRow("an older file without some columns")
        << Rows{older} << Rows{{{"keynr", "153"}, {"persid", "ALT"}}} << QStringList{"Keine Fehler"}
        << QStringList{"ALT||Alt|30.12.1899 00:00:00|30.12.1899 00:00:00||F"}
        << QStringList{FormatKeyNumber(ImportHexTextToKey(QStringLiteral("FFFFFF00009901"))) + "|ALT|0|0|1"};
    // 0xFF99 loses its leading F and gives the code 99, and 153, which is 0x99, gives the same
    // code. The second of them is therefore refused with the one memo line. The blocked key, state
    // 2, gets valid number 0 and does not use up a code's number.
    QTest::newRow("negative number, blocked key and two codes")
        << Rows{personRow("P")} << Rows{keyRow("-2", "P", 0, 2), keyRow("4660", "P", 1), keyRow("0xFF99", "P", 1), keyRow("153", "P", 1)}
        << QStringList{"Kann Berechtigung zu Person P nicht hinzufügen"}
        << QStringList{"P|Vor|Nach|05.03.2024 00:00:00|30.12.1899 00:00:00|Bemerkung|F"}
        << QStringList{keyNeg + "|P|0|2|0", code1234 + "|P|1|0|1", code99 + "|P|1|0|2"};
    // One fault gives two lines: the person is refused for the length of its id, and the key then
    // finds no person.
    QTest::newRow("long id: the person and its key")
        << Rows{personRow(longId)} << Rows{keyRow("4660", longId, 1)}
        << QStringList{"Personen-ID " + longId + " zu lang", "Person nicht gefunden " + longId} << QStringList{} << QStringList{};
    QTest::newRow("empty source") << Rows{} << Rows{} << QStringList{"Keine Fehler"} << QStringList{} << QStringList{};
}

void TestLegacyImport::accessImportFromRows()
{
    QFETCH(Rows, persons);
    QFETCH(Rows, keys);
    QFETCH(QStringList, memo);
    QFETCH(QStringList, personRows);
    QFETCH(QStringList, keyRows);
    RowSource source;
    source.persons = persons;
    source.keys = keys;
    ScopedScriptedUi ui;
    // The rows come from the source object, so the path does not have to name a real file.
    QCOMPARE(RunAccessImport(source, QStringLiteral("/alt/tavik.mdb")), memo);
    // The full import ends its own transaction, whereas the tests that call ImportAccessRows
    // directly have to commit.
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
    QCOMPARE(ui.shown().size(), 0);
    QCOMPARE(m_db->rows(QStringLiteral("select persid, firstname, lastname, entrydate, exitdate, remark, usedates "
                                       "from tblperson order by persid")),
             personRows);
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, persid, keytype, keystate, validnr from tblkey order by keytype, validnr, keynr")),
             keyRows);
}

void TestLegacyImport::accessRefusals_data()
{
    QTest::addColumn<QString>("source");  // "file": the Access reader; else the refusal of a row source
    QTest::addColumn<QString>("content"); // written to the file; null: no file
    QTest::addColumn<QString>("reason");  // empty: the reader's own reason, which must be there
    QTest::newRow("file that is not an Access database") << "file" << "Name;Vorname\nA;B\n" << "";
    // An empty text is not null, so a file of zero bytes is written, while the next row's null
    // text leaves the file out altogether.
    QTest::newRow("empty file") << "file" << "" << "";
    QTest::newRow("no file") << "file" << QString() << "";
    QTest::newRow("refused open") << "open" << QString() << "verschlüsselt";
    // The source column doubles as the name of the table the row source reports as missing.
    QTest::newRow("key table missing") << "tblkey" << QString() << "Tabelle fehlt";
}

void TestLegacyImport::accessRefusals()
{
    QFETCH(QString, source);
    QFETCH(QString, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavik.mdb"));
    if (!content.isNull()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Repeated to give a file of some size: 17 bytes of text times 400 make 6800 bytes that
        // still are no Access database.
        f.write(content.toUtf8().repeated(400));
    }
    m_db->exec(QStringLiteral("insert into tblperson (persid, lastname) values ('X', 'X')"));
    RowSource rows;
    rows.persons = {personRow("NEU")};
    // Only the "open" row sets an error for opening. In the "tblkey" row opening succeeds and the
    // refusal comes later, when the table is asked for.
    rows.openError = source == QLatin1String("open") ? reason : QString();
    rows.missingTable = source;
    std::unique_ptr<TAccessSource> reader = MakeAccessFileSource();
    ScopedScriptedUi ui;
    // Both sides of the choice are existing objects, so the import works on the chosen one by
    // reference. An empty list means refused; a finished import returns at least "Keine Fehler".
    QCOMPARE(RunAccessImport(source == QLatin1String("file") ? *reader : rows, file), QStringList{});
    QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    // The parts of the warning are separated by carriage returns, which are made visible as "|"
    // for the comparison.
    warnings[0].replace(QChar(13), u'|');
    const QString prefix = QStringLiteral("Fehler beim Öffnen der Datenbank|") + file + u'|';
    QVERIFY2(warnings[0].startsWith(prefix), qPrintable(warnings[0]));
    // For real files the wording belongs to the reader, so the test only asks that some reason
    // follows the prefix. The row source's own reasons must match exactly.
    if (reason.isEmpty())
        QVERIFY2(warnings[0].size() > prefix.size(), qPrintable(warnings[0]));
    else
        QCOMPARE(warnings[0], prefix + reason);
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
    // The person NEU was on offer in the row source, but a missing key table must leave no person
    // behind either.
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblperson")), QStringList{"X"});
}

// The rows as the reader program hands them over: tabs and line ends in a remark, "%" and
// umlauts arrive as they were in the file; a NUL in a name is refused, not stored.
void TestLegacyImport::accessRowsThroughTheReaderProgram()
{
    // The mode is passed through the environment, which the started program inherits. The guard
    // removes it again even when a check fails, so later tests do not run in this mode.
    qputenv("TAV_READER_STANDIN", "rows");
    auto unset = qScopeGuard([] { qunsetenv("TAV_READER_STANDIN"); });
    std::unique_ptr<TAccessSource> reader = MakeAccessFileSource(test::BinaryFolder() + QStringLiteral("/accessreaderstandin"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavik.mdb"));
    QVERIFY(test::WriteTestFile(file, "Jet"));
    ScopedScriptedUi ui;
    // Only the faulty person is left out and named; ANNA, OTTO and the key of ANNA are stored in
    // the same run.
    QCOMPARE(RunAccessImport(*reader, file),
             QStringList{"Kann Person KAPUTT nicht hinzufügen: Das Feld \"Nachname\" enthält das Steuerzeichen U+0000 und kann so "
                         "nicht gespeichert werden."});
    QCOMPARE(ui.shown().size(), 0);
    QCOMPARE(m_db->rows(QStringLiteral("select persid, firstname, lastname, remark, entrydate from tblperson order by persid")),
             (QStringList{QStringLiteral("ANNA|J\u00fcrgen|M\u00fcller 100%|Zeile 1\nZeile 2\r\tA|05.03.2024 00:00:00"),
                          QStringLiteral("OTTO||Otto||30.12.1899 00:00:00")}));
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, persid from tblkey")),
             QStringList{AccessKeyNumber(4660, KeyTypeCode) + QStringLiteral("|ANNA")});
}

void TestLegacyImport::accessReaderGoesWrong_data()
{
    QTest::addColumn<QByteArray>("mode"); // of the reader stand-in
    QTest::addColumn<int>("cpuSeconds");
    QTest::addColumn<int>("wallSeconds");
    QTest::addColumn<QString>("reason");
    const QString broke = QStringLiteral("Das Lesen der Datei brach ab (beschädigte Datei, Speicher- oder Rechenzeitgrenze)");
    // Each limit alone ends its case; the wall time of the others is long enough to show when
    // their own limit did not.
    QTest::newRow("computes for ever") << QByteArray("spin") << 1 << 60 << broke;
    // The expected text contains the wall time, so the 2 here and the 2 in the message have to
    // change together.
    QTest::newRow("waits for ever") << QByteArray("sleep") << 60 << 2
                                    << QStringLiteral("Das Lesen der Datei dauerte länger als 2 Sekunden");
    QTest::newRow("grows for ever") << QByteArray("grow") << 60 << 60 << broke;
    QTest::newRow("crashes") << QByteArray("crash") << 60 << 60 << broke;
    // The 1 MB in the message comes from the output limit the test sets, 1 << 20 bytes.
    QTest::newRow("hands over rows for ever") << QByteArray("flood") << 60 << 60
                                              << QStringLiteral("Die Datei liefert mehr als 1 MB Daten");
    QTest::newRow("ends without its end record") << QByteArray("truncated") << 60 << 60
                                                 << QStringLiteral("Die Daten des Leseprogramms sind unvollständig");
    QTest::newRow("refuses after chatter") << QByteArray("refuse") << 60 << 60 << QStringLiteral("Tabelle tblperson nicht lesbar");
    // The placeholder stays in the text because the temporary folder does not exist yet when the
    // rows are built; the test fills it in.
    QTest::newRow("reader missing") << QByteArray("missing") << 60 << 60
                                    << QStringLiteral("Das Leseprogramm %1/nichtda kann nicht gestartet werden");
}

// A reader that loops, hangs, grows, crashes or floods is ended by its limit; the program
// answers with the refusal and the database stays as it was.
void TestLegacyImport::accessReaderGoesWrong()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, cpuSeconds);
    QFETCH(int, wallSeconds);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavik.mdb"));
    QVERIFY(test::WriteTestFile(file, "Jet"));
    const QString report = dir.filePath(QStringLiteral("grown"));
    qputenv("TAV_READER_STANDIN", mode);
    // In "grow" mode the program writes here how many megabytes it obtained, so that the figure
    // can still be read after it was ended.
    qputenv("TAV_READER_STANDIN_REPORT", QFile::encodeName(report));
    auto unset = qScopeGuard([] {
        qunsetenv("TAV_READER_STANDIN");
        qunsetenv("TAV_READER_STANDIN_REPORT");
    });
    // A person stored beforehand: finding exactly this row at the end shows that the refused
    // import neither added nor removed anything.
    m_db->exec(QStringLiteral("insert into tblperson (persid, lastname) values ('X', 'X')"));
    TAccessReaderLimits limits;
    // 256 << 20 bytes are 256 MB. The output limit below is 1 << 20 bytes, which is 1 MB.
    limits.memoryBytes = qint64(256) << 20;
    limits.cpuSeconds = cpuSeconds;
    limits.wallSeconds = wallSeconds;
    limits.outputBytes = qint64(1) << 20;
    // A path in the fresh temporary folder, where no such program exists, makes the start itself
    // fail.
    const QString program = mode == "missing" ? dir.filePath(QStringLiteral("nichtda"))
                                              : test::BinaryFolder() + QStringLiteral("/accessreaderstandin");
    std::unique_ptr<TAccessSource> reader = MakeAccessFileSource(program, limits);
    ScopedScriptedUi ui;
    QCOMPARE(RunAccessImport(*reader, file), QStringList{});
    QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    warnings[0].replace(QChar(13), u'|');
    // Only the "reader missing" reason has a placeholder to fill. The warning is compared by its
    // beginning, so further detail after the reason is allowed.
    const QString expected = QStringLiteral("Fehler beim Öffnen der Datenbank|") + file + u'|' + (reason.contains(QLatin1String("%1")) ? reason.arg(dir.path()) : reason);
    QVERIFY2(warnings[0].startsWith(expected), qPrintable(warnings[0]));
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblperson")), QStringList{"X"});
    if (mode == "grow") {
        // It got no more than its limit.
        const int grownMb = test::ReadTestFile(report).trimmed().toInt();
        // toInt gives 0 for a missing or unreadable report, so the lower bound proves that the
        // program ran and did grow before it was stopped.
        QVERIFY2(grownMb > 0 && grownMb < 256, qPrintable(QString::number(grownMb)));
    }
}

// One person with texts the database must not take, brought by each import of another program's
// data and by the person plug-in: nothing is stored, and each says which field holds what. The
// text import refuses the same texts (tst_textimport, importLines).
void TestLegacyImport::badPersonTextsInEveryImport_data()
{
    QTest::addColumn<QString>("persid");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<QString>("said"); // empty: stored
    // Two templates for the expected refusals, the first filled with the field's label and the
    // code point. Rows with an empty last column expect the texts to be stored unchanged.
    const QString control = QStringLiteral("Das Feld \"%1\" enthält das Steuerzeichen %2 und kann so nicht gespeichert werden.");
    const QString noId = QStringLiteral("Das Feld \"PersonenID\" ist leer oder enthält nur Leerzeichen.");
    QTest::newRow("umlauts, and line breaks in the remark, are stored")
        << "P1" << "Jörg" << "Müller" << "Zeile 1\r\nZeile 2\tEnde" << QString();
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // written in one piece, the "c" of "ch" would become part of the character's number.
    QTest::newRow("SOH in a last name") << "P1" << "Vor" << "Na\x01" "ch" << "" << control.arg("Nachname", "U+0001");
    // The length is given because a plain C string would end at the NUL, and the name would arrive
    // as a harmless "V".
    QTest::newRow("NUL in a first name") << "P1" << QString::fromLatin1("V\0or", 4) << "Nach" << "" << control.arg("Vorname", "U+0000");
    // Only the first offending character is named, the CR and not the LF after it. The same pair
    // is allowed in a remark, as the first row shows.
    QTest::newRow("CR LF in a last name") << "P1" << "Vor" << "Zeile\r\nZwei" << "" << control.arg("Nachname", "U+000D");
    QTest::newRow("TAB in an id") << "P\t1" << "Vor" << "Nach" << "" << control.arg("PersonenID", "U+0009");
    QTest::newRow("id of blanks only") << "   " << "Vor" << "Nach" << "" << noId;
    QTest::newRow("empty id") << "" << "Vor" << "Nach" << "" << noId;
    // The character is no control character but one the columns cannot store. The text ends at the
    // colon because the tests compare only the beginning of the message.
    QTest::newRow("remark the columns cannot hold") << "P1" << "Vor" << "Nach" << QStringLiteral("Nr. \u4e00")
                                                    << QStringLiteral("Das Zeichen \"\u4e00\" (U+4E00) kann nicht gespeichert werden:");
}

void TestLegacyImport::badPersonTextsInEveryImport()
{
    QFETCH(QString, persid);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, remark);
    QFETCH(QString, said);
    // Messages show an id with its control characters spelled out, in the way "Eva[U+0001]"
    // appears in the DOS import's log, so the expected texts need the same form.
    const QString shownId = VisibleText(persid);
    const QString stored = persid + u'|' + first + u'|' + last + u'|' + remark;
    // Both helpers query the database at each call, so they show the state after the import that
    // has just run.
    auto persons = [this] { return m_db->rows(QStringLiteral("select persid, firstname, lastname, remark from tblperson")); };
    auto keyCount = [this] { return m_db->rows(QStringLiteral("select count(*) from tblkey")); };
    ScopedScriptedUi ui;

    // The Access import: the memo names the person and the field; its key finds no person.
    RowSource access;
    access.persons = {{{"persid", persid}, {"firstname", first}, {"lastname", last}, {"remark", remark}}};
    // The key belongs to the person under test. When the person is refused, the key must be
    // reported as well and must not be stored without an owner.
    access.keys = {keyRow("4660", persid, 1)};
    const QStringList memo = RunAccessImport(access, QStringLiteral("/alt/tavik.mdb"));
    if (said.isEmpty()) {
        QCOMPARE(memo, QStringList{"Keine Fehler"});
        QCOMPARE(persons(), QStringList{stored});
    } else {
        QCOMPARE(memo.size(), 2);
        QVERIFY2(memo[0].startsWith("Kann Person " + shownId + " nicht hinzufügen: " + said), qPrintable(memo[0]));
        QCOMPARE(memo[1], "Person nicht gefunden " + shownId);
        QCOMPARE(persons(), QStringList{});
        QCOMPARE(keyCount(), QStringList{"0"});
    }

    // Another database of this system.
    init();
    TOtherPerson other;
    other.person.persid = persid;
    other.person.firstname = first;
    other.person.lastname = last;
    other.person.remark = remark;
    other.keys = {{"K-1", 1, 0, 1}};
    QStringList logged;
    // Here the message is expanded, so the test sees the finished sentence instead of the template
    // and its arguments.
    ImportOtherPersons({other}, [&logged](const QString& t, const QString& a) { logged << ExpandMessage(t, a, false); });
    ClientDatabase->Commit(transspecial);
    if (said.isEmpty()) {
        QCOMPARE(logged, QStringList{});
        QCOMPARE(persons(), QStringList{stored});
    } else {
        // One entry only: this import treats the person and its keys as one, so the key gets no
        // line of its own, unlike in the Access memo above.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged[0].startsWith("Person \"" + shownId + "\" nicht übernommen: " + said), qPrintable(logged[0]));
        QCOMPARE(persons(), QStringList{});
        QCOMPARE(keyCount(), QStringList{"0"});
    }

    // The person plug-in: adding, and changing a person that is there.
    init();
    logged.clear();
    // The logger keeps a reference to the same list for both calls on the plug-in, so the list is
    // cleared between them.
    TPersonModifierOps plugin(TPluginFlags{}, [&logged](const QString& t, const QString& a) { logged << ExpandMessage(t, a, false); });
    QCOMPARE(plugin.AddPerson(NoGroupName, persid, first, last, remark, TDateTime(), TDateTime()), said.isEmpty());
    if (said.isEmpty()) {
        QCOMPARE(logged, QStringList{});
        QCOMPARE(persons(), QStringList{stored});
        // Texts that may be stored are done here; the rest checks refusals only.
        return;
    }
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].startsWith("Person \"" + shownId + "\" hinzufügen: " + said), qPrintable(logged[0]));
    QCOMPARE(persons(), QStringList{});
    // The change below needs a person that exists. Rows whose fault lies in the id cannot have
    // one, so only those with the good id P1 go on.
    if (persid != QLatin1String("P1"))
        return;
    QVERIFY(plugin.AddPerson(NoGroupName, "P1", "Vor", "Nach", "", TDateTime(), TDateTime()));
    logged.clear();
    // The same bad texts, now against a stored person. The refusal has to come before anything is
    // written, and the last check finds the row with its old names and empty remark.
    QVERIFY(!plugin.ChangePerson(NoGroupName, "P1", first, last, remark, TDateTime(), TDateTime()));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].startsWith("Person \"P1\" ändern: " + said), qPrintable(logged[0]));
    QCOMPARE(persons(), QStringList{"P1|Vor|Nach|"});
}

// Runs with a QCoreApplication only, so no widget may be created here; questions, messages and the
// log viewer are all replaced by recording objects.
QTEST_GUILESS_MAIN(TestLegacyImport)
#include "tst_legacyimport.moc"
