// The help window: the context table, pages found below the current folder ignoring case, a
// context without a page, and F1 in a dialog opening that dialog's page.
#include "configuration/forms/helpwindow.h"
#include "configuration/forms/persondlg.h"
#include "foundation/cmdline.h"
#include "foundation/forms/helpkey.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedTestDatabase;

class TestHelpWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The program's current folder holds Help/Config; here the sources do.
        m_previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QStringLiteral(TAV_SOURCE_DIR) + "/configuration/TavConfigPro"));
    }
    void cleanupTestCase()
    {
        SetHelpHandler({});
        QDir::setCurrent(m_previous);
    }

    void contexts_data()
    {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("page");
        QTest::newRow("users") << 100 << "Benutzerverwaltung.htm";
        QTest::newRow("check") << 701 << "Prüfung.htm";
        QTest::newRow("lists 800") << 800 << "Listen.htm";
        QTest::newRow("lists 900") << 900 << "Listen.htm";
        QTest::newRow("help menu") << 9999 << "Hilfe.htm";
        QTest::newRow("no page") << 103 << "";
        QTest::newRow("none") << 0 << "";
    }
    void contexts()
    {
        QFETCH(int, context);
        QFETCH(QString, page);
        QCOMPARE(HelpPageName(context), page);
        Tfhelp help;
        QCOMPARE(help.ShowContext(context), !page.isEmpty());
        QCOMPARE(help.isVisible(), !page.isEmpty());
        if (!page.isEmpty())
            QCOMPARE(QFileInfo(help.Browser()->source().toLocalFile()).fileName(), page);
    }

    // Every page the table names is there, and the folder is found whatever its case.
    void everyPageExists()
    {
        for (int context = 1; context <= 10000; ++context) {
            if (!HelpPageName(context).isEmpty())
                QVERIFY2(!FindHelpFile(ConfigHelpFolder, context).isEmpty(), qPrintable(HelpPageName(context)));
        }
        QVERIFY(!FindHelpFile("help\\config", 501).isEmpty());
        QVERIFY(FindHelpFile("Help/Andere", 501).isEmpty());
    }

    void f1InThePersonDialog()
    {
        QTemporaryDir iniDir;
        SetCommandLine({QStringLiteral("INIDIR=") + iniDir.path()});
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(UpgradeDatabase());
        ScopedScriptedUi ui;
        Tfhelp help;
        help.InstallAsHelpHandler();
        {
            Tfpersondlg dlg;
            dlg.show();
            QWidget* target = dlg.focusWidget() ? dlg.focusWidget() : &dlg;
            QTest::keyClick(target, Qt::Key_F1);
            QVERIFY(help.isVisible());
            QCOMPARE(QFileInfo(help.Browser()->source().toLocalFile()).fileName(), QString("Personen.htm"));
        }
        // Opened modally as the person page opens it: F1 while it waits, then Cancel.
        help.hide();
        help.Browser()->setSource(QUrl());
        QString shownPage;
        OnModal<Tfpersondlg>([&](Tfpersondlg* dlg) {
            QTest::keyClick(dlg->focusWidget() ? dlg->focusWidget() : dlg, Qt::Key_F1);
            if (help.isVisible())
                shownPage = QFileInfo(help.Browser()->source().toLocalFile()).fileName();
            dlg->reject();
        });
        QVERIFY(!ShowPersonDialog());
        QCOMPARE(shownPage, QString("Personen.htm"));
        // The menu's context goes the same way.
        QVERIFY(ShowHelp(9999));
        QCOMPARE(QFileInfo(help.Browser()->source().toLocalFile()).fileName(), QString("Hilfe.htm"));
        QVERIFY(!ShowHelp(103));
        ResetCommandLine();
    }

private:
    QString m_previous;
};

QTEST_MAIN(TestHelpWindow)
#include "tst_helpwindow.moc"
