// The tray collector's rules on the database (at the collector's schema version): the lookup of a
// key at a line, the decisions and commits of the shared permit and commit passes with the
// record's own line directions, the group's common direction, the free places with their alarm
// output, the start-up replay oldest first, and the start refused while another collector holds
// the lock or when no controller can be started.
#include "antipassback/notabox.h"
#include "antipassback/traycollector.h"
#include "foundation/cmdline.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "tests/antipassback/passfixture.h"
#include "tests/antipassback/trayfixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {
// Controller Z1 line 1 come, Z2 line 1 go, unless a test changes them.
struct Directions {
    QHash<QString, int> events{{"Z1/0", DirectionCome}, {"Z2/0", DirectionGo}};
    int operator()(const QString& controlName, int lineIndex) const
    {
        return events.value(controlName + "/" + QString::number(lineIndex), DirectionUndefined);
    }
};

TCtrlTimeStamp At(int minute) { return Stamp(2026, 5, 4, 10, minute, 0); }

QString TraceLines(const QStringList& traces, const QString& part)
{
    QStringList out;
    for (const QString& t : traces)
        if (t.contains(part))
            out << t.mid(t.indexOf(part)); // the stamp before it is written in the locale's format
    return out.join(';');
}

// The protocol items newest first: (minute, type, line index, key, text).
class ListEventSource : public IEventSource {
public:
    struct Item {
        int minute;
        int type;
        int line;
        int key;
        QString text;
    };
    explicit ListEventSource(QList<Item> items) : m_items(std::move(items)) {}
    bool Newest(TEventItem& item) override { return read(0, item); }
    bool Previous(TEventItem& item) override { return read(m_at + 1, item); }

private:
    bool read(int at, TEventItem& item)
    {
        if (at >= m_items.size())
            return false;
        m_at = at;
        const Item& i = m_items[at];
        item.Number = 100 - at;
        item.Stamp = At(i.minute);
        item.Type = i.type;
        item.LineIndex = i.line;
        // A negative key: the same number with the last byte 0.
        item.Key = i.key > 0 ? TrayKey(i.key) : TKeyBytes{161, 0, 0, 0, 0, 0, std::uint8_t(-i.key), 0};
        item.Text = i.text;
        return true;
    }
    QList<Item> m_items;
    int m_at = 0;
};
} // namespace

class TestTrayCollector : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;

    ScopedTestDatabase& db() { return *m_db; }
    QString row(const QString& sql) { return db().rows(sql, "NULL").join(';'); }

    // One key at one line: the permit answer, then (when allowed) the line event granted.
    QString access(TPassDbStore& store, TSetState& states, const QString& zel, int key, int minute, bool granted = true)
    {
        const TLineRecords asking = LineRecords({key});
        TPermitResult result = PermitPass(store, states, zel, asking, At(minute));
        const QString words = QString::number(result.Words[0]) + "," + QString::number(result.Words[1]);
        KeepPermitStates(states, result, true);
        CommitPass(store, states, zel, LineRecords({key}, {granted}), At(minute));
        return words;
    }

