#pragma once
// The suite's date-time value: days since 1899-12-30 as a double, the fraction being the
// time of day. Conversions keep milliseconds (23:59:59.999 survives a round trip).
//
// A value is a wall-clock time of the installation, not an instant: its date and time are read
// from the value itself (date(), time(), toString(), toWallClock()), so 02:30 on the last Sunday
// of March, which the local zone skips, and both 02:30 of the last Sunday of October show as
// they were stored. Only fromLocalInstant() goes through the time zone: it reads the local
// wall clock at a real instant (now, a file's time).
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <functional>

namespace tav {

class TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double days) : m_value(days) {}

    // The local wall-clock time at the instant dt names (local, UTC or with an offset).
    static TDateTime fromLocalInstant(const QDateTime& dt);
    // The date and time that dt shows, as they stand, without any zone conversion (the
    // counterpart of toWallClock).
    static TDateTime fromWallClock(const QDateTime& dt);
    static TDateTime fromDate(const QDate& d);
    static TDateTime fromTime(const QTime& t); // 0 days plus the time of day
    static TDateTime encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);

    // The current local time through the injectable clock.
    static TDateTime now();
    static TDateTime today();

    constexpr double value() const { return m_value; }
    // The value's date and time in a QDateTime of a zone without summer time (UTC), so that
    // every stored value is a valid QDateTime: for widgets and formatting. It names no instant;
    // never convert it to another zone or to seconds since the epoch.
    QDateTime toWallClock() const;
    // The value's date and time formatted with a QDateTime pattern ("dd.MM.yyyy hh:mm:ss").
    QString toString(const QString& pattern) const;
    QDate date() const;
    QTime time() const;
    int dayNumber() const; // whole days, counted towards zero (-1.25 is day -1, 06:00)

    // Firebird's ISC_TIMESTAMP: days since 1858-11-17 and 1/10000 seconds since midnight.
    static TDateTime fromFirebird(int fbDate, unsigned fbTime);
    void toFirebird(int& fbDate, unsigned& fbTime) const;

    constexpr bool operator==(const TDateTime& o) const = default;
    constexpr auto operator<=>(const TDateTime& o) const = default;
    TDateTime operator+(double days) const { return TDateTime(m_value + days); }
    TDateTime operator-(double days) const { return TDateTime(m_value - days); }
    double operator-(const TDateTime& o) const { return m_value - o.m_value; }

private:
    double m_value = 0.0;
};

// The time that passed from one wall-clock time of the installation to another, in milliseconds
// (negative when to lies before from): the difference of the instants the two name in the local
// zone. A night across the switch to summer time passes an hour less than its clock times say,
// one across the switch back an hour more. A time of the hour the clock skips names the instant
// of the switch; a time of the hour the clock repeats names its first pass (in summer time), so
// the later of two wall-clock times never names the earlier instant.
qint64 MSecsPassed(TDateTime from, TDateTime to);

// The clock every module asks for "now"; tests replace it. The clock names an instant; whether
// it answers in local time, UTC or with an offset, CurrentDateTime gives it in local time.
using ClockFunction = std::function<QDateTime()>;
void SetClock(ClockFunction clock); // an empty function restores the system clock
QDateTime CurrentDateTime();
// The local date and time of CurrentDateTime without making a QDateTime, whose local-time
// conversion reads the time-zone data on every call: for stamps written many times a second.
void CurrentLocalDateTime(QDate& date, QTime& time);

} // namespace tav
