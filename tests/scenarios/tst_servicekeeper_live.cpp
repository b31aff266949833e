// The service-keeper client against the real service keeper on a free loopback port: service
// control, error reports, uploads into the two roots (also while a folder is swapped for a link),
// the certificate check on both sides, clients that never finish the handshake, the faults the
// client has to survive, and error reports that never wait for a keeper stopped with SIGSTOP.
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/paths.h"
#include "foundation/servicekeeper.h"
#include "servicekeeperprocess.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testfiles.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <curl/curl.h>

#include <atomic>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <stdio.h>

using namespace tav;
using tav::test::ScopedHook;
using tav::test::ReadTestFile;

namespace {


// Trimming removes the final line feed, which would otherwise make the last piece empty. An empty
// or blank log still gives one empty piece, so last() has an element to return.
QString lastLogLine(const QString& path)
{
    const QList<QByteArray> lines = ReadTestFile(path).trimmed().split('\n');
    return QString::fromUtf8(lines.last());
}

// libcurl may deliver a body in several pieces, so each is appended and the caller has to pass an
// empty or cleared buffer. Returning anything but the number of bytes received would make libcurl
// abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// A POST that bypasses the client's own checks. An empty CertDir sends no client certificate.
// Returns false when the transfer failed; Reply holds the body.
bool rawPost(quint16 port, const QByteArray& path, const QByteArray& body, const QString& certDir,
             const QString& trustedCert, QByteArray& reply)
{
    CURL* http = curl_easy_init();
    const QByteArray url = "https://127.0.0.1:" + QByteArray::number(port) + path;
    const QByteArray cert = QFile::encodeName(certDir + "/server.crt");
    const QByteArray key = QFile::encodeName(certDir + "/server.key");
    const QByteArray ca = QFile::encodeName(trustedCert);
    const QByteArray pass = ServiceKeeperKeyPassphrase().toLatin1();
    curl_easy_setopt(http, CURLOPT_URL, url.constData());
    // The asterisk turns off proxies for every host, so a proxy set in the environment cannot
    // catch the loopback request.
    curl_easy_setopt(http, CURLOPT_NOPROXY, "*");
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data given as
    // POSTFIELDS, so body has to stay alive until the transfer is over.
    curl_easy_setopt(http, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(http, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(http, CURLOPT_CAINFO, ca.constData());
    // This switches off only the comparison of the host name. The check of the certificate against
    // trustedCert stays on by libcurl's default, which certificatesChecked relies on.
    curl_easy_setopt(http, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(http, CURLOPT_TIMEOUT_MS, 5000L);
    if (!certDir.isEmpty()) {
        curl_easy_setopt(http, CURLOPT_SSLCERT, cert.constData());
        curl_easy_setopt(http, CURLOPT_SSLKEY, key.constData());
        curl_easy_setopt(http, CURLOPT_KEYPASSWD, pass.constData());
    }
    curl_easy_setopt(http, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(http, CURLOPT_WRITEDATA, &reply);
    const CURLcode rc = curl_easy_perform(http);
    curl_easy_cleanup(http);
    // An HTTP error status also counts as success here, since libcurl is not told to fail on one.
    // A caller learns about a refusal from the reply text.
    return rc == CURLE_OK;
}

} // namespace

// One keeper serves most of the tests, so its log, its folders and the state of its services carry
// over from one test to the next. Tests that need other certificates or a shorter handshake
// time-out start a keeper of their own.
class TestServiceKeeperScenario : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void serviceControl();
    void errorReports_data();
    void errorReports();
    void logEventErrorReachesTheKeeper();
    void globalInstanceFromProgramFolder();
    void concurrentReportsOnOneInstance();
    void uploads_data();
    void uploads();
    void keeperRefusesPathsLeavingItsRoots_data();
    void keeperRefusesPathsLeavingItsRoots();
    void uploadsThroughFolderSwappedForLink();
    void certificatesChecked();
    void unfinishedHandshakeDropped();
    void faults_data();
    void faults();
    void slowAnswer();
    void stoppedKeeperHoldsUpNoReporter();

private:
    // Reads the port from the running keeper, so it can be used only after initTestCase has
    // started it. The client gets the keeper's own certificate folder, and one value serves as
    // both the connect and the total time-out.
    tservicekeeper::Options options(int timeoutMs = 5000) const
    {
        tservicekeeper::Options o;
        o.port = m_keeper.port();
        o.certDir = m_certs.path();
        o.connectTimeoutMs = timeoutMs;
        o.timeoutMs = timeoutMs;
        return o;
    }

    // The folder starts empty; after the keeper's start it holds the certificate and key that both
    // sides use.
    QTemporaryDir m_certs;
    QTemporaryDir m_state;
    // Lies outside both upload roots: it holds the local source files and is the target of links
    // that uploads must not follow.
    QTemporaryDir m_outside;
    // Declared after the folders so that it is destroyed before them, as members go in reverse
    // order.
    tavtest::ServiceKeeperProcess m_keeper;
};

void TestServiceKeeperScenario::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // The keeper starts a daemon with SIGTERM blocked, for the daemon to unblock once its handler
    // stands; a plain sleep never does, so its STOP ends in the kill after the stop time-out.
    QVERIFY(m_keeper.start(m_state.path(), m_certs.path(),
                           {"--service", "DemoSvc=/bin/sleep 30", "--service", "Broken=/nonexistent/daemon",
                            "--stop-timeout", "1000"}));
    QVERIFY(QFile::exists(m_certs.filePath("server.crt")));
    QVERIFY(QFile::exists(m_certs.filePath("server.key")));
    // A key protected by a passphrase begins with "BEGIN ENCRYPTED PRIVATE KEY" or another
    // heading, so this exact text would mean a key in the clear.
    QVERIFY(!ReadTestFile(m_certs.filePath("server.key")).contains("BEGIN PRIVATE KEY")); // protected
}

void TestServiceKeeperScenario::cleanupTestCase()
{
    m_keeper.stop();
}

void TestServiceKeeperScenario::cleanup()
{
    // The reporters are local objects of the tests. A failed check leaves a test early, and
    // without this line the global pointer would go on pointing to a destroyed object.
    SetErrorReporter(nullptr);
    // Fault and delay are settings of the shared keeper and would otherwise spoil the tests that
    // follow.
    QVERIFY(m_keeper.control("fault none"));
    QVERIFY(m_keeper.control("delay 0"));
}

void TestServiceKeeperScenario::serviceControl()
{
    tservicekeeper keeper("127.0.0.1", options());
    struct Step {
        const char* command;
        const char* name;
        int expected; // START/STOP: 1 true, 0 false; STATUS: its number
        const char* lastError;
    };
    // The steps build on each other and cannot be reordered. STATUS gives 2 for an unknown
    // service, 1 for a stopped one and 0 for a running one, so DemoSvc goes from 1 to 0 with START
    // and back to 1 with STOP. The lower-case "demosvc" shows that case does not matter in names,
    // and the empty texts after a failure show that a later success clears the last error.
    const Step steps[] = {
        {"STATUS", "Unbekannt", 2, ""},
        {"START", "Unbekannt", 0, "Dienst nicht gefunden"},
        {"STOP", "Unbekannt", 0, "Dienst nicht gefunden"},
        {"STATUS", "DemoSvc", 1, ""},
        {"START", "demosvc", 1, ""},
        {"STATUS", "DemoSvc", 0, ""},
        {"START", "DemoSvc", 1, ""}, // already running
        {"STOP", "DemoSvc", 1, ""},
        {"STATUS", "DemoSvc", 1, ""},
        {"START", "Broken", 0, "Dienst startet nicht"},
        {"STATUS", "Broken", 1, ""},
    };
    for (const Step& s : steps) {
        const QString what = QString("%1 %2").arg(s.command, s.name);
        int got = -1;
        // Any command other than STATUS and START ends up as STOP, so a misspelled entry in the
        // table would stop the service.
        if (qstrcmp(s.command, "STATUS") == 0)
            got = keeper.ServiceStatus(s.name);
        else if (qstrcmp(s.command, "START") == 0)
            got = keeper.StartService(s.name) ? 1 : 0;
        else
            got = keeper.StopService(s.name) ? 1 : 0;
        QVERIFY2(got == s.expected, qPrintable(what + " gave " + QString::number(got)));
        QVERIFY2(keeper.GetLastError() == QLatin1String(s.lastError), qPrintable(what + ": " + keeper.GetLastError()));
    }
}

void TestServiceKeeperScenario::errorReports_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logged");

    // The keeper's log holds the text escaped: markup characters as named entities, umlauts by
    // their code, so that ü, code 252, becomes &#252;. A percent sequence such as %20 has to
    // arrive unchanged.
    QTest::newRow("markup characters") << "TavControl" << "a<b & c" << "TavControl\ta&lt;b &amp; c";
    QTest::newRow("umlauts") << "Tür" << "Schlüssel fehlt" << "T&#252;r\tSchl&#252;ssel fehlt";
    QTest::newRow("form characters") << "x=1" << "a=b&c=d|e%20" << "x=1\ta=b&amp;c=d|e%20";
}

void TestServiceKeeperScenario::errorReports()
{
    QFETCH(QString, source);
    QFETCH(QString, message);
    QFETCH(QString, logged);
    tservicekeeper keeper("127.0.0.1", options());
    QVERIFY(keeper.ErrAdd(source, message));
    QCOMPARE(keeper.ReplyList(), QStringList{"OK"});
    QCOMPARE(keeper.GetLastError(), QString());
    // Cuts off the first tab-separated field of the log line and compares the rest, source and
    // message with the tab between them.
    QCOMPARE(lastLogLine(m_keeper.logFile()).section('\t', 1), logged);
}

void TestServiceKeeperScenario::logEventErrorReachesTheKeeper()
{
    ScopedCapturingEventLog log;
    tservicekeeper keeper("127.0.0.1", options());
    // With the client itself as reporter, LogEventError sends before it returns, so the log can be
    // read right away. stoppedKeeperHoldsUpNoReporter puts a queue in between instead.
    SetErrorReporter(&keeper);
    LogEventError("Turnward", "Leser 2 <offline>");
    QCOMPARE(lastLogLine(m_keeper.logFile()).section('\t', 1), QString("Turnward\tLeser 2 &lt;offline&gt;"));
    QCOMPARE(log.entries().size(), 1);
    QCOMPARE(log.traces().size(), 1); // no trace of the client: the report went through
}

void TestServiceKeeperScenario::globalInstanceFromProgramFolder()
{
    // The program folder holds the certificate pair and CommParam.ini with the keeper's port.
    QTemporaryDir program;
    for (const char* name : {"server.crt", "server.key"})
        QVERIFY(QFile::copy(m_certs.filePath(name), program.filePath(name)));
    QFile ini(program.filePath("CommParam.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Ports]\r\nServiceKeeperPort=" + QByteArray::number(m_keeper.port()) + "\r\n");
    ini.close();
    // No file of this name is created; the path only makes its folder the program folder. It has
    // to be set before InstallServiceKeeper, which takes port and certificates from there.
    ScopedHook programFile(SetProgramFilePath, program.filePath("TavConfigPro"));
    InstallServiceKeeper();
    QVERIFY(ServiceKeeper());
    QCOMPARE(ServiceKeeper()->port(), int(m_keeper.port()));
    LogEventError("TavConfigPro", "Verbindung verloren");
    DoneServiceKeeper();
    // The log is read only after DoneServiceKeeper, so the check does not depend on the report
    // having arrived when LogEventError returns.
    QCOMPARE(lastLogLine(m_keeper.logFile()).section('\t', 1), QString("TavConfigPro\tVerbindung verloren"));
}

void TestServiceKeeperScenario::concurrentReportsOnOneInstance()
{
    // The log already holds lines from earlier tests, so only the growth counts: 4 threads with 8
    // reports each must add exactly 32 lines, none lost and none run together.
    const int before = ReadTestFile(m_keeper.logFile()).count('\n');
    tservicekeeper keeper("127.0.0.1", options());
    std::atomic<int> okCount{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The threads only count their successes, and the checks follow after the join,
            // because a failing check merely returns from the function it stands in. The thread
            // number is captured by value, as the loop variable moves on.
            for (int i = 0; i < 8; ++i)
                if (keeper.ErrAdd(QString("Thread%1").arg(t), QString("Meldung %1").arg(i)))
                    ++okCount;
        });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(okCount.load(), 32);
    QCOMPARE(ReadTestFile(m_keeper.logFile()).count('\n') - before, 32);
}

void TestServiceKeeperScenario::uploads_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("written"); // below the state folder
    QTest::addColumn<QStringList>("reply");

