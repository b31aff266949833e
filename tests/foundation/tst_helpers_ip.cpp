/*
 * Checks the IPv4 helpers that convert between text, raw bytes and a 32-bit value, and the mask
 * arithmetic built on them. Most tests are table driven: a slot ending in _data fills the rows,
 * and Qt Test then runs the slot of the same base name once per row. ipOf computes expected values
 * without the helpers, so a parsing error cannot hide behind a matching one in the expectation.
 * The mask rows go through TextToIp and IpToText, so a fault in those two also shows up there.
 */
#include "foundation/iphelpers.h"

#include <QTest>
#include <QtEndian>

using namespace tav;

namespace {
// Builds the stored value from the octets in text order.
IpAddress ipOf(unsigned a, unsigned b, unsigned c, unsigned d) { return a | (b << 8) | (c << 16) | (d << 24); }
} // namespace

class TestIpHelpers : public QObject {
    Q_OBJECT
private slots:
    void storedLayout()
    {
        // The first octet of the text is the lowest byte of the value.
        IpAddress ip = 0;
        QVERIFY(TextToIp("192.168.1.10", ip));
        // 192 is 0xC0, 168 is 0xA8, 1 is 0x01 and 10 is 0x0A, so reading from the highest byte
        // down gives 0x0A01A8C0.
        QCOMPARE(ip, IpAddress(0x0A01A8C0u));
        QByteArray bytes(4, '\0');
        // qToLittleEndian writes the lowest byte first on every host, so the comparison does not
        // depend on the byte order of the machine.
        qToLittleEndian(ip, bytes.data());
        QCOMPARE(bytes, QByteArray("\xC0\xA8\x01\x0A", 4));
    }

