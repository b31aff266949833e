// The device API's own rules: status texts, file captions, the user id at construction, the
// reporting of results (transfer log, event log, sink), the hardware-status serial and the
// limits on what the library reports. Operations that need a controller use the simulator.
#include "controllers/deviceapi.h"
#include "foundation/cmdline.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTest>

using namespace tav;

namespace {

// Keeps the transfer log's lines in memory, in the order they arrive. The prefix tells success
// from error, so one list comparison checks the kind, the order and the text. Template and
// argument stay apart: the "%" is still in the stored line and is not replaced here.
struct RecordingLog : ITransferLog {
    QStringList lines; // "ok:" or "error:" + template + " / " + argument
    void AddLine(const QString& t, const QString& a) override { lines << "ok:" + t + " / " + a; }
    void AddError(const QString& t, const QString& a) override { lines << "error:" + t + " / " + a; }
};

// Records what a progress display would be told. Show calls are counted, so that a test can tell
// one call from none or several.
struct TextSink : Tapiinfo {
    QStringList texts;
    int shows = 0;
    void ShowText(const QString& text) override { texts << text; }
    bool Progress(int) override { return true; }
    void Show() override { ++shows; }
    void Hide() override {}
};

} // namespace

// lastLog is a borrowed pointer to the log made last. A test reads it after building its own api
// with logging on, and uses it only while that api lives.
class DeviceApiTest : public QObject {
    Q_OBJECT

    RecordingLog* lastLog = nullptr;

private slots:
    void initTestCase() {
        TTavikApi::SetTransferLogFactory([this] {
            auto log = std::make_unique<RecordingLog>();
            // The raw pointer has to be taken before the return, which hands the ownership of the
            // log to the caller of the factory.
            lastLog = log.get();
            return log;
        });
    }
    // The factory captures this object, so it is taken out again before the object goes away.
    void cleanupTestCase() { TTavikApi::SetTransferLogFactory(nullptr); }
    // Command line and library path are static settings that outlive a single api. Qt Test runs
    // this after every test function and after every data row, so a USRID or a wrong path set by
    // one row cannot reach the next one.
    void cleanup() {
        ResetCommandLine();
        TTavikApi::SetLibraryPath(QString());
    }

    // The codes are matched as whole numbers. From 32769 to 32773 they are 0x8000 plus 1 to 5,
    // each with a text of its own that has nothing to do with the texts of 1 to 5.
    void statusTexts_data() {
        QTest::addColumn<qint32>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "OK";
        QTest::newRow("1") << 1 << "Ungültige Verbindung";
        QTest::newRow("2") << 2 << "Ungültige Steuerungsadresse";
        // 3 is 1 + 2, but the two texts are not joined: a value without an entry gets the general
        // text with its decimal number in brackets.
        QTest::newRow("3 unknown") << 3 << "unbekannter Fehler(3)";
        QTest::newRow("4") << 4 << "Zugriff verwehrt";
        QTest::newRow("8") << 8 << "Ungültiger Schlüssel";
        QTest::newRow("16") << 16 << "Schlüsseltabelle voll";
        QTest::newRow("32") << 32 << "Sortierung falsch";
        QTest::newRow("64") << 64 << "Schlüsseleingabe falsch";
        QTest::newRow("128") << 128 << "Befehl nicht unterstützt";
        // Both blanks belong to the expected text; the comparison is exact.
        QTest::newRow("512 two blanks") << 512 << "Übertragung  fehlgeschlagen";
        QTest::newRow("1024") << 1024 << "falsche Parameter";
        QTest::newRow("2048") << 2048 << "Verbindungsaufbau fehlgeschlagen";
        QTest::newRow("4096") << 4096 << "falsche Speicherzuweisung";
        QTest::newRow("8192") << 8192 << "falsche Version";
        QTest::newRow("0x4000") << 0x4000 << "DFÜ-Verbindung fehlgeschlagen";
        // 32768 has its own entry, therefore no number in brackets as in the general text.
        QTest::newRow("0x8000") << 0x8000 << "unbekannter Fehler";
        QTest::newRow("32769") << 32769 << "RPC-Verbindung geschlossen";
        QTest::newRow("32770") << 32770 << "RPC Ausnahmefehler";
        QTest::newRow("32771") << 32771 << "RPC Fehler beim Lesen der Daten";
        QTest::newRow("32772") << 32772 << "RPC Fehler beim Schreiben der Daten";
        QTest::newRow("32773") << 32773 << "RPC Serverfehler";
        QTest::newRow("0x10000") << 0x10000 << "RPC-Fehler";
        QTest::newRow("0x20000") << 0x20000 << "DLL-Funktion nicht gefunden";
        QTest::newRow("0x40000") << 0x40000 << "Fehler bei Dateiübertragung (TFTP Error)";
        // 0x80000 is 524288, which shows that the number is printed in decimal.
        QTest::newRow("0x80000 not in this table") << 0x80000 << "unbekannter Fehler(524288)";
    }
    void statusTexts() {
        QFETCH(qint32, status);
        QFETCH(QString, text);
        QCOMPARE(TTavikApi::StatusText(status), text);
    }

