// Platform layers: CP1252, ini files, the date-time value, the registry store and paths.
#include "foundation/platform/cp1252.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/scopedhook.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;
using tav::test::ScopedTimeZone;
using tav::test::WriteTestFile;
using tav::test::ReadTestFile;

// Checks the value and storage layers beneath the user interface, mostly by round trips: a value
// is written or converted, brought back and compared. Qt Test runs a slot once for each row when a
// slot of the same name with _data supplies rows. Settings that reach beyond one slot, such as the
// clock, the time zone, the registry folders and the user interface, are replaced through scoped
// objects, which keeps the slots independent of each other. The file tests work in their own
// temporary folder, and several compare raw bytes, because the layout on disk matters as much as
// the values read.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void cp1252_data();
    void cp1252();
    void cp1252AllBytesRoundTrip();

    void iniRoundTrip_data();
    void iniRoundTrip();
    void iniKeepsUnknownLines();
    void iniMatchesIgnoringCase();
    void iniNumbers_data();
    void iniNumbers();
    void iniSectionsAndDeletes();
    void iniUnwritableFileFails();

    void dateTimeValues_data();
    void dateTimeValues();
    void dateTimeMillisecondsSurvive();
    void dateTimeText_data();
    void dateTimeText();
    void dateTimeFirebird();
    void dateTimeClock();
    void dateTimeOfTheSummerTimeSundays();
    void clockOnTheSummerTimeSundays_data();
    void clockOnTheSummerTimeSundays();
    void timePassed_data();
    void timePassed();

    void registryStores();
    void registryKeys();

    void joinPath_data();
    void joinPath();
    void findFileIgnoreCase();
    void specialFolderOverride();

    void scriptedUiAnswersInOrder();
};

void TestPlatform::cp1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Tor 1") << QByteArray("Tor 1");
    // The byte literal is split after \xf6 because a hex escape takes in every hex digit that
    // follows; joined up, the "ff" of "ffnen" would become part of the number.
    QTest::newRow("umlauts") << QStringLiteral("Tür öffnen ÄÖÜß")
                             << QByteArray("T\xfcr \xf6"
                                           "ffnen \xc4\xd6\xdc\xdf");
    QTest::newRow("euro and quotes") << QStringLiteral("€ „x“ – …") << QByteArray("\x80 \x84x\x93 \x96 \x85");
    QTest::newRow("high block") << QStringLiteral("ŠšŽžŒœŸ™") << QByteArray("\x8a\x9a\x8e\x9e\x8c\x9c\x9f\x99");
}

void TestPlatform::cp1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ToCp1252(text), bytes);
    QCOMPARE(FromCp1252(bytes), text);
}

void TestPlatform::cp1252AllBytesRoundTrip()
{
    QByteArray all;
    // Zero is left out. The range includes the five bytes to which CP1252 assigns no character
    // (81, 8D, 8F, 90 and 9D hex); they must survive the trip as well.
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    QCOMPARE(ToCp1252(FromCp1252(all)), all);
    // Characters outside the code page cannot be stored.
    QCOMPARE(ToCp1252(QStringLiteral("a\u4e2db")), QByteArray("a?b"));
}

void TestPlatform::iniRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("umlauts") << QStringLiteral("Schlüssel für Türen ÄÖÜ ß");
    QTest::newRow("commas stay") << QStringLiteral("a,b, c");
    QTest::newRow("equals and semicolon") << QStringLiteral("x=y;z");
    QTest::newRow("quotes and backslashes") << QStringLiteral("\"C:\\Daten\\tav.fdb\"");
    QTest::newRow("euro") << QStringLiteral("5 €");
    QTest::newRow("empty") << QString();
}

void TestPlatform::iniRoundTrip()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString path = dir.filePath("test.ini");
    {
        TIniFile ini(path);
        ini.writeString("Database", "Server", value);
        QVERIFY(ini.updateFile());
    }
    // A second object has to read the file, so the comparison cannot be met from values the first
    // one still holds in memory.
    TIniFile again(path);
    // The fallback "default" matters for the empty row: a key stored with an empty value must read
    // as empty, not as missing.
    QCOMPARE(again.readString("Database", "Server", "default"), value);
    // On disk as code-page bytes, written raw.
    QVERIFY(ReadTestFile(path).contains("Server=" + ToCp1252(value)));
}

