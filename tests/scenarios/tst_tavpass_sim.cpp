// The tray collector with its real control threads against two simulated controllers, on a
// database at the collector's schema version: decisions at a come and a go line for a person and
// for a group, the contingent's free places with the alarm output, the start-up replay of the
// controllers' protocols, the end through Notabox when a controller goes silent, and a collector
// killed (SIGKILL) at random moments while the doors are used.
// The test executable is its own collector process: "--collector <database file>" runs one
// until it is killed.
#include "antipassback/notabox.h"
#include "antipassback/passrec.h"
#include "antipassback/traycollector.h"
#include "controllers/deviceapi.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "tests/antipassback/trayfixture.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <array>
#include <csignal>
#include <cstdio>

using namespace tav;
using namespace tav::test;
using tavtest::ZelSim;

namespace {
constexpr int kWaitMs = 60000; // generous: the machine may be loaded
// Between the accesses of the replay: each controller's clock offset is read to the second and at
// its own moment, so offsets of two controllers may differ by a second.
constexpr int kAccessGapMs = 2100;

QString Ip() { return ZelSim::LoopbackAddress(33); }
QString Sim(int address) { return Ip() + "/" + QString::number(address); }
QString KeyHex(int n) { return QStringLiteral("A10000000000%1FF").arg(n, 2, 16, QLatin1Char('0')).toUpper(); }

// The collector process: the database file opened, the collector started, "READY" on stdout, and
// then it runs until it is killed.
int collectorProcess(const QString& file)
{
    PrepareTestEngine(); // the parent's engine folders, inherited
    ScopedScriptedUi ui;
    TTavClientDatabase db;
    try {
        db.Open(file, QStringLiteral("masterkey"));
    } catch (const EDatabaseError& e) {
        std::printf("open failed: %s\n", e.what());
        return 2;
    }
    ClientDatabase = &db;
    TCtrl::SetVariant(TCtrl::Variant::Pass);
    TTavikApi::SetVariant(TTavikApi::Variant::Pass);
    SetCommandLine({"USRID=0"});
    RecordingTray tray;
    TDeviceAlarmOutput output;
    TTavPassCollector collector(tray, output, QString());
    if (!collector.Start())
        return 1;
    std::printf("READY\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// A collector process of the test's database, killed with SIGKILL when asked.
class CollectorProcess {
public:
    explicit CollectorProcess(QString file) : m_file(std::move(file)) {}
    ~CollectorProcess() { kill(); }

    bool start()
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--collector"), m_file});
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            if (m_process->canReadLine() || m_process->waitForReadyRead(50)) {
                if (m_process->readLine().startsWith("READY"))
                    return true;
                continue;
            }
            if (m_process->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }

    void kill()
    {
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process->processId()), SIGKILL);
        m_process->waitForFinished(kWaitMs);
        m_process.reset();
    }

private:
    QString m_file;
    std::unique_ptr<QProcess> m_process;
};

// Waits with the event loop running: the records' hooks run on this thread.
bool WaitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}
} // namespace

class TavPassScenario : public QObject {
    Q_OBJECT

    ZelSim sim;
    QTemporaryDir root;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    RecordingStarter starter;
    TDeviceAlarmOutput output;
    RecordingTray tray;
    std::unique_ptr<TTavPassCollector> collector;

    ScopedTestDatabase& db() { return *m_db; }
    QString row(const QString& sql) { return db().rows(sql, "NULL").join(';'); }

    bool start()
    {
        collector = std::make_unique<TTavPassCollector>(tray, output, QString());
        return collector->Start();
    }

    // The records' hooks run on this thread: the waits let its event loop run.
    QString present(int address, int key)
    {
        return sim.present(Sim(address), KeyHex(key), [](int ms) { QTest::qWait(ms); }, kWaitMs);
    }

