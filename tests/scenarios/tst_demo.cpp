// The demo installation as a new user meets it: the database service stand-in, the simulated
// controllers in their default installation, the database made by the demo's set-up, the main
// window offscreen, "abarbeiten" and OK carrying the queued key tables to both controllers.
#include "configuration/forms/mainwindow.h"
#include "controllers/forms/fsyncdialog.h"
#include "demo/demodata.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"
#include "tests/support/testfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <memory>

using namespace tav;

namespace {

// The simulator's default installation (demo/run starts it without a configuration), moved to a
// loopback address of this test process so that a demo running on the machine does not meet it.
QJsonObject defaultInstallationAt(const QString& ip)
{
    QJsonArray controllers;
    for (const demo::DemoController& c : demo::DemoControllers)
        controllers.append(QJsonObject{{"address", c.address}, {"serial", QString::fromLatin1(c.serial)}});
    return QJsonObject{{"interfaces", QJsonArray{tavtest::ZelSim::Interface(ip, 41796, controllers, "00000001")}}};
}

// The files written to each controller of the simulator (its folder is named after the serial).
QStringList filesWritten(const QString& simDir, const char* serial)
{
    return QDir(simDir + QLatin1Char('/') + QLatin1String(serial)).entryList(QDir::Files);
}

} // namespace

class DemoScenario : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void abarbeitenCarriesTheKeyTables();
    void secondStartKeepsTheDatabase();
    void controlCentreTree();
    void screenshot();

private:
    QStringList rows(const QString& sql) { return test::QueryRows(*ClientDatabase, sql); }

    QTemporaryDir m_dir;
    std::unique_ptr<test::ScopedDbService> m_service;
    tavtest::ZelSim m_sim;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QStringList m_log; // the transfer log of the runs
};

void DemoScenario::initTestCase()
{
    for (const char* sub : {"prog", "ini", "db", "reg"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub))));
    SetProgramFilePath(m_dir.filePath(QStringLiteral("prog/TavConfigPro")));
    SetSpecialFolder(SpecialFolder::Program, m_dir.filePath(QStringLiteral("prog")));
    SetRegistryFolders(m_dir.filePath(QStringLiteral("reg")), m_dir.filePath(QStringLiteral("reg")));
    SetCommandLine({QStringLiteral("INIDIR=") + m_dir.filePath(QStringLiteral("ini"))});
    test::PrepareTestEngine();
    m_ui = std::make_unique<ScopedScriptedUi>();

    m_service = std::make_unique<test::ScopedDbService>();
    QVERIFY(m_service->ok());
    const QString ip = tavtest::ZelSim::LoopbackAddress(2);
    QVERIFY(m_sim.start(defaultInstallationAt(ip)));

    const QString dbDir = m_dir.filePath(QStringLiteral("db"));
    const QString file = QStringLiteral("DEMO.FDB");
    QVERIFY(!demo::DemoDatabaseExists(dbDir, file));
    ClientDatabase = new TTavClientDatabase();
    QString error;
    QVERIFY2(demo::CreateDemoDatabase(dbDir, file, ip, error), qPrintable(error));
    QVERIFY(demo::DemoDatabaseExists(dbDir, file));
    ClientDatabase->DataDir = dbDir;
    ClientDatabase->DatabaseName = file;

    CreateUserRights();
    QVERIFY(UserRights->SetCurrentUser(AdminUserName));
    SetDefaultBool(QStringLiteral("AutoBck"), false);
    RegisterConfigurationNavigation();
    TTavikApi::SetTransferLogFactory([this] { return std::make_unique<tavtest::syncfixture::RecordingLog>(&m_log); });
}

void DemoScenario::cleanupTestCase()
{
    TTavikApi::SetTransferLogFactory(nullptr);
    ClearNavigationHandlers();
    ClearNavigationPages();
    FreeUserRights();
    delete ClientDatabase;
    ClientDatabase = nullptr;
    m_sim.stop();
    m_service.reset();
    m_ui.reset();
    ResetCommandLine();
    SetRegistryFolders(QString(), QString());
    SetSpecialFolder(SpecialFolder::Program, QString());
    SetProgramFilePath(QString());
}

