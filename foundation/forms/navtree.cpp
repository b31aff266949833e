/*
 * Fills a tree from a flat list of nodes and turns the selection of a node into a call to the
 * navigation. Each item carries its node's index, which is the key for finding it again and for
 * the call. Pages are made on demand by factories registered under a class name, with a
 * placeholder where none delivers one, and are then kept hidden until shown. Two flags keep a
 * refill or a selection made by the program from counting as a user's choice.
 */
#include "foundation/forms/navtree.h"

#include <QHeaderView>

namespace tav {
namespace {
// The map is created on first use, so a registration running during static initialisation finds it
// ready.
QHash<QString, NavigationPageFactory>& factories()
{
    static QHash<QString, NavigationPageFactory> map;
    return map;
}
} // namespace

// A heading must come before its entries in the list: an entry whose heading has not been seen yet
// lands at the top level. Only nodes with a negative heading are remembered as parents, so the
// tree is at most two levels deep.
void BuildNavigationTree(QTreeWidget* tree, const QList<NavNode>& nodes, const QList<QIcon>& images)
{
    tree->clear();
    QHash<int, QTreeWidgetItem*> headings;
    for (const NavNode& node : nodes) {
        QTreeWidgetItem* item = nullptr;
        if (node.heading < 0) {
            item = new QTreeWidgetItem(tree);
            headings.insert(node.index, item);
        }
        else {
            QTreeWidgetItem* parent = headings.value(node.heading);
            item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        }
        item->setText(0, node.label);
        item->setData(0, Qt::UserRole, node.index);
        if (node.selectedImage < images.size()) {
            QIcon icon;
            icon.addPixmap(images.at(node.image).pixmap(16), QIcon::Normal);
            icon.addPixmap(images.at(node.selectedImage).pixmap(16), QIcon::Selected);
            item->setIcon(0, icon);
        }
        item->setData(0, Qt::UserRole + 1, node.image);
    }
}

int NavigationIndex(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// A second registration for the same class replaces the first, and an empty factory removes it.
// Pages already created are not affected.
void RegisterNavigationPage(const QString& pageClass, NavigationPageFactory factory)
{
    if (factory)
        factories().insert(pageClass, std::move(factory));
    else
        factories().remove(pageClass);
}

void ClearNavigationPages()
{
    factories().clear();
}

void TNavigationPages::HideCurrentPage()
{
    if (m_main && m_main->CurrentPage())
        m_main->CurrentPage()->hide();
}

void TNavigationPages::CreatePage(const QString& pageClass, bool /*overview*/, const QString& headline)
{
    if (HasPage(pageClass))
        return;
    TClientForm* page = nullptr;
    if (const NavigationPageFactory factory = factories().value(pageClass))
        page = factory(m_main);
    // Also reached when a registered factory returns null. Only the placeholder is named here; a
    // page from a factory keeps the name it came with.
    if (!page) {
        page = new TPlaceholderPage(headline, m_main);
        page->setObjectName(pageClass);
    }
    page->SetHostForm(m_main);
    page->hide();
    m_pages.insert(pageClass, page);
}

void TNavigationPages::ShowUnavailable(int index, const QString& label)
{
    // The index makes the key: entry 7 gets "Unavailable7", and a later call for 7 shows that same
    // page with the label it was first given.
    const QString key = QStringLiteral("Unavailable%1").arg(index);
    if (!HasPage(key)) {
        auto* page = new TPlaceholderPage(label, m_main);
        page->setObjectName(key);
        page->SetHostForm(m_main);
        page->hide();
        m_pages.insert(key, page);
    }
    ShowPage(key);
}

void TNavigationPages::ShowPage(const QString& pageClass)
{
    TClientForm* page = Page(pageClass);
    if (m_main && page)
        m_main->ShowPage(page);
}

TPlaceholderPage::TPlaceholderPage(const QString& label, QWidget* parent) : TOverViewForm(parent)
{
    setProperty("placeholder", true);
    SetHeadline(label);
    SetText1(NotAvailableText);
}

TNavigationTree::TNavigationTree(TNavigation& navigation, QWidget* parent)
    : QTreeWidget(parent), m_navigation(navigation)
{
    setObjectName(QStringLiteral("TreeView1"));
    setHeaderHidden(true);
    setColumnCount(1);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // Clearing and refilling the tree can change the current item; without this check a
        // rebuild would open entries by itself.
        if (m_building || !current)
            return;
        if (SkipNextChange) {
            SkipNextChange = false;
            return;
        }
        const int index = NavigationIndex(current);
        if (BeforeEntry)
            BeforeEntry(index);
        const NavOutcome outcome = m_navigation.ShowNavigationNode(index);
        if (EntryShown)
            EntryShown(index, outcome);
    });
}

bool TNavigationTree::SelectWithoutShowing(int index)
{
    QTreeWidgetItem* item = ItemOf(index);
    if (!item)
        return false;
    // Selecting the current item again emits no change, so there is nothing to suppress.
    if (item == currentItem())
        return true;
    SkipNextChange = true;
    setCurrentItem(item);
    SkipNextChange = false; // cleared by the change; kept clear should no change have come
    return true;
}

void TNavigationTree::BuildNavigationTree(const SysValueReader& sysValue)
{
    m_building = true;
    // The qualifier is needed because the method of the same name hides the free function.
    tav::BuildNavigationTree(this, NavigationNodes(m_navigation.Settings(), sysValue), Images);
    m_building = false;
}

// Walks the whole tree and returns the first match, or null; the iterator only takes a non-const
// tree, hence the cast.
QTreeWidgetItem* TNavigationTree::ItemOf(int index) const
{
    for (QTreeWidgetItemIterator it(const_cast<TNavigationTree*>(this)); *it; ++it)
        if (NavigationIndex(*it) == index)
            return *it;
    return nullptr;
}

} // namespace tav
