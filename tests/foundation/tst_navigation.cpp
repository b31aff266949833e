// The navigation of the configuration program: which entries the settings and sys.ini leave in
// the tree and with which images, and what selecting an entry does (pages, rights, actions).
#include "foundation/forms/navtree.h"
#include "foundation/infowindow.h"
#include "foundation/navigation.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/rightshandler.h"
#include "foundation/translate.h"
#include "tests/support/scopedhook.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace tav;
using tav::test::ScopedHook;

namespace {
// The granted names are the whole answer: an empty set refuses everything. Tests fill the set
// before they select an entry, and cleanup empties it.
struct Rights : IRightsProvider {
    bool HasRight(const QString& name) const override { return granted.contains(name); }
    QSet<QString> granted;
};

// Turns the calls of the navigation into strings in one list, so a test compares what happened and
// in which order at once. The set of pages remembers what was created, which lets HasPage answer
// as a real host would.
struct RecordingHost : INavigationHost {
    void HideCurrentPage() override { calls << "hide"; }
    // Asking leaves no line in the record, so the expected lists name just the calls that change
    // something.
    bool HasPage(const QString& page) const override { return pages.contains(page); }
    void CreatePage(const QString& page, bool overview, const QString& headline) override
    {
        pages << page;
        // Passing the three strings in one call of arg fills the places in a single pass, so a
        // percent sign with a digit inside a headline would stay as it is.
        calls << QString("create:%1:%2:%3").arg(page, overview ? "overview" : "client", headline);
    }
    void ShowPage(const QString& page) override { calls << "show:" + page; }
    void ShowUnavailable(int index, const QString& label) override
    {
        calls << QString("unavailable:%1:%2").arg(index).arg(label);
    }
    QSet<QString> pages;
    QStringList calls;
};

// The label source handed to NavigationNodes and to the tree in place of the ini file. A key that
// is not in the list gives an empty text, which drops the entry that asks for it.
QString sysIni(const QString& key)
{
    static const QHash<QString, QString> values = {
        {"$impfilenameold", "Import QDX"}, {"$impfilename", "Import TavWin"}, {"$impfilenameact", "Import Datenbank"}};
    return values.value(key);
}

// Sets the three switches that decide about entries and pages; other fields keep their defaults.
NavigationSettings settings(bool network, bool area, bool time)
{
    NavigationSettings s;
    s.networkAllowed = network;
    s.useArea = area;
    s.timeControl = time;
    return s;
}

using Events = QStringList;

// Scripted boxes written into the same record as the host's calls, so their order shows.
struct OrderedUi : ScopedScriptedUi {
    // Keeps a reference to the list, so the host that owns it must be declared before this object
    // and outlive it.
    explicit OrderedUi(QStringList& calls) : calls(calls) {}
    void information(const QString& caption, const QString& text) override
    {
        // The line is written first, then the base class records the box as usual, so its own
        // lists and answers keep working.
        calls << "info:" + text;
        ScopedScriptedUi::information(caption, text);
    }
    void warning(const QString& caption, const QString& text) override
    {
        calls << "warning:" + text;
        ScopedScriptedUi::warning(caption, text);
    }
    bool question(const QString& caption, const QString& text) override
    {
        // Only the text up to the first carriage return is kept, so the expected events need not
        // repeat the further lines of a question.
        calls << "question:" + text.section(QChar(13), 0, 0);
        // The answer comes from those pushed beforehand.
        return ScopedScriptedUi::question(caption, text);
    }
    QStringList& calls;
};
} // namespace

// Lets a QVariant carry the settings, which a data column needs. It has to stand outside any
// namespace and before the first use as a column type.
Q_DECLARE_METATYPE(NavigationSettings)

class TestNavigation : public QObject {
    Q_OBJECT

private slots:
    // No translation table exists in the program folder at this point, so labels are the German
    // texts of the table. The test that needs a translation writes its own file and removes it
    // again.
    void initTestCase()
    {
        SetProgramFilePath(m_programDir.filePath("TavConfigPro"));
        SetRegistryFolders(m_programDir.filePath("reg"), m_programDir.filePath("reg"));
        ResetTranslator();
        SetRightsProvider(&m_rights);
    }
    // The provider is a member of this object, so the global pointer must be gone before the
    // object is.
    void cleanupTestCase() { SetRightsProvider(nullptr); }
    // Handlers and page makers are process-wide and may refer to locals of the test that installed
    // them. Clearing them after each test and data row keeps a later selection from calling into a
    // function that has ended.
    void cleanup()
    {
        ClearNavigationHandlers();
        ClearNavigationPages();
        m_rights.granted.clear();
    }

