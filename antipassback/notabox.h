#pragma once
// The message window's rules: the countdown to the restart of the tray collector and the start of
// both programs. Every parameter travels as one argument, blanks included.
#include <QString>
#include <QStringList>

namespace tav {

extern const QString NotaboxProgramName;  // "Notabox"
extern const QString TavPassProgramName;  // "TavPass"
extern const QString TavPassAbortedText;  // "Programm Tavpass wurde abgebrochen"
constexpr int NotaboxCountdownSeconds = 60;

// The program file: the one in the folder when it exists there, else the bare name for the
// search path.
QString ProgramInFolder(const QString& folder, const QString& program);

class TRestartCountdown {
public:
    // The command-line parameters after the program name: the text, then what TavPass gets.
    explicit TRestartCountdown(const QStringList& parameters);

    QString Text() const { return m_text; }
    QString CountdownText() const { return m_countdownText; } // empty until the first step
    int Remaining() const { return m_remaining; }
    QStringList RestartParameters() const { return m_restartParameters; }

    // One second down; true when the countdown has reached 0.
    bool Step();
    // Starts TavPass (traced "Parameter :" with the parameters joined); false when the start failed.
    bool Restart(const QString& folder) const;

private:
    QString m_text;
    QString m_countdownText;
    QStringList m_restartParameters;
    int m_remaining = NotaboxCountdownSeconds;
};

// The parameters TavPass hands to Notabox when it ends after a fatal controller error.
QStringList NotaboxParameters(const QString& plantPassword, const QString& user, const QString& password);
// Starts Notabox from the folder once per run; later calls start nothing and give false.
bool StartNotabox(const QString& folder, const QString& plantPassword, const QString& user, const QString& password);
void ResetNotaboxStart(); // tests: the next call starts again

} // namespace tav
