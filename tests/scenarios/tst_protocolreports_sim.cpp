// The protocol reports over protocols fetched from the simulated controller: accesses with a
// person's key at two lines, an alarm and a message with its function arrive through the fetch;
// the event query's page shows the person, the key type and both line names, the message list the alarm
// text, the alarm list the message with its function; a deletion with 0 months empties its table.
#include "configuration/alarmprotocol.h"
#include "configuration/protocolexport.h"
#include "configuration/protocolquery.h"
#include "controllers/deviceapi.h"
#include "controllers/protocolfetch.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {
// Read as eight hex bytes a1 00 00 11 22 33 44 55, this key is 161 000 000 017 034 051 068 085 in
// three-digit decimal groups. kStoredKey is that text with the last group 085 replaced by 255, so
// the two have to be changed together.
const QString kKey = QStringLiteral("a100001122334455");
// The key as the person dialog stores it: the last group 255.
const QString kStoredKey = QStringLiteral("161000000017034051068255");

// Joins the cells of a row with bars, so an empty cell shows up as two bars side by side and a
// check can cover neighbouring cells in one comparison.
QStringList rowsOf(const TListDocument& doc)
{
    QStringList rows;
    doc.ForEachRow([&](const TListRow& r) { rows << r.cells.join(QLatin1Char('|')); });
    return rows;
}
} // namespace

// The events are fetched once in initTestCase and shared by the tests. Qt Test runs the slots in
// the order of their declaration, and the deletion test has to stay last because it empties the
// tables the other tests read.
class ProtocolReportsSim : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString ip;
    QTemporaryDir work;
    std::unique_ptr<TTavikApi> api;
    std::unique_ptr<ScopedTestDatabase> db;
    std::unique_ptr<ScopedScriptedUi> ui;

