// An installation with three workstations on one Firebird server, each a process of its own
// started with DBSVR= and a computer name of its own (TAV_COMPUTERNAME), on a server of the
// test's own with the database service beside it and the simulated controllers:
// - the first makes the database by its own first start (the selection's "Neue Datenbank
//   erzeugen" on the server), sets up the installation and a person with a key and an
//   authorization through the editors, and then holds the person dialog;
// - the second is refused the person dialog, named after the first's computer, while its
//   synchronisation carries the person's key to the controllers, and it fetches the protocols;
// - the third runs the control centre's window and logs the alarm of an input under its own name;
// - the first's protocol query shows the entry of the key the second fetched.
// A workstation killed while it holds the person dialog leaves only its dialog lock behind.
// The server stopped and started again under running workstations: a page read while it is
// away says it failed, the same page lists every person once it is back, a change held across
// the restart is reported as not saved, and the next dialog lock and save work without a
// restart of the program.
// The same under a running control centre, a time recording and a tray collector: the control
// centre keeps watching with boxes that block as real ones do (none may stand on an alarm's
// way), says that the database is away, and stores the alarms and line events raised meanwhile
// and afterwards, each once; the others' next actions after the restart work.
#include "antipassback/traycollector.h"
#include "authorization/arealinks.h"
#include "configuration/forms/infopages.h"
#include "configuration/persons.h"
#include "configuration/protocolquery.h"
#include "control/ctrlstart.h"
#include "control/forms/tavctrl.h"
#include "controllers/deviceapi.h"
#include "controllers/syncdialog.h"
#include "demo/demodata.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbselect.h"
#include "foundation/filehelpers.h"
#include "foundation/forms/infopage.h"
#include "foundation/keynumbers.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/startup.h"
#include "foundation/userrights.h"
#include "outside/cfgtool/hwinfwriter.h"
#include "timerec/timerecdb.h"
#include "tests/scenarios/fbserverprocess.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTreeWidgetItem>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <csignal>
#include <unistd.h>

using namespace tav;
using namespace tav::test;
using tavtest::DbServiceBesideServer;
using tavtest::FirebirdServerProcess;
using tavtest::ZelSim;

namespace {

const QString ServerAddress = QStringLiteral("127.0.0.63");
const QString ServerPassword = QStringLiteral("Drei-3333");
const QString PersonDialog = QStringLiteral("Person");
const QString TransferDialog = QStringLiteral("Transfer");
// The person the first workstation makes, with a transponder of family 161.
const QString NewPerson = QStringLiteral("Neumann Paul");
const QString NewKey = QStringLiteral("161000000000018052099255");
// The role of a workstation process, and the server folder and file name of the database the
// first makes.
const char* RoleVariable = "TAV_TEST_WORKSTATION";
const char* ServerDirVariable = "TAV_TEST_SERVERDIR";
const char* ServerFileVariable = "TAV_TEST_SERVERFILE";
constexpr int AnswerMs = 120000;

// ---- the workstation processes ------------------------------------------------------------

// Message boxes that stay open as the real ones do: the box's own event loop runs (the window
// repaints and answers the test's commands) while the code that showed it waits, until the
// program ends. So an alarm path that shows a box stops there, as it would at a real desk.
class BlockingBoxes : public ScriptedUiServices {
public:
    void warning(const QString& caption, const QString& text) override
    {
        ScriptedUiServices::warning(caption, text);
        stayOpen(text);
    }
    void information(const QString& caption, const QString& text) override
    {
        ScriptedUiServices::information(caption, text);
        stayOpen(text);
    }
    bool question(const QString& caption, const QString& text) override
    {
        const bool yes = ScriptedUiServices::question(caption, text);
        stayOpen(text);
        return yes;
    }
    // Every box shown so far, open or not.
    QStringList boxes() const { return m_boxes; }

private:
    void stayOpen(const QString& text)
    {
        m_boxes << text;
        QEventLoop box;
        box.exec(); // ends with the program
    }
    QStringList m_boxes;
};

// A workstation: the program's start-up (its command line, hooks without windows), then one
// command a line on its input, each answered by lines and a closing "END"; "quit" ends it as
// the program ends. Its threads reach the main thread through the event loop, which runs while
// it waits for the next command.
class WorkstationRunner {
public:
    using Command = std::function<QStringList(const QStringList& args)>;

    int run(const QString& role)
    {
        PrepareTestEngine();
        Startup().createUserRights = CreateUserRights;
        Startup().freeUserRights = FreeUserRights;
        if (role == QLatin1String("first"))
            Startup().chooseDatabase = [](QString& server, QString& dir, QString& file) {
                // "Neue Datenbank erzeugen" in the selection, on the server of the command line.
                server = GetParamValueKeepCase(QStringLiteral("DBSVR"));
                dir = qEnvironmentVariable(ServerDirVariable);
                file = qEnvironmentVariable(ServerFileVariable);
                if (!CreateNewDatabase(EngineServer(server), dir, file))
                    return false;
                AddConnection(server, dir, file);
                return true;
            };
        TTavikApi::SetTransferLogFactory([this] { return std::make_unique<tavtest::syncfixture::RecordingLog>(&m_log); });
        if (!initapplication(false, false, true, 0, QStringLiteral("TavConfigPro"))) {
            answer(QStringList{QStringLiteral("NOT STARTED")} + m_ui.texts());
            return 2;
        }
        UserRights->SetCurrentUser(AdminUserName);
        if (role == QLatin1String("first"))
            addFirstCommands();
        else if (role == QLatin1String("second"))
            addSecondCommands();
        else if (role == QLatin1String("timerec"))
            addTimeRecCommands();
        else if (role == QLatin1String("pass"))
            addPassCommands();
        else
            addThirdCommands();
        answer({QStringLiteral("STARTED ") + GetComputerNameUpper()});

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] { readInput(input); });
        QCoreApplication::exec();
        SetUiServices(&m_ui); // what the end shows does not wait
        m_window.reset();
        m_editor.reset();
        TTavikApi::SetTransferLogFactory(nullptr);
        DoneApplication();
        return 0;
    }

