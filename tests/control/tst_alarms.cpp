// The alarm engine on a fresh database with the clock in the test's hand: escalation, reset,
// acknowledge, hardware alarms, the rows of tblalarm, tree marks and sounds.
#include "control/alarms.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/platform/sound.h"
#include "foundation/platform/uiservices.h"
#include "tests/control/recordingview.h"
#include "tests/support/commitfailure.h"
#include "tests/support/testdb.h"

#include <QDataStream>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <memory>

using namespace tav;
using tav::test::ScopedClientDatabase;
using tav::test::ScopedCommitFailure;
using tav::test::ScopedTestDatabase;
using tav::test::RecordingView;

namespace {

// A controller record standing in for the one a connection holds.
class Rec : public tzelbaserec {
public:
    using tzelbaserec::tzelbaserec;
};

const QDateTime Start(QDate(2026, 3, 2), QTime(8, 0, 0));

// A writer and a probe for the alarm store: each call is recorded ("action" or "action again",
// "probe"); while `away` is set, or for the action named in `failing`, the call fails as a lost
// connection does.
struct ScriptedDatabase {
    QStringList calls;
    bool away = false;
    QString failing;
    QString refused; // fails with an error that is no lost connection
    void fail() const { throw Lost(); }
    static EDatabaseError Lost() { return EDatabaseError("Error reading data from the connection.", 0, 0, true); }
    TAlarmStore::Writer writer() {
        return [this](const TAlarmRow& row, bool again) {
            calls << row.Action + (again ? " again" : "");
            if (away || row.Action == failing)
                fail();
            if (row.Action == refused)
                throw EDatabaseError("injected commit failure");
        };
    }
    TAlarmStore::Probe probe() {
        return [this] {
            calls << "probe";
            return !away;
        };
    }
};

TAlarmRow Row(const QString& action) {
    TAlarmRow row;
    row.ZelId = "Z1";
    row.ZelNo = 1;
    row.Input = true;
    row.PortNo = 5;
    row.Time = Start;
    row.Action = action;
    return row;
}

} // namespace

class AlarmsTest : public QObject {
    Q_OBJECT

    QDateTime now;
    std::unique_ptr<ScopedTestDatabase> db;
    std::unique_ptr<RecordingView> view;
    std::unique_ptr<TAlarmEngine> engine;
    TRecordingSoundPlayer player;
    QTemporaryDir iniDir;
    ScopedScriptedUi ui;

    // A port definition of controller Z1, sub-unit 1: input port 5 (alarm state ON) and output port 3.
    void portDef(int port, bool input, int first, int second, int reset, int secondPort = 0, const QString& flags = "FFFF") {
        db->exec(QStringLiteral("insert into tblportdef (zelid, zelno, input, portno, portname, alarmstate, resetalarm, "
                                "firstalarm, secondalarm, secondport, playfirstsound, playsecondsound, emailfirst, "
                                "emailsecond) values ('Z1', 1, '%1', %2, 'Port %2', 2, %3, %4, %5, %6, '%7', '%8', '%9', '%10')")
                     .arg(input ? "T" : "F").arg(port).arg(reset).arg(first).arg(second).arg(secondPort)
                     .arg(flags[0]).arg(flags[1]).arg(flags[2]).arg(flags[3]));
    }
    // The alarm rows so far: "seconds after start:text".
    QStringList rows() {
        QStringList out;
        for (const QString& r : db->rows("select alarmtime, actionfield, zelid, zelno, input, portno from tblalarm "
                                         "order by alarmtime")) {
            const QStringList f = r.split('|');
            const QDateTime t = QDateTime::fromString(f[0], "dd.MM.yyyy HH:mm:ss");
            out << QStringLiteral("%1:%2").arg(Start.secsTo(t))
                       .arg(f[1]);
        }
        return out;
    }
    // Port 5 in main alarm since second 1 (port 6 defined beside it, without alarm, when asked)
    // and Z1's record in error, its fault not yet told to the engine.
    std::unique_ptr<Rec> mainAlarmThenFault(bool quietPort) {
        portDef(5, true, 0, 1, 0, -1);
        if (quietPort)
            portDef(6, true, 0, 0, 0, -1);
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        tickAt(1.5);
        auto rec = std::make_unique<Rec>("Z1", 1);
        rec->SetError("Error %", "Z1");
        return rec;
    }
    void tickAt(double seconds) {
        now = Start.addMSecs(qint64(seconds * 1000));
        engine->Thread().tick(now);
    }

private slots:
    void initTestCase() {
        SetAlarmClock([this] { return now; });
        SetSoundPlayer(&player);
        SetCommandLine({"INIDIR=" + iniDir.path()});
    }
    void cleanupTestCase() {
        SetAlarmClock(nullptr);
        SetSoundPlayer(nullptr);
        ResetCommandLine();
    }
    void init() {
        now = Start;
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        view = std::make_unique<RecordingView>();
        engine = std::make_unique<TAlarmEngine>(view.get());
        player.Clear();
    }
    void cleanup() {
        engine.reset();
        db.reset();
    }

