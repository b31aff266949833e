/*
 * Lets the operator choose a time span, actions, persons and controllers, turns the choice into a
 * query and shows the resulting pages in a preview for browsing, printing and export. Accept
 * checks the selection and stores the query in m_query, and Output then packs a copy of it for
 * ShowProtocolPreview, so Accept has to succeed first. Row i of a list box stands for element i of
 * the vector filled along with it, which is how selected rows become query data. The sort box is
 * redrawn from m_sort whenever a filter box or radio group changes. RegisterProtocolNavigation
 * makes the dialog and its overview page reachable.
 */
#include "configuration/forms/protocoldlg.h"

#include "configuration/forms/alarmdlg.h"
#include "configuration/forms/logbookdlg.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/navtree.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/navigation.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"
#include "foundation/datehelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tav {

namespace {

QDateTimeEdit* dateTimeEdit(const char* name, QWidget* parent)
{
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // Protocol times are wall-clock times: the edit works in a zone without summer time, so the
    // hour skipped in March and the repeated one in October show as they are stored.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(DisplayDateTimeFormat());
    edit->setCalendarPopup(true);
    edit->setMinimumWidth(170);
    return edit;
}

TLbox* multiList(const char* name, QWidget* parent)
{
    auto* list = new TLbox(parent);
    list->setObjectName(QLatin1String(name));
    list->SetMultiSelect(true);
    return list;
}

// The static is built on first use, so a hook can be set at any time, even during static
// initialization. Returning a reference lets the setter and the preview share the one object.
ProtocolPreviewHook& previewHook()
{
    static ProtocolPreviewHook hook;
    return hook;
}

} // namespace

// --- the query dialog ---------------------------------------------------------------------------

