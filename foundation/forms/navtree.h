#pragma once
// The navigation tree on the left of the configuration program's main window, and the pages it
// shows to the right (foundation/navigation.h holds what each entry does).
#include "foundation/forms/formbases.h"
#include "foundation/navigation.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QTreeWidget>
#include <functional>

namespace tav {

// Clears the tree and fills it with the nodes; each item carries its table index (UserRole) and
// the icons of its image pair when the list has them.
void BuildNavigationTree(QTreeWidget* tree, const QList<NavNode>& nodes, const QList<QIcon>& images = {});
// The table index of an item (-1 for none).
int NavigationIndex(const QTreeWidgetItem* item);

// The page that stands in for an area this program does not have yet: the entry's label as
// headline and NotAvailableText below it. Its "placeholder" property is true.
inline const QString NotAvailableText = QStringLiteral("Dieser Bereich ist noch nicht verfügbar.");
class TPlaceholderPage : public TOverViewForm {
    Q_OBJECT
public:
    TPlaceholderPage(const QString& label, QWidget* parent = nullptr);
};

// Makes the pages of the navigation: a factory registered for a page class builds it; without
// one a placeholder page stands in, named after the class.
using NavigationPageFactory = std::function<TClientForm*(QWidget* parent)>;
void RegisterNavigationPage(const QString& pageClass, NavigationPageFactory factory);
void ClearNavigationPages();

// The pages of one main window, created once and kept for the program's life.
class TNavigationPages : public INavigationHost {
public:
    explicit TNavigationPages(TMainForm* mainForm) : m_main(mainForm) {}

    void HideCurrentPage() override;
    bool HasPage(const QString& pageClass) const override { return m_pages.contains(pageClass); }
    void CreatePage(const QString& pageClass, bool overview, const QString& headline) override;
    void ShowPage(const QString& pageClass) override;
    // One placeholder page per action entry, named "Unavailable<index>".
    void ShowUnavailable(int index, const QString& label) override;
    TClientForm* Page(const QString& pageClass) const { return m_pages.value(pageClass); }

private:
    QPointer<TMainForm> m_main;
    QHash<QString, QPointer<TClientForm>> m_pages;
};

// The tree: selecting a node shows its entry.
class TNavigationTree : public QTreeWidget {
    Q_OBJECT
public:
    TNavigationTree(TNavigation& navigation, QWidget* parent = nullptr);

    // Refills the tree from the navigation's settings and sys.ini.
    void BuildNavigationTree(const SysValueReader& sysValue = {});
    QList<QIcon> Images;
    QTreeWidgetItem* ItemOf(int index) const;

    // Set, the next selection change only clears it: a node the program selects itself shows
    // nothing a second time.
    bool SkipNextChange = false;
    // Selects the entry's node without showing it (false when the tree has no such node).
    bool SelectWithoutShowing(int index);
    // Runs before a selected entry is handed to the navigation (an action's dialog may open).
    std::function<void(int index)> BeforeEntry;
    // Runs after a selected entry was handed to the navigation.
    std::function<void(int index, NavOutcome outcome)> EntryShown;

private:
    TNavigation& m_navigation;
    bool m_building = false;
};

} // namespace tav
