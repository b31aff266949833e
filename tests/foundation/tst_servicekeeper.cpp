// The service-keeper client without a service keeper: reply splitting, upload targets and what
// every command gives when nobody answers.
#include "foundation/messages.h"
#include "foundation/platform/eventlog.h"
#include "foundation/servicekeeper.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

namespace {

// A port on loopback that nothing listens on (taken and released again).
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

tservicekeeper::Options optionsFor(int port, const QString& certDir)
{
    tservicekeeper::Options o;
    o.port = port;
    o.certDir = certDir;
    o.connectTimeoutMs = 2000;
    o.timeoutMs = 2000;
    return o;
}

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

private:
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
    QTest::newRow("empty field kept") << "ERR||x" << "ERR" << QStringList{"ERR", "", "x"} << " x";
    QTest::newRow("empty reply") << "" << "" << QStringList{} << "";
    QTest::newRow("only a bar") << "|" << "" << QStringList{""} << "";
}

void TestServiceKeeper::splitReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, status);
    QFETCH(QStringList, fields);
    QFETCH(QString, lastError);
    tservicekeeper keeper(QStringLiteral("localhost"), optionsFor(1, m_dir.path()));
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
    QTest::newRow("longer prefix word") << "$PROGDIRX\\a" << false;
    QTest::newRow("parent folder") << "$PROGDIR\\..\\..\\etc\\passwd" << false;
    QTest::newRow("parent folder inside") << "$ALLUSER/Firma/../../x" << false;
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

    QTest::newRow("drive letter") << "C:\\x.cfg" << true << "Invalid filename";
    QTest::newRow("parent folder") << "$PROGDIR\\..\\x.cfg" << true << "Invalid filename";
    QTest::newRow("missing local file") << "$PROGDIR\\x.cfg" << false << "Cannot open file";
}

void TestServiceKeeper::invalidTargetSendsNothing()
{
    QFETCH(QString, target);
    QFETCH(bool, fileExists);
    QFETCH(QString, errorStart);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const QString local = m_dir.filePath(fileExists ? "upload.bin" : "absent.bin");
    if (fileExists) {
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
    QVERIFY(!listener.waitForNewConnection(100));
}

void TestServiceKeeper::globalInstanceReportsErrors()
{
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

QTEST_GUILESS_MAIN(TestServiceKeeper)
#include "tst_servicekeeper.moc"
