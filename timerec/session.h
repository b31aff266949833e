#pragma once
// The identification of a time-recording session and the session loop of the program.
#include <QString>

#include <functional>

namespace tav {

// The right an administrator needs to use the program.
inline const QString TimeRecRightName = QStringLiteral("TavTimeRec");
// A typed text longer than this was entered by a reader: the dialog submits itself.
constexpr int TimeRecReaderCodeLength = 15;

struct TIdentification {
    enum Outcome {
        Person,    // PersId identified by a key code
        Admin,     // an administrator with the right logged in
        Refused,   // cancelled, unknown code or failed login: the next identification may follow
        Terminate, // an administrator without the right: the program ends
    };
    Outcome outcome = Refused;
    QString PersId;
    bool WrongCode = false; // refused because the code is unknown or no code at all
    bool IsAdmin() const { return outcome == Admin; }
    bool Succeeded() const { return outcome == Person || outcome == Admin; }
};

// What OK of the identification dialog decides. asAdmin: the shared login (login) and then the
// right, else the warning "Sie haben keine Berechtigung das Programm zu starten" and Terminate.
// Otherwise the code is looked up as a key; unknown, empty or with a character that is no
// hexadecimal digit (never read as 0: "12x4" is not 1204): information "Ungültige Berechtigung".
TIdentification CheckIdentification(const QString& code, bool asAdmin, const std::function<bool()>& login);

// The wait before the next identification after wrong codes in a row: a second more after each
// wrong code, at most half a minute, so that codes cannot be tried one after the other.
constexpr int WrongCodeDelayStepMs = 1000;
constexpr int WrongCodeDelayMaxMs = 30000;
int WrongCodeDelayMs(int wrongCodesInARow);
// Waits while the program goes on processing its events (repaints, the termination request).
void WaitProcessingEvents(int ms);
// The wait after a wrong code: the info window says that and how long it waits meanwhile.
QString WrongCodeWaitText(int ms);
void WaitAfterWrongCode(int ms);

// The session loop: identify, and show the session when it succeeded; repeated in central mode
// until an administrator session has run or the program is to end. In workstation mode one
// identification ends the loop. After a wrong code the loop waits (wait(ms)) before the next
// identification; a successful one starts the count afresh.
void RunSessions(bool workstation, const std::function<TIdentification()>& identify,
                 const std::function<void(bool isAdmin, const QString& persId)>& showSession,
                 const std::function<void(int ms)>& wait = WaitAfterWrongCode);

} // namespace tav
