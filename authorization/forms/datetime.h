#pragma once
// The summer-time dialog TfDateDlg and the page TfDateInfo. The rules live in
// authorization/summertime.h.
#include "authorization/summertime.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

class QDateEdit;
class QGroupBox;
class QLabel;
class QTimeEdit;
class QTimer;

namespace tav {

class TOKPanel;
class TSCheckBox;

// The group "PC Zeit"/"PC-Zeit": today's date and the time, refreshed every second while shown.
class TPcClock : public QObject {
    Q_OBJECT
public:
    TPcClock(QLabel* date, QLabel* time, QWidget* owner);
    void Refresh();
    bool Running() const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QLabel* m_date;
    QLabel* m_time;
    QTimer* m_timer;
};

class TfDateDlg : public TDlgForm {
    Q_OBJECT
public:
    TfDateDlg(const TSummerTimeValues& values, QWidget* parent = nullptr);
    TSummerTimeValues Values() const;

    QDateEdit* StartDate;
    QTimeEdit* StartTime;
    QDateEdit* EndDate;
    QTimeEdit* EndTime;
    TSCheckBox* CbAuto;
    TSCheckBox* CbUse;
    QGroupBox* GroupStart;
    QGroupBox* GroupEnd;
    TPcClock* Clock;
    TOKPanel* OKPanel;

private:
    void showGroups();
};

// Takes the lock "Datum/Uhrzeit"; false when it is held elsewhere or the write failed.
bool ShowDateTimeDialog();

class TfDateInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TfDateInfo(QWidget* parent = nullptr);
    void Activate();
    QLabel* ModeText;
    QGroupBox* GroupStart;
    QGroupBox* GroupEnd;
    QLabel* StartDate;
    QLabel* StartTime;
    QLabel* EndDate;
    QLabel* EndTime;
    TPcClock* Clock;
};

} // namespace tav
