// The date and time edits' text rules: patterns and masks, the century rule, leap years,
// unreadable input and the values written back.
#include "foundation/dateeditlogic.h"
#include "foundation/platform/tavdatetime.h"

#include <QLocale>
#include <QTest>

using namespace tav;

// Checks how TDateEditLogic derives its pattern and mask from the locale, reads edit text into a
// TDateTime and writes one back. The clock is pinned around the tests, because unreadable dates
// read as today and two-digit years take their century from it. The _data slots fill tables whose
// rows Qt Test hands one at a time to the slot of the same name, where QFETCH takes the columns by
// name and type. Validity and value are compared separately, since GetValue also returns a value
// for text that IsValid refuses.
class TestDateEdit : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // 10:30 is not midnight, so a "today" that still carried its time of day would fail the
        // QTime(0, 0) check in dates().
        SetClock([] { return QDateTime(QDate(2024, 6, 15), QTime(10, 30)); });
    }
    // An empty function takes the pinned clock out again, so it does not outlast the test.
    void cleanup() { SetClock({}); }

    void patternsAndMasks_data();
    void patternsAndMasks();
    void dates_data();
    void dates();
    void times_data();
    void times();
    void writesValues();
    void roundTrip();
};

void TestDateEdit::patternsAndMasks_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("mask");
    QTest::newRow("german short") << "de_DE" << int(TDateEditKind::ShortDate) << "DD.MM.YY" << "90.90.00";
    QTest::newRow("german long") << "de_DE" << int(TDateEditKind::LongDate) << "DD.MM.YYYY" << "90.90.0000";
    QTest::newRow("us short") << "en_US" << int(TDateEditKind::ShortDate) << "MM/DD/YY" << "90/90/00";
    QTest::newRow("us long") << "en_US" << int(TDateEditKind::LongDate) << "MM/DD/YYYY" << "90/90/0000";
    // The doubled backslash is C++ escaping; the mask itself reads 00\:00.
    QTest::newRow("time") << "de_DE" << int(TDateEditKind::Time) << "HH:MM" << "00\\:00";
}

void TestDateEdit::patternsAndMasks()
{
    QFETCH(QString, locale);
    QFETCH(int, kind);
    QFETCH(QString, pattern);
    QFETCH(QString, mask);
    // A default-constructed QLocale is a copy of the current default, kept here to put it back.
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    // The braces matter: in parentheses, TDateEditKind(kind) would parse as a parameter and the
    // line would declare a function.
    const TDateEditLogic logic{TDateEditKind(kind)};
    // Restored before the comparisons, because a failing QCOMPARE returns from the slot at once.
    // Pattern and mask must therefore stem from the locale in force at construction.
    QLocale::setDefault(saved);
    QCOMPARE(logic.Pattern(), pattern);
    QCOMPARE(logic.EditMask(), mask);
}

void TestDateEdit::dates_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QDate>("value"); // the value read; today for invalid text
    const int s = int(TDateEditKind::ShortDate);
    const int l = int(TDateEditKind::LongDate);
    // Must stay the date that init() gives the clock.
    const QDate today(2024, 6, 15);
    QTest::newRow("plain") << s << "07.03.24" << true << QDate(2024, 3, 7);
    QTest::newRow("31 February") << s << "31.02.24" << false << today;
    QTest::newRow("29 February, leap year") << s << "29.02.24" << true << QDate(2024, 2, 29);
    QTest::newRow("29 February, no leap year") << s << "29.02.23" << false << today;
    // The century is that of the pinned clock, not the nearest one: 99 becomes 2099, although 1999
    // is closer to 2024.
    QTest::newRow("99 is this century") << s << "01.01.99" << true << QDate(2099, 1, 1);
    QTest::newRow("optional digits blank") << s << " 1. 2.24" << true << QDate(2024, 2, 1);
    QTest::newRow("month 13") << s << "01.13.24" << false << today;
    QTest::newRow("day 0") << s << "00.01.24" << false << today;
    QTest::newRow("empty mask") << s << "  .  .  " << false << today;
    QTest::newRow("too short") << s << "01.01" << false << today;
    QTest::newRow("letters") << s << "ab.01.24" << false << today;
    QTest::newRow("long 1999") << l << "01.01.1999" << true << QDate(1999, 1, 1);
    // 1900 is divisible by 100 but not by 400 and has no leap day; 2000 in the next row has one.
    QTest::newRow("long 29.02.1900") << l << "29.02.1900" << false << today;
    QTest::newRow("long 29.02.2000") << l << "29.02.2000" << true << QDate(2000, 2, 29);
    QTest::newRow("long year 0") << l << "01.01.0000" << false << today;
}