    QTest::newRow("program folder") << "$PROGDIR\\TavPass.ini" << true << "progdir/TavPass.ini" << QStringList{"OK"};
    QTest::newRow("all users, new folders") << "$alluser\\Firma\\AntipassbackService\\ap.cfg" << true
                                            << "alluser/Firma/AntipassbackService/ap.cfg" << QStringList{"OK"};
    // The client lets this name through and the keeper refuses it, hence ERR. KO, as in the last
    // row, marks a failure the client reports itself.
    QTest::newRow("drive in a folder name") << "$PROGDIR\\sub\\C:x" << false << ""
                                            << QStringList{"ERR", "Ung&#252;ltiger Dateiname"};
    QTest::newRow("through a link that leaves the root") << "$PROGDIR\\outside\\x.cfg" << false << ""
                                                         << QStringList{"ERR", "Ung&#252;ltiger Dateiname"};
    // The link leads to a folder in the other permitted root and is refused all the same, so the
    // keeper goes by the link being there and not by where it ends.
    QTest::newRow("through a link inside the root") << "$PROGDIR\\inside\\x.cfg" << false << ""
                                                    << QStringList{"ERR", "Ung&#252;ltiger Dateiname"};
    // Here the last part of the path is the link. Following it would overwrite local.bin, the very
    // file being uploaded.
    QTest::newRow("onto a link") << "$PROGDIR\\linked.cfg" << false << ""
                                 << QStringList{"ERR", "Ung&#252;ltiger Dateiname"};
    QTest::newRow("invalid on the client") << "D:\\x.cfg" << false << "" << QStringList{"KO", "Invalid filename"};
}