private slots:
    void initTestCase()
    {
        ip = ZelSim::LoopbackAddress(61);
        QJsonObject cfg;
        cfg["interfaces"] =
            QJsonArray{ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000006101"}}})};
        QVERIFY(sim.start(cfg));
        // Replaces the waiting of the controller interface with nothing, so the test loses no time
        // in pauses; cleanupTestCase puts the default back with nullptr.
        TTavikApi::SetSleepFunction([](int) {});
        SetForeignPluginDir(work.filePath(QStringLiteral("plugins")));
        // Redirecting the special folders into the temporary folder keeps the written report pages
        // out of the user's own folders.
        SetSpecialFolder(SpecialFolder::AppData, work.filePath(QStringLiteral("appdata")));
        SetSpecialFolder(SpecialFolder::MyDocuments, work.filePath(QStringLiteral("docs")));
        api = std::make_unique<TTavikApi>(0, false, false, true, false);
        QVERIFY(api->Connect(QString(), ip, KindNet, 0));
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        ui = std::make_unique<ScopedScriptedUi>();
        // The table counts lines from 0 while the simulator's events count from 1: an event with
        // line=1 belongs to lineno 0, "Eingang", and line=2 to lineno 1, "Ausgang".
        db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 0, 'Eingang', 1)"));
        db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values ('ZEL1', 1, 1, 'Ausgang', 1)"));
        db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P0001', 'Erika', 'Muster')"));
        db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype) values ('%1', 'P0001', 0)").arg(kStoredKey));

        QVERIFY(api->SelectController(QStringLiteral("ZEL1"), 1));
        const QString c = ip + QStringLiteral("/1");
        QCOMPARE(sim.control(QStringLiteral("event %1 1 line=1 key=%2 P0001").arg(c, kKey)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 2 line=1 key=%2 ZUTRITT").arg(c, kKey)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 2 line=2 key=%2 ZUTRITT").arg(c, kKey)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 16 line=2 Sabotage").arg(c)), QString("OK"));
        QCOMPARE(sim.control(QStringLiteral("event %1 32 function=Licht Tuer offen").arg(c)), QString("OK"));
        // The fetch comes after the events have been placed in the simulator and after the lines,
        // person and key are in the database.
        QVERIFY(FetchProtocol(*api, QStringLiteral("ZEL1"), work.path(), false));
    }

    void cleanupTestCase()
    {
        // The controller interface goes first, while the simulator it is connected to still runs.
        // After an early failure in initTestCase some pointers are still null, and reset accepts
        // that.
        api.reset();
        ui.reset();
        db.reset();
        TTavikApi::SetSleepFunction(nullptr);
        SetSpecialFolder(SpecialFolder::AppData, QString());
        SetSpecialFolder(SpecialFolder::MyDocuments, QString());
        sim.stop();
    }

    void eventQueryPages()
    {
        TProtocolSelection s;
        s.steuerung = true;
        s.controllers = {ozel{QStringLiteral("ZEL1"), -1, QStringLiteral("ZEL1")}};
        s.sortText = QStringLiteral("Linie");
        QStringList pages;
        QCOMPARE(WriteProtocolHtml(BuildProtocolQuery(s), ReadLineNames(), &pages), TProtocolWrite::Written);
        QCOMPARE(pages.size(), 1);
        QFile f(pages.first());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The page is written in code page 1252, so its bytes are converted before they are
        // compared with Unicode text.
        const QString page = FromCp1252(f.readAll());
        QCOMPARE(page.count(QStringLiteral("<th>P0001</th>")), 2);
        // No event carries this name. It can only come from tblperson, by way of the tblkey row,
        // so it also proves that the fetched key matches its stored form.
        QCOMPARE(page.count(QStringLiteral("<th>Erika Muster</th>")), 2);
        QCOMPARE(page.count(QStringLiteral("<th>Transponder</th>")), 2);
        QVERIFY(page.contains(QStringLiteral("<th>Eingang</th>")));
        QVERIFY(page.contains(QStringLiteral("<th>Ausgang</th>")));
        // The headings show the line number as stored, counted from 0. The two spaces after "th"
        // are part of the expected markup.
        QVERIFY(page.contains(QStringLiteral("<th  colspan = \"7\">ZEL1, 0</th>")));
        QVERIFY(page.contains(QStringLiteral("<th  colspan = \"7\">ZEL1, 1</th>")));
    }

    void alarmLists()
    {
        TAlarmSelection s;
        s.steuerung = true;
        s.controllers = {QStringLiteral("ZEL1")};
        s.sortEntry = QStringLiteral("Steuerung");
        const QStringList messages = rowsOf(*AlarmListDocument(BuildAlarmQuery(0, s)));
        // The first argument of BuildAlarmQuery picks the list: 0 gives the messages, here exactly
        // one row, and 1 the alarms, where only the rows holding the text are counted.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().endsWith(QStringLiteral("|ZEL1||Sabotage|")), qPrintable(messages.first()));
        const QStringList alarms = rowsOf(*AlarmListDocument(BuildAlarmQuery(1, s)));
        QVERIFY2(alarms.filter(QStringLiteral("|Tuer offen|Licht")).size() == 1, qPrintable(alarms.join(QLatin1Char('\n'))));
    }

    void deletionWithZeroMonthsEmptiesItsTable_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("Alarme") << QStringLiteral("tblalarmprot2");
        QTest::newRow("Meldungen") << QStringLiteral("tblalarmprot");
        QTest::newRow("Protokoll") << QStringLiteral("tblprotokoll");
    }

    void deletionWithZeroMonthsEmptiesItsTable()
    {
        QFETCH(QString, table);
        // The table has to hold rows beforehand, or finding it empty after the deletion would
        // prove nothing.
        QVERIFY(!db->rows(QStringLiteral("select zelid from ") + table).isEmpty());
        // The answers are queued before the call because AskAndDeleteOldEntries asks while it
        // runs, with nobody there to reply.
        ui->pushAnswer(true);
        ui->pushAnswer(true);
        QVERIFY(AskAndDeleteOldEntries(table, 0) > 0);
        QVERIFY(db->rows(QStringLiteral("select zelid from ") + table).isEmpty());
    }
};

QTEST_MAIN(ProtocolReportsSim)
#include "tst_protocolreports_sim.moc"