// The tree's "abarbeiten" opens the synchronisation dialog listing both key tables; its OK
// writes KTC.CFG to both controllers and empties the queue; closing asks only scripted questions.
void DemoScenario::abarbeitenCarriesTheKeyTables()
{
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             QStringList({QStringLiteral("Haupteingang|2"), QStringLiteral("Lager|2")}));
    auto w = std::make_unique<Tftavik>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    int listed = -1;
    bool okEnabled = false;
    // The dialog runs modally: a timer finds it once it is open and answers as a user would.
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* dlg = qobject_cast<Tftododlg*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        answer.stop();
        dlg->ViewButton(2)->click(); // all controllers
        listed = dlg->List()->topLevelItemCount();
        okEnabled = dlg->Panel()->EnableOK();
        dlg->runOptions.folder = m_dir.filePath(QStringLiteral("transfer"));
        dlg->runOptions.showProgress = false;
        if (okEnabled)
            dlg->Panel()->OKButton()->click();
        else
            dlg->reject();
    });
    answer.start();
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("transfer"))));
    QTreeWidgetItem* entry = w->TreeView1->ItemOf(22);
    QVERIFY(entry);
    QCOMPARE(entry->text(0), QStringLiteral("abarbeiten"));
    m_ui->clear();
    m_ui->pushAnswer(QStringLiteral("0")); // the installation password, as the prompt offers it
    w->TreeView1->setCurrentItem(entry);

    QCOMPARE(listed, 2);
    QVERIFY(okEnabled);
    QCOMPARE(m_ui->texts(QStringLiteral("input")), QStringList{QStringLiteral("Anlagenpasswort eingeben")});
    QVERIFY2(rows(QStringLiteral("select zelid, actionfield from tbltodo")).isEmpty(),
             qPrintable(rows(QStringLiteral("select zelid, actionfield from tbltodo")).join(',') + '\n' + m_log.join('\n')));
    for (const demo::DemoController& c : demo::DemoControllers)
        QVERIFY2(filesWritten(m_sim.dir(), c.serial).contains(QStringLiteral("KTC.CFG")), c.zelId);
    // The tree is back on its heading.
    QVERIFY(w->TreeView1->currentItem() != entry);

    m_ui->clear();
    QVERIFY(w->close());
    w.reset();
    QVERIFY2(m_ui->texts(QStringLiteral("warning")).isEmpty(), qPrintable(m_ui->texts().join(" / ")));
    QCOMPARE(rows(QStringLiteral("select count(*) from tbllog where zelid = 'Exit'")), QStringList{"1"});
}

// tavdemo, as demo/run starts it on every start, leaves an existing demo database as it is.
void DemoScenario::secondStartKeepsTheDatabase()
{
    const QStringList before = rows(QStringLiteral("select persid from tblperson order by persid"));
    QCOMPARE(before.size(), 3);
    QProcess tool;
    tool.start(test::BinaryFolder() + QStringLiteral("/tavdemo"),
               {QStringLiteral("--dir"), m_dir.filePath(QStringLiteral("db")), QStringLiteral("--file"), QStringLiteral("DEMO.FDB")});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY2(tool.readAllStandardOutput().contains("exists"), "tavdemo did not find the database");
    QCOMPARE(rows(QStringLiteral("select persid from tblperson order by persid")), before);
    QCOMPARE(rows(QStringLiteral("select name from tblorganisation")), QStringList{QStringLiteral("Muster GmbH")});
}

// The control centre's tree: a folder per controller, each port entry with its port definition
// on a controller of the demo network.
void DemoScenario::controlCentreTree()
{
    QCOMPARE(rows(QStringLiteral("select nodetext from tblnodes where rectype = 0 order by id")),
             (QStringList{QStringLiteral("Muster GmbH"), QStringLiteral("Haupteingang"), QStringLiteral("Lager")}));
    QCOMPARE(rows(QStringLiteral("select count(*) from tblnodes n join tblnodeport p on p.id = n.id "
                                 "join tblportdef d on d.zelid = p.zelid and d.zelno = p.zelno and d.input = p.input "
                                 "and d.portno = p.portno join tblzel z on z.zelid = p.zelid "
                                 "where n.rectype = 1 and z.address > 0")),
             QStringList{QStringLiteral("5")});
}

// The main window on the demo database as a picture, build/demo-mainwindow.png.
void DemoScenario::screenshot()
{
    Tftavik w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(w.grab().save(QStringLiteral(TAV_BINARY_DIR) + QStringLiteral("/demo-mainwindow.png")));
    w.close();
}

QTEST_MAIN(DemoScenario)
#include "tst_demo.moc"
