// The demo installation as a new user meets it: the database service stand-in, the simulated
// controllers in their default installation, the database made by the demo's set-up, the main
// window offscreen, "abarbeiten" and OK carrying the queued configurations (configuration file,
// key table, clock, summer-time rule) to both controllers; a demo key opens, another is refused, and the protocol
// fetch stores both; a changed time model reaches the controllers with the next run.
#include "configuration/forms/mainwindow.h"
#include "authorization/timemodels.h"
#include "controllers/forms/fsyncdialog.h"
#include "controllers/protocolfetchsync.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "demo/demodata.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/okpanel.h"
#include "foundation/keynumbers.h"
#include "foundation/navigation.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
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
#include <QJsonDocument>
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

// A controller's state as the simulator saved it (index in DemoControllers).
QJsonObject simController(const QString& simDir, int index)
{
    QFile state(simDir + QStringLiteral("/zelsim.json"));
    if (!state.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
    return root.value("interfaces").toArray().first().toObject().value("controllers").toArray().at(index).toObject();
}

// The files the controller took, in order (one configuration entry of its protocol each).
QStringList filesReceived(const QString& simDir, int index)
{
    QStringList files;
    for (const auto& e : simController(simDir, index).value("events").toArray())
        if (!e.toObject().value("file").toString().isEmpty())
            files << e.toObject().value("file").toString();
    return files;
}

// The demo person's transponder as the simulator's key command takes it.
QString keyHex(const demo::DemoPerson& p)
{
    const auto bytes = ParseKeyNumber(QString::fromLatin1(p.keyNr));
    return bytes ? QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes->data()), 8).toHex()) : QString();
}

} // namespace

class DemoScenario : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void abarbeitenCarriesTheConfiguration();
    void keysAtTheSimulatorAndTheProtocol();
    void changedTimeModelReachesTheControllers();
    void secondStartKeepsTheDatabase();
    void controlCentreTree();
    void whatDecidesIsShown();
    void screenshot();

private:
    QStringList rows(const QString& sql) { return test::QueryRows(*ClientDatabase, sql); }
    // The simulator's decision on a key presented at line 1 and the text of the protocol entry
    // it leaves ("granted | ZUTRITT"), the controller's clock set.
    QString present(int index, const QString& key, const QString& when);
    // A run of the queued rows and the given extra ones, as the dialog's OK starts it.
    void runQueue(const QList<TSyncRow>& extra = {});
    QString errors() const { return m_log.filter(QStringLiteral("error:")).join('\n'); }

    QTemporaryDir m_dir;
    std::unique_ptr<test::ScopedDbService> m_service;
    tavtest::ZelSim m_sim;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QStringList m_log; // the transfer log of the runs
    QString m_ip;
};

void DemoScenario::initTestCase()
{
    for (const char* sub : {"prog/signal", "ini", "db", "reg", "data", "documents", "common"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub))));
    // The signalling files lie in the program folder, as the build puts them beside the programs.
    for (const QString& name : QDir(test::BinaryFolder() + QStringLiteral("/signal")).entryList(QDir::Files))
        QVERIFY(QFile::copy(test::BinaryFolder() + QStringLiteral("/signal/") + name, m_dir.filePath(QStringLiteral("prog/signal/") + name)));
    SetProgramFilePath(m_dir.filePath(QStringLiteral("prog/TavConfigPro")));
    SetSpecialFolder(SpecialFolder::Program, m_dir.filePath(QStringLiteral("prog")));
    // The folders demo/run gives the programs inside the demo folder.
    SetSpecialFolder(SpecialFolder::AppData, m_dir.filePath(QStringLiteral("data")));
    SetSpecialFolder(SpecialFolder::MyDocuments, m_dir.filePath(QStringLiteral("documents")));
    SetSpecialFolder(SpecialFolder::CommonAppData, m_dir.filePath(QStringLiteral("common")));
    SetRegistryFolders(m_dir.filePath(QStringLiteral("reg")), m_dir.filePath(QStringLiteral("reg")));
    SetCommandLine({QStringLiteral("INIDIR=") + m_dir.filePath(QStringLiteral("ini"))});
    // A German installation, as the demo's programs are in Germany.
    QVERIFY(test::WriteTestFile(m_dir.filePath(QStringLiteral("prog/sys.ini")), "[System]\n$LanguageKey=Software\\Tav\n"));
    {
        TRegistry reg(RegistryRoot::LocalMachine);
        QVERIFY(reg.openKey(QStringLiteral("Software\\Tav"), true));
        QVERIFY(reg.writeInteger(QStringLiteral("InstLanguage"), 1031));
    }
    ResetTranslator();
    test::PrepareTestEngine();
    m_ui = std::make_unique<ScopedScriptedUi>();

    m_service = std::make_unique<test::ScopedDbService>();
    QVERIFY(m_service->ok());
    const QString ip = tavtest::ZelSim::LoopbackAddress(2);
    m_ip = ip;
    QVERIFY(m_sim.start(defaultInstallationAt(ip)));

    const QString dbDir = m_dir.filePath(QStringLiteral("db"));
    const QString file = QStringLiteral("DEMO.FDB");
    QVERIFY(!demo::DemoDatabaseExists(dbDir, file));
    ClientDatabase = new TTavClientDatabase();
    QString error;
    QVERIFY2(demo::CreateDemoDatabase(dbDir, file, ip, error), qPrintable(error + " / " + m_ui->texts().join(" / ")));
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
    ResetTranslator();
    SetRegistryFolders(QString(), QString());
    SetSpecialFolder(SpecialFolder::Program, QString());
    SetSpecialFolder(SpecialFolder::AppData, QString());
    SetSpecialFolder(SpecialFolder::MyDocuments, QString());
    SetSpecialFolder(SpecialFolder::CommonAppData, QString());
    SetProgramFilePath(QString());
}

