#pragma once
// The holiday editor Tfholidaydlg and the read-only page Tfholidayinfo. The rules live in
// authorization/holidayeditor.h.
#include "authorization/holidayeditor.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <QList>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tav {

class THolidayCalendars;
class TOKPanel;

class Tfholidaydlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfholidaydlg(QWidget* parent = nullptr);

    THolidayEditor& Editor() { return m_editor; }
    // "Setzen" for the chosen region.
    void SetRegion();

    QComboBox* CBoxregion;
    QPushButton* SetButton;
    THolidayCalendars* Calendar;
    QList<QLabel*> MonthCaptions;
    TOKPanel* OKPanel;

private:
    void showMarks(const QDate& first, const QDate& last);
    THolidayEditor m_editor;
};

// Takes the lock "Feiertage", edits in transaction 1, commits after OK; true after OK.
bool ShowHolidayDialog();

class Tfholidayinfo : public TInfoPage {
    Q_OBJECT
public:
    explicit Tfholidayinfo(QWidget* parent = nullptr);
    void Activate();
    THolidayCalendars* Calendar;
};

// Month captions "Januar 2025" .. for six months from the first one shown.
void SetMonthCaptions(const QList<QLabel*>& captions, int year, int month);
// A 3 x 2 calendar added to the column with its six month captions, three above and three below,
// which follow the calendar's first month.
THolidayCalendars* CalendarWithCaptions(QWidget* parent, QVBoxLayout* column, QList<QLabel*>& captions, bool editable);

} // namespace tav
