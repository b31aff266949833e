#pragma once
// The check of the master data before a synchronisation: controllers and persons that the key
// table would leave incomplete. The findings are bits; the report lists each as a title and a
// hint line. Without findings the operator is only asked whether to start.
#include <QDateTime>
#include <QStringList>
#include <functional>

namespace tav {

enum PreSyncFinding : int {
    FindingControllerNotReady = 1,
    FindingControllerWithoutNetwork = 2,
    FindingPersonWithoutKey = 4,
    FindingPersonWithoutValidKey = 8,
    FindingPersonWithoutLink = 16,
    FindingEventFunctionWithoutTimeModel = 256,
};

// The findings of the database (transaction 0 of ClientDatabase); database errors are thrown.
int PreSyncFindings();

// The report text for the findings: an empty line, the heading with date and time, two empty
// lines, then per finding its title, its hint and an empty line (all translated).
QStringList PreSyncReport(int findings, const QDateTime& when);

// Shows the report modally; true when the operator chose to transfer.
using PreSyncReportViewer = std::function<bool(const QStringList& report)>;
void SetPreSyncReportViewer(PreSyncReportViewer viewer);

// True when the operator chose to transfer: without findings the question decides, otherwise
// the report viewer (none installed: false). The info window "Überprüfe Daten.." is shown while
// the queries run; a database error closes it and ends the check with false.
bool RunPreSyncCheck();

} // namespace tav