private:
    void answer(const QStringList& lines)
    {
        for (const QString& l : lines)
            printf("%s\n", qPrintable(QString(l).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        printf("END\n");
        fflush(stdout);
    }

    void readInput(QSocketNotifier& input)
    {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, int(n));
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QStringList words = QString::fromUtf8(m_pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            m_pending.remove(0, end + 1);
            if (words.isEmpty())
                continue;
            if (words.first() == QLatin1String("quit")) {
                input.setEnabled(false);
                QCoreApplication::quit();
                return;
            }
            const auto command = m_commands.find(words.first());
            m_ui.clear();
            m_log.clear();
            answer(command == m_commands.end() ? QStringList{QStringLiteral("UNKNOWN")} : command->second(words.mid(1)));
        }
    }

    QStringList warnings() const { return m_ui.texts(QStringLiteral("warning")); }
    QStringList transferErrors() const { return m_log.filter(QStringLiteral("error:")); }

    // The installation of the demo on the controllers at the address, then the new person
    // with a key in the person editor and its personal link to the area with the standard
    // time model in the area links, each committed as their OK does.
    QStringList install(const QString& interfaceAddress)
    {
        QString error;
        if (!demo::FillDemoDatabase(interfaceAddress, error))
            return {QStringLiteral("FAILED ") + error};
        {
            TPersonEditor editor;
            TPersonData person;
            person.persid = NewPerson;
            person.firstname = QStringLiteral("Paul");
            person.lastname = QStringLiteral("Neumann");
            if (!editor.Begin() || !editor.CreatePerson(person) || !editor.AddKey(NewPerson, NewKey, QString(), KeyTypeKey) ||
                !editor.Commit())
                return QStringList{QStringLiteral("FAILED person")} + warnings();
        }
        TAreaLinkEditor links;
        if (!links.Begin() || !links.ShowArea(demo::DemoArea))
            return QStringList{QStringLiteral("FAILED area links")} + warnings();
        TAreaLinkMatrix& m = links.Matrix();
        const int row = m.RowOf(QStringLiteral("5") + NewPerson + QStringLiteral("-1"));
        const int access = m.ColumnOf(cfgtool::DefaultAccessFunctionId);
        if (row < 0 || access < 0 || !m.StandardModelExists())
            return {QStringLiteral("FAILED no row for the person")};
        m.SetActive({row}, true);
        m.SetShift({row}, m.StandardModel());
        if (!m.SetFunction({row}, access, true) || !links.Commit())
            return QStringList{QStringLiteral("FAILED link")} + warnings();
        return {QStringLiteral("INSTALLED")};
    }

    // The new person's remark changed in the person editor, not yet saved.
    static bool changeRemark(TPersonEditor& editor, const QString& remark)
    {
        std::optional<TPersonData> person = editor.ReadPerson(NewPerson);
        if (!person)
            return false;
        person->remark = remark;
        return editor.ChangePerson(NewPerson, *person);
    }

    void addFirstCommands()
    {
        m_commands["install"] = [this](const QStringList& a) { return install(a.value(0)); };
        // The person dialog opened on the new person, its remark changed and not yet saved.
        m_commands["hold"] = [this](const QStringList&) {
            if (!LockDialog(PersonDialog))
                return QStringList{QStringLiteral("REFUSED")} + warnings();
            m_editor = std::make_unique<TPersonEditor>();
            if (!m_editor->Begin() || !changeRemark(*m_editor, QStringLiteral("Ausweis verlängert")))
                return QStringList{QStringLiteral("FAILED")} + warnings();
            return QStringList{QStringLiteral("HELD")};
        };
        // OK in the person dialog: the change is saved and the dialog freed.
        m_commands["release"] = [this](const QStringList&) {
            const bool saved = m_editor && m_editor->Commit();
            m_editor.reset();
            const bool unlocked = UnlockDialog(PersonDialog);
            return QStringList{saved && unlocked ? QStringLiteral("RELEASED") : QStringLiteral("FAILED")} + warnings();
        };
        // The event protocol query of the person, sorted by person.
        m_commands["query"] = [](const QStringList&) {
            TProtocolSelection s;
            s.person = true;
            s.persons = {NewPerson};
            s.sortText = ProtocolSortNameOf(TProtocolBox::Person, false);
            if (CheckProtocolSelection(s) != TProtocolCheck::Ok)
                return QStringList{QStringLiteral("REFUSED")};
            QStringList rows{QStringLiteral("QUERY")};
            BuildProtocolQuery(s).ForEach([&](TTavDataSet& row) {
                rows << row.FieldByName(QStringLiteral("zelid")).AsString() + QLatin1Char('|') +
                            row.FieldByName(QStringLiteral("persid")).AsString() + QLatin1Char('|') +
                            row.FieldByName(QStringLiteral("actionfield")).AsString();
                return true;
            });
            return rows;
        };
    }

    // The synchronisation or the protocol-fetch dialog over all controllers, its OK pressed.
    QStringList transfer(bool protocolDialog, const QString& folder)
    {
        if (!LockDialog(TransferDialog))
            return QStringList{QStringLiteral("REFUSED")} + warnings();
        bool ok = false;
        int listed = 0;
        {
            TSyncDialogLogic logic(protocolDialog);
            logic.Open();
            logic.SetView(TSyncDialogLogic::AllControllers);
            listed = int(logic.Rows().size());
            TSyncOptions options;
            options.folder = folder;
            options.showProgress = false;
            ok = logic.OkEnabled() && logic.Run(options);
            ok = logic.Close(true) && ok;
        }
        UnlockDialog(TransferDialog);
        return QStringList{QStringLiteral("%1 %2").arg(ok ? QStringLiteral("DONE") : QStringLiteral("FAILED")).arg(listed)} +
               transferErrors() + warnings();
    }

    void addSecondCommands()
    {
        // The person dialog; with words after the command the new person's remark becomes them
        // and OK saves it.
        m_commands["person"] = [this](const QStringList& a) {
            if (!LockDialog(PersonDialog))
                return QStringList{QStringLiteral("REFUSED")} + warnings();
            QStringList result{QStringLiteral("LOCKED")};
            if (!a.isEmpty()) {
                TPersonEditor editor;
                result << (editor.Begin() && changeRemark(editor, a.join(u' ')) && editor.Commit() ? QStringLiteral("SAVED")
                                                                                                  : QStringLiteral("FAILED"));
            }
            UnlockDialog(PersonDialog);
            return result + warnings();
        };
        // "Dialogsperre aufheben", its question answered yes.
        m_commands["unlock"] = [](const QStringList&) {
            return QStringList{UnlockAllDialogs() ? QStringLiteral("UNLOCKED") : QStringLiteral("FAILED")};
        };
        // The "Personen" page shown: one line per list row, first and last name.
        m_commands["persons"] = [this](const QStringList&) {
            Tfpersoninfo page;
            page.Activate();
            QStringList lines{QStringLiteral("PERSONS")};
            for (int i = 0; i < page.ListPersons->topLevelItemCount(); ++i)
                lines << page.ListPersons->topLevelItem(i)->text(0) + QLatin1Char('|') + page.ListPersons->topLevelItem(i)->text(1);
            return lines + warnings();
        };
        m_commands["sync"] = [this](const QStringList& a) { return transfer(false, a.value(0)); };
        m_commands["fetch"] = [this](const QStringList& a) { return transfer(true, a.value(0)); };
    }

    // The control centre's window, in the program folder with the shipped pictures.
    void addThirdCommands()
    {
        m_commands["control"] = [this](const QStringList&) {
            QDir::setCurrent(BinaryFolder());
            m_window = std::make_unique<TFTavCtrl>();
            if (!m_window->FormCreate())
                return QStringList{QStringLiteral("NOT STARTED")} + warnings();
            m_window->show();
            m_window->resize(1000, 700);
            return QStringList{QStringLiteral("WATCHING")} + warnings();
        };
        // From here every box blocks as a real one does ("boxes" lists those shown).
        m_commands["block"] = [this](const QStringList&) {
            SetUiServices(&m_blocking);
            return QStringList{QStringLiteral("BLOCKING")};
        };
        m_commands["boxes"] = [this](const QStringList&) { return m_blocking.boxes(); };
        // The lines of the window's alarm list.
        m_commands["alarms"] = [this](const QStringList&) {
            QStringList lines;
            for (int i = 0; i < m_window->AlarmList->Rows().RowCount(); ++i)
                lines << m_window->AlarmList->Rows().GetRowText(i);
            return lines;
        };
        // The state line, and the tree's line about the database ("-" when it has none).
        m_commands["state"] = [this](const QStringList&) {
            QTreeWidgetItem* away = m_window->DatabaseAwayItem();
            QStringList marked;
            for (int id : m_window->Centre()->Engine().MarkedNodes())
                if (QTreeWidgetItem* node = m_window->FindNode(id); node && m_window->NodeMarked(id))
                    marked << node->text(0);
            return QStringList{QStringLiteral("STATE ") + m_window->StateLine->text(),
                               QStringLiteral("TREE ") + (away ? away->text(0) : QStringLiteral("-")),
                               QStringLiteral("MARKED ") + marked.join(u',')};
        };
        m_commands["screenshot"] = [this](const QStringList& a) {
            return QStringList{m_window->grab().save(a.value(0)) ? QStringLiteral("SAVED") : QStringLiteral("FAILED")};
        };
    }

    // The time recording's reads and stamps of the new person.
    void addTimeRecCommands()
    {
        m_commands["persons"] = [this](const QStringList&) {
            return QStringList{QStringLiteral("PERSONS %1").arg(TTimeRecorder::Persons().size())} + m_ui.texts();
        };
        m_commands["stamp"] = [this](const QStringList& a) {
            const bool stamped = TTimeRecorder::AddEvent(NewPerson, a.value(0).toInt(), QString(), TDateTime::now());
            return QStringList{stamped ? QStringLiteral("STAMPED") : QStringLiteral("FAILED")} + m_ui.texts();
        };
    }

    // The tray collector's commit of an access at a controller and its read of the controller's
    // last committed access.
    void addPassCommands()
    {
        struct NoOutput : IAlarmOutput {
            bool Switch(const tcontrol&, int, int, int) override { return true; }
        };
        static NoOutput output;
        m_passStore = std::make_unique<TPassDbStore>(output, [](const QString&, int) { return DirectionCome; });
        m_commands["commit"] = [this](const QStringList& a) {
            TPassHit hit;
            hit.PassId = QStringLiteral("P");
            hit.Id = NewPerson;
            hit.Event = DirectionCome;
            m_passStore->CommitAccess(
                hit, a.value(0), TDateTime::fromWallClock(QDateTime::fromString(a.value(1), Qt::ISODate)));
            return m_ui.texts();
        };
        m_commands["synced"] = [this](const QStringList& a) {
            TDateTime sync;
            return QStringList{m_passStore->ReadControllerSync(a.value(0), sync)
                                   ? sync.toString(QStringLiteral("yyyy-MM-ddThh:mm"))
                                   : QStringLiteral("NONE")};
        };
    }

    std::unique_ptr<TPassDbStore> m_passStore;
    ScopedScriptedUi m_ui;
    BlockingBoxes m_blocking;
    QStringList m_log;
    QByteArray m_pending;
    std::map<QString, Command> m_commands;
    std::unique_ptr<TPersonEditor> m_editor;
    std::unique_ptr<TFTavCtrl> m_window;
};

