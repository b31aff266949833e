/*
 * Holds the time model editor, its input forms, the info page and the overview page. Tfshiftdlg
 * leaves changes to m_editor, which is given the input forms as a set of functions, and then
 * reloads its lists from it. The selected model or range decides what the day labels, holiday list
 * and calendar show; list signals are blocked during refills so that half-filled lists trigger
 * nothing. RunDialogInTransaction() puts a dialog inside a lock and the transaction transdlg,
 * while the info page reads through transmain.
 */
#include "authorization/forms/timemodels.h"

#include "authorization/forms/calendars.h"
#include "authorization/forms/holidays.h"
#include "authorization/forms/timebars.h"
#include "authorization/timebars.h"
#include "configuration/forms/overviewpages.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "controllers/todo.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tav {

namespace {

// Item data of the range list. reloadRanges() writes these roles; RangeDelegate, SelectRange() and
// CurrentRange() read them. Start and end are stored as minutes of the day, not as TDateTime.
constexpr int RangeIdRole = Qt::UserRole;
constexpr int RangeStartRole = Qt::UserRole + 1;
constexpr int RangeEndRole = Qt::UserRole + 2;
constexpr int RangeFlagsRole = Qt::UserRole + 3;

QTimeEdit* timeEdit(TDateTime value, QWidget* parent)
{
    auto* e = new QTimeEdit(value.time(), parent);
    e->setDisplayFormat(QStringLiteral("HH:mm"));
    return e;
}

// Hour and minute alone are carried over, to match the HH:mm display; seconds in the value first
// shown are dropped.
TDateTime fromTimeEdit(const QTimeEdit* e) { return EncodeHourMinute(e->time().hour(), e->time().minute()); }

// One entry of the range list: a warning square when the range deviates, then a 24-hour bar
// drawn with the same spans as the day bars, and the hour scale.
class RangeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, 26); }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        p->fillRect(r, selected ? QColor(0, 0, 255) : QColor(Qt::white));
        // Zero flags mean no deviation. The room for the square is kept in that case too, so the
        // bars of all rows line up.
        const int flags = index.data(RangeFlagsRole).toInt();
        const int square = r.height() - 4;
        if (flags != 0) {
            const QRect warn(r.left() + 2, r.top() + 2, square, square);
            p->fillRect(warn, (option.state & QStyle::State_HasFocus) ? QColor(255, 200, 0) : QColor(255, 255, 0));
            p->setPen(Qt::black);
            p->drawText(warn, Qt::AlignCenter, QStringLiteral("!"));
        }
        // In a row 26 pixels high the square is 22, so the bar starts 28 pixels from the left edge
        // and is 32 narrower than the row, which leaves 4 pixels free on the right.
        const int left = r.left() + square + 6;
        const int width = r.width() - square - 10;
        const auto x = [&](int minute) { return left + BarMinuteToX(minute, width, 0); };
        const int top = r.top() + 3;
        const int h = r.height() - 6;
        // Widths are differences of two mapped positions, not mapped lengths, so neighbouring
        // spans meet without gaps from rounding.
        p->fillRect(QRect(x(0), top, x(MinutesPerDay) - x(0), h), BarOffColor);
        for (const TMinuteSpan& s : RangeSpans(index.data(RangeStartRole).toInt(), index.data(RangeEndRole).toInt()))
            p->fillRect(QRect(x(s.from), top, x(s.to) - x(s.from), h), BarOnColor);
        const int y = top + h / 3;
        p->setPen(Qt::black);
        p->drawLine(x(0), y, x(MinutesPerDay), y);
        QFont f = p->font();
        f.setPixelSize(9);
        p->setFont(f);
        for (int hour = 1; hour < 24; ++hour) {
            const int len = BarTickHalfLength(hour);
            p->drawLine(x(hour * 60), y - len, x(hour * 60), y + len);
        }
        for (int hour : {0, 6, 12, 18, 24})
            p->drawText(x(hour * 60) - BarLabelOffset(hour), y + 4 + QFontMetrics(f).ascent(), QString::number(hour));
    }
};

QList<QLabel*> weekdayLabels(QWidget* parent)
{
    QList<QLabel*> labels;
    for (int d = 0; d < 7; ++d) {
        // Monday first: German long day names are indexed from Sunday = 1.
        auto* l = new QLabel(TranslateText(GermanLongDayName(d == 6 ? 1 : d + 2)), parent);
        QFont f = l->font();
        f.setBold(true);
        f.setPointSize(10);
        l->setFont(f);
        labels << l;
    }
    return labels;
}

