// The tray collector with its real control threads against two simulated controllers, on a
// database at the collector's schema version: decisions at a come and a go line for a person and
// for a group, the contingent's free places with the alarm output, the start-up replay of the
// controllers' protocols, and the end through Notabox when a controller goes silent.
#include "antipassback/notabox.h"
#include "antipassback/passrec.h"
#include "antipassback/traycollector.h"
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "tests/antipassback/trayfixture.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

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

QTEST_MAIN(TavPassScenario)
#include "tst_tavpass_sim.moc"
