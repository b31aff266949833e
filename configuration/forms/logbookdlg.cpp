/*
 * Asks for a date span and shows the logbook of that span, or the list of groups, in the report
 * preview. The same dialog can delete old entries: its check box unfolds a date and a button,
 * which act at once and do not wait for OK. AskLogbookRange opens the dialog under its lock and
 * fills the range, and PrintLogbook builds the report from it. PrintGroupList needs no input and
 * goes straight to the preview.
 */
#include "configuration/forms/logbookdlg.h"

#include "configuration/forms/protocoldlg.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/infowindow.h"
#include "foundation/locks.h"
#include "foundation/messages.h"

#include <QApplication>
#include <QGridLayout>
#include <QPushButton>

namespace tav {

namespace {
constexpr int kHeightWithDeletion = 290;
constexpr int kHeightWithoutDeletion = 200;
} // namespace

TFLogLstDlg::TFLogLstDlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("FLogLstDlg"));
    setWindowTitle(QStringLiteral("Zeiteingrenzung"));
    HelpContext = 102;
    auto* grid = new QGridLayout(this);
    grid->setSizeConstraint(QLayout::SetNoConstraint); // the form's height is set, not its layout's
    EdVon = new TLongDateEdit(this);
    EdVon->setObjectName(QStringLiteral("EdVon"));
    EdBis = new TLongDateEdit(this);
    EdBis->setObjectName(QStringLiteral("EdBis"));
    grid->addWidget(new TSLabel(QStringLiteral("von Datum"), this), 0, 0);
    grid->addWidget(EdVon, 0, 1);
    grid->addWidget(new TSLabel(QStringLiteral("bis Datum"), this), 1, 0);
    grid->addWidget(EdBis, 1, 1);
    CbDelete = new TSCheckBox(QStringLiteral("Logbuch Einträge löschen"), this);
    CbDelete->setObjectName(QStringLiteral("CbDelete"));
    grid->addWidget(CbDelete, 2, 0, 1, 2);
    auto* older = new TSLabel(QStringLiteral("älter als"), this);
    EdOlder = new TLongDateEdit(this);
    EdOlder->setObjectName(QStringLiteral("EdOlder"));
    BtnDeleteNow = new QPushButton(TranslateText(QStringLiteral("Jetzt löschen")), this);
    BtnDeleteNow->setObjectName(QStringLiteral("BtnDeleteNow"));
    grid->addWidget(older, 3, 0);
    grid->addWidget(EdOlder, 3, 1);
    grid->addWidget(BtnDeleteNow, 4, 1);
    // The label belongs to the list too, so that it disappears together with the field and the
    // button it describes.
    m_deleteControls = {older, EdOlder, BtnDeleteNow};
    grid->setRowStretch(5, 1);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumSize(220, 45);
    grid->addWidget(OKPanel, 6, 0, 1, 2);

    const TDateTime today = TDateTime::today();
    for (TLongDateEdit* edit : {EdVon, EdBis, EdOlder})
        edit->SetValue(today);
    auto showDeletion = [this](bool on) {
        for (QWidget* w : m_deleteControls)
            w->setVisible(on);
        resize(width(), on ? kHeightWithDeletion : kHeightWithoutDeletion);
    };
    connect(CbDelete, &QCheckBox::toggled, this, showDeletion);
    connect(BtnDeleteNow, &QPushButton::clicked, this, [this] { DeleteNow(); });
    resize(360, kHeightWithoutDeletion);
    // The box starts unchecked, so no toggled signal comes to hide the controls; this first call
    // does it.
    showDeletion(false);
}

void TFLogLstDlg::AfterRestore()
{
    resize(width(), CbDelete->isChecked() ? kHeightWithDeletion : kHeightWithoutDeletion);
}

void TFLogLstDlg::DeleteNow()
{
    setEnabled(false);
    DeleteLogbookUpTo(EdOlder->GetValue());
    setEnabled(true);
    // Unchecking fires toggled, which folds the deletion part away and shrinks the window to 200
    // again.
    CbDelete->setChecked(false);
}

bool AskLogbookRange(TLogbookRange& range)
{
    TDialogLockGuard lock(LogbookDialogLock);
    if (!lock.Locked())
        return false;
    TFLogLstDlg dlg(QApplication::activeWindow());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Written only after OK: when the lock is held elsewhere or the dialog is cancelled, the
    // caller's range stays as it was.
    range = ConfirmLogbookRange(dlg.EdVon->GetValue(), dlg.EdBis->GetValue());
    return true;
}

bool PrintLogbook()
{
    TLogbookRange range;
    if (!AskLogbookRange(range))
        return false;
    try {
        TReport report;
        report.AddList(LogbookListDocument(range));
        ShowReportPreview(report, QApplication::activeWindow());
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Logbuch: %"), e.message());
    }
    // True says that a span was confirmed, not that a report appeared: a database error goes to
    // the trace only.
    return true;
}

void PrintGroupList()
{
    try {
        TReport report;
        {
            // The inner block ends the notice before the preview opens; in the outer scope it
            // would last as long as the preview call.
            TInfoWindowScope info(QStringLiteral("Bericht wird vorbereitet"));
            report.AddList(GroupListDocument());
        }
        ShowReportPreview(report, QApplication::activeWindow());
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Personengruppen: %"), e.message());
    }
}

} // namespace tav
