#include "configuration/forms/alarmdlg.h"

#include "configuration/forms/protocoldlg.h"
#include "configuration/protocolquery.h"
#include "foundation/datehelpers.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tav {

Tfalarmdlg::Tfalarmdlg(int kind, QWidget* parent) : TDlgForm(parent), m_kind(kind == 1 ? 1 : 0)
{
    setObjectName(QStringLiteral("falarmdlg"));
    setWindowTitle(AlarmCaption(m_kind));
    HelpContext = 902;
    auto* main = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new TSLabel(QStringLiteral("Auswahl aus"), this));
    CbZeit = new TSCheckBox(QStringLiteral("Zeit"), this);
    CbZeit->setObjectName(QStringLiteral("CbZeit"));
    CbSteuerung = new TSCheckBox(QStringLiteral("Steuerung"), this);
    CbSteuerung->setObjectName(QStringLiteral("CbSteuerung"));
    top->addWidget(CbZeit);
    top->addWidget(CbSteuerung);
    top->addSpacing(20);
    top->addWidget(new TSLabel(QStringLiteral("Sortierung"), this));
    CBoxSort = new QComboBox(this);
    CBoxSort->setObjectName(QStringLiteral("CBoxSort"));
    CBoxSort->setMinimumWidth(110);
    top->addWidget(CBoxSort);
    top->addStretch();
    main->addLayout(top);

    auto* boxes = new QHBoxLayout;
    auto* gbZeit = new QGroupBox(TranslateText(QStringLiteral("Zeit")), this);
    auto* zeit = new QGridLayout(gbZeit);
    // Dates with four-digit years, as the protocol dialog shows them.
    EdVonDatum = new TLongDateEdit(gbZeit);
    EdVonDatum->setObjectName(QStringLiteral("EdVonDatum"));
    EdVonZeit = new TTimeEdit(gbZeit);
    EdVonZeit->setObjectName(QStringLiteral("EdVonZeit"));
    EdBisDatum = new TLongDateEdit(gbZeit);
    EdBisDatum->setObjectName(QStringLiteral("EdBisDatum"));
    EdBisZeit = new TTimeEdit(gbZeit);
    EdBisZeit->setObjectName(QStringLiteral("EdBisZeit"));
    zeit->addWidget(new TSLabel(QStringLiteral("von"), gbZeit), 0, 0);
    zeit->addWidget(EdVonDatum, 0, 1);
    zeit->addWidget(EdVonZeit, 0, 2);
    zeit->addWidget(new TSLabel(QStringLiteral("bis"), gbZeit), 1, 0);
    zeit->addWidget(EdBisDatum, 1, 1);
    zeit->addWidget(EdBisZeit, 1, 2);
    zeit->setRowStretch(2, 1);
    boxes->addWidget(gbZeit);
    auto* gbSteuerung = new QGroupBox(TranslateText(QStringLiteral("Steuerung")), this);
    auto* steuerung = new QVBoxLayout(gbSteuerung);
    LbSteuerung = new TLbox(gbSteuerung);
    LbSteuerung->setObjectName(QStringLiteral("LbSteuerung"));
    LbSteuerung->SetMultiSelect(true);
    steuerung->addWidget(LbSteuerung);
    boxes->addWidget(gbSteuerung, 1);
    main->addLayout(boxes, 1);

    auto* erase = new QHBoxLayout;
    const TDeletionControls deletion = AddDeletionControls(erase, this);
    CbLoeschen = deletion.check;
    SpMonate = deletion.months;
    erase->addStretch();
    main->addLayout(erase);

    auto* bottom = new QHBoxLayout;
    LPrintInfo = new TSHeader(QString(), this);
    LPrintInfo->setObjectName(QStringLiteral("LPrintInfo"));
    bottom->addWidget(LPrintInfo, 1);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumSize(220, 45);
    bottom->addWidget(OKPanel);
    main->addLayout(bottom);
    resize(560, 340);

    auto* selectAll = new QAction(TranslateText(QStringLiteral("alle auswählen")), this);
    selectAll->setShortcut(Qt::Key_F2);
    auto* unselectAll = new QAction(TranslateText(QStringLiteral("Auswahl aufheben")), this);
    unselectAll->setShortcut(Qt::Key_F3);
    for (QAction* a : {selectAll, unselectAll}) {
        addAction(a);
        LbSteuerung->addAction(a);
    }
    LbSteuerung->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(selectAll, &QAction::triggered, this, [this] {
        if (LbSteuerung->hasFocus())
            LbSteuerung->SelectAll();
    });
    connect(unselectAll, &QAction::triggered, this, [this] {
        if (LbSteuerung->hasFocus())
            LbSteuerung->UnselectAll();
    });

    const QList<QWidget*> timeEdits{EdVonDatum, EdVonZeit, EdBisDatum, EdBisZeit};
    for (QWidget* w : timeEdits)
        w->setEnabled(false);
    LbSteuerung->setEnabled(false);
    connect(CbZeit, &QCheckBox::toggled, this, [this, timeEdits](bool on) {
        for (QWidget* w : timeEdits)
            w->setEnabled(on);
        m_sort.SetTicked(QStringLiteral("Datum"), on);
        showSortList();
        if (on)
            EdVonDatum->setFocus();
    });
    connect(CbSteuerung, &QCheckBox::toggled, this, [this](bool on) {
        LbSteuerung->setEnabled(on);
        m_sort.SetTicked(QStringLiteral("Steuerung"), on);
        showSortList();
        if (on)
            LbSteuerung->setFocus();
    });
    connect(CBoxSort, &QComboBox::activated, this, [this](int index) { m_sort.Choose(index); });

    LPrintInfo->clear();
    CloseOnlyWhenAccepted(*this, *OKPanel, [this] { return okClicked(); });
}

