/*
 * Builds the holiday editor dialog and the read-only holiday page around the same six-month
 * calendar widget. In the dialog the calendar reports a marked span to m_editor, and the days are
 * then redrawn from the editor's marks, so the editor holds the state and the calendar just shows
 * it. The page has no editor: it reads tblholiday itself when activated and again after the dialog
 * returns. Editing runs under the lock and transaction that RunDialogInTransaction() sets up.
 */
#include "authorization/forms/holidays.h"

#include "authorization/forms/calendars.h"
#include "authorization/forms/timemodels.h"
#include "authorization/holidays.h"
#include "authorization/timemodels.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

namespace {
// Replaces the larger 600 x 380 minimum that CalendarWithCaptions() sets for the dialog.
const QSize PageCalendarMinimum(390, 230);
} // namespace

THolidayCalendars* CalendarWithCaptions(QWidget* parent, QVBoxLayout* column, QList<QLabel*>& captions, bool editable)
{
    auto* cal = new THolidayCalendars(parent);
    cal->setObjectName(QStringLiteral("HolidayCalendar"));
    cal->MonthCol = 3;
    cal->MonthRow = 2;
    cal->EditCalendar = editable;
    cal->setMinimumSize(600, 380);
    // Six labels match the 3 x 2 grid. They are children of the calendar and are freed with it.
    // They are appended to the caller's list, so that list must be empty on entry for position i
    // to mean month i.
    for (int i = 0; i < 6; ++i) {
        auto* c = new QLabel(cal);
        c->setObjectName(QStringLiteral("Month%1").arg(i + 1));
        captions << c;
    }
    cal->SetCaptions(captions);
    column->addWidget(cal);
    // The list is captured by value because a caller's list may be a local one, as in
    // Tfholidayinfo. The copied pointers stay valid while the calendar, their parent, exists.
    cal->FirstMonthChanged = [captions](QObject*, int year, int month) { SetMonthCaptions(captions, year, month); };
    return cal;
}

void SetMonthCaptions(const QList<QLabel*>& captions, int year, int month)
{
    // Captions run along the rows of the grid: the upper three, then the lower three.
    for (int i = 0; i < captions.size(); ++i) {
        // Month and year carry over December: with month 11 and i = 3 the sum is 13, so m = 13 %
        // 12 + 1 = 2 and y = year + 13 / 12 = year + 1, February of the next year.
        const int m = (month - 1 + i) % 12 + 1;
        const int y = year + (month - 1 + i) / 12;
        captions[i]->setText(QStringLiteral("%1 %2").arg(TranslateText(GermanMonthName(m))).arg(y));
    }
}

Tfholidaydlg::Tfholidaydlg(QWidget* parent) : TDlgForm(parent), m_editor(YearOfDate(TDateTime::now()))
{
    setObjectName(QStringLiteral("fholidaydlg"));
    setWindowTitle(QStringLiteral("Feiertage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new TSHeader(QStringLiteral("Feiertage/Ferien"), this));
    auto* regionRow = new QHBoxLayout;
    regionRow->addWidget(new TSLabel(QStringLiteral("Bundesland"), this));
    CBoxregion = new QComboBox(this);
    CBoxregion->setObjectName(QStringLiteral("CBoxregion"));
    CBoxregion->addItems(RegionNames());
    // No region is preselected, so SetRegion() passes -1 to the editor until the user picks one.
    CBoxregion->setCurrentIndex(-1);
    regionRow->addWidget(CBoxregion);
    SetButton = new QPushButton(TranslateText(QStringLiteral("Setzen")), this);
    regionRow->addWidget(SetButton);
    regionRow->addStretch();
    layout->addLayout(regionRow);
    auto* column = new QVBoxLayout;
    Calendar = CalendarWithCaptions(this, column, MonthCaptions, true);
    // Set before Load() below, so that calendar, captions and editor agree on the first year.
    Calendar->CalendarYear = m_editor.FirstYear();
    layout->addLayout(column);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    layout->addWidget(OKPanel);
    resize(680, 560);

    Calendar->Load();
    SetMonthCaptions(MonthCaptions, m_editor.FirstYear(), 1);
    try {
        m_editor.Load();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    showMarks(m_editor.FirstDay(), m_editor.LastDay());
    Calendar->MarkDays = [this](const QDate& first, const QDate& last, bool holiday) {
        m_editor.MarkSpan(holiday, first, last);
        showMarks(first, last); // the stored marks, also after a cancelled name
    };
    connect(SetButton, &QPushButton::clicked, this, [this] { SetRegion(); });
    // Apply() runs just for a close with OK, and its result then decides whether the dialog may
    // close. Cancel skips it.
    OnCloseQuery = [this] { return ModalResult() != QDialog::Accepted || m_editor.Apply(); };
    // The change list goes to holidays.txt however the editor closes.
    connect(this, &QDialog::finished, this, [this] { m_editor.WriteLog(); });
}

void Tfholidaydlg::showMarks(const QDate& first, const QDate& last)
{
    // Both ends are included. A day without a stored mark is passed on as unmarked with an empty
    // name, so this also removes marks that the editor no longer holds.
    const QMap<QDate, QString>& marks = m_editor.Marks();
    for (QDate d = first; d <= last; d = d.addDays(1))
        Calendar->MarkDate(marks.contains(d), marks.value(d), d);
}

void Tfholidaydlg::SetRegion()
{
    // The calendar is redrawn over the editor's whole span only if the editor took the region;
    // otherwise the marks shown stay as they are.
    if (m_editor.SetRegion(CBoxregion->currentIndex())) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Calendar->ClearAllMarks();
        showMarks(m_editor.FirstDay(), m_editor.LastDay());
        QApplication::restoreOverrideCursor();
    }
}

bool ShowHolidayDialog()
{
    // The dialog is built by the callback, after the lock is held and the transaction has begun,
    // so the loading in its constructor happens inside both.
    return RunDialogInTransaction(HolidayDialogLock, TodoKeyTable, [] { return new Tfholidaydlg(QApplication::activeWindow()); });
}

Tfholidayinfo::Tfholidayinfo(QWidget* parent) : TInfoPage(QStringLiteral("Feiertage/Ferien"), QStringLiteral("Zeitsteuerung"), parent)
{
    setObjectName(QStringLiteral("fholidayinfo"));
    auto* column = new QVBoxLayout;
    QList<QLabel*> captions;
    Calendar = CalendarWithCaptions(Panel(), column, captions, false);
    // Six small sheets fit the page beside the navigation; the sheets scale their digits.
    Calendar->setMinimumSize(PageCalendarMinimum);
    // The cast requires that the panel already has a box layout.
    static_cast<QBoxLayout*>(Panel()->layout())->addLayout(column);
    Panel()->resize(640, 440);
    Calendar->Load();
    SetMonthCaptions(captions, Calendar->CalendarYear, 1);
    OnEdit = [this] {
        ShowHolidayDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void Tfholidayinfo::Activate()
{
    // Clearing comes first, or holidays deleted since the last visit would stay marked.
    Calendar->ClearAllMarks();
    try {
        for (const auto& row : SqlRead(QStringLiteral("select * from tblholiday order by startdate")))
            Calendar->MarkRange(true, row[QStringLiteral("holidayid")].AsString(), row[QStringLiteral("startdate")].AsDateTime().date(),
                                row[QStringLiteral("enddate")].AsDateTime().date());
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
}

} // namespace tav
