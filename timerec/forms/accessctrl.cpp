/*
 * Shows one person's stamps, the presence list and the session's controls in a dialog that is
 * built once and reloaded by Prepare for a session. ShowPersonTimes and RefreshPresence are its
 * two loaders: each reads through readOrKeep into a local result, and only then replaces its
 * widgets and the members behind them. The stamping and deleting handlers write through
 * TTimeRecorder and use refreshAll to run both loaders again. The chosen period is held in
 * m_customPeriod, m_from and m_until, and reaches loading, printing and export through
 * currentPeriod.
 */
#include "timerec/forms/accessctrl.h"

#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/dbfailure.h"
#include "foundation/forms/aboutbox.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/report.h"
#include "foundation/translate.h"
#include "timerec/forms/timerecdialogs.h"
#include "timerec/timeprotocol.h"
#include "timerec/timerecsettings.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

namespace {

constexpr int PresenceLineHeight = 18;
constexpr int TimerIntervalMs = 60000;
// Applied twice: to the size read in the constructor and again in resizeEvent, when the window is
// made narrower.
constexpr int MinimumWidth = 630;

// These values are tab indexes, so they must follow the order of the addTab calls in the
// constructor.
enum PageIndex { PageAdmin = 0, PageTimes = 1, PageStamp = 2, PagePresence = 3 };

// One pair of colours for the day bars, the presence lines, the legend and the person names; a
// change here reaches them together.
const QColor PresentColor(Qt::green);
const QColor AbsentColor(Qt::red);

} // namespace

// --- day bars -------------------------------------------------------------------------------

TDayBars::TDayBars(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("DayBars")); }

// The minimum height grows with the number of days, which is what makes the surrounding scroll
// area scroll: 31 days need 31 * 25 = 775 pixels. An empty table gives height 0.
void TDayBars::SetDays(const TDayTable& days)
{
    m_days = days;
    setMinimumHeight(int(m_days.size()) * LineHeight);
    updateGeometry();
    update();
}

QSize TDayBars::sizeHint() const { return QSize(500, int(m_days.size()) * LineHeight); }

// Draws one line per day: date, weekday and total on the left, then a bar that spans 24 hours. The
// bar's width follows the widget, so positions are computed afresh at each paint.
void TDayBars::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont small = font();
    small.setPointSize(std::max(5, small.pointSize() - 3));
    QFont label = font();
    label.setPointSize(std::max(6, label.pointSize() - 2));
    // What is left after the text columns and a 2-pixel margin: a widget 362 pixels wide gives
    // 240, or 10 pixels per hour. The lower bound of 1 keeps a very narrow widget from producing a
    // zero or negative width.
    const int barWidth = std::max(1, width() - BarLeft - 2);
    for (int i = 0; i < m_days.size(); ++i) {
        const TDayEntry& day = m_days[i];
        const QRect line(0, i * LineHeight, width() - 1, LineHeight - 1);
        p.setPen(palette().color(QPalette::Text));
        p.setFont(label);
        const QString text = DayText(day.Day) + QStringLiteral(" , ") + GermanShortDayName(DayOfWeek(TDateTime::fromDate(day.Day)));
        p.drawText(QRect(2, line.top(), TotalLeft - 2, LineHeight / 2 + 2), Qt::AlignLeft | Qt::AlignVCenter, text);
        p.drawText(QRect(TotalLeft, line.top(), BarLeft - TotalLeft, LineHeight / 2 + 2), Qt::AlignLeft | Qt::AlignVCenter,
                   FormatHoursMinutes(day.Times.Total()));
        const QRect bar(BarLeft, line.top() + 2, barWidth, LineHeight / 2 - 2);
        // The whole bar is first painted as absent; the intervals are then painted over it, so
        // time without an interval stays red.
        p.fillRect(bar, AbsentColor);
        for (int k = 0; k < day.Times.Count; ++k) {
            // The whole part of the value is the day and the fraction the time of day. A start of
            // 45000.25 gives 0.25, which is 06:00 and lies 60 pixels into a 240-pixel bar.
            const double s = day.Times.Start[k].value() - std::floor(day.Times.Start[k].value());
            const double e = day.Times.End[k].value() - std::floor(day.Times.End[k].value());
            // At least one pixel is drawn, so that a short stay remains visible: five minutes on a
            // 240-pixel bar is 0.83, which int() would cut to 0.
            p.fillRect(QRect(BarLeft + int(s * barWidth), bar.top(), std::max(1, int((e - s) * barWidth)), bar.height()), PresentColor);
            DebugTrace(DayText(day.Day) + QStringLiteral(" Start ") + ClockTextSeconds(day.Times.Start[k]) + QStringLiteral(" Stop ") +
                       ClockTextSeconds(day.Times.End[k]));
        }
        p.setFont(small);
        for (int h = 1; h <= 23; ++h) {
            // Multiplying before dividing keeps the integer result close to the true position:
            // hour 7 on a 250-pixel bar is 1750 / 24 = 72, whereas 7 * (250 / 24) would give 70.
            const int x = BarLeft + h * barWidth / 24;
            // Hours 6, 12 and 18 get the longer mark.
            const int len = h % 6 == 0 ? 6 : 3;
            p.drawLine(x, bar.bottom() + 1, x, bar.bottom() + 1 + len);
            p.drawText(QRect(x - 10, bar.bottom() + 4, 20, LineHeight - bar.height() - 5), Qt::AlignHCenter | Qt::AlignBottom,
                       QString::number(h));
        }
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(line);
    }
}

