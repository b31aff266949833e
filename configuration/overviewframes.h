#pragma once
// The overview pages that introduce the branches of the navigation: headline, explanatory
// lines, a line that depends on the user's right and an info box of counts and settings. One
// table describes them all; the form side builds every page from it.
#include <QList>
#include <QString>
#include <QStringList>

namespace tav {

struct OverviewInfoRow {
    enum Source {
        Count,     // the row count of the statement (0 on error)
        FirstText, // the first column of the statement's first row
        Setting,   // a yes/no setting, shown as the translated "Ja" / "Nein"
    };
    QString label;
    Source source = Count;
    QString text; // the statement, or the setting's key
    bool settingDefault = false;
    int left = 180;
    int width = 30;
    bool leftAligned = false;
};

struct OverviewFrame {
    QString pageClass;
    int helpContext = 0;
    QString headline;
    QStringList lines; // the explanatory lines; the rights line follows them
    QString right;
    QString withRight;
    QString withoutRight;
    QString infoCaption; // empty: no info box
    QList<OverviewInfoRow> info;
};

// The seven overview pages of the configuration program.
const QList<OverviewFrame>& OverviewFrames();

// The rights line for the current user.
QString OverviewRightsLine(const OverviewFrame& frame);
// The value of an info row, read now.
QString OverviewInfoValue(const OverviewInfoRow& row);

} // namespace tav
