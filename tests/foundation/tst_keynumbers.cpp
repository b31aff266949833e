// Key numbers and codes: every conversion against hand-worked bytes, and keycode.ini.
#include "foundation/keynumbers.h"
#include "foundation/platform/eventlog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

// Makes the key type storable in a QVariant, which addColumn and QFETCH need to carry keys through
// the data tables. The macro specialises a Qt template, so it has to stand at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(tav::TKeyBytes)

namespace {
// Takes ints so that rows can mix decimal, hex and masked expressions. The casts keep the low 8
// bits and are needed because a braced list refuses to narrow int variables.
TKeyBytes K(int b0, int b1, int b2, int b3, int b4, int b5, int b6, int b7)
{
    return {std::uint8_t(b0), std::uint8_t(b1), std::uint8_t(b2), std::uint8_t(b3),
            std::uint8_t(b4), std::uint8_t(b5), std::uint8_t(b6), std::uint8_t(b7)};
}

// The caller picks the file name, so a row can vary its case. A failing QVERIFY leaves only this
// helper; the calling test runs on without the file's content.
void writeKeycodeIni(const QString& folder, const QString& name, const QByteArray& content)
{
    // Being local, the file is closed and its buffer flushed on return, before the caller has the
    // folder read.
    QFile f(QDir(folder).filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The tests hand their input over directly; only familyCode depends on files and on
// the process's working folder.
class TestKeyNumbers : public QObject {
    Q_OBJECT
private slots:
    void formatKeyNumber();
    void formatRoundTrip();
    void parseKeyNumber_data();
    void parseKeyNumber();
    void pinToKeyNumber_data();
    void pinToKeyNumber();
    void reverseBits_data();
    void reverseBits();
    void convertKeyText_data();
    void convertKeyText();
    void convertKeyTextTracesErrors();
    void readerCodeToKey_data();
    void readerCodeToKey();
    void hexTextToKey_data();
    void hexTextToKey();
    void hexCodeToKey_data();
    void hexCodeToKey();
    void fitHexCodeAndPinCodes_data();
    void fitHexCodeAndPinCodes();
    void familyCode_data();
    void familyCode();
};

void TestKeyNumbers::formatKeyNumber()
{
    // Bytes become three decimal digits with leading zeros, so 18 is written 018 and eight bytes
    // give 24 characters. The short form holds only bytes 1 to 3: 18, 0, 255.
    const TKeyBytes key = K(161, 18, 0, 255, 7, 0, 0, 255);
    QCOMPARE(FormatKeyNumber(key), QStringLiteral("161018000255007000000255"));
    QCOMPARE(FormatKeyShort(key), QStringLiteral("018000255"));
}

void TestKeyNumbers::formatRoundTrip()
{
    // Format and parse are inverse for every byte value in every position.
    QRandomGenerator rng(4711);
    // The fixed seed repeats the same keys on each run, so a failing round can be reproduced.
    for (int round = 0; round < 2000; ++round) {
        TKeyBytes key;
        for (auto& b : key)
            b = std::uint8_t(rng.bounded(256));
        // Overwrites the random bytes in the first 256 rounds with one common value. This is what
        // guarantees that each of the 256 values occurs in each position; the later rounds add
        // random mixtures.
        if (round < 256)
            key.fill(std::uint8_t(round));
        const auto back = ParseKeyNumber(FormatKeyNumber(key));
        // Must come before the dereference below, as reading an empty optional is undefined.
        QVERIFY(back.has_value());
        QCOMPARE(*back, key);
    }
}

void TestKeyNumbers::parseKeyNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<TKeyBytes>("key");

    QTest::newRow("full") << "161018000255007000000255" << true << K(161, 18, 0, 255, 7, 0, 0, 255);
    QTest::newRow("nine digits fill with 255") << "001002003" << true << K(1, 2, 3, 255, 255, 255, 255, 255);
    // An empty text is valid input and counts as eight missing groups, not as an error.
    QTest::newRow("empty") << "" << true << K(255, 255, 255, 255, 255, 255, 255, 255);
    // 22 characters: the last group is the last character followed by "25".
    QTest::newRow("22 characters") << "1610180002550070000007" << true << K(161, 18, 0, 255, 7, 0, 0, 725 & 0xFF);
    QTest::newRow("longer than 24 is cut") << "161018000255007000000255999" << true << K(161, 18, 0, 255, 7, 0, 0, 255);
    // 999 is 3 * 256 + 231 and gives 231, 256 gives 0, and 300 gives 44. Large groups are thus
    // reduced, not refused.
    QTest::newRow("group above 255 keeps low bits") << "999256300000000000000000" << true << K(999 & 0xFF, 0, 300 & 0xFF, 0, 0, 0, 0, 0);
    // A group may carry a sign, as an integer does; a negative one keeps its low 8 bits too.
    QTest::newRow("signed groups") << "-01+02003004005006007008" << true << K(-1 & 0xFF, 2, 3, 4, 5, 6, 7, 8);
    // The groups are cut by position, so the first one here is "0-1". Rows that must fail carry an
    // empty key only to fill the column; it is not compared.
    QTest::newRow("sign inside a group") << "0-1002003004005006007008" << false << TKeyBytes{};
    QTest::newRow("sign without digits") << "+-1002003004005006007008" << false << TKeyBytes{};
    QTest::newRow("letters") << "16101800025500700000025X" << false << TKeyBytes{};
    // The blank falls at the start of the second group, " 18". Number parsing that skips leading
    // white space would accept it, so the row pins down that it is refused.
    QTest::newRow("blank inside") << "161 18000255007000000255" << false << TKeyBytes{};
}

void TestKeyNumbers::parseKeyNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(TKeyBytes, key);
    const auto parsed = ParseKeyNumber(text);
    QCOMPARE(parsed.has_value(), ok);
    if (ok)
        QCOMPARE(*parsed, key);
}

void TestKeyNumbers::pinToKeyNumber_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("number");

