/*
 * Starts two programs and counts down to the restart of one of them. NotaboxParameters puts the
 * message text first, the order in which TRestartCountdown takes its parameters apart: the rest
 * goes to TavPass unchanged on Restart. Both starts run through startProgram, which traces a
 * failure, and a process-wide flag limits StartNotabox to one attempt.
 */
#include "antipassback/notabox.h"

#include "foundation/messages.h"
#include "foundation/platform/processstart.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>

namespace tav {

const QString NotaboxProgramName = QStringLiteral("Notabox");
const QString TavPassProgramName = QStringLiteral("TavPass");
const QString TavPassAbortedText = QStringLiteral("Programm Tavpass wurde abgebrochen");

namespace {
std::atomic_bool notaboxStarted{false};

bool startProgram(const QString& folder, const QString& program, const QStringList& parameters)
{
    const QString file = ProgramInFolder(folder, program);
    const int code = ProcessStarter().start(file, parameters, QString(), false);
    if (code != 0)
        DebugTrace(QStringLiteral("Cannot start % (%)"), file + QLatin1Char('|') + QString::number(code));
    return code == 0;
}
} // namespace

QString ProgramInFolder(const QString& folder, const QString& program)
{
    const QString path = QDir(folder).filePath(program);
    const QFileInfo info(path);
    return !folder.isEmpty() && info.isFile() && info.isExecutable() ? path : program;
}

TRestartCountdown::TRestartCountdown(const QStringList& parameters)
{
    // An empty list leaves the text empty, and Restart then passes no parameters.
    if (!parameters.isEmpty()) {
        m_text = parameters.first();
        m_restartParameters = parameters.mid(1);
    }
}

bool TRestartCountdown::Step()
{
    // The count stops at 0, so further calls keep returning true. From 60 the first call shows 59
    // and the 60th shows 0.
    if (m_remaining > 0)
        --m_remaining;
    m_countdownText = TranslateText(QStringLiteral("Neustart in ")) + QString::number(m_remaining) +
                      TranslateText(QStringLiteral(" Sekunden"));
    return m_remaining == 0;
}

bool TRestartCountdown::Restart(const QString& folder) const
{
    QString joined;
    for (const QString& p : m_restartParameters)
        joined += QLatin1Char(' ') + p;
    DebugTrace(QStringLiteral("Parameter :%"), joined);
    return startProgram(folder, TavPassProgramName, m_restartParameters);
}

QStringList NotaboxParameters(const QString& plantPassword, const QString& user, const QString& password)
{
    return {TavPassAbortedText, QStringLiteral("USRID=") + plantPassword, QStringLiteral("USER=") + user,
            QStringLiteral("PASSWORD=") + password};
}

bool StartNotabox(const QString& folder, const QString& plantPassword, const QString& user, const QString& password)
{
    // Reading and setting the flag is one atomic step, so two threads cannot both get through. It
    // is set before the start, so a failed start also uses up the attempt.
    if (notaboxStarted.exchange(true))
        return false;
    return startProgram(folder, NotaboxProgramName, NotaboxParameters(plantPassword, user, password));
}

void ResetNotaboxStart()
{
    notaboxStarted = false;
}

} // namespace tav
