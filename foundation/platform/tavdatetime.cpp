#include "foundation/platform/tavdatetime.h"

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

QString TDateTime::toString(const QString& pattern) const { return toWallClock().toString(pattern); }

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
    if (const auto& clock = clockRef()) {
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