private slots:
    void initTestCase()
    {
        PrepareTestEngine();
        m_ui = std::make_unique<ScopedScriptedUi>();
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        QVERIFY(UpgradeDatabase(PassSchemaVersion));
    }

    void init()
    {
        m_ui->clear();
        FillTrayInstallation(db(), "127.0.0.1", PassTypeAntipassback);
    }

    void cleanupTestCase()
    {
        m_db.reset();
        m_ui.reset();
    }

    // The person's own pass holding the line wins over the group's; a group's pass is taken
    // when the own passes do not hold the line.
    void lookup_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("zel");
        QTest::addColumn<QString>("hit"); // pass/id/type/status/passevent, or "-"
        QTest::newRow("own pass") << QStringList{} << 1 << "Z1" << "P/P1/5/0/1";
        QTest::newRow("group's pass") << QStringList{} << 2 << "Z2" << "P/G/6/0/2";
        QTest::newRow("group's direction") << QStringList{"update tblpasspers set event = 1 where persid = 'G'"} << 3
                                           << "Z1" << "P/G/6/1/1";
        QTest::newRow("own pass elsewhere, the group's here")
            << QStringList{"insert into tblpass (passid, passtype) values ('Q', 1)",
                           "insert into tblpassline (passid, zelid, lineno, event) values ('Q', 'Z9', 0, 1)",
                           "insert into tblpasspers (passid, persid, typefield, event) values ('Q', 'P2', 5, 2)"}
            << 2 << "Z1" << "P/G/6/0/1";
        QTest::newRow("own pass wins over the group's at the same line")
            << QStringList{"insert into tblpass (passid, passtype) values ('Q', 1)",
                           "insert into tblpassline (passid, zelid, lineno, event) values ('Q', 'Z1', 0, 2)",
                           "insert into tblpasspers (passid, persid, typefield, event) values ('Q', 'P2', 5, 1)"}
            << 2 << "Z1" << "Q/P2/5/1/2";
        QTest::newRow("unknown key") << QStringList{} << 9 << "Z1" << "-";
        QTest::newRow("line of no pass") << QStringList{} << 1 << "Z3" << "-";
        QTest::newRow("person in no pass") << QStringList{"delete from tblpasspers where persid = 'P1'"} << 1 << "Z1"
                                           << "-";
    }

    void lookup()
    {
        QFETCH(QStringList, extra);
        QFETCH(int, key);
        QFETCH(QString, zel);
        QFETCH(QString, hit);
        for (const QString& sql : extra)
            db().exec(sql);
        RecordingAlarmOutput output;
        TPassDbStore store(output, Directions());
        TPassHit found;
        const bool ok = store.Lookup(TrayKeyText(key), zel, 0, found);
        const QString text = ok ? QStringList{found.PassId, found.Id, QString::number(found.Type),
                                              QString::number(found.Status), QString::number(found.PassEvent)}
                                      .join('/')
                                : QString("-");
        QCOMPARE(text, hit);
        if (ok)
            QCOMPARE(found.Event, Directions()(zel, 0));
    }

    // Through the shared passes: a person comes and goes; the commit stores his direction and
    // its time and the controller's last access; a group's members share one direction.
    void decisionsAndCommits()
    {
        RecordingAlarmOutput output;
        TPassDbStore store(output, Directions());
        store.ReadPassType();
        TSetState states;
        QCOMPARE(access(store, states, "Z1", 1, 1), QString("65535,65535"));
        QCOMPARE(row("select event, timestampfield from tblpasspers where persid = 'P1'"),
                 QString("1|04.05.2026 10:01:00"));
        QCOMPARE(row("select zelid, sync from tblpasszel"), QString("Z1|04.05.2026 10:01:00"));
        QCOMPARE(access(store, states, "Z1", 1, 2), QString("65535,0")); // came already
        QCOMPARE(access(store, states, "Z2", 1, 3), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'P1'"), QString("2"));
        QCOMPARE(row("select zelid, sync from tblpasszel order by zelid"),
                 QString("Z1|04.05.2026 10:01:00;Z2|04.05.2026 10:03:00"));
        QCOMPARE(access(store, states, "Z1", 1, 4), QString("65535,65535"));
        QCOMPARE(row("select zelid, sync from tblpasszel order by zelid"),
                 QString("Z1|04.05.2026 10:04:00;Z2|04.05.2026 10:03:00"));

        // Group G: P2 comes, P3 is then denied at the come line and allowed at the go line.
        QCOMPARE(access(store, states, "Z1", 2, 5), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'G' and typefield = 6"), QString("1"));
        QCOMPARE(access(store, states, "Z1", 3, 6), QString("65535,0"));
        QCOMPARE(access(store, states, "Z2", 3, 7), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'G'"), QString("2"));
        QCOMPARE(states.Count(), 0);

        // A line event that reports the access not granted commits nothing.
        QCOMPARE(access(store, states, "Z1", 3, 8, false), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'G'"), QString("2"));
        // Between accesses the tray, which runs for weeks, holds no transaction open.
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
    }

    // The decision and the commit use the record's direction of the line, not the pass's.
    void recordDirectionDecides()
    {
        Directions directions;
        directions.events["Z1/0"] = DirectionGo;
        RecordingAlarmOutput output;
        TPassDbStore store(output, directions);
        TSetState states;
        db().exec("update tblpasspers set event = 2 where persid = 'P1'");
        QCOMPARE(access(store, states, "Z1", 1, 1), QString("65535,0"));
        db().exec("update tblpasspers set event = 1 where persid = 'P1'");
        QCOMPARE(access(store, states, "Z1", 1, 2), QString("65535,65535"));
        QCOMPARE(row("select event from tblpasspers where persid = 'P1'"), QString("2"));
    }

    // A contingent: the come access takes the last place and switches the alarm output (the
    // opposite of its normal state 1), the next come access is refused, a go access frees a
    // place and switches the output back; the counter stays within 0 and the places.
    void contingent()
    {
        FillTrayInstallation(db(), "127.0.0.9", PassTypeContingent, 1);
        ScopedCapturingEventLog log;
        RecordingAlarmOutput output;
        TPassDbStore store(output, Directions());
        store.SetPlantPassword(4711);
        store.ReadPassType();
        QCOMPARE(store.PassType(), int(PassTypeContingent));
        TSetState states;
        QCOMPARE(access(store, states, "Z1", 1, 1), QString("65535,65535"));
        QCOMPARE(row("select actual from tblpass"), QString("0"));
        QCOMPARE(output.signals_, QStringList{"Z2 4711 5 2"});
        QCOMPARE(access(store, states, "Z1", 2, 2), QString("65535,0"));
        QVERIFY(log.traces().join('\n').contains("Contingent full"));
        QCOMPARE(access(store, states, "Z2", 1, 3), QString("65535,65535"));
        QCOMPARE(row("select actual from tblpass"), QString("1"));
        QCOMPARE(access(store, states, "Z2", 2, 4), QString("65535,65535"));
        QCOMPARE(access(store, states, "Z2", 2, 5), QString("65535,0"));
        QCOMPARE(row("select actual from tblpass"), QString("2"));
        QCOMPARE(output.signals_, (QStringList{"Z2 4711 5 2", "Z2 4711 5 1"}));
        QCOMPARE(TraceLines(log.traces(), "CONTINGENT"), QString("CONTINGENT 1 -> 0;CONTINGENT 0 -> 1;CONTINGENT 1 -> 2"));

        // At the start every pass's output follows its free places.
        output.signals_.clear();
        store.InitAlarmOutputs();
        QCOMPARE(output.signals_, QStringList{"Z2 4711 5 1"});
        db().exec("update tblpass set actual = 0");
        store.InitAlarmOutputs();
        QCOMPARE(output.signals_, (QStringList{"Z2 4711 5 1", "Z2 4711 5 2"}));
    }

    // The start-up replay: accesses from the second of the controller's last one on (a sync
    // without the count of its second's accesses stands for all of them), oldest first, so the
    // newest decides; what is stored (directions, the controller's last access) is in the
    // controller's own clock, which the next replay compares with its protocol; other items and
    // an item text "ACCESS" are passed over; the key is taken as read.
    void replay()
    {
        db().exec(QStringLiteral("insert into tblkey (keynr, persid) values ('%1', 'P1')")
                      .arg(FormatKeyNumber(TKeyBytes{161, 0, 0, 0, 0, 0, 7, 0})));
        RecordingAlarmOutput output;
        TPassDbStore store(output, Directions());
        store.ReadPassType();
        db().exec("insert into tblpasszel (zelid, sync) values ('Z1', '2026-05-04 10:10:00.999')");
        std::vector<oprotocol> entries;
        ListEventSource z1({{30, EventTypeAccess, 0, 2, "Zutritt"},
                            {20, EventTypeAccess, 0, 1, "ZUTRITT"},
                            {15, 5, 0, 1, "ZUTRITT"},
                            {12, EventTypeAccess, 0, 1, "ACCESS"},
                            {10, EventTypeAccess, 0, 1, "ZUTRITT"}, // the saved second: read, counted already
                            {5, EventTypeAccess, 0, 3, "ZUTRITT"}});
        CollectReplayEntries(z1, "Z1", TDateTime::fromWallClock(QDateTime(QDate(2026, 5, 4), QTime(10, 10, 0, 999))),
                             0.0, entries);
        QCOMPARE(int(entries.size()), 3);
        // One hour clock offset; key -7 is P1's second key as read (last byte 0).
        ListEventSource z2({{26, EventTypeAccess, 0, -7, "ZUTRITT"},
                            {25, EventTypeAccess, 0, 1, "ZUTRITT"},
                            {22, EventTypeAccess, 0, 2, "ZUTRITT"}});
        CollectReplayEntries(z2, "Z2", TDateTime(), 1.0 / 24, entries);
        QCOMPARE(int(entries.size()), 6);

        ScopedCapturingEventLog log;
        ApplyReplayEntries(entries, store);
        QCOMPARE(TraceLines(log.traces(), "Entry committed"), QString("Entry committed Z1 P1"));
        // P1: come at Z1 10:20, go at Z2 10:25 and 10:26 (11:25 and 11:26 after the offset, so
        // after Z1's); G: come at Z1 10:30, go at Z2 10:22 (11:22).
        QCOMPARE(row("select event, timestampfield from tblpasspers where persid = 'P1'"),
                 QString("2|04.05.2026 10:26:00"));
        QCOMPARE(row("select event, timestampfield from tblpasspers where persid = 'G'"),
                 QString("2|04.05.2026 10:22:00"));
        QCOMPARE(row("select zelid, sync from tblpasszel order by zelid"),
                 QString("Z1|04.05.2026 10:30:00;Z2|04.05.2026 10:26:00"));
    }

    // A kill may end the collector between two commits of one second: the next start replays that
    // second again and passes over the accesses committed already (the person's direction stored
    // with that time), so each access is counted once. Contingent of 2 places, both free.
    void replayOfTheLastCommittedSecond_data()
    {
        QTest::addColumn<bool>("firstCommitted");
        QTest::addColumn<bool>("secondCommitted");
        QTest::addColumn<QString>("actual");
        QTest::newRow("both committed") << true << true << "0";
        QTest::newRow("the first committed") << true << false << "0";
        QTest::newRow("none committed") << false << false << "0";
    }

    void replayOfTheLastCommittedSecond()
    {
        QFETCH(bool, firstCommitted);
        QFETCH(bool, secondCommitted);
        QFETCH(QString, actual);
        FillTrayInstallation(db(), "127.0.0.1", PassTypeContingent, 2);
        db().exec("insert into tblpassline (passid, zelid, lineno, event, duration) values ('P', 'Z1', 1, 1, 0)");
        Directions directions;
        directions.events["Z1/1"] = DirectionCome;
        RecordingAlarmOutput output;
        TPassDbStore store(output, directions);
        store.ReadPassType();
        TSetState states;
        // P1 and P2 (group G) come in at Z1's two lines within the second 10:40; a kill follows.
        TPermitResult result = PermitPass(store, states, "Z1", LineRecords({1, 2}), At(40));
        QCOMPARE(result.Words[1], PermitWordAll);
        QCOMPARE(result.Words[3], PermitWordAll);
        KeepPermitStates(states, result, true);
        if (firstCommitted)
            CommitPass(store, states, "Z1", LineRecords({1}, {true}), At(40));
        if (secondCommitted)
            CommitPass(store, states, "Z1", LineRecords({0, 2}, {false, true}), At(40));
        QCOMPARE(row("select actual from tblpass"), QString::number(2 - int(firstCommitted) - int(secondCommitted)));
        if (!firstCommitted)
            db().exec("insert into tblpasszel (zelid, sync) values ('Z1', '2026-05-04 10:39:00')");

        // The protocol holds both accesses of 10:40 (the second one newest).
        ListEventSource z1({{40, EventTypeAccess, 1, 2, "ZUTRITT"}, {40, EventTypeAccess, 0, 1, "ZUTRITT"}});
        std::vector<oprotocol> entries;
        TDateTime sync;
        QVERIFY(store.ReadControllerSync("Z1", sync));
        CollectReplayEntries(z1, "Z1", sync, 0.0, entries);
        QCOMPARE(int(entries.size()), 2);
        ApplyReplayEntries(entries, store);
        QCOMPARE(row("select actual from tblpass"), actual);
        QCOMPARE(row("select persid, event from tblpasspers order by persid"), QString("G|1;P1|1"));
        QCOMPARE(row("select sync from tblpasszel"), QString("04.05.2026 10:40:00"));
        // A second start finds both committed.
        entries.clear();
        CollectReplayEntries(z1, "Z1", sync, 0.0, entries);
        ApplyReplayEntries(entries, store);
        QCOMPARE(row("select actual from tblpass"), actual);
    }

    // Two accesses within one second: the item read later (the older) is applied first.
    void replayOfOneSecond()
    {
        db().exec("insert into tblpassline (passid, zelid, lineno, event) values ('P', 'Z1', 1, 2)");
        Directions directions;
        directions.events["Z1/1"] = DirectionGo;
        RecordingAlarmOutput output;
        TPassDbStore store(output, directions);
        std::vector<oprotocol> entries;
        ListEventSource z1({{40, EventTypeAccess, 1, 1, "ZUTRITT"}, {40, EventTypeAccess, 0, 1, "ZUTRITT"}});
        CollectReplayEntries(z1, "Z1", TDateTime(), 0.0, entries);
        ApplyReplayEntries(entries, store);
        QCOMPARE(row("select event from tblpasspers where persid = 'P1'"), QString("2"));
    }

    // The database chosen for the next start is written to the ini file; the program ends only
    // when the operator says yes.
    void rememberDatabase_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("end now") << true;
        QTest::newRow("go on") << false;
    }

    void rememberDatabase()
    {
        QFETCH(bool, yes);
        QTemporaryDir dir;
        const QString file = dir.filePath("TavPass.ini");
        m_ui->pushAnswer(yes);
        QCOMPARE(RememberTrayDatabase(file, "srv", "/data", "ANLAGE.FDB"), yes);
        QCOMPARE(m_ui->texts("question"),
                 QStringList{"die Änderung wird erst nach einem Neustart wirksam.\rWollen Sie das Programm beenden?"});
        const TIniFile ini(file);
        QCOMPARE(QStringList({ini.readString("Database", "Server"), ini.readString("Database", "DataDir"),
                              ini.readString("Database", "Databasename")}),
                 (QStringList{"srv", "/data", "ANLAGE.FDB"}));
    }

    // An error shows the error icon with its tip and a trace block; the next poll clears it once.
    void errorIndication()
    {
        ScopedCapturingEventLog log;
        RecordingTray tray;
        RecordingAlarmOutput output;
        TTavPassCollector collector(tray, output, QString());
        collector.ShowError("Z1", "Protokoll: keine Antwort");
        collector.ClearError();
        collector.ClearError();
        QCOMPARE(tray.shown, (QStringList{"2 Fehler : Protokoll: keine Antwort", "0 TavPass (Play)"}));
        QCOMPARE(TraceLines(log.traces(), "*").left(80), QString(80, '*'));
        QCOMPARE(TraceLines(log.traces(), "Tor   :"), QString("Tor   : Z1"));
        QCOMPARE(TraceLines(log.traces(), "Fehler:"), QString("Fehler: Protokoll: keine Antwort"));
        QVERIFY(TraceLines(log.traces(), "Datum : ").contains(" Uhrzeit : "));
    }

    // A start while another collector holds the lock is refused with the warning.
    void secondStartWarns()
    {
        tlock other;
        QVERIFY(other.Lock(tlock::Pass));
        RecordingTray tray;
        RecordingAlarmOutput output;
        TTavPassCollector collector(tray, output, QString());
        QVERIFY(!collector.Start());
        QCOMPARE(m_ui->texts("warning"),
                 QStringList{"Es ist bereits ein anderer TavPass Datensammler aktiv.\rDas Programm wird abgebrochen"});
        QVERIFY(!collector.Running());
        QCOMPARE(tray.terminated, 0);
    }

    // Without a plant password (none on the command line, the question cancelled) the program
    // ends before any controller is built.
    void noPlantPassword()
    {
        SetCommandLine({});
        ScopedCapturingEventLog log;
        RecordingTray tray;
        RecordingAlarmOutput output;
        TTavPassCollector collector(tray, output, QString());
        QVERIFY(!collector.Start());
        QCOMPARE(m_ui->texts("input").size(), 1);
        QVERIFY(log.traces().join('\n').contains("Programm wird abgebrochen"));
        QCOMPARE(tray.terminated, 1);
        QVERIFY(!collector.Container() || collector.Container()->Count() == 0);
    }

    // Without controllers no thread starts: "zel disabled", Notabox once with the plant
    // password, and the program ends; the lock is free again once the collector is gone.
    void noThreadStartsNotabox()
    {
        ClearTrayInstallation(db());
        ResetNotaboxStart();
        SetCommandLine({"USRID=4711"});
        RecordingStarter starter;
        ScopedCapturingEventLog log;
        RecordingTray tray;
        RecordingAlarmOutput output;
        {
            TTavPassCollector collector(tray, output, QString());
            QVERIFY(!collector.Start());
            collector.ControllerFailed(); // a later failure starts nothing more
        }
        SetCommandLine({});
        QVERIFY(log.traces().join('\n').contains("zel disabled"));
        QCOMPARE(starter.starts,
                 QStringList{"Notabox Programm Tavpass wurde abgebrochen|USRID=4711|USER=|PASSWORD="});
        QCOMPARE(tray.terminated, 2);
        QCOMPARE(tray.shown.value(0), QString("0 TavPass (Play)"));
        tlock again;
        QVERIFY(again.Lock(tlock::Pass));
    }
};

QTEST_GUILESS_MAIN(TestTrayCollector)
#include "tst_traycollector.moc"