void TestPlatform::iniKeepsUnknownLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.ini");
    // The sample mixes what an editor by hand leaves behind: comments, blank lines, a line without
    // an equals sign, spaces around a key and a commented-out key. Only the lines that are written
    // to may change.
    const QByteArray original = "; Kommentar f\xfcr alle\r\n"
                                "\r\n"
                                "[Database]\r\n"
                                "Server=alt\r\n"
                                "eine Zeile ohne Gleichheitszeichen\r\n"
                                "DataDir = /daten \r\n"
                                "\r\n"
                                "[Other]\r\n"
                                ";Server=kommentiert\r\n"
                                "Key=1\r\n";
    QVERIFY(WriteTestFile(path, original));
    TIniFile ini(path);
    // Spaces around key and value are ignored when reading, yet the expected bytes below show the
    // line itself going back to disk with them.
    QCOMPARE(ini.readString("Database", "DataDir"), QStringLiteral("/daten"));
    QCOMPARE(ini.readString("Other", "Server", "none"), QStringLiteral("none"));
    ini.writeString("Database", "Server", "neu");
    // A new key goes after the last filled line of its section, ahead of the blank line that
    // separates it from [Other].
    ini.writeString("Database", "Databasename", "tav.fdb");
    QVERIFY(ini.updateFile());
    const QByteArray expected = "; Kommentar f\xfcr alle\r\n"
                                "\r\n"
                                "[Database]\r\n"
                                "Server=neu\r\n"
                                "eine Zeile ohne Gleichheitszeichen\r\n"
                                "DataDir = /daten \r\n"
                                "Databasename=tav.fdb\r\n"
                                "\r\n"
                                "[Other]\r\n"
                                ";Server=kommentiert\r\n"
                                "Key=1\r\n";
    QCOMPARE(ReadTestFile(path), expected);
}

void TestPlatform::iniMatchesIgnoringCase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("case.ini");
    // This file ends its lines with a bare \n, and the expected text below keeps that; the CRLF
    // file in iniKeepsUnknownLines keeps its own ending too.
    QVERIFY(WriteTestFile(path, "[System]\n$Company=Firma\nFirst=1\nfirst=2\n"));
    TIniFile ini(path);
    QCOMPARE(ini.readString("SYSTEM", "$COMPANY"), QStringLiteral("Firma"));
    QCOMPARE(ini.readString("system", "FIRST"), QStringLiteral("1")); // the first of duplicates
    QVERIFY(ini.sectionExists("sYsTeM"));
    QVERIFY(ini.valueExists("System", "$company"));
    ini.writeString("SYSTEM", "$COMPANY", "Neu");
    QVERIFY(ini.updateFile());
    // The existing spelling of section and key stays.
    QCOMPARE(ReadTestFile(path), QByteArray("[System]\n$Company=Neu\nFirst=1\nfirst=2\n"));
}

void TestPlatform::iniNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("integer");
    QTest::addColumn<bool>("boolean");
    QTest::newRow("zero") << "0" << 0 << false;
    QTest::newRow("one") << "1" << 1 << true;
    // Any number other than zero counts as true, so -7 does.
    QTest::newRow("negative") << "-7" << -7 << true;
    QTest::newRow("hex dollar") << "$1F" << 31 << true;
    QTest::newRow("hex 0x") << "0x10" << 16 << true;
    // 42 and true are the defaults that iniNumbers passes in. The true here comes from the
    // default, not from the meaning of "Ja".
    QTest::newRow("word is no number") << "Ja" << 42 << true;
    QTest::newRow("empty") << "" << 42 << true;
    // 99999999999 does not fit into an int; the default is returned rather than a cut-off value.
    QTest::newRow("too large") << "99999999999" << 42 << true;
}

void TestPlatform::iniNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("n.ini"));
    // The value is read back from the same object without updateFile, so a written value has to be
    // visible before it is saved.
    ini.writeString("S", "K", text);
    QCOMPARE(ini.readInteger("S", "K", 42), integer);
    QCOMPARE(ini.readBool("S", "K", true), boolean);
}