// --- presence lines -------------------------------------------------------------------------

void TPresenceDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // RefreshPresence supplies what is drawn here: the presence flag under Qt::UserRole and
    // "id|first name|last name" as the display text. A change to either side needs the other.
    const bool present = index.data(Qt::UserRole).toBool();
    const bool selected = option.state & QStyle::State_Selected;
    // The view uses the same painter for other items too, so pen and brush must be put back at the
    // end.
    painter->save();
    // Selection replaces the green or red background; the round mark further down still tells
    // present from absent.
    painter->fillRect(option.rect, selected ? option.palette.highlight().color() : (present ? PresentColor : AbsentColor));
    painter->setPen(selected ? option.palette.highlightedText().color() : QColor(Qt::black));
    const QStringList parts = index.data(Qt::DisplayRole).toString().split(QLatin1Char('|'));
    const int quarter = option.rect.width() / 4;
    // Missing parts are simply not drawn. The intersection confines a text to its own quarter, so
    // a long name is cut off instead of running into the next column.
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        painter->drawText(option.rect.adjusted(i * quarter + 2, 0, 0, 0).intersected(QRect(option.rect.left() + i * quarter, option.rect.top(), quarter, option.rect.height())),
                          Qt::AlignVCenter | Qt::AlignLeft, parts[i]);
    // The mark sits in the last quarter: with a 400-pixel line starting at 0, quarter is 100 and
    // the circle begins at 304.
    const QRect mark(option.rect.left() + 3 * quarter + 4, option.rect.top() + 3, option.rect.height() - 6, option.rect.height() - 6);
    painter->setBrush(present ? QColor(Qt::darkGreen) : QColor(Qt::darkRed));
    painter->drawEllipse(mark);
    painter->restore();
}

QSize TPresenceDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Room for the font with its accents (the dots of "Ö"), never below the designed height.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), std::max(PresenceLineHeight, option.fontMetrics.height() + 6));
}

// --- the window -----------------------------------------------------------------------------