    QString output5() { return sim.control(QString("get %1 outputs").arg(Sim(2))).mid(3).split(',').value(5); }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        qputenv("TAV_COMMON_APPDATA", root.filePath("common").toLocal8Bit());
        qputenv("XDG_DATA_HOME", root.filePath("home").toLocal8Bit());
        PrepareTestEngine();
        m_ui = std::make_unique<ScopedScriptedUi>();
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        QVERIFY(UpgradeDatabase(PassSchemaVersion));

        QJsonObject ifc = ZelSim::Interface(Ip(), 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}});
        ifc["commandPort"] = 41797;
        ifc["rebootWait"] = 300;
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        for (int a : {1, 2}) {
            QVERIFY(sim.control(QString("permitmode %1 1 on").arg(Sim(a))).startsWith("OK"));
            QVERIFY(sim.control(QString("event %1 1 Neustart").arg(Sim(a))).startsWith("OK"));
        }
        TCtrl::SetVariant(TCtrl::Variant::Pass);
        TTavikApi::SetVariant(TTavikApi::Variant::Pass);
        SetCommandLine({"USRID=0"});
    }

    void cleanupTestCase()
    {
        collector.reset();
        SetCommandLine({});
        TCtrl::SetVariant(TCtrl::Variant::Control);
        TTavikApi::SetVariant(TTavikApi::Variant::Current);
        sim.stop();
        m_db.reset();
        m_ui.reset();
    }

    void init()
    {
        tray.shown.clear();
        tray.terminated = 0;
        starter.starts.clear();
        ResetNotaboxStart();
        FillTrayInstallation(db(), Ip(), PassTypeAntipassback);
    }

    void cleanup() { collector.reset(); }

    // The replay applies the accesses since each controller's last one, oldest first, and ends
    // with each controller's last access as its sync.
    void startupReplay()
    {
        db().exec("insert into tblpasszel (zelid, sync) values ('Z1', current_timestamp - 1)");
        db().exec("insert into tblpasszel (zelid, sync) values ('Z2', current_timestamp - 1)");
        const QString before = row("select sync from tblpasszel where zelid = 'Z1'");
        QVERIFY(sim.control(QString("event %1 2 line=1 key=%2 ZUTRITT").arg(Sim(1), KeyHex(1))).startsWith("OK"));
        QTest::qWait(kAccessGapMs);
        QVERIFY(sim.control(QString("event %1 2 line=1 key=%2 ZUTRITT").arg(Sim(2), KeyHex(1))).startsWith("OK"));
        QVERIFY(sim.control(QString("event %1 2 line=1 key=%2 KEIN ZUTRITT").arg(Sim(2), KeyHex(2))).startsWith("OK"));
        QTest::qWait(kAccessGapMs);
        QVERIFY(sim.control(QString("event %1 2 line=1 key=%2 ZUTRITT").arg(Sim(1), KeyHex(2))).startsWith("OK"));
        QVERIFY(start());
        QCOMPARE(row("select persid, event from tblpasspers order by persid"), QString("G|1;P1|2"));
        const QString z1 = row("select sync from tblpasszel where zelid = 'Z1'");
        const QString z2 = row("select sync from tblpasszel where zelid = 'Z2'");
        QVERIFY(z1 != before && z2 != before);
        // The group's access at Z1 came last; every sync is an access time with the same second.
        QVERIFY2(QDateTime::fromString(z1, "dd.MM.yyyy hh:mm:ss") > QDateTime::fromString(z2, "dd.MM.yyyy hh:mm:ss"),
                 qPrintable(z1 + " " + z2));
        QCOMPARE(row("select timestampfield from tblpasspers where persid = 'G'"), z1);
        QCOMPARE(row("select timestampfield from tblpasspers where persid = 'P1'"), z2);
    }

    // A controller without a sync row: no replay, every direction undetermined.
    void noSyncRowClearsDirections()
    {
        db().exec("update tblpasspers set event = 1, timestampfield = current_timestamp");
        db().exec("insert into tblpasszel (zelid, sync) values ('Z1', current_timestamp)");
        QVERIFY(start());
        QCOMPARE(row("select event, timestampfield from tblpasspers"),
                 QString("0|30.12.1899 00:00:00;0|30.12.1899 00:00:00"));
    }

    // A person and the members of a group at the come line Z1 and the go line Z2; a second
    // start while this one runs is refused.
    void comeAndGo()
    {
        QVERIFY(start());
        QCOMPARE(tray.shown, QStringList{"0 TavPass (Play)"});
        QCOMPARE(present(1, 1), QString("65535,65535"));
        QCOMPARE(present(1, 1), QString("65535,0"));
        QCOMPARE(row("select event from tblpasspers where persid = 'P1'"), QString("1"));
        QCOMPARE(present(2, 1), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'P1'"), QString("2"));
        QVERIFY(row("select sync from tblpasszel where zelid = 'Z2'") ==
                row("select timestampfield from tblpasspers where persid = 'P1'"));
        QCOMPARE(present(1, 2), QString("65535,65535"));
        QCOMPARE(present(1, 3), QString("65535,0")); // the group came already
        QCOMPARE(present(2, 3), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'G'"), QString("2"));
        QCOMPARE(present(1, 9), QString("65535,65535")); // nobody's key

        m_ui->clear();
        RecordingTray other;
        TTavPassCollector second(other, output, QString());
        QVERIFY(!second.Start());
        QCOMPARE(m_ui->texts("warning").size(), 1);
    }

    // A contingent with the persons P4 to P6 on their own beside P1 and the group; each
    // controller's last access is its clock's present second, after a pause that leaves every
    // access of an earlier case in an earlier second.
    void fillKillInstallation(int places)
    {
        FillTrayInstallation(db(), Ip(), PassTypeContingent, places);
        db().exec(QStringLiteral("update tblpass set accesscount = %1").arg(places));
        for (int n = 4; n <= 6; ++n) {
            db().exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P%1', 'P')").arg(n));
            db().exec(QStringLiteral("insert into tblkey (keynr, persid) values ('%1', 'P%2')").arg(TrayKeyText(n)).arg(n));
            db().exec(QStringLiteral("insert into tblpasspers (passid, persid, typefield, event) values ('P', 'P%1', 5, 0)")
                          .arg(n));
        }
        QTest::qWait(1100);
        for (int a : {1, 2})
            db().exec(QStringLiteral("insert into tblpasszel (zelid, sync) values ('Z%1', '%2')")
                          .arg(a)
                          .arg(clockOf(a).replace('T', ' ')));
    }

    // The controller's clock as "yyyy-MM-ddThh:mm:ss".
    QString clockOf(int address) { return sim.control(QString("get %1 clock").arg(Sim(address))).mid(3).left(19); }

    // Presents the key and kills the collector once killAfterMs have passed (-1: never), at the
    // latest when the access has ended; a new collector is started at once. The answer words.
    QString presentAndKill(CollectorProcess& collector, int address, int key, int killAfterMs, bool& restartFailed)
    {
        QElapsedTimer clock;
        clock.start();
        bool killed = killAfterMs < 0;
        const auto killNow = [&] {
            killed = true;
            collector.kill();
            restartFailed = restartFailed || !collector.start();
        };
        const QString answer = sim.present(Sim(address), KeyHex(key), [&](int ms) {
            QThread::msleep(ulong(ms));
            if (!killed && clock.elapsed() >= killAfterMs)
                killNow();
        }, kWaitMs);
        if (!killed)
            killNow();
        return answer;
    }

    // Six persons (P1, the group of P2 and P3, P4 to P6) at a contingent of two places, the
    // collector killed at random moments of the accesses: every answer is the one the permit
    // rules give for the accesses made so far (the simulator's doors are the truth).
    void contingentKillProof()
    {
        fillKillInstallation(2);
        CollectorProcess collector(db().path());
        QVERIFY(collector.start());
        constexpr int places = 2;
        QHash<int, int> direction; // by person row: 0 undetermined, come, go
        const auto rowOf = [](int key) { return key == 3 ? 2 : key; };
        int actual = places;
        bool restartFailed = false;
        QStringList violations;
        QRandomGenerator rng(39);
        std::array<QElapsedTimer, 2> lineUsed; // when the last access at Z1's and Z2's line began
        constexpr int kDoorCycleMs = 260;
        constexpr int accesses = 300;
        for (int i = 0; i < accesses; ++i) {
            const int key = 1 + int(rng.bounded(6));
            const int row = rowOf(key);
            // Mostly the way the person may go, so the places fill and empty.
            const bool inside = direction.value(row) == DirectionCome;
            const int event = (rng.bounded(10) < 8) == inside ? DirectionGo : DirectionCome;
            const bool allowed = direction.value(row) != event && (event != DirectionCome || actual > 0);
            // Every 14th access a kill (21 in all), at a random moment of it.
            const int killAfterMs = i % 14 == 7 ? int(rng.bounded(400)) : -1;
            // A door's cycle lasts far longer than a quarter of a second (the collector tells
            // apart up to MaxCommittedPerLine accesses of a line in one second); the simulator's
            // take no time.
            const int address = event == DirectionCome ? 1 : 2;
            QElapsedTimer& lastAtLine = lineUsed[address - 1];
            if (lastAtLine.isValid() && lastAtLine.elapsed() < kDoorCycleMs)
                QThread::msleep(ulong(kDoorCycleMs - lastAtLine.elapsed()));
            lastAtLine.start();
            const QString answer = presentAndKill(collector, address, key, killAfterMs, restartFailed);
            QVERIFY2(!restartFailed, qPrintable(QString::number(i)));
            const QString expected = allowed ? "65535,65535" : "65535,0";
            if (answer != expected)
                violations << QStringLiteral("access %1: key %2 %3 with %4 free: %5")
                                  .arg(i)
                                  .arg(key)
                                  .arg(event == DirectionCome ? "in" : "out")
                                  .arg(actual)
                                  .arg(answer);
            if (answer != "65535,65535")
                continue;
            direction[row] = event;
            if (event == DirectionCome && actual > 0)
                --actual;
            else if (event == DirectionGo && actual < places)
                ++actual;
        }
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join('\n')));
    }

    // Presents the key at Z1's held line, and once the answer is given, Z1's clock is set to the
    // time and the door cycle ends (unless kill: the collector is killed before). The answer.
    QString heldAccess(CollectorProcess& collector, int key, const QString& time, bool kill)
    {
        const QString held = QString("get %1 held").arg(Sim(1));
        if (!sim.control(QString("hold %1 1 on").arg(Sim(1))).startsWith("OK") ||
            !sim.control(QString("key %1 1 %2").arg(Sim(1), KeyHex(key))).startsWith("OK") ||
            !WaitFor([&] { return sim.control(held) == "OK 1"; }))
            return "not held";
        const QString answer = sim.control(QString("get %1 permit").arg(Sim(1))).mid(3).section(',', 0, 1);
        if (kill)
            collector.kill();
        if (!sim.control(QString("clock %1 %2").arg(Sim(1), time)).startsWith("OK") ||
            !sim.control(QString("hold %1 1 off").arg(Sim(1))).startsWith("OK"))
            return "not released";
        return answer;
    }

    // P1 comes in and P4 follows within the same second of Z1's clock; the collector is killed
    // after P4's answer, before it reads the end of P4's door cycle. The next start replays
    // that second: P4 is counted once, P1 not again. Three places.
    void twoAccessesOfOneSecondBeforeAKill()
    {
        fillKillInstallation(3);
        CollectorProcess collector(db().path());
        QVERIFY(collector.start());
        const QString x = clockOf(1);
        QCOMPARE(heldAccess(collector, 1, x, false), QString("65535,65535"));
        QVERIFY(WaitFor([&] { return row("select actual from tblpass") == "2"; }));
        QCOMPARE(row("select sync from tblpasszel where zelid = 'Z1'").right(8), x.right(8));
        QCOMPARE(heldAccess(collector, 4, x, true), QString("65535,65535"));
        QCOMPARE(row("select actual from tblpass"), QString("2"));
        QVERIFY(collector.start());
        QCOMPARE(row("select actual from tblpass"), QString("1"));
        QCOMPARE(row("select persid, event from tblpasspers where persid in ('P1', 'P4') order by persid"),
                 QString("P1|1;P4|1"));
        QCOMPARE(sim.present(Sim(2), KeyHex(4), [](int ms) { QThread::msleep(ulong(ms)); }, kWaitMs),
                 QString("65535,65535")); // P4 is in: may go out
        QVERIFY(WaitFor([&] { return row("select actual from tblpass") == "2"; }));
        // A second start finds nothing more to count.
        collector.kill();
        QVERIFY(collector.start());
        QCOMPARE(row("select actual from tblpass"), QString("2"));
    }

    // Past its oldest item the controller answers as to a failed transfer: read to there, the
    // protocol ends as it should, and that is said so, not as a failure.
    void protocolReadToItsStart()
    {
        QVERIFY(sim.control(QString("event %1 32 eins").arg(Sim(2))).startsWith("OK"));
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.IsOk() && api.Connect(QString(), Ip(), KindNet, 0));
        api.SetController("Z2", 2);
        QStringList reports;
        TDeviceEventSource source(api, [&](const QString& m) { reports << m; });
        TEventItem item;
        QVERIFY(source.Newest(item));
        int read = 1;
        while (source.Previous(item))
            ++read;
        QVERIFY(read > 1);
        QCOMPARE(reports, QStringList{"Z2: Protokoll bis zum ältesten Eintrag gelesen"});
    }

    // The contingent's free places move with the accesses and switch the alarm output on Z2.
    void contingent()
    {
        FillTrayInstallation(db(), Ip(), PassTypeContingent, 1);
        QVERIFY(start());
        QVERIFY(WaitFor([&] { return output5() == "1"; })); // a free place at the start: normal
        QCOMPARE(present(1, 1), QString("65535,65535"));
        QCOMPARE(row("select actual from tblpass"), QString("0"));
        QVERIFY(WaitFor([&] { return output5() == "2"; }));
        QCOMPARE(present(1, 2), QString("65535,0")); // full
        QCOMPARE(present(2, 1), QString("65535,65535"));
        QCOMPARE(row("select actual from tblpass"), QString("1"));
        QVERIFY(WaitFor([&] { return output5() == "1"; }));
    }

    // A controller that stops answering ends the collector: the trace, exactly one Notabox
    // start with the text and the three login parameters, the program's end.
    void silentControllerStartsNotabox()
    {
        ScopedCapturingEventLog log;
        QVERIFY(start());
        QCOMPARE(present(1, 1), QString("65535,65535"));
        QVERIFY(sim.control(QString("silent %1 on").arg(Sim(1))).startsWith("OK"));
        QVERIFY(WaitFor([&] { return tray.terminated > 0; }));
        QTest::qWait(1500); // more failures start nothing more
        QVERIFY(sim.control(QString("silent %1 off").arg(Sim(1))).startsWith("OK"));
        QVERIFY(log.traces().join('\n').contains("AN ERROR OCCURED"));
        QCOMPARE(starter.starts, QStringList{"Notabox Programm Tavpass wurde abgebrochen|USRID=0|USER=|PASSWORD="});
        QVERIFY(collector->Aborting());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--collector") == 0)
        return collectorProcess(QString::fromLocal8Bit(argv[2]));
    TavPassScenario test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tavpass_sim.moc"
