/*
 * Routes log entries and trace lines to one current sink, which callers get from EventLog() and
 * SetEventLog swaps through an atomic pointer. While that pointer is null, entries go to syslog
 * and traces to stderr. Both implementations take their own mutex on each call, so threads may
 * share them.
 */
#include "foundation/platform/eventlog.h"

#include <QMutexLocker>
#include <atomic>
#include <cstdio>
#include <syslog.h>

namespace tav {
namespace {
class SystemEventLog : public IEventLog {
public:
    void write(EventType type, const QString& source, const QString& message) override
    {
        const QByteArray ident = source.left(255).toUtf8();
        const QByteArray text = message.left(255).toUtf8();
        QMutexLocker lock(&m_mutex);
        // openlog keeps the pointer to ident instead of copying the text, so ident must live until
        // closelog. The lock keeps another thread's write from replacing this process-wide state
        // in between.
        openlog(ident.constData(), LOG_PID, LOG_USER);
        // The fixed "%s" keeps percent signs in the message from being read as format directives.
        syslog(type == EventType::Error ? LOG_ERR : LOG_INFO, "%s", text.constData());
        closelog();
    }
    void trace(const QString& line) override
    {
        const QByteArray text = line.toUtf8();
        QMutexLocker lock(&m_mutex);
        std::fprintf(stderr, "%s\n", text.constData());
    }

private:
    QMutex m_mutex;
};

SystemEventLog g_system;
std::atomic<IEventLog*> g_current{nullptr};
} // namespace

IEventLog& EventLog()
{
    IEventLog* log = g_current.load();
    return log ? *log : g_system;
}

void SetEventLog(IEventLog* log) { g_current.store(log); }

void CapturingEventLog::write(EventType type, const QString& source, const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_entries.append({type, source, message});
}

void CapturingEventLog::trace(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    m_traces.append(line);
}

QList<CapturingEventLog::Entry> CapturingEventLog::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QStringList CapturingEventLog::traces() const
{
    QMutexLocker lock(&m_mutex);
    return m_traces;
}

void CapturingEventLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_traces.clear();
}

} // namespace tav