// The test's side of a workstation process.
class Workstation {
public:
    // newDatabase: the folder on the server and the file name of the database the first makes.
    Workstation(const QString& role, const QString& computer, const QStringList& arguments,
                const QStringList& newDatabase = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(RoleVariable), role);
        env.insert(QStringLiteral("TAV_COMPUTERNAME"), computer);
        // Each workstation keeps its own settings, ini files and configuration folder.
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("TAV_COMMON_APPDATA"), m_home.filePath(QStringLiteral("common")));
        env.insert(QStringLiteral("TAV_REGISTRY_DIR"), m_home.filePath(QStringLiteral("reg")));
        if (newDatabase.size() == 2) {
            env.insert(QString::fromLatin1(ServerDirVariable), newDatabase[0]);
            env.insert(QString::fromLatin1(ServerFileVariable), newDatabase[1]);
        }
        for (const char* sub : {"ini", "config", "data", "common", "reg", "transfer"})
            QDir().mkpath(m_home.filePath(QString::fromLatin1(sub)));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(),
                        arguments + QStringList{QStringLiteral("INIDIR=") + m_home.filePath(QStringLiteral("ini")),
                                                QStringLiteral("USRID=0")});
        m_started = readAnswer();
    }
    ~Workstation()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QStringList started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }
    // The process killed as by kill -9.
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(10000);
    }
    QStringList ask(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        return readAnswer();
    }
    // "quit": the program ends as it does when its window closes; its exit code.
    int quit()
    {
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString folder(const QString& name) const { return m_home.filePath(name); }

private:
    QStringList readAnswer()
    {
        QDeadlineTimer deadline(AnswerMs);
        QStringList lines;
        for (;;) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line == QLatin1String("END"))
                    return lines;
                lines << line;
            }
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired() ||
                !m_process.waitForReadyRead(int(deadline.remainingTime())))
                return lines << QStringLiteral("NO ANSWER");
        }
    }

    QTemporaryDir m_home;
    QProcess m_process;
    QStringList m_started;
};

