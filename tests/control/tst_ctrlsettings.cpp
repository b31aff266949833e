// The control centre's menu settings on a fresh database: the two exclusive alarm window
// toggles, the column count with its dialog cancelled, the picture time, the alarm sounds in the
// program ini and the skins, whose name must be a plain folder name.
#include "control/alarms.h"
#include "control/ctrlsettings.h"
#include "control/lineevents.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Runs each settings function against one test database that initTestCase opens and every test
// shares, so stored values carry over from one data row to the next. Tests therefore write their
// own starting value or run through toggles that settle the result. Results are checked twice
// where possible: what the function returns, and what the table or ini then holds. Dialogs are
// answered by a callback or by a scripted UI whose answers must be queued before the call.
class CtrlSettingsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestDatabase> db;
    QTemporaryDir iniDir;

    // Reads the table by SQL instead of through the settings functions, so a test sees what was
    // really written. A missing row gives "-", which no test expects as a value.
    QString stored(const QString& key) {
        const QStringList r = db->rows("select valuefield from tbldefaults where keyfield = '" + key + "'");
        return r.isEmpty() ? QString("-") : r.first();
    }

private slots:
    void initTestCase() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        // Points the program ini at the temporary folder, so the sounds test writes there.
        SetCommandLine({"INIDIR=" + iniDir.path()});
    }
    void cleanupTestCase() {
        ResetCommandLine();
        db.reset();
    }

    // Each step toggles item 1 ("Fenster wiederherstellen") or 2 ("Fenster maximieren").
    void alarmAction_data() {
        QTest::addColumn<QList<int>>("steps"); // +n checks item n, -n unchecks it
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("maximise");
        QTest::newRow("restore") << QList<int>{1} << "1" << true << false;
        QTest::newRow("maximise takes over") << QList<int>{1, 2} << "2" << false << true;
        QTest::newRow("restore takes over") << QList<int>{2, 1} << "1" << true << false;
        // Item 2 is checked, which stores "2", then unchecked, which leaves "0" and both toggles
        // off.
        QTest::newRow("unchecked: none") << QList<int>{2, -2} << "0" << false << false;
    }
    void alarmAction() {
        QFETCH(QList<int>, steps);
        QFETCH(QString, value);
        TAlarmActionChecks checks;
        // The sign carries the direction and the absolute value the item: -2 becomes
        // ToggleAlarmAction(2, false). Only the last step's result is kept for the comparison.
        for (int s : steps)
            checks = ToggleAlarmAction(std::abs(s), s > 0);
        QCOMPARE(stored(AlarmActionKey), value);
        QFETCH(bool, restore);
        QFETCH(bool, maximise);
        QCOMPARE(checks, (TAlarmActionChecks{restore, maximise}));
        // A fresh read must agree with what the last toggle returned.
        QCOMPARE(AlarmActionChecks(), checks);
    }

    void autosize_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("answer"); // of the column dialog; 0 is Cancel
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("checkedAfter");
        QTest::addColumn<bool>("asked");
        QTest::newRow("checked: automatic") << true << 9 << "0" << true << false;
        QTest::newRow("unchecked: the columns asked") << false << 7 << "7" << false << true;
        // Cancelling falls back to automatic, stored as "0"; the earlier 3 columns are not
        // restored.
        QTest::newRow("dialog cancelled: checked again") << false << 0 << "0" << true << true;
    }
    void autosize() {
        QFETCH(bool, checked);
        QFETCH(int, answer);
        QFETCH(QString, value);
        QFETCH(bool, checkedAfter);
        QFETCH(bool, asked);
        // 3 is no row's expected value, so a toggle that stored nothing would fail.
        SetDefaultInt(AutosizeKey, 3);
        bool wasAsked = false;
        QCOMPARE(ToggleAutosize(checked, [&] { wasAsked = true; return answer; }), checkedAfter);
        QCOMPARE(stored(AutosizeKey), value);
        QCOMPARE(wasAsked, asked);
    }

    void pictureTimeout() {
        ScopedScriptedUi ui;
        SetDefaultInt(QString::fromLatin1(PictureTimeoutKey), 4);
        // An invalid QVariant stands for Cancel, and the 4 set above must survive it.
        ui.pushAnswer(QVariant()); // cancelled
        QVERIFY(!AskPictureTimeout());
        QCOMPARE(stored(PictureTimeoutKey), QString("4"));
        ui.pushAnswer(QStringLiteral("12"));
        QVERIFY(AskPictureTimeout());
        QCOMPARE(stored(PictureTimeoutKey), QString("12"));
        QCOMPARE(ui.shown().first().text, QString("Anzeigedauer Bild in Sekunden (0=unendlich)"));
    }

    void sounds() {
        ScopedScriptedUi ui;
        for (int n = 1; n <= 3; ++n) {
            ui.pushAnswer(QStringLiteral("/snd/%1.wav").arg(n));
            QVERIFY(ChooseSound(n, "/prog/sounds"));
            QCOMPARE(GetSound(n, false), QStringLiteral("/snd/%1.wav").arg(n));
        }
        // The list counts from 0, so index 2 is the dialog for sound 3.
        QCOMPARE(ui.shown()[2].caption, QString("Lade Klang Bilddarstellung"));
        // Cancelled: the alarm sound stays, the picture sound is cleared with a word.
        ui.clear();
        // No answer is queued after the clear, so this dialog counts as cancelled. Still finding
        // "/snd/2.wav" also shows that storing sound 3 left sound 2 alone.
        QVERIFY(!ChooseSound(2, "/prog/sounds"));
        QCOMPARE(GetSound(2, false), QString("/snd/2.wav"));
        QVERIFY(ui.texts("information").isEmpty());
        QVERIFY(!ChooseSound(3, "/prog/sounds"));
        QCOMPARE(GetSound(3, false), QString());
        QCOMPARE(ui.texts("information"), QStringList{"Es wird kein Klang eingespielt"});
    }

    void skins_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("state"); // file name of the display pictures, "" when missing
        QTest::newRow("plain") << "switch" << true << "state.bmp";
        QTest::newRow("accelerator") << "&switch" << true << "state.bmp";
        QTest::newRow("without pictures") << "blue" << true << "";
        QTest::newRow("missing") << "green" << false << "";
        // This folder really exists beside the skins folder and holds a state.bmp, so only the
        // check of the name can refuse it. The same goes for "switch/inner", which is created too.
        QTest::newRow("parent folder") << "../x" << false << "";
        QTest::newRow("up") << ".." << false << "";
        QTest::newRow("sub-folder") << "switch/inner" << false << "";
        QTest::newRow("backslash") << "..\\x" << false << "";
        QTest::newRow("a file") << "readme.txt" << false << "";
    }
    void skins() {
        QFETCH(QString, caption);
        QFETCH(bool, found);
        QFETCH(QString, state);
        QTemporaryDir root;
        const QString skins = root.path() + "/skins";
        QVERIFY(QDir().mkpath(skins + "/switch/inner") && QDir().mkpath(skins + "/blue") && QDir().mkpath(root.path() + "/x"));
        for (const QString f : {"/skins/switch/state.bmp", "/skins/switch/alarm.bmp", "/skins/readme.txt", "/x/state.bmp"}) {
            QFile file(root.path() + f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The listing is sorted, includes plain files and does not descend into "inner". So
        // readme.txt is listed, yet FindSkin must refuse it.
        QCOMPARE(SkinEntries(skins), (QStringList{"blue", "readme.txt", "switch"}));
        const auto skin = FindSkin(skins, caption);
        QCOMPARE(skin.has_value(), found);
        if (skin) {
            QCOMPARE(QFileInfo(skin->State).fileName(), state);
            QVERIFY(skin->Button.isEmpty() && skin->TriState.isEmpty());
        }
    }
};

// Needs no GUI application, since the scripted UI answers the dialogs.
QTEST_GUILESS_MAIN(CtrlSettingsTest)
#include "tst_ctrlsettings.moc"
