/*
 * Builds the query dialog of the alarm protocol and prints the result. The two check boxes enable
 * their group of inputs and tick the matching entry in m_sort, from which the sort box is
 * refilled. On OK, Accept() collects the inputs with Selection(), has them checked and turns them
 * into m_query; Output() then hands out a function that prints a copy of that query. The kind
 * fixed in the constructor picks the caption, the protocol table and the controller list, so it
 * has to be set before any of them is read.
 */
#include "configuration/forms/alarmdlg.h"

#include "configuration/protocolquery.h"
#include "foundation/datehelpers.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tav {

// Any kind other than 1 is stored as 0, so 2 or -1 opens the same dialog as 0 and the later calls
// that take m_kind see just these two values.
Tfalarmdlg::Tfalarmdlg(int kind, QWidget* parent) : TProtocolQueryDlg(parent), m_kind(kind == 1 ? 1 : 0)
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
    // The empty third row takes the spare height, which keeps "von" and "bis" together at the top
    // of the box.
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
    AddDeletionControls(erase);
    erase->addStretch();
    main->addLayout(erase);
    AddBottomRow(main);
    resize(560, 340);
    AddSelectionMenu({LbSteuerung});

    // Both check boxes start unticked, so their inputs start disabled to match; from here on the
    // toggled handlers keep the two in step. The handler captures this list by value because the
    // local is gone once the constructor returns.
    const QList<QWidget*> timeEdits{EdVonDatum, EdVonZeit, EdBisDatum, EdBisZeit};
    for (QWidget* w : timeEdits)
        w->setEnabled(false);
    LbSteuerung->setEnabled(false);
    connect(CbZeit, &QCheckBox::toggled, this, [this, timeEdits](bool on) {
        for (QWidget* w : timeEdits)
            w->setEnabled(on);
        // The sort entry that belongs to "Zeit" is named "Datum"; the names given to SetTicked are
        // keys of m_sort, not the captions of the boxes.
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
    // activated is emitted for a choice made by the user, not for setCurrentIndex, so refilling
    // the box in showSortList() does not come back here as a choice.
    connect(CBoxSort, &QComboBox::activated, this, [this](int index) { m_sort.Choose(index); });
}

void Tfalarmdlg::ReadLists(bool first)
{
    // The old list and the selected rows have to be saved before fillControllers(), which replaces
    // both. Rows are mere positions: with "C" selected in row 1 of A, C, a refill to A, B, C would
    // leave row 1 pointing at "B", hence the mapping over both lists.
    const QStringList before = m_controllers;
    const QList<int> chosen = SelectedItems(LbSteuerung);
    fillControllers();
    if (!first) {
        SelectItems(LbSteuerung, KeptSelection(before, chosen, m_controllers));
        return;
    }
    // The span is preset from the protocol itself; when none can be read, both ends become the
    // present moment. The edits get their values although they stay disabled until "Zeit" is
    // ticked.
    TDateTime from, to;
    if (!ReadProtocolSpan(ProtocolTable(), from, to))
        from = to = TDateTime::now();
    EdVonDatum->SetValue(from);
    EdVonZeit->SetValue(from);
    EdBisDatum->SetValue(to);
    EdBisZeit->SetValue(to);
    // Ticking the box from code still emits toggled, and that handler enables the controller list,
    // adds its sort entry and moves the focus there.
    CbSteuerung->setChecked(true);
}

void Tfalarmdlg::fillControllers()
{
    m_controllers = ReadAlarmControllers(m_kind);
    LbSteuerung->ClearItems();
    // Added without sorting, so that row n of the list box stays entry n of m_controllers;
    // ReadLists() depends on this when it restores a selection.
    for (const QString& zelid : m_controllers)
        LbSteuerung->AddItemNoSort(zelid);
}

void Tfalarmdlg::showSortList()
{
    // Clearing and refilling changes the current index several times; the blocker keeps these
    // in-between states from being signalled and ends with the function.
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
    // The selected controllers are collected even when "Steuerung" is unticked; s.steuerung tells
    // whether the criterion was chosen.
    for (int row = 0; row < LbSteuerung->Rows().RowCount(); ++row)
        if (LbSteuerung->Rows().IsSelected(row))
            s.controllers << LbSteuerung->GetRowText(row);
    s.von = EdVonDatum->GetValue();
    s.bis = EdBisDatum->GetValue();
    s.sortEntry = m_sort.ChosenText();
    return s;
}

QString Tfalarmdlg::ProtocolTable() const { return AlarmTable(m_kind); }

std::function<void()> Tfalarmdlg::Output() const
{
    // The query is copied into the function, so it can still run after the dialog has been
    // destroyed.
    return [query = m_query] { PrintAlarmList(query); };
}

bool Tfalarmdlg::Accept()
{
    const TAlarmSelection s = Selection();
    const TAlarmCheck check = CheckAlarmSelection(s);
    if (check != TAlarmCheck::Ok) {
        ShowWarning(AlarmCheckText(check));
        // The focus goes to the input to be corrected: the start date for a bad span, the
        // controller list for any other complaint. Returning here leaves m_query as it was.
        if (check == TAlarmCheck::BadSpan)
            EdVonDatum->setFocus();
        else
            LbSteuerung->setFocus();
        return false;
    }
    OutputStarts(QStringLiteral("Druckausgabe..."));
    m_query = BuildAlarmQuery(m_kind, s);
    return true;
}

bool ShowAlarmProtocol(int kind)
{
    // The dialog is handed over as a factory, so neither it nor its parent window is determined
    // until RunProtocolQueryDialog calls for it.
    return RunProtocolQueryDialog(AlarmDialogLock, [kind] { return std::make_unique<Tfalarmdlg>(kind, QApplication::activeWindow()); });
}

void PrintAlarmList(const TAlarmQuery& query)
{
    TReport report;
    report.AddList(AlarmListDocument(query));
    ShowReportPreview(report, QApplication::activeWindow());
}

} // namespace tav
