#pragma once
// The query dialog of the alarm and message protocol and its printed list; the rules live in
// configuration/alarmprotocol.h.
#include "configuration/alarmprotocol.h"
#include "configuration/forms/querydlg.h"

class QComboBox;

namespace tav {

class TDateEdit;
class TLbox;
class TSCheckBox;
class TTimeEdit;

class Tfalarmdlg : public TProtocolQueryDlg {
    Q_OBJECT
public:
    explicit Tfalarmdlg(int kind, QWidget* parent = nullptr);

    TAlarmSelection Selection() const;
    const TAlarmQuery& Query() const { return m_query; }
    int Kind() const { return m_kind; }
    QString ProtocolTable() const override;
    std::function<void()> Output() const override; // the printed list

    TSCheckBox* CbZeit = nullptr;
    TSCheckBox* CbSteuerung = nullptr;
    TDateEdit* EdVonDatum = nullptr;
    TTimeEdit* EdVonZeit = nullptr;
    TDateEdit* EdBisDatum = nullptr;
    TTimeEdit* EdBisZeit = nullptr;
    TLbox* LbSteuerung = nullptr;
    QComboBox* CBoxSort = nullptr;

protected:
    // The controller list; the first time also the span and "Steuerung".
    void ReadLists(bool first) override;
    bool Accept() override;

private:
    void fillControllers();
    void showSortList();

    int m_kind;
    TAlarmSortList m_sort;
    TAlarmQuery m_query;
    QStringList m_controllers;
};

bool ShowAlarmProtocol(int kind);
// The list of the query in the report preview. Throws EDatabaseError when it cannot be read.
void PrintAlarmList(const TAlarmQuery& query);

} // namespace tav
