// The service-keeper client without a service keeper: reply splitting, upload targets, what
// every command gives when nobody answers, and the queue that keeps error reports off the
// reporting thread.
#include "foundation/messages.h"
#include "foundation/platform/eventlog.h"
#include "foundation/servicekeeper.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <mutex>

using namespace tav;

namespace {

// A port on loopback that nothing listens on (taken and released again).
int freePort()
{
    // Port 0 lets the system pick a free port. The number is read while the probe still listens;
    // the probe closes when it goes out of scope, so a connect to that port then finds no
    // listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

tservicekeeper::Options optionsFor(int port, const QString& certDir)
{
    // The host is not part of the options and goes to the constructor separately. The two limits
    // of 2000 bound how long a test waits when nobody answers.
    tservicekeeper::Options o;
    o.port = port;
    o.certDir = certDir;
    o.connectTimeoutMs = 2000;
    o.timeoutMs = 2000;
    return o;
}

// A helper that takes each report only when the test lets it: what a stopped service keeper is
// to the thread that sends.
class HeldReporter {
public:
    // Counts the report as entered before it waits, so a test can see that a report is held here.
    // Each release lets one report through; a cancel lets it go without recording it.
    void take(const QString& source, const QString& message)
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released > 0 || m_cancelled; });
        if (m_released > 0)
            --m_released;
        if (!m_cancelled)
            m_taken << source + "/" + message;
    }
    // Permits add up and may be given ahead of time: release(4) with one report waiting frees that
    // one and lets the next three pass without a wait.
    void release(int n)
    {
        std::lock_guard lock(m_mutex);
        m_released += n;
        m_changed.notify_all();
    }
    // The flag is not reset, so after a cancel later reports also return at once and are not
    // recorded.
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_changed.notify_all();
    }
    // Waits until n reports have reached the helper.
    bool entered(int n)
    {
        // n is the total since the helper was made, not since the last call. If the total is not
        // reached within 30 seconds the result is false, which fails the test instead of hanging
        // it.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_entered >= n; });
    }
    QStringList taken()
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    // Guards all the fields below, which the sending thread and the test thread share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    int m_released = 0;
    bool m_cancelled = false;
    QStringList m_taken;
};

} // namespace

class TestServiceKeeper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); } // CommParam.ini copy
    void splitReply_data();
    void splitReply();
    void validTargets_data();
    void validTargets();
    void unreachableServiceFailsEveryCommand();
    void invalidTargetSendsNothing_data();
    void invalidTargetSendsNothing();
    void globalInstanceReportsErrors();
    void reportsWaitInTheQueue();

private:
    // Shared by all tests and removed with the test object. The clients get it as certificate
    // folder, and the upload test writes its local file here.
    QTemporaryDir m_dir;
};

void TestServiceKeeper::splitReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("lastError");

    QTest::newRow("plain OK") << "OK" << "OK" << QStringList{"OK"} << "";
    QTest::newRow("error with text") << "ERR|Dienst|nicht gefunden" << "ERR"
                                     << QStringList{"ERR", "Dienst", "nicht gefunden"} << "Dienst nicht gefunden";
    QTest::newRow("trailing bar adds nothing") << "OK|" << "OK" << QStringList{"OK"} << "";
    // The error text is the fields after the first, joined with one space: an empty field and "x"
    // give " x", with the space in front.
    QTest::newRow("empty field kept") << "ERR||x" << "ERR" << QStringList{"ERR", "", "x"} << " x";
    QTest::newRow("empty reply") << "" << "" << QStringList{} << "";
    // A single bar still ends one empty field, so the list has one entry, whereas the empty reply
    // above gives an empty list.
    QTest::newRow("only a bar") << "|" << "" << QStringList{""} << "";
}

