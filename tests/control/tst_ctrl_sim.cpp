// The connection threads against the simulated controllers: 20 network interfaces on loopback
// addresses of this test, two controllers each, a short reboot wait.
#include "control/ctrlthread.h"
#include "controllers/remotecall.h"
#include "foundation/commparam.h"
#include "foundation/mainthreadsync.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace tav;
using tavtest::ZelSim;

namespace {

constexpr int Interfaces = 20;
constexpr int Wait = 60000; // generous: the machine may be loaded

QString Ip(int i) { return ZelSim::LoopbackAddress(10 + i); }
QString Name(int i, int address) { return QStringLiteral("Z%1_%2").arg(i).arg(address); }
QString SimId(int i, int address) { return Ip(i) + "/" + QString::number(address); }

// What the hooks saw, in order; hooks run on the main thread only.
struct HookLog {
    QStringList events;
    bool offMainThread = false;
    int count(const QString& e) const { return int(events.count(e)); }
};

class SimRec : public tzelrec {
public:
    SimRec(const QString& name, quint8 address, HookLog* log) : tzelrec(name, address), m_log(log) {}
    void ControllerUp() override {
        tzelrec::ControllerUp();
        note("up");
    }
    void ControllerError() override { note("error"); }
    void DayChanged() override { note("day"); }
    void Spare3() override { note("spare3"); }
    void PortChanged(quint8 group, quint8 port, quint8 state) override {
        note(QStringLiteral("port %1 %2 %3").arg(group).arg(port).arg(state));
    }

private:
    void note(const QString& e) {
        if (!MainThreadSync::IsMainThread() || QThread::currentThread() != qApp->thread())
            m_log->offMainThread = true;
        m_log->events << Name + ":" + e;
    }
    HookLog* m_log;
};

// Event log entries of the type whose message contains text.
int Entries(const CapturingEventLog& log, EventType type, const QString& text = QString()) {
    int n = 0;
    for (const auto& e : log.entries())
        n += e.type == type && e.message.contains(text);
    return n;
}

int ThreadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A record whose hooks throw once each: a day change and the look at the service request.
class ThrowingRec : public SimRec {
public:
    using SimRec::SimRec;
    bool PollDue(TTavikApi& api) override {
        if (!m_pollDueThrew) {
            m_pollDueThrew = true;
            throw std::runtime_error("poll due failed");
        }
        return SimRec::PollDue(api);
    }
    void DayChanged() override {
        SimRec::DayChanged();
        if (!m_dayThrew) {
            m_dayThrew = true;
            throw std::runtime_error("day change failed");
        }
    }

private:
    std::atomic<bool> m_pollDueThrew{false};
    bool m_dayThrew = false;
};

} // namespace

class CtrlSimTest : public QObject {
    Q_OBJECT

    ZelSim sim;
    std::unique_ptr<ScriptedUiServices> ui;

    // n connections, two controllers each (service requests of kind 2); empty on failure.
    std::unique_ptr<TCtrlContainer> container(int n, HookLog& log, const QString& server = QString(),
                                              int kind = KindNet) {
        auto c = std::make_unique<TCtrlContainer>(0);
        for (int i = 0; i < n; ++i) {
            if (c->AddConnection(server, Ip(i), kind) != i + 1)
                return nullptr;
            for (int a = 1; a <= 2; ++a)
                c->GetConnection(i + 1)->AddController(Name(i, a), std::make_unique<SimRec>(Name(i, a), quint8(a), &log), false,
                                                       true, false, false, {-1, -1, -1, -1});
        }
        return c;
    }