void fillBars(const QList<TTimeResultBar*>& bars, const QList<TTimeRange>& ranges)
{
    // The bars must be seven, in the order of TTimeRange::weekdays, Monday first. Old results go
    // first because AddResult() appends; a range then lands in the bar of every weekday it is
    // valid for.
    for (TTimeResultBar* b : bars)
        b->ClearResults();
    for (const TTimeRange& r : ranges)
        for (int d = 0; d < 7; ++d)
            if (r.weekdays[std::size_t(d)])
                bars[d]->AddResult(r.start, r.end);
}

} // namespace

// ---- input forms -----------------------------------------------------------------------------

Tftimezone::Tftimezone(Mode mode, const QStringList& allHolidays, QWidget* parent) : TDlgForm(parent), m_all(allHolidays)
{
    setObjectName(QStringLiteral("ftimezone"));
    setWindowTitle(mode == NameMode ? QStringLiteral("Zeitmodelle") : QStringLiteral("Zeitbereiche"));
    auto* layout = new QVBoxLayout(this);
    // The mode decides which controls exist: NameMode creates NameEdit, RangeMode creates
    // StartEdit, EndEdit and rgholiuse. Code that uses the form must touch just the ones of its
    // mode.
    if (mode == NameMode) {
        auto* row = new QHBoxLayout;
        row->addWidget(new TSLabel(QStringLiteral("Name:"), this));
        NameEdit = new QLineEdit(this);
        NameEdit->setObjectName(QStringLiteral("NameEdit"));
        NameEdit->setMaxLength(MaxTimeModelNameLength);
        row->addWidget(NameEdit);
        layout->addLayout(row);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(new TSLabel(QStringLiteral("Startzeit"), this));
        StartEdit = timeEdit(TDateTime(), this);
        row->addWidget(StartEdit);
        row->addWidget(new TSLabel(QStringLiteral("Endezeit"), this));
        EndEdit = timeEdit(TDateTime(), this);
        row->addWidget(EndEdit);
        row->addStretch();
        layout->addLayout(row);
        rgholiuse = new TSRadioGroup(QStringLiteral("Gültigkeit Feiertage"), this);
        rgholiuse->setObjectName(QStringLiteral("rgholiuse"));
        // The order of the items fixes the stored value, which EditTimeRange() takes as index + 1:
        // 1 for holidays only, 2 for not on holidays, 3 for all days. Reordering them would change
        // the meaning of saved ranges.
        rgholiuse->SetItems({QStringLiteral("nur an Feiertagen"), QStringLiteral("nicht an Feiertagen"), QStringLiteral("an allen Tagen")});
        layout->addWidget(rgholiuse);
    }
    auto* days = new QGroupBox(TranslateText(QStringLiteral("Wochentage")), this);
    auto* daysLayout = new QHBoxLayout(days);
    for (int d = 0; d < 7; ++d) {
        // Boxes run from Monday while day names count from Sunday = 1: d = 0 asks for name 2, d =
        // 5 for name 7, and d = 6 wraps to name 1.
        auto* box = new TSCheckBox(GermanLongDayName(d == 6 ? 1 : d + 2), days);
        DayBoxes << box;
        daysLayout->addWidget(box);
    }
    layout->addWidget(days);
    listmoveholi = new Tlistmove(this);
    listmoveholi->setObjectName(QStringLiteral("listmoveholi"));
    listmoveholi->setMinimumHeight(180);
    layout->addWidget(listmoveholi);
    // With UseMulti the holiday rule is fixed to index 1 and the holiday list is hidden.
    // EditTimeRange() sees the disabled group, leaves this choice alone and so returns 2 as
    // holiUse. The mode is tested first because rgholiuse exists in RangeMode alone.
    if (mode == RangeMode && GetDefaultBool(QStringLiteral("UseMulti"), false)) {
        rgholiuse->SetItemIndex(1);
        rgholiuse->setEnabled(false);
        listmoveholi->hide();
    }
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    layout->addWidget(OKPanel);
    resize(620, mode == NameMode ? 380 : 440);
}

void Tftimezone::SetWeekdays(const TWeekdays& days)
{
    // Box d belongs to days[d], with Monday at 0; Weekdays() reads them back in the same order.
    for (int d = 0; d < 7; ++d)
        DayBoxes[d]->setChecked(days[std::size_t(d)]);
}

