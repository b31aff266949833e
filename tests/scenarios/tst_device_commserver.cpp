// The device API through the comm server (outside/tavcomm) to the simulated controllers: the
// same operations as directly, and the comm server's fault switches with their status texts.
#include "controllers/deviceapi.h"
#include "controllers/remotecall.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/eventlog.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/scopedhook.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tavtest::ZelSim;
using tav::test::ScopedHook;

// Drives device calls through a chain of processes: a TTavikApi object in the test uses a TClient
// on loopback, tavcomm takes its calls, and the simulated controllers stand behind that.
// initTestCase starts the simulator first and then tavcomm, whose printed port goes into the
// clients that commServerFactory makes. Tests steer both ends from outside: sim.control changes or
// reads the controllers, commControl writes lines to tavcomm's standard input. The two processes
// and the static hooks of TTavikApi are shared by the tests; init resets only the comm server's
// faults and delay, so a test puts back other changes that would disturb later ones.
class DeviceCommServer : public QObject {
    Q_OBJECT

    ZelSim sim;
    QProcess comm;
    quint16 commPort = 0;
    QString ip;
    QTemporaryDir work;
    QStringList hosts; // the hosts the device API asked for

    // Sends one command and takes exactly one reply line, so a reply left unread would be taken
    // for the answer to the next command. The 5 seconds apply to each wait for more output, not to
    // the whole reply. A time-out and a reply that does not start with "ok" both give false.
    bool commControl(const QString& line) {
        comm.write(line.toUtf8() + "\n");
        while (!comm.canReadLine())
            if (!comm.waitForReadyRead(5000))
                return false;
        return comm.readLine().startsWith("ok");
    }

