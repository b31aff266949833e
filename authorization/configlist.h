#pragma once
// The authorization list: every granted function with its time model, by area or gate (mode 1)
// or by person (mode 2), from the area links when the installation works with areas, else from
// the gate authorizations. The rows without widgets, and the report built from them.
#include <QList>
#include <QString>

namespace tav {

class TReport;

struct TCfgListRow {
    QString group;     // the value of the group band (area, controller or persid)
    QString groupText; // what the band prints
    QString l1, l2, l3, l4;
};

struct TCfgListHeadings {
    QString heading1;
    QString heading2;
};

TCfgListHeadings ConfigurationListHeadings(bool useArea, int mode);
// The rows of the list in the order printed; function and gate names come from maps read once.
QList<TCfgListRow> ConfigurationListRows(bool useArea, int mode, int transaction = 0);
// The report: page header "Konfiguration" and "Firma : " with the organisation's name, a band per
// group with the headings, detail lines under "Funktion" and "Zeitmodell".
void BuildConfigurationListReport(TReport& report, bool useArea, int mode, int transaction = 0);

} // namespace tav