Tfalarmdlg::~Tfalarmdlg() { WriteMonthCount(SpMonate->value()); }

void Tfalarmdlg::showEvent(QShowEvent* e)
{
    TDlgForm::showEvent(e);
    Activate();
}

void Tfalarmdlg::changeEvent(QEvent* e)
{
    TDlgForm::changeEvent(e);
    if (m_reactivation.ActiveAgain(*this, *e) && m_activated)
        Activate();
}

void Tfalarmdlg::Activate()
{
    // A warning box closed over the dialog activates it again: ticks, selection and span stay.
    const bool first = !m_activated;
    m_activated = true;
    LPrintInfo->setText(TranslateText(QStringLiteral("Ermittle Werte")));
    OKPanel->SetEnableOK(false);
    OKPanel->SetEnableKO(false);
    {
        THourglass wait;
        try {
            const QStringList before = m_controllers;
            const QList<int> chosen = SelectedItems(LbSteuerung);
            fillControllers();
            if (!first) {
                SelectItems(LbSteuerung, KeptSelection(before, chosen, m_controllers));
            } else {
                TDateTime from, to;
                if (!ReadProtocolSpan(AlarmTable(m_kind), from, to))
                    from = to = TDateTime::now();
                EdVonDatum->SetValue(from);
                EdVonZeit->SetValue(from);
                EdBisDatum->SetValue(to);
                EdBisZeit->SetValue(to);
                CbSteuerung->setChecked(true);
            }
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("Alarme: %"), e.message());
        }
    }
    OKPanel->SetEnableOK(true);
    OKPanel->SetEnableKO(true);
    LPrintInfo->clear();
}

void Tfalarmdlg::fillControllers()
{
    m_controllers = ReadAlarmControllers(m_kind);
    LbSteuerung->ClearItems();
    for (const QString& zelid : m_controllers)
        LbSteuerung->AddItemNoSort(zelid);
}

void Tfalarmdlg::showSortList()
{
    const QSignalBlocker block(CBoxSort);
    CBoxSort->clear();
    CBoxSort->addItems(m_sort.Entries());
    CBoxSort->setCurrentIndex(m_sort.Chosen());
}

TAlarmSelection Tfalarmdlg::Selection() const
{
    TAlarmSelection s;
    s.zeit = CbZeit->isChecked();
    s.steuerung = CbSteuerung->isChecked();
    for (int row = 0; row < LbSteuerung->Rows().RowCount(); ++row)
        if (LbSteuerung->Rows().IsSelected(row))
            s.controllers << LbSteuerung->GetRowText(row);
    s.von = EdVonDatum->GetValue();
    s.bis = EdBisDatum->GetValue();
    s.sortEntry = m_sort.ChosenText();
    return s;
}

int Tfalarmdlg::MonthCount() const { return SpMonate->value(); }

bool Tfalarmdlg::DeleteTicked() const { return CbLoeschen->isChecked(); }

bool Tfalarmdlg::okClicked()
{
    const TAlarmSelection s = Selection();
    const TAlarmCheck check = CheckAlarmSelection(s);
    if (check != TAlarmCheck::Ok) {
        ShowWarning(AlarmCheckText(check));
        if (check == TAlarmCheck::BadSpan)
            EdVonDatum->setFocus();
        else
            LbSteuerung->setFocus();
        return false;
    }
    LPrintInfo->setText(TranslateText(QStringLiteral("Druckausgabe...")));
    OKPanel->SetEnableOK(false);
    OKPanel->SetEnableKO(false);
    m_query = BuildAlarmQuery(m_kind, s);
    return true;
}

bool ShowAlarmProtocol(int kind)
{
    TDialogLockGuard lock(AlarmDialogLock);
    if (!lock.Locked())
        return false;
    bool ok = false;
    bool erase = false;
    int months = 0;
    TAlarmQuery query;
    {
        std::unique_ptr<Tfalarmdlg> dlg;
        {
            THourglass wait;
            dlg = std::make_unique<Tfalarmdlg>(kind, QApplication::activeWindow());
        }
        // The collection lock is released before the question, so a collector may start meanwhile.
        OfferProtocolFetch();
        ok = dlg->exec() == QDialog::Accepted;
        erase = dlg->DeleteTicked();
        months = dlg->MonthCount();
        query = dlg->Query();
    }
    if (!ok)
        return false;
    PrintAlarmList(query);
    if (erase)
        AskAndDeleteOldEntries(AlarmTable(query.kind), months);
    return true;
}

void PrintAlarmList(const TAlarmQuery& query)
{
    try {
        TReport report;
        report.AddList(AlarmListDocument(query));
        ShowReportPreview(report, QApplication::activeWindow());
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Alarmliste: %"), e.message());
    }
}

} // namespace tav
