/*
 * Lets the user edit the summer-time settings in a modal dialog and shows them read-only on an
 * info page, with a running PC clock on both. ShowDateTimeDialog takes the dialog lock, reads the
 * stored values in transaction transdlg, fills the dialog with them and saves what Values()
 * collects once the user accepts. The info page reads through its own transaction, transspecial,
 * and reloads after the dialog closes. The clock ticks only between the Show and Hide events of
 * the widget that owns it.
 */
#include "authorization/forms/datetime.h"

#include "authorization/timemodels.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

namespace {

// The caller may create the two widgets under another parent: adding them to the grid moves them
// into the group. Disabling or hiding the group therefore covers its fields as well, which the
// dialog and the page rely on.
QGroupBox* dateTimeGroup(const QString& caption, QWidget* date, QWidget* time, QWidget* parent)
{
    auto* g = new QGroupBox(TranslateText(caption), parent);
    auto* grid = new QGridLayout(g);
    grid->addWidget(new TSLabel(QStringLiteral("Datum:"), g), 0, 0);
    grid->addWidget(date, 0, 1);
    grid->addWidget(new TSLabel(QStringLiteral("Uhrzeit:"), g), 1, 0);
    grid->addWidget(time, 1, 1);
    return g;
}

} // namespace

// The clock belongs to owner and the timer to the clock, so neither needs deleting. The timer is
// not started here; the first Show event of owner does that, and the Refresh below only gives the
// labels a text before then.
TPcClock::TPcClock(QLabel* date, QLabel* time, QWidget* owner) : QObject(owner), m_date(date), m_time(time), m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TPcClock::Refresh);
    owner->installEventFilter(this);
    Refresh();
}

void TPcClock::Refresh()
{
    const TDateTime now = TDateTime::now();
    m_date->setText(DateToText(now));
    m_time->setText(now.time().toString(QStringLiteral("HH:mm:ss")));
}

bool TPcClock::Running() const { return m_timer->isActive(); }

// Follows the owner's visibility so that a hidden page costs no timer ticks. The event is only
// observed and goes on to the base class, so the owner still handles it.
bool TPcClock::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Show) {
        // The first timeout comes a full second after start, so without this the labels would show
        // the time of the last hide until then.
        Refresh();
        m_timer->start();
    } else if (e->type() == QEvent::Hide) {
        m_timer->stop();
    }
    return QObject::eventFilter(watched, e);
}