void TestPlatform::iniSectionsAndDeletes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    QVERIFY(WriteTestFile(path, "[A]\nx=1\ny=2\n[B]\nz=3\n[C]\nw=4\n"));
    TIniFile ini(path);
    QCOMPARE(ini.readSections(), QStringList({"A", "B", "C"}));
    QCOMPARE(ini.readSection("a"), QStringList({"x", "y"}));
    // Section and key names are given in the wrong case on purpose: erasing has to find them as
    // reading does.
    ini.eraseSection("b");
    ini.deleteKey("A", "X");
    // A bool is stored as a digit, which gives the line v=1 at the end of [C].
    ini.writeBool("C", "v", true);
    QVERIFY(ini.updateFile());
    QCOMPARE(ReadTestFile(path), QByteArray("[A]\ny=2\n[C]\nw=4\nv=1\n"));
    QVERIFY(!TIniFile(path).sectionExists("B"));
}

void TestPlatform::iniUnwritableFileFails()
{
    QTemporaryDir dir;
    // The parent folders do not exist. Creating the object is no error; the failure shows only
    // when there is something to save, and updateFile does not create the folders.
    TIniFile ini(dir.filePath("missing/folder/x.ini"));
    QVERIFY(ini.updateFile()); // nothing changed, nothing to write
    ini.writeInteger("S", "K", 1);
    QVERIFY(!ini.updateFile());
}

void TestPlatform::dateTimeValues_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<double>("days");
    // Day zero is 30 December 1899. The whole part counts days from there and the fraction is the
    // share of 24 hours, so noon adds 0.5 and 06:00 adds 0.25.
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("1900-01-01") << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << 2.0;
    QTest::newRow("2000-01-01 noon") << QDateTime(QDate(2000, 1, 1), QTime(12, 0)) << 36526.5;
    QTest::newRow("leap day 06:00") << QDateTime(QDate(2024, 2, 29), QTime(6, 0)) << 45351.25;
    QTest::newRow("before epoch") << QDateTime(QDate(1899, 12, 29), QTime(0, 0)) << -1.0;
    // Before day zero the fraction still counts forward from midnight: -1.25 is day -1 plus a
    // quarter day, so 29 December at 06:00. Plain arithmetic would put it at 18:00 on 28 December.
    QTest::newRow("before epoch with time") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
    QTest::newRow("last millisecond") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999))
                                      << 45291.0 + 86399999.0 / 86400000.0;
}

void TestPlatform::dateTimeValues()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(double, days);
    QCOMPARE(TDateTime::fromWallClock(dateTime).value(), days);
    // The wall clock comes back as a UTC QDateTime. UTC serves only as a carrier without clock
    // changes; the digits are the local ones, with no conversion.
    QCOMPARE(TDateTime(days).toWallClock(), QDateTime(dateTime.date(), dateTime.time(), Qt::UTC));
}

void TestPlatform::dateTimeMillisecondsSurvive()
{
    const QDateTime last(QDate(2023, 12, 31), QTime(23, 59, 59, 999));
    const TDateTime t = TDateTime::fromWallClock(last);
    QCOMPARE(t.toWallClock(), QDateTime(last.date(), last.time(), Qt::UTC));
    // The value is about 45291.99999999, so a day number gained by rounding would land on 1
    // January 2024.
    QCOMPARE(t.dayNumber(), int(TDateTime::fromDate(QDate(2023, 12, 31)).value()));
    QCOMPARE(TDateTime::encode(2023, 12, 31, 23, 59, 59, 999), t);
}

// The common patterns are written without QDateTime; the text must be what QDateTime writes,
// for every pattern and value.
void TestPlatform::dateTimeText_data()
{
    QTest::addColumn<QString>("pattern");
    // The list goes beyond the common patterns to quoted text, day and month names, AP, an odd
    // "zz" and the empty pattern, where the output must still equal Qt's.
    const QStringList patterns{"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy hh:mm:ss", "yyyy-MM-dd hh:mm:ss.zzz", "dd.MM.yyyy",
                               "HH:mm", "yyyyMMddhhmmss", "hh:mm:ss,zzz Uhr", "dd.MM.yy", "d.M.yyyy h:m:s",
                               "hh:mm AP", "'Tag' dd", "dddd, dd. MMMM yyyy", "yyyy-MM-ddThh:mm", "zz", ""};
    for (const QString& p : patterns)
        QTest::newRow(qPrintable(p.isEmpty() ? QStringLiteral("empty") : p)) << p;
}