void TestServiceKeeperScenario::uploads()
{
    QFETCH(QString, target);
    QFETCH(bool, ok);
    QFETCH(QString, written);
    QFETCH(QStringList, reply);
    // The links are made anew for each data row. From the second row on they exist already and
    // QFile::link fails, which does no harm, so its result is not checked.
    QFile::link(m_outside.path(), m_keeper.progDir() + "/outside");
    QDir().mkpath(m_keeper.allUserDir() + "/Firma");
    QFile::link(m_keeper.allUserDir() + "/Firma", m_keeper.progDir() + "/inside");
    QFile::link(m_outside.filePath("local.bin"), m_keeper.progDir() + "/linked.cfg");
    const QString local = m_outside.filePath("local.bin");
    // The length is given because a zero byte sits in the middle: 5 + 1 + 11 + 2 = 19 bytes.
    // Without it the content would end after "bytes".
    const QByteArray content("bytes\0with a zero\r\n", 19);
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    tservicekeeper keeper("127.0.0.1", options());
    QCOMPARE(keeper.UploadFile(local, target), ok);
    QCOMPARE(keeper.ReplyList(), reply); // upload replies are not unescaped
    if (!written.isEmpty())
        QCOMPARE(ReadTestFile(m_state.filePath(written)), content);
    // Nothing may have been added through the links. The test has to run before faults, which puts
    // its own fault.bin into the same folder.
    QCOMPARE(QDir(m_outside.path()).entryList(QDir::Files), QStringList{"local.bin"});
}

