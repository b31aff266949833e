// Anti-passback on the demo installation, as a user walks it: the demo database made by the demo's
// own set-up, a pass made in the pass configuration (come reader at "Haupteingang", go reader at
// "Lager", persons of the demo), OK deploying it through the service keeper, which starts the
// daemon Turnward with the command demo/run gives it, and then the simulated controllers asking
// for permits: a person of the pass is let in once and refused the second time at the come
// reader, let out at the go reader and in again; a person outside the pass is no business of it.
#include "antipassback/passconfig.h"
#include "antipassback/passeditor.h"
#include "demo/demodata.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/servicekeeper.h"
#include "tests/scenarios/servicekeeperprocess.h"
#include "tests/scenarios/turnwardsetup.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"
#include "tests/support/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <memory>

using namespace tav;
using tavtest::ServiceKeeperProcess;
using tavtest::TurnwardWaitMs;
using tavtest::ZelSim;

namespace {
const QString kPass = QStringLiteral("Eingang");
// A reader of each demo controller: the first one, the simulator's line 1.
const QString kReader = QStringLiteral("Leser 1");

const demo::DemoPerson& demoPerson(demo::DemoLink link)
{
    for (const demo::DemoPerson& p : demo::DemoPersons)
        if (p.link == link)
            return p;
    return demo::DemoPersons[0];
}

// The person's transponder as the simulator's key command takes it.
QString keyHex(const demo::DemoPerson& p)
{
    const auto bytes = ParseKeyNumber(QString::fromLatin1(p.keyNr));
    return bytes ? QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes->data()), 8).toHex()) : QString();
}
} // namespace