// The tree's "abarbeiten" opens the synchronisation dialog listing both configurations; its OK
// writes the configuration file, the key table and the clock to both controllers without an
// error and empties the queue; closing asks only scripted questions.
void DemoScenario::abarbeitenCarriesTheConfiguration()
{
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             QStringList({QStringLiteral("Haupteingang|1"), QStringLiteral("Lager|1")}));
    // What the controller editor and the configuration tool left for each controller.
    QCOMPARE(rows(QStringLiteral("select zelid, count(*) from tblline group by zelid order by zelid")),
             QStringList({QStringLiteral("Haupteingang|4"), QStringLiteral("Lager|4")}));
    QCOMPARE(rows(QStringLiteral("select zelid, filename from tblzelfiles where filename in ('hw.cfg', 'hw.inf', 'snc.sta') "
                                 "order by zelid, filename")),
             QStringList({"Haupteingang|hw.cfg", "Haupteingang|hw.inf", "Haupteingang|snc.sta", "Lager|hw.cfg", "Lager|hw.inf",
                          "Lager|snc.sta"}));
    QCOMPARE(rows(QStringLiteral("select areaid, zelid, gateid from tblareagate order by zelid")),
             QStringList({QStringLiteral("Gebäude|Haupteingang|0"), QStringLiteral("Gebäude|Lager|0")}));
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
    QVERIFY2(errors().isEmpty(), qPrintable(m_log.join('\n')));
    for (int i = 0; i < 2; ++i) {
        const demo::DemoController& c = demo::DemoControllers[i];
        const QStringList written = filesWritten(m_sim.dir(), c.serial);
        for (const char* name : {"HW.CFG", "KTC.CFG", "RTC.CFG", "SW.CFG"})
            QVERIFY2(written.contains(QLatin1String(name)), qPrintable(QLatin1String(c.zelId) + ": " + written.join(' ')));
    }
    // The tree is back on its heading.
    QVERIFY(w->TreeView1->currentItem() != entry);

    m_ui->clear();
    QVERIFY(w->close());
    w.reset();
    QVERIFY2(m_ui->texts(QStringLiteral("warning")).isEmpty(), qPrintable(m_ui->texts().join(" / ")));
    QCOMPARE(rows(QStringLiteral("select count(*) from tbllog where zelid = 'Exit'")), QStringList{"1"});
}

QString DemoScenario::present(int index, const QString& key, const QString& when)
{
    const QString ctl = m_ip + QStringLiteral("/%1").arg(demo::DemoControllers[index].address);
    if (m_sim.control(QStringLiteral("clock %1 %2").arg(ctl, when)) != QLatin1String("OK"))
        return QStringLiteral("clock refused");
    const QString answer = m_sim.control(QStringLiteral("key %1 1 %2").arg(ctl, key));
    if (!answer.startsWith(QLatin1String("OK ")))
        return QStringLiteral("not presented");
    return answer.mid(3) + QStringLiteral(" | ") +
           simController(m_sim.dir(), index).value("events").toArray().last().toObject().value("text").toString();
}

