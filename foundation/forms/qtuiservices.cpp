/*
 * Answers the program's requests for messages, questions, input and file names. Each request first
 * goes to toConsole; when that has written the text to stderr, the method returns its fixed answer
 * at once, otherwise it opens a modal Qt dialog and waits. The output is chosen once, when the
 * service object is built, but a requested termination switches a program with a screen to stderr
 * as well.
 */
#include "foundation/forms/qtuiservices.h"

#include "foundation/startup.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdio>

namespace tav {
namespace {
// Null when none of the program's windows is active; the dialog then opens as a window of its own.
QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

QMessageBox::StandardButton showBox(const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::NoIcon, caption, ToDisplayText(text), buttons, dialogParent());
    box.setDefaultButton(defaultButton);
    // Without this Qt guesses the format, and a text that looks like HTML would be shown as
    // markup.
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}
} // namespace

QString ToDisplayText(const QString& text)
{
    QString out = text;
    // The pair goes first: replacing single CRs first would turn "a\r\nb" into two line breaks.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QtUiServices::Output QtUiServices::OutputOfPlatform()
{
    // The name is empty before the application object exists, which would give Screen.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ? Output::Console
                                                                                          : Output::Screen;
}

bool QtUiServices::toConsole(const QString& caption, const QString& text, const char* answer) const
{
    // A program that ends on SIGTERM or SIGINT says what it still has to say on stderr: nobody
    // may be there to click a box (the demo's Ctrl+C ends the database service with it).
    if (m_output != Output::Console && !TerminationRequested())
        return false;
    // Caption "Setup", text "Continue?" and answer "Nein" give "Setup: Continue? [Nein]".
    const QString line = caption + QStringLiteral(": ") + ToDisplayText(text) + QStringLiteral(" [") +
                         QString::fromLatin1(answer) + QStringLiteral("]\n");
    std::fputs(line.toLocal8Bit().constData(), stderr);
    // Flushed so that the line is out even if the program ends right after it.
    std::fflush(stderr);
    return true;
}

void QtUiServices::warning(const QString& caption, const QString& text)
{
    if (!toConsole(caption, text, "OK"))
        showBox(caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtUiServices::information(const QString& caption, const QString& text)
{
    if (!toConsole(caption, text, "OK"))
        showBox(caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

// The two outputs differ in their default: Enter in the box means Yes, while the console answers
// No.
bool QtUiServices::question(const QString& caption, const QString& text)
{
    if (toConsole(caption, text, "Nein"))
        return false;
    return showBox(caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// value is the text offered as well as the result. It changes only on OK; after a cancel or on the
// console the caller keeps what it passed in.
bool QtUiServices::inputText(const QString& caption, const QString& prompt, QString& value, bool password)
{
    if (toConsole(caption, prompt, "Abbrechen"))
        return false;
    bool ok = false;
    const QString result = QInputDialog::getText(dialogParent(), caption, ToDisplayText(prompt),
                                                 password ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = result;
    return ok;
}

// An empty name means cancelled, on the console as in Qt's dialog. The console line shows the
// folder in place of a message text.
QString QtUiServices::openFileName(const QString& caption, const QString& folder, const QString& filter)
{
    if (toConsole(caption, folder, "Abbrechen"))
        return QString();
    return QFileDialog::getOpenFileName(dialogParent(), caption, folder, filter);
}

QString QtUiServices::saveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    if (toConsole(caption, folder, "Abbrechen"))
        return QString();
    // The callers decide themselves what happens to an existing file: no overwrite question here.
    return QFileDialog::getSaveFileName(dialogParent(), caption, folder, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtUiServices::selectFolder(const QString& caption, const QString& folder)
{
    if (toConsole(caption, folder, "Abbrechen"))
        return QString();
    return QFileDialog::getExistingDirectory(dialogParent(), caption, folder);
}

void InstallQtUiServices()
{
    // Built at the first call, so the platform is asked only then. SetUiServices gets a pointer,
    // and the static object stays valid after this function returns.
    static QtUiServices services(QtUiServices::OutputOfPlatform());
    SetUiServices(&services);
}

} // namespace tav
