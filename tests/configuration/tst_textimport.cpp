// The text import: splitting, dates, field checks, and one fixture file with good rows and every
// kind of bad row imported into a real database.
#include "configuration/textimport.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Runs the text import against a scratch database and compares what it stores, logs and tells the
// user. The small tests call the splitter, date parser and field check directly; the larger ones
// write bytes to a temporary file, let TTextImport read it, and then query the tables. An import
// leaves its work in the open transaction transspecial, so a test has to end that transaction
// before it can see the rows. Database and directory are shared by the test functions, which stay
// independent because the tables are emptied before each run and an unfinished transaction is
// rolled back afterwards.
class TestTextImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    // Qt Test calls this before each data row too, not just once per test function, so every row
    // of importLines_data starts with these tables empty.
    void init();
    // Also runs when a check has failed and left the test early. Without the rollback, an import's
    // open transaction would still hold its rows when init() empties the tables for the next run.
    void cleanup() { ClientDatabase->Rollback(transspecial); }

    void splitLine_data();
    void splitLine();
    void parseDate_data();
    void parseDate();
    void fieldChecks_data();
    void fieldChecks();
    void fixtureImport();
    void importLines_data();
    void importLines();
    void queueConflictIsTriedAgain();
    void refusedLinesLeaveNoMembership();
    void testAfterFailedImportKeepsTheMark();
    void missingSettingsAndFile();

private:
    // Returns the full path of the written file, or a null string when it cannot be opened. Each
    // call reuses the same file name and replaces the former content.
    QString writeFile(const QByteArray& bytes);
    std::unique_ptr<ScopedTestDatabase> m_db;
    QTemporaryDir m_dir;
};

void TestTextImport::initTestCase()
{
    // The base schema has to exist before UpgradeDatabase() can bring it up to date. If a check in
    // initTestCase() fails, Qt Test runs none of the test functions, so they may rely on a
    // complete schema.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestTextImport::init()
{
    // The tables an import writes to. The queue tables are not in this list; the test that needs
    // them clears them itself.
    m_db->clearTables({"tblperson", "tblkey", "tblpgroup", "tblpgrouppers", "tblareapers", "tblareapersshift", "tblareapersfunc"});
}

namespace {
// Fields separated by ";", dates as 31.12.2024.
TTextImportOptions semicolonOptions()
{
    TTextImportOptions o;
    o.separator = u';';
    o.dateFormat = QStringLiteral("dd.mm.yyyy");
    return o;
}
} // namespace

QString TestTextImport::writeFile(const QByteArray& bytes)
{
    const QString name = m_dir.filePath(QStringLiteral("import.csv"));
    QFile f(name);
    // Truncate matters because the name is reused: a shorter file would otherwise keep the tail of
    // the previous one. Text mode is left out so that bytes such as CR, LF and NUL arrive in the
    // file exactly as the test gives them.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    // The QFile goes out of scope here, which flushes and closes it, so the import opens a
    // complete file.
    return name;
}

void TestTextImport::splitLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("quote");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("plain") << "a;b;;d" << "" << QStringList{"a", "b", "", "d"};
    // Fourteen values go in and twelve come out: what lies beyond the twelfth field is dropped
    // without an error.
    QTest::newRow("thirteenth dropped") << "1;2;3;4;5;6;7;8;9;10;11;12;13;14" << ""
                                        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    // Quote characters are removed wherever they enclose a field, so a pair with nothing between
    // them gives an empty field, not a missing one.
    QTest::newRow("quotes removed") << "\"Müller\";x;\"\"" << "\"" << QStringList{"Müller", "x", ""};
    // Quotes do not protect a separator. "a;b" in quotes becomes the two fields a and b, which
    // moves every later field of that line one place to the right.
    QTest::newRow("separator inside quotes splits") << "\"a;b\";c" << "\"" << QStringList{"a", "b", "c"};
    QTest::newRow("long field cut to 255") << QString(300, u'x') + ";y" << "" << QStringList{QString(255, u'x'), "y"};
}

void TestTextImport::splitLine()
{
    QFETCH(QString, line);
    QFETCH(QString, quote);
    QFETCH(QStringList, fields);
    // An empty quote column stands for "no quote character" and is passed as a null QChar;
    // indexing the empty string with quote[0] would be out of range.
    QCOMPARE(SplitLine(line, u';', quote.isEmpty() ? QChar() : quote[0]), fields);
}

