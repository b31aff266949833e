// The suite's cipher and the string encryption of the database-service requests. Known answers
// pin the output: the service and files written earlier depend on it never changing.
#include "foundation/tavcrypt.h"

#include <QTest>

using namespace tav;

// Checks the block cipher on raw bytes, then the text form built on it, then how the key is made.
// Known answers catch a change that a round trip alone would miss, because encryption and
// decryption could change together.
class TestTavCrypt : public QObject {
    Q_OBJECT

private slots:
    void blockModeKnownAnswers();
    void roundTripPreservesLength_data();
    void roundTripPreservesLength();
    void textKnownAnswers_data();
    void textKnownAnswers();
    void decryptEdgeCases_data();
    void decryptEdgeCases();
    void textIsCutAtNul();
    void keyFromConstant();
};

namespace {
// The key bytes are 00 to 0F and the vector is zero, the inputs the published example needs.
TavCipherKey fipsKey()
{
    TavCipherKey k;
    for (int i = 0; i < 16; ++i)
        k.key[i] = std::uint8_t(i);
    k.iv.fill(0);
    return k;
}
} // namespace

void TestTavCrypt::blockModeKnownAnswers()
{
    // With a zero vector the first block is the plain AES-128 block (FIPS-197 C.1); the second
    // is chained through the first cipher block twice; a short tail is XORed with E(feedback).
    const QByteArray block = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QCOMPARE(CipherEncrypt(fipsKey(), block).toHex(), QByteArray("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // The input has 16 + 16 + 5 = 37 bytes, and so has the result: the tail is not padded to a
    // full block.
    const QByteArray longer = block + block + QByteArray::fromHex("0011223344");
    const QByteArray expected("69c4e0d86a7b0430d8cdb78070b4c55a14b3666658ab5d96d465b59a15695a536621e05bb9");
    QCOMPARE(CipherEncrypt(fipsKey(), longer).toHex(), expected);
    QCOMPARE(CipherDecrypt(fipsKey(), QByteArray::fromHex(expected)), longer);
}

void TestTavCrypt::roundTripPreservesLength_data()
{
    QTest::addColumn<int>("length");
    // The lengths lie on and around the block size of 16, where full blocks and tail meet, and
    // around 1000, the field limit of the text form.
    for (int n : {0, 1, 15, 16, 17, 31, 32, 33, 999, 1000, 4096})
        QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestTavCrypt::roundTripPreservesLength()
{
    QFETCH(int, length);
    QByteArray plain;
    // A repeatable pattern of byte values: i = 0 gives 11, i = 1 gives 48, and i = 7 gives 270,
    // cut to 14.
    for (int i = 0; i < length; ++i)
        plain.append(char((i * 37 + 11) & 0xFF));
    const QByteArray cipher = CipherEncrypt(DbServiceCipherKey(), plain);
    QCOMPARE(cipher.size(), plain.size());
    // Empty input gives empty output, so the two can differ only from one byte on.
    if (length > 0)
        QVERIFY(cipher != plain);
    QCOMPARE(CipherDecrypt(DbServiceCipherKey(), cipher), plain);
}

void TestTavCrypt::textKnownAnswers_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("cipher");
    QTest::newRow("empty") << QString() << QString();
    // Each byte becomes a decimal number followed by a semicolon, so the 19 characters give 19
    // fields.
    QTest::newRow("request") << QStringLiteral("/C=#GET#/U=#SYSDBA#")
                             << QStringLiteral("6;78;29;244;70;185;12;226;239;188;166;41;35;201;201;115;154;227;78;");
    // Five fields for five letters show one byte per umlaut; UTF-8 would give seven.
    QTest::newRow("umlauts as CP1252") << QStringLiteral("Größe") << QStringLiteral("22;70;170;115;99;");
}

void TestTavCrypt::textKnownAnswers()
{
    QFETCH(QString, plain);
    QFETCH(QString, cipher);
    QCOMPARE(EncryptText(plain), cipher);
    QCOMPARE(DecryptText(cipher), plain);
}

void TestTavCrypt::decryptEdgeCases_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<QString>("plain");
    QTest::newRow("empty") << QString() << QString();
    // One unreadable field voids the whole text, not just its own character.
    QTest::newRow("field not a number") << QStringLiteral("22;x;170;") << QString();
    QTest::newRow("without final semicolon") << QStringLiteral("22;70;170;115;99") << QStringLiteral("Größe");
    // Only the low byte of each number counts.
    QTest::newRow("low byte") << QStringLiteral("278;326;426;371;355;") << QStringLiteral("Größe");
    // With 1001 fields the result is empty, not a text cut at 1000.
    QTest::newRow("more than 1000 fields") << QString(QStringLiteral("1;")).repeated(1001) << QString();
}

void TestTavCrypt::decryptEdgeCases()
{
    QFETCH(QString, cipher);
    QFETCH(QString, plain);
    QCOMPARE(DecryptText(cipher), plain);
}

void TestTavCrypt::textIsCutAtNul()
{
    const QString withNul = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    const QString cipher = EncryptText(withNul);
    // All seven characters are encrypted, the NUL included; the cut happens when decrypting.
    QCOMPARE(cipher.count(QLatin1Char(';')), 7);
    QCOMPARE(DecryptText(cipher), QStringLiteral("abc"));
}

void TestTavCrypt::keyFromConstant()
{
    // The constant supplies the first four key bytes, lowest first, and the other twelve are zero.
    // The three given bytes start the vector, and the rest is filled with 0xFF.
    const TavCipherKey k = MakeCipherKey(0x11223344u, QByteArray("\x01\x02\x03", 3));
    const std::array<std::uint8_t, 16> key{0x44, 0x33, 0x22, 0x11};
    QCOMPARE(k.key, key);
    QCOMPARE(k.iv[0], std::uint8_t(1));
    QCOMPARE(k.iv[2], std::uint8_t(3));
    QCOMPARE(k.iv[3], std::uint8_t(0xFF));
    QCOMPARE(k.iv[15], std::uint8_t(0xFF));
}

// Nothing here needs a window, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTavCrypt)
#include "tst_tavcrypt.moc"
