/*
 * Carries the common frame of the protocol query dialogs, from lock to output.
 * RunProtocolQueryDialog takes the lock, builds the dialog, offers a fetch and runs it. Showing
 * the dialog or returning to it leads to Activate, which has the derived class fill its lists
 * through ReadLists and sets the OK panel by the outcome. OK goes through the derived Accept. The
 * runner then copies the answers out, destroys the dialog, and only after that shows the output
 * and asks about deletion.
 */
#include "configuration/forms/querydlg.h"

#include "configuration/protocolquery.h"
#include "controllers/forms/fsyncdialog.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>

namespace tav {

// Qt keeps override cursors on a stack, so hourglasses may nest as long as each constructor is
// matched by one destructor.
THourglass::THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
THourglass::~THourglass() { QApplication::restoreOverrideCursor(); }

// Qt sends the same event for gaining and losing activation, so the state of the window tells them
// apart. Gain, loss, gain gives false, false, true; the flag is cleared on a gain, so a further
// gain needs a new loss first.
bool TReactivation::ActiveAgain(const QWidget& window, const QEvent& e)
{
    if (e.type() != QEvent::ActivationChange)
        return false;
    if (!window.isActiveWindow()) {
        m_deactivated = true;
        return false;
    }
    const bool again = m_deactivated;
    m_deactivated = false;
    return again;
}

QList<int> SelectedItems(const TLbox* list)
{
    QList<int> items;
    for (int row = 0; row < list->Rows().RowCount(); ++row)
        if (list->Rows().IsSelected(row))
            items << list->ItemIndexOfRow(row);
    return items;
}

// Only adds to the selection: rows already selected stay so, and an index that no row carries is
// passed over.
void SelectItems(TLbox* list, const QList<int>& items)
{
    const QSet<int> chosen(items.cbegin(), items.cend());
    for (int row = 0; row < list->Rows().RowCount(); ++row)
        if (chosen.contains(list->ItemIndexOfRow(row)))
            list->Rows().SetRowSelected(row, true);
}

void OfferProtocolFetch()
{
    tlock probe;
    if (!probe.Lock(tlock::Collect))
        return; // a collector runs
    probe.Unlock();
    if (AskQuestion(QStringLiteral("Wollen Sie die aktuellen Protokolle abholen?")))
        ShowProtocolFetchDialog();
}

TProtocolQueryDlg::TProtocolQueryDlg(QWidget* parent) : TDlgForm(parent) {}

TProtocolQueryDlg::~TProtocolQueryDlg()
{
    // Runs after Cancel as well as OK. The spin box is a child of the dialog and still exists
    // here, because Qt deletes children later, in the base destructor; it is null when
    // AddDeletionControls was not called.
    if (SpMonate)
        WriteMonthCount(SpMonate->value());
}

void TProtocolQueryDlg::OfferFetch() { OfferProtocolFetch(); }

void TProtocolQueryDlg::AddDeletionControls(QBoxLayout* row)
{
    CbLoeschen = new TSCheckBox(QStringLiteral("löschen"), this);
    CbLoeschen->setObjectName(QStringLiteral("CbLoeschen"));
    auto* older = new TSLabel(QStringLiteral("aller  Protokolleinträge älter als"), this);
    SpMonate = new QSpinBox(this);
    SpMonate->setObjectName(QStringLiteral("SpMonate"));
    // The range must come before the value: a spin box starts with 0 to 99, so a stored 120 would
    // be cut to 99.
    SpMonate->setRange(0, 9999);
    SpMonate->findChild<QLineEdit*>()->setReadOnly(true);
    SpMonate->setValue(ReadMonthCount());
    auto* months = new TSLabel(QStringLiteral("Monat(e)"), this);
    const QList<QWidget*> shown{older, SpMonate, months};
    row->addWidget(CbLoeschen);
    for (QWidget* w : shown) {
        row->addWidget(w);
        w->setVisible(false);
    }
    // The list is captured by value because it is local to this method, while the connection lives
    // on with the dialog.
    connect(CbLoeschen, &QCheckBox::toggled, this, [shown](bool on) {
        for (QWidget* w : shown)
            w->setVisible(on);
    });
}

void TProtocolQueryDlg::AddBottomRow(QBoxLayout* main)
{
    auto* bottom = new QHBoxLayout;
    LPrintInfo = new TSHeader(QString(), this);
    LPrintInfo->setObjectName(QStringLiteral("LPrintInfo"));
    LPrintInfo->clear();
    bottom->addWidget(LPrintInfo, 1);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumSize(220, 45); // the panel places its buttons itself
    bottom->addWidget(OKPanel);
    main->addLayout(bottom);
    // The lambda defers the virtual call to the click on OK, when the derived object is complete.
    CloseOnlyWhenAccepted(*this, *OKPanel, [this] { return Accept(); });
}

void TProtocolQueryDlg::AddSelectionMenu(const QList<TLbox*>& lists)
{
    auto* selectAll = new QAction(TranslateText(QStringLiteral("alle auswählen")), this);
    selectAll->setShortcut(Qt::Key_F2);
    auto* unselectAll = new QAction(TranslateText(QStringLiteral("Auswahl aufheben")), this);
    unselectAll->setShortcut(Qt::Key_F3);
    addAction(selectAll);
    addAction(unselectAll);
    // Looked up at the moment of the key press or menu click; with no list focused the result is
    // null and both actions do nothing.
    auto focused = [lists]() -> TLbox* {
        for (TLbox* list : lists)
            if (list->hasFocus())
                return list;
        return nullptr;
    };
    connect(selectAll, &QAction::triggered, this, [focused] {
        if (TLbox* list = focused())
            list->SelectAll();
    });
    connect(unselectAll, &QAction::triggered, this, [focused] {
        if (TLbox* list = focused())
            list->UnselectAll();
    });
    for (TLbox* list : lists) {
        list->addAction(selectAll);
        list->addAction(unselectAll);
        // With this policy Qt builds the popup from the actions added to the widget, so no menu
        // object is needed.
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
}

void TProtocolQueryDlg::enableOkPanel(bool on)
{
    OKPanel->SetEnableOK(on);
    OKPanel->SetEnableKO(on);
}

void TProtocolQueryDlg::OutputStarts(const QString& text)
{
    LPrintInfo->setText(TranslateText(text));
    enableOkPanel(false);
}

void TProtocolQueryDlg::showEvent(QShowEvent* e)
{
    TDlgForm::showEvent(e);
    Activate();
}

void TProtocolQueryDlg::changeEvent(QEvent* e)
{
    TDlgForm::changeEvent(e);
    // ActiveAgain stands first so that it sees every change, even before the first Activate;
    // swapped, the short circuit would hide an early loss of activation from it.
    if (m_reactivation.ActiveAgain(*this, *e) && m_activated)
        Activate();
}

void TProtocolQueryDlg::Activate()
{
    // A warning box closed over the dialog activates it again: ticks, selections and span stay.
    m_activated = true;
    LPrintInfo->setText(TranslateText(QStringLiteral("Ermittle Werte")));
    enableOkPanel(false);
    QString failure;
    {
        // The block ends the hourglass before a warning box can open.
        THourglass wait;
        try {
            // Depends on a successful read, not on the first activation: if the first read throws,
            // the next one still sets the start values.
            ReadLists(!m_read);
            m_read = true;
        } catch (const std::exception& e) {
            failure = ExceptionText(e);
        }
    }
    if (failure.isEmpty()) {
        m_readFailed = false;
        enableOkPanel(true);
        LPrintInfo->clear();
        return;
    }
    // The lists are not what the protocol holds: no query from them, only Cancel. The box's
    // closing activates the dialog again; that read warns no more while it fails.
    if (!m_readFailed)
        ShowWarning(ReadFailedText + QStringLiteral("|%"), failure);
    m_readFailed = true;
    LPrintInfo->setText(TranslateText(ReadFailedText));
    // OK stays disabled from the start of this method.
    OKPanel->SetEnableKO(true);
}

int TProtocolQueryDlg::MonthCount() const { return SpMonate ? SpMonate->value() : 0; }

bool TProtocolQueryDlg::DeleteTicked() const { return CbLoeschen && CbLoeschen->isChecked(); }

bool RunProtocolQueryDialog(const QString& lockName, const std::function<std::unique_ptr<TProtocolQueryDlg>()>& make)
{
    // Held until the function returns, so it also covers the output and the deletion.
    TDialogLockGuard lock(lockName);
    if (!lock.Locked())
        return false;
    // These outlive the dialog, which is destroyed at the end of the inner block.
    bool ok = false;
    bool erase = false;
    int months = 0;
    QString table;
    std::function<void()> output;
    {
        std::unique_ptr<TProtocolQueryDlg> dlg;
        {
            THourglass wait;
            dlg = make();
        }
        // The collection lock is released before the question, so a collector may start meanwhile.
        dlg->OfferFetch();
        ok = dlg->exec() == QDialog::Accepted;
        erase = dlg->DeleteTicked();
        months = dlg->MonthCount();
        table = dlg->ProtocolTable();
        // Called only after the dialog is gone, so the function returned by Output must carry its
        // own copies of what it needs.
        output = dlg->Output();
    }
    if (!ok)
        return false;
    ReadForPage(output); // a failed read warns with its reason
    if (erase)
        AskAndDeleteOldEntries(table, months);
    return true;
}

} // namespace tav