void TestTextImport::parseDate_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("date"); // yyyy-MM-dd, "-" for refused, "" for no date
    // An empty text is accepted as "no date", which differs from a refusal: the call succeeds and
    // the date becomes 0.
    QTest::newRow("empty") << "dd.mm.yyyy" << "" << "";
    QTest::newRow("dd.mm.yyyy") << "dd.mm.yyyy" << "05.03.2024" << "2024-03-05";
    // The number of letters in the format sets the number of digits: dd demands two, while d
    // further down takes one or two.
    QTest::newRow("dd.mm.yyyy refuses one digit") << "dd.mm.yyyy" << "5.3.2024" << "-";
    QTest::newRow("dd.mm.yy") << "dd.mm.yy" << "15.11.24" << "2024-11-15";
    // Two-digit years turn over between 49 and 50: 49 gives 2049, 50 gives 1950. These two rows
    // pin both sides of that border.
    QTest::newRow("yy 49 is 2049") << "dd.mm.yy" << "01.01.49" << "2049-01-01";
    QTest::newRow("yy 50 is 1950") << "dd.mm.yy" << "01.01.50" << "1950-01-01";
    QTest::newRow("d.m.yyyy one digit") << "d.m.yyyy" << "5.3.2024" << "2024-03-05";
    QTest::newRow("d.m.yyyy two digits") << "d.m.yyyy" << "15.11.2024" << "2024-11-15";
    QTest::newRow("d.m.yy") << "d.m.yy" << "15.3.99" << "1999-03-15";
    QTest::newRow("yyyy.mm.dd") << "yyyy.mm.dd" << "2024.02.29" << "2024-02-29";
    QTest::newRow("yy.mm.dd") << "yy.mm.dd" << "24.12.31" << "2024-12-31";
    // With a one-letter day at the end of the text, the parser must still take both digits.
    // Stopping after one would read day 1 and leave a 5 over.
    QTest::newRow("yyyy.m.d two-digit day at the end") << "yyyy.m.d" << "2024.11.15" << "2024-11-15";
    QTest::newRow("yy.m.d") << "yy.m.d" << "07.1.2" << "2007-01-02";
    // The shape of the text is right here, so the refusal has to come from the calendar: February
    // 2024 has 29 days, as the accepted 2024.02.29 above shows.
    QTest::newRow("impossible date") << "dd.mm.yyyy" << "30.02.2024" << "-";
    QTest::newRow("month 13") << "d.m.yyyy" << "1.13.2024" << "-";
    QTest::newRow("text left over") << "dd.mm.yyyy" << "05.03.2024x" << "-";
    // The two digits 24 would already make a valid year; the 5 behind them makes the whole text
    // invalid instead of being ignored.
    QTest::newRow("year digit left over") << "dd.mm.yy" << "05.03.245" << "-";
    QTest::newRow("wrong separator") << "dd.mm.yyyy" << "05-03-2024" << "-";
    QTest::newRow("too short") << "dd.mm.yyyy" << "05.03.20" << "-";
    // Digits beyond a field's length are refused, never summed up into another day or month.
    QTest::newRow("day overflowing an integer") << "d.m.yyyy" << "4294967311.3.2020" << "-";
    // 4294967311 is 2^32 + 15, so a sum kept in 32 bits would wrap to 15 and import the 15th of
    // March. The shorter rows below check the same limit without an overflow.
    QTest::newRow("three-digit day for d") << "d.m.yyyy" << "105.3.2020" << "-";
    QTest::newRow("three-digit day for dd") << "dd.mm.yyyy" << "005.03.2024" << "-";
    QTest::newRow("three-digit month for m") << "d.m.yyyy" << "5.003.2024" << "-";
    QTest::newRow("five-digit year") << "yyyy.mm.dd" << "02024.03.05" << "-";
    // Unicode counts these characters as digits too, so a check with QChar::isDigit() would let
    // them pass. Just the ASCII digits 0 to 9 are accepted.
    QTest::newRow("arabic-indic digits") << "dd.mm.yyyy" << QStringLiteral("\u0660\u0665.03.2024") << "-";
    QTest::newRow("full-width digits") << "d.m.yyyy" << QStringLiteral("\uFF15.3.2024") << "-";
}

void TestTextImport::parseDate()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QFETCH(QString, date);
    // Starts at a value that is neither 0 nor one of the expected dates, so the empty text must
    // really set it to 0 and cannot pass by leaving it untouched.
    TDateTime d(123);
    const bool ok = ParseImportDate(text, format, d);
    // For a refused text the comparison ends here; what the parser leaves in d after a refusal is
    // not laid down by this test.
    QCOMPARE(ok, date != QLatin1String("-"));
    if (date.isEmpty())
        QCOMPARE(d.value(), 0.0);
    else if (ok)
        QCOMPARE(d.date().toString(QStringLiteral("yyyy-MM-dd")), date);
}

