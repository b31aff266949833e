// Line events without a device: which line records report, the captions of the line
// parameters, the person, photo and line name of a key, the logged row (committed at once) and
// where the photo is drawn.
#include "control/alarms.h"
#include "control/lineevents.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/platform/sound.h"
#include "tests/control/recordingview.h"
#include "tests/control/jpegbytes.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/testdb.h"

#include <QImage>
#include <QTest>

using namespace tav;
using tav::test::RecordingView;
using tav::test::JpegBytes;
using tav::test::ScopedTestDatabase;

namespace {

// Builds a line record as the controller would deliver it: two flag bytes, then the key bytes from
// index 2 on. The value-initialised record leaves what follows the key at 0, and without a key
// argument the key bytes are 0 too. KeyOfRecord has to read from the same offset, which reported()
// checks.
TLineRecord Record(quint8 first, quint8 second, const TKeyBytes& key = {}) {
    TLineRecord r{};
    r[0] = first;
    r[1] = second;
    std::copy(key.begin(), key.end(), r.begin() + 2);
    return r;
}

// Key1 is the key that the tests give an owner through person(). Unknown is not entered in tblkey,
// so a lookup for it finds nobody.
const TKeyBytes Key1{161, 0, 0, 0, 42, 0, 0, 255};
const TKeyBytes Unknown{161, 9, 9, 9, 9, 0, 0, 255};
// The year comes low byte first: 0xEA + 0x07 * 256 = 234 + 1792 = 2026. The month stands before
// the day, so 3, 2 is the second of March.
const TCtrlTimeStamp Stamp{0xEA, 0x07, 3, 2, 8, 15, 30, 0}; // 02.03.2026 08:15:30

} // namespace

// Each test, and each row of a data table, runs against its own database, while the sound player
// and the command line are set once for the whole class.
class LineEventsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> db;
    QTemporaryDir iniDir;
    TRecordingSoundPlayer player;

    // Enters a person and one key tied to it by persid. The key number is stored as
    // FormatKeyNumber writes it, so a lookup has to format the key bytes the same way to find the
    // owner.
    void person(const QString& id, const TKeyBytes& key, const QString& first, const QString& last) {
        db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('%1', '%2', '%3')")
                     .arg(id, first, last));
        db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', '%2', 0, 0, 1)")
                     .arg(FormatKeyNumber(key), id));
    }