    void visibleEntries_data()
    {
        QTest::addColumn<NavigationSettings>("s");
        QTest::addColumn<QList<int>>("missing");
        // The defaults miss the four entries of the row without time control, 11, 12, 13 and 19,
        // and in addition entry 10, which depends on the use of areas. Entry 9 is there, so the
        // network is allowed by default.
        QTest::newRow("defaults") << NavigationSettings() << QList<int>({10, 11, 12, 13, 19});
        QTest::newRow("everything on") << settings(true, true, true) << QList<int>();
        QTest::newRow("no network") << settings(false, true, true) << QList<int>({9});
        QTest::newRow("no time control") << settings(true, true, false) << QList<int>({11, 12, 13, 19});
    }
    // Compares by index over the whole table, so an entry that should be hidden but is there fails
    // just as one that should be there but is hidden.
    void visibleEntries()
    {
        QFETCH(NavigationSettings, s);
        QFETCH(QList<int>, missing);
        const QList<NavNode> nodes = NavigationNodes(s, sysIni);
        QList<int> present;
        for (const NavNode& n : nodes)
            present << n.index;
        for (int i = 0; i < NavigationEntryCount; ++i)
            QCOMPARE(present.contains(i), !missing.contains(i));
        // Each child hangs below the heading before it in the table.
        for (const NavNode& n : nodes) {
            if (NavigationTable().at(n.index).kind == NavKind::Heading) {
                // A heading is a top entry and names no parent.
                QCOMPARE(n.heading, -1);
                continue;
            }
            // Walks back through the full table, not through the visible nodes, until it meets a
            // heading. Entry 9, for example, steps over 8 and ends at 7.
            int h = n.index;
            while (NavigationTable().at(h).kind != NavKind::Heading)
                --h;
            QCOMPARE(n.heading, h);
        }
    }

