// The configuration program's pages and dialogs as a user of a German installation meets them:
// the main window at its own size, each page of the navigation chosen in its tree, every dialog
// at the size it opens with; every control of a page is shown whole, without scroll bars, and no
// window shows an English text. A screenshot of each lands in the build folder's screenshots/.
#include "authorization/forms/areadlg.h"
#include "authorization/forms/arealinkdlg.h"
#include "authorization/forms/configuredlg.h"
#include "authorization/forms/datetime.h"
#include "authorization/forms/eventtimes.h"
#include "authorization/forms/holidays.h"
#include "authorization/forms/navigation.h"
#include "authorization/forms/timemodels.h"
#include "configuration/forms/alarmdlg.h"
#include "configuration/forms/groupdlg.h"
#include "configuration/forms/logbookdlg.h"
#include "configuration/forms/parameterdlg.h"
#include "configuration/forms/persondlg.h"
#include "configuration/forms/protocoldlg.h"
#include "configuration/forms/timeexportdlg.h"
#include "configuration/forms/userdlg.h"
#include "controllers/forms/fcheck.h"
#include "controllers/forms/fgatedlg.h"
#include "controllers/forms/fnetworks.h"
#include "controllers/forms/fsyncdialog.h"
#include "foundation/forms/programsetup.h"
#include "authorization/forms/timebars.h"
#include "configuration/forms/mainwindow.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/scrollrange.h"
#include "foundation/navigation.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "foundation/userrights.h"
#include "tests/support/configprogram.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>

#include <functional>
#include <tuple>
#include <memory>

using namespace tav;
using tav::test::CutControls;
using tav::test::EnglishTexts;
using tav::test::SaveScreenshot;
using tav::test::ConfigurationProgramSetup;
using tav::test::ScopedTestDatabase;

class TestWindowSizes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesShowTheirControls_data();
    void pagesShowTheirControls();
    void englishTextsAreFound();
    void dialogsOpenInGerman_data();
    void dialogsOpenInGerman();
    void syncDialogKeepsTheUsersSize();
    void mainWindowFillsItsSize_data();
    void mainWindowFillsItsSize();

private:
    ConfigurationProgramSetup m_program;
};

void TestWindowSizes::initTestCase()
{
    const QString failed = m_program.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Every branch of the tree: networks, areas and time control.
    SetDefaultBool("Networkallowed", true);
    SetDefaultBool("UseArea", true);
    SetDefaultBool("TimeControl", true);
    // What a small installation holds: a day model beside the standard one, holidays, a network
    // with its controller, an organisation.
    for (const char* sql :
         {"insert into tblshift (shiftid) values ('Tagschicht')",
          "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7) values "
          "(1, 'Tagschicht', '1899-12-30 06:00:00', '1899-12-30 22:00:00', 'T', 'T', 'T', 'T', 'T', 'T', 'F')",
          "insert into tblholiday (holidayid, startdate, enddate) values ('2026 Neujahr', '2026-01-01', '2026-01-01')",
          "insert into tblholiday (holidayid, startdate, enddate) values ('2026 Ostermontag', '2026-04-06', '2026-04-06')",
          "insert into tblnetwork (zoneid, localport, port, rpcserver) values ('Demonetz', 3, '127.0.0.2', '')",
          "insert into tblzel (zelid, zoneid, address) values ('Haupteingang', 'Demonetz', 1)"})
        m_program.db().exec(QString::fromLatin1(sql));
    // Persons whose names begin with capital umlauts, in a group, with a transponder and a code.
    {
        TScopedTransaction t(transmain);
        for (const auto& [id, first, last] : {std::tuple{"1001", "Ümit", "Özdemir"}, std::tuple{"1002", "Anna", "Müller"},
                                              std::tuple{"1003", "Änne", "Ärmel"}}) {
            SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, :f, :l)"),
                    {{"p", QString::fromUtf8(id)}, {"f", QString::fromUtf8(first)}, {"l", QString::fromUtf8(last)}});
            SqlExec(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('Technik', :p)"), {{"p", QString::fromUtf8(id)}});
        }
        SqlExec(t, QStringLiteral("insert into tblpgroup (pgroupid) values ('Technik')"));
        SqlExec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('0000123456', '1001', 0, 0, 1)"));
        SqlExec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('4711', '1001', 1, 0, 1)"));
        QVERIFY(t.Commit());
    }
    RegisterConfigurationNavigation();
    RegisterAuthorizationNavigation();
    // Qt's own texts (dialog buttons, calendars) in German, as the programs load them.
    QVERIFY(InstallQtTranslations());
    InstallAccentRoomStyle();
}

