#pragma once
// The logbook list (tbllog over a span of days, with the deletion of old entries) and the list of
// person groups with their members, without widgets.
#include "foundation/platform/tavdatetime.h"
#include "foundation/report.h"

#include <QString>

#include <memory>

namespace tav {

extern const QString LogbookDialogLock; // "Logbuch"
extern const QString FailAccessKey;     // "Failaccess"

// The name of a logbook event type 1 to 5 ("Anmeldung", ..., "EMail nicht gesendet"),
// translated; empty for others.
QString LogbookEventName(int evttype);
// The "Eigenschaften" of an entry: "OK"/"ungültig" for types 1 and 2, zelid ":" and the queue
// action's name for 3 and 4, the row's text (port and reason) for an alarm mail not sent, empty
// for others.
QString LogbookActionText(int evttype, int actionfield, const QString& zelid);

// The span of the chosen days (start of the first, end of the last); confirming it clears the
// warning flag of refused logins.
struct TLogbookRange {
    TDateTime start;
    TDateTime end;
};
TLogbookRange ConfirmLogbookRange(TDateTime fromDay, TDateTime toDay);

// Deletes every logbook entry up to the end of the day in transaction 5 (committed also when the
// deletion fails; the error is warned). The rows deleted, -1 on failure.
int DeleteLogbookUpTo(TDateTime day);

// The list `TFLogLst` of the span: a group per day, "Uhrzeit", "Benutzer", "Aktion", "Eigenschaften".
std::shared_ptr<TListDocument> LogbookListDocument(const TLogbookRange& range);

// The list `TFGroupLst`: a group per person group with its members.
extern const QString GroupListQuery;
std::shared_ptr<TListDocument> GroupListDocument();

} // namespace tav
