// The control centre's records with the alarm engine against the simulated controllers: inputs
// become pre- and main alarms, a dropped interface raises hardware alarms and its reconnect
// restores them. The alarm thread runs for real (500 ms turns).
#include "control/alarms.h"
#include "control/ctrlthread.h"
#include "foundation/platform/sound.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {

// Plays a whole course of alarms in one test: connect, switch inputs, drop an interface, let it
// come back. Commands to the simulator cause the events, the engine's thread handles them, and the
// results are read from tblalarm and from the calls that reach the view. Since this takes an
// unknown time, the test polls until a state is reached, with this limit in milliseconds. A poll
// ends as soon as its condition holds.
constexpr int Wait = 60000;
QString Ip(int i) { return ZelSim::LoopbackAddress(40 + i); }

class View : public IControlView {
public:
    QStringList lines;
    QStringList buttons;
    bool offMain = false;
    // The engine works in a thread of its own, but a window may be touched in the main thread
    // only. One call from elsewhere sets the flag for good, and the test checks it at the end.
    void check() {
        if (QThread::currentThread() != qApp->thread())
            offMain = true;
    }
    void PortChanged(const QString&, quint8, quint8, quint8) override { check(); }
    void AddAlarmLine(const QString& line) override {
        check();
        lines << line;
    }
    void ShowPortAlarm(const QString&, quint8, bool, quint8, quint8) override { check(); }
    void EnableControllerButtons(const QString& name, bool enabled) override {
        check();
        buttons << name + (enabled ? " on" : " off");
    }
    void SetStateLine(const QString&) override { check(); }
    void WindowAction(int) override {}
    void SetTreeMark(int, bool) override {}
    bool Ready() const override { return true; }
};

} // namespace

class AlarmSimTest : public QObject {
    Q_OBJECT

    ZelSim sim;
    ScopedScriptedUi ui;
    TRecordingSoundPlayer player;

private slots:
    void initTestCase() {
        QJsonArray ifcs;
        for (int i = 0; i < 3; ++i) {
            // The three interfaces share their port numbers and differ by loopback address (40 to
            // 42) and by the padded number, 00000300 to 00000302.
            QJsonObject o = ZelSim::Interface(Ip(i), 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}},
                                              QStringLiteral("%1").arg(300 + i, 8, 10, QLatin1Char('0')));
            o["commandPort"] = 41797;
            o["rebootWait"] = 300;
            ifcs.append(o);
        }
        QVERIFY(sim.start(QJsonObject{{"interfaces", ifcs}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        SetSoundPlayer(&player);
    }
    void cleanupTestCase() {
        // The player is a member of this test object, so the global pointer to it is withdrawn.
        SetSoundPlayer(nullptr);
        sim.stop();
    }

    void inputsAlarmAndHardware() {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        // Three of the six controllers get a port definition. Those of interface 1 have none and
        // take no part in the counts.
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // Input 4 of sub-unit 1 alarms when ON: pre-alarm at once (code 10), main alarm 1 s later.
        for (const QString name : {"Z0_1", "Z0_2", "Z2_1"})
            db.exec(QStringLiteral("insert into tblportdef (zelid, zelno, input, portno, portname, alarmstate, resetalarm, "
                                   "firstalarm, secondalarm, secondport) values ('%1', 1, 'T', 4, 'Fenster', 2, 0, 10, 1, -1)")
                        .arg(name));
        // Objects are destroyed in reverse order: the container goes before the engine that its
        // records point to, and the engine before its view.
        View view;
        TAlarmEngine engine(&view);
        TCtrlContainer c(0);
        engine.SetContainer(&c);
        for (int i = 0; i < 3; ++i) {
            // Connections are numbered from 1, hence i + 1 here and in GetConnection.
            QCOMPARE(c.AddConnection(QString(), Ip(i), KindNet), i + 1);
            for (int a = 1; a <= 2; ++a) {
                const QString name = QStringLiteral("Z%1_%2").arg(i).arg(a);
                c.GetConnection(i + 1)->AddController(name, std::make_unique<TMyRec>(name, quint8(a), &engine), false, true, false,
                                                      false, {-1, -1, -1, -1});
            }
        }
        // The engine runs before the controllers start, so it is there for their first messages.
        engine.Start();
        QString list;
        QVERIFY(c.StartAll(list));
        for (const QString id : {"/1", "/2"})
            QCOMPARE(sim.control("input " + Ip(0) + id + " 1 4 2"), QString("OK"));
        QCOMPARE(sim.control("input " + Ip(2) + "/1 1 4 2"), QString("OK"));
        const auto count = [&](const QString& text) {
            return db.rows("select zelid from tblalarm where actionfield = '" + text + "'").size();
        };
        QTRY_COMPARE_WITH_TIMEOUT(count("Hauptalarm"), 3, Wait);
        // No waiting here: each pre-alarm precedes its main alarm, and all three main alarms are
        // already in the table.
        QCOMPARE(count("Voralarm"), 3);
        // The interface drops: hardware alarms for its two controllers; back after the reconnect.
        QCOMPARE(sim.control("ifc " + Ip(0) + " drop"), QString("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(count("Hardware"), 2, Wait);
        QVERIFY(view.buttons.contains("Z0_1 off"));
        // Polling also runs the event loop, which lets calls handed over from other threads reach
        // the view.
        QTRY_VERIFY_WITH_TIMEOUT(view.buttons.contains("Z0_1 on") && view.buttons.contains("Z0_2 on"), Wait);
        // The main alarms are restored and signalled again.
        QTRY_COMPARE_WITH_TIMEOUT(count("Hauptalarm"), 5, Wait);
        QCOMPARE(db.rows("select zelid from tblalarm where actionfield = 'Hauptalarm' and zelid = 'Z2_1'").size(), 1);
        QCOMPARE(engine.Thread().FindAlarm("Z0_1", 1, 4, true)->GetAlarmState(), quint8(AlarmMain));
        QVERIFY(!view.offMain);
    }
};

QTEST_GUILESS_MAIN(AlarmSimTest)
#include "tst_alarm_sim.moc"
