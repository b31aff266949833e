// A modem connection of the device API: the call is made on a scripted telephony line whose
// communication handle is one of the simulator's serial lines, so the network library's remote
// connect talks to real simulated controllers once the call is up.
#include "controllers/deviceapi.h"
#include "foundation/cmdline.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace tav;
using tavtest::ZelSim;

namespace {

// A telephony line that plays one call: after `answerAfter` message passes the far end
// answers (connected) or hangs up (busy); after a drop it may call back.
class ScriptedLine : public IModemLine {
public:
    // HangUpSilently and Never act alike in ProcessMessages: neither sets a flag, so the API has
    // to run into its time limit.
    enum class Answer { Connect, Busy, HangUpSilently, Never };
    QString device;          // what the communication handle opens
    int foundDevice = 3;     // FindLine's answer
    // Results of successive OpenLine calls. The last one is never removed and repeats, so {-5, 0}
    // fails once and {-5} fails for good. The list must not be empty.
    QList<qint32> openResults{0};
    Answer answer = Answer::Connect;
    // Counted from MakeCall, which sets passes back to 0.
    int answerAfter = 5;
    bool callsBack = false;
    int callBackAfter = 7;

    // Record of the calls in order. Busy, Connected and ProcessMessages are polled and leave no
    // entry.
    QStringList calls;
    int passes = 0;
    int fd = -1;
    bool busy = false, connected = false, dropped = false;
    int droppedAt = 0;

    // Clears the state of a call but keeps the recorded calls and the remaining open results,
    // which the tests set up or read from outside.
    void Reset() override {
        busy = connected = dropped = false;
        passes = 0;
        calls << "Reset";
    }
    int FindLine(quint32 id) override {
        calls << QString("FindLine %1").arg(id);
        return foundDevice;
    }
    qint32 OpenLine(int dev) override {
        calls << QString("OpenLine %1").arg(dev);
        return openResults.size() > 1 ? openResults.takeFirst() : openResults.first();
    }
    qint32 MakeCall(int dev, const QString& number) override {
        calls << QString("MakeCall %1 %2").arg(dev).arg(number);
        passes = 0;
        return 0;
    }
    bool Busy() const override { return busy; }
    bool Connected() const override { return connected; }
    void Drop() override {
        calls << "Drop";
        dropped = true;
        // The pass count runs on after a drop, so the callback is timed from here: dropped at pass
        // 40, it connects at pass 47.
        droppedAt = passes;
        connected = false;
    }
    qint64 GetCommHandle() override {
        calls << "GetCommHandle";
        // Opened once; later calls return the same descriptor until Close.
        if (fd < 0)
            fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        return fd;
    }
    bool Close() override {
        calls << "Close";
        if (fd >= 0)
            ::close(fd);
        // Makes a second Close harmless, and lets a test see that the line was given back.
        fd = -1;
        return true;
    }
    void ProcessMessages() override {
        ++passes;
        // The comparison is for equality, so the answer comes in exactly one pass, and not at all
        // once the call has been dropped.
        if (!dropped && passes == answerAfter) {
            if (answer == Answer::Connect)
                connected = true;
            else if (answer == Answer::Busy)
                busy = true;
        }
        if (dropped && callsBack && passes == droppedAt + callBackAfter)
            connected = true;
    }
};

} // namespace

// Tests ConnectModem and what follows it with a fresh scripted line for each test. The simulator
// has no network interface, just the serial line COM4 with a controller at address 6. Time is
// virtual: the API's waits are added up from the recorded sleeps, so a 45 second time limit is
// checked without waiting for it.
class DeviceModem : public QObject {
    Q_OBJECT

    ZelSim sim;
    // Shared with the API through SetModemLine, so the tests can set its script and read its calls
    // while the API uses it.
    std::shared_ptr<ScriptedLine> line;
    QList<int> sleeps;

    int waited() const {
        int sum = 0;
        for (int ms : sleeps)
            sum += ms;
        return sum;
    }

private slots:
    void initTestCase() {
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{};
        cfg["lines"] = QJsonArray{QJsonObject{
            {"name", "COM4"}, {"controllers", QJsonArray{QJsonObject{{"address", 6}, {"serial", "0000000000000606"}}}}}};
        QVERIFY(sim.start(cfg));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        TTavikApi::SetSleepFunction([this](int ms) { sleeps.append(ms); });
    }

