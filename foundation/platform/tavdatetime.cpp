#include "foundation/platform/tavdatetime.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace tav {
namespace {
const QDate kEpoch(1899, 12, 30);
const QDate kFirebirdEpoch(1858, 11, 17);
constexpr qint64 kMsPerDay = 86400000;

ClockFunction& clockRef()
{
    static ClockFunction clock;
    return clock;
}

// Splits a value into whole days and milliseconds of the day. As in the stored values, a value
// before the epoch counts its days towards zero and its time of day from the fraction's size:
// -1.25 is 1899-12-29 06:00.
void split(double value, qint64& days, qint64& ms)
{
    double whole = std::trunc(value);
    ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole += value < 0 ? -1 : 1;
    }
    days = qint64(whole);
}

double join(qint64 days, qint64 ms)
{
    const double t = double(ms) / kMsPerDay;
    return days >= 0 ? double(days) + t : double(days) - t;
}
} // namespace

TDateTime TDateTime::fromDate(const QDate& d) { return TDateTime(double(kEpoch.daysTo(d))); }

TDateTime TDateTime::fromTime(const QTime& t) { return TDateTime(double(t.msecsSinceStartOfDay()) / kMsPerDay); }

TDateTime TDateTime::fromLocalInstant(const QDateTime& dt)
{
    return fromWallClock(dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime());
}

TDateTime TDateTime::fromWallClock(const QDateTime& dt)
{
    return TDateTime(join(kEpoch.daysTo(dt.date()), dt.time().msecsSinceStartOfDay()));
}

TDateTime TDateTime::encode(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return TDateTime(join(kEpoch.daysTo(QDate(year, month, day)), QTime(hour, minute, second, msec).msecsSinceStartOfDay()));
}

TDateTime TDateTime::now() { return fromLocalInstant(CurrentDateTime()); }

TDateTime TDateTime::today() { return fromDate(CurrentDateTime().date()); }

int TDateTime::dayNumber() const
{
    qint64 days, ms;
    split(m_value, days, ms);
    return int(days);
}

QDate TDateTime::date() const { return kEpoch.addDays(dayNumber()); }