TWeekdays Tftimezone::Weekdays() const
{
    TWeekdays days{};
    for (int d = 0; d < 7; ++d)
        days[std::size_t(d)] = DayBoxes[d]->isChecked();
    return days;
}

void Tftimezone::SetHolidays(const QStringList& chosen)
{
    // Both sides are emptied first, so the method can be called again without doubling entries.
    listmoveholi->Logic().ClearSource();
    listmoveholi->Logic().ClearDest();
    // The loop runs over the known holidays, not over the chosen ones. A chosen id that is missing
    // from m_all therefore appears on neither side and is not returned by Holidays().
    for (const QString& h : m_all) {
        if (chosen.contains(h))
            listmoveholi->AddDestItem(h);
        else
            listmoveholi->AddSourceItem(h);
    }
}

QStringList Tftimezone::Holidays() const
{
    QStringList out;
    // The destination side is the answer, in the order the list shows it.
    for (int i = 0; i < listmoveholi->Logic().DestCount(); ++i)
        out << listmoveholi->Logic().GetDestItem(i);
    return out;
}

Tftimeinput::Tftimeinput(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("ftimeinput"));
    setWindowTitle(QStringLiteral("Zeiteingabe"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new TSLabel(QStringLiteral("Startzeit"), this), 0, 0);
    // The initial value is a placeholder; InputTimeSpan() sets the caller's times before the form
    // is shown.
    StartEdit = timeEdit(TDateTime(), this);
    layout->addWidget(StartEdit, 0, 1);
    layout->addWidget(new TSLabel(QStringLiteral("Endzeit"), this), 1, 0);
    EndEdit = timeEdit(TDateTime(), this);
    layout->addWidget(EndEdit, 1, 1);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    layout->addWidget(OKPanel, 2, 0, 1, 2);
    resize(260, 150);
}

