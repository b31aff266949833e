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
    bool IsAdmin() const { return outcome == Admin; }
    bool Succeeded() const { return outcome == Person || outcome == Admin; }
};

// What OK of the identification dialog decides. asAdmin: the shared login (login) and then the
// right, else the warning "Sie haben keine Berechtigung das Programm zu starten" and Terminate.
// Otherwise the code is looked up as a key; unknown: information "Ungültige Berechtigung".
TIdentification CheckIdentification(const QString& code, bool asAdmin, const std::function<bool()>& login);

// The session loop: identify, and show the session when it succeeded; repeated in central mode
// until an administrator session has run or the program is to end. In workstation mode one
// identification ends the loop.
void RunSessions(bool workstation, const std::function<TIdentification()>& identify,
                 const std::function<void(bool isAdmin, const QString& persId)>& showSession);

} // namespace tav