TFAccessCtrl::TFAccessCtrl(QWidget* parent) : QDialog(parent)
{
    // Builds the widgets and connections once, without reading a person or the presence list;
    // Prepare fills them and adapts the window to the kind of session.
    setObjectName(QStringLiteral("TFAccessCtrl"));
    setWindowTitle(QStringLiteral("TavTimeRec"));
    auto* root = new QVBoxLayout(this);
    m_menu = new QMenuBar(this);
    m_menu->setObjectName(QStringLiteral("MainMenu"));
    root->setMenuBar(m_menu);
    buildMenu();

    // The top row holds the person group and the person list side by side, but Prepare leaves only
    // one of them visible, depending on isAdmin.
    auto* top = new QHBoxLayout;
    m_personGroup = new QGroupBox(this);
    m_personGroup->setObjectName(QStringLiteral("PersonGroup"));
    auto* pg = new QVBoxLayout(m_personGroup);
    m_personId = new QLabel(m_personGroup);
    m_firstName = new QLabel(m_personGroup);
    m_lastName = new QLabel(m_personGroup);
    pg->addWidget(m_personId);
    pg->addWidget(m_firstName);
    pg->addWidget(m_lastName);
    top->addWidget(m_personGroup, 1);
    m_persons = new QTreeWidget(this);
    m_persons->setObjectName(QStringLiteral("PersonList"));
    m_persons->setRootIsDecorated(false);
    m_persons->setHeaderLabels({TranslateText("Personen-ID"), TranslateText("Vorname"), TranslateText("Nachname")});
    for (int c = 0; c < 3; ++c)
        m_persons->setColumnWidth(c, 100);
    m_persons->setMinimumHeight(110);
    top->addWidget(m_persons, 1);
    auto* right = new QVBoxLayout;
    auto* period = new QGroupBox(TranslateText("Zeiteingrenzung"), this);
    auto* per = new QHBoxLayout(period);
    auto* edit = new QPushButton(TranslateText("Bearbeiten.."), period);
    edit->setObjectName(QStringLiteral("PeriodBtn"));
    m_periodText = new QLabel(TranslateText("keine Zeiteingrenzung"), period);
    m_periodText->setObjectName(QStringLiteral("PeriodText"));
    per->addWidget(edit);
    per->addWidget(m_periodText, 1);
    right->addWidget(period);
    auto* balance = new QGroupBox(TranslateText("Zeitsaldo"), this);
    auto* bl = new QHBoxLayout(balance);
    m_balance = new QLabel(balance);
    m_balance->setObjectName(QStringLiteral("BalanceLabel"));
    QFont bf = m_balance->font();
    bf.setBold(true);
    bf.setPointSize(bf.pointSize() + 2);
    m_balance->setFont(bf);
    bl->addWidget(m_balance);
    right->addWidget(balance);
    top->addLayout(right, 1);
    root->addLayout(top);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl"));
    // "Administration"
    m_adminPage = new QWidget(m_pages);
    auto* al = new QHBoxLayout(m_adminPage);
    m_events = new QTreeWidget(m_adminPage);
    m_events->setObjectName(QStringLiteral("EventList"));
    m_events->setRootIsDecorated(false);
    m_events->setHeaderLabels({TranslateText("Datum"), TranslateText("Zeit"), TranslateText("Aktion"), TranslateText("Bemerkung")});
    for (int c = 0; c < 3; ++c)
        m_events->setColumnWidth(c, 70);
    m_events->header()->setStretchLastSection(true);
    al->addWidget(m_events, 1);
    auto* buttons = new QVBoxLayout;
    const std::pair<const char*, std::function<void()>> adminButtons[] = {
        {"Aktualisieren", [this] { RefreshClick(); }},   {"Fehlerprotokoll", [this] { ErrorProtocolClick(); }},
        {"Neu", [this] { NewClick(); }},                 {"Löschen", [this] { DeleteClick(); }},
        {"Löschen von bis", [this] { DeleteRangeClick(); }},
    };
    // The untranslated text serves as translation key and as object name, so the names by which
    // the buttons can be found do not depend on the language.
    for (const auto& [text, handler] : adminButtons) {
        auto* b = new QPushButton(TranslateText(text), m_adminPage);
        b->setObjectName(QString::fromUtf8(text));
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    al->addLayout(buttons);
    m_pages->addTab(m_adminPage, TranslateText("Administration"));
    // "Zeiten"
    auto* scroll = new QScrollArea(m_pages);
    m_bars = new TDayBars(scroll);
    scroll->setWidget(m_bars);
    // The bars follow the width of the viewport, while the minimum height set in SetDays is still
    // respected.
    scroll->setWidgetResizable(true);
    m_pages->addTab(scroll, TranslateText("Zeiten"));
    // "Stempeln"
    auto* stamp = new QWidget(m_pages);
    auto* sl = new QVBoxLayout(stamp);
    m_nowDate = new QLabel(stamp);
    m_nowDate->setObjectName(QStringLiteral("DateLabel"));
    m_nowTime = new QLabel(stamp);
    m_nowTime->setObjectName(QStringLiteral("TimeLabel"));
    QFont big = m_nowTime->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    m_nowDate->setFont(big);
    m_nowTime->setFont(big);
    sl->addWidget(m_nowDate, 0, Qt::AlignHCenter);
    sl->addWidget(m_nowTime, 0, Qt::AlignHCenter);
    auto* rl = new QHBoxLayout;
    rl->addWidget(new QLabel(TranslateText("Bemerkung"), stamp));
    m_remark = new QLineEdit(stamp);
    m_remark->setObjectName(QStringLiteral("RemarkEdit"));
    m_remark->setMaxLength(255);
    rl->addWidget(m_remark, 1);
    sl->addLayout(rl);
    auto* cg = new QHBoxLayout;
    m_come = new QPushButton(TranslateText("Kommt"), stamp);
    m_come->setObjectName(QStringLiteral("ComeBtn"));
    m_go = new QPushButton(TranslateText("Geht"), stamp);
    m_go->setObjectName(QStringLiteral("GoBtn"));
    m_come->setMinimumHeight(40);
    m_go->setMinimumHeight(40);
    cg->addWidget(m_come);
    cg->addWidget(m_go);
    sl->addLayout(cg);
    sl->addStretch();
    connect(m_come, &QPushButton::clicked, this, [this] { StampClick(EventCome); });
    connect(m_go, &QPushButton::clicked, this, [this] { StampClick(EventGo); });
    m_pages->addTab(stamp, TranslateText("Stempeln"));
    // "Anwesenheitsliste"
    auto* presencePage = new QWidget(m_pages);
    auto* pl = new QVBoxLayout(presencePage);
    m_presence = new QListWidget(presencePage);
    m_presence->setObjectName(QStringLiteral("PresenceList"));
    // The delegate gets the list as its parent because setItemDelegate does not take ownership.
    m_presence->setItemDelegate(new TPresenceDelegate(m_presence));
    pl->addWidget(m_presence, 1);
    auto* legend = new QHBoxLayout;
    for (const auto& [color, text] : {std::pair{PresentColor, "= anwesend"}, std::pair{AbsentColor, "= abwesend"}}) {
        auto* swatch = new QLabel(presencePage);
        swatch->setFixedSize(14, 14);
        swatch->setStyleSheet(QStringLiteral("background:%1").arg(color.name()));
        legend->addWidget(swatch);
        legend->addWidget(new QLabel(TranslateText(text), presencePage));
    }
    legend->addStretch();
    pl->addLayout(legend);
    m_pages->addTab(presencePage, TranslateText("Anwesenheitsliste"));
    root->addWidget(m_pages, 1);
    // Outside an administrator session, a switch to the administration page is diverted to the
    // times page. This backs up the disabled tab that Prepare sets.
    connect(m_pages, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == PageAdmin && !m_isAdmin)
            m_pages->setCurrentIndex(PageTimes);
    });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("StatusBar"));
    root->addWidget(m_status);

    connect(edit, &QPushButton::clicked, this, [this] { PeriodClick(); });
    // Choosing a row makes its person the one that stamping, manual events, printing and deletion
    // work on. The current item can be null when the list loses its selection, and then the last
    // person stays in force.
    connect(m_persons, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item)
            return;
        m_persId = item->text(0);
        m_savedEvent = -1;
        ShowPersonTimes(m_persId);
    });
    // Only set up here; showEvent starts the timer and hideEvent stops it.
    m_timer = new QTimer(this);
    m_timer->setInterval(TimerIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { TimerTick(); });

    // The defaults go in as start values and ReadWindowSize may replace them. A stored width of
    // 500 is raised to 630; the height is taken as it is.
    int w = TimeRecDefaultWidth, h = TimeRecDefaultHeight;
    ReadWindowSize(w, h);
    resize(std::max(w, MinimumWidth), h);
}