void DemoScenario::runQueue(const QList<TSyncRow>& extra)
{
    QList<TSyncRow> list;
    for (const QString& r : rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid, actionfield")))
        list.append(TSyncRow{r.section(u'|', 0, 0), r.section(u'|', 1, 1).toInt()});
    list += extra;
    TSyncOptions options;
    options.folder = m_dir.filePath(QStringLiteral("transfer"));
    options.showProgress = false;
    options.alwaysSendClock = true;
    m_log.clear();
    QVERIFY(RunSynchronisation(list, options, SyncProtocolFetch(), 0));
}

// At the simulator the group member's key opens at any time, the personally linked one in
// office hours only, the unauthorized one never; a protocol fetch stores the entries with their
// persons.
void DemoScenario::keysAtTheSimulatorAndTheProtocol()
{
    const auto person = [](demo::DemoLink link) {
        for (const demo::DemoPerson& p : demo::DemoPersons)
            if (p.link == link)
                return p;
        return demo::DemoPersons[0];
    };
    const QString member = keyHex(person(demo::DemoLink::Group));
    const QString personal = keyHex(person(demo::DemoLink::Personal));
    const QString stranger = keyHex(person(demo::DemoLink::None));
    // Monday, 15 June 2026
    const struct {
        int controller;
        QString key, when, text;
    } cases[] = {
        {0, member, "2026-06-15T10:00", "granted | ZUTRITT"},
        {1, member, "2026-06-13T22:00", "granted | ZUTRITT"},
        {0, personal, "2026-06-15T10:00", "granted | ZUTRITT"},
        {0, personal, "2026-06-15T20:00", "refused: outside time model 0 | KEIN ZUTRITT"}, // office hours
        {0, stranger, "2026-06-15T10:00", "refused: unknown key | KEIN ZUTRITT"},
    };
    for (const auto& c : cases)
        QCOMPARE(present(c.controller, c.key, c.when), c.text);

    runQueue({{QString::fromUtf8(demo::DemoControllers[0].zelId), TodoFetchProtocol},
              {QString::fromUtf8(demo::DemoControllers[1].zelId), TodoFetchProtocol}});
    QVERIFY2(errors().isEmpty(), qPrintable(m_log.join('\n')));
    const QStringList stored = rows(QStringLiteral("select persid from tblprotokoll where zelid = 'Haupteingang' "
                                                   "and persid is not null order by counter"));
    for (const demo::DemoPerson& p : demo::DemoPersons)
        QVERIFY2(stored.contains(QString::fromUtf8(p.persid)), qPrintable(stored.join(" / ")));
    QVERIFY(!rows(QStringLiteral("select counter from tblprotokoll where zelid = 'Lager'")).isEmpty());
}

// The office hours moved to 06:00 in the time-model editor: its OK queues the configuration of
// both controllers, and the next run carries the key table there, not only a message.
void DemoScenario::changedTimeModelReachesTheControllers()
{
    const int before = filesReceived(m_sim.dir(), 0).count(QStringLiteral("KTC.CFG"));
    TTimeModelDialogs dialogs;
    dialogs.editRange = [](TWeekdays&, QStringList&, TDateTime& start, TDateTime&, int&) {
        start = TDateTime::fromTime(QTime(6, 0));
        return true;
    };
    ClientDatabase->StartTransaction(transdlg);
    TTimeModelEditor editor(dialogs);
    const QList<TTimeRange> ranges = editor.Ranges(demo::OfficeHoursModel);
    QCOMPARE(ranges.size(), 1);
    QVERIFY(editor.EditRange(demo::OfficeHoursModel, ranges.first().id));
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             QStringList({QStringLiteral("Haupteingang|1"), QStringLiteral("Lager|1")}));

    runQueue();
    QVERIFY2(errors().isEmpty(), qPrintable(m_log.join('\n')));
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
    QCOMPARE(filesReceived(m_sim.dir(), 0).count(QStringLiteral("KTC.CFG")), before + 1);
    const demo::DemoPerson& personal = demo::DemoPersons[2];
    QCOMPARE(personal.link, demo::DemoLink::Personal);
    QCOMPARE(present(0, keyHex(personal), QStringLiteral("2026-06-15T06:30")), QStringLiteral("granted | ZUTRITT"));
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

// The demo authorizes by areas with time control, as a site with time models is set up: the
// navigation shows the time models, the area links carry the time model that decides (Lena
// Weiß's "Bürozeiten"), and every reader line has the line parameter that makes the control
// centre show who was read there.
void DemoScenario::whatDecidesIsShown()
{
    QVERIFY(GetDefaultBool(QStringLiteral("TimeControl"), false));
    QVERIFY(GetDefaultBool(QStringLiteral("UseArea"), false));
    QCOMPARE(HiddenNavigationEntries(NavigationSettings::Read()), QList<int>{});
    const QStringList shifts = rows(QStringLiteral("select reltype, persid, shiftid from tblareapersshift order by persid"));
    QVERIFY2(shifts.contains(QStringLiteral("6|Verwaltung|immer")) && shifts.contains(QStringLiteral("5|Weiß Lena|Bürozeiten")) &&
                 shifts.filter(QStringLiteral("Schäfer")).isEmpty(),
             qPrintable(shifts.join(" / ")));
    const QString p = QString::number(demo::DemoLineParameter);
    QCOMPARE(rows(QStringLiteral("select zelid, line1, line2, line3, line4 from tblzelprotocol order by zelid")),
             (QStringList{QStringLiteral("Haupteingang|%1|%1|%1|%1").arg(p), QStringLiteral("Lager|%1|%1|%1|%1").arg(p)}));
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