private slots:
    void initTestCase() {
        SetCommandLine({"INIDIR=" + iniDir.path()});
        SetSoundPlayer(&player);
    }
    // The player is a member of this object, so the global pointer to it is withdrawn before the
    // object goes.
    void cleanupTestCase() {
        SetSoundPlayer(nullptr);
        ResetCommandLine();
    }
    // Qt calls this before each data row as well. Clearing the player makes Played() hold only the
    // sounds of the current test.
    void init() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        player.Clear();
    }
    // Releases the database here, because the assignment in init() would otherwise create the next
    // one while the old one still exists.
    void cleanup() { db.reset(); }

    // Only a finished door cycle that was granted shows a person.
    void reported_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("reported");
        // The first byte tells that the door cycle is finished, the second that the key was
        // granted. Both have to be set: 255, 0 is a finished cycle with a refused key, 0, 255 a
        // grant without a finished cycle.
        QTest::newRow("granted") << 255 << 255 << true;
        QTest::newRow("denied") << 255 << 0 << false;
        QTest::newRow("no cycle") << 0 << 255 << false;
        QTest::newRow("empty") << 0 << 0 << false;
    }
    void reported() {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, reported);
        const TLineRecord r = Record(quint8(first), quint8(second), Key1);
        QCOMPARE(LineEventReported(r), reported);
        // The key is read from the record whether or not the record reports, so this holds for all
        // four rows.
        QCOMPARE(KeyOfRecord(r), Key1);
    }

    void captions_data() {
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "GESCHAERFT";
        QTest::newRow("6") << 6 << "ZUTRITT";
        QTest::newRow("9") << 9 << "gesperrt, ohne Funktion";
        QTest::newRow("13") << 13 << "nicht bedient";
        // The numbers have gaps: 14 and 50 lie inside the range and still have no caption. 51 is
        // the last one named here, and 52 checks the step past it.
        QTest::newRow("14 unnamed") << 14 << "";
        QTest::newRow("18") << 18 << "TUERALARM RUECKGESETZT";
        QTest::newRow("50 unnamed") << 50 << "";
        QTest::newRow("51") << 51 << "VALMORO ALARM";
        QTest::newRow("52 beyond") << 52 << "";
        // Both 65535 and -1 give an empty text instead of an index outside the captions. The
        // simulator test passes -1 for lines without a parameter.
        QTest::newRow("no parameter") << 0xFFFF << "";
        QTest::newRow("negative") << -1 << "";
    }
    void captions() {
        QFETCH(int, parameter);
        QFETCH(QString, text);
        QCOMPARE(LineStateText(parameter), text);
    }

    void pictureRect_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QRect>("rect");
        // The smaller of the two ratios decides: 200/400 against 200/100 gives one half, so 400 x
        // 100 becomes 200 x 50, and (200 - 50) / 2 = 75 centres it vertically.
        QTest::newRow("wide, shrunk") << QSize(400, 100) << QSize(200, 200) << QRect(0, 75, 200, 50);
        QTest::newRow("tall, shrunk") << QSize(100, 400) << QSize(200, 200) << QRect(75, 0, 50, 200);
        // A picture that fits is not enlarged, only centred: (200 - 50) / 2 = 75 and (100 - 20) /
        // 2 = 40.
        QTest::newRow("smaller, kept") << QSize(50, 20) << QSize(200, 100) << QRect(75, 40, 50, 20);
        QTest::newRow("exact") << QSize(200, 100) << QSize(200, 100) << QRect(0, 0, 200, 100);
        // An empty picture or an area without width gives the default rectangle, not an empty one
        // placed at the centre.
        QTest::newRow("no picture") << QSize(0, 0) << QSize(200, 100) << QRect();
        QTest::newRow("no area") << QSize(50, 50) << QSize(0, 100) << QRect();
    }
    void pictureRect() {
        QFETCH(QSize, picture);
        QFETCH(QSize, area);
        QFETCH(QRect, rect);
        QCOMPARE(PictureRect(picture, area), rect);
    }

    // The owner of the key with the photo, the line by its index 0 to 3, the stamp as text.
    void readEvent() {
        person("P1", Key1, "Anna", "Berg");
        const QByteArray photo = JpegBytes(30, 40, Qt::darkCyan);
        {
            TScopedTransaction t(1);
            // The photo is bound as a parameter because it is binary and cannot be pasted into the
            // statement like the texts. It is committed before the event is read.
            SqlExec(t, "insert into tblpersimg (persid, img) values (:pid, :img)", {{"pid", "P1"}, {"img", photo}});
            QVERIFY(t.Commit());
        }
        // The line index is matched with lineno as it stands, without adding one: index 1 finds
        // 'Eingang Nord'. Lineno 2 exists at gates 1 and 2 under different names, which makes
        // index 2 ambiguous.
        db->exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 1, 'Eingang Nord')");
        db->exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 2, 'Eingang Sued')");
        db->exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 2, 2, 'Ausgang Sued')");

        const TLineEvent ev = ReadLineEvent("Z1", 1, Stamp, "ZUTRITT", Key1);
        QCOMPARE(ev.PersId, QString("P1"));
        QCOMPARE(ev.Name, QString("Anna Berg"));
        QCOMPARE(ev.KeyText, FormatKeyNumber(Key1));
        QCOMPARE(ev.LineName, QString("Eingang Nord"));
        QVERIFY(ev.HasPhoto);
        QCOMPARE(ev.Photo, photo);
        QCOMPARE(ev.TimeText(), QString("02.03.2026 08:15:30"));
        QCOMPARE(ev.Caption, QString("ZUTRITT"));

        // Two names for one line: none shown.
        QCOMPARE(ReadLineEvent("Z1", 2, Stamp, QString(), Key1).LineName, QString());

        // Neither part can be found: the key has no row in tblkey and no line has lineno 0. The
        // event is still returned, with empty fields.
        const TLineEvent unknown = ReadLineEvent("Z1", 0, Stamp, QString(), Unknown);
        QCOMPARE(unknown.PersId, QString());
        QCOMPARE(unknown.Name, QString());
        QVERIFY(!unknown.HasPhoto);
        QCOMPARE(unknown.LineName, QString());
    }

    // The controller's stamp is a wall-clock time: in Berlin the hour March skips and the one
    // October repeats show as the controller wrote them.
    void timeTextOfTheSummerTimeSundays() {
        // In 2026 Berlin skips 02:00 to 03:00 on 29 March and runs through that hour twice on 25
        // October. A conversion through local time could not keep 02:30 in March.
        tav::test::ScopedTimeZone berlin("Europe/Berlin");
        const TCtrlTimeStamp march{0xEA, 0x07, 3, 29, 2, 30, 15, 0};
        const TCtrlTimeStamp october{0xEA, 0x07, 10, 25, 2, 30, 15, 0};
        QCOMPARE(ReadLineEvent("Z1", 1, march, "ZUTRITT", Key1).TimeText(), QString("29.03.2026 02:30:15"));
        QCOMPARE(ReadLineEvent("Z1", 1, october, "ZUTRITT", Key1).TimeText(), QString("25.10.2026 02:30:15"));
    }

    // The engine's line event: sound 3 only when one is set, the picture, one list line and one
    // row with zelno and portno -1 that another transaction sees at once.
    void logged() {
        person("P1", Key1, "Anna", "Berg");
        QList<TLineEvent> shown;
        // A local struct cannot reach the variables of the function around it, so it gets the list
        // by pointer.
        struct PictureView : RecordingView {
            QList<TLineEvent>* shown = nullptr;
            void ShowPersonPicture(const TLineEvent& ev) override { *shown << ev; }
        } pictures;
        pictures.shown = &shown;
        TAlarmEngine engine(&pictures);

        engine.LineEvent("Z1", 0, Stamp, "ZUTRITT", Key1);
        QCOMPARE(player.Played(), QStringList{}); // no default sound
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].Name, QString("Anna Berg"));
        QCOMPARE(pictures.lines.size(), 1);
        // The list line has five fields separated by bars. A missing port is empty here, whereas
        // the database row below holds -1 for it.
        const QStringList f = pictures.lines[0].split('|');
        QCOMPARE(f.size(), 5);
        QCOMPARE(f[0], QString("Z1"));
        QCOMPARE(f[1], QString("P1"));
        QCOMPARE(f[3], QString()); // no port
        // The person id goes into actionfield. The rows are read outside the engine's own
        // transaction, so they show only what it has committed.
        QCOMPARE(db->rows("select zelid, zelno, input, portno, actionfield from tblalarm"),
                 QStringList{"Z1|-1|F|-1|P1"});

        // Only the name reaches the recording player, so gong.wav need not exist.
        SetSound(3, iniDir.filePath("gong.wav"));
        engine.LineEvent("Z1", 3, Stamp, QString(), Unknown);
        QCOMPARE(player.Played(), QStringList{iniDir.filePath("gong.wav")});
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[1].Name, QString());
        // The order does not depend on which row was written first: the one without a person sorts
        // before P1. The coalesce makes a null and an empty actionfield look the same.
        QCOMPARE(db->rows("select zelid, zelno, portno, coalesce(actionfield, '') from tblalarm order by actionfield"),
                 (QStringList{"Z1|-1|-1|", "Z1|-1|-1|P1"}));
        // Clears the entry so that the test leaves no sound 3 behind.
        SetSound(3, QString());
    }
};

QTEST_MAIN(LineEventsTest)
#include "tst_lineevents.moc"