// Runs early in the constructor, before most widgets exist. That works because the handlers touch
// members only when an action is triggered.
void TFAccessCtrl::buildMenu()
{
    QMenu* file = m_menu->addMenu(TranslateText("Datei"));
    connect(file->addAction(TranslateText("Datenbank auswählen")), &QAction::triggered, this, [this] {
        QString server, dir, name;
        if (!ChooseDatabase(server, dir, name))
            return;
        WriteDatabaseChoice(server, dir, name);
        // The new choice is already stored at this point. Answering yes closes the window and so
        // ends exec; answering no leaves the session running.
        if (AskQuestion(QStringLiteral("die Änderung wird erst nach einem Neustart wirksam.|Wollen Sie das Programm beenden?")))
            reject();
    });
    connect(file->addAction(TranslateText("Drucken &alle")), &QAction::triggered, this, [this] { PrintClick(true); });
    connect(file->addAction(TranslateText("Drucken aus&gewählten")), &QAction::triggered, this, [this] { PrintClick(false); });
    connect(file->addAction(TranslateText("Export")), &QAction::triggered, this, [this] { ExportClick(); });
    file->addSeparator();
    connect(file->addAction(TranslateText("Beenden")), &QAction::triggered, this, &QDialog::reject);

    QMenu* setup = m_menu->addMenu(TranslateText("Einrichten"));
    connect(setup->addAction(TranslateText("Übersicht")), &QAction::triggered, this, [this] {
        Tfdspline view(this);
        view.exec();
    });
    connect(setup->addAction(TranslateText("Hintergrundfarbe")), &QAction::triggered, this, [this] {
        // The colour is stored with red in the lowest byte, then green, then blue: 0xFF8000 reads
        // as red 0, green 128, blue 255. The write below packs it in the same order.
        const int stored = ReadDesktopColor();
        const QColor c = QColorDialog::getColor(QColor(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF), this);
        // A cancelled colour dialog returns an invalid colour, and the stored one is then left
        // alone.
        if (c.isValid())
            WriteDesktopColor(c.red() | (c.green() << 8) | (c.blue() << 16));
    });
    connect(setup->addAction(TranslateText("Hintergrundüberschrift")), &QAction::triggered, this, [] {
        QString header = ReadHeader();
        // Leaving the input without confirming it stores an empty header, so this is also the way
        // to remove the text.
        if (!Ui().inputText(TranslateText("Überschrift"), TranslateText("Überschrift"), header))
            header.clear();
        WriteHeader(header);
    });
    connect(setup->addAction(TranslateText("Hintergrundlogo")), &QAction::triggered, this, [] {
        WriteLogo(Ui().openFileName(TranslateText("Lade Hintergrundbild"), QDir::currentPath(), TranslateText("Bitmap") + QStringLiteral(" (*.bmp)")));
    });
    setup->addSeparator();
    // The group is exclusive, so checking one of the two modes unchecks the other.
    auto* group = new QActionGroup(this);
    m_workstationAction = setup->addAction(TranslateText("Anmeldung am Arbeitsplatz"));
    m_centralAction = setup->addAction(TranslateText("zentrale Anmeldung"));
    for (QAction* a : {m_workstationAction, m_centralAction}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // triggered fires on a user's choice but not on setChecked, so the preselection in Prepare
    // writes nothing back. The choice changes the stored setting only; m_workstation keeps its
    // value for the running session.
    connect(m_workstationAction, &QAction::triggered, this, [] { WriteWorkstation(true); });
    connect(m_centralAction, &QAction::triggered, this, [] { WriteWorkstation(false); });
    setup->addSeparator();
    connect(setup->addAction(TranslateText("Berechtigung")), &QAction::triggered, this, [this] {
        // The function is set from outside, and calling an empty std::function would throw.
        if (OpenRightsDialog)
            OpenRightsDialog();
    });
    connect(m_menu->addAction(TranslateText("Über")), &QAction::triggered, this, [] { ShowAboutDialog(); });
}

// Without a chosen period the default is worked out from the current time at each call, so a
// window that stays open does not hold on to the period it started with.
void TFAccessCtrl::currentPeriod(TDateTime& from, TDateTime& until) const
{
    if (m_customPeriod) {
        from = m_from;
        until = m_until;
    } else {
        DefaultPeriod(TDateTime::now(), from, until);
    }
}

// Sets the session state first, because the loaders and colour methods called below read m_isAdmin
// and m_persId. The form is reused, so visibility, flags and page are set for both kinds of
// session and not just switched on.
void TFAccessCtrl::Prepare(bool isAdmin, const QString& persId, bool workstation)
{
    m_isAdmin = isAdmin;
    m_persId = persId;
    m_workstation = workstation;
    m_savedEvent = m_savedPerson = m_savedPresence = -1;
    setWindowTitle(QStringLiteral("TavTimeRec"));
    // Must come before fillPersonList, which colours the persons by the m_presentIds filled here.
    // It also provides the count that StampClick uses for its warning.
    RefreshPresence();
    const TDateTime now = TDateTime::now();
    m_nowDate->setText(DayText(now.date()));
    m_nowTime->setText(ClockText(now));
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (workstation)
        flags |= Qt::WindowMinimizeButtonHint;
    // Qt hides a visible window when its flags change, so this belongs before exec.
    setWindowFlags(flags);
    m_menu->setVisible(isAdmin);
    m_pages->setTabEnabled(PageAdmin, isAdmin);
    m_personGroup->setVisible(!isAdmin);
    m_persons->setVisible(isAdmin);
    m_adminPage->setVisible(isAdmin);
    if (isAdmin) {
        m_pages->setCurrentIndex(PageAdmin);
        (ReadWorkstation() ? m_workstationAction : m_centralAction)->setChecked(true);
        // An administrator starts with no person chosen. ShowPersonTimes then takes the empty ID,
        // reads nothing and clears what an earlier session left in the lists.
        m_persId.clear();
        fillPersonList();
        ShowPersonTimes(m_persId);
    } else {
        m_pages->setCurrentIndex(PageStamp);
        TTimeRecorder::TPersonRow row;
        if (!TTimeRecorder::FindPerson(persId, row))
            ShowInfo(QStringLiteral("Unbekannter Benutzer"));
        m_personId->setText(TranslateText("Personen-ID : ") + row.PersId);
        m_firstName->setText(TranslateText("Vorname : ") + row.FirstName);
        m_lastName->setText(TranslateText("Nachname : ") + row.LastName);
        ShowPersonTimes(persId);
    }
}

// Blocks until the window is closed, either by the user or by the accept in StampClick.
void TFAccessCtrl::ShowAccessControl(bool isAdmin, const QString& persId, bool workstation)
{
    Prepare(isAdmin, persId, workstation);
    exec();
}

void TFAccessCtrl::fillPersonList()
{
    // Keeps changes of the current item during the rebuild from reaching the handler that loads a
    // person's times. Only the widget's own signals are held back; its model still updates the
    // view.
    const QSignalBlocker block(m_persons);
    m_persons->clear();
    for (const TTimeRecorder::TPersonRow& p : TTimeRecorder::Persons())
        new QTreeWidgetItem(m_persons, {p.PersId, p.FirstName, p.LastName});
    updateColours();
}

// Remembers row numbers, not the entries themselves. A list without a current row keeps the number
// saved before.
void TFAccessCtrl::saveSelections()
{
    m_savedEvent = m_events->currentItem() ? m_events->indexOfTopLevelItem(m_events->currentItem()) : m_savedEvent;
    m_savedPresence = m_presence->currentRow() >= 0 ? m_presence->currentRow() : m_savedPresence;
}

// The lists may have become shorter since the rows were saved: with row 7 saved and five rows
// left, nothing is selected.
void TFAccessCtrl::restoreSelections()
{
    if (m_savedEvent >= 0 && m_savedEvent < m_events->topLevelItemCount())
        m_events->setCurrentItem(m_events->topLevelItem(m_savedEvent));
    if (m_savedPresence >= 0 && m_savedPresence < m_presence->count())
        m_presence->setCurrentRow(m_savedPresence);
}

// Loads the person's stamps for the current period and derives event list, day bars, balance,
// colours and buttons from that one result.
void TFAccessCtrl::ShowPersonTimes(const QString& persId)
{
    TDateTime from, until;
    currentPeriod(from, until);
    TPersonTimes times;
    // An empty ID skips the read and goes on with empty times. A failed read returns before a
    // widget is touched, so the previous data stays in view.
    if (!persId.isEmpty() && !readOrKeep([&] { times = TTimeRecorder::PersonTimes(persId, from, until); }))
        return;
    // Has to precede clear, which drops the current item.
    saveSelections();
    m_events->clear();
    // Replaced together with the event list, because DeleteClick uses the row number of the list
    // as an index into m_times.Events.
    m_times = std::move(times);
    // A line carries its columns separated by '|', in the order of the header labels.
    for (const QString& line : m_times.Pairing.EventLines)
        new QTreeWidgetItem(m_events, line.split(QLatin1Char('|')));
    for (int c = 0; c < 3; ++c) {
        m_events->resizeColumnToContents(c);
        // Adds 8 pixels to the measured width, with 70 as the least: 50 becomes 70, 90 becomes 98.
        // The fourth column is left out since it stretches over the rest.
        m_events->setColumnWidth(c, std::max(70, m_events->columnWidth(c) + 8));
    }
    m_bars->SetDays(m_times.Days);
    m_present = m_times.Pairing.Present;
    restoreSelections();
    m_balance->setText(BalanceText(m_times.Pairing.Balance));
    updateColours();
    updateButtons();
}

// Uses two sources: m_presentIds for the administrator's person list and m_present for the single
// person. Both loaders therefore call it after they have changed their part.
void TFAccessCtrl::updateColours()
{
    // A chosen period overrides the presence colours, with blue in the person list and the normal
    // text colour in the person group.
    const QColor colour = m_customPeriod ? QColor(Qt::blue) : (m_present ? PresentColor : AbsentColor);
    if (m_isAdmin) {
        // Each person in the colour of its own presence, as the presence list shows it.
        for (int i = 0; i < m_persons->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = m_persons->topLevelItem(i);
            const QColor rowColour = m_customPeriod ? QColor(Qt::blue) : (m_presentIds.contains(item->text(0)) ? PresentColor : AbsentColor);
            for (int c = 0; c < m_persons->columnCount(); ++c)
                item->setForeground(c, rowColour);
        }
    } else {
        QPalette pal = m_personGroup->palette();
        // The labels inside the group inherit this palette, so ID and names change colour along
        // with the title.
        pal.setColor(QPalette::WindowText, m_customPeriod ? palette().color(QPalette::ButtonText) : colour);
        m_personGroup->setPalette(pal);
    }
}

// With a chosen period, m_present reflects the stamps of that period and need not hold for now, so
// neither stamp is offered.
void TFAccessCtrl::updateButtons()
{
    if (m_customPeriod) {
        m_come->setEnabled(false);
        m_go->setEnabled(false);
        return;
    }
    // Exactly one of the two is enabled, so come and go alternate. It is also made the default
    // button, which lets Enter trigger the stamp that is due.
    m_come->setEnabled(!m_present);
    m_go->setEnabled(m_present);
    m_come->setDefault(!m_present);
    m_go->setDefault(m_present);
}

void TFAccessCtrl::RefreshPresence()
{
    // The same list as a LastEvent per person, mostly from one query.
    TPresence presence;
    if (!readOrKeep([&] { presence = TTimeRecorder::RefreshPresenceRecent(TDateTime::now()); }))
        return;
    saveSelections();
    m_presentCount = presence.PresentCount;
    m_presence->clear();
    // Rebuilt together with the list, so that persons who have left do not remain coloured as
    // present.
    m_presentIds.clear();
    for (const Tanwesend& a : presence.Persons) {
        // Text and flag are laid out for TPresenceDelegate, which splits the one and reads the
        // other.
        auto* item = new QListWidgetItem(QStringList{a.PersId, a.FirstName, a.LastName}.join(QLatin1Char('|')), m_presence);
        item->setData(Qt::UserRole, a.Present);
        if (a.Present)
            m_presentIds.insert(a.PersId);
    }
    // A successful read also replaces a failure text that readOrKeep left in the status line.
    m_status->setText(PresenceStatusText(m_presentCount, TDateTime::now()));
    updateColours();
    restoreSelections();
}

// Callers let read assign to a local variable and change the window only after true. Only
// EDatabaseError is handled here; other exceptions pass through to the caller.
bool TFAccessCtrl::readOrKeep(const std::function<void()>& read)
{
    try {
        read();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("TavTimeRec: read failed: %"), e.message());
        m_status->setText(FailureText(e, DatabaseUnreachableText));
        return false;
    }
}

