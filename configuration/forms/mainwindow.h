#pragma once
// The configuration program's main window: the navigation tree on the left, the page of the
// selected entry to its right, the menu bar, the reminders and clean-ups when it opens and the
// checks when it closes (configuration/mainwindowlogic.h holds those rules).
#include "configuration/mainwindowlogic.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/navtree.h"

#include <functional>
#include <memory>

class QAction;

namespace tav {

class TSMenu;

class Tftavik : public TMainForm {
    Q_OBJECT
public:
    // Runs the start-up steps: caption, reminders and clean-ups, the tree with entry 0 shown.
    explicit Tftavik(QWidget* parent = nullptr);
    ~Tftavik() override;

    // Rebuilds the tree with fresh settings, expands it and shows entry 0; a failure warns
    // "Fehler beim Starten des Programmes!|%".
    void BuildTree();

    TMainWindowLogic& Logic() { return m_logic; }
    TNavigation& Navigation() { return *m_navigation; }
    TNavigationPages& Pages() { return *m_pages; }

    TNavigationTree* TreeView1;
    TSMenu* MainMenu1;
    // The menu items by caption as designed (for instance "Dialogsperre aufheben").
    QAction* MenuItem(const QString& caption) const;

    // Runs last when the window is made (the person-modifier plug-in's hand-over). Empty: nothing.
    static std::function<void(Tftavik&)> AfterCreate;

    // The images of the tree: two for the headings, a pair per child entry.
    static QList<QIcon> NavigationImages();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenu();
    void entryShown(int index, NavOutcome outcome);
    void fitTreeFont();
    void unlockDialogs();

    TMainWindowLogic m_logic;
    std::unique_ptr<TNavigationPages> m_pages;
    std::unique_ptr<TNavigation> m_navigation;
    bool m_closeChecked = false;
};

// Registers the pages of the configuration program and the actions it has, for the navigation.
void RegisterConfigurationNavigation();

} // namespace tav
