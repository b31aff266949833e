#pragma once
// Event log (syslog) and trace output (stderr) behind one interface; tests install a
// CapturingEventLog to see both.
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace tav {

enum class EventType { Error, Information };

class IEventLog {
public:
    virtual ~IEventLog() = default;
    // One entry: source (at most 255 characters) and one message string (at most 255 characters).
    virtual void write(EventType type, const QString& source, const QString& message) = 0;
    // One finished trace line (date prefix already added, already cut).
    virtual void trace(const QString& line) = 0;
};

// Never null: the system one (syslog + stderr) unless another is installed. Thread-safe to call.
IEventLog& EventLog();
void SetEventLog(IEventLog* log); // nullptr restores the system log; not owned

class CapturingEventLog : public IEventLog {
public:
    struct Entry {
        EventType type;
        QString source;
        QString message;
    };
    void write(EventType type, const QString& source, const QString& message) override;
    void trace(const QString& line) override;
    QList<Entry> entries() const;
    QStringList traces() const;
    void clear();

private:
    mutable QMutex m_mutex;
    QList<Entry> m_entries;
    QStringList m_traces;
};

class ScopedCapturingEventLog : public CapturingEventLog {
public:
    ScopedCapturingEventLog() { SetEventLog(this); }
    ~ScopedCapturingEventLog() override { SetEventLog(nullptr); }
};

} // namespace tav