// A stamp affects both the person's times and the presence list, so both are read again.
void TFAccessCtrl::refreshAll()
{
    ShowPersonTimes(m_persId);
    RefreshPresence();
}

void TFAccessCtrl::StampClick(int event)
{
    if (m_persId.isEmpty())
        return; // an administrator has not chosen a person yet
    // The Go button is enabled only for a present person, so a count of 1 means the one now
    // leaving. The count dates from the last successful RefreshPresence. The warning does not stop
    // the stamp.
    if (event == EventGo && m_presentCount == 1)
        ShowWarning(QStringLiteral("Sie sind die letzte Person, die das Gebäude verlässt."));
    // If the event is not added, the window stays open and the remark is kept for another try.
    if (!TTimeRecorder::AddEvent(m_persId, event, m_remark->text(), TDateTime::now()))
        return;
    // The window stays for an administrator and for "come" at a workstation. "Go" at a workstation
    // and either stamp in central mode close it, which ends the session.
    if (m_isAdmin || (event == EventCome && m_workstation)) {
        refreshAll();
        m_remark->clear();
    } else {
        accept();
    }
}

void TFAccessCtrl::DeleteClick()
{
    QTreeWidgetItem* item = m_events->currentItem();
    const int row = item ? m_events->indexOfTopLevelItem(item) : -1;
    // Covers both a missing selection and a row that has no event behind it.
    if (row < 0 || row >= m_times.Events.size())
        return;
    const TDateTime when = m_times.Events[row].When;
    // The values for the two % marks are joined with '|': the first part is date and time, the
    // second the person's ID.
    if (!AskQuestion(QStringLiteral("Wollen Sie das Ereignis vom % der Person % wirklich löschen ?"),
                     DayText(when.date()) + QLatin1Char(' ') + ClockTextSeconds(when) + QLatin1Char('|') + m_persId))
        return;
    // The stored instant of the line, milliseconds included.
    if (ReportDeletedRows(TTimeRecorder::DeleteEvent(m_persId, when)))
        refreshAll();
}

