/*
 * Asks for a range of days in a modal dialog and shows the alarm log of that range as a report.
 * AskAlarmRange runs the dialog and turns its first two dates into a range, which ShowAlarmList
 * passes to the query, the report and the preview. The same dialog can also purge old log rows:
 * that happens at once on its own button, so cancelling the dialog afterwards does not bring them
 * back.
 */
#include "control/forms/alarmlst.h"

#include "foundation/database.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/messages.h"
#include "foundation/report.h"
#include "foundation/translate.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

TFAlarmLstDlg::TFAlarmLstDlg(QWidget* parent) : TDlgForm(parent) {
    setObjectName(QStringLiteral("TFAlarmLstDlg"));
    setWindowTitle(TranslateText(QStringLiteral("Zeiteingrenzung")));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    FromEdit = new TLongDateEdit(this);
    UntilEdit = new TLongDateEdit(this);
    DeleteEdit = new TLongDateEdit(this);
    for (TDateEdit* e : {FromEdit, UntilEdit, DeleteEdit}) {
        e->Loaded();
        e->SetValue(TDateTime::today());
    }
    form->addRow(TranslateText(QStringLiteral("von Datum")), FromEdit);
    form->addRow(TranslateText(QStringLiteral("bis Datum")), UntilEdit);
    DeleteBox = new QCheckBox(TranslateText(QStringLiteral("Logbuch Einträge löschen")), this);
    form->addRow(DeleteBox);
    OlderLabel = new QLabel(TranslateText(QStringLiteral("älter als")), this);
    form->addRow(OlderLabel, DeleteEdit);
    DeleteButton = new QPushButton(TranslateText(QStringLiteral("Jetzt löschen")), this);
    form->addRow(DeleteButton);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(40);
    layout->addWidget(OKPanel);
    OKPanel->ClickOK = [this](QObject*) { accept(); };
    OKPanel->ClickKO = [this](QObject*) { reject(); };
    connect(DeleteBox, &QCheckBox::toggled, this, &TFAlarmLstDlg::showDelete);
    connect(DeleteButton, &QPushButton::clicked, this, &TFAlarmLstDlg::DeleteNow);
    // The box starts unchecked and has sent no toggled signal yet, so the purge fields are hidden
    // by hand here.
    showDelete(false);
    resize(340, 240);
}

void TFAlarmLstDlg::showDelete(bool on) {
    OlderLabel->setVisible(on);
    DeleteEdit->setVisible(on);
    DeleteButton->setVisible(on);
}

void TFAlarmLstDlg::DeleteNow() {
    // The whole dialog is locked during the purge, so neither a second click nor OK can start
    // anything meanwhile. A database error is shown and then also reaches the line that unlocks
    // it.
    setEnabled(false);
    try {
        PurgeAlarmsUpTo(DeleteEdit->GetValue());
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
    }
    // Clearing the mark fires toggled, which hides the date and the button through showDelete.
    DeleteBox->setChecked(false);
    setEnabled(true);
}

// A cancelled dialog leaves range untouched.
bool AskAlarmRange(TAlarmRange& range, QWidget* parent) {
    TFAlarmLstDlg dlg(parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    range = AlarmRangeOfDays(dlg.FromEdit->GetValue(), dlg.UntilEdit->GetValue());
    return true;
}

void ShowAlarmList(QWidget* parent) {
    TAlarmRange range;
    if (!AskAlarmRange(range, parent))
        return;
    // Taken before the try block, so the folder is put back after a caught database error too.
    const QString folder = QDir::currentPath();
    try {
        TReport report;
        BuildAlarmReport(report, QueryAlarmList(range));
        ShowReportPreview(report, parent);
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
    }
    // The print dialogs may change the current folder.
    QDir::setCurrent(folder);
}

} // namespace tav
