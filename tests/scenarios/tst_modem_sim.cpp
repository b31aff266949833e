// Modem connections of the device API through the AT-modem line and the modem simulator: the
// simulator's calls reach a serial line of the controller simulator, so a connected call talks
// to a real simulated controller. The device API's waits run at a fortieth of real time; a
// call-back is rung by signal once the device API is in its wait for it, however slow the
// machine.
#include "controllers/deviceapi.h"
#include "controllers/modem.h"
#include "foundation/cmdline.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/modemsimprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace tav;
using tavtest::ZelSim;
using ModemSim = tavtest::ModemSimProcess;

class ModemSimScenario : public QObject {
    Q_OBJECT

    ZelSim sim;
    std::unique_ptr<ScopedScriptedUi> ui;
    QElapsedTimer clock;
    qint64 virtualMs = 0;
    qint64 ringAtMs = -1; // virtual time at which the modem simulator calls back
    qint64 modemPid = 0;

private slots:
    void initTestCase() {
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{};
        cfg["lines"] = QJsonArray{QJsonObject{
            {"name", "COM4"}, {"controllers", QJsonArray{QJsonObject{{"address", 6}, {"serial", "0000000000000606"}}}}}};
        QVERIFY(sim.start(cfg));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        TTavikApi::SetSleepFunction([this](int ms) {
            // Keeps the device API's time at forty times real time, however long a pass takes.
            if (!clock.isValid())
                clock.start();
            virtualMs += ms;
            if (ringAtMs >= 0 && virtualMs >= ringAtMs && modemPid > 0) {
                ::kill(pid_t(modemPid), SIGUSR1);
                ringAtMs = -1;
            }
            const qint64 ahead = virtualMs / 40 - clock.elapsed();
            if (ahead > 0)
                QThread::msleep(ulong(ahead));
        });
        SetCommandLine({});
    }
    void cleanupTestCase() {
        TTavikApi::SetSleepFunction(nullptr);
        TTavikApi::SetModemLine(nullptr);
        sim.stop();
    }
    void init() {
        ui = std::make_unique<ScopedScriptedUi>();
        clock.invalidate();
        virtualMs = 0;
        ringAtMs = -1;
        modemPid = 0;
    }
    void cleanup() { ui.reset(); }

