// The block loops of the file transfer and their progress reports, against the simulator:
// the file length asked first for the listed files, progress counts, cancel, refusals before
// sending, local file failures, and that the sink is only called on the waiting thread.
#include "controllers/deviceapi.h"
#include "controllers/forms/fapiinfo.h"
#include "controllers/tftp.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace tav;
using tavtest::ZelSim;

namespace {

// Runs file transfers between a local folder and a simulated controller and compares the calls a
// progress sink receives, the status codes and the sizes of the files left behind. The recording
// sink notes each call with its thread and can cancel or throw at a chosen progress call;
// connectedApi() attaches it to a connected TTavikApi. The simulator, the files put on it and the
// temporary folder last for the whole class. Pauses are recorded instead of waited for, and data
// travels in blocks of 56 bytes, from which the expected progress figures follow.
struct RecordingSink : Tapiinfo {
    QStringList calls;
    QSet<QThread*> threads;
    int cancelAt = -1; // the Progress call (counted from 1) that answers "cancelled"
    int throwAt = -1;  // the Progress call (counted from 1) that throws
    int progressCalls = 0;
    int ticks = 0;
    void note(const QString& c) {
        calls << c;
        threads << QThread::currentThread();
    }
    void ShowText(const QString& t) override { note("text " + t); }
    // The call is noted before it can throw, so a throwing call still counts in calls. It does not
    // raise progressCalls, so throwAt = 2 would throw again at the next call unless it is reset.
    bool Progress(int p) override {
        note("progress " + QString::number(p));
        if (progressCalls + 1 == throwAt)
            throw std::runtime_error("sink failed");
        return ++progressCalls != cancelAt;
    }
    void Start(int total, quint8 direction) override {
        Tapiinfo::Start(total, direction);
        note(QString("start %1 %2").arg(total).arg(direction));
    }
    void Finish() override {
        Tapiinfo::Finish();
        note("finish");
    }
    void Show() override {}
    void Hide() override {}
    void Tick() override {
        // Kept out of calls, because tests look at the first and last entry there; the thread is
        // noted all the same.
        ++ticks;
        threads << QThread::currentThread();
    }
    QStringList only(const QString& prefix) const {
        QStringList r;
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                r << c;
        return r;
    }
};

} // namespace

