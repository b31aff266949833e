#pragma once
// The main window of the time-recording program: one person's stamps, balance and day bars, the
// presence list, stamping, and in an administrator session the person list, manual events,
// deletions, printing, export and the settings. The rules live in timerec/.
#include "timerec/timerecdb.h"

#include <QDialog>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace tav {

// The day bars of the page "Zeiten": one 25-pixel line per day of the day table.
class TDayBars : public QWidget {
    Q_OBJECT
public:
    static constexpr int LineHeight = 25;
    static constexpr int BarLeft = 120;
    static constexpr int TotalLeft = 85;
    explicit TDayBars(QWidget* parent = nullptr);
    void SetDays(const TDayTable& days);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TDayTable m_days;
};

// Presence lines: green (present) or red (absent) unless selected; persid, first and last name
// in quarters of the width, then the present/absent mark.
class TPresenceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class TFAccessCtrl : public QDialog {
    Q_OBJECT
public:
    explicit TFAccessCtrl(QWidget* parent = nullptr);

    // Prepares the window for the session and shows it modally.
    void ShowAccessControl(bool isAdmin, const QString& persId, bool workstation);
    // Prepares the window without showing it (tests, screenshots).
    void Prepare(bool isAdmin, const QString& persId, bool workstation);

    void ShowPersonTimes(const QString& persId);
    void RefreshPresence();

    // Opens the user-rights dialog for the right of the program ("Berechtigung").
    std::function<void()> OpenRightsDialog;

    // The handlers of the buttons and menu items.
    void StampClick(int event);
    void DeleteClick();
    void DeleteRangeClick();
    void NewClick();
    void PeriodClick();
    void RefreshClick();
    void ErrorProtocolClick();
    void PrintClick(bool all);
    void ExportClick();
    void TimerTick();

    // Widgets by their component names (tests).
    QPushButton* ComeButton() const { return m_come; }
    QPushButton* GoButton() const { return m_go; }
    QTreeWidget* EventList() const { return m_events; }
    QTreeWidget* PersonList() const { return m_persons; }
    QListWidget* PresenceList() const { return m_presence; }
    QLabel* BalanceLabel() const { return m_balance; }
    QLabel* StatusLabel() const { return m_status; }
    QTabWidget* Pages() const { return m_pages; }
    QLineEdit* RemarkEdit() const { return m_remark; }
    QMenuBar* MenuBar() const { return m_menu; }
    QTimer* Timer() const { return m_timer; }
    const TPersonTimes& Times() const { return m_times; }
    bool Present() const { return m_present; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildMenu();
    void fillPersonList();
    void updateColours();
    void updateButtons();
    void restoreSelections();
    void saveSelections();
    void refreshAll();
    void currentPeriod(TDateTime& from, TDateTime& until) const;
    // Runs read; when the database does not answer (a server restarting), what the window shows
    // stays as it is, the status line says why and false is returned: the next tick reads again.
    bool readOrKeep(const std::function<void()>& read);

    QString m_persId;
    bool m_isAdmin = false;
    bool m_workstation = true;
    bool m_customPeriod = false;
    TDateTime m_from, m_until;
    bool m_present = false;
    int m_presentCount = 0;
    QSet<QString> m_presentIds; // the persons the presence list shows as present
    TPersonTimes m_times;
    int m_savedEvent = -1, m_savedPerson = -1, m_savedPresence = -1;

    QMenuBar* m_menu;
    QAction* m_workstationAction = nullptr;
    QAction* m_centralAction = nullptr;
    QGroupBox* m_personGroup;
    QLabel* m_personId;
    QLabel* m_firstName;
    QLabel* m_lastName;
    QTreeWidget* m_persons;
    QLabel* m_periodText;
    QLabel* m_balance;
    QTabWidget* m_pages;
    QWidget* m_adminPage;
    QTreeWidget* m_events;
    TDayBars* m_bars;
    QLabel* m_nowDate;
    QLabel* m_nowTime;
    QLineEdit* m_remark;
    QPushButton* m_come;
    QPushButton* m_go;
    QListWidget* m_presence;
    QLabel* m_status;
    QTimer* m_timer;
};

} // namespace tav
