#pragma once
// The alarm log of the control centre, free of widgets: the rows of tblalarm in a date range with
// the port names, the report built from them ("Alarme": a date band on every new day, one line per
// row) and the purge of old rows.
#include "foundation/platform/tavdatetime.h"

#include <QString>
#include <vector>

namespace tav {

class TReport;

struct TAlarmListRow {
    TDateTime AlarmTime;
    QString ZelId, Action, PortName, UserId, Station;
};

// From the start of the "von" day to the end of the "bis" day.
struct TAlarmRange {
    TDateTime From, Until;
};
TAlarmRange AlarmRangeOfDays(TDateTime fromDay, TDateTime untilDay);

// Rows with From <= alarmtime <= Until, in time order; the port name is empty where no port
// definition matches (line events, removed ports). Throws EDatabaseError.
std::vector<TAlarmListRow> QueryAlarmList(const TAlarmRange& range);
// The report: one list document, A4 portrait, the page header "Alarme" on every page.
void BuildAlarmReport(TReport& report, const std::vector<TAlarmListRow>& rows);
// Deletes every row up to the end of the day, in a transaction of its own committed at once.
// Returns the number of rows removed; throws EDatabaseError (nothing removed then).
int PurgeAlarmsUpTo(TDateTime day);

} // namespace tav