    void delayCodes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("seconds");
        const int expected[] = {0, 1, 10, 30, 60, 120, 300, 600, 1800, 3600, 0};
        for (int c = 0; c <= 10; ++c)
            QTest::newRow(qPrintable(QString::number(c))) << c << expected[c];
        QTest::newRow("-1") << -1 << 0;
    }
    void delayCodes() {
        QFETCH(int, code);
        QFETCH(int, seconds);
        QCOMPARE(AlarmDelaySeconds(code), seconds);
    }

    void escalation_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QList<double>>("ticks");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("main only after 30 s") << 0 << 3 << QList<double>{0.5, 29.5, 30.5, 60}
                                            << QStringList{"30:Hauptalarm"};
        QTest::newRow("pre at 10, main at 20") << 2 << 2 << QList<double>{9.5, 10.5, 19.5, 20.5, 40}
                                               << QStringList{"10:Voralarm", "20:Hauptalarm"};
        QTest::newRow("code 10 fires on the next tick") << 10 << 0 << QList<double>{0.5, 1}
                                                        << QStringList{"0:Voralarm"};
        // A late turn finds both steps due: the pre-alarm still comes, then the main alarm.
        QTest::newRow("both due in one late tick") << 1 << 1 << QList<double>{5, 5.5, 10}
                                                   << QStringList{"5:Voralarm", "5:Hauptalarm"};
        QTest::newRow("code 10 twice: both on the next tick") << 10 << 10 << QList<double>{0.5, 1, 2}
                                                              << QStringList{"0:Voralarm", "0:Hauptalarm"};
    }
    void escalation() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QList<double>, ticks);
        QFETCH(QStringList, expected);
        portDef(5, true, first, second, 0);
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        QVERIFY(engine->Thread().FindAlarm("Z1", 1, 5, true));
        for (double t : ticks)
            tickAt(t);
        // Rows of one turn share their time: the list shows their order.
        QStringList stored = rows(), wanted = expected;
        stored.sort();
        wanted.sort();
        QCOMPARE(stored, wanted);
        QStringList shown;
        for (const QString& line : view->lines) {
            QVERIFY(line.startsWith("Z1|") && line.endsWith("|Port 5|"));
            shown << line.section('|', 1, 1);
        }
        QStringList steps;
        for (const QString& e : expected)
            steps << e.section(':', 1);
        QCOMPARE(shown, steps);
    }

    // Leaving the alarm state: resetalarm 0 keeps the alarm shown, 1 resets it at once.
    void leaveAlarmState_data() {
        QTest::addColumn<int>("reset");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("state");
        QTest::newRow("resetalarm 0") << 0 << QStringList{"10:Voralarm"} << 1;
        QTest::newRow("resetalarm 1") << 1 << QStringList{"10:Voralarm", "12:Rücksetzen"} << 0;
    }
    void leaveAlarmState() {
        QFETCH(int, reset);
        QFETCH(QStringList, expected);
        QFETCH(int, state);
        portDef(5, true, 2, 2, reset);
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        tickAt(10.5);
        now = Start.addSecs(12);
        engine->PortAlarmCheck("Z1", 0, 5, PortOff);
        tickAt(12);
        tickAt(60); // the main alarm was cancelled either way
        QCOMPARE(rows(), expected);
        QCOMPARE(int(engine->Thread().FindAlarm("Z1", 1, 5, true)->GetAlarmState()), state);
    }

    // Acknowledged while the port is still in its alarm state: reset, then the escalation again.
    void acknowledgeRestarts() {
        portDef(5, true, 2, 2, 0);
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        tickAt(10.5);
        tickAt(20.5);
        now = Start.addSecs(30);
        engine->Acknowledge("Z1", 1, true, 5);
        tickAt(30.5);
        tickAt(40.5);
        tickAt(50.5);
        QCOMPARE(rows(), (QStringList{"10:Voralarm", "20:Hauptalarm", "30:Rücksetzen", "40:Voralarm", "50:Hauptalarm"}));
    }

    // A hardware alarm over a main alarm: one "Hardware" row however often the controller
    // fails, and the main alarm restored and signalled when it answers again.
    void hardwareOverMain() {
        const auto failing = mainAlarmThenFault(true);
        Rec& rec = *failing;
        now = Start.addSecs(5);
        engine->ControllerError(rec);
        tickAt(5);
        engine->ControllerError(rec);
        tickAt(6);
        QVERIFY(view->events.contains("buttons Z1 0"));
        QVERIFY(view->events.contains("state Steuerung: Z1 Fehler: keine Verbindung"));
        rec.Error = false;
        now = Start.addSecs(8);
        engine->ControllerUp(rec);
        tickAt(8);
        tickAt(9);
        QCOMPARE(rows(), (QStringList{"1:Hauptalarm", "5:Hardware", "5:Hardware", "8:Hauptalarm", "8:Rücksetzen"}));
        QCOMPARE(int(engine->Thread().FindAlarm("Z1", 1, 5, true)->GetAlarmState()), 2);
        QVERIFY(view->events.contains("buttons Z1 1"));
        // The state line no longer shows the error the controller recovered from.
        QCOMPARE(view->events.filter(QRegularExpression("^state ")).last(), QString("state "));
    }

    // A fault shorter than a turn (in error and answering again before the next turn) signals
    // nothing: no "Hardware" row, no "Rücksetzen" for the ports that had no alarm, and the port
    // in main alarm stays in it without a second row.
    void shortControllerFault() {
        const auto failing = mainAlarmThenFault(true);
        Rec& rec = *failing;
        engine->ControllerError(rec);
        rec.Error = false;
        engine->ControllerUp(rec);
        tickAt(2);
        tickAt(3);
        QCOMPARE(rows(), QStringList{"1:Hauptalarm"});
        QCOMPARE(int(engine->Thread().FindAlarm("Z1", 1, 5, true)->GetAlarmState()), 2);
        QVERIFY(!engine->Thread().FindAlarm("Z1", 1, 6, true)->HardwareAlarmOn);
    }

    // The engine's reads (port definitions, hardware ports, tree marks) leave no transaction
    // open behind them: a long-running control centre holds back no garbage collection.
    void readsLeaveNothingOpen() {
        const auto failing = mainAlarmThenFault(false);
        Rec& rec = *failing;
        engine->ControllerError(rec);
        tickAt(3);
        QCOMPARE(rows(), (QStringList{"1:Hauptalarm", "3:Hardware"}));
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
    }

    // Another controller coming up leaves the error of one still in error standing.
    void stateLineKeepsOtherError() {
        Rec z1("Z1", 1), z2("Z2", 2);
        z1.SetError("Error %", "Z1");
        engine->ControllerError(z1);
        engine->ControllerUp(z2);
        QCOMPARE(view->events.filter(QRegularExpression("^state ")),
                 QStringList{"state Steuerung: Z1 Fehler: keine Verbindung"});
        z1.Error = false;
        engine->ControllerUp(z1);
        QCOMPARE(view->events.filter(QRegularExpression("^state ")).last(), QString("state "));
    }

    // Acknowledging a hardware alarm needs the controller's record, not in error.
    void acknowledgeHardware() {
        portDef(6, true, 0, 0, 0, -1);
        Rec rec("Z1", 1);
        rec.SetError("Error %", "Z1");
        engine->ControllerError(rec);
        tickAt(1);
        engine->Acknowledge("Z1", 1, true, 6); // no container: no record
        tickAt(2);
        QVERIFY(engine->Thread().FindAlarm("Z1", 1, 6, true)->HardwareAlarmOn);
        QCOMPARE(rows(), QStringList{"1:Hardware"});
    }

    // TavControl's record: every report goes to the view; a refresh the operator asked for
    // raises no alarm, the first report after creation does.
    void recordReports() {
        portDef(5, true, 0, 1, 0);
        TMyRec rec("Z1", 1, engine.get());
        QByteArray status(tzelrec::StatusSize, '\0');
        status[4] = char(0x04); // word 0 entry 5: input 5 of sub-unit 1 on
        status[12] = char(0x04);
        rec.ForceAll = false;
        rec.ForceRefresh();
        rec.ApplyStatus(reinterpret_cast<const quint8*>(status.constData()));
        QVERIFY(view->events.contains("port Z1 0 5 2"));
        QCOMPARE(engine->Thread().Count(), 0);
        rec.ForceAll = true;
        rec.ApplyStatus(reinterpret_cast<const quint8*>(status.constData()));
        QCOMPARE(engine->Thread().Count(), 1);
        // A reconnect does not force a full report in the control centre.
        rec.ControllerUp();
        QVERIFY(!rec.ForceAll && !rec.ForceRefreshFlag);
        QVERIFY(view->events.contains("buttons Z1 1"));
    }

    void portWithoutDefinition() {
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        engine->PortAlarmCheck("Z2", 1, 3, PortOn);
        tickAt(100);
        QCOMPARE(engine->Thread().Count(), 0);
        QVERIFY(engine->LogAlarm("Z1", 1, "Voralarm", 5, true));
        QCOMPARE(rows(), QStringList{});
        QVERIFY(view->lines.isEmpty());
    }

    // A long mail error fits the column.
    void longActionText() {
        portDef(5, true, 0, 0, 0);
        const QString text = "EMail " + QString(54, QLatin1Char('x'));
        QVERIFY(engine->LogAlarm("Z1", 1, text, 5, true));
        QCOMPARE(rows(), QStringList{"0:" + text.left(50)});
        QVERIFY(view->lines.first().contains(text)); // the list shows it whole
    }

    // A computer name longer than the station column: every row is still written, the name cut
    // as the action text is. The test gets a host name of its own (a UTS namespace of its own).
    void longComputerName() {
        char original[256] = {0};
        QVERIFY(::gethostname(original, sizeof original - 1) == 0);
        if (::unshare(CLONE_NEWUTS) != 0)
            QSKIP("no namespace of its own for the host name (needs root)");
        const QByteArray name = "station-of-the-control-room-in-building-seven.example.test";
        QVERIFY(name.size() > AlarmStationSize);
        QVERIFY(::sethostname(name.constData(), size_t(name.size())) == 0);
        portDef(5, true, 0, 0, 0);
        const bool logged = engine->LogAlarm("Z1", 1, "Voralarm", 5, true);
        ::sethostname(original, strlen(original));
        QVERIFY(logged);
        QCOMPARE(db->rows("select actionfield, station from tblalarm"),
                 QStringList{"Voralarm|" + QString::fromLatin1(name.left(AlarmStationSize))});
    }

    // Tree marks on the nearest folder above the port entry, and the window action.
    void treeMarkAndWindow() {
        portDef(5, true, 0, 1, 1);
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (1, null, 'Haus', 0)");
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (2, 1, 'Gruppe', 1)");
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (3, 2, 'Tuer', 2)");
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (4, null, 'Keller', 0)");
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (5, 4, 'Tuer', 2)");
        db->exec("insert into tblnodeport (id, zelid, zelno, input, portno) values (3, 'Z1', 1, 'T', 5)");
        db->exec("insert into tblnodeport (id, zelid, zelno, input, portno) values (5, 'Z1', 1, 'T', 5)");
        db->exec("insert into tbldefaults (keyfield, valuefield) values ('Alarmaction', '2')");
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        tickAt(1.5);
        QCOMPARE(engine->MarkedNodes(), (std::set<int>{1, 4}));
        QVERIFY(view->events.contains("window 2"));
        engine->PortAlarmCheck("Z1", 0, 5, PortOff);
        tickAt(2);
        QVERIFY(engine->MarkedNodes().empty());
        QVERIFY(view->events.contains("mark 1 0") && view->events.contains("mark 4 0"));
    }

    // The store keeps the rows while the database is away, tries again every RetryMs and then
    // writes them in the order they came; the state changes once each way.
    void storeKeepsRowsUntilBack() {
        ScriptedDatabase dbs;
        TAlarmStore store(dbs.writer(), dbs.probe());
        QStringList changes;
        store.OnChange = [&](bool away) { changes << (away ? "away" : "back"); };
        QVERIFY(store.Add(Row("A"), 0));
        dbs.away = true;
        QVERIFY(!store.Add(Row("B"), 1000));
        QVERIFY(!store.Add(Row("C"), 2000)); // kept without an attempt
        QCOMPARE(dbs.calls, (QStringList{"A", "B"}));
        QVERIFY(store.DatabaseAway());
        store.Retry(5999); // not due yet
        QCOMPARE(dbs.calls.size(), 2);
        store.Retry(6000);
        QCOMPARE(dbs.calls, (QStringList{"A", "B", "B again"}));
        dbs.away = false;
        store.Retry(10999);
        QCOMPARE(store.Kept(), 2);
        store.Retry(11000);
        // B failed before, so it is written only when not there yet; C never reached the engine.
        QCOMPARE(dbs.calls, (QStringList{"A", "B", "B again", "B again", "C"}));
        QCOMPARE(store.Kept(), 0);
        QVERIFY(!store.DatabaseAway());
        QCOMPARE(changes, (QStringList{"away", "back"}));
        store.Retry(20000); // nothing to do
        QVERIFY(store.Add(Row("D"), 20000));
        QCOMPARE(dbs.calls.last(), QString("D"));
    }

    // A write that fails halfway through the kept rows: those written are gone, the failed one
    // and those after it stay in their order.
    void storeFailureMidway() {
        ScriptedDatabase dbs;
        TAlarmStore store(dbs.writer(), dbs.probe());
        dbs.away = true;
        store.Add(Row("A"), 0);
        for (const char* action : {"B", "C", "D"})
            store.Add(Row(action), 0);
        dbs.away = false;
        dbs.failing = "C";
        store.Retry(TAlarmStore::RetryMs);
        QCOMPARE(store.Kept(), 2);
        QVERIFY(store.DatabaseAway());
        dbs.failing.clear();
        dbs.calls.clear();
        store.Retry(2 * TAlarmStore::RetryMs);
        QCOMPARE(dbs.calls, (QStringList{"C again", "D"}));
        QVERIFY(!store.DatabaseAway());

        // A row refused for a reason of its own stays; it does not hold back the rows after it.
        dbs.refused = "E";
        QVERIFY(!store.Add(Row("E"), 20000));
        QVERIFY(!store.Add(Row("F"), 20000));
        QVERIFY(!store.DatabaseAway());
        store.Retry(25000);
        QCOMPARE(dbs.calls.mid(2), (QStringList{"E", "E again", "F"}));
        QCOMPARE(store.Kept(), 1);
        dbs.refused.clear();
        store.Retry(30000);
        QCOMPARE(dbs.calls.last(), QString("E again"));
        QCOMPARE(store.Kept(), 0);
    }

    // A failed read alone makes the database away; with nothing kept, the retry probes it.
    void storeProbesAfterFailedRead() {
        ScriptedDatabase dbs;
        TAlarmStore store(dbs.writer(), dbs.probe());
        int changes = 0;
        store.OnChange = [&](bool) { ++changes; };
        dbs.away = true;
        store.Failed(ScriptedDatabase::Lost(), 0);
        store.Failed(ScriptedDatabase::Lost(), 100);
        QCOMPARE(changes, 1);
        QVERIFY(!store.Add(Row("A"), 200)); // kept behind the failure, no attempt
        QVERIFY(dbs.calls.isEmpty());
        store.Retry(5100);
        QCOMPARE(dbs.calls, QStringList{"A"});
        dbs.away = false;
        store.Retry(10100);
        QCOMPARE(dbs.calls, (QStringList{"A", "A again"}));
        store.Failed(ScriptedDatabase::Lost(), 20000);
        store.Retry(25000);
        QCOMPARE(dbs.calls.last(), QString("probe"));
        QVERIFY(!store.DatabaseAway());
        QCOMPARE(changes, 4);
    }

    // The kept rows are in the workstation's file too: a program killed while the database was
    // away writes them at its next start, each once, also the one whose write may have reached
    // the database; the file is gone then. Another database's rows are left alone.
    void storeFileSurvivesKill() {
        QTemporaryDir dir;
        const QString file = dir.filePath("TavControl.alarms");
        ScriptedDatabase dbs;
        {
            TAlarmStore killed(dbs.writer(), dbs.probe());
            QVERIFY(killed.UseFile(file, "server/41800:/data/TAV.FDB"));
            dbs.away = true;
            killed.Add(Row("A"), 0);
            killed.Add(Row("B"), 100);
            QVERIFY(QFile::exists(file));
        } // killed: nothing more of it runs
        dbs.away = false;
        dbs.calls.clear();
        TAlarmStore other(dbs.writer(), dbs.probe());
        QVERIFY(other.UseFile(file, "server/41800:/data/OTHER.FDB"));
        QCOMPARE(other.Kept(), 0);
        TAlarmStore next(dbs.writer(), dbs.probe());
        QVERIFY(next.UseFile(file, "server/41800:/data/TAV.FDB"));
        QCOMPARE(next.Kept(), 2);
        next.Retry(TAlarmStore::RetryMs);
        QCOMPARE(dbs.calls, (QStringList{"A again", "B again"}));
        QVERIFY(!QFile::exists(file));
    }

    // A row written again after a failure is not stored twice: the commit may have reached the
    // engine although the program saw an error.
    void writeAgainStoresOnce() {
        TAlarmRow row = Row("Voralarm");
        row.Time = Start.addMSecs(123);
        WriteAlarmRow(row, false);
        WriteAlarmRow(row, true);
        QCOMPARE(rows(), QStringList{"0:Voralarm"});
        TAlarmRow main = row;
        main.Action = "Hauptalarm"; // the same turn's next step is a row of its own
        WriteAlarmRow(main, true);
        QCOMPARE(rows().size(), 2);
    }

    // While the database cannot be read the ports alarm and are marked in the tree as last
    // read: every step is shown and kept; once the database answers again each row is written
    // once, the line event's person read then.
    void alarmsWhileDatabaseUnreadable() {
        portDef(5, true, 2, 2, 0);
        db->exec("insert into tbldefaults (keyfield, valuefield) values ('Alarmaction', '1')");
        db->exec("insert into tblperson (persid, firstname, lastname) values ('P1', 'Anna', 'Berg')");
        const TKeyBytes key{161, 0, 0, 0, 42, 0, 0, 255};
        db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', 'P1', 0, 0, 1)")
                     .arg(FormatKeyNumber(key)));
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (1, null, 'Haus', 0)");
        db->exec("insert into tblnodes (id, nodeparent, nodetext, rectype) values (2, 1, 'Tuer', 1)");
        db->exec("insert into tblnodeport (id, zelid, zelno, input, portno) values (2, 'Z1', 1, 'T', 5)");
        QVERIFY(engine->LoadPortDefs());
        engine->DoWindowAction(); // as the program's start, reads the window action
        TTavClientDatabase unattached; // every access fails
        {
            ScopedClientDatabase away(&unattached);
            engine->PortAlarmCheck("Z1", 0, 5, PortOn);
            QVERIFY(engine->Thread().FindAlarm("Z1", 1, 5, true));
            tickAt(10.5);
            tickAt(15);
            engine->LineEvent("Z1", 0, TCtrlTimeStamp{0xEA, 0x07, 3, 2, 8, 0, 15, 0}, QString(), key);
            tickAt(20.5);
            QCOMPARE(engine->Store().Kept(), 3);
            tickAt(30);
        }
        QCOMPARE(view->lines.size(), 3);
        QVERIFY(view->lines[0].contains("|Voralarm|") && view->lines[2].contains("|Hauptalarm|"));
        QVERIFY(rows().isEmpty());
        QCOMPARE(engine->MarkedNodes(), std::set<int>{1}); // where the port is, as read at the start
        tickAt(34); // the next attempt is not due yet
        QVERIFY(rows().isEmpty());
        tickAt(35.5);
        QCOMPARE(rows(), (QStringList{"10:Voralarm", "15:P1", "20:Hauptalarm"}));
        tickAt(60);
        QCOMPARE(rows().size(), 3);
        // No box stood in the way of an alarm, and both alarm steps took the window action as
        // read before the database went away.
        QCOMPARE(ui.texts(), QStringList{});
        QCOMPARE(view->events.filter(QRegularExpression("^window ")), QStringList(3, "window 1"));
    }

    // A write that the engine refuses keeps the row; the next attempt stores it once.
    void refusedCommitKeepsRow() {
        portDef(5, true, 0, 1, 0);
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        {
            ScopedCommitFailure failure(*db);
            failure.arm();
            tickAt(1.5);
            QCOMPARE(engine->Store().Kept(), 1);
            tickAt(7);
            QCOMPARE(engine->Store().Kept(), 1);
            failure.disarm();
        }
        tickAt(13);
        QCOMPARE(engine->Store().Kept(), 0);
        QCOMPARE(rows(), QStringList{"1:Hauptalarm"});
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
    }

    void sounds_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("hardware");
        QTest::addColumn<QStringList>("played");
        QTest::newRow("pre-alarm, ini sound 1") << "TFFF" << 1 << 9 << false << QStringList{"/snd/pre.wav"};
        QTest::newRow("main alarm, ini sound 2") << "FTFF" << 0 << 1 << false << QStringList{"/snd/main.wav"};
        QTest::newRow("no flags") << "FFFF" << 0 << 1 << false << QStringList{};
        QTest::newRow("hardware plays the settings' Sound2") << "FTFF" << 0 << 0 << true << QStringList{"/db/hw.wav"};
    }
    void sounds() {
        QFETCH(QString, flags);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, hardware);
        QFETCH(QStringList, played);
        SetSound(1, "/snd/pre.wav");
        SetSound(2, "/snd/main.wav");
        QCOMPARE(GetSound(3, true), DefaultAlarmSound());
        QCOMPARE(GetSound(3, false), QString());
        db->exec("insert into tbldefaults (keyfield, valuefield) values ('Sound2', '/db/hw.wav')");
        portDef(5, true, first, second, 0, -1, flags);
        engine->PortAlarmCheck("Z1", 0, 5, PortOn);
        if (hardware) {
            // A port with both delays 0 gets no alarm from the port check; this one has sounds.
            auto alarm = std::make_unique<MYALARM>(engine.get(), "Z1", false, false, true, false, 0, 0, 5, true, 1);
            MYALARM* added = alarm.get();
            QCOMPARE(engine->Thread().AddAlarm("Z1", 1, std::move(alarm), 5, true), added);
            // A second one under the same key is freed; the first is kept and used.
            QCOMPARE(engine->Thread().AddAlarm(
                         "Z1", 1, std::make_unique<MYALARM>(engine.get(), "Z1", false, false, false, false, 0, 0, 5, true, 1), 5, true),
                     added);
            Rec rec("Z1", 1);
            rec.SetError("Error %", "Z1");
            engine->ControllerError(rec);
        }
        tickAt(1.5);
        QCOMPARE(player.Played(), played);
    }

    // The program's player: aplay on ALSA's null device plays a short WAV to its end.
    void aplayPlaysToTheEnd() {
        if (QStandardPaths::findExecutable("aplay").isEmpty())
            QSKIP("aplay is not installed (./tav installs alsa-utils)");
        QTemporaryDir dir;
        QFile f(dir.filePath("short.wav"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const quint32 samples = 800, rate = 8000, bytes = samples * 2;
        QDataStream out(&f);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + bytes);
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
        out.writeRawData("data", 4);
        out << bytes;
        out.writeRawData(QByteArray(int(bytes), '\0').constData(), int(bytes));
        f.close();
        TAplayPlayer aplay;
        aplay.SetDevice("null");
        QVERIFY(aplay.PlayAndWait(f.fileName(), 30000));
        QVERIFY(!aplay.PlayAndWait(dir.filePath("missing.wav"), 30000));
    }
};

QTEST_GUILESS_MAIN(AlarmsTest)
#include "tst_alarms.moc"
