// The controller file classes over the file library: what the suite writes is what a controller
// reads (through the library's record calls) and the other way round, and failures stay in the
// status.
#include "controllers/fileapi.h"
#include "outside/tavapifile/tavapifile.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace tav;

namespace {

// Byte i is seed + 7 * i, cut to 8 bits: with 'A' (65) the record starts 65, 72, 79. Neighbouring
// bytes differ and the values repeat only after 256 bytes, so a shifted or swapped record does not
// compare equal by accident. Different seeds give records that can be told apart.
QByteArray pattern(int size, char seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7);
    return b;
}

// Writes a file as a controller does: the given records of the given kinds.
bool writeControllerFile(const QString& path, int type, const QList<QPair<int, QByteArray>>& records)
{
    int32_t h = 0;
    // The library returns 0 for success, here and in the calls below.
    if (TavOpenFile(3, 1, path.toLocal8Bit().constData(), type, 'w', &h) != 0)
        return false;
    for (const auto& r : records)
        if (TavFileAddRecord(h, r.first, r.second.constData(), int32_t(r.second.size())) != 0)
            return false;
    // Closing is part of the result, since the file is complete only after it (see
    // fileCompleteOnlyWhenClosed).
    return TavCloseFile(h) == 0;
}

// Reads all records of one kind as a controller does.
QList<QByteArray> readControllerRecords(const QString& path, int kind, int* type = nullptr)
{
    // A file that cannot be opened gives an empty list, the same as a file without records of this
    // kind. In the first case *type is left as it was.
    QList<QByteArray> out;
    int32_t h = 0;
    // Any type is accepted here, so that the caller can compare the type found with the one
    // expected.
    if (TavOpenFile(3, 1, path.toLocal8Bit().constData(), TAVFILE_TYPE_ANY, 'r', &h) != 0)
        return out;
    if (type)
        TavFileGetType(h, type);
    int32_t n = 0;
    TavFileGetRecordCount(h, kind, &n);
    for (int i = 0; i < n; ++i) {
        QByteArray b(1024, '\0');
        // Goes in as the size of the buffer and comes back as the length of the record, therefore
        // it is set anew for each one.
        int32_t size = int32_t(b.size());
        if (TavFileGetRecord(h, kind, i, b.data(), &size) == 0)
            out.append(b.left(size));
    }
    TavCloseFile(h);
    return out;
}

using Reader = std::function<bool(const QString& path, QByteArray& out)>;
using Writer = std::function<bool(const QString& path, const QByteArray& rec)>;

} // namespace

// Qt Test passes column values as QVariant, so the two function types must be known as metatypes.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Writer)

class TestFileApi : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function; without a temporary folder the function is not started.
    void init() { QVERIFY(m_dir.isValid()); }

    void readStatusFiles_data();
    void readStatusFiles();
    void writeConfigurationFiles_data();
    void writeConfigurationFiles();
    void keyTableAsTheControllerReadsIt();
    void fileCompleteOnlyWhenClosed();
    void hardwareDescription();
    void protocolEntries();
    void hwStaSerialCleaned_data();
    void hwStaSerialCleaned();
    void failuresStayInStatus();
    void nameFoundIgnoringCase();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // One folder for the whole run, deleted with the test object. Tests and data rows share it and
    // may reuse a name, as writing replaces the earlier file.
    QTemporaryDir m_dir;
};

