// Switching outputs against the simulated controllers while the connection threads poll: the
// output number and the state sent for two- and three-state, plain and inverted buttons; the
// button's state follows only the controller's report. On a serial line, of this computer or of
// a comm server's, the line has one user: a second opener fails, and switching goes through the
// connection's own device API.
#include "control/alarms.h"
#include "control/ctrlthread.h"
#include "control/graphcells.h"
#include "control/outputswitch.h"
#include "controllers/remotecall.h"
#include "foundation/cmdline.h"
#include "foundation/platform/sound.h"
#include "foundation/platform/uiservices.h"
#include "tests/control/recordingview.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QTest>

using namespace tav;
using tav::test::RecordingView;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {

constexpr int Wait = 30000;
QString Ip() { return ZelSim::LoopbackAddress(70); }
const QString Line = QStringLiteral("COM5");
const QString ServerLine = QStringLiteral("COM6"); // a line of the comm server's computer

} // namespace

class SwitchSimTest : public QObject {
    Q_OBJECT

    ZelSim sim;
    ScopedScriptedUi ui;
    TRecordingSoundPlayer player;
    QTemporaryDir iniDir;
    std::unique_ptr<ScopedTestDatabase> db;
    std::unique_ptr<RecordingView> view;
    std::unique_ptr<TAlarmEngine> engine;
    std::unique_ptr<TCtrlContainer> container;
    tavtest::TavComm comm;