void TestTextImport::fieldChecks_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    // Tells the check whether the same line carries a transponder UID. The family, fill and order
    // fields depend on it: they count when there is a UID and are ignored when there is none.
    QTest::addColumn<bool>("uid");
    QTest::addColumn<bool>("ok");
    // Set when a value was shortened but still accepted, which the import reports as a hint and
    // not as an error.
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("value");
    QTest::newRow("id empty") << int(ImpPersId) << "" << false << false << false << "";
    // Over-long ids are shortened to 50 characters and stay valid, unlike codes and UIDs, where a
    // missing digit would make a different key and which are therefore refused.
    QTest::newRow("id 60 cut to 50") << int(ImpPersId) << QString(60, u'a') << false << true << true << QString(50, u'a');
    // A character that CP1252 cannot hold is refused for an id, not replaced, since a replacement
    // could make two different ids equal.
    QTest::newRow("id not CP1252") << int(ImpPersId) << "P\u4e00" << false << false << false << "";
    QTest::newRow("first name empty") << int(ImpFirstName) << "" << false << true << false << "";
    QTest::newRow("last name umlaut") << int(ImpLastName) << "Müller" << false << true << false << "Müller";
    QTest::newRow("date bad") << int(ImpEntryDate) << "31.02.2024" << false << false << false << "";
    QTest::newRow("code 12 digits") << int(ImpCode1) << "123456789012" << false << true << false << "123456789012";
    QTest::newRow("code 13 digits refused") << int(ImpCode1) << "1234567890123" << false << false << false << "";
    QTest::newRow("code letter") << int(ImpCode2) << "12a4" << false << false << false << "";
    // UIDs and family codes come back in upper case, so the spelling in the file has no influence
    // on the stored key.
    QTest::newRow("uid upper-cased") << int(ImpUid) << "0a0b0c0d" << false << true << false << "0A0B0C0D";
    QTest::newRow("uid 13 refused") << int(ImpUid) << "0123456789ABC" << false << false << false << "";
    QTest::newRow("uid arabic-indic digit") << int(ImpUid) << QStringLiteral("0A0B0C0\u0661") << false << false << false << "";
    QTest::newRow("uid full-width digit") << int(ImpUid) << QStringLiteral("\uFF10A0B0C0D") << false << false << false << "";
    QTest::newRow("family full-width letter") << int(ImpFamily) << QStringLiteral("\uFF21" "1") << true << false << false << "";
    QTest::newRow("fill arabic-indic digit") << int(ImpFill) << QStringLiteral("\u0660") << true << false << false << "";
    // "xyz" is no family code, yet the line stays valid because nothing uses it without a UID. The
    // returned value is empty, so the text cannot slip through.
    QTest::newRow("family without uid ignored") << int(ImpFamily) << "xyz" << false << true << false << "";
    QTest::newRow("family with uid") << int(ImpFamily) << "a1" << true << true << false << "A1";
    QTest::newRow("family one digit") << int(ImpFamily) << "1" << true << false << false << "";
    // Once a UID is given, the fill digit becomes mandatory, since the key number cannot be built
    // without it.
    QTest::newRow("fill missing with uid") << int(ImpFill) << "" << true << false << false << "";
    QTest::newRow("order") << int(ImpOrder) << "1" << true << true << false << "1";
}

void TestTextImport::fieldChecks()
{
    QFETCH(int, field);
    QFETCH(QString, text);
    QFETCH(bool, uid);
    QFETCH(bool, ok);
    QFETCH(bool, cut);
    QFETCH(QString, value);
    const TFieldCheck c = CheckImportField(field, text, QStringLiteral("dd.mm.yyyy"), uid);
    QCOMPARE(c.ok, ok);
    QCOMPARE(c.cut, cut);
    QCOMPARE(c.value, value);
}