void TestServiceKeeperScenario::keeperRefusesPathsLeavingItsRoots_data()
{
    QTest::addColumn<QByteArray>("path");
    // %5C is an encoded backslash. Taken literally, the path climbs from progdir to the state
    // folder and from there to its parent, which is why the test also looks for escape.txt one
    // level above the state folder.
    QTest::newRow("parent folders") << QByteArray("/$PROGDIR%5C..%5C..%5Cescape.txt");
    QTest::newRow("parent after a folder") << QByteArray("/$ALLUSER/Firma/../../escape.txt");
    QTest::newRow("root itself") << QByteArray("/$ALLUSER%5C");
    QTest::newRow("unknown root") << QByteArray("/etc/escape.txt");
}

void TestServiceKeeperScenario::keeperRefusesPathsLeavingItsRoots()
{
    QFETCH(QByteArray, path);
    QByteArray reply;
    // The transfer itself succeeds even though the path is refused; the refusal stands in the
    // reply.
    QVERIFY(rawPost(m_keeper.port(), path, "x", m_certs.path(), m_certs.filePath("server.crt"), reply));
    QCOMPARE(reply, QByteArray("ERR|Ung&#252;ltiger Dateiname"));
    QVERIFY(!QFile::exists(m_state.filePath("escape.txt")));
    QVERIFY(!QFile::exists(QDir(m_state.path()).filePath("../escape.txt")));
}