    QTest::newRow("empty") << "" << FormatKeyNumber(K(129, 255, 255, 255, 255, 255, 255, 255));
    // "1234": pair "12" -> low 1, high 2 = 0x21; "34" -> 0x43.
    QTest::newRow("four digits") << "1234" << FormatKeyNumber(K(129, 0x21, 0x43, 255, 255, 255, 255, 255));
    // The 3 has no partner, so its high half stays F: 0xF3. Unused bytes are 255 for the same
    // reason, both halves being F.
    QTest::newRow("odd length") << "123" << FormatKeyNumber(K(129, 0x21, 0xF3, 255, 255, 255, 255, 255));
    QTest::newRow("hex letters") << "AB" << FormatKeyNumber(K(129, 0xBA, 255, 255, 255, 255, 255, 255));
    // "a" and "x" count as 0 but keep their place in the pair: "a1" is low 0, high 1 = 0x10, and
    // "x2" is 0x20.
    QTest::newRow("lower case and others count 0") << "a1x2" << FormatKeyNumber(K(129, 0x10, 0x20, 255, 255, 255, 255, 255));
    // Seven bytes follow the leading 129, room for 14 characters, so the final "99" is dropped.
    // The pair "90" gives 0x09.
    QTest::newRow("16 characters: first 14 count")
        << "1234567890123499" << FormatKeyNumber(K(129, 0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43));
}

void TestKeyNumbers::pinToKeyNumber()
{
    QFETCH(QString, code);
    QFETCH(QString, number);
    QCOMPARE(FormatKeyNumber(PinToKeyNumber(code)), number);
}

void TestKeyNumbers::reverseBits_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1") << 1 << 0x80;
    QTest::newRow("0x80") << 0x80 << 1;
    QTest::newRow("0x0F") << 0x0F << 0xF0;
    // 1010 0001 read backwards is 1000 0101, which is 0x85.
    QTest::newRow("0xA1") << 0xA1 << 0x85;
    QTest::newRow("0xFF") << 0xFF << 0xFF;
}