void TestTextImport::fixtureImport()
{
    // G1 is linked to area A1 with a time model and a function; P9 already holds a transponder,
    // P8 is in group G2 already.
    for (const char* sql : {"insert into tblpgroup (pgroupid) values ('G1')", "insert into tblpgroup (pgroupid) values ('G2')",
                            "insert into tblareapers values ('A1', 6, 'G1')", "insert into tblareapersshift values ('A1', 6, 'G1', 'immer')",
                            "insert into tblareapersfunc values ('A1', 6, 'G1', -1, 3)",
                            "insert into tblperson (persid, lastname) values ('P9', 'Neun')",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('161001002003004000000255', 'P9', 0, 0, 1)",
                            "insert into tblperson (persid, lastname) values ('P8', 'Acht')", "insert into tblpgrouppers values ('G2', 'P8')"})
        m_db->exec(QLatin1String(sql));
    // Twelve fields, the missing ones empty.
    auto row = [](QList<QByteArray> fields) {
        while (fields.size() < 12)
            fields << QByteArray();
        return fields.join(';') + "\n";
    };
    // No byte order mark: each line is UTF-8 when it is valid UTF-8, else CP1252 (a file marked
    // as UTF-8 refuses a CP1252 line, see importLines).
    QByteArray file;
    // The fields in order are id, last name, first name, entry date, an empty fifth field, group,
    // two codes, UID, family, order and fill. This line ends in CR LF and the others in LF alone,
    // so both line ends are read in one file.
    file += "P1;Muster;Max;01.02.2024;;G1;1234;5678;0A0B0C0D;A1;0;F\r\n"; // 1 two codes, a transponder, new G1 member
    file += row({"P2 M\xFCller", "J\xF6rg"});                             // 2 CP1252 umlauts, no group
    // The literal is split after \x9F because a hex escape takes every hex digit that follows; the
    // e of "Straße" would otherwise become part of it. The same split appears in other literals
    // below.
    file += row({"P3", "Stra\xC3\x9F" "e", "Zo\xC3\xAB", "", "", "NEU"}); // 3 UTF-8 umlauts, new group
    file += "P4,Komma,Falsch\n";                                           // 4 wrong separator
    file += "P5;Kurz;;\n";                                                 // 5 broken line
    file += row({QByteArray(51, 'L'), "Lang"});                            // 6 over-long id: cut, hint
    file += row({"P7", "Code", "", "", "", "", "1234567890123"});          // 7 over-long code
    file += row({"P10", "Doppelt", "", "", "", "", "1234"});               // 8 duplicate code (P1's)
    file += row({"P9", "Neun", "", "", "", "", "", "", "0A0B0C0E", "A1", "0", "F"}); // 9 holds a valid transponder
    file += row({"P8", "Acht", "", "", "", "G1"});                         // 10 group change without UseMulti
    file += row({"P1", "Muster", "Max", "", "", "", "9999"});             // 11 third code for P1
    file += row({"P11", "Elf", "", "", "", "G1"});                         // 12 second new G1 member: the same areas
    const QString name = writeFile(file);
    ScopedScriptedUi ui;
    TTextImport import;
    // Run() returns true although several lines are refused: the result says that the file was
    // processed, and ErrorFree() says whether its lines were good.
    QVERIFY(import.Run(name, false, semicolonOptions()));
    QVERIFY(!import.ErrorFree());
    const QStringList log = import.Log();
    const QString all = log.join(u'\n');
    for (int line : {4, 5, 7, 8, 9, 11})
        QVERIFY2(log.contains(QStringLiteral("Fehler in Zeile %1").arg(line)), qPrintable(QString::number(line) + "\n" + all));
    for (int line : {1, 2, 3, 6, 10, 12})
        QVERIFY2(!log.contains(QStringLiteral("Fehler in Zeile %1").arg(line)), qPrintable(QString::number(line) + "\n" + all));
    QVERIFY(log.contains(QStringLiteral("Trennzeichen \";\" nicht gefunden")));
    QVERIFY(log.contains(QStringLiteral("Zeile 5 ist unvollständig")));
    // The hint quotes the value as read, with all 51 characters, while the database keeps 50. That
    // lets the user see what was lost.
    QVERIFY(log.contains(QStringLiteral("Hinweis Zeile 6: Feld Personen-ID gekürzt, eingelesener Wert ") + QString(51, u'L')));
    QVERIFY(log.contains(QStringLiteral("Fehler in Feld Tastencode(1) eingelesener Wert 1234567890123")));
    QVERIFY(log.contains(QStringLiteral("Code Berechtigung zu Personen P10 existiert bereits")));
    QVERIFY(log.contains(QStringLiteral("Personen P9 hat bereits einen gültigen Schlüssel")));
    // Without UseMulti a person has one group, so P8 is moved from G2 to G1 and not added to a
    // second one; the membership rows below no longer contain G2|P8.
    QVERIFY(log.contains(QStringLiteral("G2 -> G1")));
    // The end line also carries a time stamp, so an exact entry may not exist; the search in the
    // joined text accepts the line with anything behind it.
    QVERIFY(log.contains(QStringLiteral("Import mit Fehlern beendet ")) || all.contains(QStringLiteral("Import mit Fehlern beendet")));
    // The queries below would not see the import's rows before this commit.
    ClientDatabase->Commit(transspecial);

    // The remark shows which persons the import wrote. P9 has none: its line was refused because
    // of the transponder, and the change to the person was undone with it.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, lastname, firstname, remark from tblperson order by persid")),
             (QStringList{QString(50, u'L') + "|Lang||Import text", "P1|Muster|Max|Import text", "P11|Elf||Import text",
                          "P2 Müller|Jörg||Import text", "P3|Straße|Zoë|Import text", "P8|Acht||Import text", "P9|Neun||"}));
    // Refused rows left nothing: no P7, P10, no third code, P9 keeps its one transponder.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, keytype, validnr from tblkey order by persid, keytype, validnr")),
             (QStringList{"P1|0|1", "P1|1|1", "P1|1|2", "P9|0|1"}));
    QCOMPARE(m_db->rows(QStringLiteral("select pgroupid, persid from tblpgrouppers order by pgroupid, persid")),
             (QStringList{"G1|P1", "G1|P11", "G1|P8", "NEU|P3"}));
    QCOMPARE(m_db->rows(QStringLiteral("select pgroupid from tblpgroup order by pgroupid")), (QStringList{"G1", "G2", "NEU"}));
    // Relation type 6 links an area to a group and 5 to a person. The new members P1 and P11 get
    // their own copies of G1's link, while P8, who came from another group, is expected to have
    // none.
    QCOMPARE(m_db->rows(QStringLiteral("select areaid, reltype, persid from tblareapers order by reltype, persid")),
             (QStringList{"A1|5|P1", "A1|5|P11", "A1|6|G1"}));
    QCOMPARE(m_db->rows(QStringLiteral("select persid, shiftid from tblareapersshift where reltype = 5 order by persid")),
             (QStringList{"P1|immer", "P11|immer"}));
    QCOMPARE(m_db->rows(QStringLiteral("select persid, keyval, functionid from tblareapersfunc where reltype = 5 order by persid")),
             (QStringList{"P1|-1|3", "P11|-1|3"}));
}

namespace {
// The key number the import stores for a UID of family A1, fill F, filled on the left ("0") or
// on the right ("1").
QString uidKey(const char* uid, bool fillRight = false)
{
    // The fixed 0xA1 and 0xFF must match the "A1" and "F" that the test lines carry in their
    // family and fill columns. A line with another fill has to build its expected key itself, as
    // the seven-digit row does.
    return FormatKeyNumber(HexCodeToKey(0xA1, QString::fromLatin1(uid), 0xFF, fillRight));
}
// Twelve fields separated by ";", the missing ones empty.
QByteArray importLine(QList<QByteArray> fields)
{
    while (fields.size() < ImportFieldCount)
        fields << QByteArray();
    return fields.join(';') + "\r\n";
}
// Writes a byte order mark and then two bytes for each UTF-16 code unit. For ü, U+00FC, that is FC
// 00 in little endian and 00 FC in big endian.
QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi).append(littleEndian ? hi : lo);
    }
    return out;
}
} // namespace

