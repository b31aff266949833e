// TavControl's window started for real against the simulated controllers (an interface with
// controller N1 and a serial line with S3): the tree follows tblnodes, a folder fills its grids,
// an input changed at the simulator turns its button and writes the state line, an alarm blinks
// on its button and folder and is acknowledged from the alarm area, a click switches an output
// on the interface and on the serial line, a silenced controller disables its buttons, no
// transaction stays open, and closing the window ends every thread at once, a mail waiting for a
// silent server included, with a logbook row for every mail not sent. It runs in the program
// folder, with the shipped pictures. Screenshot tavctrl_sim.png.
#include "control/ctrlstart.h"
#include "control/forms/graphbtn.h"
#include "control/forms/personimg.h"
#include "control/forms/tavctrl.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/logbook.h"
#include "foundation/platform/sound.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/control/nodefixture.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>
#include <QTreeWidget>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {

constexpr int Wait = 30000;
QString Ip() { return ZelSim::LoopbackAddress(80); }
const QString Line = QStringLiteral("COM7");

} // namespace

class TavCtrlSimTest : public QObject {
    Q_OBJECT
    ZelSim sim;
    ScopedScriptedUi ui;
    TRecordingSoundPlayer player;
    QTemporaryDir iniDir;
    QString startFolder;
    std::unique_ptr<ScopedTestDatabase> db;

    void node(int id, int parent, const QString& text, int rectype) { test::AddNode(*db, id, parent, text, rectype); }
    void port(int id, int parent, const QString& zel, int zelno, bool input, int portno) {
        node(id, parent, "p", 1);
        db->exec(QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) values (%1, '%2', %3, '%4', %5)")
                     .arg(id).arg(zel).arg(zelno).arg(input ? "T" : "F").arg(portno));
    }
    // flags: inverse, tristate, canclick; alarm: alarmstate, first and second delay code (0: none).
    void portdef(const QString& zel, int zelno, bool input, int portno, const QString& name, const QString& flags,
                 int alarmState = 0, int first = 0, int second = 0) {
        db->exec(QStringLiteral("insert into tblportdef (zelid, zelno, input, portno, portname, inverse, tristate, canclick, "
                                "duration, alarmstate, resetalarm, firstalarm, secondalarm, secondport) values "
                                "('%1', %2, '%3', %4, '%5', '%6', '%7', '%8', 0, %9, 0, %10, %11, -1)")
                     .arg(zel).arg(zelno).arg(input ? "T" : "F").arg(portno).arg(name)
                     .arg(flags[0]).arg(flags[1]).arg(flags[2]).arg(alarmState).arg(first).arg(second));
    }
    TImageGraph* button(TFTavCtrl& w, const QString& name) {
        for (const TPORTDEF& p : w.PortDefs())
            if (p.PortName == name)
                return w.Buttons().at(p.Key());
        return nullptr;
    }
    int alarmRows(const QString& action) {
        return db->rows("select actionfield from tblalarm").count(action);
    }