class DemoPassScenario : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    std::unique_ptr<test::ScopedDbService> m_service;
    ZelSim sim;
    ServiceKeeperProcess keeper;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QString m_ip;

    QString path(const QString& rel) const { return root.filePath(rel); }
    QString controller(int index) const { return m_ip + QStringLiteral("/%1").arg(demo::DemoControllers[index].address); }

    std::unique_ptr<IPassServiceKeeper> client()
    {
        tservicekeeper::Options o;
        o.certDir = path("prog");
        o.port = keeper.port();
        return MakePassServiceKeeper(QStringLiteral("127.0.0.1"), o);
    }

    QString present(int index, const demo::DemoPerson& p)
    {
        return sim.present(controller(index), keyHex(p), [](int ms) { QThread::msleep(ulong(ms)); }, TurnwardWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        for (const char* sub : {"prog", "data", "config", "common", "reg", "db"})
            QVERIFY(QDir().mkpath(path(QString::fromLatin1(sub))));
        // The program folder as the build makes it (no sys.ini: no company), the daemon in it.
        QVERIFY(QFile::copy(ZelSim::BinDir() + "/Turnward", path("prog/Turnward")));
        QVERIFY(QFile::copy(ZelSim::BinDir() + "/libtavapinet.so", path("prog/libtavapinet.so")));
        // The folders demo/run gives every program, the daemon too (the keeper passes them on).
        qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        qputenv("TAV_COMMON_APPDATA", path("common").toLocal8Bit());
        qputenv("TAV_REGISTRY_DIR", path("reg").toLocal8Bit());
        SetSpecialFolder(SpecialFolder::Program, path("prog"));
        SetSpecialFolder(SpecialFolder::AppData, path("data"));
        SetSpecialFolder(SpecialFolder::CommonAppData, path("common"));
        SetRegistryFolders(path("reg"), path("reg"));

        test::PrepareTestEngine();
        m_ui = std::make_unique<ScopedScriptedUi>();
        m_service = std::make_unique<test::ScopedDbService>();
        QVERIFY(m_service->ok());

        // The simulator's default installation (demo/run starts it without a configuration) on
        // a loopback address of this test.
        m_ip = ZelSim::LoopbackAddress(2);
        QJsonArray controllers;
        for (const demo::DemoController& c : demo::DemoControllers)
            controllers.append(QJsonObject{{"address", c.address}, {"serial", QString::fromLatin1(c.serial)}});
        QJsonObject ifc = ZelSim::Interface(m_ip, 41796, controllers, "00000001");
        ifc["commandPort"] = 41797;
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}}));
        // Its controllers have been switched on: each protocol begins with the start.
        for (int i = 0; i < 2; ++i)
            QVERIFY(sim.control(QStringLiteral("event %1 32 Neustart").arg(controller(i))).startsWith("OK"));

        ClientDatabase = new TTavClientDatabase();
        QString error;
        QVERIFY2(demo::CreateDemoDatabase(path("db"), QStringLiteral("DEMO.FDB"), m_ip, error),
                 qPrintable(error + " / " + m_ui->texts().join(" / ")));

        // The keeper as demo/run starts it; it makes its certificate pair in the program folder,
        // where both the daemon and the configuration program find it.
        QVERIFY(keeper.start(path("keeper"), path("prog"),
                             {"--alluser", path("common"), "--service",
                              AntipassbackServiceName + "=" + path("prog/Turnward") + " SVCNAME=" + AntipassbackServiceName}));
        QVERIFY(test::WriteTestFile(path("prog/CommParam.ini"),
                                    "[Ports]\r\nServiceKeeperPort=" + QByteArray::number(keeper.port()) + "\r\n"));
    }

    void cleanupTestCase()
    {
        if (keeper.port() && client()->ServiceStatus(AntipassbackServiceName) == 0)
            client()->StopService(AntipassbackServiceName);
        keeper.stop();
        sim.stop();
        delete ClientDatabase;
        ClientDatabase = nullptr;
        m_service.reset();
        m_ui.reset();
        SetRegistryFolders(QString(), QString());
        SetSpecialFolder(SpecialFolder::Program, QString());
        SetSpecialFolder(SpecialFolder::AppData, QString());
        SetSpecialFolder(SpecialFolder::CommonAppData, QString());
    }

    // "Neu", a come reader at the main entrance and a go reader at the store, two persons of the
    // demo, OK: the configuration reaches the data folder and the keeper runs the daemon.
    void passDeployed()
    {
        TPassEditor editor(0);
        editor.Begin();
        QVERIFY(!TPassEditor::CheckNewPass(kPass, 1).refused());
        QVERIFY(editor.AddPass(TNewPass{kPass, 1, 0}));

        // Both demo controllers offer their readers.
        QStringList offered;
        const auto lineOf = [&](const QString& zelId) {
            for (const TPassController& c : editor.LineTree(kPass))
                if (c.zelId == zelId)
                    for (const TPassLine& l : c.lines)
                        if (l.name == kReader)
                            return l.lineNo;
            return -1;
        };
        for (const TPassController& c : editor.LineTree(kPass))
            offered << c.zelId + ":" + QString::number(c.lines.size());
        QCOMPARE(offered, QStringList({"Haupteingang:4", "Lager:4"}));
        const QString come = QString::fromUtf8(demo::DemoControllers[0].zelId);
        const QString go = QString::fromUtf8(demo::DemoControllers[1].zelId);
        QCOMPARE(editor.CycleDirection(kPass, come, lineOf(come), 0), 1);
        QCOMPARE(editor.CycleDirection(kPass, go, lineOf(go), 0), 1);
        QCOMPARE(editor.CycleDirection(kPass, go, lineOf(go), 1), 2);

        for (demo::DemoLink link : {demo::DemoLink::Group, demo::DemoLink::Personal}) {
            const QString id = QString::fromUtf8(demoPerson(link).persid);
            bool found = false;
            for (const TPassMember& m : editor.Available(kPass))
                if (m.type == PassPersonType && m.id == id)
                    found = editor.Assign(kPass, m);
            QVERIFY2(found, qPrintable(id));
        }

        const auto keeperClient = client();
        QCOMPARE(keeperClient->ServiceStatus(AntipassbackServiceName), 1);
        m_ui->clear();
        m_ui->pushAnswer(true); // restart the service with the new configuration
        QTemporaryDir folder;
        TPassEditor::OkContext ctx;
        ctx.plantPassword = QStringLiteral("0");
        ctx.useStartValues = false;
        ctx.configFolder = folder.path();
        ctx.keeper = keeperClient.get();
        QVERIFY2(editor.Ok(ctx), qPrintable(m_ui->texts().join(" / ")));
        QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList());

        QByteArray plain;
        QVERIFY(DecryptConfigFile(path("common/AntipassbackService/AntipassbackService.cfg"), plain,
                                  PassKeyFromPassword(PassConfigPassword)));
        for (demo::DemoLink link : {demo::DemoLink::Group, demo::DemoLink::Personal})
            QVERIFY(plain.contains(demoPerson(link).keyNr));
        QVERIFY(!plain.contains(demoPerson(demo::DemoLink::None).keyNr));
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (keeperClient->ServiceStatus(AntipassbackServiceName) != 0 && !deadline.hasExpired())
            QThread::msleep(50);
        QCOMPARE(keeperClient->ServiceStatus(AntipassbackServiceName), 0);
    }

    // The readers ask for permits: in once, refused the second time, out, in again.
    void admittedOnceRefusedTwice()
    {
        for (int i = 0; i < 2; ++i)
            QVERIFY(sim.control(QStringLiteral("permitmode %1 1 on").arg(controller(i))).startsWith("OK"));
        const QString admitted = QStringLiteral("65535,65535");
        const QString refused = QStringLiteral("65535,0");
        const demo::DemoPerson& anna = demoPerson(demo::DemoLink::Group);
        const demo::DemoPerson& lena = demoPerson(demo::DemoLink::Personal);
        const demo::DemoPerson& joerg = demoPerson(demo::DemoLink::None);
        const struct {
            int controller;
            const demo::DemoPerson& person;
            QString answer;
        } steps[] = {
            {0, anna, admitted}, {0, anna, refused},  {1, anna, admitted}, {0, anna, admitted},
            {0, lena, admitted}, {0, lena, refused},  {0, joerg, admitted}, {0, joerg, admitted},
        };
        int n = 0;
        for (const auto& s : steps) {
            ++n;
            QVERIFY2(present(s.controller, s.person) == s.answer,
                     qPrintable(QStringLiteral("step %1: %2 at %3").arg(n).arg(QString::fromUtf8(s.person.persid),
                                                                              controller(s.controller))));
        }
    }
};

QTEST_GUILESS_MAIN(DemoPassScenario)
#include "tst_demopass.moc"