void TestServiceKeeperScenario::uploadsThroughFolderSwappedForLink()
{
    // While uploads run, a folder of the root and a link to a folder outside it trade places
    // again and again; no file may land outside.
    QTemporaryDir outside;
    const QByteArray root = QFile::encodeName(m_keeper.progDir());
    QVERIFY(QDir().mkpath(m_keeper.progDir() + "/swap"));
    QVERIFY(QFile::link(outside.path(), m_keeper.progDir() + "/alt"));
    // RENAME_EXCHANGE swaps the two names in one step, so neither is ever missing. This first call
    // finds out whether the file system supports it, and it leaves "swap" as the link.
    if (::renameat2(AT_FDCWD, root + "/swap", AT_FDCWD, root + "/alt", RENAME_EXCHANGE) != 0)
        QSKIP("the file system cannot exchange names");
    QTemporaryDir source;
    const QString local = source.filePath("swap.bin");
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("swapped");
    f.close();
    tservicekeeper keeper("127.0.0.1", options());
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop)
            ::renameat2(AT_FDCWD, root + "/swap", AT_FDCWD, root + "/alt", RENAME_EXCHANGE);
    });
    int written = 0, refused = 0;
    for (int i = 0; i < 150; ++i) {
        // Whether an upload is written or refused depends on what "swap" is at that moment, and
        // both are fine. Any other failure is counted nowhere and makes the sum below miss 150.
        if (keeper.UploadFile(local, QString("$PROGDIR\\swap\\f%1.cfg").arg(i)))
            ++written;
        else if (keeper.ReplyList() == QStringList{"ERR", "Ung&#252;ltiger Dateiname"})
            ++refused;
    }
    // The thread is ended before the first check that could leave the function, since destroying a
    // std::thread that is still joinable terminates the program.
    stop = true;
    swapper.join();
    const QStringList landedOutside = QDir(outside.path()).entryList(QDir::Files | QDir::Hidden);
    // After an unknown number of swaps either name may be the link, so both are examined. The link
    // itself is removed as a file, the real folder with its contents.
    for (const char* name : {"/swap", "/alt"}) {
        const QString path = m_keeper.progDir() + name;
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }
    QCOMPARE(written + refused, 150);
    QCOMPARE(landedOutside, QStringList());
}

void TestServiceKeeperScenario::certificatesChecked()
{
    QByteArray reply;
    // Without a client certificate the keeper does not serve.
    QVERIFY(!rawPost(m_keeper.port(), "/", "STATUS&DemoSvc", QString(), m_certs.filePath("server.crt"), reply));
    QVERIFY(reply.isEmpty());
    QVERIFY(rawPost(m_keeper.port(), "/", "STATUS&DemoSvc", m_certs.path(), m_certs.filePath("server.crt"), reply));
    // The raw reply for a stopped service, which ServiceStatus reports as 1; serviceControl left
    // DemoSvc stopped.
    QCOMPARE(reply, QByteArray("STOP"));

    // A keeper with another installation's certificate is not trusted, nor does it take ours.
    QTemporaryDir otherCerts, otherState;
    tavtest::ServiceKeeperProcess other;
    QVERIFY(other.start(otherState.path(), otherCerts.path()));
    // The client keeps its own certificate folder and merely turns to the other keeper's port, so
    // the two sides hold certificates that do not match.
    tservicekeeper::Options o = options();
    o.port = other.port();
    tservicekeeper keeper("127.0.0.1", o);
    ScopedCapturingEventLog log;
    QVERIFY(!keeper.ErrAdd("Quelle", "Text"));
    QCOMPARE(log.traces().size(), 1);
    // The client itself turns the stranger down before it shows its own certificate.
    QVERIFY2(log.traces().value(0).contains("certificate problem"), qPrintable(log.traces().value(0)));
    QVERIFY(!QFile::exists(otherState.filePath("erradd.log")));
    reply.clear();
    // This is the opposite direction: the request trusts the other keeper's certificate, so it can
    // fail only because that keeper turns down ours.
    QVERIFY(!rawPost(other.port(), "/", "ERRADD&a&b", m_certs.path(), otherCerts.filePath("server.crt"), reply));
    QVERIFY(!QFile::exists(otherState.filePath("erradd.log")));
}

