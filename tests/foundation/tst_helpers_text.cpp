/*
 * Checks the text helpers: German ordering, filling masks, cutting tokens, reading and padding
 * numbers, and XML escaping. The ordering is tested first on pairs of words and then through the
 * list box model and SortGerman, which must both arrive at the same sequence. The other helpers
 * are tested by tables whose rows fix the edge cases, such as empty input, missing delimiters and
 * values too wide for their field. The tests share no state, so each can run alone.
 */
#include "foundation/lboxmodel.h"
#include "foundation/strhelpers.h"
#include "tests/support/germanorder.h"

#include <QTest>

using namespace tav;

class TestTextHelpers : public QObject {
    Q_OBJECT
private slots:
    // The one German order of every list: umlauts with their vowel, ß as ss, case ignored.
    void germanOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("Ö with O, before W") << "Özdemir" << "Weiß" << -1;
        // Ö counts as O, so the second letter decides, and z comes after b.
        QTest::newRow("Ö after Ob") << "Özdemir" << "Oberst" << 1;
        QTest::newRow("Ö before P") << "Özdemir" << "Paul" << -1;
        QTest::newRow("M before Ö") << "Müller" << "Özdemir" << -1;
        QTest::newRow("ä with a") << "ärger" << "apfel" << 1;
        QTest::newRow("Ä before b") << "Ärmel" << "Bauer" << -1;
        // Straßer is compared as Strasser, which differs from Strassen only in the last letter, r
        // after n.
        QTest::newRow("ß as ss: Straßer after Strassen") << "Straßer" << "Strassen" << 1;
        QTest::newRow("ß as ss, not as s") << "Weiß" << "Weist" << -1;
        QTest::newRow("lower case z after upper case A") << "zorn" << "Abel" << 1;
        // The result must be exactly 0: case is not used to break a tie, so neither word is less
        // than the other.
        QTest::newRow("upper and lower case alike") << "MÜLLER" << "müller" << 0;
        QTest::newRow("empty first") << "" << "a" << -1;
    }
    void germanOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const int c = GermanCompare(a, b);
        // Only the sign of the result counts, so any positive or negative number is reduced to 1
        // or -1 before comparing.
        QCOMPARE((c > 0) - (c < 0), sign);
        QCOMPARE(GermanLess(a, b), sign < 0);
    }

    // The kit's list box sorts its rows and its plain list in that order.
    void listBoxInGermanOrder()
    {
        // Both lists must hold the same names, since the sorted byte order is compared with this
        // one entry by entry.
        const QStringList expected = tav::test::GermanOrder();
        TLboxModel plain;
        // Sorting is switched on before the first row is added, and only that order of calls is
        // covered here.
        plain.SetSorted(true);
        for (const QString& name : tav::test::ByteOrder())
            plain.AddItem(name);
        QStringList rows;
        for (int r = 0; r < plain.RowCount(); ++r)
            rows << plain.GetRowText(r);
        QCOMPARE(rows, expected);

        TLboxModel columns;
        columns.SetMultiCol(true);
        // With several columns the row text is "name|x". The constant second column leaves the
        // name to decide the order, and section() below takes it out again.
        columns.SetSortCol(true);
        for (const QString& name : tav::test::ByteOrder())
            columns.AddItem(name + QStringLiteral("|x"));
        rows.clear();
        for (int r = 0; r < columns.RowCount(); ++r)
            rows << columns.GetRowText(r).section(QLatin1Char('|'), 0, 0);
        QCOMPARE(rows, expected);

        QStringList sorted = tav::test::ByteOrder();
        // The function passed in supplies the text to sort by; for plain strings that is the
        // element itself.
        SortGerman(sorted, [](const QString& s) { return s; });
        QCOMPARE(sorted, expected);
    }

    void putIntoMask_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact width") << "DD.MM.YYYY" << "07" << "DD" << "07.MM.YYYY";
        // The value is fitted to the width of the placeholder, with blanks on the left if short
        // and a cut on the right if long, so the mask keeps its length.
        QTest::newRow("short value padded left") << "DD.MM.YYYY" << "7" << "DD" << " 7.MM.YYYY";
        QTest::newRow("long value cut") << "DD.MM.YYYY" << "12345" << "DD" << "12.MM.YYYY";
        QTest::newRow("placeholder in the middle") << "DD.MM.YYYY" << "2024" << "YYYY" << "DD.MM.2024";
        QTest::newRow("only the first occurrence") << "X-X" << "a" << "X" << "a-X";
        // A placeholder that is not found gives an empty result, not the unchanged mask, so
        // callers cannot use the result without regard to this case.
        QTest::newRow("placeholder missing") << "DD.MM.YYYY" << "07" << "HH" << "";
        QTest::newRow("empty placeholder") << "DD" << "07" << "" << "";
    }
    void putIntoMask()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(QString, placeholder);
        QFETCH(QString, expected);
        QCOMPARE(PutIntoMask(text, value, placeholder), expected);
    }

    void cutToken_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("rest");
        QTest::newRow("first of several") << "a|b|c" << "|" << "a" << "b|c";
        QTest::newRow("empty token") << "|b" << "|" << "" << "b";
        QTest::newRow("delimiter at the end") << "a|" << "|" << "a" << "";
        // Without a delimiter the whole input becomes the token and the rest is empty, which is
        // what lets a loop over the tokens end.
        QTest::newRow("no delimiter") << "abc" << "|" << "abc" << "";
        QTest::newRow("longer delimiter") << "key=>value=>x" << "=>" << "key" << "value=>x";
        QTest::newRow("empty input") << "" << "|" << "" << "";
    }
    void cutToken()
    {
        QFETCH(QString, input);
        QFETCH(QString, delimiter);
        QFETCH(QString, token);
        QFETCH(QString, rest);
        QString s = input;
        // The old content shows that the token is overwritten even when the cut piece is empty.
        QString t = QStringLiteral("stale");
        CutToken(s, delimiter, t);
        QCOMPARE(t, token);
        QCOMPARE(s, rest);
    }

    void cutTokenWalksAList()
    {
        QString s = QStringLiteral("1;22;;333");
        QStringList tokens;
        // The rest shrinks from "1;22;;333" to "22;;333", ";333", "333" and "". Testing the rest
        // means that an empty token in the middle is delivered, but one after a final delimiter is
        // not: "a;" would give only "a".
        while (!s.isEmpty()) {
            QString t;
            CutToken(s, QStringLiteral(";"), t);
            tokens << t;
        }
        QCOMPARE(tokens, QStringList({"1", "22", "", "333"}));
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "42" << 42;
        QTest::newRow("negative") << "-17" << -17;
        QTest::newRow("blanks around") << " 8 " << 8;
        QTest::newRow("empty") << "" << 0;
        // The text must be a number as a whole; the leading 12 is not taken. A result of 0
        // therefore does not tell a real zero from unreadable text.
        QTest::newRow("letters") << "12a" << 0;
        QTest::newRow("decimal point") << "1.5" << 0;
        // The value does not fit into a 32-bit int and gives 0 instead of being clipped or
        // wrapped.
        QTest::newRow("too large") << "99999999999" << 0;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(StrToIntOrZero(text), value);
    }

    // The helpers are called while the table is built, so functions with different parameters can
    // share one comparison in padding().
    void padding_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero padded") << IntToStrZero(7, 3) << "007";
        QTest::newRow("zero padded wider value") << IntToStrZero(12345, 3) << "12345";
        // The sign counts towards the width, which leaves three places for the digits.
        QTest::newRow("zero padded negative") << IntToStrZero(-7, 4) << "-007";
        QTest::newRow("fix width pads") << FixWidth("ab", 5) << "ab   ";
        QTest::newRow("fix width cuts") << FixWidth("abcdef", 3) << "abc";
        QTest::newRow("fix width zero") << FixWidth("abc", 0) << "";
        QTest::newRow("cut at word: fits") << CutAtWord("550 mailbox refused", 19) << "550 mailbox refused";
        // The first 15 characters end inside "refused", so the cut moves back to the blank before
        // that word and drops the blank as well.
        QTest::newRow("cut at word: before the word") << CutAtWord("550 mailbox refused", 15) << "550 mailbox";
        QTest::newRow("cut at word: at a blank") << CutAtWord("550 mailbox refused", 12) << "550 mailbox";
        // With no blank to go back to, the word itself is cut at the limit.
        QTest::newRow("cut at word: one long word") << CutAtWord("Failedtoconnect", 6) << "Failed";
        QTest::newRow("cut at word: zero") << CutAtWord("abc", 0) << "";
        QTest::newRow("repeat") << RepeatChar(QLatin1Char('-'), 4) << "----";
        QTest::newRow("repeat none") << RepeatChar(QLatin1Char('-'), 0) << "";
        QTest::newRow("remove char") << RemoveChar("0171-23 45-6", QLatin1Char('-')) << "017123 456";
        // Digits, * and # stay, including the 0 in brackets; everything else is dropped.
        QTest::newRow("dial string") << FilterDialString("+49 (0)171/23-45 #*9w") << "4901712345#*9";
        QTest::newRow("dial string keeps order") << FilterDialString("*#1a2") << "*#12";
    }
    void padding()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    void xmlEscape_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("ampersand") << "a&b" << "a&amp;b";
        QTest::newRow("umlaut") << QString::fromUtf8("Öl") << "&#214;l";
        QTest::newRow("markup") << "<a href=\"x\">it's</a>" << "&lt;a href=&quot;x&quot;&gt;it&apos;s&lt;/a&gt;";
        QTest::newRow("all umlauts") << QString::fromUtf8("ÄÖÜäöüß") << "&#196;&#214;&#220;&#228;&#246;&#252;&#223;";
        // Each ampersand is escaped, even one that already begins an entity. Otherwise unescaping
        // could not restore the original text.
        QTest::newRow("entity text is escaped once") << "&amp;" << "&amp;amp;";
        QTest::newRow("other characters stay") << QString::fromUtf8("é€ x") << QString::fromUtf8("é€ x");
        QTest::newRow("empty") << "" << "";
    }
    void xmlEscape()
    {
        QFETCH(QString, plain);
        QFETCH(QString, escaped);
        QCOMPARE(XmlEscape(plain), escaped);
        QCOMPARE(XmlUnescape(escaped), plain); // the two are inverse
    }

    // Unescaping must not read its own output again: "&amp;lt;" stands for the text "&lt;".
    void xmlUnescapeOnce_data()
    {
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("plain");
        // Once &amp; has become &, the following "lt;" is ordinary text. Replacing &amp; first and
        // &lt; in a later pass would wrongly yield "<".
        QTest::newRow("escaped entity") << "&amp;lt;" << "&lt;";
        QTest::newRow("escaped umlaut entity") << "&amp;#214;" << "&#214;";
        QTest::newRow("double escaped ampersand") << "&amp;amp;" << "&amp;";
        QTest::newRow("adjacent entities") << "&lt;&gt;&amp;" << "<>&";
        // Numeric references are not decoded in general: &#65; stays as it is, although &#214;
        // becomes Ö.
        QTest::newRow("unknown entity stays") << "&nbsp;&#65;" << "&nbsp;&#65;";
        QTest::newRow("lone ampersand stays") << "a & b" << "a & b";
        QTest::newRow("cut entity stays") << "x&am" << "x&am";
        // The first ampersand starts no entity and is copied alone, so the search resumes at the
        // second one and finds &lt;.
        QTest::newRow("entity after a lone ampersand") << "&&lt;" << "&<";
    }
    void xmlUnescapeOnce()
    {
        QFETCH(QString, escaped);
        QFETCH(QString, plain);
        QCOMPARE(XmlUnescape(escaped), plain);
    }

    void xmlRoundTripOfEntityLikeText()
    {
        // Text that looks like markup survives escape and unescape unchanged.
        const QString text = QString::fromUtf8("&lt; &amp;#196; Ä <&>");
        QCOMPARE(XmlUnescape(XmlEscape(text)), text);
    }
};

QTEST_GUILESS_MAIN(TestTextHelpers)
#include "tst_helpers_text.moc"
