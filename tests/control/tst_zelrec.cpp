// The controller records without a device: the status bytes into port reports, the port
// states, and the reboot wait of a network interface.
#include "control/ctrlthread.h"
#include "control/zelrec.h"

#include <QTest>

using namespace tav;

namespace {

// Records what a poll reports.
class RecordingRec : public tzelrec {
public:
    using tzelrec::tzelrec;
    // In the order of the calls. Tests address single reports by index, so the order in which a
    // poll walks groups and entries is part of what they check.
    std::vector<TPortReport> reports;
    void PortChanged(quint8 group, quint8 port, quint8 state) override { reports.push_back({group, port, state}); }
};

// 20 status bytes with the given entries [word, bit] set.
QByteArray Status(const QList<QPair<int, int>>& set) {
    QByteArray s(tzelrec::StatusSize, '\0');
    for (const auto& [w, b] : set) {
        // Two bytes per word after four leading bytes, entries 0 to 7 in the first and 8 to 15 in
        // the second, highest bit first. Entry [3, 14] goes to byte 5 + 6 = 11 with mask 0x80 >> 6
        // = 0x02.
        const int byte = b < 8 ? 4 + 2 * w : 5 + 2 * w;
        s[byte] = char(quint8(s[byte]) | (0x80 >> (b % 8)));
    }
    return s;
}

// Points into the array without copying, so the array must outlive the use of the pointer; do not
// pass a temporary that is gone before the call.
const quint8* Bytes(const QByteArray& s) { return reinterpret_cast<const quint8*>(s.constData()); }

using Reports = std::vector<TPortReport>;

} // namespace

// Lets the vector pass through a QTest data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(Reports)

class ZelRecTest : public QObject {
    Q_OBJECT

private slots:
    void decodeBitOrder() {
        QByteArray s(tzelrec::StatusSize, '\0');
        s[4] = char(0x80); // word 0 entry 0
        s[5] = char(0x01); // word 0 entry 15
        s[4 + 2 * 7] = char(0x01); // word 7 entry 7
        const TPortEntries e = tzelrec::DecodeStatus(Bytes(s));
        QCOMPARE(e[0][0], quint8(1));
        QCOMPARE(e[0][15], quint8(1));
        QCOMPARE(e[7][7], quint8(1));
        // The sum shows that the three bits set no further entry, which the single checks above
        // would miss.
        int total = 0;
        for (const auto& w : e)
            for (quint8 v : w)
                total += v;
        QCOMPARE(total, 3);
    }

    // A first poll (ForceAll) reports every port; entries 0 and 1 of an output word are the
    // three-state port 0, reported once for each of the two entries.
    void firstPollReportsAll() {
        RecordingRec rec("Z1", 1);
        const QByteArray s = Status({{0, 3}, {4, 3}, {2, 5}, {6, 5}});
        rec.ApplyStatus(Bytes(s));
        // Input groups 0 and 1 report entries 0 to 10, output groups 2 and 3 entries 0 to 14,
        // which makes 52.
        QCOMPARE(int(rec.reports.size()), 11 + 11 + 15 + 15);
        QCOMPARE(rec.reports[3], (TPortReport{0, 3, PortOn}));
        QCOMPARE(rec.reports[0], (TPortReport{0, 0, PortOff}));
        // Group 2 starts at index 11 + 11 = 22. Its entries 0 and 1 both report port 0, so entry 2
        // (port 1) is at 24 and entry 5 (port 4) at 27.
        QCOMPARE(rec.reports[22], (TPortReport{2, 0, PortNeutral}));
        QCOMPARE(rec.reports[23], (TPortReport{2, 0, PortNeutral}));
        QCOMPARE(rec.reports[24 + 3], (TPortReport{2, 4, PortOn})); // entry 5 is port 4
        QVERIFY(!rec.ForceAll);
        QVERIFY(rec.LastStatus.isValid());
        rec.reports.clear();
        // With ForceAll cleared by the first poll, the same bytes again report nothing.
        rec.ApplyStatus(Bytes(s));
        QVERIFY(rec.reports.empty());
    }

