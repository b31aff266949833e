#pragma once
// The event protocol query dialog, its overview page and the page preview with print and
// spreadsheet export. The rules live in configuration/protocolquery.h and protocolexport.h.
#include "configuration/forms/querydlg.h"
#include "configuration/protocolexport.h"
#include "configuration/protocolquery.h"

#include <QStringList>

class QComboBox;
class QDateTimeEdit;
class QPushButton;
class QTextBrowser;

namespace tav {

class TLbox;
class TSCheckBox;
class TSRadioGroup;

class Tfprotokolldlg : public TProtocolQueryDlg {
    Q_OBJECT
public:
    explicit Tfprotokolldlg(QWidget* parent = nullptr);

    TProtocolSelection Selection() const;
    const TProtocolQuery& Query() const { return m_query; }
    QString ProtocolTable() const override;
    std::function<void()> Output() const override; // the pages in the preview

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

protected:
    // The three lists; the first time also the span and "Steuerung".
    void ReadLists(bool first) override;
    bool Accept() override;

private:
    void boxToggled(TProtocolBox box, bool on);
    void fillControllers();
    void fillPersons();
    void fillActions();
    void refreshLists();
    void showSortBox();
    TLbox* listOf(TProtocolBox box) const;

    TProtocolSortBox m_sort;
    QList<ozel> m_controllers;
    QList<opid> m_persons;
    QStringList m_actions;
    TProtocolQuery m_query;
};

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
