// Calls from worker threads into the main thread: run at once there, queued and waited for
// elsewhere, and a cancelled call never runs.
#include "foundation/mainthreadsync.h"

#include <QThread>
#include <QTest>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace tav;

class MainThreadSyncTest : public QObject {
    Q_OBJECT

private slots:
    void runsAtOnceOnTheMainThread() {
        MainThreadSync sync;
        bool ran = false;
        QVERIFY(sync.Call([&] { ran = true; }));
        QVERIFY(ran);
    }

    void workerCallRunsOnTheMainThread() {
        MainThreadSync sync;
        QThread* seen = nullptr;
        std::atomic<bool> result{false};
        std::unique_ptr<QThread> worker(QThread::create([&] { result = sync.Call([&] { seen = QThread::currentThread(); }); }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        QVERIFY(result);
        QCOMPARE(seen, QThread::currentThread());
    }

    // A worker waits for the main thread, which is busy; the cancel lets it return false and the
    // queued call never runs, also when the main thread processes its events afterwards.
    void cancelledCallNeverRuns() {
        MainThreadSync sync;
        std::atomic<bool> ran{false};
        std::atomic<int> result{-1};
        std::atomic<bool> calling{false};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            calling = true;
            result = sync.Call([&] { ran = true; }) ? 1 : 0;
        }));
        worker->start();
        while (!calling)
            QThread::msleep(1); // the main thread does not process events here
        QThread::msleep(20);
        sync.Cancel();
        QVERIFY(worker->wait(20000));
        QCOMPARE(result.load(), 0);
        QCoreApplication::processEvents();
        QVERIFY(!ran);
        // Later calls return false at once, on any thread.
        QVERIFY(!sync.Call([&] { ran = true; }));
        std::unique_ptr<QThread> late(QThread::create([&] { result = sync.Call([&] { ran = true; }) ? 1 : 0; }));
        late->start();
        QVERIFY(late->wait(20000));
        QCOMPARE(result.load(), 0);
        QCoreApplication::processEvents();
        QVERIFY(!ran);
    }

    // A function that throws did not run to its end: the call says so, on the main thread and
    // from a worker, and the next call runs as before.
    void throwingCallFails() {
        MainThreadSync sync;
        const auto thrower = [] { throw std::runtime_error("hook failed"); };
        QVERIFY(!sync.Call(thrower));
        std::atomic<int> result{-1};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            result = sync.Call(thrower) ? 1 : 0;
            if (result == 0)
                result = sync.Call([] {}) ? 2 : 3;
        }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        QCOMPARE(result.load(), 2);
        QVERIFY(!sync.Call([] { throw 42; }));
        QVERIFY(!sync.Cancelled());
    }

    // Many workers calling at once each get their own call run exactly once.
    void manyWorkers() {
        MainThreadSync sync;
        int count = 0; // touched only on the main thread
        std::vector<std::unique_ptr<QThread>> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back(QThread::create([&] {
                for (int i = 0; i < 50; ++i)
                    sync.Call([&] { ++count; });
            }));
        for (auto& w : workers)
            w->start();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(workers.begin(), workers.end(), [](auto& w) { return w->isFinished(); }), 60000);
        QCOMPARE(count, 400);
    }
};

QTEST_GUILESS_MAIN(MainThreadSyncTest)
#include "tst_mainthreadsync.moc"