void TestKeyNumbers::reverseBits()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QCOMPARE(int(ReverseBits(std::uint8_t(in))), out);
    // Reversing twice has to restore the input, whatever the expected column says.
    QCOMPARE(int(ReverseBits(ReverseBits(std::uint8_t(in)))), in);
}

void TestKeyNumbers::convertKeyText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("recipe");
    QTest::addColumn<QString>("result");

    // A recipe names the input format, the output format and the byte order, then the output
    // bytes: "$" marks a hex literal, a plain number the byte of the text counted from 1. For
    // "12AB34CD" that gives $A1 = 161, then 0x12 = 18, 0xAB = 171, 0x34 = 52 and 0xCD = 205, then
    // the literals 0, 0 and 255.
    const QString mifare = QStringLiteral("H;D;S;$A1;1;2;3;4;$0;$0;$FF");
    QTest::newRow("mifare unencrypted") << "12AB34CD" << mifare << "161018171052205000000255";
    QTest::newRow("lower-case hex input") << "12ab34cd" << mifare << "161018171052205000000255";
    QTest::newRow("odd length gets a leading 0") << "2AB34CD" << mifare << "161002171052205000000255";
    // Six digits are three bytes, so index 4 finds nothing. The whole result is empty, not just
    // the missing byte.
    QTest::newRow("too short") << "12AB34" << mifare << "";
    // At three digits per byte this index lies near position 3,000,000,000, beyond a 32-bit int.
    // The hex row below does the same with two digits per byte. Both must end as "too short", like
    // a small index past the end.
    QTest::newRow("decimal index beyond any text") << "123" << "D;D;S;1000000000" << "";
    QTest::newRow("hex index beyond any text") << "12" << "H;D;S;2000000000" << "";
    QTest::newRow("largest index") << "123" << "D;D;S;2147483647" << "";
    QTest::newRow("encrypted family") << "12AB34CD" << "H;D;S;$B6;1;2;3;4;$0;$0;$FF" << "182018171052205000000255";
    QTest::newRow("special programming") << "0102030405" << "H;D;S;1;2;3;4;5;$0;$0;$FF" << "001002003004005000000255";
    // Only bytes taken from the text are reversed: 0x01 becomes 0x80 = 128 and 0xA1 becomes 0x85 =
    // 133, while the literal $01 stays 1.
    QTest::newRow("bit reversed, literals not") << "01A1" << "H;D;B;$01;1;2" << "001128133";
    QTest::newRow("hex output upper case") << "171" << "D;H;S;$a1;1" << "A1AB";
    // The text is filled with zeros on the left to whole groups of three, "018255", before it is
    // cut into 18 and 255.
    QTest::newRow("decimal input padded to groups") << "18255" << "D;D;S;1;2" << "018255";
    QTest::newRow("decimal group above 255") << "300" << "D;D;S;1" << "";
    QTest::newRow("literal above 255") << "12" << "H;D;S;$1FF;1" << "";
    QTest::newRow("bad literal") << "12" << "H;D;S;$ZZ;1" << "";
    QTest::newRow("bad hex pair in text") << "1G" << "H;D;S;1" << "";
    // 305419896 is 0x12345678, so the number is turned into hex digits first and the indexes then
    // count its bytes.
    QTest::newRow("number input") << "305419896" << "N;H;S;1;2;3;4" << "12345678";
    // 10 is the single hex digit A. It is padded to "0A" so that index 1 finds a whole byte.
    QTest::newRow("small number gets two digits") << "10" << "N;D;S;1" << "010";
    QTest::newRow("number input not a number") << "12x" << "N;H;S;1" << "";
    QTest::newRow("bad input format") << "12" << "X;D;S;1" << "";
    QTest::newRow("bad output format") << "12" << "H;X;S;1" << "";
    QTest::newRow("bad byte order") << "12" << "H;D;X;1" << "";
    QTest::newRow("empty fields skipped") << "12" << "H;D;S;;1;;" << "018";
    QTest::newRow("recipe without fields") << "12" << "H" << "";
}