TfDateDlg::TfDateDlg(const TSummerTimeValues& values, QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fDateDlg"));
    setWindowTitle(QStringLiteral("Uhrzeit/Datum"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new TSHeader(QStringLiteral("Datum/Uhrzeit"), this));
    auto* pcDate = new QLabel(this);
    auto* pcTime = new QLabel(this);
    auto* pc = dateTimeGroup(QStringLiteral("PC Zeit"), pcDate, pcTime, this);
    pc->setEnabled(false);
    Clock = new TPcClock(pcDate, pcTime, this);
    layout->addWidget(pc);
    CbUse = new TSCheckBox(QStringLiteral("Sommerzeiteinstellung verwenden"), this);
    CbAuto = new TSCheckBox(QStringLiteral("Automatische Sommerzeitumstellung"), this);
    layout->addWidget(CbUse);
    layout->addWidget(CbAuto);
    StartDate = new QDateEdit(values.summerStart.date(), this);
    StartDate->setCalendarPopup(true);
    StartDate->setDisplayFormat(DisplayDateFormat());
    StartTime = new QTimeEdit(values.summerStart.time(), this);
    StartTime->setDisplayFormat(QStringLiteral("HH:mm"));
    EndDate = new QDateEdit(values.summerEnd.date(), this);
    EndDate->setCalendarPopup(true);
    EndDate->setDisplayFormat(DisplayDateFormat());
    EndTime = new QTimeEdit(values.summerEnd.time(), this);
    EndTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* groups = new QHBoxLayout;
    GroupStart = dateTimeGroup(QStringLiteral("Beginn"), StartDate, StartTime, this);
    GroupEnd = dateTimeGroup(QStringLiteral("Ende"), EndDate, EndTime, this);
    groups->addWidget(GroupStart);
    groups->addWidget(GroupEnd);
    layout->addLayout(groups);
    layout->addStretch();
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    layout->addWidget(OKPanel);
    CbAuto->setChecked(values.autoCalc);
    CbUse->setChecked(values.useSummerTime);
    connect(CbAuto, &QCheckBox::toggled, this, [this] { showGroups(); });
    connect(CbUse, &QCheckBox::toggled, this, [this] { showGroups(); });
    // The check boxes were set before their signals were connected, so the initial visibility has
    // to be applied by hand.
    showGroups();
    // OK and Cancel alike.
    OnCloseQuery = [this] {
        // Only the two dates enter the check, not the times of day.
        return TSummerTimeSettings::CheckClose(CbAuto->isChecked(), TDateTime::fromDate(StartDate->date()),
                                               TDateTime::fromDate(EndDate->date()));
    };
    resize(420, 330);
}

// Hiding the groups does not clear their fields, so Values() still returns the dates and times
// while the automatic switch is on.
void TfDateDlg::showGroups()
{
    GroupStart->setVisible(!CbAuto->isChecked());
    GroupEnd->setVisible(!CbAuto->isChecked());
}

TSummerTimeValues TfDateDlg::Values() const
{
    TSummerTimeValues v;
    // Date and time of day come from separate fields and are joined here, with the time as first
    // argument and the date as second.
    v.summerStart = CombineDateTime(TDateTime::fromTime(StartTime->time()), TDateTime::fromDate(StartDate->date()));
    v.summerEnd = CombineDateTime(TDateTime::fromTime(EndTime->time()), TDateTime::fromDate(EndDate->date()));
    // A date or time field always holds a value, so both ends count as present, even when the
    // stored row had none.
    v.hasStart = v.hasEnd = true;
    v.autoCalc = CbAuto->isChecked();
    v.useSummerTime = CbUse->isChecked();
    return v;
}

bool ShowDateTimeDialog()
{
    if (!LockDialog(DateTimeDialogLock))
        return false;
    // The wait cursor covers only the start of the transaction and the read; it is taken back
    // before the dialog opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues stored;
    const bool read = TSummerTimeSettings::ReadOrCreate(transdlg, stored);
    QApplication::restoreOverrideCursor();
    // Starts as the outcome of the read, so Cancel returns true as well. After a good read only a
    // failed Save or a failed finish turns it to false.
    bool result = read;
    if (read) {
        TfDateDlg dlg(TSummerTimeSettings::DialogValues(stored, CurrentYear()), QApplication::activeWindow());
        if (dlg.exec() == QDialog::Accepted) {
            // A failed write has rolled transaction 1 back.
            result = TSummerTimeSettings::Save(dlg.Values()) && FinishDialogTransaction(true, TodoSummerTime);
        } else if (ClientDatabase->InTransaction(transdlg)) {
            ClientDatabase->Commit(transdlg); // keeps a row made on opening
        }
    } else if (ClientDatabase->InTransaction(transdlg)) {
        ClientDatabase->Rollback(transdlg);
    }
    UnlockDialog(DateTimeDialogLock);
    return result;
}

TfDateInfo::TfDateInfo(QWidget* parent) : TInfoPage(QStringLiteral("Datum/Uhrzeit"), QStringLiteral("Anlagenverwaltung"), parent)
{
    setObjectName(QStringLiteral("fDateInfo"));
    setWindowTitle(QStringLiteral("Uhrzeit/Datum"));
    auto* column = new QVBoxLayout;
    auto* pcDate = new QLabel(Panel());
    auto* pcTime = new QLabel(Panel());
    column->addWidget(dateTimeGroup(QStringLiteral("PC-Zeit"), pcDate, pcTime, Panel()));
    Clock = new TPcClock(pcDate, pcTime, this);
    ModeText = new QLabel(Panel());
    ModeText->setObjectName(QStringLiteral("ModeText"));
    column->addWidget(ModeText);
    StartDate = new QLabel(Panel());
    StartTime = new QLabel(Panel());
    EndDate = new QLabel(Panel());
    EndTime = new QLabel(Panel());
    auto* groups = new QHBoxLayout;
    GroupStart = dateTimeGroup(QStringLiteral("Beginn"), StartDate, StartTime, Panel());
    GroupEnd = dateTimeGroup(QStringLiteral("Ende"), EndDate, EndTime, Panel());
    groups->addWidget(GroupStart);
    groups->addWidget(GroupEnd);
    column->addLayout(groups);
    // The cast is unchecked and needs the panel's layout to be a box layout.
    static_cast<QBoxLayout*>(Panel()->layout())->addLayout(column);
    Panel()->resize(420, 220);
    OnEdit = [this] {
        ShowDateTimeDialog();
        // Reloads whatever the dialog returned, so the page matches the database even after a
        // Cancel.
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

// When the read fails the page keeps what it showed before. The commit keeps a row that
// ReadOrCreate has just made.
void TfDateInfo::Activate()
{
    TSummerTimeValues v;
    if (!TSummerTimeSettings::ReadOrCreate(transspecial, v))
        return;
    ClientDatabase->Commit(transspecial);
    const TSummerTimeDisplay d = TSummerTimeSettings::Display(v, CurrentYear());
    // Fixed dates show both groups without the mode text, no summer time shows the text alone, and
    // the automatic mode shows both.
    const bool fixed = d.mode == TSummerTimeDisplay::FixedDates;
    const bool dates = d.mode != TSummerTimeDisplay::NoSummerTime; // automatic: this year's switches
    ModeText->setText(TranslateText(d.text));
    ModeText->setVisible(!fixed);
    GroupStart->setVisible(dates);
    GroupEnd->setVisible(dates);
    StartDate->setText(d.startDate);
    StartTime->setText(d.startTime);
    EndDate->setText(d.endDate);
    EndTime->setText(d.endTime);
}

} // namespace tav
