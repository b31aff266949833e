// The service's durable state: what a commit or a replay writes, what a restart restores (also
// after a crash cut the file), and how the start values of a new document and a changed number of
// places meet the stored free places.
#include "antipassback/passstate.h"
#include "foundation/platform/eventlog.h"
#include "tests/antipassback/passfixture.h"
#include "tests/support/smalldisk.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {
const QDateTime kNow(QDate(2026, 10, 25), QTime(2, 30, 0)); // the hour that comes twice

// One run of the service on the state file: the model loaded, the file restored and rewritten.
struct Run {
    Run(const QString& path, const QByteArray& document, bool expectRestore)
        : file(path, [this](const QString& m) { errors << m; }), rules(model, output, &file)
    {
        QVERIFY(model.LoadDocument(document));
        QCOMPARE(file.Restore(model, model.InitValues()), expectRestore);
        QString error;
        QVERIFY2(file.Rewrite(model, error), qPrintable(error));
    }
    // Permit and line event of key at the controller's line, granted.
    void pass(const QString& zel, int line, int key, const TCtrlTimeStamp& stamp)
    {
        QList<int> keys{0, 0, 0, 0};
        keys[line] = key;
        TPermitResult result = PermitPass(rules, states, zel, LineRecords(keys), stamp);
        KeepPermitStates(states, result, true);
        QList<bool> granted{false, false, false, false};
        granted[line] = true;
        CommitPass(rules, states, zel, LineRecords(keys, granted), stamp);
    }
    tpersparam& state(int key) { return *model.FindPersonByKey(PassKeyText(key))->Passes.Find("P1"); }

    tpassdb model;
    RecordingAlarmOutput output;
    QStringList errors;
    TPassStateFile file;
    TPassRules rules;
    TSetState states;
};

// A controller's protocol of accesses at line 1 (index 0), oldest first: (second, key).
class ProtocolSource : public IEventSource {
public:
    explicit ProtocolSource(QList<QPair<int, int>> accesses) : m_accesses(std::move(accesses)) {}
    bool Newest(TEventItem& item) override { return read(int(m_accesses.size()) - 1, item); }
    bool Previous(TEventItem& item) override { return read(m_at - 1, item); }

private:
    bool read(int at, TEventItem& item)
    {
        if (at < 0)
            return false;
        m_at = at;
        item = TEventItem{};
        item.Number = at + 1;
        item.Stamp = Stamp(2026, 10, 25, 2, 29, m_accesses[at].first);
        item.Type = EventTypeAccess;
        item.Key = PassKey(m_accesses[at].second);
        item.Text = QStringLiteral("ZUTRITT");
        return true;
    }
    QList<QPair<int, int>> m_accesses;
    int m_at = 0;
};
} // namespace

class TestPassState : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath("AntipassbackService.state"); }

