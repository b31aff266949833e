// Controller files written and read through the device API and the file API, and what the
// simulated controller does with them: the key table decides access, the clock, commands,
// the protocol request, the status files.
#include "controllers/deviceapi.h"
#include "controllers/fileapi.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tavtest::ZelSim;

namespace {

// Builds controller files with the file API, sends them to one simulated controller through the
// device API, and checks the effect in the status files it reads back or by asking the simulator
// directly. A file object has to be closed before its file is sent, which is why the writers keep
// it in an inner block. One connection and one controller serve all tests and nothing is reset in
// between, so state carries over from test to test. The firmware test has to stay last, since it
// moves the controller to another address.
const QByteArray kKey = QByteArray::fromHex("a100001122334455");
const QByteArray kOtherKey = QByteArray::fromHex("a100009999999999");

// Unlike kOtherKey this key is in the table, but with no function on any line, so the two are
// refused for different reasons.
const QByteArray kBlockedKey = QByteArray::fromHex("a100007777777777");

// A key record with the time model of each line (255: none) and attribute 1 set on the lines
// that hold a function.
QByteArray KeyRecord(const QByteArray& transponder, std::array<quint8, 4> timeModels, std::array<bool, 4> functions) {
    QByteArray rec(208, '\0');
    // The transponder must be 8 bytes long; any other length would change the record size and
    // shift all later fields.
    rec.replace(8, 8, transponder);
    for (int l = 0; l < 4; ++l) {
        rec[16 + 36 * l] = char(timeModels[size_t(l)]);
        rec[16 + 36 * l + 4] = char(functions[size_t(l)] ? 1 : 0);
    }
    rec.replace(160, 5, "P0001");
    rec[193] = char(127);
    return rec;
}

} // namespace