void TestWindowSizes::cleanupTestCase()
{
    ClearNavigationPages();
    m_program.stop();
}

void TestWindowSizes::pagesShowTheirControls_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("pageClass");
    for (const NavEntry& e : NavigationTable())
        if (!e.page.isEmpty())
            QTest::newRow(qPrintable(e.page)) << e.index << e.page;
}

void TestWindowSizes::pagesShowTheirControls()
{
    QFETCH(int, index);
    QFETCH(QString, pageClass);
    Tftavik w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTreeWidgetItem* item = w.TreeView1->ItemOf(index);
    QVERIFY(item);
    w.TreeView1->setCurrentItem(item);
    TClientForm* page = w.CurrentPage();
    QVERIFY(page);
    QApplication::processEvents();
    QVERIFY(!SaveScreenshot(&w, QStringLiteral("page-") + pageClass).isEmpty());
    QCOMPARE(EnglishTexts(&w).join(QStringLiteral(" | ")), QString());

    QCOMPARE(CutControls(page), QStringList());
    // The page fits beside the navigation: no scroll bars.
    if (const TScrollRange* range = TScrollRange::Of(page)) {
        QVERIFY(!range->HorzScrollBar() || !range->HorzScrollBar()->isVisible());
        QVERIFY(!range->VertScrollBar() || !range->VertScrollBar()->isVisible());
    }
    if (const auto* info = qobject_cast<TInfoPage*>(page))
        QVERIFY(page->rect().contains(info->EditButton()->geometry()));
    // The day bars show the whole day, 0 to 24, at a width their labels stay apart.
    for (const QFrame* frame : page->findChildren<QFrame*>())
        if (const auto* bar = dynamic_cast<const TTimeResultBar*>(frame))
            QVERIFY2(bar->width() >= MinimumDayBarWidth, qPrintable(QString::number(bar->width())));
}

namespace {
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
};

template <class D, class... Args> std::function<std::unique_ptr<QDialog>()> make(Args... args)
{
    return [=] { return std::unique_ptr<QDialog>(new D(args...)); };
}

const QList<DialogCase>& dialogCases()
{
    static const QList<DialogCase> cases{
        {"Tfpersondlg", make<Tfpersondlg>()},
        {"Tfgroupdlg", make<Tfgroupdlg>()},
        {"Tfarealinkdlg", make<Tfarealinkdlg>()},
        {"Tfareadlg", make<Tfareadlg>()},
        {"Tfshiftdlg", make<Tfshiftdlg>(TTimeModelDialogs{})},
        {"Tfholidaydlg", make<Tfholidaydlg>()},
        {"TfDateDlg", make<TfDateDlg>(TSummerTimeValues{})},
        {"TFEvtTimeDlg", make<TFEvtTimeDlg>()},
        {"Tfconfiguredlg", make<Tfconfiguredlg>()},
        {"Tfparameterdlg", make<Tfparameterdlg>()},
        {"Tfprotokolldlg", make<Tfprotokolldlg>()},
        {"Tfalarmdlg", make<Tfalarmdlg>(0)},
        {"TFLogLstDlg", make<TFLogLstDlg>()},
        {"TfUserDlg", [] { return std::unique_ptr<QDialog>(new TfUserDlg(*UserRights)); }},
        {"TfgateDlg", make<TfgateDlg>()},
        {"TfNetDlg", make<TfNetDlg>()},
        {"Tftododlg", make<Tftododlg>(false)},
        {"Tfcheck", make<Tfcheck>()},
    };
    return cases;
}
} // namespace

// The check itself: English in a title, a label, a list entry and a button is found, German
// texts with words both languages use are not, and an allowed text is left out.
void TestWindowSizes::englishTextsAreFound()
{
    QDialog window;
    window.setWindowTitle(QStringLiteral("Check"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Status: OK, Name und Code"), &window));
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("Özdemir|Transponder"), QStringLiteral("Müller|Key"), QStringLiteral("always")});
    layout->addWidget(list);
    layout->addWidget(new QPushButton(QStringLiteral("Cancel"), &window));
    layout->addWidget(new QLabel(QStringLiteral("Personen werden aktualisiert..."), &window));
    QCOMPARE(EnglishTexts(&window), (QStringList{"Check", "Müller|Key", "always", "Cancel"}));
    QCOMPARE(EnglishTexts(&window, {"Check", "always"}), (QStringList{"Müller|Key", "Cancel"}));
}