    // The same, started, once the last controller reported its ports.
    std::unique_ptr<TCtrlContainer> running(int n, HookLog& log) {
        auto c = container(n, log);
        QString list;
        if (!c || !c->StartAll(list))
            return nullptr;
        const QString last = Name(n - 1, 2) + ":port 3 13 1";
        QElapsedTimer t;
        t.start();
        while (!log.events.contains(last) && t.elapsed() < Wait)
            QTest::qWait(20);
        if (!log.events.contains(last))
            return nullptr;
        return c;
    }

private slots:
    void initTestCase() {
        QJsonArray ifcs;
        for (int i = 0; i < Interfaces; ++i) {
            QJsonObject o = ZelSim::Interface(Ip(i), 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}},
                                              QStringLiteral("%1").arg(100 + i, 8, 10, QLatin1Char('0')));
            o["commandPort"] = 41797;
            o["rebootWait"] = 300;
            ifcs.append(o);
        }
        QVERIFY(sim.start(QJsonObject{{"interfaces", ifcs}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        ui = std::make_unique<ScriptedUiServices>();
        SetUiServices(ui.get());
    }

    void cleanupTestCase() {
        TCtrl::SetVariant(TCtrl::Variant::Control);
        sim.stop();
    }

    void init() { TCtrl::SetVariant(TCtrl::Variant::Control); }

    // The reboot wait is read from the interface at creation: 300 + 2000.
    void connectionsAndStart() {
        HookLog log;
        auto c = container(Interfaces, log);
        QVERIFY(c);
        QCOMPARE(c->GetConnection(1)->RebootWait, quint16(2300));
        QCOMPARE(c->AddConnection(QString(), Ip(0), KindNet), -1);
        QCOMPARE(c->Count(), 20);
        QVERIFY(!c->GetConnection(0) && !c->GetConnection(21));
        QCOMPARE(c->FindConnection(QString(), Ip(3)), c->GetConnection(4));
        QVERIFY(!c->FindConnection("other", Ip(3)));
        tzelbaserec* rec = nullptr;
        TCtrl* ctrl = nullptr;
        QVERIFY(c->LocateController(Name(5, 2), rec, ctrl));
        QCOMPARE(ctrl, c->GetConnection(6));
        QCOMPARE(rec->GetAddress(), quint8(2));
        QVERIFY(!c->FindController("nobody"));
        // A name given twice is not added again.
        tzelbaserec* first = c->GetConnection(1)->GetController(0);
        QVERIFY(!c->GetConnection(1)->AddController(Name(0, 1), std::make_unique<SimRec>(Name(0, 1), 1, &log), false, true,
                                                    false, false, {-1, -1, -1, -1}));
        QCOMPARE(c->GetConnection(1)->GetControllerCount(), 2);
        QCOMPARE(c->GetConnection(1)->FindController(Name(0, 1)), first);
        QCOMPARE(sim.control("get " + SimId(0, 1) + " srqmask"), QString("OK 0,1,0,0"));
        QString unavailable = "old";
        QVERIFY(c->StartAll(unavailable));
        QCOMPARE(unavailable, QString());
        // Every record reports its ports once, after DayChanged, on the main thread.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
                                         for (int i = 0; i < Interfaces; ++i)
                                             for (int a = 1; a <= 2; ++a)
                                                 if (!log.events.contains(Name(i, a) + ":port 3 13 1"))
                                                     return false;
                                         return true;
                                     }(), Wait);
        QVERIFY(log.events.indexOf(Name(7, 1) + ":day") < log.events.indexOf(Name(7, 1) + ":port 0 0 1"));
        QCOMPARE(log.count(Name(7, 1) + ":day"), 1);
        QVERIFY(!log.offMainThread);
    }

    // A connection without records is not started; a record that could not be set up is named.
    void inactiveRecords_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("unavailable");
        QTest::newRow("control centre") << int(TCtrl::Variant::Control) << true << "Z0_1;Z0_9;";
        QTest::newRow("daemon") << int(TCtrl::Variant::Turnward) << false << "Z0_1;";
        QTest::newRow("tray") << int(TCtrl::Variant::Pass) << false << "Z0_1;";
    }
    void inactiveRecords() {
        QFETCH(int, variant);
        QFETCH(bool, result);
        QFETCH(QString, unavailable);
        TCtrl::SetVariant(TCtrl::Variant(variant));
        HookLog log;
        TCtrlContainer c(0);
        QCOMPARE(c.AddConnection(QString(), Ip(0), KindNet), 1);
        QCOMPARE(c.AddConnection(QString(), Ip(1), KindNet), 2);
        QCOMPARE(c.AddConnection(QString(), Ip(2), KindNet), 3);
        // Nobody answers at addresses 9 and 8.
        TCtrl* first = c.GetConnection(1);
        first->AddController("Z0_1", std::make_unique<SimRec>("Z0_1", 9, &log), false, true, false, false, {-1, -1, -1, -1});
        first->AddController("Z0_2", std::make_unique<SimRec>("Z0_2", 2, &log), false, true, false, false, {-1, -1, -1, -1});
        first->AddController("Z0_9", std::make_unique<SimRec>("Z0_9", 8, &log), false, true, false, false, {-1, -1, -1, -1});
        QVERIFY(!first->GetController(0)->Active);
        QCOMPARE(first->GetController(0)->ErrorText.left(16), QString("Z0_1 error conne"));
        QVERIFY(first->GetController(1)->Active);
        c.GetConnection(3)->AddController("Z2_1", std::make_unique<SimRec>("Z2_1", 1, &log), false, true, false, true, {1, 2, 3, 4});
        QCOMPARE(sim.control("get " + SimId(2, 1) + " srqmask"), QString("OK 0,1,0,1"));
        QString list;
        QCOMPARE(c.StartAll(list), result);
        QCOMPARE(list, unavailable);
        QCOMPARE(first->Started, TCtrl::GetVariant() == TCtrl::Variant::Control);
        // No records: the control centre does not start it; the others start it and it ends at once.
        QCOMPARE(c.GetConnection(2)->Started, TCtrl::GetVariant() != TCtrl::Variant::Control);
        QVERIFY(c.GetConnection(2)->wait(Wait));
        QVERIFY(c.GetConnection(3)->Started);
        // An inactive record is never activated.
        QVERIFY(!first->ActivateServiceRequest(first->GetController(0)));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains("Z2_1:port 0 0 1"), Wait);
    }

    // Inputs changed at several controllers reach PortChanged on the main thread.
    void inputsReachTheMainThread() {
        HookLog log;
        auto c = running(Interfaces, log);
        QVERIFY(c);
        const QList<QPair<int, int>> changed{{0, 1}, {4, 2}, {11, 1}, {19, 2}};
        for (const auto& [i, a] : changed)
            QCOMPARE(sim.control(QStringLiteral("input %1 2 7 2").arg(SimId(i, a))), QString("OK"));
        for (const auto& [i, a] : changed)
            QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(i, a) + ":port 1 7 2"), Wait);
        QCOMPARE(log.events.filter(":port 1 7 2").size(), changed.size());
        QVERIFY(!log.offMainThread);
    }

    // Quiet controllers are not polled turn after turn: the thread waits on the connection and
    // asks each about once per IdlePollMs; a change and a refresh still come through.
    void quietConnectionWaits() {
        HookLog log;
        auto c = running(1, log);
        QVERIFY(c);
        sim.control("get " + SimId(0, 1) + " asked");
        QElapsedTimer t;
        t.start();
        QTest::qWait(TCtrl::IdlePollMs + TCtrl::IdlePollMs / 2);
        const int asked = sim.control("get " + SimId(0, 1) + " asked").mid(3).toInt();
        // Turning every MinTurnMs it would have been asked some 75 times.
        QVERIFY2(asked <= t.elapsed() / TCtrl::IdlePollMs + 2, qPrintable(QString::number(asked)));
        QCOMPARE(sim.control("input " + SimId(0, 2) + " 1 6 2"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(0, 2) + ":port 0 6 2"), Wait);
        log.events.clear();
        c->RefreshAll();
        QVERIFY(log.events.contains(Name(0, 1) + ":port 0 0 1")); // at once, on this thread
        QCOMPARE(sim.control("input " + SimId(0, 2) + " 1 6 1"), QString("OK"));
    }

    // A dropped interface: its records go into error, the thread reconnects after the reboot
    // wait and activates them again.
    void droppedInterfaceReconnects() {
        HookLog log;
        auto c = running(3, log);
        QVERIFY(c);
        log.events.clear();
        ScopedCapturingEventLog events;
        QCOMPARE(sim.control("ifc " + Ip(1) + " drop"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(1, 1) + ":error") >= 1 && log.count(Name(1, 2) + ":error") >= 1, Wait);
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(1, 1) + ":up") == 1 && log.count(Name(1, 2) + ":up") == 1, Wait);
        // After the reconnect every port is reported again.
        QTRY_VERIFY_WITH_TIMEOUT(log.events.indexOf(Name(1, 2) + ":port 0 0 1") > log.events.indexOf(Name(1, 2) + ":up"), Wait);
        QVERIFY(!c->GetConnection(2)->GetController(0)->Error);
        QCOMPARE(log.count(Name(0, 1) + ":error"), 0);
        QCOMPARE(log.count(Name(2, 2) + ":error"), 0);
        QVERIFY(!log.offMainThread);
        // Each record's fault once in the event log, its end once; the reconnect's own calls not.
        for (int a = 1; a <= 2; ++a) {
            QCOMPARE(Entries(events, EventType::Error, Name(1, a)), 1);
            QCOMPARE(Entries(events, EventType::Information, Name(1, a) + " is up again"), 1);
        }
        QCOMPARE(Entries(events, EventType::Error), 2);
    }

    // A silent controller beside an answering one: only it goes into error, and when it
    // answers again its service requests are activated again.
    void silentController() {
        HookLog log;
        auto c = running(2, log);
        QVERIFY(c);
        ScopedCapturingEventLog events;
        QCOMPARE(sim.control("silent " + SimId(0, 2) + " on"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(0, 2) + ":error") >= 1, Wait);
        // The simulator forgets the mask as a reboot would; the revived controller gets it back.
        QCOMPARE(sim.control("reboot " + SimId(0, 2)), QString("OK"));
        QCOMPARE(sim.control("get " + SimId(0, 2) + " srqmask"), QString("OK 0,0,0,0"));
        // The answering one goes on being polled meanwhile.
        QCOMPARE(sim.control("input " + SimId(0, 1) + " 1 5 2"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(0, 1) + ":port 0 5 2"), Wait);
        QCOMPARE(sim.control("silent " + SimId(0, 2) + " off"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(0, 2) + ":up") == 1, Wait);
        QCOMPARE(sim.control("get " + SimId(0, 2) + " srqmask"), QString("OK 0,1,0,0"));
        QCOMPARE(log.count(Name(0, 1) + ":error"), 0);
        QCOMPARE(log.count(Name(0, 1) + ":up"), 0);
        // However many probes went unanswered: one entry for the fault, one for its end.
        QCOMPARE(Entries(events, EventType::Error), 1);
        QCOMPARE(Entries(events, EventType::Error, Name(0, 2)), 1);
        QCOMPARE(Entries(events, EventType::Information), 1);
    }

    // A controller that stopped answering is asked aside, on a connection of its own: its
    // neighbour's changes come through in their normal time, not after the probe's time-out, as
    // long as it stays silent; once it answers again it is found and activated again, also
    // after the interface dropped the probe's connection.
    void silentNeighbourDelaysOnlyItself() {
        HookLog log;
        auto c = running(2, log);
        QVERIFY(c);
        TCtrl* ctrl = c->GetConnection(2);
        // Milliseconds from each of n input changes at the answering controller to its report.
        const auto changes = [&](int n) {
            std::vector<double> ms;
            for (int k = 0; k < n; ++k) {
                const QString state = k % 2 ? "1" : "2";
                const QString wanted = Name(1, 1) + ":port 0 8 " + state;
                const int before = log.count(wanted);
                QElapsedTimer t;
                t.start();
                if (sim.control("input " + SimId(1, 1) + " 1 8 " + state) != "OK")
                    return std::vector<double>{};
                while (log.count(wanted) == before && t.elapsed() < Wait)
                    QTest::qWait(1);
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            return ms;
        };
        const std::vector<double> answering = changes(10);
        QCOMPARE(sim.control("silent " + SimId(1, 2) + " on"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(1, 2) + ":error") >= 1, Wait);
        const std::vector<double> besideSilent = changes(20);
        QCOMPARE(log.count(Name(1, 1) + ":error"), 0);
        // The interface drops its connections, the probe's too: the probe makes a new one.
        QCOMPARE(sim.control("ifc " + Ip(1) + " drop"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(1, 1) + ":up") == 1, Wait);
        QCOMPARE(sim.control("silent " + SimId(1, 2) + " off"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(1, 2) + ":up") == 1, Wait);
        QCOMPARE(sim.control("get " + SimId(1, 2) + " srqmask"), QString("OK 0,1,0,0"));
        QCOMPARE(answering.size(), std::size_t(10));
        QCOMPARE(besideSilent.size(), std::size_t(20));
        const double timeout = ctrl->CommParam->Nettimeout2;
        qInfo("input change to its report, ms: neighbour answering median %.1f max %.1f; neighbour silent median %.1f "
              "max %.1f; the probe's time-out %.0f",
              Median(answering), *std::max_element(answering.begin(), answering.end()), Median(besideSilent),
              *std::max_element(besideSilent.begin(), besideSilent.end()), timeout);
        // Asked on the connection itself, the probe would hold most of these changes for part of
        // its time-out (half of it on the median).
        QVERIFY2(Median(besideSilent) < timeout / 4, qPrintable(QString::number(Median(besideSilent))));
    }

    // A hook or a device look on the connection's thread that throws: it is traced, the
    // connection goes on, and the device API's error events are on again after it.
    void throwingHooks() {
        HookLog log;
        TCtrlContainer c(0);
        QCOMPARE(c.AddConnection(QString(), Ip(3), KindNet), 1);
        TCtrl* ctrl = c.GetConnection(1);
        QVERIFY(ctrl->AddController(Name(3, 1), std::make_unique<ThrowingRec>(Name(3, 1), 1, &log), false, true, false,
                                    false, {-1, -1, -1, -1}));
        QString list;
        QVERIFY(c.StartAll(list));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(3, 1) + ":port 3 13 1"), Wait);
        QCOMPARE(sim.control("input " + SimId(3, 1) + " 2 3 2"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(3, 1) + ":port 1 3 2"), Wait);
        QVERIFY(ctrl->isRunning());
        bool errorEvents = false;
        ctrl->WithDevice([&] { errorEvents = ctrl->Api->ErrorEvents(); });
        QVERIFY(errorEvents);
        QCOMPARE(log.count(Name(3, 1) + ":error"), 0);
        QCOMPARE(sim.control("input " + SimId(3, 1) + " 2 3 1"), QString("OK"));
    }

    // A controller that answers the probe but refuses its activation (another installation
    // password after a restart) is tried again at most once a second, not in every turn.
    // Its lasting fault reaches the event log (and with it the service keeper) once, its end
    // once.
    void refusingControllerIsPaced() {
        HookLog log;
        auto c = running(7, log);
        QVERIFY(c);
        ScopedCapturingEventLog events;
        const auto count = [&](EventType type, const QString& text = QString()) { return Entries(events, type, text); };
        QCOMPARE(sim.control("userid " + SimId(6, 1) + " 77"), QString("OK"));
        QCOMPARE(sim.control("reboot " + SimId(6, 1)), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(6, 1) + ":error") >= 2, Wait);
        QTRY_COMPARE_WITH_TIMEOUT(count(EventType::Error, Name(6, 1)), 1, Wait);
        QElapsedTimer t;
        t.start();
        const int before = log.count(Name(6, 1) + ":error");
        QTest::qWait(3000);
        const int attempts = log.count(Name(6, 1) + ":error") - before;
        QVERIFY2(attempts <= t.elapsed() / 1000 + 1, qPrintable(QString::number(attempts)));
        QVERIFY(attempts >= 1);
        QCOMPARE(count(EventType::Error), 1);
        QCOMPARE(count(EventType::Information), 0);
        QVERIFY(c->GetConnection(7)->GetController(0)->ErrorText.contains("SRQ activation failed"));
        // Its neighbour is polled all the while.
        QCOMPARE(sim.control("input " + SimId(6, 2) + " 1 2 2"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(6, 2) + ":port 0 2 2"), Wait);
        QCOMPARE(sim.control("userid " + SimId(6, 1) + " 0"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Name(6, 1) + ":up") == 1, Wait);
        QTest::qWait(1500);
        QCOMPARE(count(EventType::Information, Name(6, 1) + " is up again"), 1);
        QCOMPARE(count(EventType::Information), 1);
        QCOMPARE(count(EventType::Error), 1);
    }

    // The view's refresh while the connection's device is held (the probe of a controller in
    // error holds it for its whole time-out): it returns at once with the last known state, and
    // the connection's next poll reports every port again.
    void refreshWhileDeviceBusy() {
        HookLog log;
        auto c = running(1, log);
        QVERIFY(c);
        QCOMPARE(sim.control("input " + SimId(0, 1) + " 1 4 2"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(0, 1) + ":port 0 4 2"), Wait);
        std::atomic<bool> held{false}, released{false};
        std::thread holder([&] {
            c->GetConnection(1)->WithDevice([&] {
                held = true;
                std::this_thread::sleep_for(std::chrono::seconds(3));
            });
            released = true;
        });
        while (!held)
            std::this_thread::yield();
        log.events.clear();
        c->RefreshAll();
        const bool waited = released;
        const QStringList shown = log.events;
        holder.join();
        QVERIFY(!waited);
        QCOMPARE(shown.filter(":port 3 13 1").size(), 2);
        QVERIFY(shown.contains(Name(0, 1) + ":port 0 4 2"));
        QVERIFY(shown.contains(Name(0, 2) + ":port 0 4 1"));
        QTRY_COMPARE_WITH_TIMEOUT(log.events.filter(Name(0, 1) + ":port 0 4 2").size(), 2, Wait);
    }

    // RefreshAll on the main thread while the threads run: the control centre polls every record
    // with a full report, the tray collector's variant calls Spare3 only.
    void refreshAll_data() {
        QTest::addColumn<int>("variant");
        QTest::newRow("control centre") << int(TCtrl::Variant::Control);
        QTest::newRow("tray") << int(TCtrl::Variant::Pass);
    }
    void refreshAll() {
        QFETCH(int, variant);
        TCtrl::SetVariant(TCtrl::Variant(variant));
        HookLog log;
        auto c = running(2, log);
        QVERIFY(c);
        log.events.clear();
        c->RefreshAll();
        if (TCtrl::GetVariant() == TCtrl::Variant::Pass) {
            QCOMPARE(log.events.filter(":spare3").size(), 4);
            QCOMPARE(log.events.filter(":port").size(), 0);
        } else {
            QCOMPARE(log.events.filter(":port 3 13 1").size(), 4);
            QCOMPARE(log.events.filter(":spare3").size(), 0);
        }
    }

    // Records whose poll ignores a failed call: only the tray collector's variant notices the
    // dropped interface, through the deadly-error check, and reconnects.
    void deadlyErrorCheck_data() {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("ups");
        QTest::newRow("tray reconnects") << int(TCtrl::Variant::Pass) << 1;
        QTest::newRow("daemon does not look") << int(TCtrl::Variant::Turnward) << 0;
    }
    void deadlyErrorCheck() {
        QFETCH(int, variant);
        QFETCH(int, ups);
        TCtrl::SetVariant(TCtrl::Variant(variant));
        struct UpRec : tzelbaserec {
            using tzelbaserec::tzelbaserec;
            int ups = 0;
            void ControllerUp() override { ++ups; }
            void Poll() override {
                TServiceRequest r;
                GetApi()->SetController(Name, Address);
                GetApi()->GetServiceRequest(r);
            }
        };
        TCtrlContainer c(0);
        QCOMPARE(c.AddConnection(QString(), Ip(5), KindNet), 1);
        auto* rec = static_cast<UpRec*>(c.GetConnection(1)->AddController("Z5_1", std::make_unique<UpRec>("Z5_1", 1), false,
                                                                           false, true, false, {-1, -1, -1, -1}));
        QVERIFY(rec);
        QString list;
        QVERIFY(c.StartAll(list));
        QTest::qWait(300);
        QCOMPARE(sim.control("ifc " + Ip(5) + " drop"), QString("OK"));
        if (ups) {
            QTRY_COMPARE_WITH_TIMEOUT(rec->ups, ups, Wait);
            QCOMPARE(sim.control("get " + SimId(5, 1) + " srqmask"), QString("OK 0,0,1,0"));
        } else {
            QTest::qWait(3500); // longer than the reboot wait
            QCOMPARE(rec->ups, 0);
        }
    }

    // One network through the comm server.
    void throughCommServer() {
        tavtest::TavComm comm;
        QVERIFY(comm.start());
        const quint16 port = comm.port();
        TTavikApi::SetClientFactory([port](const QString& host) { return std::make_unique<TClient>(host, port, 5000); });
        HookLog log;
        {
            auto c = container(1, log, "127.0.0.1", KindNetOnServer);
            QVERIFY(c);
            QCOMPARE(c->GetConnection(1)->RebootWait, quint16(2300));
            QString list;
            QVERIFY(c->StartAll(list));
            QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(0, 2) + ":port 3 13 1"), Wait);
            QCOMPARE(sim.control("input " + SimId(0, 1) + " 1 9 2"), QString("OK"));
            QTRY_VERIFY_WITH_TIMEOUT(log.events.contains(Name(0, 1) + ":port 0 9 2"), Wait);
        }
        TTavikApi::SetClientFactory(nullptr);
        QCOMPARE(sim.control("get " + SimId(0, 1) + " srqmask"), QString("OK 0,0,0,0"));
    }

    // The container destroyed while hooks run and one interface is silent: no deadlock, no
    // thread left, the zero mask at every answering controller.
    void shutdown() {
        const int before = ThreadCount();
        for (int round = 0; round < 20; ++round) {
            HookLog log;
            {
                auto c = container(Interfaces, log);
                QVERIFY(c);
                QString list;
                QVERIFY(c->StartAll(list));
                QCOMPARE(sim.control("ifc " + Ip(round) + " silent on"), QString("OK"));
                QTRY_VERIFY_WITH_TIMEOUT(log.events.size() > 40 + round, Wait);
            }
            QCOMPARE(sim.control("ifc " + Ip(round) + " silent off"), QString("OK"));
            for (int i = 0; i < Interfaces; ++i)
                if (i != round)
                    for (int a = 1; a <= 2; ++a)
                        QCOMPARE(sim.control("get " + SimId(i, a) + " srqmask"), QString("OK 0,0,0,0"));
            QTRY_COMPARE_WITH_TIMEOUT(ThreadCount(), before, 10000);
        }
    }
};

QTEST_GUILESS_MAIN(CtrlSimTest)
#include "tst_ctrl_sim.moc"