Tfprotokolldlg::Tfprotokolldlg(QWidget* parent) : TProtocolQueryDlg(parent)
{
    setObjectName(QStringLiteral("fprotokolldlg"));
    setWindowTitle(QStringLiteral("Protokoll"));
    HelpContext = 901;
    auto* main = new QVBoxLayout(this);

    // Header: headline, sort box, deletion.
    auto* header = new QHBoxLayout;
    header->addWidget(new TSHeader(QStringLiteral("Protokoll"), this));
    header->addSpacing(20);
    header->addWidget(new TSLabel(QStringLiteral("Sortiert nach"), this));
    CBoxSort = new QComboBox(this);
    CBoxSort->setObjectName(QStringLiteral("CBoxSort"));
    CBoxSort->setMinimumWidth(110);
    header->addWidget(CBoxSort);
    header->addSpacing(20);
    AddDeletionControls(header);
    header->addStretch();
    main->addLayout(header);

    // The filter boxes.
    auto* top = new QHBoxLayout;
    top->addWidget(new TSLabel(QStringLiteral("Auswahl aus"), this));
    CBoxZeit = new TSCheckBox(QStringLiteral("Zeit"), this);
    CBoxZeit->setObjectName(QStringLiteral("CBoxZeit"));
    CBoxAktion = new TSCheckBox(QStringLiteral("Aktion"), this);
    CBoxAktion->setObjectName(QStringLiteral("CBoxAktion"));
    cboxperson = new TSCheckBox(QStringLiteral("Person"), this);
    cboxperson->setObjectName(QStringLiteral("cboxperson"));
    cboxschloss = new TSCheckBox(QStringLiteral("Steuerung"), this);
    cboxschloss->setObjectName(QStringLiteral("cboxschloss"));
    RgPerson = new TSRadioGroup(QStringLiteral("Person"), this);
    RgPerson->setObjectName(QStringLiteral("RgPerson"));
    RgPerson->SetItems({QStringLiteral("nach PersId"), QStringLiteral("nach Name")});
    // Index 1 is the order by name, the value fillPersons and boxToggled compare with. It is set
    // before the signals are connected, so it triggers no fill yet.
    RgPerson->SetItemIndex(1);
    RgSteuerung = new TSRadioGroup(QStringLiteral("Steuerung"), this);
    RgSteuerung->setObjectName(QStringLiteral("RgSteuerung"));
    RgSteuerung->SetItems({QStringLiteral("nach Steuerung"), QStringLiteral("nach Linie")});
    RgSteuerung->SetItemIndex(0);
    for (QWidget* w : std::initializer_list<QWidget*>{CBoxZeit, CBoxAktion, cboxperson, RgPerson, cboxschloss, RgSteuerung})
        top->addWidget(w);
    top->addStretch();
    main->addLayout(top);

    auto* boxes = new QHBoxLayout;
    auto* gbZeit = new QGroupBox(TranslateText(QStringLiteral("Zeit")), this);
    auto* zeit = new QGridLayout(gbZeit);
    EdVon = dateTimeEdit("EdVon", gbZeit);
    EdBis = dateTimeEdit("EdBis", gbZeit);
    zeit->addWidget(new TSLabel(QStringLiteral("von"), gbZeit), 0, 0);
    zeit->addWidget(EdVon, 1, 0);
    zeit->addWidget(new TSLabel(QStringLiteral("bis"), gbZeit), 2, 0);
    zeit->addWidget(EdBis, 3, 0);
    zeit->setRowStretch(4, 1);
    boxes->addWidget(gbZeit);
    // The list member is taken by reference because the lambda creates the list and stores it
    // there. The stretch of 1 gives the three lists the spare width, while the time box keeps its
    // own.
    auto listBox = [&](const char* title, TLbox*& list, const char* name) {
        auto* gb = new QGroupBox(TranslateText(QLatin1String(title)), this);
        auto* l = new QVBoxLayout(gb);
        list = multiList(name, gb);
        l->addWidget(list);
        boxes->addWidget(gb, 1);
    };
    listBox("Aktion", LbAktion, "LbAktion");
    listBox("Person", LbPerson, "LbPerson");
    listBox("Steuerung", LbSteuerung, "LbSteuerung");
    main->addLayout(boxes, 1);

    AddBottomRow(main);
    resize(860, 460);
    // Has to follow the listBox calls, which create the three lists.
    AddSelectionMenu({LbAktion, LbPerson, LbSteuerung});

    // Matches the filter boxes, which start unticked: toggled fires only on a change, so
    // boxToggled does not run for this first state.
    for (QWidget* w : std::initializer_list<QWidget*>{EdVon, EdBis, LbAktion, LbPerson, RgPerson, LbSteuerung, RgSteuerung})
        w->setEnabled(false);

    connect(CBoxZeit, &QCheckBox::toggled, this, [this](bool on) { boxToggled(TProtocolBox::Zeit, on); });
    connect(CBoxAktion, &QCheckBox::toggled, this, [this](bool on) { boxToggled(TProtocolBox::Aktion, on); });
    connect(cboxperson, &QCheckBox::toggled, this, [this](bool on) { boxToggled(TProtocolBox::Person, on); });
    connect(cboxschloss, &QCheckBox::toggled, this, [this](bool on) { boxToggled(TProtocolBox::Steuerung, on); });
    // The other order gives the rows new numbers, so the list is read again, and unlike
    // refreshLists this does not carry the selection over. m_sort is told before the sort box is
    // redrawn from it.
    connect(RgPerson, &TSRadioGroup::itemIndexChanged, this, [this](int index) {
        fillPersons();
        m_sort.RadioChange(TProtocolBox::Person, index == 1);
        showSortBox();
    });
    connect(RgSteuerung, &TSRadioGroup::itemIndexChanged, this, [this](int index) {
        fillControllers();
        m_sort.RadioChange(TProtocolBox::Steuerung, index == 1);
        showSortBox();
    });
    // The activated signal comes only from the operator's choice, not from setCurrentIndex, so
    // redrawing the box in showSortBox does not call Choose.
    connect(CBoxSort, &QComboBox::activated, this, [this](int index) { m_sort.Choose(index); });
}