// Needs no chosen person, since it works on the stamps of all of them. Cancelling the period or
// declining the question leaves the data untouched.
void TFAccessCtrl::DeleteRangeClick()
{
    TDateTime from, until;
    if (!AskPeriod(from, until, this))
        return;
    if (!AskQuestion(QStringLiteral("Wollen Sie wirklich alle Stempelungen aller Personen im Zeitraum vom % bis % löschen?"),
                     DayText(from.date()) + QLatin1Char('|') + DayText(until.date())))
        return;
    if (ReportDeletedRows(TTimeRecorder::DeleteEventsBetween(from, until)))
        refreshAll();
}

void TFAccessCtrl::NewClick()
{
    if (m_persId.isEmpty())
        return;
    // The dialog starts with the current time and "come", and hands the edited values back through
    // the same variables.
    TDateTime when = TDateTime::now();
    int event = EventCome;
    QString remark;
    if (!AskEvent(when, event, remark, this))
        return;
    TTimeRecorder::AddEvent(m_persId, event, remark, when);
    refreshAll();
}

// Cancelling the dialog is how a chosen period is lifted again: the else branch returns to the
// default one.
void TFAccessCtrl::PeriodClick()
{
    TDateTime from, until;
    if (AskPeriod(from, until, this)) {
        m_customPeriod = true;
        m_from = from;
        m_until = until;
        m_periodText->setText(TranslateText("von : ") + DayText(from.date()) + QLatin1Char(' ') + TranslateText("bis : ") + DayText(until.date()));
    } else {
        m_customPeriod = false;
        m_periodText->setText(TranslateText("keine Zeiteingrenzung"));
    }
    // Comes last because currentPeriod, the colours and the buttons all depend on the
    // m_customPeriod set above.
    ShowPersonTimes(m_persId);
}