    // The state the controller last reported for an output, -1 before any report.
    int reported(const QString& name, int zelNo, int port) {
        const QString prefix = QStringLiteral("port %1 %2 %3 ").arg(name).arg(zelNo + 1).arg(port);
        for (auto it = view->events.crbegin(); it != view->events.crend(); ++it)
            if (it->startsWith(prefix))
                return it->mid(prefix.size()).toInt();
        return -1;
    }

private slots:
    void initTestCase() {
        QJsonObject ifc = ZelSim::Interface(Ip(), 41796, QJsonArray{QJsonObject{{"address", 1}}}, "00000701");
        ifc["commandPort"] = 41797;
        const QJsonArray lines{QJsonObject{{"name", Line}, {"controllers", QJsonArray{QJsonObject{{"address", 3}}}}},
                               QJsonObject{{"name", ServerLine}, {"controllers", QJsonArray{QJsonObject{{"address", 6}}}}}};
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}, {"lines", lines}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        QVERIFY(comm.start());
        const quint16 port = comm.port();
        TTavikApi::SetClientFactory([port](const QString&) { return std::make_unique<TClient>("127.0.0.1", port, 1500); });
        SetSoundPlayer(&player);
        SetCommandLine({"INIDIR=" + iniDir.path()});
        TCtrl::SetVariant(TCtrl::Variant::Control);

        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        view = std::make_unique<RecordingView>();
        engine = std::make_unique<TAlarmEngine>(view.get());
        container = std::make_unique<TCtrlContainer>(0);
        engine->SetContainer(container.get());
        QCOMPARE(container->AddConnection(QString(), Ip(), KindNet), 1);
        container->GetConnection(1)->AddController("N1", std::make_unique<TMyRec>("N1", 1, engine.get()), false, true, false, false,
                                                   {-1, -1, -1, -1});
        QCOMPARE(container->AddConnection(QString(), Line + ":", KindSerial), 2);
        container->GetConnection(2)->AddController("S3", std::make_unique<TMyRec>("S3", 3, engine.get()), false, true, false, false,
                                                   {-1, -1, -1, -1});
        QCOMPARE(container->AddConnection("commsrv", ServerLine + ":", KindSerialOnServer), 3);
        container->GetConnection(3)->AddController("S6", std::make_unique<TMyRec>("S6", 6, engine.get()), false, true, false, false,
                                                   {-1, -1, -1, -1});
        QString unavailable;
        QVERIFY(container->StartAll(unavailable));
        QCOMPARE(unavailable, QString());
    }
    void cleanupTestCase() {
        container.reset();
        engine.reset();
        view.reset();
        db.reset();
        TTavikApi::SetClientFactory(nullptr);
        comm.stop();
        ResetCommandLine();
        SetSoundPlayer(nullptr);
        sim.stop();
    }

    // The button shows the reported state (inverted where set); a click sends its next state,
    // exchanged OFF <-> ON for an inverted port.
    void click_data() {
        QTest::addColumn<bool>("inverse");
        QTest::addColumn<bool>("triState");
        QTest::addColumn<int>("zelNo");
        QTest::addColumn<int>("portNo");
        QTest::addColumn<int>("before"); // the controller's state
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("number"); // the output at the controller
        QTest::newRow("sub-unit 2 port 3 is output 17") << false << false << 2 << 3 << 1 << 2 << 17;
        QTest::newRow("inverted showing ON sends ON") << true << false << 1 << 5 << 1 << 2 << 5;
        QTest::newRow("inverted showing OFF sends OFF") << true << false << 1 << 6 << 2 << 1 << 6;
        QTest::newRow("three-state NEUTRAL to OFF") << false << true << 1 << 0 << 0 << 1 << 0;
        QTest::newRow("three-state ON to NEUTRAL") << false << true << 2 << 0 << 2 << 0 << 14;
    }
    void click() {
        QFETCH(bool, inverse);
        QFETCH(bool, triState);
        QFETCH(int, zelNo);
        QFETCH(int, portNo);
        QFETCH(int, before);
        QFETCH(int, sent);
        QFETCH(int, number);
        const TOutputSwitch sw(container.get());
        TPORTDEF port;
        port.ZelId = "N1";
        port.ZelNo = zelNo;
        port.PortNo = portNo;
        port.Inverse = inverse;
        port.TriState = triState;
        port.CanClick = true;
        port.Duration = 0;

        QVERIFY(sw.SwitchOutput("N1", zelNo, 0, before, portNo));
        QTRY_COMPARE_WITH_TIMEOUT(reported("N1", zelNo, portNo), before, Wait);

        const GraphKind kind = triState ? GraphKind::TriState : GraphKind::Button;
        const quint8 next = NextGraphState(kind, quint8(ShownPortState(port, before)));
        const std::optional<quint8> expected = sw.Switch(port, next);
        QVERIFY(expected.has_value());
        QCOMPARE(int(*expected), sent);
        QCOMPARE(sim.outputs(Ip() + "/1").value(number), QString::number(sent));
        // The button follows when the controller reports the new state.
        QTRY_COMPARE_WITH_TIMEOUT(reported("N1", zelNo, portNo), sent, Wait);
    }

    // The serial line is held by its connection: another opener fails at once. Switching goes
    // through the connection while its thread keeps polling.
    void serialLine_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("controller");
        QTest::addColumn<int>("refused"); // the second opener's status
        QTest::newRow("this computer") << "S3" << QString() << Line << int(KindSerial) << Line + "/3"
                                       << int(DevConnectFailed);
        QTest::newRow("comm server") << "S6" << "commsrv" << ServerLine << int(KindSerialOnServer)
                                     << ServerLine + "/6" << int(RpcServerError); // busy
    }
    void serialLine() {
        QFETCH(QString, name);
        QFETCH(QString, server);
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, controller);
        QFETCH(int, refused);
        TTavikApi other(0, false, false, true, true);
        QVERIFY(!other.Connect(server, line + ":", kind, TCtrl::ConnectBits));
        QCOMPARE(other.Status(), qint32(refused));

        const TOutputSwitch sw(container.get());
        for (int round = 0; round < 6; ++round) {
            const int state = round % 2 == 0 ? PortOn : PortOff;
            QVERIFY2(sw.SwitchOutput(name, 1, 0, state, 4), qPrintable(QString::number(round)));
            QCOMPARE(sim.outputs(controller).value(4), QString::number(state));
            QTRY_COMPARE_WITH_TIMEOUT(reported(name, 1, 4), state, Wait);
        }
        QVERIFY(!container->FindController(name)->Error);
        QVERIFY(!container->FindController("N1")->Error);
    }
};

QTEST_MAIN(SwitchSimTest)
#include "tst_switch_sim.moc"