void TestServiceKeeper::splitReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QFETCH(QStringList, fields);
    QFETCH(QString, lastError);
    tservicekeeper keeper(QStringLiteral("localhost"), optionsFor(1, m_dir.path()));
    // A value that no row expects, so the rows with an empty status show that SplitReply
    // overwrites the variable and does not just leave it alone.
    QString got = QStringLiteral("stale");
    keeper.SplitReply(reply, got);
    QCOMPARE(got, status);
    QCOMPARE(keeper.ReplyList(), fields);
    QCOMPARE(keeper.GetLastError(), lastError);
}

void TestServiceKeeper::validTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("valid");

    QTest::newRow("program folder") << "$PROGDIR\\TavPass.ini" << true;
    QTest::newRow("all users, lower case") << "$alluser\\Firma\\AntipassbackService\\ap.cfg" << true;
    QTest::newRow("forward slashes") << "$ALLUSER/Firma/ap.cfg" << true;
    QTest::newRow("drive letter") << "C:\\Windows\\x.dll" << false;
    QTest::newRow("no prefix") << "TavPass.ini" << false;
    QTest::newRow("prefix alone") << "$PROGDIR" << false;
    // The prefix must end at a separator; comparing only the first characters would let this one
    // through.
    QTest::newRow("longer prefix word") << "$PROGDIRX\\a" << false;
    QTest::newRow("parent folder") << "$PROGDIR\\..\\..\\etc\\passwd" << false;
    QTest::newRow("parent folder inside") << "$ALLUSER/Firma/../../x" << false;
    // Two dots count as a parent folder only when they are a whole path part, so "a..b" is an
    // ordinary name.
    QTest::newRow("dots in a name") << "$PROGDIR\\a..b\\c" << true;
}

void TestServiceKeeper::validTargets()
{
    QFETCH(QString, target);
    QFETCH(bool, valid);
    QCOMPARE(tservicekeeper::IsValidTarget(target), valid);
}

void TestServiceKeeper::unreachableServiceFailsEveryCommand()
{
    ScopedCapturingEventLog log;
    tservicekeeper keeper(QStringLiteral("127.0.0.1"), optionsFor(freePort(), m_dir.path()));
    QString status;
    // Fills the reply list first. Without it, the empty list after the failed command below would
    // prove nothing.
    keeper.SplitReply(QStringLiteral("OK|left over"), status); // an earlier reply
    status = QStringLiteral("stale");
    keeper.cmd({QStringLiteral("STATUS"), QStringLiteral("X")}, status);
    QVERIFY(status.isEmpty());
    QVERIFY(keeper.ReplyList().isEmpty());
    QVERIFY(!keeper.StartService(QStringLiteral("Turnward")));
    QVERIFY(!keeper.StopService(QStringLiteral("Turnward")));
    QCOMPARE(keeper.ServiceStatus(QStringLiteral("Turnward")), 3);
    QVERIFY(!keeper.ErrAdd(QStringLiteral("Quelle"), QStringLiteral("Text")));
    const QStringList traces = log.traces();
    // One trace line for each of the five calls since the client was made: cmd, StartService,
    // StopService, ServiceStatus and ErrAdd. The loop below expects the cmd name in each, also for
    // the four calls that are not cmd itself. SplitReply must add no line.
    QCOMPARE(traces.size(), 5);
    for (const QString& line : traces)
        QVERIFY2(line.contains(QLatin1String(" tservicekeeper.cmd ")), qPrintable(line));
    QVERIFY(log.entries().isEmpty());
}

void TestServiceKeeper::invalidTargetSendsNothing_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("errorStart");

    // In the first two rows the local file exists, so only the target can be the reason for
    // refusal. The third has a valid target, so its error must come from the file.
    QTest::newRow("drive letter") << "C:\\x.cfg" << true << "Invalid filename";
    QTest::newRow("parent folder") << "$PROGDIR\\..\\x.cfg" << true << "Invalid filename";
    QTest::newRow("missing local file") << "$PROGDIR\\x.cfg" << false << "Cannot open file";
}

