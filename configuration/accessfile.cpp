// The reader of the earlier program's Access database. The file is read by the reader program
// (configuration/accessreader.h) in a child process with a memory, processor-time and wall-time
// limit: a damaged file that makes the reading library crash, loop or grow ends that process,
// and the import refuses the file with the reason.
#include "configuration/accessreader.h"
#include "configuration/legacyimport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <mutex>

#include <sys/resource.h>

namespace tav {
namespace {

using namespace accessreader;

const QString CancelledText = QStringLiteral("Das Lesen der Datei wurde abgebrochen");

// The reason of a refused run: the last line the reader wrote on standard error.
QString lastLine(const QByteArray& text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
}

class TAccessFile : public TAccessSource {
public:
    TAccessFile(const QString& program, const TAccessReaderLimits& limits) : m_program(program), m_limits(limits) {}

    bool Open(const QString& fileName, QString& error) override
    {
        // The file is opened by the reader only: an open that blocks holds that process, which
        // the time limit and a cancel end, never this one.
        m_fileName.clear();
        QList<QByteArray> records;
        if (!run({QString::fromLatin1(OpenSwitch), fileName}, records, error) || !parse(records, nullptr, error))
            return false;
        m_fileName = fileName;
        return true;
    }

    bool ReadTable(const QString& table, QList<TSourceRow>& rows, QString& error) override
    {
        rows.clear();
        QList<QByteArray> records;
        if (m_fileName.isEmpty() || !run({m_fileName, table}, records, error) || !parse(records, &rows, error)) {
            rows.clear();
            return false;
        }
        return true;
    }

protected:
    void cancelRequested() override
    {
        std::lock_guard<std::mutex> lock(m_waitLock);
        if (m_wait)
            QMetaObject::invokeMethod(m_wait, m_onCancel, Qt::QueuedConnection);
    }

private:
    // Why a run was ended before the reader ended by itself.
    enum class Ended { No, Cancelled, TimedOut, TooMuch };

