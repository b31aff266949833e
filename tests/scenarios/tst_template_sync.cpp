// A controller saved as a template, a new controller made from it, assigned to the network and
// synchronised: the simulated new controller at address 0 gets an address and receives hw.cfg
// carrying the new name, a key table and the summer-time rule, and its queue row goes.
#include "controllers/configtool.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "controllers/zelsetup.h"
#include "tests/controllers/gateeditorfixture.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

using namespace tav;
using namespace tavtest;
using namespace gateeditortest;

class TestTemplateSync : public QObject {
    Q_OBJECT
    Fixture f;
    ZelSim sim;

private slots:
    void templateToSynchronisedController()
    {
        QVERIFY(f.setUp());
        const QString ip = ZelSim::LoopbackAddress(11);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 0}, {"serial", "0000000000000777"}, {"syncId", QString(kSyncId.toHex())}}})};
        QVERIFY(sim.start(cfg));
        TTavikApi::SetSleepFunction([](int) {});
        InsertZelNetNetwork("NET", ip);

        QVERIFY(f.importController("ZA", json(kControllerB)));
        f.ui->pushAnswer(QString("Vorlage"));
        QVERIFY(SaveControllerAsTemplate(*f.editor, "ZA"));
        QVERIFY(ApplyControllerFolder(*f.editor, JoinPath(GetTemplateDir(), "Vorlage.zel"), "NEU", false));
        Fixture::exec("update tblzel set zoneid = 'NET' where zelid = 'NEU'");
        ClientDatabase->Commit(transdlg);
        f.editor.reset();

        QTemporaryDir work;
        TSyncOptions options;
        options.folder = work.path();
        options.showProgress = false;
        const bool synced = RunSynchronisation({TSyncRow{"NEU", TodoConfiguration}}, options, nullptr, 0);
        TTavikApi::SetSleepFunction(nullptr);
        const QStringList address = f.db->rows("select address from tblzel where zelid = 'NEU'");
        QVERIFY(synced);
        QCOMPARE(address.size(), 1);
        QVERIFY(address.first().toInt() > 0);
        const QString ctl = ip + "/" + address.first();
        const QString hwCfg = sim.control("get " + ctl + " file HW.CFG");
        QVERIFY2(hwCfg.startsWith("OK "), qPrintable(hwCfg));
        const QByteArray bytes = QByteArray::fromHex(hwCfg.mid(3).toLatin1());
        QCOMPARE(bytes.size(), 1200);
        QCOMPARE(bytes.left(5), QByteArray("cNEU\0", 5));
        const QString ktc = sim.control("get " + ctl + " file KTC.CFG");
        QVERIFY2(ktc.startsWith("OK "), qPrintable(ktc + " / " + QDir(sim.dir() + "/0000000000000777").entryList(QDir::Files).join(",")));
        QVERIFY(sim.control("get " + ctl + " file SW.CFG").startsWith("OK "));
        // the complete configuration succeeded, so its queue row is gone; the template's source
        // was never synchronised and keeps its own
        QCOMPARE(f.db->rows("select zelid, actionfield from tbltodo order by zelid"), QStringList{"ZA|1"});
        sim.stop();
        f.tearDown();
    }
};

QTEST_MAIN(TestTemplateSync)
#include "tst_template_sync.moc"
