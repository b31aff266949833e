#pragma once
// The navigation of the configuration program: one fixed table of 37 entries (headings with their
// pages and actions below them), which entries the installation settings hide, and what selecting
// an entry does: show its page in the main window, or check the user's right and run its action.
//
// Pages are made and shown by the main window through INavigationHost. Actions open dialogs of
// other parts of the program; they are found in a registry of handlers that those parts fill in
// at start-up. An action without a handler does nothing.
#include <QString>
#include <QStringList>
#include <functional>

namespace tav {

enum class NavKind { Heading, Page, Action };

struct NavEntry {
    int index;
    QString text;   // German; a "$" text names a sys.ini key holding the label
    NavKind kind;
    QString page;   // page class of headings and pages
    QString right;  // right required by an action
};

// The 37 entries in order.
const QList<NavEntry>& NavigationTable();
constexpr int NavigationEntryCount = 37;

struct NavigationSettings {
    bool networkAllowed = true; // Networkallowed
    bool useArea = false;       // UseArea
    bool timeControl = false;   // TimeControl
    // Reads the three settings from tbldefaults.
    static NavigationSettings Read();
};

// The entries the settings hide.
QList<int> HiddenNavigationEntries(const NavigationSettings& settings);

// One node of the tree: the table index, its label, its image pair and the table index of its
// heading (-1 for a heading).
struct NavNode {
    int index = -1;
    QString label;
    int image = 0;
    int selectedImage = 0;
    int heading = -1;
    bool operator==(const NavNode&) const = default;
};

// The nodes in tree order. Headings use images 0/1, the n-th non-heading entry of the table
// (hidden or not) 2n/2n+1. Labels are translated; a "$" text is the sys.ini key of its label
// (read through sysValue, GetSysValue when empty); an empty label leaves its entry out.
using SysValueReader = std::function<QString(const QString& key)>;
QList<NavNode> NavigationNodes(const NavigationSettings& settings, const SysValueReader& sysValue = {});

// The page class an entry shows; empty for actions. Entry 18 depends on UseArea.
QString NavigationPage(int index, const NavigationSettings& settings);

// The label of an entry in the tree: a "$" text is the sys.ini key of its label (read through
// sysValue, GetSysValue when empty), any other text is translated.
QString NavigationLabel(const NavEntry& entry, const SysValueReader& sysValue = {});

// The actions that open other parts of the program. The handler's argument is the list kind of
// the lists and protocols (0 otherwise); its result matters for the consistency check only
// (true: passed).
enum class NavAction {
    LogbookList,
    ConsistencyCheck,
    SyncDialog,
    AuthorizationList,
    PersonGroupList,
    EventProtocol,
    AlarmProtocol,
    ImportDos,
    ImportWin,
    ImportDatabase,
    TimeExport,
    TextImport,
};
using NavActionHandler = std::function<bool(int kind)>;
void SetNavigationHandler(NavAction action, NavActionHandler handler); // empty removes it
void ClearNavigationHandlers();
bool HasNavigationHandler(NavAction action);

// The action an action entry runs (the check of entry 21), and the kind handed to its handler.
// False for headings, pages and indexes outside the table.
bool NavigationActionOf(int index, NavAction& action, int& kind);

// What selecting an entry did.
enum class NavOutcome {
    None,        // an index outside the table
    PageShown,   // a heading or page was shown
    ActionRun,   // an action entry ran (or its question was declined)
    Refused,     // an action entry without the user's right
    Unavailable, // an action entry whose dialog this program does not have yet
    Failed,      // an error, warned with its text
};

// The main window side of the navigation.
class INavigationHost {
public:
    virtual ~INavigationHost() = default;
    virtual void HideCurrentPage() = 0;
    virtual bool HasPage(const QString& pageClass) const = 0;
    // Creates the page once; it lives as long as the program.
    virtual void CreatePage(const QString& pageClass, bool overview, const QString& headline) = 0;
    virtual void ShowPage(const QString& pageClass) = 0;
    // An action entry whose handler is missing: the host says that the area is not available.
    virtual void ShowUnavailable(int /*index*/, const QString& /*label*/) {}
};

class TNavigation {
public:
    explicit TNavigation(INavigationHost& host, NavigationSettings settings = NavigationSettings::Read());

    const NavigationSettings& Settings() const { return m_settings; }
    void SetSettings(const NavigationSettings& settings) { m_settings = settings; }

    // Hides the current page, then shows the entry's page or runs its action. Exceptions end
    // in a warning with their text.
    NavOutcome ShowNavigationNode(int index);
    // Creates the page of a page entry (heading or page) the first time.
    void OpenNavigationNode(int index);

private:
    NavOutcome runAction(int index);

    INavigationHost& m_host;
    NavigationSettings m_settings;
};

} // namespace tav