void TestKeyNumbers::convertKeyText()
{
    QFETCH(QString, text);
    QFETCH(QString, recipe);
    QFETCH(QString, result);
    QCOMPARE(ConvertKeyText(text, recipe), result);
}

void TestKeyNumbers::convertKeyTextTracesErrors()
{
    // Has to exist before the conversion runs, since the traces are read back from this object.
    ScopedCapturingEventLog log;
    QCOMPARE(ConvertKeyText(QStringLiteral("12AB34"), QStringLiteral("H;D;S;$A1;1;2;3;4;$0;$0;$FF")), QString());
    const QString all = log.traces().join(u'\n');
    QVERIFY2(all.contains(QStringLiteral("Convert error")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("Sourcestring too short")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("reader2code = \"\"")), qPrintable(all));

    // Drops the traces of the first conversion, so that the next check can only be met by the
    // second.
    log.clear();
    QCOMPARE(ConvertKeyText(QStringLiteral("12"), QStringLiteral("H;D;S;$1FF")), QString());
    // The literal $1FF is reported in decimal: 511.
    QVERIFY(log.traces().join(u'\n').contains(QStringLiteral("Wrong number 511")));
}

void TestKeyNumbers::readerCodeToKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TKeyBytes>("key");
    // The pairs are stored last to first behind the family byte, followed by 0, 0 and 255.
    QTest::newRow("eight digits") << "11223344" << K(161, 0x44, 0x33, 0x22, 0x11, 0, 0, 255);
    QTest::newRow("ten digits: last four pairs") << "0011223344" << K(161, 0x44, 0x33, 0x22, 0x11, 0, 0, 255);
    // Below eight characters nothing of the text is used, and the last byte is 0 instead of the
    // usual 255.
    QTest::newRow("seven characters: family only") << "1122334" << K(161, 0, 0, 0, 0, 0, 0, 0);
    QTest::newRow("empty") << "" << K(161, 0, 0, 0, 0, 0, 0, 0);
    QTest::newRow("bad pair gives 0") << "11ZZ3344" << K(161, 0x44, 0x33, 0, 0x11, 0, 0, 255);
    // Pairs are counted from the end: 45, 34, 23, 12. The first digit is left over and ignored.
    QTest::newRow("odd length") << "112233445" << K(161, 0x45, 0x34, 0x23, 0x12, 0, 0, 255);
}

void TestKeyNumbers::readerCodeToKey()
{
    QFETCH(QString, text);
    QFETCH(TKeyBytes, key);
    // Passing the family byte keeps this test independent of any keycode.ini; familyCode checks
    // the call without it.
    QCOMPARE(ReaderCodeToKey(text, 161), key);
}

void TestKeyNumbers::hexTextToKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TKeyBytes>("plain");
    // The two conversions differ only in bytes 5 and 6, which are 0 in the plain form and 255 in
    // the import form.
    QTest::addColumn<TKeyBytes>("import");
    QTest::newRow("ten digits") << "0102030405" << K(5, 4, 3, 2, 1, 0, 0, 255) << K(5, 4, 3, 2, 1, 255, 255, 255);
    QTest::newRow("longer: last ten count") << "FFEE0102030405" << K(5, 4, 3, 2, 1, 0, 0, 255) << K(5, 4, 3, 2, 1, 255, 255, 255);
    // A text under ten digits gives zeros throughout in both forms, the last byte included.
    QTest::newRow("nine: all zero") << "010203040" << K(0, 0, 0, 0, 0, 0, 0, 0) << K(0, 0, 0, 0, 0, 0, 0, 0);
    QTest::newRow("bad pairs give 0") << "01020304ZZ" << K(0, 4, 3, 2, 1, 0, 0, 255) << K(0, 4, 3, 2, 1, 255, 255, 255);
    // "+1" would pass as a signed number in an ordinary integer conversion; here the pair counts
    // as bad and gives 0.
    QTest::newRow("sign is no hex digit") << "+1020304AB" << K(0xAB, 4, 3, 2, 0, 0, 0, 255) << K(0xAB, 4, 3, 2, 0, 255, 255, 255);
}

