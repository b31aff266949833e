// Line events against the simulated controllers with a running connection thread: a key granted
// at a line with a parameter shows its owner in the picture window and logs one committed row;
// refreshes afterwards show and log nothing again; a denied key shows nothing; an unknown key
// shows NOPIC.JPEG and an empty name.
#include "control/alarms.h"
#include "control/ctrlthread.h"
#include "control/forms/personimg.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/platform/sound.h"
#include "foundation/platform/uiservices.h"
#include "tests/control/recordingview.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/control/jpegbytes.h"
#include "tests/support/testdb.h"

#include <QLabel>
#include <QTest>

using namespace tav;
using tav::test::RecordingView;
using tav::test::JpegBytes;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {

// Milliseconds, as an upper limit: the waits that use it end as soon as their condition holds.
constexpr int Wait = 30000;
QString Ip() { return ZelSim::LoopbackAddress(60); }
// Names the controller with address 1 behind the interface, the same address that initTestCase
// configures and AddController is given.
QString Ctl() { return Ip() + "/1"; }

const TKeyBytes Key1{161, 0, 0, 0, 42, 0, 0, 255};
// Has to spell the same bytes as Key1, since the simulator is given the hex text and the database
// the bytes: 161 is A1, 42 is 2A, 255 is FF.
const char Key1Hex[] = "A10000002A0000FF";
const char UnknownHex[] = "A1090909090000FF";

// Stands in for the main window: its picture window shows each event.
class PictureView : public RecordingView {
public:
    TFImg img;
    QList<TLineEvent> shown;
    bool offMain = false;
    void ShowPersonPicture(const TLineEvent& ev) override {
        // Widgets may be used only on the application's main thread, but the events originate from
        // a connection thread. A call from elsewhere is remembered here and checked at the end of
        // the test.
        if (QThread::currentThread() != qApp->thread())
            offMain = true;
        shown << ev;
        img.ShowEvent(ev);
    }
};

} // namespace

// Runs the whole path from a key at the simulator through the connection thread and the engine to
// the picture window and tblalarm. The simulator is started once, before the test, and stopped
// after it.
class LineEventsSimTest : public QObject {
    Q_OBJECT