    void changes_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<Reports>("expected");
        const QByteArray none = Status({});
        QTest::newRow("unchanged") << none << none << Reports{};
        QTest::newRow("input on, word 4 follows") << none << Status({{0, 2}, {4, 2}}) << Reports{{0, 2, PortOn}};
        QTest::newRow("input off again") << Status({{1, 10}, {5, 10}}) << none << Reports{{1, 10, PortOff}};
        QTest::newRow("input 11 is not reported") << none << Status({{0, 11}, {4, 11}}) << Reports{};
        // Nothing changes between the two polls, yet the port is reported again: an entry that
        // differs between word g and word g + 4 counts as a change in itself.
        QTest::newRow("word g differs from g + 4") << Status({{0, 4}}) << Status({{0, 4}}) << Reports{{0, 4, PortOn}};
        // The reported state comes from word g, so an entry set only in word g + 4 is reported as
        // off.
        QTest::newRow("word g + 4 alone") << Status({{5, 1}}) << Status({{5, 1}}) << Reports{{1, 1, PortOff}};
        QTest::newRow("output b reported as b - 1") << none << Status({{3, 14}, {7, 14}}) << Reports{{3, 13, PortOn}};
        QTest::newRow("output 15 is not reported") << none << Status({{3, 15}, {7, 15}}) << Reports{};
        // For port 0 of an output group, entry 0 means on, entry 1 off, and neither of them
        // neutral; the next rows go through the cases.
        QTest::newRow("port 0 on") << none << Status({{2, 0}, {6, 0}}) << Reports{{2, 0, PortOn}};
        QTest::newRow("port 0 off") << none << Status({{2, 1}, {6, 1}}) << Reports{{2, 0, PortOff}};
        // Entry 0 wins over entry 1. Only entry 0 changes here, so there is one report and not
        // two.
        QTest::newRow("port 0 both set is on") << Status({{2, 1}, {6, 1}}) << Status({{2, 0}, {2, 1}, {6, 0}, {6, 1}})
                                               << Reports{{2, 0, PortOn}};
        QTest::newRow("port 0 back to neutral") << Status({{3, 0}, {7, 0}}) << none << Reports{{3, 0, PortNeutral}};
    }
    void changes() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(Reports, expected);
        RecordingRec rec("Z1", 1);
        rec.ApplyStatus(Bytes(before));
        // The first poll reports every port whatever the bytes are; dropping those reports leaves
        // only what the second poll adds.
        rec.reports.clear();
        rec.ApplyStatus(Bytes(after));
        QCOMPARE(rec.reports, expected);
    }

    // ForceRefresh reports everything once; ControllerUp sets both flags.
    void forceRefresh() {
        RecordingRec rec("Z1", 1);
        const QByteArray s = Status({});
        rec.ApplyStatus(Bytes(s));
        rec.ForceRefresh();
        rec.reports.clear();
        rec.ApplyStatus(Bytes(s));
        // The bytes equal those of the poll before, so without the refresh there would be no
        // report at all.
        QCOMPARE(int(rec.reports.size()), 52);
        rec.ControllerUp();
        QVERIFY(rec.ForceAll && rec.ForceRefreshFlag);
    }

    void portState_data() {
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("state");
        QTest::newRow("set") << 1 << 15 << 2;
        QTest::newRow("clear") << 1 << 14 << 1;
        // Entry 0 of word 4 is set in the test's status, yet the answer is off: groups outside 0
        // to 3 are refused and do not reach into the words behind them.
        QTest::newRow("group 4") << 4 << 0 << 1;
        QTest::newRow("port 16") << 0 << 16 << 1;
        QTest::newRow("negative") << -1 << 0 << 1;
    }
    void portState() {
        QFETCH(int, group);
        QFETCH(int, port);
        QFETCH(int, state);
        RecordingRec rec("Z1", 1);
        // Entry 15 of an input word is never reported as a change, but its state can still be
        // asked for.
        const QByteArray s = Status({{1, 15}, {4, 0}});
        rec.ApplyStatus(Bytes(s));
        QCOMPARE(int(rec.GetPortState(group, port)), state);
    }

    void portStateName_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "NEUTRAL";
        QTest::newRow("1") << 1 << "OFF";
        QTest::newRow("2") << 2 << "ON";
        QTest::newRow("3") << 3 << "UNDEF";
        QTest::newRow("255") << 255 << "UNDEF";
    }
    void portStateName() {
        QFETCH(int, state);
        QFETCH(QString, name);
        QCOMPARE(PortStateName(quint8(state)), name);
    }

    void rebootWaitFromReply_data() {
        QTest::addColumn<bool>("replied");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("wait");
        // The two bytes are a little-endian number of milliseconds, to which 2000 is added: 10 27
        // is 0x2710 = 10000, so the wait is 12000.
        QTest::newRow("10000") << true << QByteArray::fromHex("1027") << 12000;
        // A reply of any length but two bytes counts as no reply and gives the default of 32000.
        QTest::newRow("one byte") << true << QByteArray::fromHex("10") << 32000;
        QTest::newRow("three bytes") << true << QByteArray::fromHex("102700") << 32000;
        QTest::newRow("no reply") << false << QByteArray() << 32000;
        // 0xf850 = 63568, and 2000 more would be 65568, beyond 16 bits; the result stops at 65535
        // instead of wrapping round to a wait of 32.
        QTest::newRow("above 63535 stays at 65535") << true << QByteArray::fromHex("50f8") << 65535; // 63568
        QTest::newRow("65535") << true << QByteArray::fromHex("ffff") << 65535;
    }
    void rebootWaitFromReply() {
        QFETCH(bool, replied);
        QFETCH(QByteArray, reply);
        QFETCH(int, wait);
        QCOMPARE(int(RebootWaitFromReply(replied, reply)), wait);
    }

    void rebootWaitLeft_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("t0");
        QTest::addColumn<qint64>("left");
        QTest::newRow("at once") << qint64(5000) << qint64(5000) << qint64(12000);
        // A clock set back must not lengthen the wait: 12000 - (4000 - 5000) would be 13000, but
        // the full wait is the upper limit.
        QTest::newRow("clock before t0") << qint64(4000) << qint64(5000) << qint64(12000);
        // 12000 - (9000 - 5000) = 8000; from 17000 on the result stays at 0 and never turns
        // negative.
        QTest::newRow("part passed") << qint64(9000) << qint64(5000) << qint64(8000);
        QTest::newRow("exactly at it") << qint64(17000) << qint64(5000) << qint64(0);
        QTest::newRow("after it") << qint64(90000) << qint64(5000) << qint64(0);
    }
    void rebootWaitLeft() {
        QFETCH(qint64, now);
        QFETCH(qint64, t0);
        QFETCH(qint64, left);
        QCOMPARE(RebootWaitLeft(12000, now, t0), left);
    }

    void srqSettings() {
        RecordingRec rec("Z1", 1);
        QCOMPARE(rec.SrqParams.params[2], quint16(0xFFFF));
        rec.SetSrqMask(false, true, false, true);
        QCOMPARE(rec.SrqMask.words, (std::array<quint32, 4>{0, 1, 0, 1}));
        rec.SetSrqParams(1, -1, 300, 4);
        // The parameters are held as unsigned 16-bit words, so -1 is kept as 0xFFFF and is only -1
        // again after the cast.
        QCOMPARE(qint16(rec.SrqParams.params[1]), qint16(-1));
        // Each "%" takes the next part of the second argument, split at "|": "Z1" fills the first,
        // "keine Antwort" the second.
        rec.SetError("% error connect %", "Z1|keine Antwort");
        QVERIFY(rec.Error);
        QCOMPARE(rec.ErrorText, QString("Z1 error connect keine Antwort"));
        QVERIFY(!rec.GetApi());
    }

    // A poll that reads no request (a forced refresh, no device) leaves none from an earlier
    // poll: acting on it again would repeat that poll's line events.
    void forcedPollKeepsNoRequest() {
        RecordingRec rec("Z1", 1);
        // Stands for the request left by an earlier poll; the forced poll below has to clear all
        // four words although it reads none.
        rec.Request.words = {0, 1, 0, 1};
        rec.ForceRefresh();
        rec.Poll();
        QCOMPARE(rec.Request.words, (std::array<quint32, 4>{0, 0, 0, 0}));
    }
};

// No widgets are used, so the test runs without a display.
QTEST_GUILESS_MAIN(ZelRecTest)
#include "tst_zelrec.moc"
