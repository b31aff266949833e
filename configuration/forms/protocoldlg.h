#pragma once
// The event protocol query dialog, its overview page and the page preview with print and
// spreadsheet export. The rules live in configuration/protocolquery.h and protocolexport.h.
#include "configuration/protocolexport.h"
#include "configuration/protocolquery.h"
#include "foundation/forms/formbases.h"

#include <QStringList>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QEvent;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTextBrowser;

namespace tav {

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

class TLbox;
class TOKPanel;
class TSCheckBox;

// "löschen", "aller  Protokolleinträge älter als", the read-only month count with its spin buttons
// (never below 0, read from the setting) and "Monat(e)" added to a row; all but the check box
// shown only while it is ticked.
struct TDeletionControls {
    TSCheckBox* check = nullptr;
    QSpinBox* months = nullptr;
};
TDeletionControls AddDeletionControls(QBoxLayout* row, QWidget* parent);
// The item indexes of a list's selected rows, and the selection of the rows of given item indexes.
QList<int> SelectedItems(const TLbox* list);
void SelectItems(TLbox* list, const QList<int>& items);
class TSCheckBox;
class TSHeader;
class TSRadioGroup;

class Tfprotokolldlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfprotokolldlg(QWidget* parent = nullptr);
    ~Tfprotokolldlg() override; // writes the month count back

    // Creation: the collection lock probed, the fetch offered (before the dialog is shown).
    void OfferFetch();
    // Activation: the lists filled; span and "Steuerung" (ticked, every controller chosen) set
    // the first time only. A later one
    // (the dialog active again after another window) fills the lists afresh and keeps ticks,
    // selections and span.
    void Activate();

    TProtocolSelection Selection() const;
    const TProtocolQuery& Query() const { return m_query; }
    int MonthCount() const;
    bool DeleteTicked() const;

    TSCheckBox* CBoxZeit = nullptr;
    TSCheckBox* CBoxAktion = nullptr;
    TSCheckBox* cboxperson = nullptr;
    TSCheckBox* cboxschloss = nullptr;
    TSRadioGroup* RgPerson = nullptr;
    TSRadioGroup* RgSteuerung = nullptr;
    QDateTimeEdit* EdVon = nullptr;
    QDateTimeEdit* EdBis = nullptr;
    TLbox* LbAktion = nullptr;
    TLbox* LbPerson = nullptr;
    TLbox* LbSteuerung = nullptr;
    QComboBox* CBoxSort = nullptr;
    TSCheckBox* CbLoeschen = nullptr;
    QSpinBox* SpMonate = nullptr;
    TOKPanel* OKPanel = nullptr;
    TSHeader* LPrintInfo = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void boxToggled(TProtocolBox box, bool on);
    void fillControllers();
    void fillPersons();
    void fillActions();
    void refreshLists();
    void showSortBox();
    bool okClicked(); // true when the dialog may close
    TLbox* focusedList() const;
    TLbox* listOf(TProtocolBox box) const;

    TProtocolSortBox m_sort;
    QList<ozel> m_controllers;
    QList<opid> m_persons;
    QStringList m_actions;
    TProtocolQuery m_query;
    bool m_activated = false;
    TReactivation m_reactivation;
};

// Offers a protocol fetch when no collector holds the collection lock: the lock is probed and
// released before "Wollen Sie die aktuellen Protokolle abholen?" is asked; yes opens the fetch.
void OfferProtocolFetch();

// The dialog under its lock; on OK the pages are shown, then old entries deleted when asked for.
bool ShowProtocolDialog();

// The overview page of the branch "Protokolle".
class TFormProtokollVw : public TOverViewForm {
    Q_OBJECT
public:
    explicit TFormProtokollVw(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;
};

// The preview of the written pages: a browser with "Speichern", "Drucken", "<<", "<", ">", ">>"
// and "Schließen".
class TUprintpreview : public TDefaultForm {
    Q_OBJECT
public:
    TUprintpreview(const QStringList& pages, const TProtocolQuery& query, const TLineNames& lines, QWidget* parent = nullptr);

    int CurrentPage() const { return m_current; }
    qsizetype PageCount() const { return m_pages.size(); }
    void GoTo(int page);
    // The pages written so far (the writing adds to them while the window is open).
    void SetPages(const QStringList& pages);
    void Print();
    void Save();

    QTextBrowser* Browser = nullptr;
    QPushButton* BtnSave = nullptr;
    QPushButton* BtnPrint = nullptr;
    QPushButton* BtnFirst = nullptr;
    QPushButton* BtnPrior = nullptr;
    QPushButton* BtnNext = nullptr;
    QPushButton* BtnLast = nullptr;
    QPushButton* BtnClose = nullptr;

private:
    void updateButtons();
    QStringList m_pages;
    TProtocolQuery m_query;
    TLineNames m_lines;
    int m_current = 0;
};

// Writes the pages and shows them from the first on while the others are written;
// "Keine Daten gefunden.|Verändern Sie die Auswahl." when there is no record. A write failure was
// warned already; the pages written before it stay shown. The hook (or the modal window) takes the
// preview once every page is written.
void ShowProtocolPreview(const TProtocolQuery& query, const TLineNames& lines);
// The preview window is shown modally; tests replace this with their own (empty restores it).
using ProtocolPreviewHook = std::function<void(TUprintpreview& preview)>;
void SetProtocolPreviewHook(ProtocolPreviewHook hook);

// Registration in the navigation: page TFormProtokollVw, the event, alarm and message protocols,
// the logbook and the group list.
void RegisterProtocolNavigation();

} // namespace tav