    ZelSim sim;
    ScopedScriptedUi ui;
    TRecordingSoundPlayer player;
    QTemporaryDir iniDir;
    QString startDir;

private slots:
    void initTestCase() {
        QJsonObject ifc = ZelSim::Interface(Ip(), 41796, QJsonArray{QJsonObject{{"address", 1}}}, "00000601");
        ifc["commandPort"] = 41797;
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        SetSoundPlayer(&player);
        SetCommandLine({"INIDIR=" + iniDir.path()});
        TCtrl::SetVariant(TCtrl::Variant::Control);
        // The old directory is kept before the change so that cleanupTestCase can return to it.
        // NOPIC.JPEG is opened by its bare name, which works only from the directory that holds
        // it.
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QStringLiteral(TAV_BINARY_DIR "/bin"))); // NOPIC.JPEG
    }
    void cleanupTestCase() {
        QDir::setCurrent(startDir);
        ResetCommandLine();
        SetSoundPlayer(nullptr);
        sim.stop();
    }

    // The steps build on each other: the counts of events and rows run on from 1 to 2 to 6, so a
    // step added in between shifts the numbers after it.
    void keyAtLine() {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.exec("insert into tblperson (persid, firstname, lastname) values ('P1', 'Anna', 'Berg')");
        db.exec("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('" + FormatKeyNumber(Key1) +
                "', 'P1', 0, 0, 1)");
        db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 1, 'Eingang Nord')");
        {
            TScopedTransaction t(1);
            SqlExec(t, "insert into tblpersimg (persid, img) values ('P1', :img)", {{"img", JpegBytes(90, 120, Qt::darkGreen)}});
            QVERIFY(t.Commit());
        }
        const auto rows = [&] {
            // Descending order puts the rows with P1 first and those without a person last,
            // independent of the time they were written.
            return db.rows("select zelid, zelno, input, portno, coalesce(actionfield, '') from tblalarm "
                           "order by actionfield desc");
        };

        // The order of these locals matters. They are destroyed in reverse, so the container with
        // its controller record goes before the engine the record points to, and the engine before
        // its view.
        PictureView view;
        TAlarmEngine engine(&view);
        TCtrlContainer c(0);
        engine.SetContainer(&c);
        // The returned 1 is the number by which GetConnection finds this connection in the next
        // step.
        QCOMPARE(c.AddConnection(QString(), Ip(), KindNet), 1);
        // Line 2 has the parameter 6 ("ZUTRITT"), the others none.
        c.GetConnection(1)->AddController("Z1", std::make_unique<TMyRec>("Z1", 1, &engine), false, true, false, true, {-1, 6, -1, -1});
        QCOMPARE(sim.control("get " + Ctl() + " srqmask"), QString("OK 0,1,0,1"));
        QString unavailable;
        QVERIFY(c.StartAll(unavailable));

        QCOMPARE(sim.control(QStringLiteral("key %1 2 %2 grant").arg(Ctl(), Key1Hex)), QString("OK granted"));
        // This wait keeps the event loop running, which a plain sleep would not, so work handed to
        // the main thread is carried out meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(view.shown.size(), 1, Wait);
        const TLineEvent ev = view.shown[0];
        QCOMPARE(ev.Line, 1);
        QCOMPARE(ev.Caption, QString("ZUTRITT"));
        QCOMPARE(ev.PersId, QString("P1"));
        QVERIFY(ev.Time.toWallClock().isValid());
        QVERIFY(view.img.isVisible());
        QCOMPARE(view.img.windowTitle(), QString("ZUTRITT"));
        QCOMPARE(view.img.LNameValue->text(), QString("Anna Berg"));
        QCOMPARE(view.img.LLineValue->text(), QString("Eingang Nord"));
        QCOMPARE(view.img.LZelValue->text(), QString("Z1"));
        // This is the size of the stored photo, not the size at which the window draws it.
        QCOMPARE(view.img.Image->Picture().size(), QSize(90, 120));
        QCOMPARE(view.lines.size(), 1);
        QCOMPARE(view.lines[0].section('|', 0, 1), QString("Z1|P1"));
        QCOMPARE(rows(), QStringList{"Z1|-1|F|-1|P1"});

        // Refreshes (each tree selection runs one) and further polls add nothing.
        c.RefreshAll();
        // That nothing comes cannot be waited for as a condition, so the test gives a repeated
        // event a fixed time to arrive before it counts.
        QTest::qWait(300);
        c.RefreshAll();
        QTest::qWait(300);
        QCOMPARE(view.shown.size(), 1);
        QCOMPARE(view.lines.size(), 1);
        QCOMPARE(rows().size(), 1);

        // A denied key ends its door cycle without a person; an unknown key shows NOPIC.JPEG.
        QCOMPARE(sim.control(QStringLiteral("key %1 3 %2 deny").arg(Ctl(), Key1Hex)), QString("OK refused: as told"));
        QCOMPARE(sim.control(QStringLiteral("key %1 4 %2 grant").arg(Ctl(), UnknownHex)),
                 QString("OK granted"));
        QTRY_COMPARE_WITH_TIMEOUT(view.shown.size(), 2, Wait);
        QTest::qWait(300);
        QCOMPARE(view.shown.size(), 2);
        QCOMPARE(view.shown[1].Line, 3);
        QCOMPARE(view.shown[1].Caption, QString());
        QCOMPARE(view.img.LNameValue->text(), QString());
        QCOMPARE(view.img.Image->Picture().size(), QImage(QStringLiteral("NOPIC.JPEG")).size());
        // The unknown key is logged as well, with an empty actionfield. The denied one leaves no
        // row.
        QCOMPARE(rows(), (QStringList{"Z1|-1|F|-1|P1", "Z1|-1|F|-1|"}));

        // Keys at all four lines: four events in line order, the window shows the last one.
        for (int line = 1; line <= 4; ++line)
            QCOMPARE(sim.control(QStringLiteral("key %1 %2 %3 grant").arg(Ctl()).arg(line).arg(Key1Hex)), QString("OK granted"));
        // Two events from before plus four new ones. The keys are sent without waiting in between,
        // so the list also shows that the order of the lines is kept.
        QTRY_COMPARE_WITH_TIMEOUT(view.shown.size(), 6, Wait);
        QCOMPARE((QList<int>{view.shown[2].Line, view.shown[3].Line, view.shown[4].Line, view.shown[5].Line}),
                 (QList<int>{0, 1, 2, 3}));
        QCOMPARE(view.shown[3].Caption, QString("ZUTRITT"));
        QVERIFY(view.img.isVisible());
        // The last event has index 3, which has neither a parameter nor a row in tblline. Title
        // and line name must therefore be emptied, not left over from an earlier event, while the
        // name is that of the key's owner.
        QCOMPARE(view.img.windowTitle(), QString());
        QCOMPARE(view.img.LNameValue->text(), QString("Anna Berg"));
        QCOMPARE(view.img.LLineValue->text(), QString());
        // One row for each event shown: 1 + 1 + 4.
        QCOMPARE(rows().size(), 6);
        QVERIFY(!view.offMain);
    }
};

// The picture window is a widget and needs the application object that this macro creates.
QTEST_MAIN(LineEventsSimTest)
#include "tst_lineevents_sim.moc"