    void cleanupTestCase() {
        TTavikApi::SetSleepFunction(nullptr);
        // The line, the sleep function and the command line are global settings and would
        // otherwise outlast this object.
        TTavikApi::SetModemLine(nullptr);
        SetCommandLine({});
        sim.stop();
    }

    void init() {
        sleeps.clear();
        // Removes a DFUE parameter left by an earlier test, which would add its delay to the
        // waits.
        SetCommandLine({});
        line = std::make_shared<ScriptedLine>();
        line->device = sim.dir() + "/COM4";
        TTavikApi::SetModemLine(line);
    }

    void callReachesTheControllersOfTheLine() {
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.ConnectModem(17, "0815#", false));
        QCOMPARE(api.PortName(), QString("DFÜ"));
        QCOMPARE(api.Kind(), qint32(KindModem));
        QCOMPARE(api.DialNumber(), QString("0815#"));
        QVERIFY(api.Handle() != 0);
        QCOMPARE(line->calls.mid(0, 4), QStringList({"Reset", "FindLine 17", "OpenLine 3", "MakeCall 3 0815#"}));
        // Connected after a few passes, then 2 s more before the library connects.
        QVERIFY(waited() >= 2000 && waited() < 2100);

        // The probe of a modem connection asks for the version.
        QVERIFY(api.SelectController("ZEL6", 6));
        TZelHwInfo info;
        QVERIFY(api.GetHwSta(info));
        QCOMPARE(info.Serial(), QString("0000000000000606"));
        // No controller has address 9 on this line, so the probe fails although the call itself is
        // up.
        QVERIFY(!api.IsControllerUp(9));
        QCOMPARE(api.Status(), qint32(DevTransferFailed));

        // A new user id goes through the same call.
        QVERIFY(api.ChangeUserId(5, 2));
        QCOMPARE(api.GetUserId(), 5);
        QVERIFY(api.SelectController("ZEL6", 6));