// Each row pairs a file type and record size with a small function that opens the matching class
// and reads its record. It returns false if either the open or the read fails, so readStatusFiles
// can treat all classes alike.
void TestFileApi::readStatusFiles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<Reader>("read");

    QTest::newRow("key.sta") << 19 << KeyStaSize << Reader([](const QString& p, QByteArray& out) {
        TKEYSTAFILE f(p);
        return f.IsOk() && f.GetKey(out.data());
    });
    QTest::newRow("SNC.STA") << 16 << SncStaSize << Reader([](const QString& p, QByteArray& out) {
        TSNCSTAFILE f(p);
        return f.IsOk() && f.GetStatus(out.data());
    });
    QTest::newRow("TRA.STA") << 18 << TraStaSize << Reader([](const QString& p, QByteArray& out) {
        TTRASTAFILE f(p);
        return f.IsOk() && f.GetStatus(out.data());
    });
    QTest::newRow("RTC.STA") << 11 << RtcStaSize << Reader([](const QString& p, QByteArray& out) {
        TRTCSTAFILE f(p);
        return f.IsOk() && f.GetDate(out.data());
    });
    // This class gives two numbers instead of a raw record. They are put back in file order, size
    // first and then ready, so that the same byte comparison works for it.
    QTest::newRow("EVT.STA") << 8 << 8 << Reader([](const QString& p, QByteArray& out) {
        TEVTSTAFILE f(p);
        qint32 size = 0, ready = 0;
        if (!f.IsOk() || !f.GetStatus(size, ready))
            return false;
        std::memcpy(out.data(), &size, 4);
        std::memcpy(out.data() + 4, &ready, 4);
        return true;
    });
}

void TestFileApi::readStatusFiles()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(Reader, read);

    const QString file = path(QStringLiteral("status.bin"));
    const QByteArray rec = pattern(size, 'A');
    QVERIFY(writeControllerFile(file, type, {{TAVFILE_KIND_RECORD, rec}}));
    QByteArray got(size, '\0');
    QVERIFY(read(file, got));
    // Compared as hex, so that a failure prints readable bytes.
    QCOMPARE(got.toHex(), rec.toHex());

    // A file of another type is refused by the reader.
    QVERIFY(writeControllerFile(file, type == 5 ? 8 : 5, {{TAVFILE_KIND_RECORD, pattern(28, 'x')}}));
    // The file just written has type 5, or 8 for a row whose own type is 5, so it never has the
    // type the reader expects.
    QVERIFY(!read(file, got));
}

// The file object in each function is local, so the file is closed by the time the function
// returns and writeConfigurationFiles can read it back.
void TestFileApi::writeConfigurationFiles_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<Writer>("write");

    QTest::newRow("RTC.CFG") << 10 << pattern(RtcCfgSize, 'r') << Writer([](const QString& p, const QByteArray& r) {
        TRTCCNFFILE f(p);
        return f.SetDate(r.constData());
    });
    QTest::newRow("SW.CFG") << 12 << pattern(SwCfgSize, 's') << Writer([](const QString& p, const QByteArray& r) {
        TSWCNFFILE f(p);
        return f.SetTimeConversion(r.constData());
    });
    QTest::newRow("EVT.CFG") << 7 << pattern(EvtCfgSize, 'e') << Writer([](const QString& p, const QByteArray& r) {
        TEVTCFGFILE f(p);
        return f.SetRequest(r.constData());
    });
    // cmd.cfg: the command as a 32-bit value, then the 64 parameter bytes.
    const QByteArray params = QByteArray::fromHex("FFFF") + QByteArray(62, '\0');
    // Command 1 is stored with the low byte first, as 01 00 00 00. With the 2 + 62 parameter bytes
    // the record is 68 bytes long.
    QTest::newRow("cmd.cfg cold start") << 0x1000 << (QByteArray::fromHex("01000000") + params)
                                        << Writer([params](const QString& p, const QByteArray&) {
                                               // params is captured by value, because this function
                                               // runs only after the one that builds the table has
                                               // returned.
                                               TCMDFILE f(p);
                                               return f.SetCommand(1, params.constData());
                                           });
}

// Reads back through the library's own calls instead of a suite class, so an error made alike in
// writing and reading cannot hide. Exactly one record is expected.
void TestFileApi::writeConfigurationFiles()
{
    QFETCH(int, type);
    QFETCH(QByteArray, record);
    QFETCH(Writer, write);

    const QString file = path(QStringLiteral("config.cfg"));
    QVERIFY(write(file, record));
    int gotType = 0;
    const QList<QByteArray> recs = readControllerRecords(file, TAVFILE_KIND_RECORD, &gotType);
    QCOMPARE(gotType, type);
    QCOMPARE(recs.size(), 1);
    QCOMPARE(recs.first().toHex(), record.toHex());
}