void TestWindowSizes::dialogsOpenInGerman_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < dialogCases().size(); ++i)
        QTest::newRow(dialogCases()[i].name) << i;
}

// Every dialog at the size it opens with: its screenshot, and no English text in it.
void TestWindowSizes::dialogsOpenInGerman()
{
    QFETCH(int, index);
    const DialogCase& c = dialogCases()[index];
    std::unique_ptr<QDialog> dlg = c.make();
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QApplication::processEvents();
    QVERIFY(!SaveScreenshot(dlg.get(), QStringLiteral("dialog-") + QString::fromLatin1(c.name)).isEmpty());
    QCOMPARE(EnglishTexts(dlg.get()).join(QStringLiteral(" | ")), QString());
    // Its lists and tables show all their columns: nothing to scroll sideways.
    QStringList scrolled;
    for (const QAbstractItemView* view : dlg->findChildren<QAbstractItemView*>())
        if (view->isVisibleTo(dlg.get()) && view->horizontalScrollBar()->isVisible())
            scrolled << view->objectName();
    QCOMPARE(scrolled.join(QStringLiteral(", ")), QString());
    dlg->hide();
}

// The synchronisation dialog opens again at the size the user gave it (kept in the program ini).
void TestWindowSizes::syncDialogKeepsTheUsersSize()
{
    QSize given;
    {
        Tftododlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        given = dlg.size() + QSize(90, 40);
        dlg.resize(given);
        dlg.reject();
    }
    Tftododlg again;
    again.show();
    QCOMPARE(again.size(), given);
    again.reject();
}

void TestWindowSizes::mainWindowFillsItsSize_data()
{
    QTest::addColumn<QSize>("size"); // invalid: the size the window opens with
    QTest::addColumn<int>("index");  // the entry whose page is shown
    QTest::newRow("default persons") << QSize() << 15;
    QTest::newRow("1400x950 persons") << QSize(1400, 950) << 15;
    QTest::newRow("1400x950 overview") << QSize(1400, 950) << 14;
}

// The tree takes the column's full height, the page the rest of the window, at any size; the
// tree needs no scroll bar once the window is large.
void TestWindowSizes::mainWindowFillsItsSize()
{
    QFETCH(QSize, size);
    QFETCH(int, index);
    Tftavik w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (size.isValid()) {
        w.resize(size);
        QTRY_COMPARE(w.size(), size);
    }
    w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(index));
    QApplication::processEvents();
    const QString name = QStringLiteral("mainwindow-%1x%2-%3").arg(w.width()).arg(w.height()).arg(w.CurrentPage()->objectName());
    QVERIFY(!SaveScreenshot(&w, name).isEmpty());
    const QWidget* client = w.centralWidget();
    QVERIFY(client->width() >= 760 && client->height() >= 474);
    QCOMPARE(w.TreeView1->geometry(), QRect(0, 0, 180, client->height()));
    QCOMPARE(w.CurrentPage()->geometry(), QRect(190, 5, client->width() - 195, client->height() - 10));
    if (size.isValid()) {
        QVERIFY(!w.TreeView1->verticalScrollBar()->isVisible());
        QVERIFY(!w.TreeView1->horizontalScrollBar()->isVisible());
    }
    QCOMPARE(CutControls(w.CurrentPage()), QStringList());
    // A list's row holds a capital's accents: "Özdemir" keeps its dots (text centred in its row).
    if (auto* list = w.CurrentPage()->findChild<QTreeWidget*>(QStringLiteral("ListPersons")); list && list->topLevelItemCount()) {
        const QFontMetrics fm(list->font());
        const int top = fm.tightBoundingRect(QStringLiteral("Ö")).top();
        const int row = list->visualItemRect(list->topLevelItem(0)).height();
        QVERIFY2(row >= -2 * top - (fm.ascent() - fm.descent()), qPrintable(QStringLiteral("%1 %2").arg(row).arg(top)));
    }
}

QTEST_MAIN(TestWindowSizes)
#include "tst_windowsizes.moc"
