#pragma once
// The time protocol (a report of day lines per person) and the export of the day tables as a
// semicolon-separated text file. Both are built from TTimeRecorder::BuildDayTable.
#include "timerec/timecore.h"

#include <QString>
#include <QStringList>

namespace tav {

class TReport;

// Day lines the protocol puts on one page below its header.
constexpr int TimeProtocolDaysPerPage = 50;
// Days with this many intervals or more are marked with a bold "X" (only four pairs are shown).
constexpr int TimeProtocolMarkIntervals = 5;
constexpr int TimeProtocolShownPairs = 4;

// One export line: date;persid;firstname;lastname;HH:MM then start;end per interval. A ";" or a
// line break inside the id or a name becomes a blank.
QString ExportLine(const TDayEntry& day, const QString& firstName, const QString& lastName);

// Writes the export of every person over the period (overwriting the file); false when the file
// cannot be written.
bool WriteTimeExport(const QString& fileName, TDateTime until, TDateTime from);

// The save dialog "Speichere Exportdatei" (Export.txt in My Documents), the file and the
// information "Datei % wurde erfolgreich angelegt"; false on cancel or a write failure.
bool ExportTimes(TDateTime until, TDateTime from);

// The time protocol of the persons over the period as report documents, one per page, every
// person from a new page. printedAt is shown in the title band.
void BuildTimeProtocol(TReport& report, const QStringList& persIds, TDateTime until, TDateTime from, TDateTime printedAt);

} // namespace tav
