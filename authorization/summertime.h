#pragma once
// The summer-time settings: the one row of tbldatetime that tells the controllers whether and
// when to switch between standard and summer time (they learn it through SW.CFG).
#include "foundation/platform/tavdatetime.h"

#include <QString>

namespace tav {

extern const QString DateTimeDialogLock;
constexpr int SummerTimeMinutes = 60;

struct TSummerTimeValues {
    TDateTime summerStart;
    TDateTime summerEnd;
    bool hasStart = false;
    bool hasEnd = false;
    int minutes = SummerTimeMinutes;
    bool autoCalc = true;
    bool useSummerTime = true;
};

// What the page shows.
struct TSummerTimeDisplay {
    enum Mode { NoSummerTime, Automatic, FixedDates };
    Mode mode = FixedDates;
    QString text; // "keine Sommerzeitumstellung" / "autom. Sommerzeitumstellung"
    QString startDate, startTime, endDate, endTime;
};

class TSummerTimeSettings {
public:
    // The row a new database gets: last Sunday of March 02:00, last Sunday of October 03:00.
    static TSummerTimeValues Defaults(int year);
    // Reads the row in the numbered transaction and creates it with the defaults of the current
    // year when it is missing; a row made meanwhile by another workstation is read. False (and a
    // warning) on a database error.
    static bool ReadOrCreate(int transaction, TSummerTimeValues& values);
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