// The first call fills the lists and sets the starting choice; later calls only read the lists
// again and keep what the operator has chosen.
void Tfprotokolldlg::ReadLists(bool first)
{
    if (!first) {
        refreshLists();
        return;
    }
    fillControllers();
    fillPersons();
    fillActions();
    TDateTime from, to;
    // Without a span from the table both fields show the present moment.
    if (!ReadProtocolSpan(ProtocolTable(), from, to))
        from = to = TDateTime::now();
    EdVon->setDateTime(from.toWallClock());
    EdBis->setDateTime(to.toWallClock());
    // Ticking runs boxToggled, which enables the list and clears its selection, so it has to come
    // before the rows are selected below.
    cboxschloss->setChecked(true);
    // Ticked with every controller chosen: OK at once asks for the whole protocol, the operator
    // narrows the choice.
    for (int row = 0; row < LbSteuerung->Rows().RowCount(); ++row)
        LbSteuerung->Rows().SetRowSelected(row, true);
}

// Selected row numbers only mean something together with the vector they were taken from. Both are
// therefore copied before the refill, and KeptSelection gets the old entries, the old rows and the
// new entries. For example, a person in row 2 may stand in row 3 once another one has been added
// ahead of him.
void Tfprotokolldlg::refreshLists()
{
    const QList<ozel> controllers = m_controllers;
    const QList<int> chosenControllers = SelectedItems(LbSteuerung);
    const QList<opid> persons = m_persons;
    const QList<int> chosenPersons = SelectedItems(LbPerson);
    const QStringList actions = m_actions;
    const QList<int> chosenActions = SelectedItems(LbAktion);
    fillControllers();
    SelectItems(LbSteuerung, KeptSelection(controllers, chosenControllers, m_controllers));
    fillPersons();
    SelectItems(LbPerson, KeptSelection(persons, chosenPersons, m_persons));
    fillActions();
    SelectItems(LbAktion, KeptSelection(actions, chosenActions, m_actions));
}

void Tfprotokolldlg::fillActions()
{
    m_actions = ReadProtocolActions();
    LbAktion->ClearItems();
    // Added without sorting, so that row i stays m_actions[i]; Selection() relies on this. The
    // same holds for the controllers and persons below.
    for (const QString& a : m_actions)
        LbAktion->AddItemNoSort(a);
}

void Tfprotokolldlg::fillControllers()
{
    // True, for radio index 1, asks for the order by line instead of by controller.
    m_controllers = ReadProtocolControllers(RgSteuerung->ItemIndex() == 1);
    LbSteuerung->ClearItems();
    for (const ozel& z : m_controllers)
        LbSteuerung->AddItemNoSort(z.text);
}

void Tfprotokolldlg::fillPersons()
{
    m_persons = ReadProtocolPersons(RgPerson->ItemIndex() == 1);
    LbPerson->ClearItems();
    for (const opid& p : m_persons)
        LbPerson->AddItemNoSort(p.text);
}

// The time box has no list and gives nullptr; boxToggled handles that box before it asks for a
// list.
TLbox* Tfprotokolldlg::listOf(TProtocolBox box) const
{
    switch (box) {
    case TProtocolBox::Aktion:
        return LbAktion;
    case TProtocolBox::Person:
        return LbPerson;
    case TProtocolBox::Steuerung:
        return LbSteuerung;
    case TProtocolBox::Zeit:
        break;
    }
    return nullptr;
}

// Runs on every change of a filter box: it enables or disables the controls belonging to the box,
// then adds its entry to the sort choices or takes it out. The time box has no alternative order,
// so the flag stays false for it.
void Tfprotokolldlg::boxToggled(TProtocolBox box, bool on)
{
    bool alternative = false;
    if (box == TProtocolBox::Zeit) {
        EdVon->setEnabled(on);
        EdBis->setEnabled(on);
    } else {
        TLbox* list = listOf(box);
        list->setEnabled(on);
        // Cleared on ticking as well as on unticking, so each tick starts with an empty choice and
        // an unticked box leaves no rows behind for Selection().
        list->UnselectAll();
        if (box == TProtocolBox::Person) {
            RgPerson->setEnabled(on);
            alternative = RgPerson->ItemIndex() == 1;
        } else if (box == TProtocolBox::Steuerung) {
            RgSteuerung->setEnabled(on);
            alternative = RgSteuerung->ItemIndex() == 1;
        }
    }
    if (on)
        m_sort.Tick(box, alternative);
    else
        m_sort.Untick(box);
    showSortBox();
}