void TestPlatform::dateTimeText()
{
    QFETCH(QString, pattern);
    // These values sit at the edges: negative days, a fraction that is less than a millisecond
    // short of midnight, years with fewer than four digits, the last millisecond of 9999, and a
    // day count far beyond it.
    const QList<TDateTime> values{TDateTime(0), TDateTime(-1.25), TDateTime(0.99999999999), TDateTime(-0.5),
                                  TDateTime::encode(1, 1, 1), TDateTime::encode(999, 7, 4, 9, 5, 3, 7),
                                  TDateTime::encode(2024, 2, 29, 23, 59, 59, 999), TDateTime::encode(2026, 3, 29, 2, 30, 15, 500),
                                  TDateTime::encode(2026, 10, 25, 2, 30), TDateTime::encode(9999, 12, 31, 23, 59, 59, 999),
                                  TDateTime(1e9)};
    for (const TDateTime& v : values)
        QCOMPARE(v.toString(pattern), v.toWallClock().toString(pattern));
}

void TestPlatform::dateTimeFirebird()
{
    const TDateTime t = TDateTime::encode(2000, 1, 1, 12, 30, 15, 250);
    int fbDate = 0;
    unsigned fbTime = 0;
    t.toFirebird(fbDate, fbTime);
    QCOMPARE(fbDate, 51544); // days since 1858-11-17
    // The time is in ten-thousandths of a second: 12:30:15 is 45015 seconds, giving 450150000, and
    // 250 ms add 2500, so 450152500.
    QCOMPARE(fbTime, unsigned(((12 * 60 + 30) * 60 + 15) * 10000 + 2500));
    QCOMPARE(TDateTime::fromFirebird(fbDate, fbTime).toWallClock(), t.toWallClock());
}

void TestPlatform::dateTimeClock()
{
    const QDateTime fixed(QDate(2025, 3, 30), QTime(1, 59, 59, 500));
    {
        ScopedHook clock(SetClock, [fixed] { return fixed; });
        // now() must keep the 500 ms of the fixed clock, while today() below drops the time of
        // day.
        QCOMPARE(TDateTime::now(), TDateTime::fromWallClock(fixed));
        QCOMPARE(TDateTime::today().toWallClock(), QDateTime(fixed.date(), QTime(0, 0), Qt::UTC));
    }
    // Past the block the real clock is back. The margin of a minute allows for the two readings
    // being taken one after the other.
    QVERIFY(qAbs(CurrentDateTime().secsTo(QDateTime::currentDateTime())) < 60);
}

// Stored values are wall-clock times: in Berlin the hour that March skips and the one October
// repeats show, split and sort as stored.
void TestPlatform::dateTimeOfTheSummerTimeSundays()
{
    // The zone has to be set before the values are converted, since a zone without clock changes
    // would let a wrong conversion pass unnoticed.
    ScopedTimeZone berlin("Europe/Berlin");
    const QList<TDateTime> values{TDateTime::encode(2026, 3, 29, 1, 59), TDateTime::encode(2026, 3, 29, 2, 0),
                                  TDateTime::encode(2026, 3, 29, 2, 30, 15, 500), TDateTime::encode(2026, 3, 29, 3, 0),
                                  TDateTime::encode(2026, 10, 25, 2, 30), TDateTime::encode(2026, 10, 25, 3, 0)};
    const QStringList texts{"29.03.2026 01:59:00.000", "29.03.2026 02:00:00.000", "29.03.2026 02:30:15.500",
                            "29.03.2026 03:00:00.000", "25.10.2026 02:30:00.000", "25.10.2026 03:00:00.000"};
    QStringList shown;
    for (const TDateTime& v : values) {
        shown << v.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
        // 02:30 on 29 March does not exist in Berlin, so a QDateTime in local time could not hold
        // it as it stands; the UTC carrier can.
        QVERIFY(v.toWallClock().isValid());
        QCOMPARE(TDateTime::fromWallClock(v.toWallClock()), v);
    }
    QCOMPARE(shown, texts);
    // Both the values and their wall clocks have to rise strictly. If 02:30 on the March Sunday
    // were moved to 03:30, it would pass the 03:00 that follows it.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values[i - 1] < values[i] && values[i - 1].toWallClock() < values[i].toWallClock());
    QCOMPARE(values[2].time(), QTime(2, 30, 15, 500));
}

