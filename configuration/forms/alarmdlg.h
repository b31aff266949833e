#pragma once
// The query dialog of the alarm and message protocol and its printed list; the rules live in
// configuration/alarmprotocol.h.
#include "configuration/alarmprotocol.h"
#include "configuration/forms/protocoldlg.h"
#include "foundation/forms/formbases.h"

class QComboBox;
class QSpinBox;

namespace tav {

class TDateEdit;
class TLbox;
class TOKPanel;
class TSCheckBox;
class TSHeader;
class TTimeEdit;

class Tfalarmdlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfalarmdlg(int kind, QWidget* parent = nullptr);
    ~Tfalarmdlg() override; // writes the month count back

    // Activation: the controller list filled; span and "Steuerung" set the first time only. A later
    // one (the dialog active again after another window) fills the list afresh and keeps ticks,
    // selection and span.
    void Activate();
    TAlarmSelection Selection() const;
    const TAlarmQuery& Query() const { return m_query; }
    int Kind() const { return m_kind; }
    int MonthCount() const;
    bool DeleteTicked() const;

    TSCheckBox* CbZeit = nullptr;
    TSCheckBox* CbSteuerung = nullptr;
    TDateEdit* EdVonDatum = nullptr;
    TTimeEdit* EdVonZeit = nullptr;
    TDateEdit* EdBisDatum = nullptr;
    TTimeEdit* EdBisZeit = nullptr;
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
    void fillControllers();
    void showSortList();
    bool okClicked(); // true when the dialog may close

    int m_kind;
    TAlarmSortList m_sort;
    TAlarmQuery m_query;
    QStringList m_controllers;
    bool m_activated = false;
    TReactivation m_reactivation;
};

bool ShowAlarmProtocol(int kind);
// The list of the query in the report preview; errors of the preview are traced.
void PrintAlarmList(const TAlarmQuery& query);

} // namespace tav
