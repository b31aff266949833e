/*
 * Turns the index of a navigation entry into a tree node, a page in the main window or a call of a
 * registered handler. One fixed table drives all of it: the tree is built from the table minus the
 * hidden entries, and a selection looks up the same index again. TNavigation hides the current
 * page, then either creates and shows the entry's page through its host or checks the user's right
 * and runs the action. Handlers sit in one registry shared by the whole program, so they must be
 * set before an entry that needs them is selected.
 */
#include "foundation/navigation.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/rightshandler.h"
#include "foundation/translate.h"

#include <QHash>
#include <map>

namespace tav {
namespace {
std::map<NavAction, NavActionHandler>& handlers()
{
    // A function-local static is built on first use, so handlers can be registered even while
    // globals of other source files are still being initialised. The map has no lock: setting and
    // running handlers belong on one thread.
    static std::map<NavAction, NavActionHandler> map;
    return map;
}

// False when no handler is registered.
bool run(NavAction action, int kind = 0)
{
    // find() is used because operator[] would add an empty handler for an action that was merely
    // looked up.
    auto it = handlers().find(action);
    if (it == handlers().end() || !it->second) {
        DebugTrace(QStringLiteral("Navigation: keine Aktion für Eintrag %"), QString::number(int(action)));
        return false;
    }
    // The handler runs in place inside the map, so it must not replace or remove its own
    // registration while it runs.
    return it->second(kind);
}

// Closes the info window however the import ends.
struct InfoWindowGuard {
    explicit InfoWindowGuard(const QString& text) { ShowInfoWindow(text); }
    // Also runs while an exception from the import unwinds. CloseInfoWindow must not throw here: a
    // destructor is noexcept by default, so the program would terminate.
    ~InfoWindowGuard() { CloseInfoWindow(); }
};

const QString kImportWarning = QStringLiteral("Ungenügende Benutzerrechte.|Sie müssen das Recht \"Import/Export\" haben.");
} // namespace

const QList<NavEntry>& NavigationTable()
{
    using K = NavKind;
    // Position and index must agree, because lookups use at(index) and do not search the index
    // field. The numbers are also written out in HiddenNavigationEntries, NavigationPage,
    // NavigationActionOf and runAction, and NavigationEntryCount bounds the range checks, so
    // inserting a row means adjusting all of these. A child belongs to the nearest heading above
    // it.
    static const QList<NavEntry> table = {
        {0, "Benutzerverwaltung", K::Heading, "TFormBenutzerVw", {}},
        {1, "Benutzer", K::Page, "TfUserInfo", {}},
        {2, "Logbuch Programm", K::Action, {}, "Benutzerverwaltung"},
        {3, "Anlagenverwaltung", K::Heading, "TFormSystemVw", {}},
        {4, "Organisation", K::Page, "TforgInfo", {}},
        {5, "Parameter", K::Page, "TfParameterInfo", {}},
        {6, "Datum/Uhrzeit", K::Page, "TfDateInfo", {}},
        {7, "Verwaltung Steuerung", K::Heading, "TFormGatesVw", {}},
        {8, "Steuerungen", K::Page, "Tfgateinfo", {}},
        {9, "Netzwerk", K::Page, "TfNetworkInfo", {}},
        {10, "Raumzonen", K::Page, "Tfareainfo", {}},
        {11, "Zeitsteuerung", K::Heading, "TFormTimeZonesVw", {}},
        {12, "Feiertage/Ferien", K::Page, "Tfholidayinfo", {}},
        {13, "Zeitmodelle", K::Page, "Tfshiftinfo", {}},
        {14, "Personenverwaltung", K::Heading, "TFormPersonsVw", {}},
        {15, "Personen", K::Page, "Tfpersoninfo", {}},
        {16, "Personengruppen", K::Page, "TfGroupInfo", {}},
        {17, "Funktionen", K::Heading, "TFormConfigureVw", {}},
        {18, "Verknüpfungen", K::Page, "TfConfigureInfo", {}},
        {19, "Zeit-Ereignisfkt", K::Page, "TFEvtTimeInfo", {}},
        {20, "Abgleich Steuerungen", K::Heading, "TFormToDoVw", {}},
        {21, "Prüfung", K::Action, {}, "Abgleich Steuerungen"},
        {22, "abarbeiten", K::Action, {}, "Abgleich Steuerungen"},
        {23, "Listen", K::Heading, "TFormListVw", {}},
        {24, "Berechtigungsliste", K::Action, {}, "Listen"},
        {25, "Steuerungsliste", K::Action, {}, "Listen"},
        {26, "Personengruppen", K::Action, {}, "Listen"},
        {27, "Protokolle", K::Heading, "TFormProtokollVw", {}},
        {28, "Protokoll", K::Action, {}, "Protokolle"},
        {29, "Meldungen", K::Action, {}, "Protokolle"},
        {30, "Alarme", K::Action, {}, "Protokolle"},
        {31, "Import/Export", K::Heading, "TFormImpExpVw", {}},
        {32, "$impfilenameold", K::Action, {}, "Import/Export"},
        {33, "$impfilename", K::Action, {}, "Import/Export"},
        {34, "$impfilenameact", K::Action, {}, "Import/Export"},
        {35, "Export Zeit", K::Action, {}, "Import/Export"},
        {36, "Import Text", K::Action, {}, "Import/Export"},
    };
    return table;
}

NavigationSettings NavigationSettings::Read()
{
    NavigationSettings s;
    s.networkAllowed = GetDefaultBool(QStringLiteral("Networkallowed"), true);
    s.useArea = GetDefaultBool(QStringLiteral("UseArea"), false);
    s.timeControl = GetDefaultBool(QStringLiteral("TimeControl"), false);
    return s;
}

QList<int> HiddenNavigationEntries(const NavigationSettings& settings)
{
    QList<int> hidden;
    if (!settings.networkAllowed)
        hidden << 9;
    if (!settings.useArea)
        hidden << 10;
    // Heading 11 goes together with its pages 12 and 13; left visible, they would be hung under
    // the heading before it. Entry 19 lies under heading 17, which stays because entry 18 does.
    if (!settings.timeControl)
        hidden << 11 << 12 << 13 << 19;
    return hidden;
}

QList<NavNode> NavigationNodes(const NavigationSettings& settings, const SysValueReader& sysValue)
{
    const QList<int> hidden = HiddenNavigationEntries(settings);
    QList<NavNode> nodes;
    int childNumber = 0;
    int heading = -1;
    for (const NavEntry& e : NavigationTable()) {
        const bool isHeading = e.kind == NavKind::Heading;
        if (!isHeading)
            ++childNumber; // hidden children keep the numbering of the images
        if (hidden.contains(e.index))
            continue;
        NavNode node;
        node.index = e.index;
        if (isHeading) {
            node.label = TranslateText(e.text);
            heading = e.index;
        }
        else {
            node.label = NavigationLabel(e, sysValue);
            // The entry was already counted above, so leaving it out does not shift the images of
            // later entries.
            if (node.label.isEmpty())
                continue;
            // Entry 10 is the eighth non-heading of the table, so it gets images 16 and 17 even
            // when entry 9 is hidden.
            node.image = 2 * childNumber;
            node.selectedImage = 2 * childNumber + 1;
            node.heading = heading;
        }
        if (isHeading) {
            node.image = 0;
            node.selectedImage = 1;
        }
        nodes.append(node);
    }
    return nodes;
}

QString NavigationPage(int index, const NavigationSettings& settings)
{
    if (index < 0 || index >= NavigationEntryCount)
        return QString();
    // The table holds the page for useArea off, so callers must ask this function instead of
    // reading the page field.
    if (index == 18)
        return settings.useArea ? QStringLiteral("Tfarealinkinfo") : QStringLiteral("TfConfigureInfo");
    return NavigationTable().at(index).page;
}

// A label read from sys.ini is returned untranslated and may be empty.
QString NavigationLabel(const NavEntry& entry, const SysValueReader& sysValue)
{
    // The sys.ini key is the text itself, "$" included.
    if (entry.text.startsWith(QLatin1Char('$')))
        return sysValue ? sysValue(entry.text) : GetSysValue(entry.text);
    return TranslateText(entry.text);
}

// On false both output parameters keep their old values, so the caller must not read action then.
// Entries can share an action and differ in kind: 29 and 30 both give AlarmProtocol, with kinds 0
// and 1.
bool NavigationActionOf(int index, NavAction& action, int& kind)
{
    struct Row {
        int index;
        NavAction action;
        int kind;
    };
    static const Row rows[] = {
        {2, NavAction::LogbookList, 0},       {21, NavAction::ConsistencyCheck, 0}, {22, NavAction::SyncDialog, 0},
        {24, NavAction::AuthorizationList, 2}, {25, NavAction::AuthorizationList, 1}, {26, NavAction::PersonGroupList, 0},
        {28, NavAction::EventProtocol, 0},    {29, NavAction::AlarmProtocol, 0},    {30, NavAction::AlarmProtocol, 1},
        {32, NavAction::ImportDos, 0},        {33, NavAction::ImportWin, 0},        {34, NavAction::ImportDatabase, 0},
        {35, NavAction::TimeExport, 0},       {36, NavAction::TextImport, 0},
    };
    for (const Row& r : rows) {
        if (r.index == index) {
            action = r.action;
            kind = r.kind;
            return true;
        }
    }
    return false;
}

bool HasNavigationHandler(NavAction action)
{
    auto it = handlers().find(action);
    return it != handlers().end() && it->second;
}

void SetNavigationHandler(NavAction action, NavActionHandler handler)
{
    if (handler)
        handlers()[action] = std::move(handler);
    else
        handlers().erase(action);
}

void ClearNavigationHandlers()
{
    handlers().clear();
}

// The host is held by reference and must outlive this object. The settings are a copy, so later
// changes to the stored defaults take effect through SetSettings.
TNavigation::TNavigation(INavigationHost& host, NavigationSettings settings) : m_host(host), m_settings(settings) {}

void TNavigation::OpenNavigationNode(int index)
{
    const QString page = NavigationPage(index, m_settings);
    // An empty page covers actions and indexes outside the table, so at(index) below gets a valid
    // index. The page name is the key: when useArea changes, entry 18 yields another name and a
    // second page is created beside the first.
    if (page.isEmpty() || m_host.HasPage(page))
        return;
    const NavEntry& e = NavigationTable().at(index);
    m_host.CreatePage(page, e.kind == NavKind::Heading, TranslateText(e.text));
}

NavOutcome TNavigation::ShowNavigationNode(int index)
{
    if (index < 0 || index >= NavigationEntryCount)
        return NavOutcome::None;
    try {
        m_host.HideCurrentPage();
        OpenNavigationNode(index);
        const NavEntry& e = NavigationTable().at(index);
        if (e.kind == NavKind::Action)
            return runAction(index);
        m_host.ShowPage(NavigationPage(index, m_settings));
        return NavOutcome::PageShown;
    }
    catch (const EDatabaseError& e) {
        // The text travels as an argument, and arguments are split at "|": "a|b" would reach the
        // single "%" as just "a". Blanks in place of the bars keep the whole message.
        ShowWarning(QStringLiteral("%"), QString(e.message()).replace(QLatin1Char('|'), QLatin1Char(' ')));
    }
    catch (const std::exception& e) {
        ShowWarning(QStringLiteral("%"), QString::fromLocal8Bit(e.what()).replace(QLatin1Char('|'), QLatin1Char(' ')));
    }
    return NavOutcome::Failed;
}

NavOutcome TNavigation::runAction(int index)
{
    const NavEntry& e = NavigationTable().at(index);
    if (!CurrentUserHasRight(e.right)) {
        // Entries 32 to 36 require the Import/Export right, which this warning names; the action
        // entries before them need other rights and get the general text.
        if (index >= 32)
            ShowWarning(kImportWarning);
        else
            ShowInfo(QStringLiteral("ungenügende Benutzerrechte"));
        return NavOutcome::Refused;
    }
    NavAction action;
    int kind = 0;
    if (!NavigationActionOf(index, action, kind))
        return NavOutcome::None;
    if (!HasNavigationHandler(action)) {
        // Nothing to run: the host says so before any question is asked.
        m_host.ShowUnavailable(index, NavigationLabel(e));
        return NavOutcome::Unavailable;
    }
    switch (index) {
    case 21:
        // The handler test above covered ConsistencyCheck alone. If SyncDialog has no handler, run
        // leaves a trace line and the outcome is still ActionRun.
        if (run(NavAction::ConsistencyCheck))
            run(NavAction::SyncDialog);
        break;
    case 32:
        if (AskQuestion(QStringLiteral(
                "Import von Daten aus dem Programm QDX unter DOS.|QDX ist die DOS-Application zur Verwaltung des "
                "Systems ZEL.|Importiert werden Personen und deren Berechtigungen(Transponder- und "
                "Zifferncodes).||Wollen Sie die Daten jetzt importieren?"))) {
            // The guard needs its name: an unnamed temporary would close the window again before
            // the import starts.
            InfoWindowGuard info(QStringLiteral("Import Dos"));
            run(action);
        }
        break;
    case 33:
        if (AskQuestion(QStringLiteral(
                "Import von Daten aus dem Programm TavWin unter Windows.|TavWin ist die Windows-Application zur "
                "Verwaltung des Systems ZEL.|Importiert werden Personen und deren Berechtigungen(Transponder- und "
                "Zifferncodes).||Wollen Sie die Daten jetzt importieren?")))
            run(action);
        break;
    case 34:
        if (AskQuestion(QStringLiteral(
                "Import von Daten aus einer anderen Firebird-Datenbank.|Importiert werden Personen und deren "
                "Berechtigungen(Transponder- und Zifferncodes).||Wollen Sie die Daten jetzt importieren?")))
            run(action);
        break;
    // The kind matters here: entry 24 calls the AuthorizationList handler with 2, entry 25 with 1.
    default: run(action, kind); break;
    }
    // Handler results are not passed on, so a handler that returned false ends here as well.
    return NavOutcome::ActionRun;
}

} // namespace tav
