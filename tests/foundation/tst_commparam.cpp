// Communication parameters: defaults, accepted ranges (low 16 bits taken first), the special
// ports per host and the copy in the documents folder.
#include "foundation/commparam.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "tests/support/scopedhook.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace tav;
using tav::test::ScopedHook;

// Writes small ini files, builds tcommparam from them and compares the values that take effect.
// Most tests pass the ini path and the path of the copy, where an empty copy path asks for no
// copy. The Current and Pass variants differ in defaults, in accepted ranges and in the keys they
// read. The temporary folder is shared by all tests, so each one rewrites the ini file it needs,
// and the copy is removed where its presence matters.
class TestCommParam : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and is not renewed between tests, so files from an earlier
    // test are still there.
    QTemporaryDir m_dir;

    // Replaces the whole file on each call, so no key from an earlier row or test survives. The
    // file is closed on return, and the returned name can be passed straight to tcommparam.
    QString writeIni(const QByteArray& content)
    {
        const QString name = m_dir.filePath("prog/CommParam.ini");
        QDir().mkpath(m_dir.filePath("prog"));
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return name;
    }
    QString copyName() const { return m_dir.filePath("docs/CommParam.ini"); }

    // The value of one field by its key name.
    static qint64 field(const tcommparam& p, const QString& key)
    {
        // Built once, on the first call. The keys are spelled as in the ini file, so a data row
        // uses one name both for writing the key and for reading the field. The common qint64 type
        // holds the 16-bit and 32-bit fields alike.
        static const QHash<QString, std::function<qint64(const tcommparam&)>> get = {
            {"Port", [](const tcommparam& c) { return c.Port; }},
            {"MaxConnections", [](const tcommparam& c) { return c.MaxConnections; }},
            {"RPCTimeout", [](const tcommparam& c) { return c.RPCTimeout; }},
            {"Commtimeout1", [](const tcommparam& c) { return c.Commtimeout1; }},
            {"Commtimeout2", [](const tcommparam& c) { return c.Commtimeout2; }},
            {"Nettimeout1", [](const tcommparam& c) { return c.Nettimeout1; }},
            {"Nettimeout2", [](const tcommparam& c) { return c.Nettimeout2; }},
            {"Ping", [](const tcommparam& c) { return c.Ping; }},
            {"CommPort", [](const tcommparam& c) { return c.CommPort; }},
            {"SearchPort", [](const tcommparam& c) { return c.SearchPort; }},
            {"DebugPort", [](const tcommparam& c) { return c.DebugPort; }},
            {"ServiceKeeperPort", [](const tcommparam& c) { return c.ServiceKeeperPort; }},
            {"Session", [](const tcommparam& c) { return c.Session; }},
            {"Password1", [](const tcommparam& c) { return c.Password1; }},
            {"Password2", [](const tcommparam& c) { return c.Password2; }},
            {"Password", [](const tcommparam& c) { return c.Password; }},
        };
        // The key must be in the table. For an unknown one value() returns an empty function, and
        // calling it throws std::bad_function_call.
        return get.value(key)(p);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void defaultsWithoutFile()
    {
        // Neither the folder nor the file exists, so each value has to come from the built-in
        // defaults.
        const tcommparam p(m_dir.filePath("missing/CommParam.ini"), QString());
        QCOMPARE(p.Port, 41801);
        QCOMPARE(p.MaxConnections, 100);
        QCOMPARE(p.RPCTimeout, 45000);
        QCOMPARE(p.Commtimeout1, 350);
        QCOMPARE(p.Commtimeout2, 1500);
        QCOMPARE(p.Nettimeout1, 750);
        QCOMPARE(p.Nettimeout2, 2000);
        QCOMPARE(p.Ping, 1000);
        QCOMPARE(p.CommPort, 41796);
        QCOMPARE(p.SearchPort, 41797);
        QCOMPARE(p.DebugPort, 41798);
        QCOMPARE(p.ServiceKeeperPort, 41802);
        QCOMPARE(p.Session, 240000);
        QCOMPARE(p.Password1, 60000);
        QCOMPARE(p.Password2, 300000);
    }

    // A value outside its range is replaced by the default, not moved to the nearest bound.
    // Several defaults equal the lower bound, so for those only a value that is too high shows the
    // difference.
    void ranges_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        // The variant travels as an int, which QTest can already store in a column. ranges() casts
        // it back.
        const int cur = int(tcommparam::Variant::Current);
        const int pass = int(tcommparam::Variant::Pass);

        // 6000 lies above the limit of 5000 and gives the default 350. Clamping would have given
        // 5000.
        QTest::newRow("Commtimeout1 above range") << cur << "Timeouts"
                                                  << "Commtimeout1"
                                                  << "6000" << qint64(350);
        // The upper bound belongs to the range.
        QTest::newRow("Commtimeout1 upper bound") << cur << "Timeouts"
                                                  << "Commtimeout1"
                                                  << "5000" << qint64(5000);
        // One below the lower bound. The result 350 is both the default and the bound.
        QTest::newRow("Commtimeout1 below range") << cur << "Timeouts"
                                                  << "Commtimeout1"
                                                  << "349" << qint64(350);
        QTest::newRow("Commtimeout2 inside") << cur << "Timeouts"
                                             << "Commtimeout2"
                                             << "15000" << qint64(15000);
        // One past the highest accepted value, so the default 1500 applies. The row before shows
        // that 15000 is still taken.
        QTest::newRow("Commtimeout2 above") << cur << "Timeouts"
                                            << "Commtimeout2"
                                            << "15001" << qint64(1500);
        QTest::newRow("Nettimeout1 below") << cur << "Timeouts"
                                           << "Nettimeout1"
                                           << "749" << qint64(750);
        QTest::newRow("Nettimeout2 inside") << cur << "Timeouts"
                                            << "Nettimeout2"
                                            << "2500" << qint64(2500);
        // One below the lower bound of 1000, which is also the default.
        QTest::newRow("Ping 999") << cur << "Timeouts"
                                  << "Ping"
                                  << "999" << qint64(1000);
        QTest::newRow("Ping 10000") << cur << "Timeouts"
                                    << "Ping"
                                    << "10000" << qint64(10000);
        QTest::newRow("RPCTimeout below") << cur << "Timeouts"
                                          << "RPCTimeout"
                                          << "1000" << qint64(45000);
        // 60000 does not fit a signed 16-bit number. It must come through as it is, so the low 16
        // bits are read as unsigned.
        QTest::newRow("RPCTimeout high 16-bit") << cur << "Timeouts"
                                                << "RPCTimeout"
                                                << "60000" << qint64(60000);
        // 100000 has the low 16 bits 34464, 70000 has 4464: both below 45000.
        QTest::newRow("RPCTimeout 100000 wraps") << cur << "Timeouts"
                                                 << "RPCTimeout"
                                                 << "100000" << qint64(45000);
        QTest::newRow("RPCTimeout 70000 wraps") << cur << "Timeouts"
                                                << "RPCTimeout"
                                                << "70000" << qint64(45000);
        // 65536 + 1000 has the low 16 bits 1000, which lies inside the Ping range.
        QTest::newRow("Ping wraps into range") << cur << "Timeouts"
                                               << "Ping"
                                               << "66536" << qint64(1000);
        // 66000 - 65536 = 464, which lies between 350 and 5000 and is therefore kept. Had the
        // range been checked on the full number, the result would be 350.
        QTest::newRow("Commtimeout1 wraps into range") << cur << "Timeouts"
                                                       << "Commtimeout1"
                                                       << "66000" << qint64(464);
        // 1234 is far from the default 41801 and still taken: the server port has no lower limit
        // near its default.
        QTest::newRow("Port any value") << cur << "Server"
                                        << "Port"
                                        << "1234" << qint64(1234);
        // 65537 - 65536 = 1, and that 1 is used as the port.
        QTest::newRow("Port wraps") << cur << "Server"
                                    << "Port"
                                    << "65537" << qint64(1);
        // Text that is not a number counts like a missing key and gives the default.
        QTest::newRow("Port not a number") << cur << "Server"
                                           << "Port"
                                           << "abc" << qint64(41801);
        // The low 16 bits of -1 are all set, which reads as 65535 when unsigned.
        QTest::newRow("CommPort negative") << cur << "Ports"
                                           << "CommPort"
                                           << "-1" << qint64(65535);
        // Session is checked as a full number: 500001 is over the limit and gives the default
        // 240000.
        QTest::newRow("Session above") << cur << "Timeouts"
                                       << "Session"
                                       << "500001" << qint64(240000);
        // 300000 needs more than 16 bits and still comes through whole, so Session is not cut as
        // the shorter timeouts are.
        QTest::newRow("Session inside") << cur << "Timeouts"
                                        << "Session"
                                        << "300000" << qint64(300000);
        // Just too high, so the default 60000 applies.
        QTest::newRow("Password1 above") << cur << "Timeouts"
                                         << "Password1"
                                         << "300001" << qint64(60000);
        // Cut to 16 bits, 120000 would become 54464. Getting it back unchanged shows that this
        // field keeps the full number.
        QTest::newRow("Password1 inside 32-bit") << cur << "Timeouts"
                                                 << "Password1"
                                                 << "120000" << qint64(120000);
        // 600000 is not accepted, and the default 300000 is used.
        QTest::newRow("Password2 600000") << cur << "Timeouts"
                                          << "Password2"
                                          << "600000" << qint64(300000);
        // One below the default. It is refused as well, so no value just under 300000 gets
        // through.
        QTest::newRow("Password2 below") << cur << "Timeouts"
                                         << "Password2"
                                         << "299999" << qint64(300000);

        // The Pass variant falls back to 30000, where Current falls back to 45000 for the same
        // input.
        QTest::newRow("pass RPCTimeout below") << pass << "Timeouts"
                                               << "RPCTimeout"
                                               << "1000" << qint64(30000);
        QTest::newRow("pass RPCTimeout inside") << pass << "Timeouts"
                                                << "RPCTimeout"
                                                << "50000" << qint64(50000);
        // 500 is accepted here, while Current refuses anything below 750.
        QTest::newRow("pass Nettimeout1 500") << pass << "Timeouts"
                                              << "Nettimeout1"
                                              << "500" << qint64(500);
        QTest::newRow("pass Nettimeout1 below") << pass << "Timeouts"
                                                << "Nettimeout1"
                                                << "499" << qint64(500);
        QTest::newRow("pass Nettimeout2 1500") << pass << "Timeouts"
                                               << "Nettimeout2"
                                               << "1500" << qint64(1500);
        // The upper limit is the same as in Current, where 15001 is refused too.
        QTest::newRow("pass Nettimeout2 above") << pass << "Timeouts"
                                                << "Nettimeout2"
                                                << "15001" << qint64(1500);
        QTest::newRow("pass Password below") << pass << "Timeouts"
                                             << "Password"
                                             << "59999" << qint64(60000);
        // 65000 fits into 16 bits and lies above the lower bound of 60000, so it is kept.
        QTest::newRow("pass Password inside") << pass << "Timeouts"
                                              << "Password"
                                              << "65000" << qint64(65000);
        // 130000 - 65536 = 64464, which is still at least 60000 and so is used. Unlike Password1
        // in Current, this field is cut to 16 bits.
        QTest::newRow("pass Password wraps") << pass << "Timeouts"
                                             << "Password"
                                             << "130000" << qint64(64464);
    }

    void ranges()
    {
        QFETCH(int, variant);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        // Only the key under test is written, so the other fields stay at their defaults and
        // cannot affect the result.
        const QString ini = writeIni(QString("[%1]\n%2=%3\n").arg(section, key, value).toLatin1());
        const tcommparam p(ini, QString(), tcommparam::Variant(variant));
        QCOMPARE(field(p, key), expected);
    }

    void olderSetUsesOnePasswordWait()
    {
        // Password1, Session and ServiceKeeperPort are set to values that differ from the expected
        // ones, to show that the Pass variant does not read them.
        const QString ini = writeIni("[Timeouts]\nPassword=62000\nPassword1=200000\nSession=300000\n"
                                     "[Ports]\nServiceKeeperPort=5000\n");
        const tcommparam p(ini, QString(), tcommparam::Variant::Pass);
        QCOMPARE(p.Password, 62000);
        // The single Password value fills all three waits. Password1 from the file, 200000, has no
        // effect, although Current would accept it.
        QCOMPARE(p.Password1, 62000);
        QCOMPARE(p.Password2, 62000);
        // Current would take 300000 from the file. Pass stays at the default 240000.
        QCOMPARE(p.Session, 240000);
        QCOMPARE(p.ServiceKeeperPort, 41802);
        // These three keys are not in the file, so the results are the Pass defaults: 500, 1500
        // and 50 against 750, 2000 and 100 in Current.
        QCOMPARE(p.Nettimeout1, 500);
        QCOMPARE(p.Nettimeout2, 1500);
        QCOMPARE(p.MaxConnections, 50);
    }

    void specialPortPerHost()
    {
        const QString ini = writeIni("[Ports]\nCommPort=41000\n[SpecialPort]\nSERVER1=42000\nZERO=0\nWRAPS=65536\n");
        // Set up before the parameters are built, so the traces of the later port lookups are
        // caught.
        ScopedCapturingEventLog log;
        const tcommparam p(ini, QString());
        QCOMPARE(p.GetCommPort("SERVER1"), quint16(42000));
        QVERIFY(log.traces().join('\n').contains("Connect to SERVER1 port 42000"));
        // Drops the SERVER1 trace, so the check further down sees only the hosts that fall back.
        log.clear();
        QCOMPARE(p.GetCommPort("OTHER"), quint16(41000));
        // Zero means no special port, so the host gets the general CommPort, just like a host that
        // is not listed.
        QCOMPARE(p.GetCommPort("ZERO"), quint16(41000));
        QCOMPARE(p.GetCommPort("WRAPS"), quint16(41000)); // low 16 bits are 0
        // The trace is written only when a special port is used. None of the three fallbacks may
        // leave one.
        QVERIFY(!log.traces().join('\n').contains("Connect to"));

        // The file is read anew: a host added later is found by the same object.
        writeIni("[Ports]\nCommPort=41000\n[SpecialPort]\nLATE=43000\n");
        // p was built before LATE was in the file, so GetCommPort cannot be working from a list
        // kept since construction.
        QCOMPARE(p.GetCommPort("LATE"), quint16(43000));
    }

    void copyHoldsValuesInEffect()
    {
        // Removes what an earlier run of the constructor may have left, so the file found below
        // was written by this one.
        QFile::remove(copyName());
        QDir().mkpath(m_dir.filePath("docs"));
        // Commtimeout1 is out of range and Ping is valid, so the copy can show whether it holds
        // the file's text or the values in use.
        const QString ini = writeIni("[Timeouts]\nCommtimeout1=6000\nPing=2000\n[SpecialPort]\nSERVER1=42000\n");
        const tcommparam p(ini, copyName());
        QVERIFY(QFile::exists(copyName()));
        const TIniFile copy(copyName());
        // The key is missing from the source file. The copy lists defaults too, not just what was
        // given.
        QCOMPARE(copy.readString("Ports", "ServiceKeeperPort"), QString("41802"));
        // The refused 6000 appears as the default 350 that replaced it.
        QCOMPARE(copy.readString("Timeouts", "Commtimeout1"), QString("350"));
        QCOMPARE(copy.readString("Timeouts", "Ping"), QString("2000"));
        QCOMPARE(copy.readString("Timeouts", "Password2"), QString("300000"));
        // The special ports are looked up in the original file and are not carried over.
        QVERIFY(!copy.sectionExists("SpecialPort"));
        // Section and key order are part of the check, so reordering the writes or adding a key
        // makes this test fail.
        QCOMPARE(copy.readSections(), (QStringList{"Server", "Timeouts", "Ports"}));
        QCOMPARE(copy.readSection("Timeouts"),
                 (QStringList{"RPCTimeout", "Commtimeout1", "Commtimeout2", "Nettimeout1", "Nettimeout2", "Ping",
                              "Password1", "Password2", "Session"}));

        // The older set writes no copy.
        QFile::remove(copyName());
        // A copy path is given this time as well, so it is the variant and not an empty name that
        // prevents the copy.
        const tcommparam older(ini, copyName(), tcommparam::Variant::Pass);
        QVERIFY(!QFile::exists(copyName()));
    }

    // The plain constructor reads the program folder's file (found whatever its letter case) and
    // writes the copy into the documents folder.
    void programAndDocumentsFolders()
    {
        QDir().mkpath(m_dir.filePath("app"));
        QDir().mkpath(m_dir.filePath("mydocs"));
        {
            // The inner block closes the file, so its content is on disk before the constructor
            // reads it.
            QFile f(m_dir.filePath("app/commparam.ini"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Ports]\nCommPort=40000\n");
        }
        // The folder overrides last only while the lambda runs. Both are undone when it returns,
        // and the finished object keeps the values it read.
        const tcommparam p = [&] {
            ScopedHook program(SetSpecialFolder, SpecialFolder::Program, m_dir.filePath("app"));
            ScopedHook docs(SetSpecialFolder, SpecialFolder::MyDocuments, m_dir.filePath("mydocs"));
            return tcommparam();
        }();
        // 40000 instead of the default 41796 shows that the lower-case commparam.ini was found.
        QCOMPARE(p.CommPort, 40000);
        // The copy gets the name CommParam.ini in its usual spelling, whatever the source file was
        // called.
        const TIniFile copy(m_dir.filePath("mydocs/CommParam.ini"));
        QCOMPARE(copy.readString("Ports", "CommPort"), QString("40000"));
        QCOMPARE(copy.readString("Ports", "ServiceKeeperPort"), QString("41802"));
    }

    void unwritableCopyIsNotReported()
    {
        ScopedCapturingEventLog log;
        // The parent folders do not exist and are not created, so the copy cannot be written. The
        // values must still be read as usual.
        const tcommparam p(writeIni("[Server]\nPort=1\n"), m_dir.filePath("no/such/folder/CommParam.ini"));
        QCOMPARE(p.Port, 1);
        // The failed copy leaves no event log entry, and construction goes on as if it had worked.
        QVERIFY(log.entries().isEmpty());
    }
};

// The parameters and ini files need no widgets, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestCommParam)
#include "tst_commparam.moc"