void TestFileApi::keyTableAsTheControllerReadsIt()
{
    const QString file = path(QStringLiteral("KTC.CFG"));
    const QByteArray syncId = pattern(FileSyncIdSize, 'S');
    const QByteArray key1 = pattern(KtcKeySize, 'a'), key2 = pattern(KtcKeySize, 'b');
    const QByteArray zone = pattern(KtcTimeZoneEntrySize, 'z');
    // The year is stored low byte first: EA 07 is 0x07EA = 2026, then 0C = 12 and 18 = 24.
    const QByteArray lockDay = QByteArray::fromHex("EA070C18"); // 2026-12-24
    {
        // The block ends the life of ktc and thereby closes the file, which must happen before it
        // is read below.
        TKTCCNF0116FILE ktc(file);
        QVERIFY(ktc.IsOk());
        QVERIFY(ktc.SetFileSyncID(syncId.constData()));
        QVERIFY(ktc.AddKey(key1.constData()));
        QVERIFY(ktc.AddKey(key2.constData()));
        QVERIFY(ktc.AddLockDayExclusion(3, 0x01020304, 2));
        QVERIFY(ktc.AddTimeZoneEntry(zone.constData()));
        QVERIFY(ktc.AddLockDay(lockDay.constData()));
    }
    int type = 0;
    // Both keys come back in the order in which they were added.
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_KTC_KEY, &type), QList<QByteArray>({key1, key2}));
    QCOMPARE(type, 0x116);
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_SYNCID), QList<QByteArray>({syncId}));
    // Three numbers without gaps, each low byte first: 3 in two bytes, 0x01020304 in four, 2 in
    // two, together 8 bytes.
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_KTC_EXCLUSION).value(0).toHex(),
             QByteArray("0300" "04030201" "0200"));
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_KTC_TIMEZONE), QList<QByteArray>({zone}));
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_KTC_LOCKDAY), QList<QByteArray>({lockDay}));

    // Format 1116 has its own key call; the other calls are shared.
    {
        TKTCCNF1116FILE ktc(file);
        // The key is added through the base class on purpose: code that knows only the 0116 type
        // must still reach the key call of the 1116 format.
        TKTCCNF0116FILE& base = ktc;
        QVERIFY(base.AddKey(key2.constData()));
        QVERIFY(ktc.AddLockDay(lockDay.constData()));
    }
    // Only key2 is left: opening the same path again started a new file and did not add to the old
    // one.
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_KTC_KEY, &type), QList<QByteArray>({key2}));
    QCOMPARE(type, 0x1116);
}

// The object is held by pointer so that the test decides when it is closed. Until then a reader
// must get no records, so a half-written file cannot pass for a finished one.
void TestFileApi::fileCompleteOnlyWhenClosed()
{
    const QString file = path(QStringLiteral("RTC.CFG"));
    auto rtc = std::make_unique<TRTCCNFFILE>(file);
    QVERIFY(rtc->SetDate(pattern(RtcCfgSize, 'd').constData()));
    QVERIFY(readControllerRecords(file, TAVFILE_KIND_RECORD).isEmpty());
    rtc.reset();
    QCOMPARE(readControllerRecords(file, TAVFILE_KIND_RECORD).size(), 1);
}