class DeviceFiles : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString ip;
    QString ctl;
    QTemporaryDir work;
    // Held by pointer so that cleanupTestCase can destroy it before the simulator stops.
    std::unique_ptr<TTavikApi> api;

    QString path(const QString& name) const { return work.filePath(name); }

    // Fetches SNC.STA and cuts the 16 bytes from offset 76 out of its 96 byte record. Any failure
    // gives an empty array, so callers can check for a size of 16.
    QByteArray syncIdOfController() {
        if (!api->ReadFile(path("SNC.STA"), 0))
            return QByteArray();
        TSNCSTAFILE snc(path("SNC.STA"));
        QByteArray rec(96, '\0');
        if (!snc.IsOk() || !snc.GetStatus(rec.data()))
            return QByteArray();
        return rec.mid(76, 16);
    }

    // Fetches TRA.STA and returns its status number, or -1 when the file cannot be read. name
    // receives the 16 byte file name and is left alone on failure.
    qint32 transferStatus(QByteArray* name = nullptr) {
        if (!api->ReadFile(path("TRA.STA"), 0))
            return -1;
        TTRASTAFILE tra(path("TRA.STA"));
        QByteArray rec(20, '\0');
        if (!tra.IsOk() || !tra.GetStatus(rec.data()))
            return -1;
        if (name)
            *name = rec.mid(4, 16);
        // Low byte first: ff ff 00 00 gives 0xffff. The quint8 casts keep a byte of 0xff from
        // being extended to a negative number.
        return qint32(quint8(rec[0]) | quint8(rec[1]) << 8 | quint8(rec[2]) << 16 | quint8(rec[3]) << 24);
    }

    // True means that the table was built and transferred, not that the controller accepted it;
    // that is what transferStatus tells.
    bool writeKeyTable(const QByteArray& syncId) {
        {
            TKTCCNF0116FILE ktc(path("KTC.CFG"));
            // A bare pointer without a length is passed, so syncId has to hold the full 16 bytes.
            if (!ktc.IsOk() || !ktc.SetFileSyncID(syncId.constData()))
                return false;
            // A blocked key: time model 0, no function.
            if (!ktc.AddKey(KeyRecord(kBlockedKey, {0, 0, 0, 0}, {false, false, false, false}).constData()))
                return false;
            if (!ktc.AddKey(KeyRecord(kKey, {1, 255, 3, 255}, {true, true, true, false}).constData()))
                return false;
        } // closed: the library has completed the file
        return api->WriteFile(path("KTC.CFG"));
    }

    bool command(quint16 code, QByteArray params) {
        // Pads with zeros to the fixed 64 bytes, so an empty array is a valid "no parameters".
        // Taken by value, the caller's array stays as it was.
        params.resize(64, '\0');
        {
            TCMDFILE cmd(path("cmd.cfg"));
            if (!cmd.IsOk() || !cmd.SetCommand(code, params.constData()))
                return false;
        }
        return api->WriteFile(path("cmd.cfg"));
    }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(12);
        ctl = ip + "/1";
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000001201"}}})};
        QVERIFY(sim.start(cfg));
        TTavikApi::SetSleepFunction([](int) {});
        api = std::make_unique<TTavikApi>(0, false, false, true, false);
        QVERIFY(api->Connect(QString(), ip, KindNet, 0));
        QVERIFY(api->SelectController("ZEL1", 1));
    }
    void cleanupTestCase() {
        // Before sim.stop, so that the connection is closed while its other end still runs.
        api.reset();
        TTavikApi::SetSleepFunction(nullptr);
        sim.stop();
    }

    void hardwareStatusFile() {
        QVERIFY(api->ReadFile(path("HW.STA"), 0));
        THWSTAFILE hw(path("HW.STA"));
        TZelHwInfo info;
        QVERIFY(hw.IsOk() && hw.GetStatus(info));
        QCOMPARE(info.Serial(), QString("0000000000001201"));
        QCOMPARE(info.bytes[0], quint8(1)); // single controller
    }

    void keyTableDecidesAccess_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("granted");
        QTest::newRow("key with a time model on line 1") << kKey << 1 << true;
        QTest::newRow("same key, no time model on line 2: no time limit") << kKey << 2 << true;
        QTest::newRow("line 3") << kKey << 3 << true;
        QTest::newRow("no function on line 4") << kKey << 4 << false;
        QTest::newRow("blocked key") << kBlockedKey << 1 << false;
        QTest::newRow("key not in the table") << kOtherKey << 1 << false;
    }
    void keyTableDecidesAccess() {
        QFETCH(QByteArray, key);
        QFETCH(int, line);
        QFETCH(bool, granted);
        // Read afresh for each row, because a table with a different id is transferred but not
        // processed.
        const QByteArray syncId = syncIdOfController();
        QCOMPARE(syncId.size(), 16);
        QVERIFY2(writeKeyTable(syncId), qPrintable(api->GetStatusText()));
        QByteArray name;
        // 0xffff marks a processed table; the next test shows 0 for a wrong sync id and 1 for an
        // armed controller.
        QCOMPARE(transferStatus(&name), 0xffff);
        QVERIFY(name.startsWith("KTC.CFG"));
        QVERIFY(sim.control(QString("key %1 %2 %3").arg(ctl).arg(line).arg(QString(key.toHex()))).startsWith("OK "));
        quint8 l[4][10], x[8];
        QVERIFY(api->GetEolOfAllLines(l[0], l[1], l[2], l[3], x));
        // The lines count from 1 and the arrays from 0. Byte 0 is 255 after the key was presented,
        // byte 1 tells granted (255) from refused (0).
        QCOMPARE(l[line - 1][0], quint8(255));
        QCOMPARE(l[line - 1][1], granted ? quint8(255) : quint8(0));
        quint8 entry[116];
        QVERIFY(api->GetLastEventItemNoSrq2(entry));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 24, 8), key);
        QCOMPARE(int(entry[17]), line - 1);
    }

    void keyTableOfAnotherStateIsNotProcessed() {
        QVERIFY(writeKeyTable(QByteArray(16, 'x')));
        QCOMPARE(transferStatus(), 0); // "nicht verarbeitet (Syncerror)"
        QCOMPARE(sim.control(QString("trastatus %1 1").arg(ctl)), QString("OK"));
        QVERIFY(writeKeyTable(syncIdOfController()));
        QCOMPARE(transferStatus(), 1); // the switch: controller armed
    }

    void clockFileAndControllerClock() {
        QByteArray rec(12, '\0');
        // Low byte first: 2031 is 0x07ef, stored as ef 07.
        rec[0] = char(2031 & 0xff);
        rec[1] = char(2031 >> 8);
        rec[2] = 2;
        rec[3] = 14;
        // Weekdays count from Monday as 0.
        rec[4] = 4; // Friday
        rec[8] = 9;
        rec[9] = 15;
        rec[10] = 0;
        {
            TRTCCNFFILE rtc(path("RTC.CFG"));
            QVERIFY(rtc.IsOk() && rtc.SetDate(rec.constData()));
        }
        QVERIFY(api->WriteFile(path("RTC.CFG")));
        QVERIFY(api->ReadFile(path("RTC.STA"), 0));
        TRTCSTAFILE sta(path("RTC.STA"));
        QByteArray now(8, '\0');
        QVERIFY(sta.IsOk() && sta.GetDate(now.data()));
        QCOMPARE(quint8(now[0]) | quint8(now[1]) << 8, 2031);
        QCOMPARE(int(now[2]), 2);
        QCOMPARE(int(now[3]), 14);
        // The status record has no weekday in this place: its hour is at byte 4, while the record
        // written above has it at byte 8. Minutes are not compared, so a clock that runs on does
        // no harm.
        QCOMPARE(int(now[4]), 9);
    }

    void commandsRestartAndNumber() {
        QVERIFY(command(2, QByteArray::fromHex("0102")));
        // This number is stored high byte first, unlike the year in the clock file: 01 02 is 1 *
        // 256 + 2 = 258.
        QCOMPARE(sim.control(QString("get %1 syncnumber").arg(ctl)), QString("OK 258"));
        const QString before = sim.control(QString("get %1 reboots").arg(ctl));
        QVERIFY(command(1, QByteArray::fromHex("ffff")));
        // mid(3) drops the "OK " of the answer. Only the difference counts, as the controller may
        // have restarted before.
        QCOMPARE(sim.control(QString("get %1 reboots").arg(ctl)).mid(3).toInt(), before.mid(3).toInt() + 1);
        QVERIFY(api->ReadFile(path("SNC.STA"), 0));
        TSNCSTAFILE snc(path("SNC.STA"));
        QByteArray rec(96, '\0');
        QVERIFY(snc.GetStatus(rec.data()));
        // The number set before the restart is still there, in the same byte order.
        QCOMPARE(rec.mid(32, 2), QByteArray::fromHex("0102"));
    }

    void protocolRequest() {
        // An event of another kind, which the filter in the request has to keep out.
        QCOMPARE(sim.control(QString("event %1 16 Sabotage").arg(ctl)), QString("OK"));
        QCOMPARE(sim.control(QString("key %1 1 %2 grant").arg(ctl, QString(kKey.toHex()))), QString("OK granted"));
        const QDate today = QDate::currentDate();
        QByteArray rec(14, '\0');
        rec[0] = 64;
        rec[4] = 0x02; // access events only
        // Start and end date have the same 4 byte layout, and both are today.
        for (int at : {6, 10}) {
            rec[at] = char(today.year() & 0xff);
            rec[at + 1] = char(today.year() >> 8);
            rec[at + 2] = char(today.month());
            rec[at + 3] = char(today.day());
        }
        {
            TEVTCFGFILE cfg(path("EVT.CFG"));
            QVERIFY(cfg.IsOk() && cfg.SetRequest(rec.constData()));
        }
        QVERIFY(api->WriteFile(path("EVT.CFG")));
        // The status is polled until the protocol is ready; here it takes three reads.
        QCOMPARE(sim.control(QString("evtnotready %1 2").arg(ctl)), QString("OK"));
        qint32 size = 0, ready = 0;
        int reads = 0;
        // The limit of 10 ends the loop if the controller never gets ready. Two "not ready"
        // answers plus the ready one make the 3 reads expected below.
        while (!ready && reads < 10) {
            QVERIFY(api->ReadFile(path("EVT.STA"), 0));
            ++reads;
            // Created inside the loop, so it is closed again before the next pass overwrites the
            // same file.
            TEVTSTAFILE sta(path("EVT.STA"));
            QVERIFY(sta.GetStatus(size, ready));
            if (!ready)
                QCOMPARE(size, 0);
        }
        QCOMPARE(reads, 3);
        QCOMPARE(ready, 1);
        // Without this an empty protocol would pass, since the loop over the entries would check
        // nothing.
        QVERIFY(size > 0);
        QCOMPARE(size % 116, 0);
        QVERIFY(api->ReadFile(path("EVT.REP"), size));
        TEVTREPFILE rep(path("EVT.REP"));
        qint32 number = 0;
        QVERIFY(rep.GetNumber(number));
        QCOMPARE(number * 116, size);
        for (int i = 0; i < number; ++i) {
            QByteArray entry(116, '\0');
            QVERIFY(rep.GetItem(i, entry.data()));
            QCOMPARE(int(entry[12]), 2); // only access events
        }
    }

    // Last: the controller leaves its address.
    void firmwareTakesOverAtColdStart() {
        QVERIFY(api->SetUserId(5));
        QFile fw(path("FW1.HEX"));
        QVERIFY(fw.open(QIODevice::WriteOnly));
        fw.write(QByteArray(300, 'f'));
        // The variable lives until the end of the function, so the data must be flushed by hand
        // before the transfer reads the file.
        fw.close();
        QVERIFY(api->WriteFile(path("FW1.HEX")));
        // A warm start keeps the running firmware, the address and the new user id, which is
        // from now on the only one accepted.
        QVERIFY(command(1, QByteArray()));
        QVERIFY(api->IsZelUp(1));
        TZelHwInfo info;
        // IsZelUp still gets an answer with the old user id, but this call is refused until
        // ChangeUserId has switched the connection to 5.
        QVERIFY(!api->GetHwSta(info));
        QVERIFY(api->ChangeUserId(5, 0));
        QVERIFY(api->GetHwSta(info));
        // The cold start loads it: factory state at address 0.
        QVERIFY(command(1, QByteArray::fromHex("ffff")));
        QVERIFY(!api->IsZelUp(1));
        QCOMPARE(api->Status(), qint32(DevTransferFailed));
        QVERIFY(api->IsZelUp(0));
        // ctl still names address 1, so the path is put together again with address 0. User id 0
        // shows that the 5 set above is gone.
        QCOMPARE(sim.control(QString("get %1/0 userid").arg(ip)), QString("OK 0"));
        QCOMPARE(sim.control(QString("get %1/0 file FW1.HEX").arg(ip)), "OK " + QString(QByteArray(300, 'f').toHex()));
    }
};

QTEST_MAIN(DeviceFiles)
#include "tst_device_files.moc"
