#pragma once
// The one row of tbldatetime: whether and when the controllers switch between standard and
// summer time (they learn it through SW.CFG). A database gets the row with the defaults at the
// first start of a program (the schema upgrade makes it when it is missing); the date page edits
// it (authorization/summertime.h).
#include "foundation/platform/tavdatetime.h"

namespace tav {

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

class TSummerTimeRow {
public:
    // The row a new database gets: automatic switch, last Sunday of March 02:00, last Sunday of
    // October 03:00.
    static TSummerTimeValues Defaults(int year);
    // Reads the row in the numbered transaction and creates it with the defaults of the current
    // year when it is missing; a row made meanwhile by another workstation is read. False (and a
    // warning) on a database error.
    static bool ReadOrCreate(int transaction, TSummerTimeValues& values);
};

} // namespace tav
