#pragma once
// Message templates, the three message boxes, the debug trace and the event-log helpers.
// A template is German text in which "|" breaks the line and each "%" takes the next argument;
// the arguments travel as one string joined by "|".
#include <QString>
#include <QStringList>

#include <exception>

namespace tav {

QString ExpandMessage(const QString& templ, const QString& args, bool useCR);
// The same with the arguments already apart: an argument may hold "|" and "%" and shows them as
// they are.
QString ExpandMessageArgs(const QString& templ, const QStringList& args, bool useCR);
// The one-pass expansion of the anti-passback tray program: "%%" is a literal "%".
QString ExpandMessagePass(const QString& templ, const QString& args, bool useCR);

void ShowWarning(const QString& templ, const QString& args = QString());
void ShowInfo(const QString& templ, const QString& args = QString());
bool AskQuestion(const QString& templ, const QString& args = QString());

void DebugTrace(const QString& templ, const QString& args = QString());
// The text of a caught exception; what() is UTF-8 (EDatabaseError carries its message so).
QString ExceptionText(const std::exception& e);
void LogEventError(const QString& source, const QString& message);
void LogEventInfo(const QString& source, const QString& message);

// Which program's message behaviour is in force (set once at program start).
enum class MessageMode {
    Desktop, // boxes through the UI services
    Service, // the service: boxes become event-log entries, a question is logged and answered no
    Pass,    // the tray program: one-pass expansion, no error report to the service keeper
};
void SetMessageMode(MessageMode mode);
MessageMode GetMessageMode();

// Receives the error reports of LogEventError (ERRADD to the service keeper); result ignored.
class IErrorReporter {
public:
    virtual ~IErrorReporter() = default;
    virtual void reportError(const QString& source, const QString& message) = 0;
};
void SetErrorReporter(IErrorReporter* reporter); // not owned; nullptr: no report

} // namespace tav