    // Reports failure as a null pointer because QVERIFY returns without a value and so works only
    // in void functions; callers check the pointer before using it.
    std::unique_ptr<TTavikApi> connectedApi() {
        auto api = std::make_unique<TTavikApi>(0, false, false, true, false);
        if (!api->Connect("commsrv", ip, KindNetOnServer, 0))
            return nullptr;
        api->SetController("ZEL1", 1);
        return api;
    }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(6);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000000601"}}})};
        cfg["lines"] = QJsonArray{QJsonObject{
            {"name", "COM7"}, {"controllers", QJsonArray{QJsonObject{{"address", 7}, {"serial", "0000000000000707"}}}}}};
        QVERIFY(sim.start(cfg));
        // Must be set before tavcomm starts: a child process gets a copy of the environment as it
        // is at its start.
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        // Only standard error is passed on to the test's own output. Standard output stays
        // readable here, for the port line and the replies to commControl.
        comm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        comm.start(ZelSim::BinDir() + "/tavcomm", {"--port", "0", "--bind", "127.0.0.1"});
        QVERIFY(comm.waitForStarted(5000));
        while (!comm.canReadLine())
            QVERIFY(comm.waitForReadyRead(5000));
        const QByteArray line = comm.readLine().trimmed();
        QVERIFY2(line.startsWith("tavcomm listening on "), line.constData());
        // With port 0 the system picks a free port, so the number is known only from this line.
        // The text before it is 21 characters long, and what follows must be the bare number,
        // since toUInt gives 0 for anything else.
        commPort = quint16(line.mid(21).toUInt());
        TTavikApi::SetClientFactory(commServerFactory());
        TTavikApi::SetSleepFunction([](int) {});
    }

    // Every host name reaches this test's comm server; the names asked for are recorded.
    TTavikApi::ClientFactory commServerFactory() {
        return [this](const QString& host) {
            hosts << host;
            return std::make_unique<TClient>("127.0.0.1", commPort, 1500);
        };
    }

    // The client factory holds a pointer to this object, so it is taken out of the static hook
    // before the object goes away.
    void cleanupTestCase() {
        TTavikApi::SetClientFactory(nullptr);
        TTavikApi::SetSleepFunction(nullptr);
        comm.closeWriteChannel(); // the end of its input stops the comm server
        if (!comm.waitForFinished(5000))
            comm.kill();
        sim.stop();
    }

    // Qt Test runs this before each test function and each data row, so a fault set by one row, or
    // left by a test that stopped early, does not reach the next.
    void init() {
        hosts.clear();
        QVERIFY(commControl("fault none"));
        QVERIFY(commControl("delay 0"));
    }

    // A controller that is busy with its file system: the block calls through the comm server
    // carry the busy code back, and the transfer waits and retries.
    void busyControllerThroughTheCommServer() {
        auto api = connectedApi();
        QVERIFY(api);
        // Declared outside the block below because the hook writes into it by reference; the hook
        // is gone again before the list is.
        QList<int> sleeps;
        QCOMPARE(sim.control(QString("putfile %1/1 EVT.REP 0102").arg(ip)), QString("OK"));
        QCOMPARE(sim.control(QString("tftpbusy %1/1 2").arg(ip)), QString("OK"));
        bool ok = false;
        {
            ScopedHook sleep(TTavikApi::SetSleepFunction, [&sleeps](int ms) { sleeps << ms; });
            sleep.restoreTo([](int) {}); // the fixture's: no waits
            ok = api->ReadFile(work.filePath("EVT.REP"), 0);
        }
        QVERIFY2(ok, qPrintable(api->GetStatusText()));
        // Two busy answers were ordered, so two waits of 3000 ms are expected. Counting that value
        // alone leaves out pauses of other lengths.
        QCOMPARE(sleeps.count(3000), 2);
        QCOMPARE(sim.control(QString("tftprefuse %1/1 0").arg(ip)), QString("OK"));
        QVERIFY(!api->ReadFile(work.filePath("EVT.REP"), 0));
        QCOMPARE(api->Status(), qint32(DevTftpError));
        // Ends the refusal: mainRoadThroughTheCommServer transfers files with the same controller.
        QCOMPARE(sim.control(QString("tftprefuse %1/1 -1").arg(ip)), QString("OK"));
    }

    void mainRoadThroughTheCommServer() {
        auto api = connectedApi();
        QVERIFY(api);
        QCOMPARE(api->CommServerName(), QString("COMMSRV"));
        // The factory gets the name in capitals, and exactly one client was made for the whole
        // connect.
        QCOMPARE(hosts, QStringList{"COMMSRV"});
        QVERIFY(api->SelectController("ZEL1", 1));
        TZelHwInfo info;
        QVERIFY(api->GetHwSta(info));
        QCOMPARE(info.Serial(), QString("0000000000000601"));

        // 130 bytes take several blocks: two full ones of 56 bytes and a last one of 18.
        const QByteArray content(130, 'k');
        const QString local = work.filePath("ktc.cfg");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QVERIFY2(api->WriteFile(local), qPrintable(api->GetStatusText()));
        QCOMPARE(sim.control(QString("get %1/1 file KTC.CFG").arg(ip)), "OK " + QString(content.toHex()));
        // Without the local copy, the content compared below can only come from the controller.
        QFile::remove(local);
        QVERIFY2(api->ReadFile(local, 0), qPrintable(api->GetStatusText()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);

        TSrqMask mask;
        mask.words = {1, 1, 1, 1};
        QVERIFY(api->SrqActivation(mask));
        TServiceRequest srq;
        // Takes up the state that the activation itself reports once; otherwise the check of word
        // 1 after the output could pass without the output having raised it.
        QVERIFY(api->GetServiceRequest(srq));
        // Byte 0 is the output number and byte 4 its new state: output 5 gets state 2, read back
        // as field 5 of the simulator's list, counted from 0.
        quint8 rec[12] = {5, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
        QVERIFY(api->Output(rec));
        QCOMPARE(sim.control(QString("get %1/1 outputs").arg(ip)).section(',', 5, 5), QString("2"));
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 1u);

        QStringList ports;
        QVERIFY(api->GetComPorts("commsrv", ports));
        QVERIFY(api->Disconnect());
        QVERIFY(api->CommServerName().isEmpty());
    }

    void localhostBecomesThisComputer() {
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.Connect("localhost", ip, KindNetOnServer, 0));
        QCOMPARE(api.CommServerName(), GetComputerNameUpper());
        QCOMPARE(hosts, QStringList{GetComputerNameUpper()});
    }

    // Each fault of the comm server, on the hardware-status call (code 14) only.
    void commServerFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint32>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy three times") << "busy 14 3" << qint32(0) << "OK";
        QTest::newRow("server error") << "error 14" << qint32(32773) << "RPC Serverfehler";
        QTest::newRow("bad sum") << "badsum 14 1" << qint32(32771) << "RPC Fehler beim Lesen der Daten";
        QTest::newRow("other function code") << "wrongcode 14 1" << qint32(32771) << "RPC Fehler beim Lesen der Daten";
        QTest::newRow("truncated reply") << "truncate 14 1" << qint32(0x10000) << "RPC-Fehler";
        QTest::newRow("connection closed") << "close 14 1" << qint32(32769) << "RPC-Verbindung geschlossen";
        QTest::newRow("no answer") << "silent 14 1" << qint32(32770) << "RPC Ausnahmefehler";
        // The part after the semicolon is a command of its own. 2500 ms is longer than the 1500 ms
        // given to the client, so the status is the same as for no answer at all.
        QTest::newRow("slower than the read time-out") << "slow 14 1;delay 2500" << qint32(32770) << "RPC Ausnahmefehler";
    }
    void commServerFaults() {
        QFETCH(QString, fault);
        QFETCH(qint32, status);
        QFETCH(QString, text);
        // Connects before the fault is set, so the fault meets only the status call below.
        auto api = connectedApi();
        QVERIFY(api);
        const QStringList commands = fault.split(';');
        QVERIFY(commControl("fault " + commands.first()));
        for (const QString& extra : commands.mid(1))
            QVERIFY(commControl(extra));
        ScopedCapturingEventLog log;
        TZelHwInfo info;
        QCOMPARE(api->GetHwSta(info), status == 0);
        QCOMPARE(api->Status(), status);
        QCOMPARE(api->GetStatusText(), text);
        if (status != 0) {
            // Checked first because last() must not be called on an empty list.
            QVERIFY(!log.entries().isEmpty());
            QVERIFY(log.entries().last().message.endsWith(text));
        }
    }

    void unreachableCommServer() {
        ScopedHook unreachable(TTavikApi::SetClientFactory,
                               [](const QString&) { return std::make_unique<TClient>("127.0.0.1", 1, 500); });
        // At the end of the test the hook goes back to this factory, not to none, so that later
        // tests reach tavcomm again.
        unreachable.restoreTo(commServerFactory());
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.ConnectCommServer("nowhere"));
        // The same unreachable server gives three different codes, depending on the call: this one
        // here, DevLibraryMissing from Connect and DevWrongVersion from ZelNetCommand.
        QCOMPARE(api.Status(), qint32(DevRpcError));
        QVERIFY(!api.Connect("nowhere", ip, KindNetOnServer, 0));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing)); // what the connect reports for it
        QByteArray reply;
        QVERIFY(!api.ZelNetCommand("nowhere", "127.0.0.1", ip, 41796, "SER########", reply));
        QCOMPARE(api.Status(), qint32(DevWrongVersion));
    }

    // A serial line of the comm server's computer, in both framings; while one client holds
    // the line another one is told "busy" until the first lets it go.
    void serialLineOnTheCommServer_data() {
        QTest::addColumn<int>("bits");
        QTest::newRow("8 bit") << 1;
        QTest::newRow("9 bit") << 2;
    }
    void serialLineOnTheCommServer() {
        QFETCH(int, bits);
        TTavikApi first(0, false, false, true, false);
        QVERIFY(first.Connect("commsrv", "COM7:", KindSerialOnServer, quint8(bits)));
        QVERIFY(first.SelectController("ZEL7", 7));
        TZelHwInfo info;
        QVERIFY(first.GetHwSta(info));
        QCOMPARE(info.Serial(), QString("0000000000000707"));

        TTavikApi second(0, false, false, true, false);
        QVERIFY(!second.Connect("commsrv", "COM7:", KindSerialOnServer, quint8(bits)));
        QCOMPARE(second.Status(), qint32(RpcServerError)); // busy until the client's time-out
        QVERIFY(first.Disconnect());
        // The same object connects after its refusal, so a failed Connect leaves it usable.
        QVERIFY(second.Connect("commsrv", "COM7:", KindSerialOnServer, quint8(bits)));
        QVERIFY(second.SelectController("ZEL7", 7));
        // Frees COM7 for the next data row, which opens the same line.
        QVERIFY(second.Disconnect());
    }

    void droppedInterfaceIsDeadlyThroughTheCommServer() {
        auto api = connectedApi();
        QVERIFY(api);
        QVERIFY(!api->GetDeadlyError());
        QCOMPARE(sim.control(QString("ifc %1 drop").arg(ip)), QString("OK"));
        TZelHwInfo info;
        QVERIFY(!api->GetHwSta(info));
        // Read before GetDeadlyError, after which the status is DevDeadly instead.
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QVERIFY(api->GetDeadlyError());
        QCOMPARE(api->Status(), qint32(DevDeadly));
        // Letting the handle go and connecting again works.
        api->Disconnect();
        // The interface needs no command to come back: the drop ended the existing connection, and
        // a new one is accepted.
        auto fresh = connectedApi();
        QVERIFY(fresh);
        QVERIFY(fresh->GetHwSta(info));
    }

    void transfersNeedTheLibraryAlsoThroughTheCommServer() {
        TTavikApi::SetLibraryPath("/nonexistent/libtavapinet.so");
        TTavikApi api(0, false, false, true, false);
        // The path is put back at once for later objects. This one still reports the library as
        // missing, because the path that counted was the one set at its construction.
        TTavikApi::SetLibraryPath(QString());
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        QVERIFY(!api.Connect("commsrv", ip, KindNetOnServer, 0));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        api.SetController("ZEL1", 1);
        const QString local = work.filePath("NOLIB.CFG");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        f.close();
        QVERIFY(!api.WriteFile(local));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        QVERIFY(!api.ReadFile(local, 0));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        // No other test writes this name, so an error here shows that the refused WriteFile left
        // nothing on the controller.
        QCOMPARE(sim.control(QString("get %1/1 file NOLIB.CFG").arg(ip)).left(3), QString("ERR"));
    }

    void versionRefusedByTheCommServer() {
        QVERIFY(commControl("fault error 36"));
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.ConnectCommServer("commsrv"));
        // The server's error code comes through unchanged, unlike the DevRpcError for a server
        // that cannot be reached, and the failed connect leaves no server name behind.
        QCOMPARE(api.Status(), qint32(32773));
        QVERIFY(api.CommServerName().isEmpty());
    }
};

QTEST_MAIN(DeviceCommServer)
#include "tst_device_commserver.moc"
