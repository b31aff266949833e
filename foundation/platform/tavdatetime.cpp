#include "foundation/platform/tavdatetime.h"

#include <cmath>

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

// Whole milliseconds since the epoch, rounded so that binary fractions do not lose a millisecond.
qint64 toMs(double days)
{
    const double whole = std::floor(days);
    qint64 ms = qint64(whole) * kMsPerDay + std::llround((days - whole) * kMsPerDay);
    return ms;
}
} // namespace

TDateTime TDateTime::fromDate(const QDate& d) { return TDateTime(double(kEpoch.daysTo(d))); }

TDateTime TDateTime::fromTime(const QTime& t) { return TDateTime(double(t.msecsSinceStartOfDay()) / kMsPerDay); }

TDateTime TDateTime::fromQDateTime(const QDateTime& dt)
{
    const QDateTime local = dt.timeSpec() == Qt::LocalTime ? dt : dt.toLocalTime();
    return TDateTime(double(kEpoch.daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / kMsPerDay);
}

TDateTime TDateTime::encode(int year, int month, int day, int hour, int minute, int second, int msec)
{
    return TDateTime(fromDate(QDate(year, month, day)).value() + fromTime(QTime(hour, minute, second, msec)).value());
}

TDateTime TDateTime::now() { return fromQDateTime(CurrentDateTime()); }

TDateTime TDateTime::today() { return fromDate(CurrentDateTime().date()); }

int TDateTime::dayNumber() const { return int(std::floor(m_value)); }

QDate TDateTime::date() const
{
    const qint64 ms = toMs(m_value);
    qint64 days = ms / kMsPerDay;
    if (ms % kMsPerDay < 0)
        --days;
    return kEpoch.addDays(days);
}

QTime TDateTime::time() const
{
    qint64 ms = toMs(m_value) % kMsPerDay;
    if (ms < 0)
        ms += kMsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

QDateTime TDateTime::toQDateTime() const { return QDateTime(date(), time(), Qt::LocalTime); }

TDateTime TDateTime::fromFirebird(int fbDate, unsigned fbTime)
{
    const double days = double(kEpoch.daysTo(kFirebirdEpoch.addDays(fbDate)));
    // 1/10000 s to whole milliseconds.
    const qint64 ms = (qint64(fbTime) + 5) / 10;
    return TDateTime(days + double(ms) / kMsPerDay);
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
    return clock ? clock() : QDateTime::currentDateTime();
}

} // namespace tav