// Files of good and bad lines: what is stored (persons, keys) and what the log or the refusal
// of the file says.
void TestTextImport::importLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("persons"); // persid|lastname|firstname|pgroupid (a NUL would show)
    QTest::addColumn<QStringList>("keys");    // persid|keynr
    // Each entry need only match the start of a reported line, and the entries must occur in this
    // order with other lines allowed between them. A %1 is replaced by the file name.
    QTest::addColumn<QStringList>("reported"); // lines of the log or texts of the information, in order

    // Both UIDs begin with the same eight digits, 00AABBCC. If the import cut them to eight, the
    // two cards would get one key number and the second would be refused as a duplicate. Dropping
    // the leading zeros keeps AABBCCDD and AABBCCEE apart.
    QTest::newRow("ten-digit UID with leading zeros stored whole, a second card too")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "00AABBCCDD", "A1", "0", "F"}) +
               importLine({"P2", "Zwei", "", "", "", "", "", "", "00AABBCCEE", "A1", "0", "F"})
        << QStringList{"P1|Eins||", "P2|Zwei||"} << QStringList{"P1|" + uidKey("AABBCCDD"), "P2|" + uidKey("AABBCCEE")}
        << QStringList{"Import erfolgreich beendet"};
    // With order 1 the stored number must equal what ReaderCodeToKey() makes of the same card;
    // otherwise an imported card would not be recognised when it is presented. The lower-case
    // input must give the same key.
    QTest::newRow("ten-digit UID in reader order, as a controller line reads it")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "00aabbccdd", "A1", "1", "F"}) << QStringList{"P1|Eins||"}
        << QStringList{"P1|" + FormatKeyNumber(ReaderCodeToKey(QStringLiteral("00AABBCCDD"), 0xA1))}
        << QStringList{"Import erfolgreich beendet"};
    QTest::newRow("twelve-digit UID with leading zeros")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "0000AABBCCDD", "A1", "0", "F"}) << QStringList{"P1|Eins||"}
        << QStringList{"P1|" + uidKey("AABBCCDD")} << QStringList{"Import erfolgreich beendet"};
    // An odd number of digits is completed to eight with a zero on the left: ABCDEF1 becomes
    // 0ABCDEF1. Reading it in pairs from the left would leave the final 1 without a partner.
    QTest::newRow("seven-digit UID keeps its last digit")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "ABCDEF1", "A1", "0", "0"}) << QStringList{"P1|Eins||"}
        << QStringList{"P1|" + FormatKeyNumber(HexCodeToKey(0xA1, QStringLiteral("0ABCDEF1"), 0, false))}
        << QStringList{"Import erfolgreich beendet"};
    // Without leading zeros to drop, all ten digits count and exceed the limit of eight. The whole
    // line is refused, so the person P1 is not stored without a card.
    QTest::newRow("ten significant UID digits refused with the reason")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "1122334455", "A1", "0", "F"}) << QStringList() << QStringList()
        << QStringList{"Fehler in Zeile 1", "Fehler in Feld Transponder-UID(hex) eingelesener Wert 1122334455",
                       "Die Transponder-UID 1122334455 hat mehr als 8 Stellen (ohne führende Nullen) und kann nicht gespeichert werden.",
                       "Import mit Fehlern beendet"};
    QTest::newRow("UID with an arabic-indic digit")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "0A0B0C0\xD9\xA1", "A1", "0", "F"}) << QStringList() << QStringList()
        << QStringList{"Fehler in Feld Transponder-UID(hex) eingelesener Wert 0A0B0C0\u0661"};
    QTest::newRow("family code in full-width letters")
        << importLine({"P1", "Eins", "", "", "", "", "", "", "0A0B0C0D", "\xEF\xBC\xA1" "1", "0", "F"}) << QStringList()
        << QStringList() << QStringList{"Fehler in Feld Familycode eingelesener Wert \uFF21" "1"};
    QTest::newRow("date with digits beyond the day's length")
        << importLine({"P1", "Eins", "", "4294967311.3.2020"}) << QStringList() << QStringList()
        << QStringList{"Fehler in Feld Eintrittsdatum eingelesener Wert 4294967311.3.2020"};

    // Control characters in ids and names, named with their field; the good line is stored.
    QTest::newRow("NUL in a last name")
        << importLine({"P1", QByteArray("Mei\0er", 6)}) + importLine({"P2", "Gut"}) << QStringList{"P2|Gut||"} << QStringList()
        << QStringList{"Fehler in Feld Personen-Name eingelesener Wert Mei[U+0000]er",
                       "Das Feld \"Personen-Name\" enthält das Steuerzeichen U+0000 und kann so nicht gespeichert werden."};
    QTest::newRow("SOH in an id") << importLine({"P\x01" "1", "Eins"}) << QStringList() << QStringList()
                                  << QStringList{"Das Feld \"Personen-ID\" enthält das Steuerzeichen U+0001 und kann so nicht gespeichert werden."};
    QTest::newRow("VT in a first name") << importLine({"P1", "Eins", "A\vB"}) << QStringList() << QStringList()
                                        << QStringList{"Das Feld \"Personen-Vorname\" enthält das Steuerzeichen U+000B und kann so nicht gespeichert werden."};
    // Lines end at LF, so this CR stays inside the group field. A CR directly before the LF
    // belongs to the line end and is no error, as the CR LF lines show.
    QTest::newRow("CR inside a group") << QByteArray("P1;Eins;;;;G\r1;;;;;;\n") << QStringList() << QStringList()
                                       << QStringList{"Fehler in Feld Personengruppe eingelesener Wert G[U+000D]1",
                                                      "Das Feld \"Personengruppe\" enthält das Steuerzeichen U+000D und kann so nicht gespeichert werden."};
    QTest::newRow("TAB in a last name") << importLine({"P1", "Ei\tns"}) << QStringList() << QStringList()
                                        << QStringList{"Das Feld \"Personen-Name\" enthält das Steuerzeichen U+0009 und kann so nicht gespeichert werden."};
    // A character CP1252 cannot hold is named as the person editor names it.
    QTest::newRow("character outside CP1252 named")
        << importLine({"P1", "Dvo\xC5\x99\xC3\xA1k"}) << QStringList() << QStringList()
        << QStringList{"Fehler in Feld Personen-Name eingelesener Wert Dvořák", "Das Zeichen \"ř\" (U+0159) kann nicht gespeichert werden:",
                       "Dvořák"};
    // The | has to come through unchanged in both places where the value is reported, without
    // cutting or splitting the text there.
    QTest::newRow("a | in a value stays in the log")
        << importLine({"P1", "Dvo\xC5\x99|k"}) << QStringList() << QStringList()
        << QStringList{"Fehler in Feld Personen-Name eingelesener Wert Dvoř|k", "Dvoř|k"};

    // Encodings named by a byte order mark.
    const QString unicodeLines = QStringLiteral("U1;Müller;Jörg;;;Gruppe;;;;;;\r\nU2;Straße;;;;;;;;;;\r\n");
    QTest::newRow("UTF-16 little endian (spreadsheet unicode text)")
        << utf16(unicodeLines, true) << QStringList{"U1|Müller|Jörg|Gruppe", "U2|Straße||"} << QStringList()
        << QStringList{"Import erfolgreich beendet"};
    QTest::newRow("UTF-16 big endian") << utf16(unicodeLines, false) << QStringList{"U1|Müller|Jörg|Gruppe", "U2|Straße||"}
                                       << QStringList() << QStringList{"Import erfolgreich beendet"};
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + unicodeLines.toUtf8()
                                    << QStringList{"U1|Müller|Jörg|Gruppe", "U2|Straße||"} << QStringList()
                                    << QStringList{"Import erfolgreich beendet"};
    // A file marked as UTF-8 is not guessed at line by line: a line with a byte that is no UTF-8
    // is refused with the byte and its place, never read as CP1252 ("Hu\u00ffber").
    const QString notUtf8 = "Das Byte %1 an Stelle %2 der Zeile ist kein gültiges UTF-8, obwohl die Datei als UTF-8 "
                            "gekennzeichnet ist. Die Zeile wurde nicht eingelesen.";
    // Places are counted in bytes from 1 within the line, and the byte order mark is not included:
    // "U1;Hu" fills places 1 to 5, so 0xFF is at 6. The good second line is still imported.
    QTest::newRow("UTF-8 with BOM and an invalid byte")
        << QByteArray("\xEF\xBB\xBF") + importLine({"U1", "Hu\xFF" "ber"}) + importLine({"U2", "Stra\xC3\x9F" "e"})
        << QStringList{"U2|Straße||"} << QStringList()
        << QStringList{"Fehler in Zeile 1", notUtf8.arg("0xFF").arg(6), "Import mit Fehlern beendet"};
    // The byte named is the one that opens the broken sequence: 0xC3 at place 5, after "U1;M", and
    // not the l that should have been a continuation byte.
    QTest::newRow("UTF-8 with BOM and a sequence cut short")
        << QByteArray("\xEF\xBB\xBF") + importLine({"U2", "Gut"}) + importLine({"U1", "M\xC3" "ller"})
        << QStringList{"U2|Gut||"} << QStringList() << QStringList{"Fehler in Zeile 2", notUtf8.arg("0xC3").arg(5)};
    // ED A0 80 follows the bit pattern of a three-byte sequence but would decode to the surrogate
    // U+D800, which UTF-8 does not allow.
    QTest::newRow("UTF-8 with BOM and an encoded surrogate")
        << QByteArray("\xEF\xBB\xBF") + importLine({"U1", "A\xED\xA0\x80"}) << QStringList() << QStringList()
        << QStringList{notUtf8.arg("0xED").arg(5)};
    // The byte that was refused above is accepted here as ÿ, because no byte order mark promises
    // UTF-8 and the line may fall back to CP1252.
    QTest::newRow("without BOM a CP1252 line is still read")
        << importLine({"U1", "Hu\xFF" "ber"}) << QStringList{"U1|Hu\u00ffber||"} << QStringList()
        << QStringList{"Import erfolgreich beendet"};

    // Ids as the database compares them: without their trailing blanks.
    QTest::newRow("id of blanks only refused")
        << importLine({"   ", "Leer"}) + importLine({"P2", "Gut"}) << QStringList{"P2|Gut||"} << QStringList()
        << QStringList{"Fehler in Feld Personen-ID eingelesener Wert", "Die Personen-ID besteht nur aus Leerzeichen."};
    // The second line finds the person of the first and overwrites the name, so one row with
    // "Zweit" remains. This is no error, and the hint is what tells the user that two lines met in
    // one person.
    QTest::newRow("ids that differ by trailing blanks are one person, and the log says so")
        << importLine({"U1", "Erst"}) + importLine({"U1 ", "Zweit"}) << QStringList{"U1|Zweit||"} << QStringList()
        << QStringList{"Hinweis Zeile 2: Die Personen-ID \"U1 \" gilt in der Datenbank als dieselbe wie \"U1\" (Leerzeichen am "
                       "Ende zählen nicht); die Angaben der Person \"U1\" werden überschrieben.",
                       "Import erfolgreich beendet"};

    // One byte less leaves half a code unit at the end. The whole file is refused before a line is
    // stored, so not even the intact U1 appears.
    QTest::newRow("UTF-16 cut in a character: file refused")
        << utf16(unicodeLines, true).chopped(1) << QStringList() << QStringList()
        << QStringList{"Die Datei %1 ist kein gültiger UTF-16-Text."};
    // The UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one has to be
    // recognised first; otherwise the file would be read as UTF-16 with NULs in it. The explicit
    // length keeps the zero bytes in the array.
    QTest::newRow("UTF-32: file refused") << QByteArray("\xFF\xFE\0\0U\0\0\0", 8) << QStringList() << QStringList()
                                          << QStringList{"Die Datei %1 ist als UTF-32 gespeichert.",
                                                         "Speichern Sie sie als Text in UTF-8, UTF-16 oder Windows-1252."};
}

