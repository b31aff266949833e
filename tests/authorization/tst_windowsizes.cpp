// The configuration program's pages as a user meets them: the main window at its own size, each
// page of the navigation chosen in its tree; every control of a page is shown whole, without
// scroll bars. A screenshot of each page lands in the build folder's screenshots/.
#include "authorization/forms/navigation.h"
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
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::CutControls;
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
    RegisterConfigurationNavigation();
    RegisterAuthorizationNavigation();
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

QTEST_MAIN(TestWindowSizes)
#include "tst_windowsizes.moc"