namespace {
QStringList allHolidayIds()
{
    QStringList ids;
    try {
        // Read through transdlg, so the form sees the state of the transaction in which the editor
        // dialog runs.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select holidayid from tblholiday order by holidayid")))
            ids << row[QStringLiteral("holidayid")].AsString();
    } catch (const EDatabaseError& e) {
        // A database error ends in a warning, and the ids gathered up to then are returned,
        // possibly none.
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    return ids;
}
} // namespace

bool EditTimeModelName(TWeekdays& weekdays, QStringList& holidays, QString& name)
{
    Tftimezone form(Tftimezone::NameMode, allHolidayIds(), QApplication::activeWindow());
    form.NameEdit->setText(name);
    form.SetWeekdays(weekdays);
    form.SetHolidays(holidays);
    // The arguments are written after OK alone; on Cancel the caller keeps its name, weekdays and
    // holidays unchanged.
    if (form.exec() != QDialog::Accepted)
        return false;
    name = form.NameEdit->text();
    weekdays = form.Weekdays();
    holidays = form.Holidays();
    return true;
}

bool EditTimeRange(TWeekdays& weekdays, QStringList& holidays, TDateTime& start, TDateTime& end, int& holiUse)
{
    Tftimezone form(Tftimezone::RangeMode, allHolidayIds(), QApplication::activeWindow());
    form.StartEdit->setTime(start.time());
    form.EndEdit->setTime(end.time());
    // holiUse counts from 1 and the radio items from 0, hence the - 1. A disabled group means that
    // the form's constructor has fixed the choice, which must not be overwritten here.
    if (form.rgholiuse->isEnabled())
        form.rgholiuse->SetItemIndex(NormalizedHoliUse(holiUse) - 1);
    form.SetWeekdays(weekdays);
    form.SetHolidays(holidays);
    if (form.exec() != QDialog::Accepted)
        return false;
    weekdays = form.Weekdays();
    holidays = form.Holidays();
    start = fromTimeEdit(form.StartEdit);
    end = fromTimeEdit(form.EndEdit);
    // Turns the item index back into the stored value: the middle item, index 1, gives 2.
    holiUse = form.rgholiuse->ItemIndex() + 1;
    return true;
}

bool InputTimeSpan(TDateTime& start, TDateTime& end)
{
    Tftimeinput form(QApplication::activeWindow());
    form.StartEdit->setTime(start.time());
    form.EndEdit->setTime(end.time());
    if (form.exec() != QDialog::Accepted)
        return false;
    // As in the other input functions, the caller's values change after OK alone.
    start = fromTimeEdit(form.StartEdit);
    end = fromTimeEdit(form.EndEdit);
    return true;
}

// Bundles the three modal forms as plain functions. The editor reaches its input through this set,
// so another set can be passed to Tfshiftdlg without changing the dialog.
TTimeModelDialogs StandardTimeModelDialogs() { return TTimeModelDialogs{EditTimeModelName, EditTimeRange, InputTimeSpan}; }

// ---- the editor --------------------------------------------------------------------------------

Tfshiftdlg::Tfshiftdlg(const TTimeModelDialogs& dialogs, QWidget* parent) : TDlgForm(parent), m_editor(dialogs)
{
    setObjectName(QStringLiteral("fshiftdlg"));
    setWindowTitle(QStringLiteral("Zeitmodelle"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new TSHeader(QStringLiteral("Zeitmodelle"), this));
    Lboxshift = new QListWidget(this);
    Lboxshift->setObjectName(QStringLiteral("Lboxshift"));
    Lboxshift->setFixedWidth(180);
    left->addWidget(Lboxshift);
    auto* modelButtons = new QHBoxLayout;
    auto* newModel = new TCreateBtn(this);
    auto* editModel = new TChangeBtn(this);
    auto* delModel = new TEraseBtn(this);
    // The casts give the braced list one common element type; three different button classes could
    // not be deduced as one.
    for (QWidget* b : {static_cast<QWidget*>(newModel), static_cast<QWidget*>(editModel), static_cast<QWidget*>(delModel)})
        modelButtons->addWidget(b);
    left->addLayout(modelButtons);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    SettingsGroup = new QGroupBox(this);
    SettingsGroup->setObjectName(QStringLiteral("SettingsGroup"));
    auto* settings = new QVBoxLayout(SettingsGroup);
    auto* dayGroup = new QGroupBox(TranslateText(QStringLiteral("Wochentage")), SettingsGroup);
    auto* dayRow = new QHBoxLayout(dayGroup);
    DayLabels = weekdayLabels(dayGroup);
    for (QLabel* l : DayLabels) {
        // Without this a label would not paint its own background, and the red or green that
        // showDays() puts into the palette would not appear.
        l->setAutoFillBackground(true);
        l->setAlignment(Qt::AlignCenter);
        dayRow->addWidget(l);
    }
    settings->addWidget(dayGroup);
    Tabs = new QTabWidget(SettingsGroup);
    // Ranges tab: the list of ranges and the seven day bars.
    auto* rangesTab = new QWidget;
    auto* rangesLayout = new QVBoxLayout(rangesTab);
    RangeHeader = new QLabel(rangesTab);
    RangeHeader->setObjectName(QStringLiteral("RangeHeader"));
    rangesLayout->addWidget(RangeHeader);
    lboxtimezone = new QListWidget(rangesTab);
    lboxtimezone->setObjectName(QStringLiteral("lboxtimezone"));
    // The list view does not take ownership of a delegate, so the list is made its parent to free
    // it.
    lboxtimezone->setItemDelegate(new RangeDelegate(lboxtimezone));
    lboxtimezone->setMinimumHeight(110);
    rangesLayout->addWidget(lboxtimezone);
    auto* rangeButtons = new QHBoxLayout;
    auto* newRange = new TCreateBtn(rangesTab);
    auto* editRange = new TChangeBtn(rangesTab);
    auto* delRange = new TEraseBtn(rangesTab);
    rangeButtons->addStretch();
    for (QWidget* b : {static_cast<QWidget*>(newRange), static_cast<QWidget*>(editRange), static_cast<QWidget*>(delRange)})
        rangeButtons->addWidget(b);
    rangesLayout->addLayout(rangeButtons);
    auto* bars = new QGridLayout;
    // A second set of labels beside the bars. DayLabels above are the ones that showDays()
    // recolours; these keep their look.
    const QList<QLabel*> barLabels = weekdayLabels(rangesTab);
    for (int d = 0; d < 7; ++d) {
        auto* bar = new TTimeResultBar(rangesTab);
        bar->setMinimumWidth(MinimumDayBarWidth);
        bar->setFixedHeight(22);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        DayBars << bar;
        bars->addWidget(barLabels[d], d, 0);
        bars->addWidget(bar, d, 1);
    }
    rangesLayout->addLayout(bars);
    Tabs->addTab(rangesTab, TranslateText(QStringLiteral("Zeitbereiche")));
    // Holidays tab: the model's or range's holidays and the calendar of six months.
    auto* holidaysTab = new QWidget;
    auto* holidaysLayout = new QHBoxLayout(holidaysTab);
    Lboxholi = new QListWidget(holidaysTab);
    Lboxholi->setObjectName(QStringLiteral("Lboxholi"));
    Lboxholi->setFixedWidth(170);
    holidaysLayout->addWidget(Lboxholi);
    auto* calendarColumn = new QVBoxLayout;
    HolidayCalendar = CalendarWithCaptions(holidaysTab, calendarColumn, MonthCaptions, false);
    // Lowers the 600 x 380 minimum from CalendarWithCaptions(), as the calendar shares the tab
    // with the holiday list.
    HolidayCalendar->setMinimumSize(480, 330);
    holidaysLayout->addLayout(calendarColumn);
    Tabs->addTab(holidaysTab, TranslateText(QStringLiteral("Feiertage")));
    settings->addWidget(Tabs);
    right->addWidget(SettingsGroup);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    right->addWidget(OKPanel);
    layout->addLayout(right);

    HolidayCalendar->Load();
    SetMonthCaptions(MonthCaptions, HolidayCalendar->CalendarYear, 1);

    connect(Lboxshift, &QListWidget::currentRowChanged, this, [this] { showModel(); });
    connect(lboxtimezone, &QListWidget::currentRowChanged, this, [this] { showRange(); });
    // Leaving the ranges tab clears the range selection; the model is shown again.
    connect(Tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Index 0 is the ranges tab. Without a selected range the model is already on show and
        // nothing needs to change.
        if (index != 0 && lboxtimezone->currentRow() >= 0) {
            lboxtimezone->blockSignals(true);
            lboxtimezone->setCurrentRow(-1);
            lboxtimezone->blockSignals(false);
            showModel();
        }
    });
    // A click on the model that is already current does not emit currentRowChanged, so this
    // connection is what leads from the view of a range back to the view of its model.
    connect(Lboxshift, &QListWidget::itemClicked, this, [this] { showModel(); });
    connect(newModel, &QPushButton::clicked, this, [this] {
        const QString name = m_editor.NewModel();
        // An empty name means there is no new model to show, and the list stays as it is.
        if (!name.isEmpty())
            ReloadModels(name);
    });
    connect(editModel, &QPushButton::clicked, this, [this] {
        // Checked here so that the editor is not called without a model.
        if (CurrentModel().isEmpty()) {
            ShowInfo(QStringLiteral("Zeitmodell nicht gefunden"));
            return;
        }
        // The result of EditModel() is the name to select afterwards, so a renamed model stays
        // selected. If the list does not contain it, ReloadModels() takes the first row.
        ReloadModels(m_editor.EditModel(CurrentModel()));
    });
    connect(delModel, &QPushButton::clicked, this, [this] {
        // The deleted name cannot be selected again, so the reload without a name goes to the
        // first model.
        if (m_editor.DeleteModel(CurrentModel()))
            ReloadModels();
    });
    connect(newRange, &QPushButton::clicked, this, [this] {
        // The result serves twice: it tells whether there is anything to reload, and it names the
        // range to select.
        if (const auto id = m_editor.NewRange(CurrentModel()))
            reloadRanges(id);
    });
    connect(editRange, &QPushButton::clicked, this, [this] {
        // Read before the edit because reloading clears the list and its selection. The reload
        // happens whatever EditRange() did, and the same range is selected again; with no
        // selection the id is empty and nothing is selected afterwards.
        const auto id = CurrentRange();
        m_editor.EditRange(CurrentModel(), id);
        reloadRanges(id);
    });
    connect(delRange, &QPushButton::clicked, this, [this] {
        // After a deletion no range is selected.
        if (m_editor.DeleteRange(CurrentRange()))
            reloadRanges(std::nullopt);
    });
    // CheckClose() is asked for a close with OK; Cancel closes without it.
    OnCloseQuery = [this] { return ModalResult() != QDialog::Accepted || m_editor.CheckClose(); };
    resize(1000, 640);
    // Comes last because it reaches nearly all the widgets created above through showModel() and
    // reloadRanges().
    ReloadModels();
}

void Tfshiftdlg::ReloadModels(const QString& select)
{
    // Blocked because clear() and addItems() can change the current row, which would run
    // showModel() on a list that is still being filled.
    Lboxshift->blockSignals(true);
    Lboxshift->clear();
    try {
        Lboxshift->addItems(m_editor.Models());
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    Lboxshift->blockSignals(false);
    // With no models left, showModel() gets an empty name and clears the days, holidays and ranges
    // of the model shown before.
    if (Lboxshift->count() == 0) {
        showModel();
        return;
    }
    const QList<QListWidgetItem*> found = select.isEmpty() ? QList<QListWidgetItem*>() : Lboxshift->findItems(select, Qt::MatchExactly);
    // An empty or unknown name falls back to the first row.
    Lboxshift->setCurrentRow(found.isEmpty() ? 0 : Lboxshift->row(found.first()));
    // Called directly because setCurrentRow() emits nothing when the row was already current.
    showModel();
}

void Tfshiftdlg::SelectModel(const QString& name)
{
    const QList<QListWidgetItem*> found = Lboxshift->findItems(name, Qt::MatchExactly);
    // An unknown name leaves the selection unchanged. For a different model the row change runs
    // showModel().
    if (!found.isEmpty())
        Lboxshift->setCurrentItem(found.first());
}

void Tfshiftdlg::SelectRange(int rangeId)
{
    for (int i = 0; i < lboxtimezone->count(); ++i)
        if (lboxtimezone->item(i)->data(RangeIdRole).toInt() == rangeId)
            lboxtimezone->setCurrentRow(i);
}

QString Tfshiftdlg::CurrentModel() const
{
    const QListWidgetItem* it = Lboxshift->currentItem();
    // An empty string stands for no selection, and the callers in this class test for that.
    return it ? it->text() : QString();
}

std::optional<int> Tfshiftdlg::CurrentRange() const
{
    const QListWidgetItem* it = lboxtimezone->currentItem();
    // No selection is told apart from any id by an empty optional, so no number has to be reserved
    // for it.
    if (!it)
        return std::nullopt;
    return it->data(RangeIdRole).toInt();
}

void Tfshiftdlg::showDays(const TWeekdays& days)
{
    for (int d = 0; d < 7; ++d) {
        // Starts from the label's own palette so that the other colour roles are kept. The text
        // turns white on green and black on red.
        QPalette p = DayLabels[d]->palette();
        const bool on = days[std::size_t(d)];
        p.setColor(QPalette::Window, on ? QColor(0, 128, 0) : QColor(255, 0, 0));
        p.setColor(QPalette::WindowText, on ? QColor(Qt::white) : QColor(Qt::black));
        DayLabels[d]->setPalette(p);
    }
}

void Tfshiftdlg::showHolidays(const QStringList& ids)
{
    Lboxholi->clear();
    Lboxholi->addItems(ids);
    // MarkRange() adds marks, so those of the model or range shown before have to go first.
    HolidayCalendar->ClearAllMarks();
    try {
        // All holidays are read and filtered here by id. An id without a row in tblholiday still
        // stands in the list but gets no days in the calendar.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select * from tblholiday")))
            if (ids.contains(row[QStringLiteral("holidayid")].AsString()))
                HolidayCalendar->MarkRange(true, row[QStringLiteral("holidayid")].AsString(),
                                           row[QStringLiteral("startdate")].AsDateTime().date(),
                                           row[QStringLiteral("enddate")].AsDateTime().date());
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
}

void Tfshiftdlg::showModel()
{
    const QString name = CurrentModel();
    SettingsGroup->setTitle(TranslateText(QStringLiteral("Einstellungen für Zeitmodell ")) + name);
    // Removes the bold or red title that showRange() may have left behind.
    SettingsGroup->setStyleSheet(QString());
    RangeHeader->clear();
    try {
        // With no name, or when the editor finds no such model, the display falls back to seven
        // days off and no holidays.
        const std::optional<TTimeModel> m = name.isEmpty() ? std::nullopt : m_editor.Model(name);
        showDays(m ? m->weekdays : TWeekdays{});
        showHolidays(m ? m->holidays : QStringList());
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    // Runs after a failed read as well. Passing no id drops the range selection, which fits a view
    // that now describes the whole model.
    reloadRanges(std::nullopt);
}

void Tfshiftdlg::reloadRanges(std::optional<int> select)
{
    // Blocked so that clearing the list does not run showRange() while m_ranges still belongs to
    // the previous content.
    lboxtimezone->blockSignals(true);
    lboxtimezone->clear();
    try {
        m_ranges = CurrentModel().isEmpty() ? QList<TTimeRange>() : m_editor.Ranges(CurrentModel());
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        // The ranges of the previous model must not stay under the new one, so an error leaves
        // list and bars empty.
        m_ranges.clear();
    }
    for (const TTimeRange& r : m_ranges) {
        // Giving the list as parent inserts the item and hands over ownership. The text is the id,
        // which RangeDelegate does not draw.
        auto* it = new QListWidgetItem(QString::number(r.id), lboxtimezone);
        it->setData(RangeIdRole, r.id);
        // Converted once here, because the delegate works on the same scale as hour * 60: 08:30 is
        // 510.
        it->setData(RangeStartRole, TimeToMinutes(r.start));
        it->setData(RangeEndRole, TimeToMinutes(r.end));
        it->setData(RangeFlagsRole, r.flags);
    }
    // The bars show all ranges of the model together, whichever one is selected in the list.
    fillBars(DayBars, m_ranges);
    lboxtimezone->blockSignals(false);
    // Must follow the unblocking: the row change has to reach showRange() by signal to switch the
    // view to that range.
    if (select)
        SelectRange(*select);
}

void Tfshiftdlg::showRange()
{
    const std::optional<int> id = CurrentRange();
    // Without a selected range the view of the model stays as it is.
    if (!id)
        return;
    // The details come from m_ranges as last loaded, not from a new query, so a change to a range
    // shows up after reloadRanges().
    for (const TTimeRange& r : m_ranges) {
        if (r.id != *id)
            continue;
        SettingsGroup->setTitle(TranslateText(QStringLiteral("Einstellungen für Zeitbereich")));
        // The selector names the outer group, so the rule does not match the weekday group box
        // nested inside it. Red marks a range with deviation flags, like the warning square in the
        // list.
        SettingsGroup->setStyleSheet(r.flags ? QStringLiteral("QGroupBox#SettingsGroup { font-weight: bold; color: red; }")
                                             : QStringLiteral("QGroupBox#SettingsGroup { font-weight: bold; }"));
        showDays(r.weekdays);
        showHolidays(r.holidays);
        RangeHeader->setText(DeviationHeader(r.flags));
    }
}

bool RunDialogInTransaction(const QString& lock, int action, const std::function<QDialog*()>& create)
{
    // The order matters: lock, transaction, dialog, end of transaction, unlock. When the lock is
    // refused, nothing has been started yet and nothing needs undoing.
    if (!LockDialog(lock))
        return false;
    ClientDatabase->StartTransaction(transdlg);
    // Building the dialog already loads its data, so the wait cursor covers the constructor and is
    // gone before the user can work in the dialog.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<QDialog> dlg(create());
    QApplication::restoreOverrideCursor();
    const bool ok = dlg->exec() == QDialog::Accepted;
    // Destroys the dialog while the transaction is still open, so nothing it does on the way out
    // falls outside.
    dlg.reset();
    // Called after Cancel too, with ok false, because the transaction has to be ended either way.
    const bool committed = FinishDialogTransaction(ok, action);
    // Released after the transaction has ended, so the next holder of the lock does not start
    // beside unfinished changes.
    UnlockDialog(lock);
    // True needs both OK and a successful finish; after Cancel the result is false whatever
    // FinishDialogTransaction() returned.
    return ok && committed;
}

bool ShowTimeModelDialog()
{
    // The constructor runs inside the transaction, as its first load of models and holidays reads
    // through it.
    return RunDialogInTransaction(TimeModelDialogLock, TodoConfiguration,
                                  [] { return new Tfshiftdlg(StandardTimeModelDialogs(), QApplication::activeWindow()); });
}

// ---- pages -------------------------------------------------------------------------------------

Tfshiftinfo::Tfshiftinfo(QWidget* parent) : TInfoPage(QStringLiteral("Zeitmodelle"), QStringLiteral("Zeitsteuerung"), parent)
{
    setObjectName(QStringLiteral("fshiftinfo"));
    auto* layout = new QHBoxLayout;
    ListModels = new QListWidget(Panel());
    ListModels->setObjectName(QStringLiteral("ListModels"));
    ListModels->setFixedWidth(140);
    PaintInfoColour(ListModels);
    layout->addWidget(ListModels);
    auto* bars = new QGridLayout;
    const QList<QLabel*> labels = weekdayLabels(Panel());
    for (int d = 0; d < 7; ++d) {
        auto* bar = new TTimeResultBar(Panel());
        // The whole day at any width the page gives: the bar grows with it.
        bar->setMinimumWidth(MinimumDayBarWidth);
        bar->setFixedHeight(22);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        DayBars << bar;
        bars->addWidget(labels[d], d, 0);
        bars->addWidget(bar, d, 1);
    }
    layout->addLayout(bars);
    if (Panel()->layout())
        static_cast<QBoxLayout*>(Panel()->layout())->addLayout(layout);
    Panel()->resize(640, 240);
    connect(ListModels, &QListWidget::currentRowChanged, this, [this] { showModel(); });
    // The page is read again after the dialog closes, whatever its result.
    OnEdit = [this] {
        ShowTimeModelDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void Tfshiftinfo::Activate()
{
    // The name is remembered, not the row, because rows shift when models are added, renamed or
    // deleted.
    const QString selected = ListModels->currentItem() ? ListModels->currentItem()->text() : QString();
    ListModels->blockSignals(true);
    const bool read = FillList(ListModels, [this] { ListModels->addItems(TimeModelNames(transmain)); });
    ListModels->blockSignals(false);
    // After a failed read the bars are left alone and no selection is made.
    if (!read)
        return;
    // With nothing selected before, the search text is empty and finds no model, so the first row
    // is taken, as it is for a name that no longer exists.
    const QList<QListWidgetItem*> found = ListModels->findItems(selected, Qt::MatchExactly);
    if (!found.isEmpty())
        ListModels->setCurrentItem(found.first());
    else if (ListModels->count() > 0)
        ListModels->setCurrentRow(0);
    // Called directly since the selection may not have changed although the ranges have. With an
    // empty list it clears the bars.
    showModel();
}

void Tfshiftinfo::showModel()
{
    QList<TTimeRange> ranges;
    const QListWidgetItem* it = ListModels->currentItem();
    if (it) {
        try {
            // Reads through transmain, unlike the editor, whose forms use transdlg. The model name
            // is bound as a parameter, so quotes in it do not disturb the statement.
            for (const auto& row : SqlQuery(transmain, QStringLiteral("select * from tbltimezone where shiftid = :shift order by timezoneid"),
                                            {{QStringLiteral("shift"), it->text()}})) {
                // Times and weekdays are filled in and the other fields keep their defaults, as
                // fillBars() uses nothing else.
                TTimeRange r;
                r.start = row[QStringLiteral("startfield")].AsDateTime();
                r.end = row[QStringLiteral("endfield")].AsDateTime();
                // The columns count from 1 and the array from 0: wd1 goes to index 0, the Monday
                // bar, and wd7 to index 6, Sunday.
                for (int d = 0; d < 7; ++d)
                    r.weekdays[std::size_t(d)] = row[QStringLiteral("wd%1").arg(d + 1)].AsBoolean();
                ranges << r;
            }
        } catch (const EDatabaseError& e) {
            ShowWarning(QStringLiteral("Fehler %"), e.message());
        }
    }
    // Stands outside the condition so that a missing selection empties the bars; after an error
    // they show the ranges read up to then.
    fillBars(DayBars, ranges);
}

TOverViewForm* CreateTimeControlOverview(QWidget* parent)
{
    // The page is described as data and built by CreateOverviewPage(). Texts for a user with and
    // without the right are both supplied, so this function does not check the right itself.
    OverviewFrame frame;
    frame.pageClass = QStringLiteral("TFormTimeZonesVw");
    frame.helpContext = 400;
    frame.headline = QStringLiteral("Zeitsteuerung");
    frame.lines = {QStringLiteral("In diesem Bereich werden die Zeitzonen und Feiertage erfasst.")};
    frame.right = QStringLiteral("Zeitsteuerung");
    frame.withRight = QStringLiteral("Sie können die Einstellungen vornehmen.");
    frame.withoutRight = QStringLiteral("Sie haben nicht das Recht die Einstellungen vorzunehmen.");
    frame.infoCaption = QStringLiteral("Übersicht Zeitsteuerung");
    // The figures are given as queries and not as numbers, so nothing is read from the database in
    // this function.
    frame.info = {OverviewInfoRow{QStringLiteral("Anzahl der Zeitmodelle"), OverviewInfoRow::Count, QStringLiteral("select * from tblshift")},
                  OverviewInfoRow{QStringLiteral("Anzahl der Feiertage"), OverviewInfoRow::Count, QStringLiteral("select * from tblholiday")}};
    return CreateOverviewPage(frame, parent);
}

} // namespace tav