    void calls_data() {
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("callback");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("fullWait");      // waited the whole 45 s for the call
        QTest::addColumn<QStringList>("logged"); // in this order, among the simulator's log lines
        QTest::addColumn<int>("ringAt");         // device API time at which a pending call-back rings
        QTest::newRow("connects") << QStringList{"--number", "0815#"} << false << true << false
                                  << QStringList{"> ATD0815#", "DIAL 0815#", "< CONNECT 9600", "ESCAPE", "> ATH0"} << -1;
        QTest::newRow("busy") << QStringList{"--busy"} << false << false << false << QStringList{"DIAL 0815#", "< BUSY"} << -1;
        QTest::newRow("no carrier") << QStringList{"--nocarrier"} << false << false << true
                                    << QStringList{"DIAL 0815#", "< NO CARRIER"} << -1;
        QTest::newRow("wrong number") << QStringList{"--number", "999"} << false << false << true
                                      << QStringList{"DIAL 0815#", "< NO CARRIER"} << -1;
        QTest::newRow("no answer: given up after 45 s, the dialling ended")
            << QStringList{"--noanswer"} << false << false << true << QStringList{"DIAL 0815#", "< NO CARRIER", "> ATH0"} << -1;
        QTest::newRow("call-back after a silent hang-up")
            << QStringList{"--callback", "600000"} << true << true << true
            << QStringList{"DIAL 0815#", "< NO CARRIER", "< RING", "> ATA", "ANSWER", "< CONNECT 9600"}
            << 45000 + 5000; // five seconds into the wait for the call-back
        // The controller calls back before the wait for the dialled call is over: that call is
        // the connection, used and then hung up once, with no wait for another call.
        QTest::newRow("call-back within the wait for the dialled call")
            << QStringList{"--callback", "600000"} << true << true << false
            << QStringList{"DIAL 0815#", "< NO CARRIER", "< RING", "> ATA", "ANSWER", "< CONNECT 9600", "ESCAPE", "> ATH0"}
            << 5000;
        QTest::newRow("call-back expected, but busy: no wait")
            << QStringList{"--busy"} << true << false << false << QStringList{"< BUSY"} << -1;
    }
    void calls() {
        QFETCH(QStringList, switches);
        QFETCH(bool, callback);
        QFETCH(bool, ok);
        QFETCH(bool, fullWait);
        QFETCH(QStringList, logged);
        QFETCH(int, ringAt);
        ModemSim modem;
        QVERIFY(modem.start(sim.dir() + "/COM4", switches));
        modemPid = modem.pid();
        ringAtMs = ringAt;
        auto line = std::make_shared<TTapi>(QStringList{modem.device()});
        line->SetGuardTime(2);
        QVERIFY(line->Create(QStringLiteral("TAVIK_DFUE")));
        TTavikApi::SetModemLine(line);

        {
            TTavikApi api(0, false, false, true, false);
            QCOMPARE(api.ConnectModem(TTapi::PermanentLineId(modem.device()), QStringLiteral("0815#"), callback), ok);
            if (ok) {
                QVERIFY(api.SelectController(QStringLiteral("ZEL6"), 6));
                TZelHwInfo info;
                QVERIFY(api.GetHwSta(info));
                QCOMPARE(info.Serial(), QString("0000000000000606"));
                QVERIFY(api.Disconnect());
            } else {
                QCOMPARE(api.Status(), qint32(DevConnectFailed));
            }
        }
        QCOMPARE(line->LineHandle(), qint64(-1));
        QCOMPARE(line->CommHandle(), qint64(-1));
        // A call that ends without busy or connect keeps the device API waiting.
        QVERIFY2((virtualMs >= 45000) == fullWait, qPrintable(QString::number(virtualMs)));

        const QStringList log = modem.log();
        int at = 0;
        for (const QString& entry : logged) {
            const int found = log.indexOf(entry, at);
            QVERIFY2(found >= 0, qPrintable(entry + " not in order in: " + log.join(" / ")));
            at = found + 1;
        }
        if (!ok)
            QVERIFY2(!log.contains("< CONNECT 9600"), qPrintable(log.join(" / ")));
        if (callback && !ok)
            QVERIFY(!log.contains("< RING"));
    }

    // A second call on the same line after the first was hung up.
    void lineServesOneCallAfterAnother() {
        ModemSim modem;
        QVERIFY(modem.start(sim.dir() + "/COM4"));
        auto line = std::make_shared<TTapi>(QStringList{modem.device()});
        line->SetGuardTime(2);
        TTavikApi::SetModemLine(line);
        for (int i = 0; i < 2; ++i) {
            TTavikApi api(0, false, false, true, false);
            QVERIFY(api.ConnectModem(TTapi::PermanentLineId(modem.device()), QStringLiteral("1"), false));
            QVERIFY(api.IsZelUp(6));
            QVERIFY(api.Disconnect());
        }
        QCOMPARE(modem.log().count("ESCAPE"), 2);
    }

    // A number that would end the dial command is never sent to the modem.
    void numberThatIsNoDialStringIsRefused() {
        ModemSim modem;
        QVERIFY(modem.start(sim.dir() + "/COM4"));
        auto line = std::make_shared<TTapi>(QStringList{modem.device()});
        TTavikApi::SetModemLine(line);
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.ConnectModem(TTapi::PermanentLineId(modem.device()), QStringLiteral("12;H\rATZ"), false));
        QCOMPARE(api.Status(), qint32(-EINVAL));
        QCOMPARE(api.GetStatusText(), TTapi::ErrorText(-EINVAL));
        QCOMPARE(ui->texts("information"), QStringList{TTapi::ErrorText(-EINVAL)});
        const QStringList log = modem.log();
        QVERIFY2(!log.join('\n').contains("ATD"), qPrintable(log.join(" / ")));
    }

    void modemNotFound() {
        auto line = std::make_shared<TTapi>(QStringList{QStringLiteral("/nonexistent/modem")});
        TTavikApi::SetModemLine(line);
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.ConnectModem(12345, QStringLiteral("1"), false));
        QCOMPARE(api.Status(), qint32(DevConnectFailed));
        QCOMPARE(api.GetStatusText(), QString("Verbindungsaufbau fehlgeschlagen"));
    }
};

QTEST_MAIN(ModemSimScenario)
#include "tst_modem_sim.moc"
