#include "foundation/messages.h"

#include "foundation/cmdline.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QLocale>
#include <QRegularExpression>
#include <atomic>

namespace tav {
namespace {
std::atomic<MessageMode> g_mode{MessageMode::Desktop};
std::atomic<IErrorReporter*> g_reporter{nullptr};

constexpr qsizetype kMaxTraceLength = 2000;
constexpr qsizetype kMaxEventText = 255;

// Hands out the "|"-separated arguments one by one; empty text once they are used up.
class ArgumentCutter {
public:
    explicit ArgumentCutter(const QString& args) : m_args(args) {}
    QString next()
    {
        if (m_done)
            return QString();
        const qsizetype bar = m_args.indexOf(QLatin1Char('|'), m_pos);
        QString field;
        if (bar < 0) {
            field = m_args.mid(m_pos);
            m_done = true;
        }
        else {
            field = m_args.mid(m_pos, bar - m_pos);
            m_pos = bar + 1;
        }
        return field;
    }

private:
    const QString& m_args;
    qsizetype m_pos = 0;
    bool m_done = false;
};

QString expand(const QString& templ, const QString& args, bool useCR)
{
    return GetMessageMode() == MessageMode::Pass ? ExpandMessagePass(templ, args, useCR)
                                                 : ExpandMessage(templ, args, useCR);
}

// The box text as the user sees it: translated template, arguments inserted, "|" as line breaks.
QString boxText(const QString& templ, const QString& args)
{
    return expand(TranslateText(templ), args, true);
}

// Date and time of a trace line in the locale's short date and its time with seconds (the long
// time pattern without the time zone): trace lines of one minute must stay apart. Traces come
// many a second: the stamp of the last second is kept, with the locale it was made for.
QString traceStamp(const QDate& date, const QTime& time)
{
    struct Stamp {
        QLocale locale{QLocale::c()};
        QString timePattern;
        bool perSecond = false; // the pattern shows no fraction of a second
        QDate date;
        int second = -1;
        QString text;
    };
    thread_local Stamp last;
    const QLocale locale;
    if (last.timePattern.isEmpty() || !(last.locale == locale)) {
        static const QRegularExpression zone(QStringLiteral("\\s*(?<![A-Za-z'])t+(?![A-Za-z'])"));
        last.locale = locale;
        last.timePattern = locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
        last.perSecond = !last.timePattern.contains(QLatin1Char('z'));
        last.second = -1;
    }
    const int second = time.msecsSinceStartOfDay() / 1000;
    if (last.perSecond && last.second == second && last.date == date)
        return last.text;
    last.date = date;
    last.second = second;
    last.text = locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(time, last.timePattern);
    return last.text;
}

} // namespace

QString ExpandMessage(const QString& templ, const QString& args, bool useCR)
{
    return ExpandMessageArgs(templ, args.split(QLatin1Char('|')), useCR);
}

QString ExpandMessageArgs(const QString& templ, const QStringList& args, bool useCR)
{
    // One pass from left to right: inserted arguments are never scanned again, so a "%" inside an
    // argument stays a "%" instead of swallowing the following argument. Missing ones are empty.
    QString out;
    out.reserve(templ.size() + 16 * args.size());
    qsizetype next = 0;
    for (QChar c : templ) {
        if (c == QLatin1Char('|'))
            out += useCR ? QChar(13) : QChar(' ');
        else if (c == QLatin1Char('%'))
            out += next < args.size() ? args[next++] : QString();
        else
            out += c;
    }
    return out;
}

QString ExpandMessagePass(const QString& templ, const QString& args, bool useCR)
{
    ArgumentCutter cutter(args);
    QString out;
    out.reserve(templ.size() + args.size());
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c == QLatin1Char('%')) {
            if (i + 1 < templ.size() && templ[i + 1] == QLatin1Char('%')) {
                out += c;
                ++i;
            }
            else {
                out += cutter.next();
            }
        }
        else if (c == QLatin1Char('|') && useCR) {
            out += QChar(13);
        }
        else {
            out += c;
        }
    }
    return out;
}

void ShowWarning(const QString& templ, const QString& args)
{
    const QString text = boxText(templ, args);
    if (GetMessageMode() == MessageMode::Service) {
        LogEventInfo(GetAppName(), text);
        return;
    }
    Ui().warning(TranslateText(QStringLiteral("Warnung")), text);
}

void ShowInfo(const QString& templ, const QString& args)
{
    const QString text = boxText(templ, args);
    if (GetMessageMode() == MessageMode::Service) {
        LogEventInfo(GetAppName(), text);
        return;
    }
    Ui().information(TranslateText(QStringLiteral("Information")), text);
}

bool AskQuestion(const QString& templ, const QString& args)
{
    if (GetMessageMode() == MessageMode::Service) {
        // Nobody can answer in the service: the question is recorded as an error and answered no.
        LogEventError(GetAppName(), QStringLiteral("Question Eventlog"));
        return false;
    }
    const QString text = boxText(templ, args);
    return Ui().question(TranslateText(QStringLiteral("Frage")), text);
}

void DebugTrace(const QString& templ, const QString& args)
{
    QDate date;
    QTime time;
    CurrentLocalDateTime(date, time);
    QString line = traceStamp(date, time) + QLatin1Char(' ') + expand(templ, args, true);
    line.truncate(kMaxTraceLength);
    EventLog().trace(line);
}

void LogEventError(const QString& source, const QString& message)
{
    EventLog().write(EventType::Error, source.left(kMaxEventText), message.left(kMaxEventText));
    if (GetMessageMode() == MessageMode::Pass) {
        DebugTrace(source, message);
        return;
    }
    DebugTrace(QStringLiteral("LogEventError ") + source + QStringLiteral(" %"), message);
    if (IErrorReporter* reporter = g_reporter.load())
        reporter->reportError(source, message);
}

void LogEventInfo(const QString& source, const QString& message)
{
    EventLog().write(EventType::Information, source.left(kMaxEventText), message.left(kMaxEventText));
    DebugTrace(source + QStringLiteral(" %"), message);
}

void SetMessageMode(MessageMode mode)
{
    g_mode.store(mode);
}

MessageMode GetMessageMode()
{
    return g_mode.load();
}

void SetErrorReporter(IErrorReporter* reporter)
{
    g_reporter.store(reporter);
}

QString ExceptionText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace tav