private slots:
    void initTestCase() {
        QJsonObject ifc = ZelSim::Interface(Ip(), 41796, QJsonArray{QJsonObject{{"address", 1}}}, "00000801");
        ifc["commandPort"] = 41797;
        const QJsonArray lines{QJsonObject{{"name", Line}, {"controllers", QJsonArray{QJsonObject{{"address", 3}}}}}};
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}, {"lines", lines}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        SetSoundPlayer(&player);
        SetCommandLine({"INIDIR=" + iniDir.path()});
        // As the program runs: its pictures below the current folder.
        startFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QStringLiteral(TAV_BINARY_DIR "/bin")));
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        CreateUserRights();
        UserRights->SetCurrentUser(AdminUserName);
        db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', %1, '%2', '')")
                     .arg(KindNet).arg(Ip()));
        db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('S', %1, '%2:', '')")
                     .arg(KindSerial).arg(Line));
        db->exec("insert into tblzel (zelid, zoneid, address) values ('N1', 'A', 1)");
        db->exec("insert into tblzel (zelid, zoneid, address) values ('S3', 'S', 3)");
        node(1, -1, "Werk", 0);
        db->exec("update tblnodes set nodeimagepath = 'bitmaps/symbols/gebaeude/' where id = 1");
        node(2, 1, "Halle", 0);
        node(3, 1, "Gruppe", 2);
        port(10, 1, "N1", 1, true, 4);
        port(11, 1, "N1", 1, true, 4); // the same port again: one button
        port(12, 1, "N1", 1, true, 0);
        port(13, 1, "N1", 1, true, 1);
        port(14, 3, "N1", 2, false, 3); // in the group
        port(15, 2, "S3", 1, false, 4); // in the sub-folder, on the serial line
        portdef("N1", 1, true, 4, "Fenster", "FFF", 2, 10, 1); // pre-alarm at once, main alarm 1 s later
        portdef("N1", 1, true, 0, "Rauch", "TFF");
        portdef("N1", 1, true, 1, "Taster", "FFT"); // an input stays a display port
        portdef("N1", 2, false, 3, "Licht", "FFT");
        portdef("S3", 1, false, 4, "Tor", "FFT");
        // Line 2 of N1 reports the persons it lets in.
        db->exec("insert into tblzelprotocol (zelid, line1, line2, line3, line4) values ('N1', -1, 6, -1, -1)");
        db->exec("insert into tblperson (persid, firstname, lastname) values ('P1', 'Anna', 'Berg')");
        db->exec("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('" +
                 FormatKeyNumber(TKeyBytes{161, 0, 0, 0, 42, 0, 0, 255}) + "', 'P1', 0, 0, 1)");
    }
    void cleanupTestCase() {
        FreeUserRights();
        db.reset();
        ResetCommandLine();
        SetSoundPlayer(nullptr);
        sim.stop();
        QDir::setCurrent(startFolder);
    }

    void window() {
        // The operator's alarm mails go to a server that takes the connection and never answers.
        QTcpServer silentMailServer;
        QVERIFY(silentMailServer.listen(QHostAddress::LocalHost));
        db->exec(QStringLiteral("insert into tblemail (username, server, port, login, sender, mailto) values "
                                "('%1', '127.0.0.1', %2, 'F', 'alarm@tav.test', 'ops@tav.test')")
                     .arg(AdminUserName)
                     .arg(silentMailServer.serverPort()));
        db->exec("update tblportdef set emailfirst = 'T', emailsecond = 'T' where portname = 'Fenster'");
        ui.pushAnswer(QStringLiteral("0")); // plant password
        auto w = std::make_unique<TFTavCtrl>();
        QVERIFY(w->FormCreate());
        QCOMPARE(ui.texts("warning"), QStringList());
        // The shipped pictures: the tree's, the logo and the skin "switch".
        QCOMPARE(w->TreeImages().Count(), 10);
        QVERIFY(!w->Logo->pixmap().isNull());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->resize(1000, 700);

        // The tree follows tblnodes; the folder shows its own and its group's ports.
        QCOMPARE(w->TreeMain->topLevelItemCount(), 1);
        QTreeWidgetItem* werk = w->TreeMain->topLevelItem(0);
        QCOMPARE(werk->childCount(), 1);
        w->TreeMain->setCurrentItem(werk);
        QCOMPARE(int(w->Buttons().size()), 4);
        QVERIFY(qobject_cast<TButtonGraph*>(w->OutGrid->cellWidget(0, 0)));
        QVERIFY(!qobject_cast<TButtonGraph*>(button(*w, "Taster")));
        w->ToggleRecursive(true);
        QCOMPARE(int(w->Buttons().size()), 5);
        w->ToggleRecursive(false);
        QCOMPARE(int(w->Buttons().size()), 4);

        // An input changed at the simulator: the button (inverted where set) and the state line.
        QCOMPARE(sim.control("input " + Ip() + "/1 1 0 2"), QString("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(w->StateLine->text(), QString("Rauch = OFF"), Wait);
        QCOMPARE(int(button(*w, "Rauch")->State()), 1);
        QCOMPARE(sim.control("input " + Ip() + "/1 1 0 1"), QString("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(w->StateLine->text(), QString("Rauch = ON"), Wait);
        QCOMPARE(int(button(*w, "Rauch")->State()), 2);

        // The alarm: pre-alarm and main alarm on the button, the folder marked, list and rows.
        QCOMPARE(sim.control("input " + Ip() + "/1 1 4 2"), QString("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(alarmRows("Hauptalarm"), 1, Wait);
        QCOMPARE(alarmRows("Voralarm"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(int(button(*w, "Fenster")->AlarmState()), 2, Wait);
        QVERIFY(w->NodeMarked(1));
        QVERIFY(w->AlarmList->Rows().RowCount() >= 2);
        // The folder blinks: another picture in each phase (left in the alarm phase).
        w->Timer1Timer();
        const qint64 before = werk->icon(0).cacheKey();
        w->Timer1Timer();
        QVERIFY(werk->icon(0).cacheKey() != before);
        if (!w->BlinkPhase())
            w->Timer1Timer();
        QTest::qWait(50);
        w->grab().save(QStringLiteral(TAV_BINARY_DIR "/tavctrl_sim.png"));

        // A click on the switchable button: sub-unit 2 port 3 is output 17; the button follows
        // the report.
        auto* licht = qobject_cast<TButtonGraph*>(button(*w, "Licht"));
        QVERIFY(licht);
        QTRY_COMPARE_WITH_TIMEOUT(int(licht->State()), 1, Wait);
        licht->On_Click();
        QCOMPARE(sim.outputs(Ip() + "/1").value(17), QString("2"));
        QCOMPARE(int(licht->Exspected), 2);
        QTRY_COMPARE_WITH_TIMEOUT(int(licht->State()), 2, Wait);

        // Acknowledged from the alarm area once the input is back (an acknowledgement while the
        // port is still in its alarm state starts the escalation again).
        QCOMPARE(sim.control("input " + Ip() + "/1 1 4 1"), QString("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(w->StateLine->text(), QString("Fenster = OFF"), Wait);
        button(*w, "Fenster")->On_AlarmClick();
        QTRY_COMPARE_WITH_TIMEOUT(alarmRows("Rücksetzen"), 1, Wait);
        QTRY_COMPARE_WITH_TIMEOUT(int(button(*w, "Fenster")->AlarmState()), 0, Wait);

        // The serial line switches while its thread polls.
        w->TreeMain->setCurrentItem(werk->child(0));
        auto* tor = qobject_cast<TButtonGraph*>(w->Buttons().begin()->second);
        QVERIFY(tor);
        QTRY_COMPARE_WITH_TIMEOUT(int(tor->State()), 1, Wait);
        tor->On_Click();
        QCOMPARE(sim.outputs(Line + "/3").value(4), QString("2"));
        QTRY_COMPARE_WITH_TIMEOUT(int(tor->State()), 2, Wait);

        // A silenced controller disables its buttons; a disabled button ignores clicks.
        w->TreeMain->setCurrentItem(werk);
        licht = qobject_cast<TButtonGraph*>(button(*w, "Licht"));
        QCOMPARE(sim.control("silent " + Ip() + "/1 on"), QString("OK"));
        QTRY_VERIFY_WITH_TIMEOUT(licht->Disabled(), Wait);
        QVERIFY(w->StateLine->text().startsWith("Steuerung: N1"));
        QVERIFY(w->StateLine->text().contains("Fehler: "));
        QCOMPARE(sim.control("silent " + Ip() + "/1 off"), QString("OK"));
        QTest::mouseClick(licht, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(sim.outputs(Ip() + "/1").value(17), QString("2"));

        // A key granted at the line with a parameter: the picture window names its owner.
        QCOMPARE(sim.control("key " + Ip() + "/1 2 A10000002A0000FF grant"), QString("OK granted"));
        QTRY_VERIFY_WITH_TIMEOUT(w->PictureWindow() && w->PictureWindow()->isVisible(), Wait);
        QCOMPARE(w->PictureWindow()->LNameValue->text(), QString("Anna Berg"));

        // The control centre runs for days: after clicks, alarms, switching and a line event no
        // transaction stays open to hold back the database's garbage collection.
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));

        // Closing ends every thread at once, the mails still waiting for the silent server
        // included; each of them leaves its logbook row. One mail went out for each step of the
        // window's alarm: pre-alarm, main alarm and, when its turn came before the controller
        // answered again, the hardware alarm.
        QCOMPARE(sim.control("get " + Ip() + "/1 srqmask"), QString("OK 0,1,0,1"));
        const int mails = db->rows("select actionfield from tblalarm where zelid = 'N1' and zelno = 1 and "
                                   "input = 'T' and portno = 4")
                              .filter(QRegularExpression("^(Voralarm|Hauptalarm|Hardware)$"))
                              .size();
        QVERIFY(mails >= 2);
        QElapsedTimer closing;
        closing.start();
        w->close();
        w.reset();
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed())));
        QCOMPARE(db->rows("select zelid, username, actionfield from tbllog where evttype = " +
                          QString::number(LogbookMailNotSent)),
                 QStringList(mails, "N1 X19: Programmende|" + AdminUserName + "|2"));
        // Each connection thread took its service requests back before it ended.
        QCOMPARE(sim.control("get " + Ip() + "/1 srqmask"), QString("OK 0,0,0,0"));
        QCOMPARE(sim.control("get " + Line + "/3 srqmask"), QString("OK 0,0,0,0"));
    }
};

QTEST_MAIN(TavCtrlSimTest)
#include "tst_tavctrl_sim.moc"