void TestFileApi::hardwareDescription()
{
    // A sector record starts with its number in four bytes, low byte first; setting the first byte
    // is enough for the small numbers used here.
    auto sector = [](int index, char seed) {
        QByteArray b(4, '\0');
        b[0] = char(index);
        return b + pattern(HwInfSectorSize, seed);
    };
    // The leading number is the sector to which the key function belongs, not its own index.
    auto keyFunction = [](int sector, char seed) {
        QByteArray b(4, '\0');
        b[0] = char(sector);
        return b + pattern(HwInfKeyFunctionSize, seed);
    };
    const QString file = path(QStringLiteral("HW.INF"));
    // Sector 0 gets one key function and sector 1 two, so a count or an index that ignored the
    // sector would give a different result below.
    QVERIFY(writeControllerFile(file, 4,
                                {{TAVFILE_KIND_HWINF_SECTOR, sector(0, 'g')},
                                 {TAVFILE_KIND_HWINF_SECTOR, sector(1, 'h')},
                                 {TAVFILE_KIND_HWINF_KEYFUNC, keyFunction(0, 'k')},
                                 {TAVFILE_KIND_HWINF_KEYFUNC, keyFunction(1, 'm')},
                                 {TAVFILE_KIND_HWINF_KEYFUNC, keyFunction(1, 'n')},
                                 {TAVFILE_KIND_HWINF_TIMEFUNC, pattern(HwInfTimeFunctionSize, 't')},
                                 {TAVFILE_KIND_HWINF_INPUTFUNC, pattern(HwInfInputPortFunctionSize, 'i')}}));
    THWINFFile inf(file);
    QVERIFY(inf.IsOk());
    // One buffer serves all reads. Sector and input function are compared only over their own
    // length, since the rest holds bytes from earlier reads.
    QByteArray rec(HwInfKeyFunctionSize, '\0');
    QVERIFY(inf.GetSector(1, rec.data()));
    QCOMPARE(rec.left(HwInfSectorSize), pattern(HwInfSectorSize, 'h'));
    quint16 n = 0;
    QVERIFY(inf.GetKeyFunctionNumber(1, n));
    QCOMPARE(n, quint16(2));
    // A sector without key functions, even one that does not exist, is no error: the call succeeds
    // and the number is 0.
    QVERIFY(inf.GetKeyFunctionNumber(5, n));
    QCOMPARE(n, quint16(0));
    // The index starts at 0 within the sector. Index 1 in sector 1 is the record with seed 'n',
    // the third key function in the file.
    QVERIFY(inf.GetKeyFunction(1, 1, rec.data()));
    QCOMPARE(rec, pattern(HwInfKeyFunctionSize, 'n'));
    QVERIFY(inf.GetTimeFunctionNumber(n));
    QCOMPARE(n, quint16(1));
    QVERIFY(inf.GetInputPortFunctionNumber(n));
    QCOMPARE(n, quint16(1));
    QVERIFY(inf.GetInputPortFunction(0, rec.data()));
    QCOMPARE(rec.left(HwInfInputPortFunctionSize), pattern(HwInfInputPortFunctionSize, 'i'));
    // Asking for a record that is not there does fail, unlike asking for a number.
    QVERIFY(!inf.GetSector(2, rec.data()));
    QCOMPARE(inf.Status(), qint32(TAVFILE_E_NOTFOUND));
}

void TestFileApi::protocolEntries()
{
    const QString file = path(QStringLiteral("EVT.REP"));
    QVERIFY(writeControllerFile(file, 9,
                                {{TAVFILE_KIND_RECORD, pattern(EvtRepItemSize, '1')},
                                 {TAVFILE_KIND_RECORD, pattern(EvtRepItemSize, '2')}}));
    TEVTREPFILE rep(file);
    qint32 n = 0;
    QVERIFY(rep.GetNumber(n));
    QCOMPARE(n, 2);
    QByteArray entry(EvtRepItemSize, '\0');
    QVERIFY(rep.GetItem(1, entry.data()));
    QCOMPARE(entry, pattern(EvtRepItemSize, '2'));
    // Entries count from 0, so with two of them index 2 is the first one past the end. The failed
    // read also turns IsOk to false, although the file was opened without error.
    QVERIFY(!rep.GetItem(2, entry.data()));
    QVERIFY(!rep.IsOk());
}

void TestFileApi::hwStaSerialCleaned_data()
{
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("digits") << QByteArray("0123456789012345") << QByteArray("0123456789012345");
    QTest::newRow("ends early with zero") << QByteArray("12345", 5) + QByteArray(11, '\0')
                                          << QByteArray("12345", 5) + QByteArray(11, '\0');
    QTest::newRow("letter blanks all") << QByteArray("1234A67890123456") << QByteArray(16, '\0');
    // The length 16 must be given, otherwise the array would end at the zero byte after "12".
    QTest::newRow("zero then garbage kept") << QByteArray("12\0ABCDEFGHIJKLM", 16) << QByteArray("12\0ABCDEFGHIJKLM", 16);
}