// The time that passed between two wall-clock times, to the millisecond at the switches, in
// Berlin and in a zone without summer time.
void TestPlatform::timePassed_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<TDateTime>("from");
    QTest::addColumn<TDateTime>("to");
    QTest::addColumn<qint64>("ms");
    const auto at = [](int mo, int d, int h, int mi, int s = 0, int ms = 0) { return TDateTime::encode(2026, mo, d, h, mi, s, ms); };
    constexpr qint64 hour = 3600000;
    QTest::newRow("plain day") << QByteArray("Europe/Berlin") << at(3, 4, 8, 0) << at(3, 4, 16, 30) << 8 * hour + hour / 2;
    // The clock shows eight hours between the two, but one was skipped that night, so seven
    // passed. The sign is negative because the end lies before the start.
    QTest::newRow("backwards") << QByteArray("Europe/Berlin") << at(3, 29, 6, 0) << at(3, 28, 22, 0) << -7 * hour;
    QTest::newRow("last millisecond before March") << QByteArray("Europe/Berlin") << at(3, 29, 1, 59, 59, 999) << at(3, 29, 3, 0) << qint64(1);
    // Times within the skipped hour all stand for the instant of the switch, so nothing passes
    // between 02:00 and 02:59:59.999.
    QTest::newRow("skipped hour is the switch") << QByteArray("Europe/Berlin") << at(3, 29, 2, 0) << at(3, 29, 2, 59, 59, 999) << qint64(0);
    // A time in the repeated hour is taken as its first pass. From there one millisecond is left
    // to the switch, then the whole hour runs again before 03:00: 3600001 ms.
    QTest::newRow("first pass to standard time") << QByteArray("Europe/Berlin") << at(10, 25, 2, 59, 59, 999) << at(10, 25, 3, 0) << hour + 1;
    // The skipped hour in March and the repeated one in October cancel out, leaving 365 full days.
    QTest::newRow("a year") << QByteArray("Europe/Berlin") << at(1, 1, 0, 0) << TDateTime::encode(2027, 1, 1) << 365 * 24 * hour;
    QTest::newRow("UTC: the clock as it stands") << QByteArray("UTC") << at(3, 28, 22, 0) << at(3, 29, 6, 0) << 8 * hour;
    // New York switches on 8 March in 2026, three weeks ahead of Berlin, so the result must follow
    // the zone that is set and not fixed dates.
    QTest::newRow("New York's March") << QByteArray("America/New_York") << at(3, 7, 22, 0) << at(3, 8, 6, 0) << 7 * hour;
}

void TestPlatform::timePassed()
{
    QFETCH(QByteArray, zone);
    QFETCH(TDateTime, from);
    QFETCH(TDateTime, to);
    QFETCH(qint64, ms);
    ScopedTimeZone scope(zone.constData());
    QCOMPARE(MSecsPassed(from, to), ms);
}

// The clock names an instant (local, UTC or with an offset); CurrentDateTime and now() give the
// local wall clock at it: 01:59 and 03:00 on the March Sunday, and 02:30 twice on the October Sunday.
void TestPlatform::clockOnTheSummerTimeSundays_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QDateTime>("wallClock");
    // Both columns use UTC, with different meanings: the first names a real instant, the second
    // only carries the digits of the local clock. In March 00:59 UTC shows as 01:59, and 01:00 UTC
    // already as 03:00.
    const auto utc = [](int mo, int d, int h, int mi) { return QDateTime(QDate(2026, mo, d), QTime(h, mi), Qt::UTC); };
    QTest::newRow("March, before the switch") << utc(3, 29, 0, 59) << utc(3, 29, 1, 59);
    QTest::newRow("March, after the switch") << utc(3, 29, 1, 0) << utc(3, 29, 3, 0);
    QTest::newRow("October, first 02:30") << utc(10, 25, 0, 30) << utc(10, 25, 2, 30);
    QTest::newRow("October, second 02:30") << utc(10, 25, 1, 30) << utc(10, 25, 2, 30);
    // 02:30 at an offset of 3600 seconds is 01:30 UTC, the same instant as the second 02:30 in the
    // row above.
    QTest::newRow("October, as an offset") << QDateTime(QDate(2026, 10, 25), QTime(2, 30), Qt::OffsetFromUTC, 3600)
                                           << utc(10, 25, 2, 30);
}