void TFAccessCtrl::RefreshClick()
{
    refreshAll();
    // Selects the last event line in place of the selection that the reload restored, which also
    // scrolls it into view.
    if (m_events->topLevelItemCount() > 0)
        m_events->setCurrentItem(m_events->topLevelItem(m_events->topLevelItemCount() - 1));
}

void TFAccessCtrl::ErrorProtocolClick()
{
    if (m_persId.isEmpty())
        return;
    TFerror dlg(this);
    // Shows the errors found when the times were last loaded, without a new read.
    dlg.SetLines(m_times.Pairing.ErrorLines);
    dlg.exec();
}

void TFAccessCtrl::PrintClick(bool all)
{
    // Only the printout for a single person needs one to be chosen.
    if (!all && m_persId.isEmpty())
        return;
    TDateTime from, until;
    currentPeriod(from, until);
    QStringList ids;
    if (all) {
        for (const TTimeRecorder::TPersonRow& p : TTimeRecorder::Persons())
            ids << p.PersId;
    } else {
        ids << m_persId;
    }
    TReport report;
    BuildTimeProtocol(report, ids, until, from, TDateTime::now());
    // The working directory belongs to the whole process. It is put back after the preview because
    // other dialogs, such as the logo selection, start from it.
    const QString folder = QDir::currentPath();
    TReportPreview preview(report, this);
    preview.exec();
    QDir::setCurrent(folder);
}