void TestKeyNumbers::hexTextToKey()
{
    QFETCH(QString, text);
    QFETCH(TKeyBytes, plain);
    QFETCH(TKeyBytes, import);
    QCOMPARE(HexTextToKey(text), plain);
    QCOMPARE(ImportHexTextToKey(text), import);
}

void TestKeyNumbers::hexCodeToKey_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fill");
    QTest::addColumn<bool>("right");
    QTest::addColumn<TKeyBytes>("key");
    QTest::newRow("four chars, fill left") << 161 << "ABCD" << 0 << false << K(161, 0, 0, 0xAB, 0xCD, 0, 0, 255);
    // With right set, the fill goes behind the text, "ABCD0000", and the four bytes are then
    // stored in reverse: 00, 00, CD, AB.
    QTest::newRow("four chars, fill right") << 161 << "ABCD" << 0 << true << K(161, 0, 0, 0xCD, 0xAB, 0, 0, 255);
    QTest::newRow("eight chars left") << 129 << "11223344" << 0 << false << K(129, 0x11, 0x22, 0x33, 0x44, 0, 0, 255);
    QTest::newRow("eight chars right: reversed") << 129 << "11223344" << 0 << true << K(129, 0x44, 0x33, 0x22, 0x11, 0, 0, 255);
    QTest::newRow("long left keeps first eight") << 1 << "1122334455" << 0 << false << K(1, 0x11, 0x22, 0x33, 0x44, 0, 0, 255);
    QTest::newRow("long right keeps last eight") << 1 << "1122334455" << 0 << true << K(1, 0x55, 0x44, 0x33, 0x22, 0, 0, 255);
    // The fill byte only completes the four code bytes, "FFFFFF12"; the closing 0, 0, 255 does not
    // depend on it.
    QTest::newRow("fill byte FF") << 161 << "12" << 255 << false << K(161, 255, 255, 255, 0x12, 0, 0, 255);
    QTest::newRow("bad pair gives 255") << 161 << "11XX3344" << 0 << false << K(161, 0x11, 255, 0x33, 0x44, 0, 0, 255);
    // Filled digit by digit: a text of odd length keeps every digit.
    QTest::newRow("odd length left") << 161 << "ABC" << 0 << false << K(161, 0, 0, 0x0A, 0xBC, 0, 0, 255);
    // "ABC" becomes "ABC00000", that is AB, C0, 00, 00, and is stored in reverse.
    QTest::newRow("odd length right") << 161 << "ABC" << 0 << true << K(161, 0, 0, 0xC0, 0xAB, 0, 0, 255);
    // One digit is missing, so only half of the fill byte is used: "FABCDEF1".
    QTest::newRow("seven digits, fill F") << 161 << "ABCDEF1" << 255 << false << K(161, 0xFA, 0xBC, 0xDE, 0xF1, 0, 0, 255);
}

void TestKeyNumbers::hexCodeToKey()
{
    QFETCH(int, family);
    QFETCH(QString, text);
    QFETCH(int, fill);
    QFETCH(bool, right);
    QFETCH(TKeyBytes, key);
    QCOMPARE(HexCodeToKey(std::uint8_t(family), text, std::uint8_t(fill), right), key);
}