// The serial replaces bytes 9 to 24 of a patterned record. GetStatus cleans it while reading; the
// 9 bytes before it and those from 25 on must arrive unchanged.
void TestFileApi::hwStaSerialCleaned()
{
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, expected);
    QByteArray rec = pattern(HwStaSize, 'h');
    rec.replace(9, 16, serial);
    const QString file = path(QStringLiteral("HW.STA"));
    QVERIFY(writeControllerFile(file, 5, {{TAVFILE_KIND_RECORD, rec}}));
    THWSTAFILE sta(file);
    TZelHwInfo info;
    QVERIFY(sta.GetStatus(info));
    const QByteArray got(reinterpret_cast<const char*>(info.bytes.data()), HwStaSize);
    QCOMPARE(got.mid(9, 16), expected);
    QCOMPARE(got.left(9), rec.left(9));
    QCOMPARE(got.mid(25), rec.mid(25));
}

void TestFileApi::failuresStayInStatus()
{
    // Missing file: the constructor's open fails and later calls fail too.
    TSNCSTAFILE missing(path(QStringLiteral("none.sta")));
    QVERIFY(!missing.IsOk());
    QCOMPARE(missing.Status(), qint32(TAVFILE_E_OPEN));
    QByteArray rec(SncStaSize, '\0');
    QVERIFY(!missing.GetStatus(rec.data()));
    // Each call sets the status anew: the reason for the failed open is replaced by the invalid
    // handle. A caller who wants the first reason must read it before the next call.
    QCOMPARE(missing.Status(), qint32(TAVFILE_E_HANDLE));

    // A damaged file (cut short) is not taken for a good one.
    const QString file = path(QStringLiteral("SNC.STA"));
    QVERIFY(writeControllerFile(file, 16, {{TAVFILE_KIND_RECORD, pattern(SncStaSize, 'c')}}));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // One byte less is enough for the file to be refused.
    QVERIFY(f.resize(f.size() - 1));
    f.close();
    TSNCSTAFILE damaged(file);
    // The error is there right after construction, before any record is asked for.
    QCOMPARE(damaged.Status(), qint32(TAVFILE_E_FORMAT));

    // A file that is not of this format at all.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Settings]\nfoo=1\n");
    f.close();
    TSNCSTAFILE text(file);
    QCOMPARE(text.Status(), qint32(TAVFILE_E_FORMAT));

    // A configuration file in a folder that does not exist cannot be created.
    TRTCCNFFILE nowhere(path(QStringLiteral("no/such/folder/RTC.CFG")));
    // For a file to be written the constructor already fails, so a caller can check the status
    // before it adds any data.
    QCOMPARE(nowhere.Status(), qint32(TAVFILE_E_OPEN));

    // The converter of the older program's data refuses a file that is not there.
    QVERIFY(MakeImportFile(4, path("a.db"), path("impdata.txt")) != 0);
}

// Uses a folder of its own, because the list of files at the end must hold nothing from other
// tests.
void TestFileApi::nameFoundIgnoringCase()
{
    // The file was fetched as "rtc.sta"; the reader asks for "\RTC.STA".
    QTemporaryDir dir;
    QVERIFY(writeControllerFile(dir.filePath(QStringLiteral("rtc.sta")), 11, {{TAVFILE_KIND_RECORD, pattern(8, 'c')}}));
    // Besides the case of the name, the backslash has to be understood as a separator here.
    TRTCSTAFILE sta(dir.path() + QStringLiteral("\\RTC.STA"));
    QVERIFY(sta.IsOk());
    QByteArray rec(RtcStaSize, '\0');
    QVERIFY(sta.GetDate(rec.data()));
    QCOMPARE(rec, pattern(8, 'c'));

    // Writing under another spelling replaces that file instead of adding a second one.
    {
        // The block closes the file, so that the new content is complete before the folder is
        // looked at.
        TRTCCNFFILE cfg(dir.path() + QStringLiteral("/Rtc.Sta"));
        QVERIFY(cfg.SetDate(pattern(RtcCfgSize, 'n').constData()));
    }
    // The file keeps its old spelling and only its content changes.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({QStringLiteral("rtc.sta")}));
    QCOMPARE(readControllerRecords(dir.filePath(QStringLiteral("rtc.sta")), TAVFILE_KIND_RECORD),
             QList<QByteArray>({pattern(RtcCfgSize, 'n')}));
}

// Only files are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestFileApi)
#include "tst_fileapi.moc"
