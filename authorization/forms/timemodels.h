#pragma once
// The time-model editor Tfshiftdlg with its input forms Tftimezone and Tftimeinput, the
// read-only page Tfshiftinfo and the overview page TFormTimeZonesVw. The rules live in
// authorization/timemodels.h; these forms show the rows and call it.
#include "authorization/timemodels.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <QList>

class QLabel;
class QListWidget;
class QTabWidget;
class QTimeEdit;
class QLineEdit;
class QGroupBox;

namespace tav {

class THolidayCalendars;
class TTimeResultBar;
class TOKPanel;
class TSCheckBox;
class TSRadioGroup;
class Tlistmove;

// The name and range form: name mode (caption "Zeitmodelle") or range mode ("Zeitbereiche").
class Tftimezone : public TDlgForm {
    Q_OBJECT
public:
    enum Mode { NameMode, RangeMode };
    Tftimezone(Mode mode, const QStringList& allHolidays, QWidget* parent = nullptr);

    void SetWeekdays(const TWeekdays& days);
    TWeekdays Weekdays() const;
    void SetHolidays(const QStringList& chosen);
    QStringList Holidays() const;

    QLineEdit* NameEdit = nullptr;
    QTimeEdit* StartEdit = nullptr;
    QTimeEdit* EndEdit = nullptr;
    TSRadioGroup* rgholiuse = nullptr;
    Tlistmove* listmoveholi = nullptr;
    QList<TSCheckBox*> DayBoxes;
    TOKPanel* OKPanel = nullptr;

private:
    QStringList m_all;
};

class Tftimeinput : public TDlgForm {
    Q_OBJECT
public:
    explicit Tftimeinput(QWidget* parent = nullptr);
    QTimeEdit* StartEdit;
    QTimeEdit* EndEdit;
    TOKPanel* OKPanel;
};

// The three input dialogs as real forms.
bool EditTimeModelName(TWeekdays& weekdays, QStringList& holidays, QString& name);
bool EditTimeRange(TWeekdays& weekdays, QStringList& holidays, TDateTime& start, TDateTime& end, int& holiUse);
bool InputTimeSpan(TDateTime& start, TDateTime& end);
TTimeModelDialogs StandardTimeModelDialogs();

class Tfshiftdlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfshiftdlg(const TTimeModelDialogs& dialogs, QWidget* parent = nullptr);

    TTimeModelEditor& Editor() { return m_editor; }
    void ReloadModels(const QString& select = QString());
    void SelectModel(const QString& name);
    void SelectRange(int rangeId);
    QString CurrentModel() const;
    std::optional<int> CurrentRange() const;

    QListWidget* Lboxshift;
    QListWidget* lboxtimezone;
    QListWidget* Lboxholi;
    QLabel* RangeHeader;
    QGroupBox* SettingsGroup;
    QList<QLabel*> DayLabels;
    QList<TTimeResultBar*> DayBars;
    THolidayCalendars* HolidayCalendar;
    QList<QLabel*> MonthCaptions;
    QTabWidget* Tabs;
    TOKPanel* OKPanel;

private:
    void showModel();
    void showRange();
    void reloadRanges(std::optional<int> select);
    void showDays(const TWeekdays& days);
    void showHolidays(const QStringList& ids);
    TTimeModelEditor m_editor;
    QList<TTimeRange> m_ranges;
};

// Takes the dialog lock (false when it is held elsewhere), starts transaction 1, creates the
// dialog under the hourglass and shows it; after OK the action is queued for all controllers
// and transaction 1 committed (see FinishDialogTransaction), otherwise rolled back. True after
// OK with the commit.
bool RunDialogInTransaction(const QString& lock, int action, const std::function<QDialog*()>& create);

// Takes the lock "Zeitmodelle", edits in transaction 1 and commits after OK; true after OK.
bool ShowTimeModelDialog();

class Tfshiftinfo : public TInfoPage {
    Q_OBJECT
public:
    explicit Tfshiftinfo(QWidget* parent = nullptr);
    void Activate();
    QListWidget* ListModels;
    QList<TTimeResultBar*> DayBars;

private:
    void showModel();
};

// The overview page "Zeitsteuerung".
TOverViewForm* CreateTimeControlOverview(QWidget* parent = nullptr);

} // namespace tav