void TestServiceKeeperScenario::unfinishedHandshakeDropped()
{
    QTemporaryDir state;
    tavtest::ServiceKeeperProcess keeper;
    QVERIFY(keeper.start(state.path(), m_certs.path(), {"--handshake-timeout", "2000"}));
    // One client says nothing, one stops in the middle of its first message.
    QTcpSocket silent, stalled;
    for (QTcpSocket* socket : {&silent, &stalled}) {
        socket->connectToHost(QHostAddress::LocalHost, keeper.port());
        QVERIFY(socket->waitForConnected(5000));
    }
    stalled.write(QByteArray::fromHex("1603010200010001fc0303"));
    QVERIFY(stalled.waitForBytesWritten(5000));
    // The state is looked at first because waitForDisconnected returns false for a socket that is
    // already closed. The 30 seconds leave ample room over the keeper's limit of 2 seconds.
    for (QTcpSocket* socket : {&silent, &stalled})
        QVERIFY(socket->state() == QAbstractSocket::UnconnectedState || socket->waitForDisconnected(30000));
    // A client that completes its handshake is served as before.
    tservicekeeper::Options o = options();
    o.port = keeper.port();
    tservicekeeper client("127.0.0.1", o);
    QVERIFY(client.ErrAdd("Quelle", "nach dem Abbruch"));
}

void TestServiceKeeperScenario::faults_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("serviceStatus");
    QTest::addColumn<QString>("lastError");
    QTest::addColumn<QString>("uploadReply"); // first field after a failed upload
    QTest::addColumn<int>("timeoutMs");       // short only where the client has to give up

    QTest::newRow("refused") << "fault refuse" << "" << 3 << "" << "KO" << 5000;
    QTest::newRow("HTTP error") << "fault error" << "" << 3 << "" << "KO" << 5000;
    // The client runs into its time-out on each of the five requests in faults, so 400 ms keeps
    // the row at about 2 seconds instead of 25.
    QTest::newRow("no answer") << "fault noanswer" << "" << 3 << "" << "KO" << 400;
    QTest::newRow("unknown status") << "fault reply WAIT|gleich" << "WAIT" << 3 << "gleich" << "WAIT" << 5000;
    // The fields after the status are joined with a space and unescaped, so "T&#252;r|zu" becomes
    // "Tür zu". The first field alone is the status.
    QTest::newRow("error status, escaped text") << "fault reply ERR|T&#252;r|zu" << "ERR" << 3 << "Tür zu" << "ERR" << 5000;
    QTest::newRow("empty reply") << "fault reply" << "" << 3 << "" << "" << 5000;
}

void TestServiceKeeperScenario::faults()
{
    QFETCH(QString, control);
    QFETCH(QString, status);
    QFETCH(int, serviceStatus);
    QFETCH(QString, lastError);
    QFETCH(QString, uploadReply);
    QFETCH(int, timeoutMs);
    QVERIFY(m_keeper.control(control));
    ScopedCapturingEventLog log;
    tservicekeeper keeper("127.0.0.1", options(timeoutMs));
    // The old value shows that cmd overwrites the status even when no answer arrives.
    QString got = "stale";
    keeper.cmd({"STATUS", "DemoSvc"}, got);
    QCOMPARE(got, status);
    QCOMPARE(keeper.GetLastError(), lastError);
    QCOMPARE(keeper.ServiceStatus("DemoSvc"), serviceStatus);
    QVERIFY(!keeper.StartService("DemoSvc"));
    QVERIFY(!keeper.ErrAdd("Quelle", "Text"));
    // An empty reply is a completed transfer, although its status is empty just as after a failed
    // one, so it has to be told apart by the control text.
    const bool transportFault = status.isEmpty() && control != "fault reply";
    // One trace for each of the four calls so far: cmd, ServiceStatus, StartService and ErrAdd. An
    // answer that arrived leaves none, whatever it says, and the upload follows only after this
    // count.
    QCOMPARE(log.traces().size(), transportFault ? 4 : 0);
    for (const QString& line : log.traces())
        QVERIFY2(line.contains(" tservicekeeper.cmd "), qPrintable(line));

    const QString local = m_outside.filePath("fault.bin");
    QFile f(local);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    QVERIFY(!keeper.UploadFile(local, "$PROGDIR\\fault.bin"));
    QCOMPARE(keeper.ReplyList().value(0), uploadReply);
    if (uploadReply == "KO")
        QVERIFY(!keeper.ReplyList().value(1).isEmpty());
    QVERIFY(!QFile::exists(m_keeper.progDir() + "/fault.bin"));
}