// Rebuilds the box from m_sort, with its signals blocked while the entries are exchanged. An index
// of -1 leaves it without a current entry, which Selection() passes on as an empty sort text.
void Tfprotokolldlg::showSortBox()
{
    const QSignalBlocker block(CBoxSort);
    CBoxSort->clear();
    CBoxSort->addItems(m_sort.Entries());
    CBoxSort->setCurrentIndex(m_sort.Chosen());
}

// Translates the selected rows into data: with rows 0 and 2 chosen in the person list, the persid
// of m_persons[0] and m_persons[2] go into the selection. Rows outside the vector are skipped. The
// span is filled in even when the time box is unticked; the flag zeit tells whether it was asked
// for.
TProtocolSelection Tfprotokolldlg::Selection() const
{
    TProtocolSelection s;
    s.zeit = CBoxZeit->isChecked();
    s.aktion = CBoxAktion->isChecked();
    s.person = cboxperson->isChecked();
    s.steuerung = cboxschloss->isChecked();
    for (int i : SelectedItems(LbSteuerung))
        if (i >= 0 && i < m_controllers.size())
            s.controllers << m_controllers[i];
    for (int i : SelectedItems(LbPerson))
        if (i >= 0 && i < m_persons.size())
            s.persons << m_persons[i].persid;
    for (int i : SelectedItems(LbAktion))
        if (i >= 0 && i < m_actions.size())
            s.actions << m_actions[i];
    s.von = TDateTime::fromWallClock(EdVon->dateTime());
    s.bis = TDateTime::fromWallClock(EdBis->dateTime());
    s.sortText = CBoxSort->currentIndex() >= 0 ? CBoxSort->currentText() : QString();
    return s;
}

QString Tfprotokolldlg::ProtocolTable() const { return QStringLiteral("tblprotokoll"); }

std::function<void()> Tfprotokolldlg::Output() const
{
    // The query is copied into the function, so it can still run when the dialog is gone. The line
    // names are read when it runs, not when it is created.
    return [query = m_query] { ShowProtocolPreview(query, ReadLineNames()); };
}

bool Tfprotokolldlg::Accept()
{
    // One snapshot serves both the check and the query, so what was checked is what gets queried.
    const TProtocolSelection s = Selection();
    const TProtocolCheck check = CheckProtocolSelection(s);
    if (check != TProtocolCheck::Ok) {
        ShowWarning(ProtocolCheckText(check));
        switch (check) {
        case TProtocolCheck::NoSort:
            CBoxSort->setFocus();
            break;
        case TProtocolCheck::BadSpan:
            EdVon->setFocus();
            break;
        case TProtocolCheck::NoAction:
            LbAktion->setFocus();
            break;
        case TProtocolCheck::NoPerson:
            LbPerson->setFocus();
            break;
        // Every other failed check leads to the controller list.
        default:
            LbSteuerung->setFocus();
            break;
        }
        return false;
    }
    // Comes after the check, so a rejected selection does not announce an output.
    OutputStarts(QStringLiteral("Druckausgabe wird vorbereitet"));
    m_query = BuildProtocolQuery(s);
    return true;
}

// Hands over a function that builds the dialog instead of a finished one; the active window is
// therefore looked up as parent only when the dialog is created.
bool ShowProtocolDialog()
{
    return RunProtocolQueryDialog(ProtocolDialogLock,
                                  [] { return std::make_unique<Tfprotokolldlg>(QApplication::activeWindow()); });
}

// --- overview page ------------------------------------------------------------------------------