void TestPlatform::clockOnTheSummerTimeSundays()
{
    QFETCH(QDateTime, instant);
    QFETCH(QDateTime, wallClock);
    ScopedTimeZone berlin("Europe/Berlin");
    ScopedHook clock(SetClock, [instant] { return instant; });
    QCOMPARE(CurrentDateTime().timeSpec(), Qt::LocalTime);
    // QDateTime compares instants, so this tells the two passes through 02:30 apart. The wall
    // clock checks below cannot, as both passes give the same digits.
    QCOMPARE(CurrentDateTime(), instant);
    QCOMPARE(TDateTime::now().toWallClock(), wallClock);
    QDate date;
    QTime time;
    CurrentLocalDateTime(date, time);
    QCOMPARE(QDateTime(date, time, Qt::UTC), wallClock);
}

void TestPlatform::registryStores()
{
    QTemporaryDir dir;
    // Machine and user get different folders, so the later check that the user root lacks the key
    // is a real one. The hook is declared after the folder and is therefore undone before the
    // folder is removed.
    ScopedHook folders(SetRegistryFolders, dir.filePath("machine"), dir.filePath("user"));
    folders.restoreTo(QString(), QString()); // both back to the defaults
    {
        // The writing object ends with this block, so the reader further down depends on what was
        // stored and not on an open key.
        TRegistry machine(RegistryRoot::LocalMachine);
        QVERIFY(!machine.openKey("Software\\Firma\\Produkt", false)); // missing and not created
        QVERIFY(machine.openKey("Software\\Firma\\Produkt", true));
        QVERIFY(machine.writeInteger("InstLanguage", 1031));
        QVERIFY(machine.writeString("Pfad", "C:\\Programme\\Tür"));
    }
    TRegistry user(RegistryRoot::CurrentUser);
    QVERIFY(!user.openKeyReadOnly("Software\\Firma\\Produkt")); // the user file is separate

    TRegistry reader(RegistryRoot::LocalMachine);
    QVERIFY(reader.openKeyReadOnly("/SOFTWARE/firma/PRODUKT/")); // any case, either separator
    int lang = 0;
    QVERIFY(reader.readInteger("instlanguage", lang));
    QCOMPARE(lang, 1031);
    QString path;
    QVERIFY(reader.readString("Pfad", path));
    QCOMPARE(path, QStringLiteral("C:\\Programme\\Tür"));
    // Reading with the wrong type reports failure through the return value instead of delivering 0
    // as if it were stored.
    QVERIFY(!reader.readInteger("Pfad", lang)); // not a number
    QVERIFY(!reader.readString("Fehlt", path));
    QVERIFY(!reader.writeString("Pfad", "x")); // opened read-only
    QVERIFY(QFile::exists(RegistryFileName(RegistryRoot::LocalMachine)));
}

void TestPlatform::registryKeys()
{
    QTemporaryDir dir;
    ScopedHook folders(SetRegistryFolders, dir.path(), dir.path());
    folders.restoreTo(QString(), QString()); // both back to the defaults
    TRegistry reg(RegistryRoot::CurrentUser);
    QVERIFY(reg.openKey("Software\\Firma\\A", true));
    QVERIFY(reg.writeString("v", "1"));
    reg.closeKey();
    // The open key is closed first, because a path given while a key is open is taken relative to
    // it, as the opening of "A" below shows.
    QVERIFY(reg.openKey("Software\\Firma\\B\\Tief", true));
    reg.closeKey();
    QVERIFY(reg.keyExists("Software\\Firma\\B")); // a key with only sub-keys exists
    QVERIFY(reg.openKey("Software\\Firma", false));
    // Only direct sub-keys are listed: Tief lies under B and does not appear.
    QCOMPARE(reg.getKeyNames(), QStringList({"A", "B"}));
    QVERIFY(reg.openKey("A", false)); // relative to the open key
    QCOMPARE(reg.currentPath(), QStringLiteral("Software\\Firma\\A"));
    QCOMPARE(reg.getValueNames(), QStringList({"v"}));
    QVERIFY(reg.deleteValue("v"));
    QVERIFY(!reg.valueExists("v"));
    // With no key open, the full paths below count from the root again.
    reg.closeKey();
    // Deleting a key takes its sub-keys along, so Tief must be gone while the neighbouring A
    // stays.
    QVERIFY(reg.deleteKey("Software\\Firma\\B"));
    QVERIFY(!reg.keyExists("Software\\Firma\\B\\Tief"));
    QVERIFY(reg.keyExists("Software\\Firma\\A"));
}