void TestTextImport::importLines()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, persons);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, reported);
    const QString name = writeFile(file);
    ScopedScriptedUi ui;
    TTextImport import;
    TTextImportOptions o = semicolonOptions();
    o.dateFormat = QStringLiteral("d.m.yyyy");
    const bool ran = import.Run(name, false, o);
    // Also done after a refused file, so that the queries below would reveal any row it had stored
    // by mistake.
    ClientDatabase->Commit(transspecial);
    // Log lines without the time stamps of the head and end lines; the texts of the information.
    QStringList said = import.Log();
    for (QString& line : said)
        line = line.trimmed();
    // A refused file is reported in a message to the user, not in the log. Its text is split at CR
    // and appended, so one search covers both sources.
    for (const QString& info : ui.texts(QStringLiteral("information")))
        said << info.split(u'\r');
    qsizetype from = 0;
    for (QString expected : reported) {
        expected.replace(QStringLiteral("%1"), name);
        qsizetype at = from;
        while (at < said.size() && !said[at].startsWith(expected))
            ++at;
        QVERIFY2(at < said.size(), qPrintable(expected + "\n--- in ---\n" + said.join(u'\n')));
        // The next search starts behind the line just found. That enforces the order and keeps two
        // expected entries from being satisfied by the same line.
        from = at + 1;
    }
    // A report that begins with "Die Datei" marks a file refused as a whole, for which Run()
    // returns false. Files with bad lines still return true.
    QCOMPARE(ran, !reported.value(0).startsWith(QStringLiteral("Die Datei")));
    // The left join keeps persons without a group in the result, with an empty last field as in
    // "P1|Eins||".
    QCOMPARE(m_db->rows(QStringLiteral("select p.persid, p.lastname, p.firstname, g.pgroupid from tblperson p "
                                       "left join tblpgrouppers g on g.persid = p.persid order by p.persid")),
             persons);
    QCOMPARE(m_db->rows(QStringLiteral("select persid, keynr from tblkey order by persid, keynr")), keys);
}

