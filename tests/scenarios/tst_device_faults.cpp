// Each fault switch of the simulator drives the matching error path of the device API and the
// status text the user sees.
#include "controllers/deviceapi.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/scopedhook.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tavtest::ZelSim;
using tav::test::ScopedHook;

// Runs the device API against a simulator with one network interface and one controller, switches
// a single fault on through text commands, and compares the return value, Status, status text and
// recorded waits with what that fault should cause. The simulator is started once for the whole
// run, and init takes every fault back before each test, so a test that stops halfway does not
// disturb the next one. Waits are recorded in a list instead of being slept, which lets the
// transfer tests count retries. Most tests get their own connected API object from a helper and
// set the fault before or after that, depending on the step that has to fail.
class DeviceFaults : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString ip;
    QString ctl; // the controller under test as the simulator names it
    // Milliseconds of each wait the API asked for, in order. init empties it, so the counts belong
    // to one test.
    QList<int> sleeps;
    // Shared by the tests, so a file left by one data row is still there in the next.
    QTemporaryDir work;

    // Returns null when the connect fails, because QVERIFY cannot leave a function that returns a
    // value; callers check the pointer themselves. The fourth constructor argument is true here,
    // which turns the retry question off.
    std::unique_ptr<TTavikApi> connectedApi() {
        auto api = std::make_unique<TTavikApi>(0, false, false, true, false);
        if (!api->Connect(QString(), ip, KindNet, 0))
            return nullptr;
        // The result is not looked at, so the helper also works while the controller is silent;
        // SelectController is the call that needs an answer.
        api->SetController("ZEL1", 1);
        return api;
    }

    // The QFile is closed when it goes out of scope, so the content is on disk before the caller
    // hands the returned path to WriteFile.
    QString writeLocal(const QString& name, const QByteArray& content) {
        const QString path = work.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(4);
        ctl = ip + "/1";
        QJsonObject cfg;
        // The address must agree with the "/1" in ctl, otherwise the control commands name a
        // controller that is not configured.
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})};
        QVERIFY(sim.start(cfg));
        // Nothing really sleeps: 30 retries of 3000 ms would otherwise take 90 seconds.
        TTavikApi::SetSleepFunction([this](int ms) { sleeps.append(ms); });
    }
    void cleanupTestCase() {
        // The function captures this object, so it must be gone before the object is.
        TTavikApi::SetSleepFunction(nullptr);
        sim.stop();
    }
    void init() {
        sleeps.clear();
        // Busy and init take a count, so 0 turns them off. Refuse and fail take a block number
        // counted from 0, so "no block" has to be -1.
        for (const char* off : {"silent %1 off", "slow %1 0", "tftpbusy %1 0", "tftpinit %1 0",
                                   "tftprefuse %1 -1", "tftpfail %1 -1"})
            QCOMPARE(sim.control(QString(off).arg(ctl)), QString("OK"));
        QCOMPARE(sim.control(QString("ifc %1 refuse off").arg(ip)), QString("OK"));
        QCOMPARE(sim.control(QString("ifc %1 silent off").arg(ip)), QString("OK"));
        // The 200 bytes are the size tftpFaults reads, and its keptBytes column is reckoned from
        // them.
        QCOMPARE(sim.control(QString("putfile %1 EVT.REP %2").arg(ctl, QString(QByteArray(200, 'e').toHex()))),
                 QString("OK"));
    }

    void refusedInterfaceFailsTheConnect() {
        QCOMPARE(sim.control(QString("ifc %1 refuse on").arg(ip)), QString("OK"));
        // Installed before the API object exists, so that the entries of the connect are caught.
        ScopedCapturingEventLog log;
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.Connect(QString(), ip, KindNet, 0));
        QCOMPARE(api.Status(), qint32(DevConnectFailed));
        QCOMPARE(api.GetStatusText(), QString("Verbindungsaufbau fehlgeschlagen"));
        QVERIFY(!log.entries().isEmpty());
        QVERIFY(log.entries().last().message.endsWith("Verbindungsaufbau fehlgeschlagen"));
    }

    // The connect only needs the interface and succeeds; the fault shows up once the controller
    // itself has to answer.
    void silentControllerIsNotSelected() {
        QCOMPARE(sim.control(QString("silent %1 on").arg(ctl)), QString("OK"));
        auto api = connectedApi();
        QVERIFY(api);
        QVERIFY(!api->SelectController("ZEL1", 1));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        // Both blanks belong to the expected text, since the whole string is compared.
        QCOMPARE(api->GetStatusText(), QString("Übertragung  fehlgeschlagen"));
        QVERIFY(api->ControllerName().isEmpty());
    }

    void selectControllerAsksToRetry() {
        QCOMPARE(sim.control(QString("silent %1 on").arg(ctl)), QString("OK"));
        ScopedScriptedUi ui;
        TTavikApi api(0, false, false, false, false); // with the retry question
        QVERIFY(api.Connect(QString(), ip, KindNet, 0));
        ui.pushAnswer(true);  // try again: the controller answers by then
        // Ends the retrying if a second question should come; the count of one question below
        // shows that it did not.
        ui.pushAnswer(false);
        // The simulator wakes up while the first question is open.
        struct Waker : IUiServices {
            ScriptedUiServices& inner;
            ZelSim& sim;
            QString ctl;
            // A local struct cannot use the variables of the enclosing function or its this
            // pointer, so everything it needs is passed in.
            Waker(ScriptedUiServices& i, ZelSim& s, const QString& c) : inner(i), sim(s), ctl(c) {}
            void warning(const QString& a, const QString& b) override { inner.warning(a, b); }
            void information(const QString& a, const QString& b) override { inner.information(a, b); }
            bool question(const QString& a, const QString& b) override {
                // Must come before the return, because the API makes its second attempt as soon as
                // it has the answer.
                sim.control(QString("silent %1 off").arg(ctl));
                return inner.question(a, b);
            }
            bool inputText(const QString& a, const QString& b, QString& v, bool p) override { return inner.inputText(a, b, v, p); }
            QString openFileName(const QString& a, const QString& b, const QString& c) override { return inner.openFileName(a, b, c); }
            QString saveFileName(const QString& a, const QString& b, const QString& c) override { return inner.saveFileName(a, b, c); }
            QString selectFolder(const QString& a, const QString& b) override { return inner.selectFolder(a, b); }
        } waker(ui, sim, ctl);
        bool selected = false;
        {
            ScopedHook wakerHook(SetUiServices, &waker);
            // At the end of the block the scripted services are back in place, not the waker, and
            // ui can undo its own installation afterwards.
            wakerHook.restoreTo(&ui);
            selected = api.SelectController("ZEL1", 1);
        }
        QVERIFY(selected);
        QCOMPARE(ui.texts("question").size(), 1);
        QVERIFY(ui.texts("question").first().contains("Keine Verbindung zur Steuerung: ZEL1"));
        QCOMPARE(api.PortName(), ip); // reconnected after the question
    }

    void silentInterfaceAndLateReplies() {
        auto api = connectedApi();
        QVERIFY(api);
        // Slower than the answer time-out: the call fails ...
        QCOMPARE(sim.control(QString("slow %1 2600").arg(ctl)), QString("OK"));
        TZelHwInfo info;
        QVERIFY(!api->GetHwSta(info));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        // ... and its late answer does not answer the next call.
        QCOMPARE(sim.control(QString("slow %1 0").arg(ctl)), QString("OK"));
        quint8 version[32] = {0};
        // The delayed hardware status may still arrive while this call waits. The name at bytes 4
        // to 9 proves that the buffer was filled from the right answer.
        QVERIFY(api->GetVersion(version));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(version) + 4, 6), QByteArray("ZELSIM"));
        // Silences the interface under a connection that is already open, unlike the refuse
        // switch, which stops the connect.
        QCOMPARE(sim.control(QString("ifc %1 silent on").arg(ip)), QString("OK"));
        QVERIFY(!api->IsZelUp(1));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
    }

    // Block failures of the transfer loops and what the caller is left with.
    void tftpFaults_data() {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<qint32>("status");
        QTest::addColumn<int>("waits3000");
        QTest::addColumn<int>("waits100");
        QTest::addColumn<int>("keptBytes"); // read: bytes in the local file afterwards; -1 no check

        QTest::newRow("read busy twice, then served") << false << "tftpbusy %1 2" << qint32(DevOk) << 2 << 0 << 200;
        // 40 busy answers outlast the limit: 30 waits, then failure, and the local file stays
        // empty.
        QTest::newRow("read busy beyond 30 retries") << false << "tftpbusy %1 40" << qint32(DevTransferFailed) << 30 << 0 << 0;
        QTest::newRow("read not ready at block 0") << false << "tftpinit %1 3" << qint32(DevOk) << 3 << 0 << 200;
        // Blocks hold 56 bytes and count from 0, so failing at block 3 leaves blocks 0 to 2: 3 *
        // 56 = 168. Refusal at block 2 leaves 2 * 56 = 112.
        QTest::newRow("read fails at block 3") << false << "tftpfail %1 3" << qint32(DevTransferFailed) << 0 << 0 << 168;
        QTest::newRow("read refused at block 2") << false << "tftprefuse %1 2" << qint32(DevTftpError) << 0 << 0 << 112;
        QTest::newRow("write busy on announce") << true << "tftpbusy %1 3" << qint32(DevOk) << 3 << 0 << -1;
        QTest::newRow("write not ready: one retry") << true << "tftpinit %1 1" << qint32(DevOk) << 0 << 1 << -1;
        // A write waits 100 ms and tries once more; the second "not ready" ends it without another
        // wait. A read waits 3000 ms for the same fault.
        QTest::newRow("write not ready twice fails") << true << "tftpinit %1 2" << qint32(DevTransferFailed) << 0 << 1 << -1;
        QTest::newRow("write refused at block 2") << true << "tftprefuse %1 2" << qint32(DevTftpError) << 0 << 0 << -1;
        QTest::newRow("write fails at block 1") << true << "tftpfail %1 1" << qint32(DevTransferFailed) << 0 << 0 << -1;
    }
    void tftpFaults() {
        QFETCH(bool, write);
        QFETCH(QString, fault);
        QFETCH(qint32, status);
        QFETCH(int, waits3000);
        QFETCH(int, waits100);
        QFETCH(int, keptBytes);
        auto api = connectedApi();
        QVERIFY(api);
        // Set after the connect, so that the transfer meets the fault and not the connection
        // set-up.
        QCOMPARE(sim.control(fault.arg(ctl)), QString("OK"));
        bool ok = false;
        if (write) {
            ok = api->WriteFile(writeLocal("sw.cfg", QByteArray(150, 's')));
        } else {
            const QString local = work.filePath("evt.rep");
            // Without this the file of an earlier row would satisfy the exists check.
            QFile::remove(local);
            ok = api->ReadFile(local, 200);
            QVERIFY(QFile::exists(local)); // a read always leaves a file
            QCOMPARE(QFileInfo(local).size(), qint64(keptBytes));
        }
        QCOMPARE(ok, status == DevOk);
        QCOMPARE(api->Status(), status);
        QCOMPARE(sleeps.count(3000), waits3000);
        QCOMPARE(sleeps.count(100), waits100);
        if (write && status == DevOk)
            QCOMPARE(sim.control(QString("get %1 file SW.CFG").arg(ctl)), "OK " + QString(QByteArray(150, 's').toHex()));
        if (status == DevTftpError)
            QCOMPARE(api->GetStatusText(), QString("Fehler bei Dateiübertragung (TFTP Error)"));
    }

    void droppedConnectionIsDeadly() {
        auto api = connectedApi();
        QVERIFY(api);
        QVERIFY(!api->GetDeadlyError());
        QCOMPARE(api->Status(), qint32(DevOk));
        QCOMPARE(sim.control(QString("ifc %1 drop").arg(ip)), QString("OK"));
        TZelHwInfo info;
        QVERIFY(!api->GetHwSta(info));
        // Has to be checked before GetDeadlyError, which changes the status to DevDeadly when it
        // returns true.
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QVERIFY(api->GetDeadlyError());
        QCOMPARE(api->Status(), qint32(DevDeadly));
        // A new connection works again.
        auto fresh = connectedApi();
        QVERIFY(fresh);
        QVERIFY(fresh->GetHwSta(info));
    }

    void readOfMissingFileIsRefused() {
        auto api = connectedApi();
        QVERIFY(api);
        QVERIFY(!api->ReadFile(work.filePath("SCF.JAR"), 0));
        QCOMPARE(api->Status(), qint32(DevTftpError));
        // The code behind the general DevTftpError stays available after the failed read.
        QCOMPARE(api->LastTftpCode(), 5);
    }

    void missingLibrary() {
        TTavikApi::SetLibraryPath(work.filePath("nothing-here.so"));
        TTavikApi api(0, false, false, true, false);
        // Reset before the first check, because a failing check leaves the function and later
        // tests would inherit the bad path. The object keeps its missing-library state all the
        // same.
        TTavikApi::SetLibraryPath(QString());
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        QCOMPARE(api.GetStatusText(), QString("DLL-Funktion nicht gefunden"));
        QVERIFY(!api.Connect(QString(), ip, KindNet, 0));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        TZelHwInfo info;
        QVERIFY(!api.GetHwSta(info));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        QVERIFY(!api.WriteFile(writeLocal("x.cfg", "x")));
        QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        // A missing library fails at once, without going through the retry waits of a transfer.
        QVERIFY(sleeps.isEmpty());
    }
};

QTEST_MAIN(DeviceFaults)
#include "tst_device_faults.moc"