void TestPlatform::joinPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/a/b"
                           << "c.ini"
                           << "/a/b/c.ini";
    QTest::newRow("trailing separator") << "/a/b/"
                                        << "c.ini"
                                        << "/a/b/c.ini";
    // A leading separator in the name does not make it an absolute path; it is merged with the one
    // between folder and name.
    QTest::newRow("leading backslash name") << "/a"
                                            << "\\sys.ini"
                                            << "/a/sys.ini";
    QTest::newRow("backslashes") << "C:\\Daten"
                                 << "Help\\Config"
                                 << "C:/Daten/Help/Config";
    // An empty folder adds no separator, otherwise the relative name "x" would turn into "/x" at
    // the root.
    QTest::newRow("no folder") << ""
                               << "x"
                               << "x";
    // With an empty name the folder comes back without its trailing separator.
    QTest::newRow("no name") << "/a/b/"
                             << ""
                             << "/a/b";
}

void TestPlatform::joinPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(JoinPath(folder, name), expected);
}

void TestPlatform::findFileIgnoreCase()
{
    QTemporaryDir dir;
    QVERIFY(WriteTestFile(dir.filePath("trans.de"), "x"));
    QVERIFY(WriteTestFile(dir.filePath("SYS.INI"), "x"));
    QCOMPARE(FindFileIgnoreCase(dir.path(), "Trans.DE"), dir.filePath("trans.de"));
    QCOMPARE(FindFileIgnoreCase(dir.path(), "sys.ini"), dir.filePath("SYS.INI"));
    QCOMPARE(FindFileIgnoreCase(dir.path(), "Trans.EN"), dir.filePath("Trans.EN")); // missing: as given
    // From here on trans.de and Trans.de lie side by side, which needs a file system that tells
    // case apart. On any other, this call would overwrite the first file.
    QVERIFY(WriteTestFile(dir.filePath("Trans.de"), "y"));
    QCOMPARE(FindFileIgnoreCase(dir.path(), "Trans.de"), dir.filePath("Trans.de")); // exact spelling first
}

void TestPlatform::specialFolderOverride()
{
    QTemporaryDir dir;
    {
        ScopedHook docs(SetSpecialFolder, SpecialFolder::MyDocuments, dir.path() + "/docs/");
        // The folder was set with a trailing slash and comes back without one.
        QCOMPARE(GetSpecialFolder(SpecialFolder::MyDocuments), dir.path() + "/docs");
    }
    QVERIFY(GetSpecialFolder(SpecialFolder::MyDocuments) != dir.path() + "/docs");

    {
        // The program folder is derived from the path of the program file by cutting off the file
        // name.
        ScopedHook program(SetProgramFilePath, dir.path() + "/bin/TavControl");
        QCOMPARE(GetSpecialFolder(SpecialFolder::Program), dir.path() + "/bin");
    }
    QCOMPARE(GetSpecialFolder(SpecialFolder::Program), QCoreApplication::applicationDirPath());
}

void TestPlatform::scriptedUiAnswersInOrder()
{
    ScopedScriptedUi ui;
    // Answers are used up in the order they were pushed, so the yes belongs to the question and
    // the text to the input box.
    ui.pushAnswer(true);
    ui.pushAnswer(QStringLiteral("Eingabe"));
    QVERIFY(Ui().question("Frage", "Weiter?"));
    QString value = "alt";
    QVERIFY(Ui().inputText("Titel", "Name", value));
    QCOMPARE(value, QStringLiteral("Eingabe"));
    QVERIFY(!Ui().question("Frage", "Noch einmal?")); // script used up: No
    QVERIFY(!Ui().inputText("Titel", "Name", value));
    // The list holds the texts and not the titles, includes the question that found no answer
    // left, and leaves out the input boxes.
    QCOMPARE(ui.texts("question"), QStringList({"Weiter?", "Noch einmal?"}));
}

// This main creates a QCoreApplication without a GUI, which is enough here: applicationDirPath
// needs an application object, and no slot opens a window.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
