// The protocol fetch against the simulated controller: entries scripted at the controller arrive
// in the tables, the 16-bit entry number wraps, a second fetch stores nothing new, the operator
// may decline the transfer, a fetch from an older date brings back what the controller keeps, a
// fetch that dies before its commit loses nothing, and texts arrive as the controller wrote them.
#include "controllers/deviceapi.h"
#include "controllers/protocolfetch.h"
#include "controllers/protocolfetchsync.h"
#include "controllers/sync.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "tests/support/testdb.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {
// The same key in two notations: eight bytes in hex here, and below three decimal digits for each
// byte, as the tables store it. a1 becomes 161, 00 becomes 000, 11 becomes 017, and the final 55
// becomes 085.
const QString kKey = QStringLiteral("a100001122334455");
const QString kKeyText = QStringLiteral("161000000017034051068085");
} // namespace

// One simulator, one connection and one database serve all the tests, which run in the order they
// are declared. Each fetch test works on its own controller address, so entry numbers and sync
// rows do not mix; only engineFetches returns to controller 1. tblevent has no such separation:
// scriptedEntriesArriveOnce expects exactly one row in it and so has to run before
// textsAndBookingsAsTheControllerWrites adds another.
class ProtocolFetchSim : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString ip;
    QTemporaryDir work;
    std::unique_ptr<TTavikApi> api;
    std::unique_ptr<ScopedTestDatabase> db;
    // Counts only the waits between two status polls, over all tests, so a test that checks it
    // sets it to 0 first.
    int statusWaits = 0;

    QString ctl(int address) const { return ip + QStringLiteral("/") + QString::number(address); }
    // The count comes back as text, because rows() gives strings; comparisons are therefore with
    // "0" or "1".
    QString count(const QString& table, const QString& zel) {
        return db->rows(QStringLiteral("select count(*) from %1 where zelid = '%2'").arg(table, zel)).value(0);
    }
    // A snapshot for checking that a repeated fetch adds nothing. The first three figures belong
    // to the given controller, the fourth counts tblevent for all controllers together.
    QStringList counts(const QString& zel) {
        return {count(QStringLiteral("tblprotokoll"), zel), count(QStringLiteral("tblalarmprot"), zel),
                count(QStringLiteral("tblalarmprot2"), zel),
                db->rows(QStringLiteral("select count(*) from tblevent")).value(0)};
    }
    // Address n always goes with the name ZELn. The tests pass that same name to FetchProtocol and
    // look up the stored rows by it as zelid, so the two must not drift apart.
    void select(int address) { QVERIFY(api->SelectController(QStringLiteral("ZEL%1").arg(address), quint8(address))); }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(57);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(
            ip, 41796,
            QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000005701"}},
                       QJsonObject{{"address", 2}, {"serial", "0000000000005702"}},
                       QJsonObject{{"address", 3}, {"serial", "0000000000005703"}},
                       QJsonObject{{"address", 4}, {"serial", "0000000000005704"}},
                       QJsonObject{{"address", 5}, {"serial", "0000000000005705"}},
                       QJsonObject{{"address", 6}, {"serial", "0000000000005706"}}})};
        QVERIFY(sim.start(cfg));
        // Replaces the device API's sleep for the whole process. It returns at once, so polling
        // costs no real time, and waits of any other length than the status poll are not counted.
        TTavikApi::SetSleepFunction([this](int ms) {
            if (ms == ProtocolStatusPollMs)
                ++statusWaits;
        });
        // Points into the temporary directory, to a subfolder this class never creates, so the
        // plugin folder does not depend on the machine.
        SetForeignPluginDir(work.filePath(QStringLiteral("plugins")));
        api = std::make_unique<TTavikApi>(0, false, false, true, false);
        // One connection to the interface reaches all six controllers; the tests only switch
        // between them with select().
        QVERIFY(api->Connect(QString(), ip, KindNet, 0));
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        // If the create throws, the error is dropped, so a base schema that already has this table
        // is used as it is.
        try {
            db->exec(QStringLiteral("create table tblalarmprot2 (zelid varchar(50), counter integer, datefield "
                                    "timestamp, line integer, alarmname varchar(50), alarmfunction varchar(50))"));
        } catch (const std::exception&) {
        }
        // Lines count from 0 in the tables and from 1 at the controller, so lineno 0 is the
        // controller's line=1. Event 1 is what an access there is booked as in tblevent.
        // Controllers 4 and 5 get no line because their tests script alarms only, no accesses.
        for (int zel : {1, 2, 3, 6})
            db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL%1', 1, 0, "
                                    "'Eingang', 1)").arg(zel));
    }
    void cleanupTestCase() {
        // The connection and the database go while the simulator still runs. The sleep function
        // holds a pointer to this object, so it has to be taken out before the object goes.
        api.reset();
        db.reset();
        TTavikApi::SetSleepFunction(nullptr);
        SetProtocolQuestion(nullptr);
        SetProtocolStoreFault(nullptr);
        SetCommandLine({});
        sim.stop();
    }

    // Covers the kinds of entry side by side: 1 and 2 end up in tblprotokoll, 16 in tblalarmprot
    // and 32 in tblalarmprot2.
    void scriptedEntriesArriveOnce() {
        select(1);
        const QString c = ctl(1);
        QCOMPARE(sim.control(QStringLiteral("event %1 1 line=1 key=%2 P0001").arg(c, kKey)), QString("OK"));
        // This entry carries no person, only the key and the text. Its row is still expected to
        // show P0001, the person of the entry before it with the same key.
        QCOMPARE(sim.control(QStringLiteral("event %1 2 line=1 key=%2 ZUTRITT").arg(c, kKey)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=2 Sabotage").arg(c)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 32 function=Licht Tuer offen").arg(c)), QString("OK"));
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL1"), work.path(), false));

        QCOMPARE(db->rows(QStringLiteral("select persid, actionfield, linie, keyfield, dummy from tblprotokoll where "
                                         "zelid = 'ZEL1' and keyfield = '%1' order by counter").arg(kKeyText)),
                 QStringList({QStringLiteral("P0001|---|0|%1|T").arg(kKeyText),
                              QStringLiteral("P0001|ZUTRITT|0|%1|F").arg(kKeyText)}));
        // Two access entries give one booking: the one with the text ZUTRITT counts, the one that
        // only names the person does not.
        QCOMPARE(db->rows(QStringLiteral("select persid, event from tblevent")), QStringList({"P0001|1"}));
        // Scripted as line=2, stored as 1, by the same shift as above.
        QCOMPARE(db->rows(QStringLiteral("select linie, text from tblalarmprot where zelid = 'ZEL1'")),
                 QStringList({"1|Sabotage"}));
        QVERIFY(db->rows(QStringLiteral("select alarmname, alarmfunction from tblalarmprot2 where zelid = 'ZEL1'"))
                    .contains(QStringLiteral("Tuer offen|Licht")));
        // The four entries are numbered from 0, so the last one stored is 3.
        QCOMPARE(db->rows(QStringLiteral("select lastprotocolnr from tblzelsync where zelid = 'ZEL1'")), QStringList({"3"}));

        const QStringList before = counts(QStringLiteral("ZEL1"));
        // The result is not checked, since a fetch with nothing new may report false; what matters
        // is that the counts stay the same.
        FetchProtocol(*api, QStringLiteral("ZEL1"), work.path(), false);
        QCOMPARE(counts(QStringLiteral("ZEL1")), before);
    }

    void entryNumberWraps() {
        select(2);
        const QString c = ctl(2);
        // Starts two short of the end of the 16-bit range, so the four entries get the numbers
        // 65534, 65535, 0 and 1.
        QCOMPARE(sim.control(QStringLiteral("seteventnumber %1 65534").arg(c)), QString("OK"));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Alarm%2").arg(c).arg(i)), QString("OK"));
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL2"), work.path(), false));
        // Sorting by counter puts Alarm2 and Alarm3 first although they are the newest; the order
        // here is by number, not by time.
        const QStringList stored =
            db->rows(QStringLiteral("select counter, text from tblalarmprot where zelid = 'ZEL2' and text starting with "
                                    "'Alarm' order by counter"));
        QCOMPARE(stored, QStringList({"0|Alarm2", "1|Alarm3", "65534|Alarm0", "65535|Alarm1"}));
        // The sync row has to hold the newest number, 1, and not the highest, 65535. The next
        // fetch must then not take 65534 and 65535 for new entries just because they are greater
        // than 1.
        QCOMPARE(db->rows(QStringLiteral("select lastprotocolnr from tblzelsync where zelid = 'ZEL2'")), QStringList({"1"}));
        const QStringList before = counts(QStringLiteral("ZEL2"));
        FetchProtocol(*api, QStringLiteral("ZEL2"), work.path(), false);
        QCOMPARE(counts(QStringLiteral("ZEL2")), before);
    }

    void operatorDeclines() {
        select(3);
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Einbruch").arg(ctl(3))), QString("OK"));
        TTimedQuestion asked;
        // Stands in for the operator: it keeps a copy of the question for the checks below and
        // answers no. The fetch asks because its last argument is true.
        SetProtocolQuestion([&](const TTimedQuestion& q) {
            asked = q;
            return false;
        });
        QVERIFY(!FetchProtocol(*api, QStringLiteral("ZEL3"), work.path(), true));
        SetProtocolQuestion(nullptr);
        QCOMPARE(asked.caption, QString("Protokoll abholen"));
        // The lines are templates, each % still in place; the values come separately in args, in
        // the same order: the controller's name first, the number of bytes second.
        QCOMPARE(asked.lines[0], QString("Steuerung : %"));
        QCOMPARE(asked.lines[1], QString("Die zu übertragende Datenmenge beträgt % Bytes."));
        QCOMPARE(asked.lines[2], QString("Wollen Sie die Übertragung starten?"));
        QCOMPARE(asked.args[0], QString("ZEL3"));
        QVERIFY(asked.args[1].toInt() > 0);
        QCOMPARE(asked.timeoutMs, 5000); // yes after five seconds
        QVERIFY(asked.defaultYes);
        QCOMPARE(count(QStringLiteral("tblalarmprot"), QStringLiteral("ZEL3")), QString("0"));

        // Answered yes: stored. Then the rows are lost and the sync row points past them: an
        // ordinary fetch asks from that date and finds nothing, a re-read from a given date
        // brings them back.
        SetProtocolQuestion([](const TTimedQuestion&) { return true; });
        // The declined fetch left the entry at the controller, so it can still be fetched now.
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL3"), work.path(), true));
        SetProtocolQuestion(nullptr);
        QVERIFY(count(QStringLiteral("tblalarmprot"), QStringLiteral("ZEL3")) != QString("0"));
        db->exec(QStringLiteral("delete from tblalarmprot where zelid = 'ZEL3'"));
        // Two days ahead, so no entry the controller holds is recent enough for an ordinary fetch.
        db->exec(QStringLiteral("update tblzelsync set lastprotocol = dateadd(2 day to current_timestamp) where zelid = 'ZEL3'"));
        QVERIFY(!FetchProtocol(*api, QStringLiteral("ZEL3"), work.path(), false));
        QCOMPARE(count(QStringLiteral("tblalarmprot"), QStringLiteral("ZEL3")), QString("0"));
        // The date is written as year, month, day and takes the place of the one in the sync row.
        // The command line is shared by the whole process, so it is emptied right after the fetch;
        // otherwise later fetches would re-read as well.
        SetCommandLine({QStringLiteral("REREAD=20200101")});
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL3"), work.path(), false));
        SetCommandLine({});
        QCOMPARE(db->rows(QStringLiteral("select text from tblalarmprot where zelid = 'ZEL3' and text = 'Einbruch'")),
                 QStringList({"Einbruch"}));
        // The bare switch re-reads everything the controller keeps.
        db->exec(QStringLiteral("delete from tblalarmprot where zelid = 'ZEL3'"));
        // The date is pushed ahead again, so that only the switch can account for the row coming
        // back.
        db->exec(QStringLiteral("update tblzelsync set lastprotocol = dateadd(2 day to current_timestamp) where zelid = 'ZEL3'"));
        SetCommandLine({QStringLiteral("REREAD")});
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL3"), work.path(), false));
        SetCommandLine({});
        QCOMPARE(count(QStringLiteral("tblalarmprot"), QStringLiteral("ZEL3")), QString("1"));
    }

    // The status is polled until the controller has the protocol ready; a request that does not
    // reach the controller ends the fetch with nothing stored.
    void controllerFaults_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("waits");
        // The controller answers "not ready" twice and is ready at the third poll. A wait lies
        // between polls, so three polls make two waits.
        QTest::newRow("protocol ready after three polls") << "evtnotready %1 2" << true << 2;
        // The fetch ends at the request, before the first status poll, so no wait is counted.
        QTest::newRow("request fails") << "tftpfail %1 0" << false << 0;
    }
    void controllerFaults() {
        QFETCH(QString, fault);
        QFETCH(bool, stored);
        QFETCH(int, waits);
        select(4);
        const QString c = ctl(4);
        // Both data rows use controller 4. Without this, the alarm stored by the first would still
        // be there and the second could not show that nothing was stored.
        db->exec(QStringLiteral("delete from tblalarmprot where zelid = 'ZEL4'"));
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Glasbruch").arg(c)), QString("OK"));
        QCOMPARE(sim.control(fault.arg(c)), QString("OK"));
        statusWaits = 0;
        QCOMPARE(FetchProtocol(*api, QStringLiteral("ZEL4"), work.path(), false), stored);
        QCOMPARE(statusWaits, waits);
        QCOMPARE(count(QStringLiteral("tblalarmprot"), QStringLiteral("ZEL4")) != QString("0"), stored);
        // Lifts the transfer fault, so that it does not outlast this data row; for the row without
        // one it changes nothing.
        QCOMPARE(sim.control(QStringLiteral("tftpfail %1 -1").arg(c)), QString("OK"));
    }

    // A fetch that dies after writing its entries and the new sync state, before the commit:
    // nothing of it stays, and the next fetch asks from the old date again and stores every
    // entry once, also those of the days before the newest entry.
    void fetchDiesBeforeCommit() {
        select(5);
        const QString c = ctl(5);
        // Sets the clock of the selected controller, so select() has to come first. Qt counts
        // weekdays from Monday 1 to Sunday 7; the remainder by 7 turns Sunday into 0 and leaves
        // the others as they are.
        const auto setClock = [&](const QDateTime& t) {
            QVERIFY(api->SetRtc(quint8(t.date().dayOfWeek() % 7), quint16(t.date().year()), quint8(t.date().month()),
                                quint8(t.date().day()), quint8(t.time().hour()), quint8(t.time().minute()),
                                quint8(t.time().second())));
        };
        const QDateTime now = QDateTime::currentDateTime();
        // The entries get dates three days apart. If the failed fetch left its new date behind,
        // the next one would ask from today and miss Alt1 and Alt2.
        setClock(now.addDays(-3));
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Alt1").arg(c)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Alt2").arg(c)), QString("OK"));
        setClock(now);
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Neu1").arg(c)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 32 function=Licht Neu2").arg(c)), QString("OK"));

        // Called before the commit; returning false makes the fetch break off there.
        SetProtocolStoreFault([] { return false; });
        QVERIFY(!FetchProtocol(*api, QStringLiteral("ZEL5"), work.path(), false));
        SetProtocolStoreFault(nullptr);
        // Leaves out the fourth figure, because tblevent also holds bookings from other
        // controllers.
        QCOMPARE(counts(QStringLiteral("ZEL5")).mid(0, 3), QStringList({"0", "0", "0"}));
        // The sync row itself exists after the failed fetch, but without number or date, so the
        // next fetch starts as if it were the first.
        QCOMPARE(db->rows(QStringLiteral("select count(*) from tblzelsync where zelid = 'ZEL5' and lastprotocolnr is "
                                         "null and lastprotocol is null")),
                 QStringList({"1"}));

        // The alarms lie in two tables by kind, so they are joined and sorted by the first column,
        // the entry number, to get back the controller's order.
        const QString stored = QStringLiteral("select counter, text from tblalarmprot where zelid = 'ZEL5' union all select "
                                              "counter, alarmname from tblalarmprot2 where zelid = 'ZEL5' order by 1");
        const QStringList all{"0|Alt1", "1|Alt2", "2|Neu1", "3|Neu2"};
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL5"), work.path(), false));
        QCOMPARE(db->rows(stored), all);
        QCOMPARE(db->rows(QStringLiteral("select lastprotocolnr from tblzelsync where zelid = 'ZEL5'")), QStringList({"3"}));
        FetchProtocol(*api, QStringLiteral("ZEL5"), work.path(), false);
        QCOMPARE(db->rows(stored), all);
    }

    // Texts arrive as the controller wrote them (CP1252), and an access is booked as come or go
    // by the text the controller writes for a granted key only.
    void textsAndBookingsAsTheControllerWrites() {
        select(6);
        const QString c = ctl(6);
        // The euro sign, Š, the curly apostrophe and the dash have codes from 80 to 9f hex in
        // CP1252, where Latin-1 has control characters. Reading the text as Latin-1 would pass for
        // ü but fail on these.
        const QString pers = QStringLiteral("€ Šimun’s – Jürgen");
        const QString key = QStringLiteral("a100001122334466");
        const QString keyText = QStringLiteral("161000000017034051068102");
        QCOMPARE(sim.control(QStringLiteral("event %1 1 line=1 key=%2 %3").arg(c, key, pers)), QString("OK"));
        // Here the controller decides on a key and writes the access text itself, instead of
        // having it scripted: ZUTRITT when granted, KEIN ZUTRITT when refused.
        QCOMPARE(sim.control(QStringLiteral("key %1 1 %2 grant").arg(c, key)), QString("OK granted"));
        QCOMPARE(sim.control(QStringLiteral("key %1 1 %2 deny").arg(c, key)), QString("OK refused: as told"));
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Tür – Öffner €").arg(c)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 32 function=Licht’ Šalter").arg(c)), QString("OK"));
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL6"), work.path(), false));

        QCOMPARE(db->rows(QStringLiteral("select persid, actionfield, keyfield from tblprotokoll where zelid = 'ZEL6' "
                                         "order by counter")),
                 QStringList({pers + QStringLiteral("|---|") + keyText, pers + QStringLiteral("|ZUTRITT|") + keyText,
                              pers + QStringLiteral("|KEIN ZUTRITT|") + keyText}));
        // The refused text contains the word ZUTRITT, so a search for part of the text would book
        // two accesses; one is expected. The filter drops the row of P0001 from the first test.
        QCOMPARE(db->rows(QStringLiteral("select persid, event from tblevent")).filter(pers),
                 QStringList({pers + QStringLiteral("|1")}));
        QCOMPARE(db->rows(QStringLiteral("select text from tblalarmprot where zelid = 'ZEL6'")),
                 QStringList({QStringLiteral("Tür – Öffner €")}));
        QCOMPARE(db->rows(QStringLiteral("select alarmname, alarmfunction from tblalarmprot2 where zelid = 'ZEL6'")),
                 QStringList({QStringLiteral("Šalter|Licht’")}));
    }

    // The synchronisation engine's action 5 runs the same fetch on its own connection and folder.
    void engineFetches() {
        // A text no earlier test used, so the count of 1 below can only come from the engine's
        // fetch, although ZEL1 already has rows.
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=1 Ueberfall").arg(ctl(1))), QString("OK"));
        todofile engine(false, false, transtodo, true, 0);
        // The engine has its own device API object, so it needs its own connection and selection;
        // those of the shared api do not apply to it.
        QVERIFY(engine.Api().Connect(QString(), ip, KindNet, 0));
        QVERIFY(engine.Api().SelectController(QStringLiteral("ZEL1"), 1));
        QTemporaryDir folder;
        // The folder and the fetch function are set before the call: the function does the work
        // and the folder receives EVT.REP, which is checked at the end.
        engine.SetFolder(folder.path());
        engine.SetProtocolFetch(SyncProtocolFetch());
        QVERIFY(engine.FetchProtocol(QStringLiteral("ZEL1"), false));
        QCOMPARE(db->rows(QStringLiteral("select count(*) from tblalarmprot where zelid = 'ZEL1' and text = 'Ueberfall'")),
                 QStringList({"1"}));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("EVT.REP"))));
    }
};

QTEST_GUILESS_MAIN(ProtocolFetchSim)
#include "tst_protocolfetch_sim.moc"
