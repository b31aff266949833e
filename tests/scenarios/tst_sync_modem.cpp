// The synchronisation run over a dialled line: a controller on a modem network is reached through
// the modem simulator, whose call is passed through to a serial line of the controller simulator.
// The key table arrives, the protocol is fetched and stored, the call is hung up at the end, and
// the call-back number is given to the controller once.
#include "controllers/deviceapi.h"
#include "controllers/modem.h"
#include "controllers/protocolfetch.h"
#include "controllers/protocolfetchsync.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "tests/scenarios/modemsimprocess.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

using namespace tav;
using tavtest::ZelSim;
using ModemSim = tavtest::ModemSimProcess;

class SyncModem : public tavtest::SyncFixture {
    Q_OBJECT

    ZelSim lineSim;
    std::unique_ptr<ModemSim> modem;
    std::shared_ptr<TTapi> line;

    // The state of the controller on the serial line.
    QJsonObject lineController()
    {
        QFile state(lineSim.dir() + QStringLiteral("/zelsim.json"));
        if (!state.open(QIODevice::ReadOnly))
            return {};
        const QJsonObject root = QJsonDocument::fromJson(state.readAll()).object();
        return root.value("lines").toArray().first().toObject().value("controllers").toArray().at(0).toObject();
    }
    bool runWithFetch(const QList<TSyncRow>& rows)
    {
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        options.detailedLog = true;
        return RunSynchronisation(rows, options, SyncProtocolFetch(), 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startFixture(33));
        // The device API's waits (the dialling's among them) at a fortieth of real time: the
        // modem's answers arrive in real time.
        TTavikApi::SetSleepFunction([](int ms) { QThread::usleep(ulong(ms) * 25); });
        QJsonObject cfg;
        cfg["lines"] = QJsonArray{QJsonObject{
            {"name", "COM4"},
            {"controllers", QJsonArray{QJsonObject{{"address", 6},
                                                   {"serial", "0000000000000606"},
                                                   {"syncId", QString::fromLatin1(tavtest::syncfixture::kSyncId.toHex())}}}}}};
        QVERIFY(lineSim.start(cfg));
        qputenv("TAVSIM_DIR", QFile::encodeName(lineSim.dir()));
        // The operator's answer to the question before a protocol is fetched.
        SetProtocolQuestion([](const TTimedQuestion&) { return true; });
    }
    void cleanupTestCase()
    {
        SetProtocolQuestion(nullptr);
        TTavikApi::SetModemLine(nullptr);
        lineSim.stop();
        stopFixture();
    }
    void init()
    {
        resetFixture();
        m_db->clearTables({"tblmodem", "tblalarmprot"});
        modem = std::make_unique<ModemSim>();
        QVERIFY(modem->start(lineSim.dir() + "/COM4", {"--number", "0815"}));
        line = std::make_shared<TTapi>(QStringList{modem->device()});
        line->SetGuardTime(2);
        QVERIFY(line->Create(QStringLiteral("TAVIK_DFUE")));
        TTavikApi::SetModemLine(line);
        SetDefaultInt(QStringLiteral("ModemPort"), int(TTapi::PermanentLineId(modem->device())));
        SetDefaultBool(QStringLiteral("CallBackAllowed"), false);
        exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('DFU', 0, 'Filiale', '')"));
        exec(QStringLiteral("insert into tblmodem (name, nummer, callback, callbacknr, amtsholung, inistr, pulse, "
                            "atstring) values ('Filiale', '0815', 'F', 'NoEntry', 'NoEntry', 'NoEntry', 'F', 'NoEntry')"));
        controller(QStringLiteral("Z6"), 6, QStringLiteral("0000000000000606"), QStringLiteral("DFU"));
    }
    void cleanup()
    {
        TTavikApi::SetModemLine(nullptr);
        line.reset();
        modem.reset();
        endTest();
    }

    // A key table and a protocol fetch over one call: both reach the controller on the line,
    // their rows leave the queue, the fetched alarm is stored, and the call ends.
    void keyTableAndProtocolOverTheCall()
    {
        QCOMPARE(lineSim.control(QStringLiteral("event COM4/6 16 line=1 Ueberfall")), QStringLiteral("OK"));
        QVERIFY(AddTodo(QStringLiteral("Z6"), TodoKeyTable));
        QVERIFY2(runWithFetch({{"Z6", TodoFetchProtocol}, {"Z6", TodoKeyTable}}), qPrintable(log.join('\n')));
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(lineController().value("traName").toString(), QStringLiteral("KTC.CFG"));
        QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblalarmprot where zelid = 'Z6' and text = 'Ueberfall'")),
                 QStringList{"1"});
        const QStringList calls = modem->log();
        QCOMPARE(calls.count(QStringLiteral("DIAL 0815")), 1);
        QVERIFY2(calls.contains(QStringLiteral("< CONNECT 9600")), qPrintable(calls.join(" / ")));
        QVERIFY2(calls.indexOf(QStringLiteral("> ATH0")) > calls.indexOf(QStringLiteral("< CONNECT 9600")),
                 qPrintable(calls.join(" / ")));
        // No call-back number without the setting.
        QCOMPARE(m_db->rows(QStringLiteral("select callbacknr, atstring from tblmodem")), QStringList{"NoEntry|NoEntry"});
    }

    // A network whose number the modem does not reach keeps its rows.
    void unansweredCallKeepsTheRows()
    {
        exec(QStringLiteral("update tblmodem set nummer = '4711'"));
        QVERIFY(AddTodo(QStringLiteral("Z6"), TodoKeyTable));
        runWithFetch(allRows());
        QCOMPARE(queue(), QStringList{"Z6|2"});
        QVERIFY(!modem->log().contains(QStringLiteral("< CONNECT 9600")));
    }

    // With call-back allowed, the dial string of the installation's call-back number goes to the
    // controller after the call is up and is kept with the modem entry; the next call finds it
    // there and does not send it again.
    void callbackNumberGivenOnce()
    {
        SetDefaultBool(QStringLiteral("CallBackAllowed"), true);
        SetDefault(QStringLiteral("CallBackNumber"), QStringLiteral("030123"));
        exec(QStringLiteral("update tblmodem set amtsholung = '0W'"));
        for (int round = 0; round < 2; ++round) {
            QVERIFY(AddTodo(QStringLiteral("Z6"), TodoKeyTable));
            QVERIFY2(runWithFetch(allRows()), qPrintable(log.join('\n')));
            QVERIFY(queue().isEmpty());
            QVERIFY2(m_db->rows(QStringLiteral("select callbacknr, atstring from tblmodem")) ==
                         QStringList{"030123|ATDT0W030123"},
                     qPrintable(log.join('\n')));
            QCOMPARE(log.filter(QStringLiteral("Neue Callbacknummer")).size(), 1);
            QCOMPARE(lineController().value("callNumber").toString(), QStringLiteral("ATDT0W030123\r"));
        }
        SetDefaultBool(QStringLiteral("CallBackAllowed"), false);
    }
};

QTEST_MAIN(SyncModem)
#include "tst_sync_modem.moc"
