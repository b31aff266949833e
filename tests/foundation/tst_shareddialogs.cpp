// The input dialogs, starting programs and documents, the row count of an SQL text, the version
// text, the info window and the about box.
#include "foundation/forms/aboutbox.h"
#include "foundation/forms/infownd.h"
#include "foundation/infowindow.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "foundation/shareddialogs.h"
#include "foundation/translate.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {
// Starts nothing. It notes each call and returns the code the test has set, so every result of
// ExecuteFile can be tried without a real program.
struct RecordingStarter : IProcessStarter {
    int start(const QString& file, const QStringList& params, const QString& directory, bool runAs) override
    {
        // The separator shows where the parameter text was split: -a "b c" arrives as two
        // parameters and is noted as "-a#b c", with the quotes gone and the space kept.
        calls << QStringList({file, params.join('#'), directory, runAs ? "runas" : "open"});
        return code;
    }
    int code = 0;
    QList<QStringList> calls;
};

// All calls go into one list, so a test can compare their order and not only their number.
struct RecordingBackend : IInfoWindowBackend {
    void open(const QString& message) override { calls << "open:" + message; }
    void setText(const QString& text) override { calls << "text:" + text; }
    void keepAlive() override { calls << "alive"; }
    void close() override { calls << "close"; }
    QStringList calls;
};
} // namespace

class TestSharedDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The last part of this path is the program name that aboutBoxLayout expects as the header
        // of the box.
        SetProgramFilePath(m_programDir.filePath("TavConfigPro"));
        ResetTranslator();
    }

    void inputs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QVariant>("answer"); // invalid: Cancel
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("after");
        QTest::newRow("text ok") << "text" << "alt" << QVariant("neu") << true << "neu";
        // An emptied text counts as no input and leaves the old value, whereas an empty password,
        // further down, is accepted and replaces it.
        QTest::newRow("text emptied") << "text" << "alt" << QVariant("") << false << "alt";
        QTest::newRow("text cancel") << "text" << "alt" << QVariant() << false << "alt";
        QTest::newRow("password ok") << "password" << "" << QVariant("geheim") << true << "geheim";
        QTest::newRow("password empty") << "password" << "alt" << QVariant("") << true << "";
        QTest::newRow("password cancel") << "password" << "alt" << QVariant() << false << "alt";
        QTest::newRow("number ok") << "number" << "7" << QVariant("42") << true << "42";
        QTest::newRow("number negative") << "number" << "7" << QVariant(" -3 ") << true << "-3";
        // The input is refused as a whole; the leading 4 is not taken, and the number stays 7.
        QTest::newRow("number with letter") << "number" << "7" << QVariant("4a") << false << "7";
        QTest::newRow("number empty") << "number" << "7" << QVariant("") << false << "7";
        QTest::newRow("number cancel") << "number" << "7" << QVariant() << false << "7";
    }
    void inputs()
    {
        QFETCH(QString, kind);
        QFETCH(QString, initial);
        QFETCH(QVariant, answer);
        QFETCH(bool, result);
        QFETCH(QString, after);
        ScopedScriptedUi ui;
        ui.pushAnswer(answer);
        bool got = false;
        QString value = initial;
        if (kind == "number") {
            // The number goes in as an int and is turned back into text afterwards, so the one
            // "after" column serves all three dialogs.
            int n = initial.toInt();
            got = InputNumber("Anzahl", n);
            value = QString::number(n);
        }
        else if (kind == "password") {
            got = InputPassword("Passwort", value);
        }
        else {
            got = InputText("Name", value);
        }
        QCOMPARE(got, result);
        QCOMPARE(value, after);
        // One dialog per call, also for refused answers: a bad number does not bring up the
        // question again.
        QCOMPARE(ui.texts("input").size(), 1);
        // The dialog's caption is the prompt.
        QCOMPARE(ui.shown().first().caption, ui.shown().first().text);
        QVERIFY(QStringList({"Anzahl", "Passwort", "Name"}).contains(ui.shown().first().caption));
    }

    void executeFileResults_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("msg");
        QTest::newRow("started") << 0 << true << "OK";
        QTest::newRow("not found") << 2 << false << "File not found.";
        QTest::newRow("path") << 3 << false << "Path not found.";
        QTest::newRow("access") << 5 << false << "Access denied.";
        QTest::newRow("association") << 31 << false << "File association not available.";
        QTest::newRow("dll") << 32 << false << "Dynamic-link library not found.";
        // A code without a text of its own still gives false, but the caller's message stays as it
        // was, here "vorher".
        QTest::newRow("unknown code keeps msg") << 99 << false << "vorher";
    }
    void executeFileResults()
    {
        QFETCH(int, code);
        QFETCH(bool, result);
        QFETCH(QString, msg);
        RecordingStarter starter;
        starter.code = code;
        QString m = "vorher";
        int exitCode = 0;
        {
            // The hook ends with this block, before the starter it points to goes out of scope.
            ScopedHook starterHook(SetProcessStarter, &starter);
            QCOMPARE(ExecuteFile("prog", "-a \"b c\"", "/tmp", m, exitCode, true), result);
        }
        QCOMPARE(m, msg);
        QCOMPARE(exitCode, 0);
        QCOMPARE(starter.calls, QList<QStringList>({{"prog", "-a#b c", "/tmp", "runas"}}));
    }

    // The desktop starter against the real file system.
    void desktopStarter()
    {
        QTemporaryDir dir;
        DesktopProcessStarter starter;
        // The codes tell the cases apart: a missing file in an existing folder gives 2, a missing
        // folder gives 3. A missing working directory also gives 3, even though the program itself
        // can be found.
        QCOMPARE(starter.start(dir.filePath("fehlt"), {}, QString(), false), 2);
        QCOMPARE(starter.start(dir.filePath("nein/fehlt"), {}, QString(), false), 3);
        QCOMPARE(starter.start("true", {}, dir.filePath("nein"), false), 3);
        QCOMPARE(starter.start("kein-solches-programm-xyz", {}, QString(), false), 2);
        QCOMPARE(starter.start("true", {"x"}, dir.path(), false), 0);
        QString msg;
        int exitCode = 0;
        // No recording starter is hooked in here, so this goes through ExecuteFile to a real
        // start, and the missing file comes back as a message.
        QVERIFY(!ExecuteFile(dir.filePath("fehlt.exe"), QString(), QString(), msg, exitCode, false));
        QCOMPARE(msg, QString("File not found."));
    }

    void queryCount()
    {
        ScopedTestDatabase db; // the system tables are enough
        QVERIFY2(db.ok(), qPrintable(db.error()));
        ScopedScriptedUi ui;
        QCOMPARE(QueryCount("select 1 from rdb$database"), 1);
        QCOMPARE(QueryCount("select 1 from rdb$database where 1 = 0"), 0);
        QCOMPARE(QueryCount("select rdb$relation_name from rdb$relations where rdb$relation_name in ('RDB$DATABASE', 'RDB$FIELDS')"), 2);
        // An "order by" must neither break the count nor change it, so the ordered query is
        // compared with the same selection without one.
        QCOMPARE(QueryCount("select * from rdb$relations where rdb$relation_name starting with 'RDB$' order by rdb$relation_name"),
                 QueryCount("select rdb$relation_name from rdb$relations where rdb$relation_name starting with 'RDB$'"));
        // Columns of equal names, as a join gives them, are counted too.
        QCOMPARE(QueryCount("select * from rdb$relations r join rdb$relation_fields f on f.rdb$relation_name = "
                            "r.rdb$relation_name where r.rdb$relation_name = 'RDB$DATABASE'"),
                 QueryCount("select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'RDB$DATABASE'"));
        // Makes sure the comparison above was not between two zeros or two ones, which would also
        // pass if the join were counted wrongly.
        QVERIFY(QueryCount("select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'RDB$DATABASE'") > 1);
        // None of the valid queries may have shown anything; the single warning counted below
        // therefore belongs to the broken one.
        QVERIFY(ui.shown().isEmpty());
        // A failed query gives 0 just like an empty result; only the warning tells the two apart.
        QCOMPARE(QueryCount("select frei erfunden von nirgends"), 0);
        QCOMPARE(ui.texts("warning").size(), 1);
        QVERIFY(ui.texts("warning").first().startsWith("QueryCount : "));
        QVERIFY(ui.texts("warning").first().size() > QString("QueryCount : ").size());
    }

    void versionText()
    {
        QCOMPARE(GetVersionText(), QString("2.1-14"));
        // With true the part from the hyphen on is left out.
        QCOMPARE(GetVersionText(true), QString("2.1"));
    }

    void infoWindowLifecycle()
    {
        RecordingBackend backend;
        ScopedHook backendHook(SetInfoWindowBackend, &backend);
        ScopedHook interval(SetInfoWindowAliveInterval, 5);
        interval.restoreTo(1000); // the programs' keep-alive period
        // No window is open yet, so this text must not reach the backend; the list compared at the
        // end starts with "open".
        UpdateInfoWindow("zu früh");
        ShowInfoWindow("Import Dos");
        QVERIFY(InfoWindowOpen());
        UpdateInfoWindow("Person 1");
        // The keep-alive thread marks a pass; the main thread runs it once per mark.
        QTRY_VERIFY_WITH_TIMEOUT((KeepInfoWindowAlive(), backend.calls.contains("alive")), 5000);
        ShowInfoWindow("Zweiter Job"); // closes the first window
        CloseInfoWindow();
        QVERIFY(!InfoWindowOpen());
        // Taken after the window is closed: the three calls that follow must add nothing to the
        // list.
        const int count = int(backend.calls.size());
        UpdateInfoWindow("zu spät");
        CloseInfoWindow();
        KeepInfoWindowAlive();
        QCOMPARE(backend.calls.size(), count);
        // How many "alive" entries there are depends on timing, so they are removed before the
        // exact order is compared.
        backend.calls.removeAll("alive");
        QCOMPARE(backend.calls, QStringList({"open:Import Dos...", "text:Person 1", "close", "open:Zweiter Job...",
                                             "close"}));
    }

    void aliveThreadStops()
    {
        TAlive alive(1);
        QVERIFY(alive.Running());
        QTRY_VERIFY_WITH_TIMEOUT(alive.Ticks() > 0, 5000);
        QVERIFY(alive.TakeDue() || alive.Ticks() > 0);
        alive.Stop();
        QVERIFY(!alive.Running());
        // Read after Stop has returned. With an interval of 1, a thread still running would very
        // likely raise the count during the wait that follows.
        const int ticks = alive.Ticks();
        QTest::qWait(10);
        QCOMPARE(alive.Ticks(), ticks);
    }

    void infoWindowWidget()
    {
        InstallInfoWindow();
        ShowInfoWindow("Bitte warten");
        Tfinfownd* w = CurrentInfoWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QString("Info"));
        QCOMPARE(w->Panel()->text(), QString("Bitte warten..."));
        // The user cannot close it.
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        // A long text widens the window to the text plus 30 pixels.
        const QString longText(200, 'W');
        ShowInfoWindow(longText);
        // Fetched again because a second ShowInfoWindow closes the first window, and the old
        // pointer must not be used after that.
        w = CurrentInfoWindow();
        QVERIFY(w);
        // The measured text includes the three dots that ShowInfoWindow appends. UpdateInfoWindow,
        // below, sets its text without them.
        QCOMPARE(w->width(), w->Panel()->fontMetrics().horizontalAdvance(longText + "...") + 30);
        UpdateInfoWindow("Person 2");
        QCOMPARE(w->Panel()->text(), QString("Person 2"));
        CloseInfoWindow();
        QVERIFY(!CurrentInfoWindow());
        // Takes the real window out again, so that it does not stay installed for later tests.
        SetInfoWindowBackend(nullptr);
    }

    void aboutBoxLayout_data()
    {
        QTest::addColumn<QSize>("picture"); // empty: no picture file
        QTest::addColumn<QSize>("box");
        QTest::newRow("no picture") << QSize() << QSize(400, 150);
        // The picture sets the size of the box: 320 + 1 wide and 200 + 150 high. Without a picture
        // the box is 400 by 150.
        QTest::newRow("picture") << QSize(320, 200) << QSize(321, 350);
    }
    void aboutBoxLayout()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, box);
        QTemporaryDir dir;
        const QString file = dir.filePath("about");
        // An empty QSize is not valid, so in that row the file is not written and Fill gets a path
        // that does not exist.
        if (picture.isValid()) {
            QImage image(picture, QImage::Format_RGB32);
            image.fill(Qt::blue);
            // The file name has no extension to tell the format, so it is named here.
            QVERIFY(image.save(file, "PNG"));
        }
        TFAbout about;
        about.Fill(file);
        about.show();
        QCOMPARE(about.size(), box);
        const int w = box.width(), h = box.height();
        // Positions are measured from the bottom edge and the middle. For the 321 by 350 box the
        // header is at y 210, the version at (10, 230), the date at (170, 230) and the button at
        // (110, 280); w / 2 is 160 because the division drops the half.
        QCOMPARE(about.Header()->y(), h - 140);
        QCOMPARE(about.Header()->x(), (w - about.Header()->width()) / 2);
        QCOMPARE(about.Header()->text(), QString("TavConfigPro"));
        QCOMPARE(about.VersionLabel()->pos(), QPoint(w / 2 - 150, h - 120));
        QCOMPARE(about.VersionLabel()->text(), QString("Version : 2.1-14"));
        QCOMPARE(about.DateLabel()->pos(), QPoint(w / 2 + 10, h - 120));
        QVERIFY(about.DateLabel()->text().startsWith("Stand : "));
        QCOMPARE(about.OKButton()->pos(), QPoint(w / 2 - 50, h - 70));
        QCOMPARE(about.windowTitle(), QString("Über"));
        QTest::mouseClick(about.OKButton(), Qt::LeftButton);
        // The box was opened with show() and not exec(), so there is no return value and the
        // outcome is read from the dialog.
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

private:
    QTemporaryDir m_programDir;
};

// These tests open real widgets and therefore need the full application object, unlike a test with
// QTEST_GUILESS_MAIN.
QTEST_MAIN(TestSharedDialogs)
#include "tst_shareddialogs.moc"