    void textToIp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<IpAddress>("ip");
        QTest::newRow("full") << "192.168.1.10" << true << ipOf(192, 168, 1, 10);
        // Parts left out at the end count as zero, unlike an empty part between two dots, which is
        // an error.
        QTest::newRow("two parts") << "10.0" << true << ipOf(10, 0, 0, 0);
        QTest::newRow("one part") << "127" << true << ipOf(127, 0, 0, 0);
        QTest::newRow("limits") << "0.255.0.255" << true << ipOf(0, 255, 0, 255);
        // Leading zeros do not switch to octal: 010 is ten, and a part may have more than three
        // digits as long as its value stays within 255.
        QTest::newRow("leading zeros") << "010.001.000.0255" << true << ipOf(10, 1, 0, 255);
        QTest::newRow("after the fourth ignored") << "1.2.3.4.junk" << true << ipOf(1, 2, 3, 4);
        QTest::newRow("trailing dot") << "1.2.3.4." << true << ipOf(1, 2, 3, 4);
        QTest::newRow("empty part") << "1..2.3" << false << IpAddress(0);
        QTest::newRow("above 255") << "256.1.1.1" << false << IpAddress(0);
        QTest::newRow("huge") << "1.2.3.99999999999" << false << IpAddress(0);
        QTest::newRow("empty text") << "" << false << IpAddress(0);
        QTest::newRow("letters") << "10.a.0.1" << false << IpAddress(0);
        QTest::newRow("sign") << "10.-1.0.1" << false << IpAddress(0);
        QTest::newRow("blank") << "10. 1.0.1" << false << IpAddress(0);
        QTest::newRow("bad fourth part") << "1.2.3.4x" << false << IpAddress(0);
        QTest::newRow("leading dot") << ".1.2.3" << false << IpAddress(0);
    }
    void textToIp()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(IpAddress, ip);
        // A non-zero start value proves that a failed parse writes 0 instead of leaving the old
        // value in place.
        IpAddress parsed = 0xDEADBEEF;
        QCOMPARE(TextToIp(text, parsed), ok);
        QCOMPARE(parsed, ip);
        QCOMPARE(NormalizeIpAddress(text), ok ? IpToText(ip) : QString());
    }

    void texts_data()
    {
        QTest::addColumn<IpAddress>("ip");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("text3");
        QTest::newRow("usual") << ipOf(192, 168, 1, 10) << "192.168.1.10" << "192.168.001.010";
        QTest::newRow("zero") << IpAddress(0) << "0.0.0.0" << "000.000.000.000";
        QTest::newRow("all ones") << IpAddress(0xFFFFFFFFu) << "255.255.255.255" << "255.255.255.255";
    }
    void texts()
    {
        QFETCH(IpAddress, ip);
        QFETCH(QString, text);
        QFETCH(QString, text3);
        QCOMPARE(IpToText(ip), text);
        QCOMPARE(IpToText3(ip), text3);
        IpAddress back = 0;
        QVERIFY(TextToIp(text3, back)); // the padded form reads back
        QCOMPARE(back, ip);
    }

    void bytesToIp_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<IpAddress>("ip");
        // The length must be given because the data holds a zero byte; without it the array would
        // end after 0xA8. The first byte is the first octet.
        QTest::newRow("four bytes") << QByteArray("\xC0\xA8\x00\xFE", 4) << true << ipOf(192, 168, 0, 254);
        QTest::newRow("three bytes") << QByteArray("\x01\x02\x03", 3) << false << IpAddress(0);
        QTest::newRow("five bytes") << QByteArray("\x01\x02\x03\x04\x05", 5) << false << IpAddress(0);
        QTest::newRow("empty") << QByteArray() << false << IpAddress(0);
    }
    void bytesToIp()
    {
        QFETCH(QByteArray, raw);
        QFETCH(bool, ok);
        QFETCH(IpAddress, ip);
        IpAddress parsed = 0xDEADBEEF;
        QCOMPARE(BytesToIp(raw, parsed), ok);
        QCOMPARE(parsed, ip);
    }

    void swap()
    {
        QCOMPARE(SwapIpBytes(ipOf(192, 168, 1, 10)), ipOf(10, 1, 168, 192));
        QCOMPARE(SwapIpBytes(SwapIpBytes(0x12345678u)), IpAddress(0x12345678u));
    }

    void masks_data()
    {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("hostBits");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("broadcast");
        QTest::newRow("/24") << "255.255.255.0" << "192.168.1.7" << 8 << "192.168.1.0" << "192.168.1.255";
        QTest::newRow("/16") << "255.255.0.0" << "10.20.30.40" << 16 << "10.20.0.0" << "10.20.255.255";
        // In the third octet 37 & 240 = 32 gives the network, and the host bits 15 added to 32
        // give 47 for the broadcast address.
        QTest::newRow("/20") << "255.255.240.0" << "172.16.37.5" << 12 << "172.16.32.0" << "172.16.47.255";
        QTest::newRow("/30") << "255.255.255.252" << "10.0.0.6" << 2 << "10.0.0.4" << "10.0.0.7";
        QTest::newRow("/32") << "255.255.255.255" << "10.0.0.6" << 0 << "10.0.0.6" << "10.0.0.6";
        // Here the host bit count equals the width of the value, and shifting a 32-bit value by 32
        // is undefined in C++.
        QTest::newRow("/0") << "0.0.0.0" << "10.0.0.6" << 32 << "0.0.0.0" << "255.255.255.255";
        QTest::newRow("/1") << "128.0.0.0" << "200.1.2.3" << 31 << "128.0.0.0" << "255.255.255.255";
        // A mask whose one bits are not contiguous has no host bit count and reports -1. The
        // network address is still the plain AND, while the broadcast address becomes 0.
        QTest::newRow("hole between octets") << "255.0.255.0" << "10.1.2.3" << -1 << "10.0.2.0" << "0.0.0.0";
        // 253 is 11111101 in binary, so the hole is at bit 1, and 2 & 253 clears the third octet.
        QTest::newRow("hole inside an octet") << "255.255.253.0" << "10.1.2.3" << -1 << "10.1.0.0" << "0.0.0.0";
        QTest::newRow("reversed") << "0.255.255.255" << "10.1.2.3" << -1 << "0.1.2.3" << "0.0.0.0";
    }
    void masks()
    {
        QFETCH(QString, mask);
        QFETCH(QString, address);
        QFETCH(int, hostBits);
        QFETCH(QString, network);
        QFETCH(QString, broadcast);
        IpAddress m = 0, a = 0;
        QVERIFY(TextToIp(mask, m));
        QVERIFY(TextToIp(address, a));
        QCOMPARE(HostBitCount(m), hostBits);
        QCOMPARE(IpToText(NetworkAddress(a, m)), network);
        // The mask comes first here but second in NetworkAddress. Both have the same type, so the
        // compiler does not notice swapped arguments.
        QCOMPARE(IpToText(BroadcastAddress(m, a)), broadcast);
    }
};

QTEST_GUILESS_MAIN(TestIpHelpers)
#include "tst_helpers_ip.moc"