class TftpTest : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString ip;
    QString ctl;
    QTemporaryDir work;
    QList<int> sleeps;

    // Returns null if the connection fails and then leaves sink untouched, so a test has to check
    // the api before it uses the sink. The sink pointer is only for looking at the records; no
    // test deletes it.
    std::unique_ptr<TTavikApi> connectedApi(RecordingSink*& sink) {
        auto api = std::make_unique<TTavikApi>(0, false, false, true, false);
        if (!api->Connect(QString(), ip, KindNet, 0))
            return nullptr;
        api->SetController("ZEL1", 1);
        sink = new RecordingSink;
        api->SetProgressSink(sink, true);
        return api;
    }

    // The file is closed when f goes out of scope, so its content is complete before the caller
    // passes the path on. Truncate lets a test reuse a name with shorter content.
    QString local(const QString& name, const QByteArray& content) {
        const QString path = work.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(10);
        ctl = ip + "/1";
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})};
        QVERIFY(sim.start(cfg));
        // Replaces the real pauses with a list entry, which keeps the tests fast and lets them
        // count the pauses; init() empties the list before each test.
        TTavikApi::SetSleepFunction([this](int ms) { sleeps.append(ms); });
        QCOMPARE(sim.control(QString("putfile %1 KTC.CFG %2").arg(ctl, QString(QByteArray(700, 'k').toHex()))), QString("OK"));
        QCOMPARE(sim.control(QString("putfile %1 EVT.REP %2").arg(ctl, QString(QByteArray(130, 'e').toHex()))), QString("OK"));
    }
    void cleanupTestCase() {
        TTavikApi::SetSleepFunction(nullptr);
        sim.stop();
    }
    void init() { sleeps.clear(); }

    void readAsksLengthOfListedFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("total");
        // The caller passes 0 and 700 is reported, so the length came from the device. The
        // lower-case name is recognised too.
        QTest::newRow("key table, lower case") << "ktc.cfg" << 0 << 700;
        // EVT.REP has 130 bytes on the device, but the 5 passed in is reported unchanged: for this
        // file the caller's figure is the total.
        QTest::newRow("protocol keeps the caller's length") << "EVT.REP" << 5 << 5;
    }
    void readAsksLengthOfListedFiles() {
        QFETCH(QString, name);
        QFETCH(int, given);
        QFETCH(int, total);
        RecordingSink* sink = nullptr;
        auto api = connectedApi(sink);
        QVERIFY(api);
        QVERIFY(api->ReadFile(work.filePath(name), given));
        QCOMPARE(sink->only("start"), QStringList{QString("start %1 0").arg(total)});
        QCOMPARE(sink->calls.last(), QString("text OK"));
        QVERIFY(sink->calls.contains("finish"));
    }

    void progressAndThreads() {
        RecordingSink* sink = nullptr;
        auto api = connectedApi(sink);
        QVERIFY(api);
        QVERIFY(api->ReadFile(work.filePath("EVT.REP"), 130));
        // Progress is the running number of bytes, not a percentage: 56, 56 + 56 = 112, then the
        // last 18 bytes make 130.
        QCOMPARE(sink->only("progress"), QStringList({"progress 56", "progress 112", "progress 130"}));
        QCOMPARE(sink->ticks, 3);
        QCOMPARE(sink->calls.first(), QString("text Lese Datei : Protokoll"));
        // Emptied so that first() below is the opening text of the write. The thread set is kept,
        // and so covers both directions at the end.
        sink->calls.clear();
        QVERIFY(api->WriteFile(local("sw.cfg", QByteArray(120, 'w'))));
        QCOMPARE(sink->only("start"), QStringList{"start 120 1"});
        QCOMPARE(sink->only("progress"), QStringList({"progress 56", "progress 112", "progress 120"}));
        QCOMPARE(sink->calls.first(), QString("text Schreibe Datei : Sommerzeit"));
        // The loops ran on their own thread; the sink saw only the caller's.
        QCOMPARE(sink->threads, QSet<QThread*>{QThread::currentThread()});
    }

    void cancelStopsAfterTheCurrentBlock() {
        RecordingSink* sink = nullptr;
        auto api = connectedApi(sink);
        QVERIFY(api);
        // The second progress call refuses to go on. Two blocks of 56 bytes have been stored by
        // then, so a partial file of 112 of the 700 bytes stays on disk.
        sink->cancelAt = 2;
        const QString path = work.filePath("KTC.CFG");
        QVERIFY(!api->ReadFile(path, 0));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QCOMPARE(api->GetStatusText(), QString("Übertragung  fehlgeschlagen"));
        QCOMPARE(QFileInfo(path).size(), qint64(112));
        QCOMPARE(sink->only("progress").size(), 2);
    }

    // A call the transfer hands to the waiting thread throws: the transfer stops, the sink hears
    // nothing more, and the exception reaches the caller once the transfer thread has ended.
    void throwingSinkEndsTheTransfer_data() {
        QTest::addColumn<bool>("write");
        QTest::newRow("read") << false;
        QTest::newRow("write") << true;
    }
    void throwingSinkEndsTheTransfer() {
        QFETCH(bool, write);
        RecordingSink* sink = nullptr;
        auto api = connectedApi(sink);
        QVERIFY(api);
        sink->throwAt = 2;
        // 300 bytes make six blocks, so the write still has data left when the second progress
        // call throws.
        const QString path = write ? local("THROW.BIN", QByteArray(300, 'w')) : work.filePath("KTC.CFG");
        try {
            write ? api->WriteFile(path) : api->ReadFile(path, 0);
            QFAIL("the sink's exception must reach the caller");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString(e.what()), QString("sink failed"));
        }
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QCOMPARE(sink->only("progress").size(), 2);
        // Finish() is left out after an exception, so a sink cannot rely on it for its own tidying
        // up.
        QVERIFY(!sink->calls.contains("finish"));
        if (!write)
            QCOMPARE(QFileInfo(path).size(), qint64(112)); // the blocks read before it
        // The next transfer runs as usual.
        sink->throwAt = -1;
        // Emptied so that the "finish" found below can only come from the second transfer.
        sink->calls.clear();
        QVERIFY(api->ReadFile(work.filePath("KTC.CFG"), 0));
        QCOMPARE(QFileInfo(work.filePath("KTC.CFG")).size(), qint64(700));
        QVERIFY(sink->calls.contains("finish"));
    }

    void cancelButtonOfTheWindowStopsTheTransfer() {
        // The real window: the transfer's ticks let it handle the click while the blocks run.
        InstallApiInfoWindow();
        auto api = std::make_unique<TTavikApi>(0, true, false, true, false);
        // The factory is needed only while the api is being constructed; resetting it keeps later
        // tests from getting a window, and the one already made stays in use.
        SetApiInfoWindowFactory(nullptr);
        QVERIFY(api->Connect(QString(), ip, KindNet, 0));
        api->SetController("ZEL1", 1);
        auto* sink = dynamic_cast<Tstdapiinfo*>(api->ProgressSink());
        QVERIFY(sink);
        auto* window = dynamic_cast<Tfapiinfo*>(sink->Window());
        QVERIFY(window);
        auto* cancel = window->findChild<QPushButton*>("BtnCancel");
        QVERIFY(cancel);
        QTimer::singleShot(0, cancel, &QPushButton::click); // runs at the first tick
        const QString path = work.filePath("KTC.CFG");
        QVERIFY(!api->ReadFile(path, 0));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QCOMPARE(QFileInfo(path).size(), qint64(56)); // the block in hand when the user cancelled
        // The window ends on the same text that GetStatusText() gives for a failed transfer, with
        // two blanks between the words.
        QCOMPARE(window->findChild<QLabel*>("pinfo")->text(), QString("Übertragung  fehlgeschlagen"));
        // The next transfer starts afresh.
        QVERIFY(api->ReadFile(path, 0));
        QCOMPARE(QFileInfo(path).size(), qint64(700));
    }

    void writeRefusedBeforeSending() {
        RecordingSink* sink = nullptr;
        auto api = connectedApi(sink);
        QVERIFY(api);
        // 65535 full blocks need a 65536th (empty) one: more than the block number holds.
        const QString path = work.filePath("BIG.BIN");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 56 * 65535 = 3669960 bytes, an exact multiple of the block size. resize() sets the
        // length without the test having to write that much data.
        QVERIFY(f.resize(56 * 65535));
        f.close();
        QVERIFY(!api->WriteFile(path));
        QCOMPARE(api->Status(), qint32(DevTftpError));
        // Neither a pause nor a block happened: the size is checked before the first contact for
        // this transfer, and so the device does not know the file afterwards.
        QVERIFY(sleeps.isEmpty());
        QCOMPARE(api->LastTftpCode(), -1); // no block was sent
        QVERIFY(sim.control(QString("get %1 file BIG.BIN").arg(ctl)).startsWith("ERR"));
    }

    void localFileFailures() {
        RecordingSink* sink = nullptr;
        auto api = connectedApi(sink);
        QVERIFY(api);
        QVERIFY(!api->WriteFile(work.filePath("missing.cfg")));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QCOMPARE(api->LastTftpCode(), -1);
        // EVT.REP exists on the device, so the failure comes from the local folder that is not
        // there. The code -1 shows that it is noticed before any block is exchanged.
        QVERIFY(!api->ReadFile(work.filePath("no/such/folder/EVT.REP"), 0));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QCOMPARE(api->LastTftpCode(), -1);
    }

    void blockLoopsWithoutThreadOrSink() {
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.Connect(QString(), ip, KindNet, 0));
        api.SetController("ZEL1", 1);
        // 112 bytes: announcement, two full blocks and a closing empty block.
        QCOMPARE(api.TftpWriteFile(local("TWO.BIN", QByteArray(112, 't'))), qint32(0));
        // Compared before the read below, so that only the pauses of the write are in the list:
        // three of 50 ms, as many as the data blocks of 56, 56 and 0 bytes.
        QCOMPARE(sleeps, QList<int>({50, 50, 50}));
        QCOMPARE(api.TftpReadFile(work.filePath("TWO.BIN"), 0), qint32(0));
        QFile f(work.filePath("TWO.BIN"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(112, 't'));
    }
};

// With Qt Widgets in use this macro creates a QApplication, which the test with the real window
// needs for its widgets and for the click timer.
QTEST_MAIN(TftpTest)
#include "tst_tftp.moc"
