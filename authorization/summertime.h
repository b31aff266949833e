#pragma once
// The summer-time settings as the date page shows and edits them; the row itself and its defaults
// are foundation/summertimerow.h.
#include "foundation/summertimerow.h"

#include <QString>

namespace tav {

extern const QString DateTimeDialogLock;

// What the page shows.
struct TSummerTimeDisplay {
    enum Mode { NoSummerTime, Automatic, FixedDates };
    Mode mode = FixedDates;
    QString text; // "keine Sommerzeitumstellung" / "autom. Sommerzeitumstellung"
    QString startDate, startTime, endDate, endTime;
};

// Defaults and ReadOrCreate come with the row.
class TSummerTimeSettings : public TSummerTimeRow {
public:
    // The dialog's values: dates of an earlier year are replaced by this year's Sundays.
    static TSummerTimeValues DialogValues(const TSummerTimeValues& stored, int currentYear);
    // The close check of the dialog (OK and Cancel): with the automatic switch off the end date
    // must be later than the start date ("Startdatum ist grösser als Enddatum").
    static bool CheckClose(bool autoCalc, TDateTime startDate, TDateTime endDate);
    // Writes the row in transaction 1 and queues action 3 for all controllers. A failure warns
    // "Datensatz kann nicht gepeichert werden", rolls transaction 1 back and gives false.
    static bool Save(const TSummerTimeValues& values);
    // The page's display for the current year.
    static TSummerTimeDisplay Display(const TSummerTimeValues& stored, int currentYear);
};

} // namespace tav