        QVERIFY(api.Disconnect());
        // Checks the last entry, so nothing may be done with the line after it is closed.
        QVERIFY(line->calls.endsWith("Close"));
        QVERIFY(api.PortName().isEmpty());
        QVERIFY(api.DialNumber().isEmpty());
        QCOMPARE(line->fd, -1);
    }

    void modemCalls_data() {
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("callback");
        QTest::addColumn<bool>("callsBack");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("minWait");   // virtual milliseconds waited at least
        QTest::addColumn<int>("maxWait");
        QTest::addColumn<QStringList>("mustCall");
        QTest::addColumn<QStringList>("mustNotCall");
        using A = ScriptedLine::Answer;
        // "OpenLine -1" is ruled out as well, so the "not found" result must not be used as a
        // device number.
        QTest::newRow("modem not found") << -1 << int(A::Connect) << false << false << false << 0 << 0
                                         << QStringList{"Close"} << QStringList{"OpenLine 3", "OpenLine -1"};
        QTest::newRow("line busy") << 3 << int(A::Busy) << false << false << false << 0 << 100
                                   << QStringList{"Close"} << QStringList{"GetCommHandle"};
        QTest::newRow("no answer within 45 s") << 3 << int(A::Never) << false << false << false << 45000 << 45100
                                               << QStringList{"Close"} << QStringList{"GetCommHandle"};
        // A busy line cannot take the request for a callback, so the API gives up at once instead
        // of waiting for one.
        QTest::newRow("callback: busy, no wait for the call") << 3 << int(A::Busy) << true << true << false << 0 << 100
                                                              << QStringList{"Drop", "Close"}
                                                              << QStringList{"GetCommHandle"};
        // 45000 ms for the unanswered call and 2000 ms pause once the callback is up make 47000;
        // the passes until the callback fit into the 200 ms on top. Close must not appear, because
        // the lists are checked before Disconnect.
        QTest::newRow("callback: hangs up silently, then calls back")
            << 3 << int(A::HangUpSilently) << true << true << true << 47000 << 47200 << QStringList{"Drop"}
            << QStringList{"Close"};
        // 45000 ms for the first call, then another 60000 ms for the callback.
        QTest::newRow("callback never comes") << 3 << int(A::HangUpSilently) << true << false << false << 105000
                                              << 105100 << QStringList{"Drop", "Close"}
                                              << QStringList{"GetCommHandle"};
    }
    void modemCalls() {
        QFETCH(int, found);
        QFETCH(int, answer);
        QFETCH(bool, callback);
        QFETCH(bool, callsBack);
        QFETCH(bool, ok);
        QFETCH(int, minWait);
        QFETCH(int, maxWait);
        QFETCH(QStringList, mustCall);
        QFETCH(QStringList, mustNotCall);
        line->foundDevice = found;
        // The column holds an int cast from the same enum, so the order of its values does not
        // matter.
        line->answer = ScriptedLine::Answer(answer);
        line->callsBack = callsBack;
        TTavikApi api(0, false, false, true, false);
        QCOMPARE(api.ConnectModem(1, "123", callback), ok);
        // Prints the total wait on failure, as the bounds alone would not show how far off it was.
        QVERIFY2(waited() >= minWait && waited() <= maxWait, qPrintable(QString::number(waited())));
        for (const QString& c : mustCall)
            QVERIFY2(line->calls.contains(c), qPrintable(c + " missing: " + line->calls.join(',')));
        for (const QString& c : mustNotCall)
            QVERIFY2(!line->calls.contains(c), qPrintable(c + " made: " + line->calls.join(',')));
        // Comes after the checks of the call lists, since Disconnect adds a Close.
        if (ok) {
            QVERIFY(api.SelectController("ZEL6", 6));
            QVERIFY(api.Disconnect());
        } else {
            QCOMPARE(api.Status(), qint32(DevConnectFailed));
            QCOMPARE(api.GetStatusText(), QString("Verbindungsaufbau fehlgeschlagen"));
            QVERIFY(api.PortName().isEmpty());
            QCOMPARE(api.Handle(), 0);
        }
    }

    void lineOpensOnTheSecondTry() {
        line->openResults = {-5, 0};
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.ConnectModem(1, "123", false));
        QCOMPARE(line->calls.count("OpenLine 3"), 2);
        // At least 6000 ms between the two attempts to open the line, plus the 2000 ms pause after
        // the call is answered.
        QVERIFY(waited() >= 6000 + 2000);
        QVERIFY(api.Disconnect());
    }

    void lineErrorIsTheStatus() {
        line->openResults = {-5};
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.ConnectModem(1, "123", false));
        // The line's own error code is passed on here instead of the general DevConnectFailed, and
        // no number is dialled.
        QCOMPARE(api.Status(), qint32(-5));
        QVERIFY(line->calls.endsWith("Close"));
        QVERIFY(!line->calls.contains("MakeCall 3 123"));
    }

    void startParameterDelaysTheLibraryConnect_data() {
        QTest::addColumn<QString>("param");
        QTest::addColumn<int>("delay");
        QTest::newRow("DFUE=3000") << "DFUE=3000" << 3000;
        QTest::newRow("no number") << "DFUE=abc" << 0;
        QTest::newRow("not given") << "" << 0;
    }
    void startParameterDelaysTheLibraryConnect() {
        QFETCH(QString, param);
        QFETCH(int, delay);
        // An empty parameter becomes an empty list, not a list with one empty string.
        SetCommandLine(param.isEmpty() ? QStringList() : QStringList{param});
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.ConnectModem(1, "123", false));
        // Looks for a single wait of 3000 ms, so this holds only while no other step of the
        // connect waits that long.
        QCOMPARE(sleeps.contains(3000), delay == 3000);
        QVERIFY(api.Disconnect());
    }

    void noLineInstalled() {
        // Takes away the line that init has just installed; the next init puts a new one in.
        TTavikApi::SetModemLine(nullptr);
        TTavikApi api(0, false, false, true, false);
        QVERIFY(!api.ConnectModem(1, "123", false));
        QCOMPARE(api.Status(), qint32(DevConnectFailed));
    }
};

QTEST_MAIN(DeviceModem)
#include "tst_device_modem.moc"