// A controller's last protocol entry in the simulator's saved state (index in DemoControllers).
QString lastSimEvent(const ZelSim& sim, int index)
{
    QFile state(sim.dir() + QStringLiteral("/zelsim.json"));
    if (!state.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
    const QJsonArray events = root.value("interfaces").toArray().first().toObject().value("controllers").toArray().at(index)
                                  .toObject().value("events").toArray();
    return events.isEmpty() ? QString() : events.last().toObject().value("text").toString();
}

} // namespace

class TestWorkstations : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServerProcess> m_server;
    std::unique_ptr<DbServiceBesideServer> m_service;
    ZelSim m_sim;
    QString m_ip;
    QString m_file; // the database of the test function

    QStringList rows(const QString& sql)
    {
        TTavBaseDatabase db;
        db.Open(MakeDatabaseName(ServerAddress, m_server->dataDir(), m_file, DatabaseServerPort), ServerPassword);
        const QStringList r = QueryRows(db, sql);
        db.Close();
        return r;
    }
    void exec(const QString& sql)
    {
        TTavBaseDatabase db;
        db.Open(MakeDatabaseName(ServerAddress, m_server->dataDir(), m_file, DatabaseServerPort), ServerPassword);
        ExecStatement(db, sql);
        db.Close();
    }
    QStringList serverArguments() const
    {
        return {QStringLiteral("DBSVR=") + ServerAddress, QStringLiteral("DBDIR=") + m_server->dataDir(),
                QStringLiteral("DBASE=") + m_file};
    }