    // The variant is a static switch, so everything that depends on it is collected first and
    // compared only after it is back on Current. A failing QCOMPARE leaves the function at once
    // and would otherwise leave the Pass variant on for the tests that follow.
    void passVariant() {
        TTavikApi::SetVariant(TTavikApi::Variant::Pass);
        const QString closed = TTavikApi::StatusText(32769);
        const QString rpc = TTavikApi::StatusText(0x10000);
        SetCommandLine({"USRID=12"});
        ScopedScriptedUi ui;
        // The answer 44 differs from the 12 on the command line, so the user id shows which of the
        // two sources was used.
        ui.pushAnswer(QString("44"));
        TTavikApi api(-1, false, false, true, false);
        TTavikApi::SetVariant(TTavikApi::Variant::Current);
        // The Current variant has a text for 32769 (see statusTexts_data); under Pass the same
        // code falls back to the general text, while 0x10000 reads the same in both.
        QCOMPARE(closed, QString("unbekannter Fehler(32769)"));
        QCOMPARE(rpc, QString("RPC-Fehler"));
        QCOMPARE(api.GetUserId(), 44); // asked, USRID not read
        QCOMPARE(ui.shown().size(), 1);
    }

    // The comparison ignores case and also accepts a name that is only the start of an entry, as
    // "EVT.S" shows. It does not work the other way round: "KTC.CFG.BAK" begins with a known name,
    // yet comes back unchanged.
    void fileCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("key table, any case") << "ktc.cfg" << "Schlüsseltabelle";
        QTest::newRow("hardware info") << "HW.INF" << "Steuerungsinformation";
        QTest::newRow("hardware status") << "HW.STA" << "Steuerungsinformation";
        QTest::newRow("start of an entry") << "EVT.S" << "Protokollstatus";
        QTest::newRow("protocol") << "EVT.REP" << "Protokoll";
        QTest::newRow("settings") << "scf.jar" << "Einstellungen";
        QTest::newRow("transfer status") << "TRA.STA" << "Übertragungsstatus";
        QTest::newRow("other file keeps its name") << "iplan2V9.rom" << "iplan2V9.rom";
        QTest::newRow("longer than an entry") << "KTC.CFG.BAK" << "KTC.CFG.BAK";
    }
    void fileCaptions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QString got;
        TTavikApi::GetFileCaption(name, got);
        QCOMPARE(got, caption);
    }

    // The sources are tried in a fixed order: the id given to the constructor, then USRID from the
    // command line, then the password dialog. -1 stands for "none given". If the dialog brings no
    // number either, the id stays -1 and the status is 2048.
    void userIdAtConstruction_data() {
        QTest::addColumn<int>("given");
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<QVariant>("answer"); // the password dialog; invalid = cancel, null = not asked
        QTest::addColumn<int>("userId");
        QTest::addColumn<qint32>("status");
        QTest::addColumn<bool>("asked");
        QTest::newRow("given") << 7 << QStringList{"USRID=9"} << QVariant() << 7 << qint32(0) << false;
        // Only -1 starts the search for an id. A test for "not positive" would wrongly ask here.
        QTest::newRow("zero is a user id") << 0 << QStringList() << QVariant() << 0 << qint32(0) << false;
        // The key is written in small letters here, so its case must not matter.
        QTest::newRow("from USRID") << -1 << QStringList{"usrid=12"} << QVariant() << 12 << qint32(0) << false;
        QTest::newRow("USRID no number: asked") << -1 << QStringList{"USRID=abc"} << QVariant(QString("33")) << 33 << qint32(0) << true;
        QTest::newRow("asked, cancelled") << -1 << QStringList() << QVariant() << -1 << qint32(2048) << true;
        QTest::newRow("asked, no number") << -1 << QStringList() << QVariant(QString("x1")) << -1 << qint32(2048) << true;
    }
    // The command line and the scripted answer must be in place before the api is built, because
    // the id is settled in the constructor. An answer is queued in every row, even where no dialog
    // is expected; the number of dialogs shown tells whether it was asked for.
    void userIdAtConstruction() {
        QFETCH(int, given);
        QFETCH(QStringList, commandLine);
        QFETCH(QVariant, answer);
        QFETCH(int, userId);
        QFETCH(qint32, status);
        QFETCH(bool, asked);
        SetCommandLine(commandLine);
        ScopedScriptedUi ui;
        ui.pushAnswer(answer);
        TTavikApi api(given, false, false, true, false);
        QCOMPARE(api.GetUserId(), userId);
        QCOMPARE(api.Status(), status);
        QCOMPARE(ui.shown().size(), asked ? 1 : 0);
        if (asked)
            QCOMPARE(ui.shown().first().text, QString("Anlagenpasswort eingeben"));
    }

    // The two paths fail at different steps: the first library cannot be loaded, the second is the
    // system's math library, which loads but has none of the functions. Both must end in the same
    // status, and for more than one call.
    void missingLibraryOrEntryPoint() {
        // Not there at all, or a library without the entry points.
        for (const QString& path : {QString("/nonexistent/libtavapinet.so"), QString("libm.so.6")}) {
            TTavikApi::SetLibraryPath(path);
            TTavikApi api(1, false, false, true, false);
            QVERIFY(!api.CheckVersion(3, 4));
            QCOMPARE(api.Status(), qint32(DevLibraryMissing));
            TServiceRequest srq;
            QVERIFY(!api.GetServiceRequest(srq));
            QCOMPARE(api.Status(), qint32(DevLibraryMissing));
        }
    }

    // One successful and one failed version check are followed through all three outputs. The
    // library reports version 3.4, so asking for 3.5 fails.
    void resultsGoToLogEventLogAndSink() {
        ScopedCapturingEventLog events;
        TTavikApi api(1, false, true, true, false);
        QVERIFY(lastLog);
        // A copy of the pointer, because lastLog moves on as soon as another api with logging is
        // created.
        RecordingLog* log = lastLog;
        auto* sink = new TextSink;
        api.SetProgressSink(sink, true);
        QCOMPARE(sink->shows, 1);
        QVERIFY(api.CheckVersion(3, 4));
        QVERIFY(!api.CheckVersion(3, 5));
        // The step's text is filled up to 56 characters, then come four blanks and the place for
        // the result. "Ermittle DLL Version" has 20 characters, so 36 blanks are added.
        const QString line = QString("Ermittle DLL Version").leftJustified(56) + "    %";
        QCOMPARE(log->lines, QStringList({"ok:" + line + " / OK", "error:" + line + " / falsche Version"}));
        // The sink gets two texts per call, first the step and then its result, without the
        // padding used in the log.
        QCOMPARE(sink->texts, QStringList({"Ermittle DLL Version", "OK", "Ermittle DLL Version", "falsche Version"}));
        // Two calls but one entry: only the failure goes to the event log, with step and result
        // joined by a blank.
        QCOMPARE(events.entries().size(), 1);
        QCOMPARE(events.entries().first().source, GetAppName());
        QCOMPARE(events.entries().first().message, QString("Ermittle DLL Version falsche Version"));
    }

    // The last constructor argument limits the log to errors. A visible sink is set as well, since
    // without one that reports, the log would stay empty for another reason and the test would
    // prove nothing.
    void errorsOnlyLogKeepsSuccessOut() {
        TTavikApi api(1, false, true, true, true);
        RecordingLog* log = lastLog;
        api.SetProgressSink(new TextSink, true);
        QVERIFY(api.CheckVersion(3, 4));
        QVERIFY(log->lines.isEmpty());
        QVERIFY(!api.CheckVersion(2, 4));
        QCOMPARE(log->lines.size(), 1);
    }

    // With the sink set as invisible, a failure reaches none of the three outputs. The status is
    // still set, so a caller can always find out about it there.
    void invisibleSinkReportsNothing() {
        ScopedCapturingEventLog events;
        TTavikApi api(1, false, true, true, false);
        RecordingLog* log = lastLog;
        auto* sink = new TextSink;
        api.SetProgressSink(sink, false);
        QVERIFY(!api.Reporting());
        QVERIFY(!api.CheckVersion(3, 5));
        QCOMPARE(api.Status(), qint32(DevWrongVersion));
        QVERIFY(log->lines.isEmpty());
        QVERIFY(events.entries().isEmpty());
        QVERIFY(sink->texts.isEmpty());
        // A null pointer does not remove the sink; the one set before stays in use.
        api.SetProgressSink(nullptr, true); // ignored
        QCOMPARE(api.ProgressSink(), sink);
    }

    // An empty port name counts as success with handle 0. Disconnect then has nothing to release
    // and also succeeds, without writing a line about releasing the interface.
    void connectWithEmptyPortOpensNothing() {
        TTavikApi api(1, false, true, true, false);
        RecordingLog* log = lastLog;
        api.SetProgressSink(new TextSink, true);
        QVERIFY(api.Connect(QString(), QString(), KindNet, 0));
        QCOMPARE(api.Handle(), 0);
        QVERIFY(api.Disconnect());
        for (const QString& l : log->lines)
            QVERIFY2(!l.contains("Schnittstelle freigeben"), qPrintable(l));
        // The last line still comes from Connect, so Disconnect added nothing after it. The two
        // blanks in the text are part of it.
        QVERIFY(log->lines.last().startsWith("ok:Schnittstelle  belegen (8 Bit)"));
    }

    // The check runs up to the first zero byte or to the end of the 16 bytes. One character before
    // that point that is no digit clears the whole field; what follows the zero byte is not looked
    // at. Each serial must be exactly 16 bytes long, because the test copies that many.
    void hardwareSerialIsCleaned_data() {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QByteArray>("after");
        const QByteArray zeros(16, '\0');
        QTest::newRow("all digits") << QByteArray("0123456789012345") << QByteArray("0123456789012345");
        QTest::newRow("a letter") << QByteArray("01234X6789012345") << zeros;
        QTest::newRow("ends early with zero") << QByteArray("0815").append(QByteArray(12, '\0'))
                                              << QByteArray("0815").append(QByteArray(12, '\0'));
        // 2 digits, the zero byte and 13 letters make 16 bytes. The letters stay because the check
        // ends at the zero.
        QTest::newRow("zero, then letters") << QByteArray("12").append('\0').append("ABCDEFGHIJKLM")
                                            << QByteArray("12").append('\0').append("ABCDEFGHIJKLM");
        QTest::newRow("blank first") << QByteArray(" 123456789012345") << zeros;
    }
    // The serial lies at bytes 9 to 24. The rest is filled with 0xEE, so that a cleaning that
    // starts one byte early or ends one late shows at byte 8 or 25.
    void hardwareSerialIsCleaned() {
        QFETCH(QByteArray, serial);
        QFETCH(QByteArray, after);
        TZelHwInfo info;
        info.bytes.fill(0xEE);
        std::memcpy(info.bytes.data() + 9, serial.constData(), 16);
        info.CleanSerial();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.bytes.data()) + 9, 16), after);
        QCOMPARE(info.bytes[8], quint8(0xEE)); // the bytes around stay
        QCOMPARE(info.bytes[25], quint8(0xEE));
    }

    // A result of true does not mean that a length was found: for a name that is too long the
    // variable keeps its old value. A caller has to preset it, as is done here with 123. The
    // folder does not count towards the name's length.
    void longFileNamesAreNotQueried() {
        TTavikApi api(1, false, false, true, false);
        api.ClearStatus();
        int length = 123;
        // 11 characters do not fit the 10-byte name field: nothing is asked, nothing changes.
        QVERIFY(api.GetFileLength("/tmp/ABCDEFG.CFG", length));
        QCOMPARE(length, 123);
        // A name that fits is asked (and here fails: nothing is connected).
        QVERIFY(!api.GetFileLength("/tmp/KTC.CFG", length));
        QCOMPARE(api.Status(), qint32(DevInvalidConnection));
        QCOMPARE(length, 123);
    }

    // The variable makes the driver answer with an overlong reply, and the api must hand on no
    // more than 10000 bytes. The simulator is declared before the api and is therefore destroyed
    // after it.
    void textCommandReplyStaysInsideTheBuffer() {
        tavtest::ZelSim sim;
        const QString ip = tavtest::ZelSim::LoopbackAddress(9);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{tavtest::ZelSim::Interface(ip, 41796, QJsonArray{})};
        QVERIFY(sim.start(cfg));
        qputenv("TAVAPINET_FAULT", "longreply");
        TTavikApi api(1, false, false, true, false);
        QByteArray reply;
        const bool ok = api.ZelNetCommand(QString(), "127.0.0.1", ip, 41796, "VER########", reply);
        // Taken back before the first check, because a failing QVERIFY returns at once and would
        // leave the fault switched on for later tests.
        qunsetenv("TAVAPINET_FAULT");
        QVERIFY(ok);
        QCOMPARE(reply.size(), 10000);
        QVERIFY(reply.startsWith(QByteArray("\x02\x09", 2))); // the driver version 2.9
    }
};

QTEST_MAIN(DeviceApiTest)
#include "tst_deviceapi.moc"