TFormProtokollVw::TFormProtokollVw(QWidget* parent) : TOverViewForm(parent)
{
    setObjectName(QStringLiteral("TFormProtokollVw"));
    HelpContext = 901;
    SetHeadline(QStringLiteral("Protokoll"));
    SetText1(QStringLiteral("In diesem Bereich werden die Protokolle erstellt und gedruckt."));
}

void TFormProtokollVw::showEvent(QShowEvent* e)
{
    // Asked on each showing, so the text follows a change of rights since the last one. Without a
    // UserRights object the answer is no.
    const bool allowed = UserRights && UserRights->HasRight(QStringLiteral("Protokolle"));
    SetText2(allowed ? QStringLiteral("Sie können die Protokolle erstellen.")
                     : QStringLiteral("Sie haben nicht das Recht Protokolle zu erstellen."));
    TOverViewForm::showEvent(e);
}

// --- preview ------------------------------------------------------------------------------------

TUprintpreview::TUprintpreview(const QStringList& pages, const TProtocolQuery& query, const TLineNames& lines,
                               QWidget* parent)
    : TDefaultForm(parent), m_pages(pages), m_query(query), m_lines(lines)
{
    setObjectName(QStringLiteral("Uprintpreview"));
    setWindowTitle(QStringLiteral("Druckvorschau"));
    auto* main = new QVBoxLayout(this);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    // Cells break between words; a table wider than the window scrolls.
    Browser->setWordWrapMode(QTextOption::WordWrap);
    main->addWidget(Browser, 1);
    auto* bar = new QHBoxLayout;
    // The captions are read as UTF-8 because of the ß in the close button's text.
    auto button = [&](const char* text, const char* name) {
        auto* b = new QPushButton(TranslateText(QString::fromUtf8(text)), this);
        b->setObjectName(QLatin1String(name));
        bar->addWidget(b);
        return b;
    };
    BtnSave = button("Speichern", "BtnSave");
    BtnPrint = button("Drucken", "BtnPrint");
    bar->addStretch();
    BtnFirst = button("<<", "BtnFirst");
    BtnPrior = button("<", "BtnPrior");
    BtnNext = button(">", "BtnNext");
    BtnLast = button(">>", "BtnLast");
    bar->addStretch();
    BtnClose = button("Schließen", "BtnClose");
    main->addLayout(bar);
    resize(900, 640);

    connect(BtnFirst, &QPushButton::clicked, this, [this] { GoTo(0); });
    // Neither step checks the range here, as GoTo limits the page number itself.
    connect(BtnPrior, &QPushButton::clicked, this, [this] { GoTo(m_current - 1); });
    connect(BtnNext, &QPushButton::clicked, this, [this] { GoTo(m_current + 1); });
    connect(BtnLast, &QPushButton::clicked, this, [this] { GoTo(int(m_pages.size()) - 1); });
    connect(BtnPrint, &QPushButton::clicked, this, [this] { Print(); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(BtnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Needs the browser and the four paging buttons, since GoTo also updates their state.
    GoTo(0);
}

// Limits the page to the existing ones: with 5 pages, 7 becomes 4 and -1 becomes 0. The empty list
// has to be left out first, because std::clamp is undefined when its upper bound, here -1, lies
// below the lower one.
void TUprintpreview::GoTo(int page)
{
    if (m_pages.isEmpty())
        return;
    m_current = std::clamp(page, 0, int(m_pages.size()) - 1);
    Browser->setSource(QUrl::fromLocalFile(m_pages[m_current]));
    updateButtons();
}

// Takes over a longer list while the pages are still being written. The page shown stays where it
// is, and only the buttons are updated; the first page is loaded only if there was none before.
// Because m_current is not limited again, the new list must not be shorter than the page shown.
void TUprintpreview::SetPages(const QStringList& pages)
{
    const bool wasEmpty = m_pages.isEmpty();
    m_pages = pages;
    if (wasEmpty)
        GoTo(0);
    else
        updateButtons();
}

void TUprintpreview::updateButtons()
{
    const bool first = m_current == 0;
    // On the only page, 0 >= 0 holds and the forward buttons are off; once a second page arrives,
    // 0 >= 1 is false and they come on.
    const bool last = m_current >= m_pages.size() - 1;
    BtnFirst->setEnabled(!first);
    BtnPrior->setEnabled(!first);
    BtnNext->setEnabled(!last);
    BtnLast->setEnabled(!last);
}

void TUprintpreview::Print()
{
    // The document is the one loaded in the browser, so the page shown is printed, not the whole
    // list of pages.
    switch (PrintTextDocument(*Browser->document(), this)) {
    case TDocumentPrint::Printed:
        break;
    case TDocumentPrint::Cancelled:
        ShowInfo(QStringLiteral("Abbruch durch User"));
        break;
    case TDocumentPrint::Unavailable:
        ShowWarning(QStringLiteral("Drucken nicht möglich"));
        break;
    case TDocumentPrint::Failed:
        ShowWarning(QStringLiteral("Fehler!!!"));
        break;
    }
}

// Exports from the query and the line names, not from the page files, so it does not depend on how
// many pages have been written or which one is shown.
void TUprintpreview::Save() { ExportProtocolExcel(m_query, m_lines); }

void SetProtocolPreviewHook(ProtocolPreviewHook hook) { previewHook() = std::move(hook); }

void ShowProtocolPreview(const TProtocolQuery& query, const TLineNames& lines)
{
    // The window opens with the first page; the others join it as they are written, and the
    // window answers the operator between the records. Closing it ends the writing.
    TProtocolPages pages;
    // Declared after pages and so destroyed before it; the handlers below hold references to both.
    std::unique_ptr<TUprintpreview> preview;
    pages.onTurn = [&] {
        if (pages.Pages().isEmpty())
            return;
        if (!preview) {
            CloseInfoWindow(); // from here the preview shows how far the writing is
            preview = std::make_unique<TUprintpreview>(pages.Pages(), query, lines, QApplication::activeWindow());
            // The preview is also the context object, so the connection ends with it.
            QObject::connect(preview.get(), &QDialog::finished, preview.get(), [&pages] { pages.Stop(); });
            // While events are processed between the records, input reaches only the preview, so
            // the operator cannot start something else from another window in the middle of the
            // writing.
            preview->setWindowModality(Qt::ApplicationModal);
            preview->show();
        } else if (preview->PageCount() != pages.Pages().size()) {
            preview->SetPages(pages.Pages());
        }
        // After the last page the events are left to exec() or to the hook below.
        if (!pages.Finished())
            QCoreApplication::processEvents();
    };
    const TProtocolWrite result = WriteProtocolPages(query, lines, pages);
    // No preview means that no page was ever handed over. Only an empty result is reported here.
    if (!preview) {
        if (result == TProtocolWrite::NoData)
            ShowInfo(QStringLiteral("Keine Daten gefunden.|Verändern Sie die Auswahl."));
        return;
    }
    if (pages.Stopped())
        return; // closed while the pages were written
    // A hook takes the place of the modal loop and gets the window already shown; an empty hook
    // brings exec() back.
    if (previewHook())
        previewHook()(*preview);
    else
        preview->exec();
}

// Ties the overview page and four navigation actions to their functions. Only the alarm protocol
// uses the number passed along, as its kind.
void RegisterProtocolNavigation()
{
    RegisterNavigationPage(QStringLiteral("TFormProtokollVw"), [](QWidget* parent) { return new TFormProtokollVw(parent); });
    SetNavigationHandler(NavAction::EventProtocol, [](int) { return ShowProtocolDialog(); });
    SetNavigationHandler(NavAction::AlarmProtocol, [](int kind) { return ShowAlarmProtocol(kind); });
    SetNavigationHandler(NavAction::LogbookList, [](int) { return PrintLogbook(); });
    // The handler has to return a bool, so it reports true once PrintGroupList has returned.
    SetNavigationHandler(NavAction::PersonGroupList, [](int) {
        PrintGroupList();
        return true;
    });
}

} // namespace tav
