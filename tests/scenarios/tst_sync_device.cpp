// The engine's device work against the simulated controllers: firmware with restart at address
// 0 (only with a firmware file; the address changes only when the controller came back at 0;
// the installation password survives), the clock file's bytes, and the 9-bit retry of a
// controller on a serial bus that does not answer in 8 bits.
#include "controllers/deviceapi.h"
#include "controllers/statuswindow.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/platform/tavdatetime.h"
#include "outside/tavapifile/tavapifile.h"
#include "tests/support/scopedhook.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;
using tavtest::ZelSim;

namespace {
// Records what the status window would show: "open", each text, "close".
class RecordingStatusWindow : public IStatusWindowBackend {
public:
    QStringList events;
    void open() override { events << QStringLiteral("open"); }
    void setText(const QString& text) override { events << text; }
    void close() override { events << QStringLiteral("close"); }
};
} // namespace

class SyncDevice : public tavtest::SyncFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(startFixture(32));
        // The new controller of the fixture waits at address 0; here nobody may answer there
        // but a restarted controller.
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.Connect(QString(), ip, KindNet, 0));
        api.SetController(QString(), 0);
        QVERIFY(api.SetAddress(9));

        QJsonObject cfg;
        cfg["lines"] = QJsonArray{QJsonObject{
            {"name", "COM7"},
            {"controllers", QJsonArray{QJsonObject{{"address", 5},
                                                   {"serial", "0000000000000905"},
                                                   {"bits", 9},
                                                   {"syncId", QString::fromLatin1(tavtest::syncfixture::kSyncId.toHex())}}}}}};
        QVERIFY(lineSim.start(cfg));
        qputenv("TAVSIM_DIR", QFile::encodeName(lineSim.dir()));
    }
    void cleanupTestCase()
    {
        lineSim.stop();
        stopFixture();
    }
    void init()
    {
        resetFixture();
        exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('SER', 1, 'COM7:', '')"));
    }
    void cleanup()
    {
        SetClock(ClockFunction());
        QFile::remove(folder.filePath(QStringLiteral("fw[1].hex")));
        QFile::remove(folder.filePath(QStringLiteral("fw.ini")));
        endTest();
    }

    // Action 11 without a firmware file: the controller is not restarted, keeps its address in
    // the database, and the row stays.
    void restartNeedsTheFirmwareFile()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        const int reboots = simController(0).value("reboots").toInt();
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 11, 'x')"));
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z1|11"});
        QCOMPARE(simController(0).value("reboots").toInt(), reboots);
        QCOMPARE(m_db->rows(QStringLiteral("select address from tblzel where zelid = 'Z1'")), QStringList{"1"});
    }

    // The firmware is sent and the controller restarted, but it does not come back at address 0
    // (the file was no firmware to it): the stored address stays, so the controller is still
    // found, and the row stays.
    void addressZeroOnlyWhenTheControllerAnswersThere()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(firmwareFiles("FW1.BIN"));
        const int reboots = simController(0).value("reboots").toInt();
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 11, 'x')"));
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z1|11"});
        QCOMPARE(simController(0).value("reboots").toInt(), reboots + 1);
        QCOMPARE(simController(0).value("address").toInt(), 1);
        QCOMPARE(m_db->rows(QStringLiteral("select address from tblzel where zelid = 'Z1'")), QStringList{"1"});
    }

    // A controller that comes back at address 0 in factory state is addressed again and gets the
    // installation password of the run, not the factory one the restart reconnected with.
    void restartKeepsTheInstallationPassword()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(firmwareFiles("FW1.HEX"));
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 11, 'x')"));
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        RecordingStatusWindow status;
        ScopedHook statusHook(SetStatusWindowBackend, &status);
        QVERIFY(RunSynchronisation(allRows(), options, nullptr, 4711));
        // The countdown in the status window: from 100 until the controller answers at address
        // 0, then cut to the last 20 seconds; the window is closed at its end.
        QVERIFY(status.events.size() > 22);
        QCOMPARE(status.events.mid(0, 3), (QStringList{"open", "Verbindung zur Steuerung", "Neustart in 100 Sekunden"}));
        QCOMPARE(status.events.count(QStringLiteral("open")), 1);
        QVERIFY(status.events.contains(QStringLiteral("Neustart in 19 Sekunden")));
        QVERIFY(status.events.size() < 2 + 29 + 20 + 1);
        QCOMPARE(status.events.mid(status.events.size() - 2), (QStringList{"Neustart in 1 Sekunden", "close"}));
        QVERIFY(!StatusWindowOpen());
        const QJsonObject c = simController(0);
        QCOMPARE(c.value("address").toInt(), 1);
        QCOMPARE(m_db->rows(QStringLiteral("select address from tblzel where zelid = 'Z1'")), QStringList{"1"});
        const int userId = c.value("userId").toInt();
        QCOMPARE(sim.control(QStringLiteral("userid %1/1 0").arg(ip)), QStringLiteral("OK"));
        QCOMPARE(userId, 4711);
    }

    // RTC.CFG for a known clock: year (low byte first), month, day, weekday as 32 bits (Monday 0,
    // so Sunday 6), hour, minute, second and a spare byte, in the file library's format.
    void clockFileBytes()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        SetClock([] { return QDateTime(QDate(2026, 3, 1), QTime(13, 14, 15)); });
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        options.alwaysSendClock = true;
        QVERIFY(RunSynchronisation(allRows(), options, nullptr, 0));
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        const QByteArray expected = QByteArray("TAVF") + QByteArray::fromHex("0100" "0000" "0a000000" "01000000") +
                                    QByteArray::fromHex("0100" "0c00") +
                                    QByteArray::fromHex("ea07" "03" "01" "06000000" "0d" "0e" "0f" "00");
        QCOMPARE(sim.control(QStringLiteral("get %1/1 file RTC.CFG").arg(ip)),
                 QStringLiteral("OK ") + QString::fromLatin1(expected.toHex()));
    }

    // On a serial bus, a controller that answers only in 9 bits is found by the retry, set to
    // address 0, given its address back in 8 bits, and served; one that answers in neither
    // framing keeps its rows.
    void nineBitRetryOnASerialBus()
    {
        controller(QStringLiteral("Z9"), 5, QStringLiteral("0000000000000905"), QStringLiteral("SER"));
        controller(QStringLiteral("Z6"), 6, QString(), QStringLiteral("SER"));
        QVERIFY(AddTodo(QStringLiteral("Z9"), TodoKeyTable));
        QVERIFY(AddTodo(QStringLiteral("Z6"), TodoKeyTable));
        QCOMPARE(lineSim.control(QStringLiteral("get COM7/5 bits")), QStringLiteral("OK 9"));
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z6|2"});
        QVERIFY2(logged(QStringLiteral("Keine Verbindung zur Steuerung %. / Z6")), qPrintable(log.join('\n')));
        QVERIFY(logged(QStringLiteral("(9 Bit)")));
        QCOMPARE(lineSim.control(QStringLiteral("get COM7/5 bits")), QStringLiteral("OK 8"));
        QCOMPARE(lineSim.control(QStringLiteral("get COM7/5 trastatus")), QStringLiteral("OK 65535 KTC.CFG"));
        // in 8 bits now: the next run needs no retry
        log.clear();
        exec(QStringLiteral("delete from tbltodo"));
        QVERIFY(AddTodo(QStringLiteral("Z9"), TodoWarmStart));
        QVERIFY(run());
        QVERIFY(queue().isEmpty());
        QVERIFY2(!logged(QStringLiteral("(9 Bit)")), qPrintable(log.join('\n')));
    }

private:
    ZelSim lineSim;
};

QTEST_GUILESS_MAIN(SyncDevice)
#include "tst_sync_device.moc"