// The key tables are queued in the import's transaction; a queue row that a synchronisation
// changed meanwhile fails the first attempt (here: the first insert of the transaction is
// refused), the next attempt queues, and data and queue rows are committed together.
void TestTextImport::queueConflictIsTriedAgain()
{
    m_db->clearTables({"tbltodo", "tblzel"});
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z1', 'NET', 1)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z2', 'NET', 2)"));
    m_db->exec(QStringLiteral("create exception e_test_todo 'concurrent update'"));
    // The mark is stored in the context of the transaction and outlives the refused insert. A
    // later attempt within the same transaction therefore finds it set and gets through.
    m_db->exec(QStringLiteral("create trigger t_test_todo for tbltodo before insert as begin "
                              "if (rdb$get_context('USER_TRANSACTION', 'TAV_TODO_REFUSED') is null) then begin "
                              "rdb$set_context('USER_TRANSACTION', 'TAV_TODO_REFUSED', 1); exception e_test_todo; end end"));
    const QString name = writeFile("P1;Eins;;;;;1234;;;;;\n");
    ScopedScriptedUi ui;
    TTextImport import;
    QVERIFY(import.Run(name, false, semicolonOptions()));
    // Read while the import's transaction is still open, and checked further down, after the
    // trigger has been removed.
    const QStringList before = m_db->rows(QStringLiteral("select persid from tblperson"));
    const bool saved = FinishTextImport(true);
    // Trigger and exception are dropped before the checks because a failing check leaves the
    // function at once, and the trigger would then disturb later tests in the shared database. The
    // trigger goes first, since it uses the exception.
    m_db->exec(QStringLiteral("drop trigger t_test_todo"));
    m_db->exec(QStringLiteral("drop exception e_test_todo"));
    QVERIFY(before.isEmpty()); // nothing visible before the end
    QVERIFY(saved);
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblperson")), QStringList{"P1"});
    // One queue row for each of the two tblzel rows: the refused attempt left no row of its own
    // and the repeated one made no duplicates.
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|2", "Z2|2"}));
    // A conflict that a further attempt resolves must not reach the user as a warning.
    QVERIFY(ui.texts(QStringLiteral("warning")).isEmpty());
}

