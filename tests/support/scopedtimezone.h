#pragma once
// Runs one scope in a named time zone (TZ), whatever zone the suite runs in, and puts the previous
// zone back when the scope ends. Tests of the summer-time Sundays use it so that the last Sunday
// of March skips 02:00-03:00 and the last Sunday of October repeats it also in a run under UTC.
// Processes started inside the scope inherit the zone.
//
//   ScopedTimeZone berlin("Europe/Berlin");
#include <QByteArray>
#include <QtGlobal>

#include <time.h>

namespace tav::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_had;
    QByteArray m_previous;
};

} // namespace tav::test