void TestServiceKeeperScenario::slowAnswer()
{
    // The delay of 300 ms lies between the two time-outs: the client with 5000 ms gets its answer,
    // the one with 100 ms gives up and returns 3. The last report shows that the keeper still
    // serves others after an abandoned request.
    QVERIFY(m_keeper.control("delay 300"));
    tservicekeeper patient("127.0.0.1", options(5000));
    QCOMPARE(patient.ServiceStatus("DemoSvc"), 1);
    tservicekeeper hasty("127.0.0.1", options(100));
    QCOMPARE(hasty.ServiceStatus("DemoSvc"), 3);
    QVERIFY(patient.ErrAdd("Langsam", "aber angekommen"));
}

// The keeper stopped with SIGSTOP takes connections and never answers them. LogEventError returns
// at once all the same (its entry written), the reports wait in the queue and reach the keeper
// once it runs again (tried again when the keeper dropped the connection that waited); a program that ends meanwhile waits its drain time, not the client's
// time-outs.
void TestServiceKeeperScenario::stoppedKeeperHoldsUpNoReporter()
{
    // Without this a failed check would leave the shared keeper stopped. Declared after client and
    // queue, it is destroyed first, so the keeper runs again before those two are taken down. A
    // second SIGCONT to a running process changes nothing.
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); } // also when a check failed
    };
    const qint64 pid = m_keeper.processId();
    QVERIFY(pid > 0);
    ScopedCapturingEventLog log;
    // Two minutes is so long that waiting for the keeper would stand out clearly: the checks below
    // allow at most half of it, 60 seconds.
    const tservicekeeper::Options slow = options(120000);
    {
        tservicekeeper keeper("127.0.0.1", slow);
        // The queue calls the client for sending and for cancelling, so it is declared after the
        // client and thereby destroyed before it.
        TErrorReportQueue queue([&](const QString& source, const QString& message) {
            return keeper.ErrAdd(source, message);
        }, [&] { keeper.Cancel(); });
        SetErrorReporter(&queue);
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        Resume resume{pid};
        QElapsedTimer reporting;
        reporting.start();
        LogEventError("Turnward", "Z1 Protocol: eins");
        LogEventError("Turnward", "Z1 Protocol: zwei");
        const qint64 took = reporting.elapsed();
        // The reporter is taken out before the checks, since the queue ends with this block and a
        // failing check would return at once.
        SetErrorReporter(nullptr);
        QVERIFY2(took < slow.connectTimeoutMs / 2, qPrintable(QString::number(took)));
        QCOMPARE(log.entries().size(), 2);
        // Both reports count as pending, including one whose sending has begun, because the
        // stopped keeper has confirmed neither.
        QCOMPARE(queue.Pending(), 2);
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        // Waits for the reports to be delivered, for up to 60 seconds, so the log is read only
        // afterwards.
        queue.Finish(60000);
        QCOMPARE(queue.Dropped(), 0);
        const QByteArray logged = ReadTestFile(m_keeper.logFile());
        QVERIFY(logged.contains("Turnward\tZ1 Protocol: eins\n"));
        QVERIFY(logged.contains("Turnward\tZ1 Protocol: zwei\n"));
    }
    {
        tservicekeeper keeper("127.0.0.1", slow);
        TErrorReportQueue queue([&](const QString& source, const QString& message) {
            return keeper.ErrAdd(source, message);
        }, [&] { keeper.Cancel(); });
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        Resume resume{pid};
        queue.reportError("Turnward", "drei");
        queue.reportError("Turnward", "vier");
        QElapsedTimer ending;
        ending.start();
        // The keeper stays stopped here, so the drain time of 100 ms runs out with both reports
        // undelivered and the queue has to cancel the running request.
        queue.Finish(100);
        QVERIFY2(ending.elapsed() < slow.connectTimeoutMs / 2, qPrintable(QString::number(ending.elapsed())));
        QCOMPARE(queue.Dropped(), 1); // the one in progress was cancelled, the one waiting passed over
        QVERIFY(!keeper.ErrAdd("Turnward", "fuenf")); // a cancelled client sends nothing more
    }
}

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestServiceKeeperScenario)
#include "tst_servicekeeper_live.moc"
