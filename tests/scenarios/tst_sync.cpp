// The synchronisation run against the simulated controllers: queued key tables reach the
// controller and leave the queue; a controller that cannot be reached, or whose action fails,
// keeps its rows for the next run, and so does a row queued again while the run carried it out.
#include "controllers/deviceapi.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "outside/tavapifile/tavapifile.h"
#include "tests/support/commitfailure.h"
#include "tests/support/testdb.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedCommitFailure;
using tavtest::ZelSim;

class SyncRun : public tavtest::SyncFixture {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startFixture(31)); }
    void cleanupTestCase() { stopFixture(); }
    void init() { resetFixture(); }
    void cleanup() { endTest(); }

    // Key tables queued for two controllers of one network both arrive; their rows leave the
    // queue, and an empty stored serial number is filled in from the controller.
    void keyTablesReachControllers()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QString());
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        QVERIFY(AddTodo(QStringLiteral("Z2"), TodoKeyTable));
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("KTC.CFG"));
        QCOMPARE(simController(1).value("traName").toString(), QStringLiteral("KTC.CFG"));
        QCOMPARE(m_db->rows(QStringLiteral("select serial from tblzel where zelid = 'Z2'")),
                 QStringList{QStringLiteral("0000000000000102")});
        QCOMPARE(m_db->rows(QStringLiteral("select zelvariant from tblzel where zelid = 'Z1'")), QStringList{QStringLiteral("1")});
        QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblzelsync where lastsync is not null")), QStringList{"2"});
        // one network: the second controller needs no connection of its own
        QCOMPARE(log.filter(QStringLiteral("belegen")).size(), 1);
    }

    // The protocol fetch is asked for only when the run concerns one controller; its failure
    // leaves the controller's later rows to be deleted.
    void protocolFetch()
    {
        struct Fetch : ISyncProtocolFetch {
            QStringList calls;
            bool FetchProtocol(todofile&, const QString& zelId, bool ask) override
            {
                calls << zelId + (ask ? "+ask" : "");
                return false;
            }
        } fetch;
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        QVERIFY(RunSynchronisation({{"Z1", TodoFetchProtocol}, {"Z1", TodoKeyTable}}, options, &fetch, 0));
        QCOMPARE(fetch.calls, QStringList{"Z1+ask"});
        QVERIFY(queue().isEmpty());
        fetch.calls.clear();
        QVERIFY(RunSynchronisation({{"Z1", TodoFetchProtocol}, {"Z2", TodoFetchProtocol}}, options, &fetch, 0));
        QCOMPARE(fetch.calls, (QStringList{"Z1", "Z2"}));
    }

    // Controllers whose connection or action fails keep their rows, each with its message; a
    // reachable controller in the same run is still served.
    void failingControllersKeepTheirRows_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<int>("zelnetVersion");
        QTest::addColumn<QString>("message");
        QTest::newRow("no controller at the address") << 9 << "" << "NET" << 29 << "Keine Verbindung zur Steuerung %.";
        QTest::newRow("other serial number") << 1 << "0000000000009999" << "NET" << 29
                                             << "Fehler: Seriennummer der Steuerung falsch";
        QTest::newRow("no network") << 1 << "" << "NONE" << 29 << "Steuerung ist keinem Netzwerk zugeordnet: %";
        QTest::newRow("interface of the wrong version") << 1 << "" << "NET" << 28 << "ZEL-Net Steuerung % hat die falsche Version.";
        QTest::newRow("comm server of the wrong version") << 1 << "" << "OLDRPC" << 29
                                                          << "TAVComm Server der Steuerung % hat die falsche Version.";
        QTest::newRow("key table of another state") << 3 << "" << "NET" << 29
                                                    << "Datei % wurde übertragen, aber nicht verarbeitet(Syncerror).|Das System wurde angehalten.";
    }
    void failingControllersKeepTheirRows()
    {
        QFETCH(int, address);
        QFETCH(QString, serial);
        QFETCH(QString, zone);
        QFETCH(int, zelnetVersion);
        QFETCH(QString, message);
        exec(QStringLiteral("update tblnetwork set zelnetversion = %1").arg(zelnetVersion));
        exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver, zelnetversion) values ('GOOD', 3, '%1', '', 29)")
                 .arg(ip));
        exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver, rpcversion, zelnetversion) "
                            "values ('OLDRPC', 4, '%1', '127.0.0.1', 33, 29)")
                 .arg(ip));
        controller(QStringLiteral("A"), address, serial, zone);
        controller(QStringLiteral("B"), 2, QStringLiteral("0000000000000102"), QStringLiteral("GOOD"));
        QVERIFY(AddTodo(QStringLiteral("A"), TodoKeyTable));
        QVERIFY(AddTodo(QStringLiteral("A"), TodoWarmStart));
        QVERIFY(AddTodo(QStringLiteral("B"), TodoKeyTable));
        QVERIFY(run());
        QCOMPARE(queue(), (QStringList{"A|2", "A|7"}));
        QVERIFY2(logged(message), qPrintable(log.join('\n')));
    }

    // The complete configuration: synchronisation number, configuration file, key table, clock,
    // summer-time rule and the signalling file of the default setting, shipped with the programs,
    // reach the controller; the summer-time row queued with it goes as well. The first row runs on
    // the summer-time setting as the programs' first start made it (the automatic switch), so a
    // new installation's first synchronisation empties the queue.
    void completeConfiguration_data()
    {
        QTest::addColumn<QString>("use"); // summer time used, "" to keep the first start's row
        QTest::addColumn<QString>("autoCalc");
        QTest::addColumn<QString>("rule");
        // the last Sundays of March and October of this year, as the controller's rule writes a day
        auto lastSunday = [](int month) {
            const int year = QDate::currentDate().year();
            const QDate last(year, month, QDate(year, month, 1).daysInMonth());
            return QStringLiteral("%1").arg(last.addDays(-(last.dayOfWeek() % 7)).day(), 2, 16, QLatin1Char('0'));
        };
        QTest::newRow("as the first start made it")
            << "" << "" << QStringLiteral("ff") + lastSunday(3) + QStringLiteral("02000a") + lastSunday(10) + QStringLiteral("03000100");
        QTest::newRow("fixed dates") << "T" << "F" << "031d02000a1903000100";
        QTest::newRow("computed by the controller") << "T" << "T" << "ff1d02000a1903000100";
        QTest::newRow("no summer time") << "F" << "F" << "00000000000000000000";
    }
    void completeConfiguration()
    {
        QFETCH(QString, use);
        QFETCH(QString, autoCalc);
        QFETCH(QString, rule);
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("update tblzelsync set lastprotocolnr = 41"));
        QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tbldatetime")), QStringList{"1"});
        if (!use.isEmpty())
            exec(QStringLiteral("update tbldatetime set summerstart = '2026-03-29 02:00:00', summerend = '2026-10-25 03:00:00', "
                                "autocalc = '%1', usesummertime = '%2'")
                     .arg(autoCalc, use));
        {
            TTavTransaction t(ClientDatabase);
            t.StartTransaction();
            TTavQuery q;
            q.SetTransaction(&t);
            q.SetSQL(QStringLiteral("insert into tblzelfiles (zelid, filename, thefile) values ('Z1', 'hw.cfg', :f)"));
            q.ParamByName(QStringLiteral("f")).SetBytes(QByteArray(300, 'c'));
            q.ExecSQL();
            t.Commit();
        }
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoConfiguration));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoSummerTime));
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        const QJsonObject c = simController(0);
        QCOMPARE(c.value("syncNumber").toInt(), 42);
        QCOMPARE(c.value("swRule").toString(), rule);
        QStringList written;
        for (const auto& e : c.value("events").toArray())
            if (!e.toObject().value("file").toString().isEmpty())
                written << e.toObject().value("file").toString();
        const QStringList expected{"CMD.CFG", "HW.CFG", "KTC.CFG", "RTC.CFG", "SW.CFG", "CMD[STANDARD].CFG", "SW.CFG"};
        QCOMPARE(written.mid(written.size() - expected.size()), expected);
        QFile shipped(ZelSim::BinDir() + QStringLiteral("/signal/cmd[standard].cfg"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QCOMPARE(sim.control(QStringLiteral("get %1/1 file CMD[STANDARD].CFG").arg(ip)),
                 QStringLiteral("OK ") + QString::fromLatin1(shipped.readAll().toHex()));
    }

    // A database whose summer-time row is missing (made before the programs made it at their
    // start): the complete configuration and the summer-time rule stay queued, and the log names
    // the cause instead of reporting an error-free run.
    void missingSummerTimeRowKeepsTheRowsAndSaysWhy()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("delete from tbldatetime"));
        storeFile(QStringLiteral("Z1"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoConfiguration));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoSummerTime));
        QVERIFY(run());
        QCOMPARE(queue(), (QStringList{"Z1|1", "Z1|3"}));
        QVERIFY2(log.contains(QStringLiteral("error:Sommerzeiteinstellung nicht gefunden (Uhrzeit/Datum) / ")), qPrintable(log.join('\n')));
        // every other file of the configuration reached the controller, only the rule is missing
        QStringList written;
        for (const auto& e : simController(0).value("events").toArray())
            if (!e.toObject().value("file").toString().isEmpty())
                written << e.toObject().value("file").toString();
        const QStringList expected{"CMD.CFG", "HW.CFG", "KTC.CFG", "RTC.CFG", "CMD[STANDARD].CFG"};
        QCOMPARE(written.mid(written.size() - expected.size()), expected);

        // The next start of a program makes the row again, and the next run sends the rest.
        QVERIFY(UpgradeDatabase());
        QCOMPARE(m_db->rows(QStringLiteral("select autocalc, usesummertime from tbldatetime")), QStringList{"T|T"});
        log.clear();
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("SW.CFG"));
    }

    // A failed configuration (no configuration file stored) keeps its row and the key table
    // queued after it, which is not carried out; nothing before the failure is lost. The log
    // names the missing file, so the run does not end "fehlerfrei"; the queue still takes the
    // next change, and once the file is stored the next run carries everything out.
    void failedConfigurationStopsTheController()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 1, 'x')"));
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 2, 'x')"));
        QVERIFY(run());
        QCOMPARE(queue(), (QStringList{"Z1|1", "Z1|2"}));
        // the synchronisation number was sent, the key table was not
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("CMD.CFG"));
        QCOMPARE(log.filter(QStringLiteral("error:")),
                 QStringList{QStringLiteral("error:Die Datei % der Steuerung % ist nicht gespeichert / hw.cfg|Z1")});

        log.clear();
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable)); // a key changed meanwhile
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoConfiguration)); // a time model changed
        QCOMPARE(queue(), (QStringList{"Z1|1"}));
        storeFile(QStringLiteral("Z1"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("error:")).isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("CMD[STANDARD].CFG"));
        QStringList written;
        for (const auto& e : simController(0).value("events").toArray())
            if (!e.toObject().value("file").toString().isEmpty())
                written << e.toObject().value("file").toString();
        QVERIFY2(written.contains(QStringLiteral("KTC.CFG")) && written.contains(QStringLiteral("RTC.CFG")), qPrintable(written.join(' ')));
    }

    // A step that fails without a message of its own (the key table of a controller whose
    // synchronisation state was never stored) still leaves an error in the log, and its row.
    void everyFailedStepIsLogged()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("delete from tblzelfiles"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z1|2"});
        QCOMPARE(log.filter(QStringLiteral("error:")),
                 QStringList{QStringLiteral("error:Die Datei % der Steuerung % ist nicht gespeichert / snc.sta|Z1")});
        // a firmware row without its file fails without a message of its own
        log.clear();
        exec(QStringLiteral("delete from tbltodo"));
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 6, 'x')"));
        QVERIFY(run());
        QVERIFY2(logged(QStringLiteral("error:Aktion \"%\" der Steuerung % ist fehlgeschlagen / Firmware laden|Z1")),
                 qPrintable(log.join('\n')));
    }

    // A key whose number is no key number is left out of the table; the table of the others is
    // sent and its row leaves the queue, but the log names the key, so the run is not reported
    // as error-free.
    void keyLeftOutOfTheTableIsNamed()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("insert into tblperson (persid) values ('P')"));
        exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('kaputt', 'P', 0, 0, 1)"));
        exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values "
                            "('000000000000000000000001', 'P', 1, 0, 1)"));
        exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z1', 0, 5, 'P')"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        QVERIFY(run());
        exec(QStringLiteral("delete from tblgatepers"));
        exec(QStringLiteral("delete from tblkey"));
        exec(QStringLiteral("delete from tblperson"));
        QVERIFY(queue().isEmpty());
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("KTC.CFG"));
        QCOMPARE(log.filter(QStringLiteral("error:")),
                 QStringList{QStringLiteral("error:Schlüsselnummer % der Person % ist ungültig / kaputt|P")});
    }

    // The signalling file of the setting, in the folder "signal" below the program folder, found
    // ignoring case: sent and the row deleted when the controller takes it; kept with a message
    // when it is missing, lies in another folder, or the controller refuses it (the simulated one
    // takes plain names and brackets only).
    void signallingFile_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("message");
        QTest::newRow("sent") << "signal\\SIGNAL.CFG" << "signal/SIGNAL.CFG" << "SIGNAL.CFG" << "";
        QTest::newRow("found ignoring case") << "signal\\Cmd[Standard].CFG" << "signal/cmd[standard].cfg"
                                             << "CMD[STANDARD].CFG" << "";
        QTest::newRow("bare file name") << "cmd[standard].cfg" << "signal/cmd[standard].cfg" << "CMD[STANDARD].CFG" << "";
        QTest::newRow("missing") << "signal\\NONE.CFG" << "signal/SIGNAL.CFG" << ""
                                 << "Signalisierungsdatei % nicht gefunden / signal\\NONE.CFG";
        QTest::newRow("outside the folder") << "..\\OUT.CFG" << "OUT.CFG" << ""
                                            << "Signalisierungsdatei % nicht gefunden / ..\\OUT.CFG";
        QTest::newRow("in another folder") << "other\\cmd[x].cfg" << "other/cmd[x].cfg" << ""
                                           << "Signalisierungsdatei % nicht gefunden / other\\cmd[x].cfg";
        QTest::newRow("refused by the controller") << "signal\\cmd (x).cfg" << "signal/cmd (x).cfg" << ""
                                                   << "Fehler beim Schreiben der Datei %";
    }
    void signallingFile()
    {
        QFETCH(QString, setting);
        QFETCH(QString, file);
        QFETCH(QString, sent);
        QFETCH(QString, message);
        QTemporaryDir outer;
        QVERIFY(QDir(outer.path()).mkpath(QStringLiteral("program/signal")));
        QVERIFY(QDir(outer.path()).mkpath(QStringLiteral("program/other")));
        QFile f(outer.path() + QStringLiteral("/program/") + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(68, '\0'));
        f.close();
        SetSpecialFolder(SpecialFolder::Program, outer.path() + QStringLiteral("/program"));
        SetDefault(QStringLiteral("Signal"), setting);
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoSignalling));
        const bool ran = run();
        SetSpecialFolder(SpecialFolder::Program, QString());
        SetDefault(QStringLiteral("Signal"), QStringLiteral("cmd[standard].cfg"));
        QVERIFY(ran);
        QCOMPARE(queue(), sent.isEmpty() ? QStringList{"Z1|10"} : QStringList());
        if (!sent.isEmpty())
            QCOMPARE(simController(0).value("traName").toString(), sent);
        else
            QVERIFY2(logged(message), qPrintable(log.join('\n')));
    }

    // A new installation password: asked once for the run, stored in the controller; without
    // an answer the row stays.
    void installationPassword()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoPlantPassword));
        m_ui->pushAnswer(false);
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z1|4"});
        QCOMPARE(simController(0).value("userId").toInt(), 0);

        m_ui->pushAnswer(true);
        m_ui->pushAnswer(QStringLiteral("4711"));
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(simController(0).value("userId").toInt(), 4711);
        QVERIFY(m_ui->texts(QStringLiteral("question")).join("").contains(QStringLiteral("Online Dienste")));
        // back to the factory password for the other tests
        TTavikApi api(4711, false, false, true, false);
        QVERIFY(api.Connect(QString(), ip, KindNet, 0));
        api.SetController(QStringLiteral("Z1"), 1);
        QVERIFY(api.SetUserId(0));
    }

    // Firmware of the controller's type, under the name fw.ini gives it; the copy is removed
    // afterwards. Without a firmware file the row stays.
    void firmware()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoFirmware));
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z1|6"});

        QVERIFY(firmwareFiles("FW1.HEX"));
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QVERIFY(simController(0).value("firmwarePending").toBool());
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("FW1.HEX"))));
        QVERIFY(logged(QStringLiteral("Rücksetzen nötig. Steuerung : % / Z1")));
        QFile::remove(folder.filePath(QStringLiteral("fw.ini")));
    }

    // "PC-Zeit immer übertragen": the clock follows each successful action of the
    // synchronisation, not of a protocol fetch run.
    void clockAfterAction_data()
    {
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("protocolDialog");
        QTest::addColumn<QString>("last");
        QTest::newRow("option on") << true << false << "RTC.CFG";
        QTest::newRow("option off") << false << false << "KTC.CFG";
        QTest::newRow("protocol fetch run") << true << true << "KTC.CFG";
    }
    void clockAfterAction()
    {
        QFETCH(bool, always);
        QFETCH(bool, protocolDialog);
        QFETCH(QString, last);
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        options.alwaysSendClock = always;
        options.protocolDialog = protocolDialog;
        QVERIFY(RunSynchronisation(allRows(), options, nullptr, 0));
        QVERIFY(queue().isEmpty());
        QCOMPARE(simController(0).value("traName").toString(), last);
    }

    // A key withdrawn while the run transfers the key table: the change queues the key table
    // again, so the row survives the run; the next run takes the key from the controller.
    void changeQueuedDuringTheRunStays()
    {
        for (const char* table : {"tblshift", "tblline", "tblgatelineattrib", "tblperson", "tblkey", "tblgatepers",
                                  "tblgatepersshift", "tblgatepersfunc"})
            exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("insert into tblshift (shiftid) values ('A')"));
        for (int l = 0; l < 4; ++l) {
            exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, %1, 'L')").arg(l));
            exec(QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, attrib3, attrib4, "
                                "attrib5, attrib6, attrib7, attrib8) values ('Z1', 0, 1, %1, 'T', 'F', 'F', 'F', 'F', 'F', 'F', 'F')")
                     .arg(l));
        }
        exec(QStringLiteral("insert into tblperson (persid, usedates) values ('P', 'F')"));
        exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('000000000000000000000001', 'P', 0, 0, 1)"));
        exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z1', 0, 5, 'P')"));
        exec(QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('Z1', 0, 5, 'P', 'A')"));
        exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) values ('Z1', 0, 5, 'P', -1, 1)"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        const QString ctl = ip + QStringLiteral("/1");
        const auto present = [&] {
            if (!sim.control(QStringLiteral("key %1 1 0000000000000001").arg(ctl)).startsWith(QLatin1String("OK ")))
                return QStringLiteral("not presented");
            return simController(0).value("events").toArray().last().toObject().value("text").toString();
        };

        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        int calls = 0;
        options.afterAction = [&](const TSyncRow& row) {
            ++calls;
            QCOMPARE(row.action, int(TodoKeyTable));
            // another workstation: the key is taken from the person, the key table queued
            exec(QStringLiteral("delete from tblkey where persid = 'P'"));
            QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        };
        QVERIFY(RunSynchronisation(allRows(), options, nullptr, 0));
        QCOMPARE(calls, 1);
        QCOMPARE(queue(), QStringList{"Z1|2"});
        QCOMPARE(present(), QStringLiteral("ZUTRITT")); // the table sent still holds the key

        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(present(), QStringLiteral("KEIN ZUTRITT"));
    }

    // The key tables of a run share the person and key rows read for the first one. A key
    // withdrawn after the first controller's table was built queues the second controller's
    // table again: its table, built from the rows read before, still holds the key, so its row
    // stays for the next run, which takes the key from it.
    void changeAfterTheRunsFirstKeyTableStays()
    {
        for (const char* table : {"tblshift", "tblline", "tblgatelineattrib", "tblperson", "tblkey", "tblgatepers",
                                  "tblgatepersshift", "tblgatepersfunc"})
            exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        exec(QStringLiteral("insert into tblshift (shiftid) values ('A')"));
        exec(QStringLiteral("insert into tblperson (persid, usedates) values ('P', 'F')"));
        exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('000000000000000000000001', 'P', 0, 0, 1)"));
        for (const char* zel : {"Z1", "Z2"}) {
            for (int l = 0; l < 4; ++l) {
                exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('%1', 0, %2, 'L')").arg(QLatin1String(zel)).arg(l));
                exec(QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, attrib3, "
                                    "attrib4, attrib5, attrib6, attrib7, attrib8) values ('%1', 0, 1, %2, 'T', 'F', 'F', 'F', 'F', "
                                    "'F', 'F', 'F')")
                         .arg(QLatin1String(zel))
                         .arg(l));
            }
            exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('%1', 0, 5, 'P')").arg(QLatin1String(zel)));
            exec(QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('%1', 0, 5, 'P', 'A')")
                     .arg(QLatin1String(zel)));
            exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                "values ('%1', 0, 5, 'P', -1, 1)")
                     .arg(QLatin1String(zel)));
            QVERIFY(AddTodo(QLatin1String(zel), TodoKeyTable));
        }
        const auto present = [&](int address) {
            if (!sim.control(QStringLiteral("key %1/%2 1 0000000000000001").arg(ip).arg(address)).startsWith(QLatin1String("OK ")))
                return QStringLiteral("not presented");
            return simController(address - 1).value("events").toArray().last().toObject().value("text").toString();
        };

        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        QStringList done;
        options.afterAction = [&](const TSyncRow& row) {
            done << row.zelId;
            if (row.zelId != QLatin1String("Z1"))
                return;
            // another workstation: the key is taken from the person, both key tables queued
            exec(QStringLiteral("delete from tblkey where persid = 'P'"));
            QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
            QVERIFY(AddTodo(QStringLiteral("Z2"), TodoKeyTable));
        };
        QVERIFY(RunSynchronisation(allRows(), options, nullptr, 0));
        QCOMPARE(done, (QStringList{"Z1", "Z2"}));
        QCOMPARE(queue(), (QStringList{"Z1|2", "Z2|2"}));
        QCOMPARE(present(2), QStringLiteral("ZUTRITT")); // the table sent still holds the key

        options.afterAction = nullptr;
        QVERIFY(RunSynchronisation(allRows(), options, nullptr, 0));
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(present(1), QStringLiteral("KEIN ZUTRITT"));
        QCOMPARE(present(2), QStringLiteral("KEIN ZUTRITT"));
    }

    // Two runs at once, as two workstations start them over the same listed rows: the second
    // starts while the first talks to Z1. It leaves Z1 out, which the first holds, and does Z2;
    // the first then finds Z2's rows done and does not talk to Z2 again. Every file reaches
    // each controller once, and the queue is empty.
    void twoRunsAtOnceSendEachStepOnce()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        for (const char* zel : {"Z1", "Z2"})
            for (int action : {TodoKeyTable, TodoWarmStart})
                QVERIFY(AddTodo(QString::fromLatin1(zel), action));
        // The files written to a controller since the mark.
        const auto written = [this](int index, qsizetype from) {
            QStringList files;
            const QJsonArray events = simController(index).value("events").toArray();
            for (qsizetype i = from; i < events.size(); ++i)
                if (events[i].toObject().contains("file"))
                    files << events[i].toObject().value("file").toString();
            return files;
        };
        const qsizetype mark1 = simController(0).value("events").toArray().size();
        const qsizetype mark2 = simController(1).value("events").toArray().size();
        // The rows as the dialog lists them, from the queue.
        QList<TSyncRow> listed = allRows();
        for (TSyncRow& row : listed)
            row.fromQueue = true;

        TTavClientDatabase other; // the other workstation's attachment
        other.Open(m_db->path(), QStringLiteral("masterkey"));
        QTemporaryDir otherFolder;
        QStringList otherLog;
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        options.detailedLog = true;
        options.afterAction = [&](const TSyncRow&) {
            if (!otherLog.isEmpty())
                return;
            test::ScopedClientDatabase attached(&other);
            TSyncOptions second = options;
            second.folder = otherFolder.path();
            second.afterAction = nullptr;
            const qsizetype from = log.size();
            QVERIFY(RunSynchronisation(listed, second, nullptr, 0));
            otherLog = log.mid(from);
            log.remove(from, log.size() - from);
        };
        QVERIFY(RunSynchronisation(listed, options, nullptr, 0));
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n') + "\n--\n" + otherLog.join('\n')));
        QCOMPARE(written(0, mark1), (QStringList{"KTC.CFG", "CMD.CFG"}));
        QCOMPARE(written(1, mark2), (QStringList{"KTC.CFG", "CMD.CFG"}));
        QVERIFY2(otherLog.contains("error:Steuerung % wird gerade von einem anderen Abgleich bearbeitet und wird ausgelassen. / Z1"),
                 qPrintable(otherLog.join('\n')));
        QVERIFY2(log.contains("ok:Aktion \"%\" der Steuerung % steht nicht mehr an und wird ausgelassen. / Schlüsseltabelle|Z2"),
                 qPrintable(log.join('\n')));

        other.Close();
    }

    // A failing action that does not stop the controller (firmware without a file) keeps its
    // row and every later row of the controller, whose actions are still carried out; the next
    // controller starts afresh.
    void failedActionKeepsTheControllersLaterRows()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoFirmware));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoWarmStart));
        QVERIFY(AddTodo(QStringLiteral("Z2"), TodoWarmStart));
        const int reboots1 = simController(0).value("reboots").toInt();
        const int reboots2 = simController(1).value("reboots").toInt();
        QTemporaryDir empty; // no firmware file
        QVERIFY(run(empty.path()));
        QCOMPARE(queue(), (QStringList{"Z1|6", "Z1|7"}));
        QCOMPARE(simController(0).value("reboots").toInt(), reboots1 + 1);
        QCOMPARE(simController(1).value("reboots").toInt(), reboots2 + 1);
    }

    // A controller without a synchronisation state gets one at its connect, so its
    // configuration can send the synchronisation number (the configuration stops later: no
    // configuration file is stored).
    void connectCreatesTheSyncState()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        exec(QStringLiteral("delete from tblzelsync"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoConfiguration));
        QVERIFY(run());
        QCOMPARE(m_db->rows(QStringLiteral("select zelid, iif(lastsync is null, 0, 1), lastprotocolnr from tblzelsync"),
                            QStringLiteral("null")),
                 QStringList{"Z1|1|null"});
        QCOMPARE(simController(0).value("syncNumber").toInt(), 1);
    }

    // A commit that the database refuses fails the step that needed it and clears the flag
    // that lets the run delete rows.
    void failedCommitFailsTheStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("unchanged"); // a query whose committed rows the step must not change
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("connect") << "connect" << "select lastsync from tblzelsync" << QStringList{""};
        QTest::newRow("installation password") << "password" << "select address from tblzel" << QStringList{"2"};
        // the new controller answers at address 0; the one restarted has no firmware waiting
        // and stays at its address
        QTest::newRow("restart at address 0") << "restart" << "select address from tblzel" << QStringList{"2"};
    }
    void failedCommitFailsTheStep()
    {
        QFETCH(QString, step);
        QFETCH(QString, unchanged);
        QFETCH(QStringList, rows);
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        exec(QStringLiteral("update tblzel set zelvariant = 1"));
        ScopedCommitFailure failure(*m_db);
        bool ok = true;
        {
            todofile engine(false, true, transtodo, false, 0);
            engine.SetFolder(folder.path());
            QVERIFY(step == QLatin1String("connect") || engine.Connect(QStringLiteral("Z2"), QString(), false, true, 1));
            failure.arm();
            if (step == QLatin1String("connect"))
                ok = engine.Connect(QStringLiteral("Z2"), QString(), false, true, 1);
            else if (step == QLatin1String("password"))
                ok = engine.SetInstallationPassword(QStringLiteral("Z2"), 0); // the password in use: nothing changes
            else
                ok = engine.RestartAtAddressZero(QStringLiteral("Z2"), 1);
            failure.disarm();
            QVERIFY(!engine.Success());
        }
        QVERIFY(!ok);
        QVERIFY(!ClientDatabase->InTransaction(transtodo));
        QVERIFY(m_ui->texts(QStringLiteral("warning")).contains(QStringLiteral("Die Änderungen wurden nicht gespeichert.")));
        QCOMPARE(m_db->rows(unchanged), rows);
    }

    void nextFreeBusAddress_data()
    {
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<int>("free");
        QList<int> all;
        for (int a = 1; a <= 63; ++a)
            all << a;
        QTest::newRow("none used") << QList<int>{} << 1;
        QTest::newRow("gap") << QList<int>{1, 2, 4} << 3;
        QTest::newRow("first free") << QList<int>{2, 3} << 1;
        QTest::newRow("after the last") << QList<int>{1, 2, 3} << 4;
        QTest::newRow("all taken") << all << 0;
        QTest::newRow("62 taken, 63 free") << all.mid(0, 62) << 63;
    }
    void nextFreeBusAddress()
    {
        QFETCH(QList<int>, used);
        QFETCH(int, free);
        QCOMPARE(NextFreeBusAddress(used), free);
    }

    // A new controller (address 0) gets the lowest free address of its network and its hardware
    // data are stored; when a device answers at that address, nothing is addressed.
    void newControllerGetsAnAddress()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        controller(QStringLiteral("NEW"), 0, QString());
        exec(QStringLiteral("update tblzel set address = 0 where zelid = 'NEW'"));
        QVERIFY(AddTodo(QStringLiteral("NEW"), TodoKeyTable));
        QVERIFY(run()); // address 3 answers: the simulated controller 3 is there
        QCOMPARE(queue(), QStringList{"NEW|2"});
        QVERIFY2(logged(QStringLiteral("Keine freie Netzwerkaddresse oder Netzwerkadressenkonflikt")), qPrintable(log.join('\n')));
        QVERIFY(logged(QStringLiteral("Adresse % bereits vergeben : Steuerung %")));

        controller(QStringLiteral("Z3"), 3, QStringLiteral("0000000000000103"));
        QVERIFY(run());
        QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(m_db->rows(QStringLiteral("select address, serial, zelvariant, typefield, version, single from tblzel where zelid = 'NEW'")),
                 QStringList{"4|0000000000000777|1|1.0|4.40|T"});
        QCOMPARE(simController(3).value("address").toInt(), 4);
    }

    // Firmware with restart: the controller comes back in factory state at address 0, is
    // addressed again and configured; without a stored configuration file the row stays.
    void firmwareWithRestart()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(firmwareFiles("FW1.HEX"));
        const int reboots = simController(0).value("reboots").toInt();
        exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z1', 11, 'x')"));
        QVERIFY(run());
        QCOMPARE(queue(), QStringList{"Z1|11"});
        QCOMPARE(simController(0).value("reboots").toInt(), reboots + 1);
        QCOMPARE(simController(0).value("address").toInt(), 1);
        QCOMPARE(m_db->rows(QStringLiteral("select address from tblzel where zelid = 'Z1'")), QStringList{"1"});
        QVERIFY2(logged(QStringLiteral("Ermittle DLL Version")), qPrintable(log.join('\n')));
        QFile::remove(folder.filePath(QStringLiteral("fw.ini")));
    }
};

QTEST_GUILESS_MAIN(SyncRun)
#include "tst_sync.moc"