    // Children keep the image pair of their place in the table when others are hidden.
    void imagesStayWithTheirEntries_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("label");
        // Images come in pairs, the normal one and the selected one after it: 0 and 1 for this
        // heading, 2 and 3 for the first child.
        QTest::newRow("heading") << 0 << 0 << "Benutzerverwaltung";
        QTest::newRow("first child") << 1 << 2 << "Benutzer";
        // Entries 11 to 13 before it are hidden when time control is off, yet the image stays 22.
        // Counting only the visible children would give a lower number.
        QTest::newRow("after a hidden one") << 15 << 22 << "Personen";
        QTest::newRow("Prüfung") << 21 << 30 << "Prüfung";
        QTest::newRow("sys.ini label") << 34 << 50 << "Import Datenbank";
        QTest::newRow("last") << 36 << 54 << "Import Text";
    }
    void imagesStayWithTheirEntries()
    {
        QFETCH(int, index);
        QFETCH(int, image);
        QFETCH(QString, label);
        // The two extremes, all switches on and all off, must give the same image and label for an
        // entry that is visible in both.
        for (const NavigationSettings& s : {settings(true, true, true), settings(false, false, false)}) {
            const QList<NavNode> nodes = NavigationNodes(s, sysIni);
            auto it = std::find_if(nodes.begin(), nodes.end(), [index](const NavNode& n) { return n.index == index; });
            // Leaves the test before the iterator is used if the entry is not there.
            QVERIFY(it != nodes.end());
            QCOMPARE(it->image, image);
            QCOMPARE(it->selectedImage, index == 0 ? 1 : image + 1);
            QCOMPARE(it->label, label);
        }
    }

    // The label source answers one key with an empty text and passes the others on. Entry 33 goes,
    // while its neighbours below heading 31 keep their own indexes and do not close the gap.
    void emptySysIniLabelDropsTheEntry()
    {
        const QList<NavNode> nodes = NavigationNodes(NavigationSettings(), [](const QString& key) {
            return key == "$impfilename" ? QString() : sysIni(key);
        });
        QList<int> imports;
        for (const NavNode& n : nodes)
            if (n.heading == 31)
                imports << n.index;
        QCOMPARE(imports, QList<int>({32, 34, 35, 36}));
    }

    // Table texts are translated, sys.ini labels are taken as they stand.
    void labelsFromTranslationAndSysIni()
    {
        QFile table(m_programDir.filePath("Trans.EN"));
        QVERIFY(table.open(QIODevice::WriteOnly));
        // The last line is a trap: "Import QDX" is a label from sys.ini, so if such labels went
        // through the translation, entry 32 would read "Never".
        table.write(ToCp1252("Benutzerverwaltung;User administration\nPersonen;Persons\nImport QDX;Never\n"));
        table.close();
        QFile ini(m_programDir.filePath("sys.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The empty value in the middle must drop entry 33, as an empty answer from a label source
        // does.
        ini.write("[System]\n$impfilenameold=Import QDX\n$impfilename=\n$impfilenameact=Import FDB\n");
        ini.close();
        // The translator has to start afresh to see the table just written.
        ResetTranslator();
        // Without a label source the nodes take these labels from the sys.ini in the program
        // folder.
        const QList<NavNode> nodes = NavigationNodes(NavigationSettings());
        // The nodes hold their finished texts by now, so the files can go. This and the second
        // reset come before the checks, because a failed check leaves the function and later tests
        // would then see English labels.
        QFile::remove(table.fileName());
        QFile::remove(ini.fileName());
        ResetTranslator();
        QHash<int, QString> labels;
        for (const NavNode& n : nodes)
            labels.insert(n.index, n.label);
        QCOMPARE(labels.value(0), QString("User administration"));
        QCOMPARE(labels.value(15), QString("Persons"));
        QCOMPARE(labels.value(32), QString("Import QDX"));
        QVERIFY(!labels.contains(33));
        QCOMPARE(labels.value(34), QString("Import FDB"));
    }

    // A row gives the entry, the settings, the rights, the answer to a question and the full
    // record expected. Every expected record starts with "hide": the old page goes before rights
    // are checked or anything is shown.
    void selecting_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<NavigationSettings>("s");
        QTest::addColumn<QStringList>("rights");
        // An invalid value means that no question is expected, and no answer is pushed for it.
        QTest::addColumn<QVariant>("answer"); // to the import question
        QTest::addColumn<bool>("checkPasses");
        QTest::addColumn<Events>("events");
        const NavigationSettings def;
        const QStringList none;
        const QStringList all = {"Benutzerverwaltung", "Abgleich Steuerungen", "Listen", "Protokolle", "Import/Export"};
        const QString noRight = "info:ungenügende Benutzerrechte";
        QTest::newRow("heading") << 0 << def << none << QVariant() << true
                                 << Events({"hide", "create:TFormBenutzerVw:overview:Benutzerverwaltung",
                                            "show:TFormBenutzerVw"});
        QTest::newRow("page") << 15 << def << none << QVariant() << true
                              << Events({"hide", "create:Tfpersoninfo:client:Personen", "show:Tfpersoninfo"});
        // The same entry opens another page depending on the use of areas: Tfarealinkinfo with
        // them, TfConfigureInfo without.
        QTest::newRow("links with areas") << 18 << settings(true, true, false) << none << QVariant() << true
                                          << Events({"hide", "create:Tfarealinkinfo:client:Verknüpfungen",
                                                     "show:Tfarealinkinfo"});
        QTest::newRow("links without areas") << 18 << def << none << QVariant() << true
                                             << Events({"hide", "create:TfConfigureInfo:client:Verknüpfungen",
                                                        "show:TfConfigureInfo"});
        QTest::newRow("logbook without right") << 2 << def << none << QVariant() << true << Events({"hide", noRight});
        QTest::newRow("logbook") << 2 << def << all << QVariant() << true << Events({"hide", "LogbookList:0"});
        // A right was granted, but not the one that this entry asks for, so the selection is
        // refused all the same.
        QTest::newRow("list without right") << 24 << def << QStringList({"Protokolle"}) << QVariant() << true
                                            << Events({"hide", noRight});
        // The number after the colon is the kind passed to the handler. One action serves two
        // entries that differ in it: 2 here and 1 for the controller list below.
        QTest::newRow("authorization list") << 24 << def << all << QVariant() << true
                                            << Events({"hide", "AuthorizationList:2"});
        QTest::newRow("controller list") << 25 << def << all << QVariant() << true
                                         << Events({"hide", "AuthorizationList:1"});
        QTest::newRow("group list") << 26 << def << all << QVariant() << true << Events({"hide", "PersonGroupList:0"});
        // Entry 21 runs two actions in a row: the synchronisation opens after the check because
        // the check returned true.
        QTest::newRow("check passes") << 21 << def << all << QVariant() << true
                                      << Events({"hide", "ConsistencyCheck:0", "SyncDialog:0"});
        // A check that returns false ends the selection, so no synchronisation follows.
        QTest::newRow("check fails") << 21 << def << all << QVariant() << false
                                     << Events({"hide", "ConsistencyCheck:0"});
        QTest::newRow("sync without right") << 22 << def << QStringList({"Listen"}) << QVariant() << true
                                            << Events({"hide", noRight});
        QTest::newRow("sync") << 22 << def << all << QVariant() << true << Events({"hide", "SyncDialog:0"});
        QTest::newRow("protocol") << 28 << def << all << QVariant() << true << Events({"hide", "EventProtocol:0"});
        QTest::newRow("messages") << 29 << def << all << QVariant() << true << Events({"hide", "AlarmProtocol:0"});
        QTest::newRow("alarms") << 30 << def << all << QVariant() << true << Events({"hide", "AlarmProtocol:1"});
        // The imports refuse with a warning that names the right, where the lists give a short
        // information.
        QTest::newRow("import without right") << 32 << def << none << QVariant() << true
                                              << Events({"hide", "warning:Ungenügende Benutzerrechte.\rSie müssen das "
                                                                 "Recht \"Import/Export\" haben."});
        QTest::newRow("text import without right") << 36 << def << none << QVariant() << true
                                                   << Events({"hide", "warning:Ungenügende Benutzerrechte.\rSie müssen "
                                                                      "das Recht \"Import/Export\" haben."});
        // The info window opens after the yes and closes after the handler is done, so it encloses
        // the work. The other two imports that ask a question run without it.
        QTest::newRow("dos import") << 32 << def << all << QVariant(true) << true
                                    << Events({"hide", "question:Import von Daten aus dem Programm QDX unter DOS.",
                                               "info window:Import Dos...", "ImportDos:0", "info window closed"});
        // A no ends the selection before the info window is opened and before the handler is
        // called.
        QTest::newRow("dos import declined") << 32 << def << all << QVariant(false) << true
                                             << Events({"hide", "question:Import von Daten aus dem Programm QDX unter DOS."});
        QTest::newRow("windows import") << 33 << def << all << QVariant(true) << true
                                        << Events({"hide", "question:Import von Daten aus dem Programm TavWin unter Windows.",
                                                   "ImportWin:0"});
        QTest::newRow("database import") << 34 << def << all << QVariant(true) << true
                                         << Events({"hide", "question:Import von Daten aus einer anderen Firebird-Datenbank.",
                                                    "ImportDatabase:0"});
        // The export and the text import ask nothing, so no answer is given and the handler
        // follows directly.
        QTest::newRow("time export") << 35 << def << all << QVariant() << true << Events({"hide", "TimeExport:0"});
        QTest::newRow("text import") << 36 << def << all << QVariant() << true << Events({"hide", "TextImport:0"});
    }
    void selecting()
    {
        QFETCH(int, index);
        QFETCH(NavigationSettings, s);
        QFETCH(QStringList, rights);
        QFETCH(QVariant, answer);
        QFETCH(bool, checkPasses);
        QFETCH(Events, events);
        m_rights.granted = QSet<QString>(rights.begin(), rights.end());
        // Declared first, because the info backend, the handlers and the scripted boxes all write
        // into its list and must be gone before it.
        RecordingHost host;
        InfoBackend info(host.calls);
        // The hook is declared after the backend, so it is destroyed first and the backend is no
        // longer installed when it goes.
        ScopedHook infoHook(SetInfoWindowBackend, &info);
        // The guards must be held in a variable; if the result were dropped, the handlers would be
        // taken out again at once.
        const auto handlers = registerAll(host.calls, checkPasses);
        OrderedUi ui(host.calls);
        if (answer.isValid())
            ui.pushAnswer(answer);
        TNavigation nav(host, s);
        nav.ShowNavigationNode(index);
        QCOMPARE(host.calls, events);
        // Whatever was selected, no info window may stay open afterwards.
        QVERIFY(!InfoWindowOpen());
    }

    // What selecting reports; an action whose dialog is missing shows the host's placeholder
    // before anything is asked.
    void outcomes_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<QString>("handler"); // "", "ok" or "throws", for every action
        QTest::addColumn<int>("outcome");
        QTest::addColumn<Events>("events");
        const QStringList all = {"Listen", "Import/Export", "Abgleich Steuerungen"};
        QTest::newRow("heading") << 0 << all << "" << int(NavOutcome::PageShown)
                                 << Events({"hide", "create:TFormBenutzerVw:overview:Benutzerverwaltung",
                                            "show:TFormBenutzerVw"});
        // An index beyond the table does nothing at all: not even the current page is hidden.
        QTest::newRow("outside the table") << 99 << all << "ok" << int(NavOutcome::None) << Events();
        // The handlers of this test return false, and the outcome is still ActionRun. The return
        // value does not decide about success here; an exception does.
        QTest::newRow("action runs") << 22 << all << "ok" << int(NavOutcome::ActionRun) << Events({"hide"});
        // The right is checked before the handler is looked for: no handler is installed, yet the
        // outcome is Refused and not Unavailable.
        QTest::newRow("no right") << 24 << QStringList() << "" << int(NavOutcome::Refused)
                                  << Events({"hide", "info:ungenügende Benutzerrechte"});
        QTest::newRow("list missing") << 24 << all << "" << int(NavOutcome::Unavailable)
                                      << Events({"hide", "unavailable:24:Berechtigungsliste"});
        // The missing handler is noticed before the question, so nobody confirms an import that
        // cannot start. The label of the placeholder comes from sys.ini.
        QTest::newRow("import missing: no question") << 32 << all << "" << int(NavOutcome::Unavailable)
                                                     << Events({"hide", "unavailable:32:Import QDX"});
        // The exception does not leave the navigation: its text becomes a warning and the outcome
        // tells the caller.
        QTest::newRow("action fails") << 36 << all << "throws" << int(NavOutcome::Failed)
                                      << Events({"hide", "warning:kaputt"});
    }
    void outcomes()
    {
        QFETCH(int, index);
        QFETCH(QStringList, rights);
        QFETCH(QString, handler);
        QFETCH(int, outcome);
        QFETCH(Events, events);
        QFile ini(m_programDir.filePath("sys.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The navigation below gets no label source, so the label of entry 32 has to come from
        // this file.
        ini.write("[System]\r\n$impfilenameold=Import QDX\r\n");
        ini.close();
        m_rights.granted = QSet<QString>(rights.begin(), rights.end());
        if (!handler.isEmpty()) {
            // Covers all actions by counting through the enumeration. This holds as long as
            // LogbookList is its first action, TextImport its last and the values between them
            // have no gaps.
            for (int a = int(NavAction::LogbookList); a <= int(NavAction::TextImport); ++a)
                SetNavigationHandler(NavAction(a), [handler](int) -> bool {
                    // The lambda owns a copy of the word, since the handlers stay installed until
                    // cleanup, after the locals of this function are gone.
                    if (handler == "throws")
                        throw std::runtime_error("kaputt");
                    return false;
                });
        }
        RecordingHost host;
        OrderedUi ui(host.calls);
        TNavigation nav(host, NavigationSettings());
        QCOMPARE(int(nav.ShowNavigationNode(index)), outcome);
        QCOMPARE(host.calls, events);
        QFile::remove(m_programDir.filePath("sys.ini"));
    }

    // Areas without their page or dialog show one placeholder: the label and the notice.
    void placeholders()
    {
        // The right for lists is needed so that entry 25 gets past the check and reaches the
        // missing dialog.
        m_rights.granted = {"Listen"};
        TMainForm main;
        main.resize(800, 600);
        TNavigationPages pages(&main);
        TNavigation nav(pages, settings(true, false, false));
        TNavigationTree tree(nav);
        tree.BuildNavigationTree(sysIni);
        QList<QPair<int, NavOutcome>> shown;
        // Collects what the tree reports after a selection; the last check counts these reports.
        tree.EntryShown = [&shown](int index, NavOutcome outcome) { shown.append({index, outcome}); };
        main.show();

        // Making an item current is what triggers the navigation; the test does not call it
        // directly.
        tree.setCurrentItem(tree.ItemOf(8));
        auto* gates = qobject_cast<TOverViewForm*>(main.CurrentPage());
        QVERIFY(gates);
        // No maker is registered for this page, so a placeholder stands in under the name of the
        // page.
        QCOMPARE(gates->objectName(), QString("Tfgateinfo"));
        QVERIFY(gates->property("placeholder").toBool());
        QCOMPARE(gates->Headline()->text(), QString("Steuerungen"));
        QCOMPARE(gates->TextLine(0)->text(), NotAvailableText);

        tree.setCurrentItem(tree.ItemOf(25));
        auto* list = qobject_cast<TOverViewForm*>(main.CurrentPage());
        QVERIFY(list);
        // An action has no page name, so its placeholder is named after the index of the entry.
        QCOMPARE(list->objectName(), QString("Unavailable25"));
        QCOMPARE(list->Headline()->text(), QString("Steuerungsliste"));
        QVERIFY(!gates->isVisible());

        // A node the program selects itself shows nothing.
        QVERIFY(tree.SelectWithoutShowing(8));
        QCOMPARE(main.CurrentPage(), list);
        QCOMPARE(tree.currentItem(), tree.ItemOf(8));
        // The flag must be down again, or the next selection by the user would be swallowed.
        QVERIFY(!tree.SkipNextChange);
        // Two selections reported, the silent one did not. A placeholder for a page still counts
        // as PageShown, while one for an action counts as Unavailable.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).second, NavOutcome::PageShown);
        QCOMPARE(shown.at(1).second, NavOutcome::Unavailable);
    }

    // Entry 15 is selected twice with another page in between. HasPage answers yes the second
    // time, so three pages are shown but two are created, and index 99 adds nothing to either
    // count.
    void pagesAreMadeOnce()
    {
        RecordingHost host;
        TNavigation nav(host, NavigationSettings());
        nav.ShowNavigationNode(15);
        nav.ShowNavigationNode(0);
        nav.ShowNavigationNode(15);
        nav.ShowNavigationNode(99); // outside the table: nothing
        QCOMPARE(host.calls.filter("create:").size(), 2);
        QCOMPARE(host.calls.filter("show:"), QStringList({"show:Tfpersoninfo", "show:TFormBenutzerVw", "show:Tfpersoninfo"}));
    }

    // A failing action ends in a warning with its text; the info window of the import is closed.
    void failuresEndInAWarning()
    {
        m_rights.granted = {"Import/Export", "Listen"};
        RecordingHost host;
        InfoBackend info(host.calls);
        ScopedHook infoHook(SetInfoWindowBackend, &info);
        // Replaces the handler of this one action for the length of the test. The exception has to
        // pass the info window, which is open while the handler runs.
        ScopedHook importHandler(SetNavigationHandler, NavAction::ImportDos,
                                 [](int) -> bool { throw std::runtime_error("Datei kaputt"); });
        ScopedScriptedUi ui;
        // Without a yes the import would end at the question and the handler would not be reached.
        ui.pushAnswer(true);
        TNavigation nav(host, NavigationSettings());
        nav.ShowNavigationNode(32);
        QCOMPARE(ui.texts("warning"), QStringList({"Datei kaputt"}));
        QVERIFY(!InfoWindowOpen());
        // The window is closed on the way out of the failed handler too, not only after a normal
        // return.
        QVERIFY(host.calls.contains("info window closed"));
        // Without a handler nothing happens.
        nav.ShowNavigationNode(24);
        // The count stays at the one warning from before. The right was granted, so no refusal is
        // shown either; the missing dialog is left to the host.
        QCOMPARE(ui.texts("warning").size(), 1);
        QVERIFY(ui.texts("information").isEmpty());
    }

    void treeWidgetDrivesTheMainWindow()
    {
        m_rights.granted = {"Listen"};
        TMainForm main;
        main.resize(800, 600);
        TNavigationPages pages(&main);
        TNavigation nav(pages, settings(true, false, false));
        int made = 0;
        // The maker counts its calls, so the test can tell a page that is shown again from one
        // that is made anew. The parent owns the page.
        RegisterNavigationPage("Tfpersoninfo", [&made](QWidget* parent) {
            ++made;
            return new TClientForm(parent);
        });
        int lists = 0;
        ScopedHook listHandler(SetNavigationHandler, NavAction::AuthorizationList, [&lists](int kind) {
            // Adds the kind and not one: entry 24 passes 2, so a sum of 2 means one call with the
            // right kind, while a second call would make it 4.
            lists += kind;
            return true;
        });
        TNavigationTree tree(nav);
        tree.BuildNavigationTree(sysIni);
        tree.expandAll();
        main.show();
        // With time control off, the tree has nine headings at its top level.
        QCOMPARE(tree.topLevelItemCount(), 9);
        QTreeWidgetItem* gates = tree.ItemOf(7);
        QVERIFY(gates);
        QCOMPARE(gates->childCount(), 2); // Raumzonen hidden
        QCOMPARE(gates->child(1)->text(0), QString("Netzwerk"));
        // NavigationIndex finds the table index from the item, the reverse of ItemOf. The second
        // child is entry 9 here.
        QCOMPARE(NavigationIndex(gates->child(1)), 9);

        tree.setCurrentItem(tree.ItemOf(0));
        QVERIFY(qobject_cast<TOverViewForm*>(main.CurrentPage()));
        QCOMPARE(main.CurrentPage()->objectName(), QString("TFormBenutzerVw"));
        tree.setCurrentItem(tree.ItemOf(15));
        TClientForm* persons = main.CurrentPage();
        QVERIFY(persons);
        QCOMPARE(made, 1);
        QVERIFY(persons->isVisible());
        tree.setCurrentItem(tree.ItemOf(24));
        // An action leaves no page behind: the handler ran and the page shown before is hidden.
        QCOMPARE(lists, 2);
        QVERIFY(!persons->isVisible());
        tree.setCurrentItem(tree.ItemOf(15));
        // The same object comes back, not an equal one, so what a user has entered on a page is
        // still there.
        QCOMPARE(main.CurrentPage(), persons);
        QCOMPARE(made, 1);

        // Rebuilding keeps the pages and does not select anything by itself.
        tree.BuildNavigationTree(sysIni);
        // New items replace the old ones while the page stays current. No selection is reported by
        // the rebuild, or a page would be shown or made again.
        QCOMPARE(main.CurrentPage(), persons);
        QCOMPARE(made, 1);
    }

private:
    // Puts the opening and closing of the info window into the record of the host, so their place
    // around the handler can be compared. Text changes and keep-alive calls leave no line, as
    // their number is of no interest to the expected lists.
    struct InfoBackend : IInfoWindowBackend {
        explicit InfoBackend(QStringList& calls) : calls(calls) {}
        void open(const QString& message) override { calls << "info window:" + message; }
        void setText(const QString&) override {}
        void keepAlive() override {}
        void close() override { calls << "info window closed"; }
        QStringList& calls;
    };

    // The handlers stay installed while the returned guards live (they refer to calls).
    using HandlerGuard = ScopedHook<NavAction, NavActionHandler>;
    // Installs a recording handler for each of the twelve actions and returns the guards that hold
    // them. The list passed in must outlive the guards, because the handlers write into it by
    // reference.
    std::vector<std::unique_ptr<HandlerGuard>> registerAll(QStringList& calls, bool checkPasses)
    {
        const QList<QPair<NavAction, QString>> names = {
            {NavAction::LogbookList, "LogbookList"},   {NavAction::ConsistencyCheck, "ConsistencyCheck"},
            {NavAction::SyncDialog, "SyncDialog"},     {NavAction::AuthorizationList, "AuthorizationList"},
            {NavAction::PersonGroupList, "PersonGroupList"}, {NavAction::EventProtocol, "EventProtocol"},
            {NavAction::AlarmProtocol, "AlarmProtocol"}, {NavAction::ImportDos, "ImportDos"},
            {NavAction::ImportWin, "ImportWin"},       {NavAction::ImportDatabase, "ImportDatabase"},
            {NavAction::TimeExport, "TimeExport"},     {NavAction::TextImport, "TextImport"}};
        std::vector<std::unique_ptr<HandlerGuard>> guards;
        for (const auto& [action, name] : names) {
            // Each guard lives on the heap, so it stays at its address while the vector grows.
            // Name and action are copied into the handler because the loop variables are gone when
            // it is called.
            guards.push_back(std::make_unique<HandlerGuard>(SetNavigationHandler, action,
                                                            [&calls, name, action, checkPasses](int kind) {
                                                                calls << name + ":" + QString::number(kind);
                                                                // The consistency check answers as the row demands,
                                                                // since its result decides whether the
                                                                // synchronisation follows. The other actions report
                                                                // success.
                                                                return action == NavAction::ConsistencyCheck ? checkPasses : true;
                                                            }));
        }
        return guards;
    }

    Rights m_rights;
    // Shared by all tests as the program folder, so a test that writes a translation table or a
    // sys.ini into it has to remove the file again.
    QTemporaryDir m_programDir;
};

// Needs the full application with a GUI, because two of the tests build the main window and the
// tree.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