QTime TDateTime::time() const
{
    qint64 days, ms;
    split(m_value, days, ms);
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime TDateTime::toWallClock() const { return QDateTime(date(), time(), Qt::UTC); }

namespace {

// Writes number with at least width digits.
void appendDigits(QString& out, int number, int width)
{
    char digits[12];
    int n = 0;
    do {
        digits[n++] = char('0' + number % 10);
        number /= 10;
    } while (number > 0);
    for (int i = n; i < width; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QLatin1Char(digits[--n]);
}

// The pattern written straight from the numbers when it holds only "dd", "MM", "yyyy", "hh" or
// "HH", "mm", "ss", "zzz" and characters that are no letters and no quotes (which QDateTime
// shows as they are); false for any other pattern, which QDateTime formats. Reports write
// thousands of stamps, and QDateTime parses the pattern and asks the calendar for each.
bool formatPlainly(const QString& pattern, int year, int month, int day, qint64 ms, QString& out)
{
    if (year < 1 || year > 9999)
        return false;
    out.reserve(pattern.size() + 4);
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        const char16_t u = c.unicode();
        if (u == u'\'' || c.isLetter()) {
            int value = 0;
            int width = 0;
            if (u == u'd' && run == 2) {
                value = day;
                width = 2;
            } else if (u == u'M' && run == 2) {
                value = month;
                width = 2;
            } else if (u == u'y' && run == 4) {
                value = year;
                width = 4;
            } else if ((u == u'h' || u == u'H') && run == 2) {
                value = int(ms / 3600000);
                width = 2;
            } else if (u == u'm' && run == 2) {
                value = int(ms / 60000 % 60);
                width = 2;
            } else if (u == u's' && run == 2) {
                value = int(ms / 1000 % 60);
                width = 2;
            } else if (u == u'z' && run == 3) {
                value = int(ms % 1000);
                width = 3;
            } else {
                return false;
            }
            appendDigits(out, value, width);
        } else {
            out.append(pattern.constData() + i, run);
        }
        i += run;
    }
    // A pattern with a 12-hour marker has a letter "a"/"A" and never gets here.
    return true;
}

} // namespace

QString TDateTime::toString(const QString& pattern) const
{
    qint64 days, ms;
    split(m_value, days, ms);
    int year = 0, month = 0, day = 0;
    kEpoch.addDays(days).getDate(&year, &month, &day);
    QString text;
    if (formatPlainly(pattern, year, month, day, ms, text))
        return text;
    return toWallClock().toString(pattern);
}

TDateTime TDateTime::fromFirebird(int fbDate, unsigned fbTime)
{
    // 1/10000 s to whole milliseconds.
    const qint64 ms = qMin<qint64>((qint64(fbTime) + 5) / 10, kMsPerDay - 1);
    return TDateTime(join(kEpoch.daysTo(kFirebirdEpoch.addDays(fbDate)), ms));
}

void TDateTime::toFirebird(int& fbDate, unsigned& fbTime) const
{
    fbDate = int(kFirebirdEpoch.daysTo(date()));
    fbTime = unsigned(time().msecsSinceStartOfDay()) * 10u;
}

namespace {

constexpr qint64 kMsPerSecond = 1000;
const QDate kUnixEpoch(1970, 1, 1);

qint64 floorDiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The local zone's offset from UTC, in milliseconds, at an instant (milliseconds since the epoch).
qint64 localOffsetMs(qint64 instantMs)
{
    const time_t t = time_t(floorDiv(instantMs, kMsPerSecond));
    tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    return qint64(local.tm_gmtoff) * kMsPerSecond;
}

// The instant (milliseconds since the epoch) a wall-clock time names in the local zone.
qint64 localInstantMs(TDateTime wall)
{
    const qint64 asUtc = kUnixEpoch.daysTo(wall.date()) * kMsPerDay + wall.time().msecsSinceStartOfDay();
    // The offsets a day before and a day after: equal unless the clock is switched in between.
    const qint64 before = localOffsetMs(asUtc - kMsPerDay);
    const qint64 after = localOffsetMs(asUtc + kMsPerDay);
    if (before == after)
        return asUtc - before;
    const qint64 readBefore = asUtc - before; // the time read in the offset before the switch
    const qint64 readAfter = asUtc - after;
    const bool beforeHolds = localOffsetMs(readBefore) == before;
    const bool afterHolds = localOffsetMs(readAfter) == after;
    if (beforeHolds && afterHolds) // the repeated hour: its first pass
        return std::min(readBefore, readAfter);
    if (beforeHolds)
        return readBefore;
    if (afterHolds)
        return readAfter;
    // The skipped hour: the switch lies after readAfter and at or before readBefore, on a whole
    // second.
    qint64 lo = floorDiv(readAfter, kMsPerSecond), hi = -floorDiv(-readBefore, kMsPerSecond);
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        (localOffsetMs(mid * kMsPerSecond) == after ? hi : lo) = mid;
    }
    return hi * kMsPerSecond;
}

} // namespace

qint64 MSecsPassed(TDateTime from, TDateTime to) { return localInstantMs(to) - localInstantMs(from); }

void SetClock(ClockFunction clock) { clockRef() = std::move(clock); }

QDateTime CurrentDateTime()
{
    const auto& clock = clockRef();
    if (!clock)
        return QDateTime::currentDateTime();
    const QDateTime now = clock();
    return now.timeSpec() == Qt::LocalTime ? now : now.toLocalTime();
}

void CurrentLocalDateTime(QDate& date, QTime& time)
{
    if (clockRef()) {
        const QDateTime now = CurrentDateTime();
        date = now.date();
        time = now.time();
        return;
    }
    // The local time of a second is converted once; within it only the milliseconds change.
    struct Second {
        qint64 epoch = -1;
        QDate date;
        QTime time;
    };
    thread_local Second last;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (qint64(now.tv_sec) != last.epoch) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(now.tv_sec), Qt::LocalTime);
        last = Second{qint64(now.tv_sec), local.date(), local.time()};
    }
    date = last.date;
    time = last.time.addMSecs(int(now.tv_nsec / 1000000));
}

} // namespace tav