void TestDateEdit::dates()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QDate, value);
    // The pattern is passed in, so these rows do not depend on the default locale.
    const TDateEditLogic logic(TDateEditKind(kind),
                               kind == int(TDateEditKind::LongDate) ? QStringLiteral("DD.MM.YYYY")
                                                                     : QStringLiteral("DD.MM.YY"));
    QCOMPARE(logic.IsValid(text), valid);
    const TDateTime v = logic.GetValue(text);
    QCOMPARE(v.date(), value);
    QCOMPARE(v.time(), QTime(0, 0)); // today comes without the time of day
}

void TestDateEdit::times_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QTime>("value");
    QTest::newRow("23:59") << "23:59" << true << QTime(23, 59);
    QTest::newRow("00:00") << "00:00" << true << QTime(0, 0);
    QTest::newRow("25:00") << "25:00" << false << QTime(0, 0);
    QTest::newRow("12:61") << "12:61" << false << QTime(0, 0);
    // 24:00 and minute 60 would read as 00:00, so they are refused rather than changed silently.
    QTest::newRow("24:00") << "24:00" << false << QTime(0, 0);
    QTest::newRow("12:60") << "12:60" << false << QTime(0, 0);
    QTest::newRow("blank") << "  :  " << false << QTime(0, 0);
}

void TestDateEdit::times()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QTime, value);
    const TDateEditLogic logic(TDateEditKind::Time);
    QCOMPARE(logic.IsValid(text), valid);
    const TDateTime v = logic.GetValue(text);
    // A time value lies on day 0. Refused text gives 00:00 of that day, not the clock's 10:30.
    QCOMPARE(v.dayNumber(), 0);
    QCOMPARE(v.time(), value);
}

void TestDateEdit::writesValues()
{
    // Day 5 and month 3 differ and both need a leading zero, so a swapped order or lost padding
    // shows in the text.
    const TDateTime d = TDateTime::encode(2007, 3, 5, 14, 7);
    QCOMPARE(TDateEditLogic(TDateEditKind::ShortDate, "DD.MM.YY").SetValue(d), QString("05.03.07"));
    QCOMPARE(TDateEditLogic(TDateEditKind::ShortDate, "MM/DD/YY").SetValue(d), QString("03/05/07"));
    QCOMPARE(TDateEditLogic(TDateEditKind::LongDate, "DD.MM.YYYY").SetValue(d), QString("05.03.2007"));
    // Year 99 is filled with blanks to four places, which keeps the text at the ten characters of
    // the pattern.
    QCOMPARE(TDateEditLogic(TDateEditKind::LongDate, "DD.MM.YYYY").SetValue(TDateTime::encode(99, 1, 2)),
             QString("02.01.  99"));
    QCOMPARE(TDateEditLogic(TDateEditKind::Time).SetValue(d), QString("14:07"));
}

void TestDateEdit::roundTrip()
{
    // A value written and read again is the same day in every form of the pattern.
    for (const QString& pattern : {QStringLiteral("DD.MM.YY"), QStringLiteral("MM/DD/YY"), QStringLiteral("YY-MM-DD")}) {
        const TDateEditLogic logic(TDateEditKind::ShortDate, pattern);
        // The year is written as 31 and has to come back as 2031 through the century rule.
        const TDateTime d = TDateTime::encode(2031, 12, 31);
        QCOMPARE(logic.GetValue(logic.SetValue(d)), d);
    }
}

// Runs with a QCoreApplication and no GUI. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDateEdit)
#include "tst_dateedit.moc"