void TFAccessCtrl::ExportClick()
{
    TDateTime from, until;
    currentPeriod(from, until);
    ExportTimes(until, from);
}

// The clock labels move on only at a tick, so they can lag behind by up to a minute; StampClick
// takes the time afresh instead.
void TFAccessCtrl::TimerTick()
{
    const TDateTime now = TDateTime::now();
    m_nowDate->setText(DayText(now.date()));
    m_nowTime->setText(ClockText(now));
    // An administrator's lists are not reloaded by the timer; they change through the refresh
    // button and the administrator's own actions.
    if (!m_isAdmin) {
        ShowPersonTimes(m_persId);
        RefreshPresence();
        restoreSelections();
    }
}

// The form outlives its sessions, so the timer is tied to visibility: while the window is hidden,
// no tick reads the database.
void TFAccessCtrl::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    m_timer->start();
    if (!m_isAdmin)
        ShowPersonTimes(m_persId);
}

void TFAccessCtrl::hideEvent(QHideEvent* e)
{
    m_timer->stop();
    QDialog::hideEvent(e);
}

void TFAccessCtrl::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // This resize brings a second resize event, which passes the check because the width is then
    // 630.
    if (width() < MinimumWidth)
        resize(MinimumWidth, height());
    // In central mode the window is centred again after a change of size. On a 1920 x 1080 screen
    // at the origin, an 800 x 600 window moves to 959 - 399 = 560 and 539 - 299 = 240.
    if (!m_workstation && isVisible()) {
        if (QScreen* screen = this->screen())
            move(screen->geometry().center() - rect().center());
    }
    // Sizes set before the window is shown, such as the one from the constructor, are not written
    // back as if the user had chosen them.
    if (isVisible())
        WriteWindowSize(width(), height());
}

} // namespace tav