private slots:
    void initTestCase()
    {
        PrepareTestEngine();
        m_server = std::make_unique<FirebirdServerProcess>(ServerAddress, ServerPassword);
        if (!m_server->ok())
            QSKIP(qPrintable(QStringLiteral("no Firebird server of the test's own: ") + m_server->error()));
        m_service = std::make_unique<DbServiceBesideServer>(ServerAddress, ServerPassword);
        if (!m_service->ok())
            QSKIP("port 41799 of the server's address is in use");
        // The demo's two controllers behind one interface of this test's own.
        m_ip = ZelSim::LoopbackAddress(2);
        QJsonArray controllers;
        for (const demo::DemoController& c : demo::DemoControllers)
            controllers.append(QJsonObject{{"address", c.address}, {"serial", QString::fromLatin1(c.serial)}});
        QVERIFY(m_sim.start(QJsonObject{{"interfaces", QJsonArray{ZelSim::Interface(m_ip, 41796, controllers, "00000001")}}}));
    }

    void cleanupTestCase()
    {
        m_sim.stop();
        m_service.reset();
        m_server.reset();
    }

    void threeWorkstations()
    {
        const QString haupteingang = QString::fromUtf8(demo::DemoControllers[0].zelId);
        const QString controller = m_ip + QStringLiteral("/%1").arg(demo::DemoControllers[0].address);

        // The first: its first start makes the database on the server, then the installation.
        m_file = QStringLiteral("TAV.FDB");
        Workstation first(QStringLiteral("first"), QStringLiteral("PLATZ1"), {QStringLiteral("DBSVR=") + ServerAddress},
                          {m_server->dataDir(), m_file});
        QCOMPARE(first.started(), QStringList{QStringLiteral("STARTED PLATZ1")});
        QVERIFY(QFile::exists(m_server->dataDir() + QLatin1Char('/') + m_file));
        QCOMPARE(first.ask(QStringLiteral("install ") + m_ip), QStringList{QStringLiteral("INSTALLED")});
        QCOMPARE(rows(QStringLiteral("select keynr from tblkey where persid = '%1'").arg(NewPerson)), QStringList{NewKey});
        QCOMPARE(first.ask(QStringLiteral("hold")), QStringList{QStringLiteral("HELD")});

        // The second is refused the person dialog, named after the first's computer ...
        Workstation second(QStringLiteral("second"), QStringLiteral("PLATZ2"), serverArguments());
        QCOMPARE(second.started(), QStringList{QStringLiteral("STARTED PLATZ2")});
        const QStringList refused = second.ask(QStringLiteral("person"));
        QVERIFY2(refused.value(0) == QLatin1String("REFUSED") &&
                     refused.join(u' ').contains(QStringLiteral("Dialog Person ist auf Rechner PLATZ1 in Benutzung.")),
                 qPrintable(refused.join(u'|')));
        // ... while its synchronisation carries the configuration and the person's key to the
        // controllers: the key opens the door of the area.
        const QStringList synced = second.ask(QStringLiteral("sync ") + second.folder(QStringLiteral("transfer")));
        QVERIFY2(synced.size() == 1 && synced.first().startsWith(QStringLiteral("DONE ")) &&
                     synced.first() != QLatin1String("DONE 0"),
                 qPrintable(synced.join(u'|')));
        QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{});
        QCOMPARE(m_sim.control(QStringLiteral("clock %1 2026-06-15T10:00").arg(controller)), QStringLiteral("OK"));
        const auto key = ParseKeyNumber(NewKey);
        QVERIFY(key);
        QCOMPARE(m_sim.control(QStringLiteral("key %1 1 %2").arg(controller, QString::fromLatin1(QByteArray(
                                                                                  reinterpret_cast<const char*>(key->data()), 8)
                                                                                  .toHex()))),
                 QStringLiteral("OK granted"));
        QCOMPARE(lastSimEvent(m_sim, 0), QStringLiteral("ZUTRITT"));

        // The third watches the controllers; the smoke detector of the main entrance (an
        // inverted input, alarm when ON) set to raise its pre-alarm after one second.
        exec(QStringLiteral("update tblportdef set firstalarm = 1, secondalarm = 0 where zelid = '%1' and zelno = 1 "
                            "and input = 'T' and portno = 1")
                 .arg(haupteingang));
        Workstation third(QStringLiteral("third"), QStringLiteral("PLATZ3"), serverArguments());
        QCOMPARE(third.started(), QStringList{QStringLiteral("STARTED PLATZ3")});
        QCOMPARE(third.ask(QStringLiteral("control")), QStringList{QStringLiteral("WATCHING")});
        QCOMPARE(m_sim.control(QStringLiteral("input %1 1 1 2").arg(controller)), QStringLiteral("OK"));
        QStringList alarms;
        QTRY_VERIFY2_WITH_TIMEOUT((alarms = third.ask(QStringLiteral("alarms"))).join(u' ').contains(QStringLiteral("Voralarm")),
                                  qPrintable(alarms.join(u'|')), 30000);
        // Beside the pre-alarm, the line event of the key read before: the demo's readers report
        // who was read there.
        const auto listed = [&alarms](const QString& start) {
            return std::any_of(alarms.cbegin(), alarms.cend(), [&start](const QString& a) { return a.startsWith(start); });
        };
        QVERIFY2(alarms.size() == 2 && listed(haupteingang + QStringLiteral("|Voralarm|")) &&
                     listed(haupteingang + QLatin1Char('|') + NewPerson + QLatin1Char('|')),
                 qPrintable(alarms.join(u'|')));
        QCOMPARE(third.ask(QStringLiteral("screenshot " TAV_BINARY_DIR "/workstations-tavcontrol.png")),
                 QStringList{QStringLiteral("SAVED")});
        // The rows are the third's, under its computer's name; no other workstation wrote any.
        QCOMPARE(rows(QStringLiteral("select distinct zelid, actionfield, userid, station from tblalarm order by actionfield")),
                 (QStringList{haupteingang + QLatin1Char('|') + NewPerson + QStringLiteral("|ADMIN|PLATZ3"),
                              haupteingang + QStringLiteral("|Voralarm|ADMIN|PLATZ3")}));

        // The second fetches the protocols; the first's query shows its person's entry.
        const QStringList fetched = second.ask(QStringLiteral("fetch ") + second.folder(QStringLiteral("transfer")));
        QVERIFY2(fetched.size() == 1 && fetched.first() == QStringLiteral("DONE %1").arg(std::size(demo::DemoControllers)),
                 qPrintable(fetched.join(u'|')));
        const QStringList query = first.ask(QStringLiteral("query"));
        QVERIFY2(query.contains(haupteingang + QLatin1Char('|') + NewPerson + QStringLiteral("|ZUTRITT")),
                 qPrintable(query.join(u'|')));

        // OK in the first's person dialog saves the change it held through all this; then the
        // second gets the dialog.
        QCOMPARE(first.ask(QStringLiteral("release")), QStringList{QStringLiteral("RELEASED")});
        QCOMPARE(rows(QStringLiteral("select remark from tblperson where persid = '%1'").arg(NewPerson)),
                 QStringList{QStringLiteral("Ausweis verlängert")});
        // The second's run took the key tables the held change had queued before the change was
        // visible to it: the save queues them again for the next run.
        QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
                 (QStringList{haupteingang + QStringLiteral("|2"),
                              QString::fromUtf8(demo::DemoControllers[1].zelId) + QStringLiteral("|2")}));
        QCOMPARE(second.ask(QStringLiteral("person")), QStringList{QStringLiteral("LOCKED")});

        QCOMPARE(third.quit(), 0);
        QCOMPARE(second.quit(), 0);
        QCOMPARE(first.quit(), 0);
        // Every workstation detached from the server when it ended.
        QCOMPARE(rows(QStringLiteral("select count(*) from mon$attachments where mon$remote_protocol is not null "
                                     "and mon$attachment_id <> current_connection and mon$remote_process is not null "
                                     "and mon$system_flag = 0")),
                 QStringList{QStringLiteral("0")});
    }

    // A workstation killed while it holds the person dialog with an unsaved change: the server
    // drops its attachment and the change with it; the dialog lock stays and names it, so
    // another workstation is refused until "Dialogsperre aufheben", and then saves the person
    // without meeting a lock the killed one left.
    void killedWorkstation()
    {
        m_file = QStringLiteral("KILL.FDB");
        Workstation first(QStringLiteral("first"), QStringLiteral("PLATZ1"), {QStringLiteral("DBSVR=") + ServerAddress},
                          {m_server->dataDir(), m_file});
        QCOMPARE(first.started(), QStringList{QStringLiteral("STARTED PLATZ1")});
        QCOMPARE(first.ask(QStringLiteral("install ") + m_ip), QStringList{QStringLiteral("INSTALLED")});
        QCOMPARE(first.ask(QStringLiteral("hold")), QStringList{QStringLiteral("HELD")});
        Workstation second(QStringLiteral("second"), QStringLiteral("PLATZ2"), serverArguments());
        QCOMPARE(second.started(), QStringList{QStringLiteral("STARTED PLATZ2")});

        const QString attached = QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1").arg(first.pid());
        QCOMPARE(rows(attached), QStringList{QStringLiteral("1")});
        first.kill();
        QTRY_COMPARE_WITH_TIMEOUT(rows(attached), QStringList{QStringLiteral("0")}, 30000);
        const QString remark = QStringLiteral("select coalesce(remark, '') from tblperson where persid = '%1'").arg(NewPerson);
        QCOMPARE(rows(remark), QStringList{QString()});

        const QStringList refused = second.ask(QStringLiteral("person Nachgetragen"));
        QVERIFY2(refused.value(0) == QLatin1String("REFUSED") &&
                     refused.join(u' ').contains(QStringLiteral("Dialog Person ist auf Rechner PLATZ1 in Benutzung.")),
                 qPrintable(refused.join(u'|')));
        QCOMPARE(second.ask(QStringLiteral("unlock")), QStringList{QStringLiteral("UNLOCKED")});
        QCOMPARE(second.ask(QStringLiteral("person Nachgetragen")), (QStringList{QStringLiteral("LOCKED"), QStringLiteral("SAVED")}));
        QCOMPARE(rows(remark), QStringList{QStringLiteral("Nachgetragen")});
        QCOMPARE(second.quit(), 0);
    }

    // The server stopped and started again under a watching control centre whose message boxes
    // block as the real ones do: an input switched while it is away raises its pre-alarm and its
    // main alarm on time, and a key read then shows its line event, with no box on their way; the
    // window says the database is away (state line and tree) and, once it is back, that it is
    // back; the kept rows and the row of an input switched afterwards are each stored once.
    void serverRestartUnderControlCentre()
    {
        const QString haupteingang = QString::fromUtf8(demo::DemoControllers[0].zelId);
        const QString controller = m_ip + QStringLiteral("/%1").arg(demo::DemoControllers[0].address);
        m_file = QStringLiteral("CONTROL.FDB");
        {
            Workstation first(QStringLiteral("first"), QStringLiteral("PLATZ1"), {QStringLiteral("DBSVR=") + ServerAddress},
                              {m_server->dataDir(), m_file});
            QCOMPARE(first.started(), QStringList{QStringLiteral("STARTED PLATZ1")});
            QCOMPARE(first.ask(QStringLiteral("install ") + m_ip), QStringList{QStringLiteral("INSTALLED")});
            QCOMPARE(first.quit(), 0);
        }
        // The smoke detector (input 1) of the main entrance raises its pre-alarm after one second
        // and its main alarm one second later; the door contact (input 0, here alarming when ON)
        // its pre-alarm after one second.
        exec(QStringLiteral("update tblportdef set firstalarm = 1, secondalarm = 1 where zelid = '%1' and zelno = 1 "
                            "and input = 'T' and portno = 1")
                 .arg(haupteingang));
        exec(QStringLiteral("update tblportdef set alarmstate = 2, firstalarm = 1, secondalarm = 0 where zelid = '%1' "
                            "and zelno = 1 and input = 'T' and portno = 0")
                 .arg(haupteingang));
        Workstation third(QStringLiteral("third"), QStringLiteral("PLATZ3"), serverArguments());
        QCOMPARE(third.started(), QStringList{QStringLiteral("STARTED PLATZ3")});
        QCOMPARE(third.ask(QStringLiteral("control")), QStringList{QStringLiteral("WATCHING")});
        QCOMPARE(third.ask(QStringLiteral("block")), QStringList{QStringLiteral("BLOCKING")});
        const auto alarmsOf = [&](const QString& step, const QString& port) {
            return third.ask(QStringLiteral("alarms")).filter(QLatin1Char('|') + step + QLatin1Char('|')).filter(port).size();
        };
        // A time-recording workstation beside it.
        Workstation timerec(QStringLiteral("timerec"), QStringLiteral("PLATZ4"), serverArguments());
        QCOMPARE(timerec.started(), QStringList{QStringLiteral("STARTED PLATZ4")});
        const QStringList persons = timerec.ask(QStringLiteral("persons"));
        QVERIFY2(persons.size() == 1 && persons.first() != QLatin1String("PERSONS 0"), qPrintable(persons.join(u'|')));
        // And a tray collector, whose access at the main entrance is committed.
        Workstation pass(QStringLiteral("pass"), QStringLiteral("PLATZ5"), serverArguments());
        QCOMPARE(pass.started(), QStringList{QStringLiteral("STARTED PLATZ5")});
        QCOMPARE(pass.ask(QStringLiteral("commit %1 2026-06-15T10:00").arg(haupteingang)), QStringList{});
        QCOMPARE(pass.ask(QStringLiteral("synced ") + haupteingang), QStringList{QStringLiteral("2026-06-15T10:00")});

        m_server->stop();
        // A case that fails from here on leaves the server running for the next.
        const auto restart = qScopeGuard([this] {
            if (!m_server->running())
                m_server->start();
        });
        // A stamp while the server is away is not claimed saved.
        const QStringList lost = timerec.ask(QStringLiteral("stamp 1"));
        QVERIFY2(lost.value(0) == QLatin1String("FAILED") && lost.join(u' ').contains(QStringLiteral("Keine Verbindung zur Datenbank")),
                 qPrintable(lost.join(u'|')));
        const QStringList passLost = pass.ask(QStringLiteral("commit %1 2026-06-15T10:30").arg(haupteingang));
        QVERIFY2(passLost.join(u' ').contains(QStringLiteral("Keine Verbindung zur Datenbank")), qPrintable(passLost.join(u'|')));
        QCOMPARE(m_sim.control(QStringLiteral("input %1 1 1 2").arg(controller)), QStringLiteral("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(alarmsOf(QStringLiteral("Hauptalarm"), QStringLiteral("|Rauchmelder|")), 1, 30000);
        QCOMPARE(alarmsOf(QStringLiteral("Voralarm"), QStringLiteral("|Rauchmelder|")), 1);
        // The key of the new person read at the main entrance: its line event is listed.
        const auto key = ParseKeyNumber(NewKey);
        QVERIFY(key);
        const QString keyHex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key->data()), 8).toHex());
        QCOMPARE(m_sim.control(QStringLiteral("key %1 1 %2 grant").arg(controller, keyHex)), QStringLiteral("OK granted"));
        QTRY_COMPARE_WITH_TIMEOUT(third.ask(QStringLiteral("alarms")).filter(haupteingang + QStringLiteral("||")).size(), 1, 30000);
        const QString away = QStringLiteral("Keine Verbindung zur Datenbank");
        QStringList state;
        QTRY_COMPARE_WITH_TIMEOUT((state = third.ask(QStringLiteral("state"))).mid(1),
                                  (QStringList{QStringLiteral("TREE ") + away, QStringLiteral("MARKED Haupteingang")}), 30000);
        QCOMPARE(third.ask(QStringLiteral("screenshot " TAV_BINARY_DIR "/workstations-tavcontrol-away.png")),
                 QStringList{QStringLiteral("SAVED")});
        QCOMPARE(third.ask(QStringLiteral("boxes")), QStringList{});

        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QTRY_COMPARE_WITH_TIMEOUT((state = third.ask(QStringLiteral("state"))).mid(0, 2),
                                  (QStringList{QStringLiteral("STATE Verbindung zur Datenbank wiederhergestellt"),
                                               QStringLiteral("TREE -")}),
                                  30000);
        const QString stored = QStringLiteral("select portno, actionfield, station, count(*) from tblalarm "
                                              "group by portno, actionfield, station order by portno, actionfield");
        QCOMPARE(rows(stored), (QStringList{QStringLiteral("-1|") + NewPerson + QStringLiteral("|PLATZ3|1"),
                                            QStringLiteral("1|Hauptalarm|PLATZ3|1"), QStringLiteral("1|Voralarm|PLATZ3|1")}));
        QCOMPARE(m_sim.control(QStringLiteral("input %1 1 0 2").arg(controller)), QStringLiteral("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(alarmsOf(QStringLiteral("Voralarm"), QStringLiteral("|Tür Haupteingang|")), 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(rows(stored),
                                  (QStringList{QStringLiteral("-1|") + NewPerson + QStringLiteral("|PLATZ3|1"),
                                               QStringLiteral("0|Voralarm|PLATZ3|1"), QStringLiteral("1|Hauptalarm|PLATZ3|1"),
                                               QStringLiteral("1|Voralarm|PLATZ3|1")}),
                                  10000);
        QCOMPARE(alarmsOf(QStringLiteral("Voralarm"), QStringLiteral("|Rauchmelder|")), 1);
        QCOMPARE(third.ask(QStringLiteral("boxes")), QStringList{});
        // The time recording's next actions after the restart work.
        QCOMPARE(timerec.ask(QStringLiteral("persons")), persons);
        QCOMPARE(timerec.ask(QStringLiteral("stamp 1")), QStringList{QStringLiteral("STAMPED")});
        QCOMPARE(rows(QStringLiteral("select count(*) from tblevent where persid = '%1'").arg(NewPerson)),
                 QStringList{QStringLiteral("1")});
        QCOMPARE(timerec.quit(), 0);
        QCOMPARE(pass.ask(QStringLiteral("synced ") + haupteingang), QStringList{QStringLiteral("2026-06-15T10:00")});
        QCOMPARE(pass.ask(QStringLiteral("commit %1 2026-06-15T11:00").arg(haupteingang)), QStringList{});
        QCOMPARE(pass.ask(QStringLiteral("synced ") + haupteingang), QStringList{QStringLiteral("2026-06-15T11:00")});
        QCOMPARE(pass.quit(), 0);
        QCOMPARE(third.quit(), 0);
    }

    void serverRestart()
    {
        m_file = QStringLiteral("RESTART.FDB");
        Workstation first(QStringLiteral("first"), QStringLiteral("PLATZ1"), {QStringLiteral("DBSVR=") + ServerAddress},
                          {m_server->dataDir(), m_file});
        QCOMPARE(first.started(), QStringList{QStringLiteral("STARTED PLATZ1")});
        QCOMPARE(first.ask(QStringLiteral("install ") + m_ip), QStringList{QStringLiteral("INSTALLED")});
        Workstation second(QStringLiteral("second"), QStringLiteral("PLATZ2"), serverArguments());
        QCOMPARE(second.started(), QStringList{QStringLiteral("STARTED PLATZ2")});
        const QStringList persons = second.ask(QStringLiteral("persons"));
        const int count = rows(QStringLiteral("select count(*) from tblperson")).value(0).toInt();
        QVERIFY2(count > 1 && persons.size() == count + 1 && persons.contains(QStringLiteral("Paul|Neumann")),
                 qPrintable(persons.join(u'|')));
        QCOMPARE(first.ask(QStringLiteral("hold")), QStringList{QStringLiteral("HELD")});

        m_server->stop();
        const auto restart = qScopeGuard([this] {
            if (!m_server->running())
                m_server->start();
        });
        // The page read while the server is away says so, with no row as if there were none.
        const QStringList away = second.ask(QStringLiteral("persons"));
        QVERIFY2(away.size() >= 3 && away[1] == ReadFailedText + QLatin1Char('|') &&
                     away.mid(2).join(u' ').contains(DatabaseUnreachableText),
                 qPrintable(away.join(u'|')));
        QVERIFY2(m_server->start(), qPrintable(m_server->error()));

        // Back: the same program lists every person again.
        QCOMPARE(second.ask(QStringLiteral("persons")), persons);
        // The change the first held was lost with the server: OK says so in one box, in words
        // and without the engine's text, and the dialog is freed all the same.
        const QStringList released = first.ask(QStringLiteral("release"));
        QVERIFY2(released.size() == 2 && released[0] == QLatin1String("FAILED") &&
                     QString(released[1]).replace(QChar(13), QLatin1Char('|')) ==
                         QStringLiteral("Datensatz nicht gespeichert|Die Verbindung zur Datenbank war unterbrochen.|"
                                        "Die Änderungen wurden nicht gespeichert."),
                 qPrintable(released.join(u'|')));
        const QString remark = QStringLiteral("select coalesce(remark, '') from tblperson where persid = '%1'").arg(NewPerson);
        QCOMPARE(rows(remark), QStringList{QString()});
        // The other workstation's next actions work: the dialog lock, and a save.
        QCOMPARE(second.ask(QStringLiteral("person Nachgetragen")), (QStringList{QStringLiteral("LOCKED"), QStringLiteral("SAVED")}));
        QCOMPARE(rows(remark), QStringList{QStringLiteral("Nachgetragen")});
        QCOMPARE(second.quit(), 0);
        QCOMPARE(first.quit(), 0);
    }

    // The server's engine writes into the machine's engine log: the database's character sets
    // found their module in the server's own root, so the runs above added nothing there.
    void machineEngineLogUntouched()
    {
        QFile log(QStringLiteral("/var/log/firebird/firebird3.0.log"));
        if (!log.open(QIODevice::ReadOnly))
            QSKIP("the machine's engine log cannot be read here");
        QVERIFY2(!log.readAll().contains("Can't load INTL module '" + QFile::encodeName(m_server->root())),
                 qPrintable(m_server->root()));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString role = qEnvironmentVariable(RoleVariable);
    if (!role.isEmpty()) {
        WorkstationRunner runner;
        return runner.run(role);
    }
    TestWorkstations test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workstations.moc"
