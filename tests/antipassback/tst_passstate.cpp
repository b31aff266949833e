// The service's durable state: what a commit or a replay writes, what a restart restores (also
// after a crash cut the file), and how the start values of a new document and a changed number of
// places meet the stored free places.
#include "antipassback/passstate.h"
#include "foundation/platform/eventlog.h"
#include "tests/antipassback/passfixture.h"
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

    void unwritableFileIsReported()
    {
        tpassdb model;
        QVERIFY(model.LoadDocument(PassDocument(1)));
        QStringList errors;
        TPassStateFile file(dir.filePath("missing/AntipassbackService.state"), [&](const QString& m) { errors << m; });
        QString error;
        QVERIFY(!file.Rewrite(model, error));
        QVERIFY(error.contains("missing"));
        QVERIFY(!file.Append("C\tZEL1\t1\n"));
        QCOMPARE(errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPassState)
#include "tst_passstate.moc"