// A refused line leaves no membership behind, also in what the run remembers of the
// memberships: the person's next line joins the group and gets the group's areas. An area's
// functions are copied whole or not at all.
void TestTextImport::refusedLinesLeaveNoMembership()
{
    // G1 is linked to A1 with two functions; P2 holds one of them already (a row left behind).
    for (const char* sql : {"insert into tblpgroup (pgroupid) values ('G1')", "insert into tblareapers values ('A1', 6, 'G1')",
                            "insert into tblareapersshift values ('A1', 6, 'G1', 'immer')",
                            "insert into tblareapersfunc values ('A1', 6, 'G1', -1, 3)",
                            "insert into tblareapersfunc values ('A1', 6, 'G1', 1, 4)",
                            "insert into tblareapersfunc values ('A1', 5, 'P2', 1, 4)"})
        m_db->exec(QLatin1String(sql));
    const QString name = writeFile("P1;Eins;;;;G1;1234;;;;;\r\n"  // 1 stored
                                   "P2;Zwei;;;;G1;1234;;;;;\r\n"  // 2 P1's code: refused after joining G1
                                   "P3;Drei;;;;G1;;;;;;\r\n"      // 3 stored
                                   "P2;Zwei;;;;G1;5678;;;;;\r\n"  // 4 stored, a member of G1 again
                                   "P3;Drei;;;;G2;1234;;;;;\r\n"  // 5 refused after moving P3 to a new G2
                                   "P3;Drei;;;;G1;;;;;;\r\n");    // 6 stored: P3 is in G1 still
    ScopedScriptedUi ui;
    TTextImport import;
    QVERIFY(import.Run(name, false, semicolonOptions()));
    const QStringList log = import.Log();
    for (int line = 1; line <= 6; ++line)
        QCOMPARE(log.contains(QStringLiteral("Fehler in Zeile %1").arg(line)), line == 2 || line == 5);
    QVERIFY(log.contains(QStringLiteral("G1 -> G2")));
    QVERIFY(!log.contains(QStringLiteral("G2 -> G1")));
    ClientDatabase->Commit(transspecial);
    QCOMPARE(m_db->rows(QStringLiteral("select pgroupid from tblpgroup")), QStringList{"G1"});
    QCOMPARE(m_db->rows(QStringLiteral("select pgroupid, persid from tblpgrouppers order by persid")),
             (QStringList{"G1|P1", "G1|P2", "G1|P3"}));
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblareapers where reltype = 5 order by persid")),
             (QStringList{"P1", "P2", "P3"}));
    QCOMPARE(m_db->rows(QStringLiteral("select persid, shiftid from tblareapersshift where reltype = 5 order by persid")),
             (QStringList{"P1|immer", "P2|immer", "P3|immer"}));
    // P2's copy of the functions failed on the row it held: none of the two was added.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, keyval, functionid from tblareapersfunc where reltype = 5 "
                                       "order by persid, keyval")),
             (QStringList{"P1|-1|3", "P1|1|4", "P2|1|4", "P3|-1|3", "P3|1|4"}));
}

// A test run checks the first line alone and must not clear the error mark of an earlier import,
// even when that line is good.
void TestTextImport::testAfterFailedImportKeepsTheMark()
{
    const QString name = writeFile("P1;Eins;;;;;;;;;;\nP2,kaputt\n");
    ScopedScriptedUi ui;
    TTextImport import;
    TTextImportOptions o;
    o.separator = u';';
    o.dateFormat = QStringLiteral("d.m.yyyy");
    QVERIFY(import.ErrorFree());
    QVERIFY(import.Run(name, false, o));
    QVERIFY(!import.ErrorFree());
    QVERIFY(import.Run(name, true, o)); // the first line is fine
    // The broken second line is still in the file, so "Keine Fehler" shows that the test run did
    // not go beyond the first.
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Keine Fehler")});
    QVERIFY(!import.ErrorFree());
}

// The file is absent in all three calls, so the message shows which check came first: separator,
// then date format, then opening the file. Each setting that is filled in lets the next call get
// one step further.
void TestTextImport::missingSettingsAndFile()
{
    ScopedScriptedUi ui;
    TTextImport import;
    TTextImportOptions o;
    QVERIFY(!import.Run(m_dir.filePath(QStringLiteral("none.csv")), false, o));
    o.separator = u';';
    QVERIFY(!import.Run(m_dir.filePath(QStringLiteral("none.csv")), false, o));
    o.dateFormat = QStringLiteral("d.m.yyyy");
    QVERIFY(!import.Run(m_dir.filePath(QStringLiteral("none.csv")), false, o));
    // The messages are collected over all three calls, so the list proves that each call gave
    // exactly one message.
    QCOMPARE(ui.texts(QStringLiteral("information")),
             (QStringList{"Sie müssen ein Trennzeichen angeben", "Sie müssen ein Datumsformat angeben",
                          "Fehler beim Öffnen der Datei.\rDie Datei ist vielleicht mit einem anderen Prgramm geöffnet."}));
}

// Starts the tests without a graphical application, so they need no display; messages to the user
// go to ScopedScriptedUi. The moc output is included below because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(TestTextImport)
#include "tst_textimport.moc"
