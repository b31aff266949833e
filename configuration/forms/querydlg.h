#pragma once
// What the protocol query dialogs (the event protocol, the alarms and messages) share: the lists
// read on each activation, the deletion of old entries, the OK panel and its states, the popup
// menu of the lists, and the one runner that shows a dialog under its lock and then its output.
#include "foundation/forms/formbases.h"

#include <QList>
#include <functional>
#include <memory>

class QBoxLayout;
class QEvent;
class QSpinBox;

namespace tav {

class TLbox;
class TOKPanel;
class TSCheckBox;
class TSHeader;

// The hourglass while the object lives (the report forms).
struct THourglass {
    THourglass();
    ~THourglass();
};

// Tells a later activation of a dialog from its first: true for the activation change that makes
// the window active again after another window was active.
class TReactivation {
public:
    bool ActiveAgain(const QWidget& window, const QEvent& e);

private:
    bool m_deactivated = false;
};

// The item indexes of a list's selected rows, and the selection of the rows of given item indexes.
QList<int> SelectedItems(const TLbox* list);
void SelectItems(TLbox* list, const QList<int>& items);

// Offers a protocol fetch when no collector holds the collection lock: the lock is probed and
// released before "Wollen Sie die aktuellen Protokolle abholen?" is asked; yes opens the fetch.
void OfferProtocolFetch();

class TProtocolQueryDlg : public TDlgForm {
    Q_OBJECT
public:
    explicit TProtocolQueryDlg(QWidget* parent = nullptr);
    ~TProtocolQueryDlg() override; // writes the month count back

    // Creation: the collection lock probed, the fetch offered (before the dialog is shown).
    void OfferFetch();
    // Activation: the lists read, on the first one also the start values (ReadLists). A later one
    // (the dialog active again after another window) reads the lists afresh and keeps ticks,
    // selections and span. A read that fails warns "Die Daten konnten nicht gelesen werden." with
    // the reason (once, not again on the activation the closed box brings), says so in the print
    // line and leaves only Cancel enabled until a read succeeds.
    void Activate();

    int MonthCount() const;
    bool DeleteTicked() const;
    // The table whose old entries the deletion removes.
    virtual QString ProtocolTable() const = 0;
    // What the dialog shows once it was closed with OK (the list or the pages of the query);
    // it may throw EDatabaseError.
    virtual std::function<void()> Output() const = 0;

    TSCheckBox* CbLoeschen = nullptr;
    QSpinBox* SpMonate = nullptr;
    TOKPanel* OKPanel = nullptr;
    TSHeader* LPrintInfo = nullptr;

protected:
    // Reads the lists; the first time also sets the start values. Throws EDatabaseError.
    virtual void ReadLists(bool first) = 0;
    // The check of OK: true when the dialog may close (the query is then built).
    virtual bool Accept() = 0;

    // "löschen", "aller  Protokolleinträge älter als", the read-only month count with its spin
    // buttons (never below 0, read from the setting) and "Monat(e)" added to a row; all but the
    // check box shown only while it is ticked.
    void AddDeletionControls(QBoxLayout* row);
    // The print line and the OK panel as the dialog's bottom row (made here: the panel's OK runs
    // Accept).
    void AddBottomRow(QBoxLayout* main);
    // The popup menu of the lists: F2 selects, F3 unselects every entry of the focused list.
    void AddSelectionMenu(const QList<TLbox*>& lists);
    // OK accepted: the print line says what follows, the OK panel is disabled.
    void OutputStarts(const QString& text);

    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void enableOkPanel(bool on);

    bool m_activated = false;
    bool m_read = false;       // a read succeeded (the start values are set)
    bool m_readFailed = false; // the last read failed (and was warned)
    TReactivation m_reactivation;
};

// The dialog under its lock (false at once when another holds it): made, the protocol fetch
// offered, shown; on OK its output (a failed read warns "Die Daten konnten nicht gelesen werden."
// with the reason), then the old entries deleted when asked for. False unless closed with OK.
bool RunProtocolQueryDialog(const QString& lockName, const std::function<std::unique_ptr<TProtocolQueryDlg>()>& make);

} // namespace tav