    // Runs the reader within the limits; true with its output lines when it ended well. The
    // calling thread waits in an event loop, which the reader's output and end, the wall-time
    // limit and a cancel from any thread end.
    bool run(const QStringList& arguments, QList<QByteArray>& records, QString& error)
    {
        const TAccessReaderLimits limits = m_limits;
        if (Cancelled()) {
            error = CancelledText;
            return false;
        }
        QProcess reader;
        reader.setChildProcessModifier([limits] {
            // After fork, before exec: only async-signal-safe calls.
            const rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
            const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds + 1)};
            const rlimit core{0, 0};
            ::setrlimit(RLIMIT_AS, &memory);
            ::setrlimit(RLIMIT_CPU, &cpu);
            ::setrlimit(RLIMIT_CORE, &core);
        });
        reader.setProcessChannelMode(QProcess::SeparateChannels);
        QEventLoop loop;
        QByteArray out, err;
        Ended ended = Ended::No;
        const auto end = [&](Ended why) {
            if (ended == Ended::No)
                ended = why;
            reader.kill(); // its end quits the loop
        };
        QObject::connect(&reader, &QProcess::readyReadStandardOutput, &loop, [&] {
            out += reader.readAllStandardOutput();
            if (out.size() > limits.outputBytes)
                end(Ended::TooMuch);
        });
        QObject::connect(&reader, &QProcess::readyReadStandardError, &loop,
                         [&] { err = (err + reader.readAllStandardError()).right(4096); });
        QObject::connect(&reader, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&reader, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                loop.quit();
        });
        QTimer wallTime;
        wallTime.setSingleShot(true);
        QObject::connect(&wallTime, &QTimer::timeout, &loop, [&] { end(Ended::TimedOut); });
        {
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_wait = &loop;
            m_onCancel = [&] { end(Ended::Cancelled); };
        }
        const auto unregister = qScopeGuard([this] {
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_wait = nullptr;
            m_onCancel = nullptr;
        });
        reader.start(m_program, arguments, QIODevice::ReadOnly);
        wallTime.start(qint64(limits.wallSeconds) * 1000);
        if (Cancelled()) // before the wait was registered
            end(Ended::Cancelled);
        if (reader.state() != QProcess::NotRunning)
            loop.exec();
        if (reader.error() == QProcess::FailedToStart) {
            error = QStringLiteral("Das Leseprogramm %1 kann nicht gestartet werden (%2)").arg(m_program, reader.errorString());
            return false;
        }
        out += reader.readAllStandardOutput();
        err = (err + reader.readAllStandardError()).right(4096);
        if (ended == Ended::No && out.size() > limits.outputBytes)
            ended = Ended::TooMuch;
        switch (ended) {
        case Ended::Cancelled:
            error = CancelledText;
            return false;
        case Ended::TimedOut:
            error = QStringLiteral("Das Lesen der Datei dauerte länger als %1 Sekunden").arg(limits.wallSeconds);
            return false;
        case Ended::TooMuch:
            error = QStringLiteral("Die Datei liefert mehr als %1 MB Daten").arg(limits.outputBytes >> 20);
            return false;
        case Ended::No:
            break;
        }
        if (reader.exitStatus() != QProcess::NormalExit) {
            error = QStringLiteral("Das Lesen der Datei brach ab (beschädigte Datei, Speicher- oder Rechenzeitgrenze)");
            return false;
        }
        if (reader.exitCode() == ReaderExitRefused && !lastLine(err).isEmpty()) {
            error = lastLine(err);
            return false;
        }
        if (reader.exitCode() != 0) {
            error = QStringLiteral("Das Leseprogramm endete mit dem Code %1").arg(reader.exitCode());
            return false;
        }
        records = out.split('\n');
        return true;
    }

    // The records of a complete run: the columns (for a table), rows with one value per
    // column, and the end record with their number as the last line.
    static bool parse(const QList<QByteArray>& records, QList<TSourceRow>* rows, QString& error)
    {
        const QString incomplete = QStringLiteral("Die Daten des Leseprogramms sind unvollständig");
        auto fieldsOf = [](const QByteArray& line, const char* tag, QList<QByteArray>& fields) {
            fields = line.split(FieldSeparator);
            if (fields.takeFirst() != tag)
                return false;
            for (QByteArray& f : fields)
                f = QByteArray::fromPercentEncoding(f);
            return true;
        };
        // The output ends with a line feed: the last piece is empty.
        if (records.size() < 2 || !records.last().isEmpty()) {
            error = incomplete;
            return false;
        }
        QList<QByteArray> fields;
        const qsizetype endAt = records.size() - 2;
        bool ok = fieldsOf(records[endAt], EndTag, fields) && fields.size() == 1;
        const qsizetype count = ok ? fields.first().toLongLong(&ok) : 0;
        if (!rows) {
            ok = ok && endAt == 0 && count == 0;
        } else {
            QStringList names;
            ok = ok && endAt >= 1 && count == endAt - 1 && fieldsOf(records[0], ColumnsTag, fields) && !fields.isEmpty();
            for (const QByteArray& name : std::as_const(fields))
                names << QString::fromLatin1(name).toLower();
            for (qsizetype i = 1; ok && i < endAt; ++i) {
                ok = fieldsOf(records[i], RowTag, fields) && fields.size() == names.size();
                TSourceRow row;
                for (qsizetype c = 0; ok && c < names.size(); ++c)
                    row.insert(names[c], QString::fromUtf8(fields[c]));
                *rows << row;
            }
        }
        if (!ok)
            error = incomplete;
        return ok;
    }

    QString m_program;
    TAccessReaderLimits m_limits;
    QString m_fileName;
    // The wait of the run under way and what a cancel does there (in the wait's thread).
    std::mutex m_waitLock;
    QEventLoop* m_wait = nullptr;
    std::function<void()> m_onCancel;
};

} // namespace

QString AccessReaderProgram()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(ReaderProgram);
}

std::unique_ptr<TAccessSource> MakeAccessFileSource(const QString& program, const TAccessReaderLimits& limits)
{
    return std::make_unique<TAccessFile>(program.isEmpty() ? AccessReaderProgram() : program, limits);
}

} // namespace tav