void TestServiceKeeper::invalidTargetSendsNothing()
{
    QFETCH(QString, target);
    QFETCH(bool, fileExists);
    QFETCH(QString, errorStart);
    // A live listener rather than a free port: a client that did try to connect would succeed and
    // be noticed at the end of the test.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const QString local = m_dir.filePath(fileExists ? "upload.bin" : "absent.bin");
    if (fileExists) {
        // The file object ends with this block, which closes the file and writes out its data
        // before UploadFile reads it.
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    tservicekeeper keeper(QStringLiteral("127.0.0.1"), optionsFor(listener.serverPort(), m_dir.path()));
    QVERIFY(!keeper.UploadFile(local, target));
    const QStringList reply = keeper.ReplyList();
    QCOMPARE(reply.size(), 2);
    QCOMPARE(reply.at(0), QStringLiteral("KO"));
    QVERIFY2(reply.at(1).startsWith(errorStart), qPrintable(reply.at(1)));
    // False means that no connection was waiting or came in within 100 ms, so the refusal happened
    // before any network traffic.
    QVERIFY(!listener.waitForNewConnection(100));
}

void TestServiceKeeper::globalInstanceReportsErrors()
{
    // Holds only as long as no earlier test installs the global client and leaves it in place.
    QVERIFY(ServiceKeeper() == nullptr);
    InstallServiceKeeper();
    tservicekeeper* keeper = ServiceKeeper();
    QVERIFY(keeper != nullptr);
    QCOMPARE(keeper->host(), QStringLiteral("localhost"));
    InstallServiceKeeper(); // a second call keeps the one instance
    QCOMPARE(ServiceKeeper(), keeper);
    DoneServiceKeeper();
    QVERIFY(ServiceKeeper() == nullptr);
    // Without the client an error report is only the entry and the trace line.
    ScopedCapturingEventLog log;
    LogEventError(QStringLiteral("Quelle"), QStringLiteral("Text"));
    QCOMPARE(log.entries().size(), 1);
    QCOMPARE(log.traces().size(), 1);
}

// While the helper takes nothing, reports return at once and wait in order; beyond the capacity
// they are passed over and counted; what the helper takes later arrives in the order reported.
void TestServiceKeeper::reportsWaitInTheQueue()
{
    // Declared before the queue so that it is destroyed after it; the queue's two functions refer
    // to it.
    HeldReporter helper;
    TErrorReportQueue queue([&](const QString& source, const QString& message) {
        helper.take(source, message);
        return true;
    }, [&] { helper.cancel(); }, 3);
    queue.reportError(QStringLiteral("Turnward"), QStringLiteral("1"));
    // Report 1 must have left the queue before the others come. If it still took one of the three
    // places, only 2 and 3 would fit, and two reports would be dropped instead of one.
    QVERIFY(helper.entered(1)); // the sender waits in the helper
    // Reports 2, 3 and 4 fill the three places; 5 finds the queue full and is the one counted as
    // dropped.
    for (int i = 2; i <= 5; ++i)
        queue.reportError(QStringLiteral("Turnward"), QString::number(i));
    QCOMPARE(queue.Pending(), 4); // one at the helper, three queued
    QCOMPARE(queue.Dropped(), 1);
    helper.release(4);
    // With a permit ready, the helper counts and records a report under one lock, so once the
    // fourth has entered all four are in the list. Finish then lets the sender complete the last
    // one before Pending is read.
    QVERIFY(helper.entered(4));
    queue.Finish(30000);
    QCOMPARE(helper.taken(), (QStringList{"Turnward/1", "Turnward/2", "Turnward/3", "Turnward/4"}));
    QCOMPARE(queue.Pending(), 0);
    // A finished queue takes nothing more but still counts: the dropped report 5 and this one make
    // 2.
    queue.reportError(QStringLiteral("Turnward"), QStringLiteral("after the end"));
    QCOMPARE(queue.Dropped(), 2);
}

QTEST_GUILESS_MAIN(TestServiceKeeper)
#include "tst_servicekeeper.moc"