private slots:
    void init()
    {
        SetClock([] { return kNow; });
        QFile::remove(path());
    }
    void cleanup() { SetClock({}); }

    void restartKeepsDirectionsPlacesAndPositions()
    {
        const TCtrlTimeStamp stamp = Stamp(2026, 10, 25, 2, 29, 50);
        {
            Run first(path(), PassDocument(3), false);
            first.pass("ZEL1", 0, 1, stamp); // A in
            first.pass("ZEL2", 0, 3, stamp); // B in: full, the alarm
            QCOMPARE(first.model.FindPass("P1")->Actual, 0);
            QVERIFY(first.file.Sync());
            QCOMPARE(first.errors, QStringList());
        } // as after kill -9: nothing more is written
        Run second(path(), PassDocument(3), true);
        QCOMPARE(second.state(1).Status, int(DirectionCome));
        QCOMPARE(second.state(1).Sync, TDateTime::fromLocalInstant(kNow));
        QCOMPARE(second.state(3).Status, int(DirectionCome));
        QCOMPARE(second.model.FindPass("P1")->Actual, 0);
        QCOMPARE(second.model.FindControl("ZEL1")->LastSync, DecodeEventTime(stamp));
        QCOMPARE(second.model.FindControl("ZEL1")->SyncTaken, QStringList{"0:" + PassKeyText(1)});
        QCOMPARE(second.model.FindControl("ZEL3")->LastSync, TDateTime());
        // Nobody else gets in; A goes and frees a place, which the next run finds.
        second.pass("ZEL1", 0, 2, stamp); // A's second key: already in
        QCOMPARE(second.model.FindPass("P1")->Actual, 0);
        second.pass("ZEL1", 1, 1, stamp); // A out
        Run third(path(), PassDocument(3), true);
        QCOMPARE(third.state(1).Status, int(DirectionGo));
        QCOMPARE(third.model.FindPass("P1")->Actual, 1);
    }

    void replayIsKept()
    {
        {
            Run first(path(), PassDocument(3), false);
            TReplayEntry e;
            e.ControlName = "ZEL2";
            e.Key = PassKey(3);
            e.Time = TDateTime::encode(2026, 10, 25, 2, 10, 0, 999);
            ApplyReplay(first.rules, {e}, {{"ZEL2", e.Time}});
        }
        Run second(path(), PassDocument(3), true);
        QCOMPARE(second.state(3).Status, int(DirectionCome));
        QCOMPARE(second.model.FindPass("P1")->Actual, 1);
        QCOMPARE(second.model.FindControl("ZEL2")->LastSync, TDateTime::encode(2026, 10, 25, 2, 10, 0, 999));
    }

    void damagedLinesArePassedOver()
    {
        {
            Run first(path(), PassDocument(3), false);
            first.pass("ZEL1", 0, 1, Stamp(2026, 10, 25, 2, 29, 0));
        }
        // A line of nonsense and a last line cut off by a crash.
        QFile f(path());
        QVERIFY(f.open(QIODevice::Append));
        f.write("S\tP1\tB\tnot a number\t1\nS\tP1\tB\t1\t46");
        f.close();
        Run second(path(), PassDocument(3), true);
        QCOMPARE(second.state(1).Status, int(DirectionCome));
        QCOMPARE(second.state(3).Status, int(DirectionUndefined));
        QCOMPARE(second.model.FindPass("P1")->Actual, 1);
        // The rewrite leaves a clean file: the next run reads it whole.
        Run third(path(), PassDocument(3), true);
        QCOMPARE(third.model.FindPass("P1")->Actual, 1);
        QVERIFY(!tav::test::ReadTestFile(path()).contains("not a number"));
    }

    // A crash or a full disk may cut the file anywhere in the last commit (the person's line, the
    // controller's position, the free places). Each cut start takes the commit whole or not at
    // all, and the replay from the controller's protocol then gives the right free places.
    void commitCutAtEveryByte()
    {
        qint64 before = 0;
        {
            Run first(path(), PassDocument(3), false);
            first.pass("ZEL1", 0, 1, Stamp(2026, 10, 25, 2, 29, 0)); // A in
            QVERIFY(first.file.Sync());
            before = QFileInfo(path()).size();
            first.pass("ZEL1", 0, 3, Stamp(2026, 10, 25, 2, 29, 5)); // B in: full
            QVERIFY(first.file.Sync());
        }
        const QByteArray whole = tav::test::ReadTestFile(path());
        QVERIFY(whole.size() > before + 20);
        for (qint64 cut = before; cut <= whole.size(); ++cut) {
            const QString at = QString::number(cut - before);
            QVERIFY(tav::test::WriteTestFile(path(), whole.left(cut)));
            ScopedCapturingEventLog log;
            Run next(path(), PassDocument(3), true);
            const bool taken = cut == whole.size();
            QVERIFY2(next.model.FindPass("P1")->Actual == (taken ? 0 : 1), qPrintable(at));
            QVERIFY2(next.state(3).Status == (taken ? DirectionCome : DirectionUndefined), qPrintable(at));
            const tcontrol& zel1 = *next.model.FindControl("ZEL1");
            QVERIFY2(zel1.LastSync == DecodeEventTime(Stamp(2026, 10, 25, 2, 29, taken ? 5 : 0)), qPrintable(at));
            QVERIFY2(log.traces().join(';').contains("state file") == (cut > before && !taken), qPrintable(at));
            // The controller's start: the protocol after the stored position.
            ProtocolSource protocol({{0, 1}, {5, 3}});
            QVERIFY(ReplayProtocol(protocol, next.rules, "ZEL1", zel1.LastSync, 0.0, zel1.SyncTaken));
            QVERIFY2(next.model.FindPass("P1")->Actual == 0, qPrintable(at));
            QVERIFY2(next.state(3).Status == DirectionCome, qPrintable(at));
            QVERIFY2(next.state(1).Status == DirectionCome, qPrintable(at));
        }
    }

    // A file of the earlier format (lines without end marks) is read line by line; a value out of
    // range is a damaged line, passed over like one cut off.
    void valuesOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("passedOver");
        QTest::newRow("earlier format") << QByteArray() << 0;
        QTest::newRow("line cut off") << QByteArray("S\tP1\tB\t1\t46") << 1;
        QTest::newRow("direction 99") << QByteArray("S\tP1\tA\t99\t46000\n") << 1;
        QTest::newRow("direction -1") << QByteArray("S\tP1\tA\t-1\t46000\n") << 1;
        QTest::newRow("time inf") << QByteArray("S\tP1\tA\t2\tinf\n") << 1;
        QTest::newRow("time nan") << QByteArray("S\tP1\tA\t2\tnan\n") << 1;
        QTest::newRow("time 1e308") << QByteArray("S\tP1\tA\t2\t1e308\n") << 1;
        QTest::newRow("time before the zero day") << QByteArray("S\tP1\tA\t2\t-3\n") << 1;
        QTest::newRow("position nan") << QByteArray("C\tZEL1\tnan\t\n") << 1;
        QTest::newRow("position 1e308") << QByteArray("C\tZEL1\t1e308\t\n") << 1;
        QTest::newRow("places at the integer's ends") << QByteArray("A\tP1\t2147483647\t-2147483648\n") << 1;
        QTest::newRow("places beyond an integer") << QByteArray("A\tP1\t1\t99999999999\n") << 1;
        QTest::newRow("more free than places") << QByteArray("A\tP1\t3\t2\n") << 1;
        QTest::newRow("negative free places") << QByteArray("A\tP1\t-1\t2\n") << 1;
    }

    void valuesOutOfRange()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, passedOver);
        QVERIFY(tav::test::WriteTestFile(path(), "TAVPASSSTATE 1\nS\tP1\tA\t1\t46000\nA\tP1\t1\t2\n"
                                                  "C\tZEL1\t46000.5\t0:x\n" + line));
        ScopedCapturingEventLog log;
        Run run(path(), PassDocument(3), true);
        QCOMPARE(run.state(1).Status, int(DirectionCome));
        QCOMPARE(run.state(1).Sync, TDateTime(46000));
        QCOMPARE(run.state(3).Status, int(DirectionUndefined));
        QCOMPARE(run.model.FindPass("P1")->Actual, 1);
        QCOMPARE(run.model.FindControl("ZEL1")->LastSync, TDateTime(46000.5));
        QCOMPARE(run.model.FindControl("ZEL1")->SyncTaken, QStringList{"0:x"});
        QCOMPARE(log.traces().join(';').contains(QString("state file %1 lines passed over").arg(passedOver)),
                 passedOver > 0);
        // Written anew in the framed format, the same state is read back.
        Run again(path(), PassDocument(3), true);
        QCOMPARE(again.model.FindPass("P1")->Actual, 1);
        QCOMPARE(again.model.FindControl("ZEL1")->LastSync, TDateTime(46000.5));
    }

    void growingFileIsWrittenAnew()
    {
        // Every commit appends; past the limit the file is written anew from the model, and the
        // next run still finds the last state.
        tpassdb model;
        QVERIFY(model.LoadDocument(PassDocument(3)));
        RecordingAlarmOutput output;
        QStringList errors;
        qint64 largest = 0;
        {
            TPassStateFile file(path(), [&](const QString& m) { errors << m; }, 600);
            QString error;
            QVERIFY(file.Rewrite(model, error));
            TPassRules rules(model, output, &file);
            TSetState states;
            for (int i = 0; i < 40; ++i) {
                const int line = i % 2; // ZEL1: come, go
                QList<int> keys{0, 0, 0, 0};
                keys[line] = 1;
                const TCtrlTimeStamp stamp = Stamp(2026, 10, 25, 2, 0, i);
                TPermitResult result = PermitPass(rules, states, "ZEL1", LineRecords(keys), stamp);
                KeepPermitStates(states, result, true);
                QList<bool> granted{false, false, false, false};
                granted[line] = true;
                CommitPass(rules, states, "ZEL1", LineRecords(keys, granted), stamp);
                largest = std::max(largest, QFileInfo(path()).size());
            }
            QVERIFY(file.Sync());
        }
        QVERIFY2(largest < 1200, qPrintable(QString::number(largest)));
        QCOMPARE(errors, QStringList());
        Run next(path(), PassDocument(3), true);
        QCOMPARE(next.state(1).Status, int(DirectionGo)); // the 40th access was a go
        QCOMPARE(next.model.FindPass("P1")->Actual, 2);
        QCOMPARE(next.model.FindControl("ZEL1")->LastSync, TDateTime::encode(2026, 10, 25, 2, 0, 39, 999));
    }

    void counters_data()
    {
        QTest::addColumn<int>("places"); // the new document's number of places
        QTest::addColumn<int>("startValue"); // -1: no start values
        QTest::addColumn<int>("actual");
        QTest::newRow("same places") << 2 << -1 << 1;
        QTest::newRow("more places keep the occupied one") << 5 << -1 << 4;
        QTest::newRow("fewer places than occupied") << 0 << -1 << 0;
        QTest::newRow("start values win") << 2 << 2 << 2;
    }

    void counters()
    {
        QFETCH(int, places);
        QFETCH(int, startValue);
        QFETCH(int, actual);
        {
            Run first(path(), PassDocument(3), false);
            first.pass("ZEL1", 0, 1, Stamp(2026, 10, 25, 2, 29, 0)); // one place taken
        }
        QByteArray doc = PassDocument(3, startValue, 1, startValue >= 0);
        doc.replace("<Accesscount>2</Accesscount>", "<Accesscount>" + QByteArray::number(places) + "</Accesscount>");
        Run second(path(), doc, true);
        QCOMPARE(second.model.FindPass("P1")->Actual, actual);
        QCOMPARE(second.state(1).Status, int(DirectionCome)); // the direction is kept either way
    }

    // A state that cannot be written at the start (its folder missing, as a full disk refuses
    // it): the caller reports the error, the changes go on in the model, and the first change
    // once the folder takes files again writes the whole state.
    void unwritableAtTheStartIsWrittenOnceItCan()
    {
        const QString folder = dir.filePath("later");
        const QString file = folder + "/AntipassbackService.state";
        tpassdb model;
        QVERIFY(model.LoadDocument(PassDocument(3)));
        RecordingAlarmOutput output;
        QStringList errors;
        {
            TPassStateFile state(file, [&](const QString& m) { errors << m; });
            QString error;
            QVERIFY(!state.Rewrite(model, error));
            QVERIFY(error.contains("later"));
            QVERIFY(state.RewriteDue());
            TPassRules rules(model, output, &state);
            TSetState states;
            const auto pass = [&](const QString& zel, int line, int key) {
                QList<int> keys{0, 0, 0, 0};
                keys[line] = key;
                const TCtrlTimeStamp stamp = Stamp(2026, 10, 25, 2, 29, 10 + key);
                TPermitResult result = PermitPass(rules, states, zel, LineRecords(keys), stamp);
                KeepPermitStates(states, result, true);
                QList<bool> granted{false, false, false, false};
                granted[line] = true;
                CommitPass(rules, states, zel, LineRecords(keys, granted), stamp);
            };
            pass("ZEL1", 0, 1); // A in: the decision stands, the state waits
            QVERIFY(!QFile::exists(file));
            QVERIFY(!state.Sync());
            QVERIFY(QDir().mkpath(folder));
            pass("ZEL2", 0, 3); // B in: written whole
            QVERIFY(!state.RewriteDue());
            QVERIFY(state.Sync());
        }
        QCOMPARE(errors, QStringList()); // the start's error was the caller's to report
        Run next(file, PassDocument(3), true);
        QCOMPARE(next.state(1).Status, int(DirectionCome));
        QCOMPARE(next.state(3).Status, int(DirectionCome));
        QCOMPARE(next.model.FindPass("P1")->Actual, 0);
    }

    // The disk runs full while the service runs: the failed append is reported once and cut off,
    // the following changes are kept in the model, and once there is room again the next change
    // writes the whole state, so nothing of the full time is missing after a restart. Needs a
    // small file system of its own (root); skipped otherwise.
    void fullDiskWhileRunning()
    {
        const QString folder = dir.filePath("disk");
        ScopedSmallDisk disk(folder, 64);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        const QString file = folder + "/AntipassbackService.state";
        int direction = DirectionGo; // A's last
        {
            Run first(file, PassDocument(3), false);
            QVERIFY(disk.fill());
            // The file's last page still takes a few appends: A comes and goes until one fails.
            int second = 0;
            QByteArray written;
            while (first.errors.isEmpty() && second < 200) {
                written = ReadTestFile(file);
                direction = direction == DirectionCome ? DirectionGo : DirectionCome;
                first.pass("ZEL1", direction == DirectionCome ? 0 : 1, 1, Stamp(2026, 10, 25, 2, second / 60, second % 60));
                ++second;
            }
            QCOMPARE(first.errors.size(), 1);
            QVERIFY2(first.errors.first().startsWith(file + ": "), qPrintable(first.errors.first()));
            QCOMPARE(ReadTestFile(file), written); // the part written is cut off again
            first.pass("ZEL2", 0, 3, Stamp(2026, 10, 25, 2, 29, 2)); // B in: kept in the model
            QVERIFY(!first.file.Sync());
            QCOMPARE(first.errors.size(), 1);
            QVERIFY(disk.free());
            // A once more: all of it written.
            direction = direction == DirectionCome ? DirectionGo : DirectionCome;
            first.pass("ZEL1", direction == DirectionCome ? 0 : 1, 1, Stamp(2026, 10, 25, 2, 29, 4));
            QCOMPARE(first.state(1).Status, direction);
            QVERIFY(first.file.Sync());
            QCOMPARE(first.errors.size(), 1);
        }
        Run second(file, PassDocument(3), true);
        QCOMPARE(second.state(1).Status, direction);
        QCOMPARE(second.state(3).Status, int(DirectionCome));
        QCOMPARE(second.model.FindPass("P1")->Actual, direction == DirectionCome ? 0 : 1);
        QCOMPARE(second.model.FindControl("ZEL2")->LastSync, DecodeEventTime(Stamp(2026, 10, 25, 2, 29, 2)));
        QCOMPARE(second.model.FindControl("ZEL1")->LastSync, DecodeEventTime(Stamp(2026, 10, 25, 2, 29, 4)));
    }
};

QTEST_GUILESS_MAIN(TestPassState)
#include "tst_passstate.moc"
