// The program ini of the time-recording program: defaults without a file, and the keys written.
#include "foundation/cmdline.h"
#include "foundation/platform/inifile.h"
#include "timerec/timerecsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

// Runs the settings functions against an ini in a temporary folder, which initTestCase names
// through INIDIR before a test asks for the file. Both tests work on the one path
// TimeRecIniFileName returns and remove the file first, so neither depends on what the other left
// behind. One checks what the readers return with no file; the other writes values, reads them
// back and then looks at the raw keys.
class TestTimeRecSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_iniDir;

private slots:
    void initTestCase() { SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()}); }
    void cleanupTestCase() { ResetCommandLine(); }

    void defaults()
    {
        QFile::remove(TimeRecIniFileName());
        QVERIFY(ReadWorkstation());
        QCOMPARE(ReadDesktopColor(), 0xFF0000);
        QCOMPARE(ReadHeader(), QStringLiteral("Tavik Zeiterfassung"));
        QCOMPARE(ReadLogo(), QStringLiteral("TavLogo.Bmp"));
        int w = 630, h = 500;
        ReadWindowSize(w, h);
        QCOMPARE(w, 630);
        QCOMPARE(h, 500);
        // The arguments are the defaults.
        w = 700;
        // 700 differs from the 630 above: a reader with a fixed fallback of its own would pass the
        // first check and fail this one.
        ReadWindowSize(w, h);
        QCOMPARE(w, 700);
    }

    void written()
    {
        QFile::remove(TimeRecIniFileName());
        WriteWorkstation(false);
        WriteDesktopColor(0x00FF00);
        WriteHeader(QStringLiteral("Empfang"));
        WriteLogo(QString());
        WriteWindowSize(800, 600);
        WriteDatabaseChoice(QStringLiteral("srv"), QStringLiteral("/data"), QStringLiteral("DB.FDB"));
        QVERIFY(!ReadWorkstation());
        QCOMPARE(ReadDesktopColor(), 0x00FF00);
        QCOMPARE(ReadHeader(), QStringLiteral("Empfang"));
        QCOMPARE(ReadLogo(), QString()); // an empty logo stays empty, no default
        // Zeros go in, so 800 and 600 can only come from the ini.
        int w = 0, h = 0;
        ReadWindowSize(w, h);
        QCOMPARE(w, 800);
        QCOMPARE(h, 600);
        const TIniFile ini(TimeRecIniFileName());
        // Reading the raw text pins section, key and spelling, which a write and read through the
        // same functions would not notice changing: false is stored as "0".
        QCOMPARE(ini.readString(QStringLiteral("Version"), QStringLiteral("Arbeitsplatz")), QStringLiteral("0"));
        QCOMPARE(ini.readString(QStringLiteral("Database"), QStringLiteral("DataDir")), QStringLiteral("/data"));
        QCOMPARE(ini.readString(QStringLiteral("Database"), QStringLiteral("Databasename")), QStringLiteral("DB.FDB"));
        QCOMPARE(ini.readString(QStringLiteral("Database"), QStringLiteral("Server")), QStringLiteral("srv"));
    }
};

QTEST_MAIN(TestTimeRecSettings)
#include "tst_timerecsettings.moc"
