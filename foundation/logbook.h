#pragma once
// The program logbook: who entered and left the management programs, one row of TBLLOG each.
#include <QString>

namespace tav {

// Event type of an alarm e-mail that TavControl could not send before it ended (the action
// column names the port and the reason).
constexpr int LogbookMailNotSent = 5;
constexpr int LogbookActionSize = 50; // TBLLOG.ZELID, the action text

// Writes one row in its own transaction 11 (translog): the action ("Enter", "Exit") in ZELID,
// the current user of UserRights (else the translated "unbekannt"), the event type, the action
// code (1 success, 2 failure) and the current time. A failure shows the error text in a warning,
// rolls back and returns false; the entry is lost and the caller goes on.
bool WriteLogbook(const QString& Action, int EvtType, int ActionCode);

} // namespace tav