// What the text import stores of a UID and what a typed PIN code may hold.
void TestKeyNumbers::fitHexCodeAndPinCodes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fitted"); // "-": does not fit
    QTest::addColumn<bool>("pin");
    QTest::newRow("eight digits") << "AABBCCDD" << "AABBCCDD" << true;
    QTest::newRow("ten, leading zeros dropped") << "00AABBCCDD" << "AABBCCDD" << true;
    QTest::newRow("twelve, leading zeros dropped") << "0000AABBCCDD" << "AABBCCDD" << true;
    QTest::newRow("nine, one zero") << "0AABBCCDD" << "AABBCCDD" << true;
    QTest::newRow("ten significant digits") << "1122334455" << "-" << true;
    // The two digits too many are "01". Only zeros may be dropped from the front, so the 1 makes
    // the code unfit.
    QTest::newRow("ten, zero inside the surplus") << "0100AABBCC" << "-" << true;
    QTest::newRow("short stays") << "ABC" << "ABC" << true;
    QTest::newRow("digits") << "1234" << "1234" << true;
    QTest::newRow("lower case is hex, not a PIN") << "12ab" << "12ab" << false;
    QTest::newRow("x is neither") << "12x4" << "-" << false;
    // The escape takes exactly four hex digits, so the text is 1, 2, U+0663, 4. Unicode counts
    // that character as a digit, but neither check may accept it.
    QTest::newRow("arabic-indic digit") << QStringLiteral("12\u06634") << "-" << false;
    QTest::newRow("full-width digit") << QStringLiteral("12\uFF134") << "-" << false;
    // Fourteen digits are the most a PIN may have, matching the seven bytes PinToKeyNumber fills.
    // As a hex code the text is over eight digits with no leading zero to drop.
    QTest::newRow("fourteen digits is a PIN") << "12345678901234" << "-" << true;
    QTest::newRow("fifteen digits is no PIN") << "123456789012345" << "-" << false;
    QTest::newRow("empty") << "" << "-" << false;
}

void TestKeyNumbers::fitHexCodeAndPinCodes()
{
    QFETCH(QString, text);
    QFETCH(QString, fitted);
    QFETCH(bool, pin);
    // FitHexCode shortens its argument in place, so it gets a copy and the original stays
    // available for the comparison.
    QString fit = text;
    const bool fits = FitHexCode(fit);
    QCOMPARE(fits, fitted != QLatin1String("-"));
    // A refused text must come back unchanged, not partly shortened.
    QCOMPARE(fit, fits ? fitted : text);
    QCOMPARE(IsPinCode(text), pin);
}

void TestKeyNumbers::familyCode_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("family");
    QTest::newRow("no file") << "" << QByteArray() << 161;
    QTest::newRow("configured") << "keycode.ini" << QByteArray("[Code]\r\nFamilycode=B6\r\n") << 0xB6;
    QTest::newRow("name in other case") << "KeyCode.INI" << QByteArray("[code]\nfamilycode=a2\n") << 0xA2;
    // The "$" that marks hex in recipes is not accepted here, so the default 161 applies.
    QTest::newRow("not hexadecimal") << "keycode.ini" << QByteArray("[Code]\nFamilycode=$B6\n") << 161;
    QTest::newRow("above a byte") << "keycode.ini" << QByteArray("[Code]\nFamilycode=1A1\n") << 161;
    QTest::newRow("missing key") << "keycode.ini" << QByteArray("[Code]\nOther=B6\n") << 161;
}

void TestKeyNumbers::familyCode()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(int, family);
    // A new folder per row keeps one row's file from being found by the next.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!fileName.isEmpty())
        writeKeycodeIni(dir.path(), fileName, content);
    QCOMPARE(int(ReadFamilyCode(dir.path())), family);

    // The reader-line conversion takes its family byte from the working folder's file.
    const QString old = QDir::currentPath();
    // The working folder belongs to the whole process. If the change fails, the test ends here
    // with nothing to restore.
    QVERIFY(QDir::setCurrent(dir.path()));
    const TKeyBytes key = ReaderCodeToKey(QStringLiteral("11223344"));
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // later rows in a folder that is about to be deleted.
    QDir::setCurrent(old);
    QCOMPARE(int(key[0]), family);
}

// Runs with a QCoreApplication only, as nothing here needs a window system.
QTEST_GUILESS_MAIN(TestKeyNumbers)
#include "tst_keynumbers.moc"
