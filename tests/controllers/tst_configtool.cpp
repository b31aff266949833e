// The configuration tool's run (command lines, the wait and its results), the round trip
// editor -> tool stand-in -> import, controller names, hw.cfg naming and the template trees.
#include "controllers/configtool.h"
#include "foundation/translate.h"
#include "foundation/platform/processstart.h"
#include "tests/controllers/gateeditorfixture.h"
#include "tests/support/scopedhook.h"

#include <QDir>
#include <QJsonArray>
#include <QTest>

#include <unistd.h>

using namespace tav;
using namespace gateeditortest;
using tav::test::ReadTestFile;
using tav::test::ScopedHook;
using tav::test::WriteTestFile;

namespace {

// Records each start; the property tool's start writes its flag like the real one.
struct RecordingStarter : IProcessStarter {
    // One entry for each start, in the form "file parameters @folder". File and folder are cut to
    // their last name; the parameters stay as passed, with full paths.
    QStringList calls;
    // Stands in for the property tool's answer. Prepare reads it back from jex.sta, and Flag()
    // returns it.
    QString flag = "S";
    int refuse = 0; // the shell error of every start, 0 = started
    int start(const QString& file, const QStringList& params, const QString& directory, bool) override
    {
        // Recorded before the refusal is looked at, so a start that fails is listed too.
        calls << QFileInfo(file).fileName() + " " + params.join(' ') + " @" + QFileInfo(directory).fileName();
        if (refuse)
            return refuse;
        // The parameters begin with "-jar" and the jar's path, so the jar is at index 1. Only the
        // property tool gets an answer here; the configuration tool's start writes nothing, and
        // the tests write its result into jex.sta themselves.
        if (params.size() > 1 && params.at(1).endsWith(QLatin1String(PropertyToolJar)))
            (void)WriteTestFile(JoinPath(directory, "jex.sta"), flag.toLatin1() + "\r\n");
        return 0;
    }
};

} // namespace

class TestConfigTool : public QObject {
    Q_OBJECT
    Fixture f;
    QTemporaryDir program; // the program folder: jars, sys.ini and the runtime's place
    RecordingStarter starter;

    QString source() const { return program.path(); }
    // Each jar gets its own content, so a test can tell from the bytes which file arrived in the
    // configuration folder. The QVERIFYs leave only this helper: the calling test is marked as
    // failed but runs on.
    void writeJars(bool withConfigTool = true)
    {
        QVERIFY(WriteTestFile(JoinPath(source(), PropertyToolJar), "p"));
        QVERIFY(WriteTestFile(JoinPath(source(), LayoutLibraryJar), "l"));
        if (withConfigTool)
            QVERIFY(WriteTestFile(JoinPath(source(), ConfigToolJar), "new tool"));
    }

    // The tool stand-in of the build's folder bin, started for real and polled quickly; false
    // when it is not built.
    static bool useTheToolStandIn(const QString& bin)
    {
        if (!QFile::exists(JoinPath(bin, "java/bin/javaw")))
            return false;
        // Undoes what init has set: without a starter of the test's own the processes are really
        // started, and the waits really sleep. It therefore has to run after init, in the test
        // itself.
        SetProcessStarter(nullptr);
        SetSpecialFolder(SpecialFolder::Program, bin);
        SetConfigToolSleep(nullptr);
        SetConfigToolTickInterval(100);
        SetPropertyToolWait(0);
        return true;
    }

private slots:
    void init()
    {
        QVERIFY(f.setUp());
        SetSpecialFolder(SpecialFolder::Program, program.path());
        SetProcessStarter(&starter);
        SetPropertyToolWait(1);
        // The sleep does nothing, so the wait for the property tool's flag costs no time. The
        // recording starter has written the flag by the time its start returns.
        SetConfigToolSleep([](int) {});
        // The starter is a member shared by the tests, so the calls and settings of the previous
        // row would otherwise show up in this one.
        starter.calls.clear();
        starter.flag = "S";
        starter.refuse = 0;
    }
    void cleanup()
    {
        // The short time-out set by toolThatDoesNotAnswer must not end the wait of a later test.
        SetConfigToolTimeout(0);
        SetConfigToolSleep(nullptr);
        SetPropertyToolWait(0);
        SetConfigToolTickInterval(0);
        SetProcessStarter(nullptr);
        SetSpecialFolder(SpecialFolder::Program, QString());
        f.tearDown();
        // The program folder lives as long as the test object, so its files are removed by hand. A
        // sys.ini left behind would change the next row's command line, and a leftover tool jar
        // would let failedPreparation succeed.
        for (const QString& name : QDir(program.path()).entryList(QDir::Files))
            QFile::remove(program.filePath(name));
    }

    // "tail" is what follows the configuration folder on the tool's command line, and "toolFile"
    // the content cfg.jar must have afterwards. The extra argument needs both flag T and the
    // company of the fourth row; either one alone gives the plain tail. The program folder's tool
    // replaces the stored one when new software is asked for, and fills in when none is stored.
    void commandLines_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("company");
        QTest::addColumn<bool>("newSoftware");
        QTest::addColumn<bool>("storedTool");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("toolFile");
        QTest::newRow("S, other company") << "S" << "Acme" << false << true << "ZA 0" << "stored tool";
        QTest::newRow("T, other company") << "T" << "Acme" << false << true << "ZA 0" << "stored tool";
        QTest::newRow("S, Brenvik") << "S" << "Brenvik" << false << true << "ZA 0" << "stored tool";
        QTest::newRow("T, Brenvik") << "T" << "Brenvik" << false << true << "ZA 0 +brenvik" << "stored tool";
        QTest::newRow("new software") << "S" << "" << true << true << "ZA 0" << "new tool";
        QTest::newRow("cfg.jar missing in the folder") << "S" << "" << false << false << "ZA 0" << "new tool";
    }
    void commandLines()
    {
        QFETCH(QString, flag);
        QFETCH(QString, company);
        QFETCH(bool, newSoftware);
        QFETCH(bool, storedTool);
        QFETCH(QString, tail);
        QFETCH(QString, toolFile);
        writeJars();
        // With an empty company no sys.ini is written at all, so these rows also cover a program
        // folder without that file.
        if (!company.isEmpty())
            QVERIFY(WriteTestFile(program.filePath("sys.ini"), "[System]\n$company=" + company.toLatin1() + "\n"));
        starter.flag = flag;
        // The old tool is put into the folder and also into the files table, so the controller has
        // a tool of its own before Prepare runs.
        if (storedTool) {
            QVERIFY(WriteTestFile(f.path("cfg.jar"), "stored tool"));
            QVERIFY(StoreControllerFile(f.editor->FilesTable(), f.folder(), "ZA", false, 0));
        }
        TConfigToolRun run(f.editor->FilesTable(), "ZA", false, newSoftware, source());
        run.Prepare();
        QVERIFY(!run.PreparationFailed());
        const QString cfg = QDir::toNativeSeparators(f.folder());
        const QString dir = QFileInfo(f.folder()).fileName();
        // The order matters: the property tool runs first, from the program folder and with the
        // configuration folder passed twice, and its flag decides the parameters of the second
        // start. That one uses the jar in the controller's own folder. Both have the configuration
        // folder as their working directory.
        QCOMPARE(starter.calls, (QStringList{"javaw -jar " + JoinPath(source(), PropertyToolJar) + " " + cfg + " " + cfg + " @" + dir,
                                             "javaw -jar " + JoinPath(f.folder(), "cfg.jar") + " " + cfg + " " + tail + " @" + dir}));
        QCOMPARE(run.Flag(), flag);
        QCOMPARE(ReadTestFile(f.path("cfg.jar")), toolFile.toLatin1());
        QCOMPARE(ReadTestFile(f.path("lib/swing-layout-1.0.jar")), QByteArray("l"));
        QCOMPARE(ReadTestFile(f.path("lang.ini")), LangIniText(GetLanguageId()).toLatin1() + "\r\n");
        // The property tool's flag and the configuration tool's result use the same file. A flag
        // left behind would be taken by the first Tick for a result that is not a number, which
        // ends the run with 255.
        QVERIFY(!QFile::exists(f.path("jex.sta")));
    }

    void langIni()
    {
        QCOMPARE(LangIniText(1031), QString("LANGUAGE=de"));
        QCOMPARE(LangIniText(1033), QString("LANGUAGE=en"));
        // An id that has no language text gives an empty string and does not fall back to German
        // or English.
        QCOMPARE(LangIniText(1036), QString());
    }

    void waitForResult()
    {
        writeJars();
        starter.flag = "T";
        TConfigToolRun run(f.editor->FilesTable(), "ZA", false, false, source());
        run.Prepare();
        // Cancelling becomes possible only with the first Tick, not when Prepare is done.
        QVERIFY(!run.CancelEnabled());
        // The property tool's flag was removed: the first tick waits.
        QCOMPARE(run.Tick(), TConfigToolRun::TickResult::Wait);
        QVERIFY(run.CancelEnabled());
        // A 3 does not end the wait as 0 or 4 do; the run goes on until the user cancels. The
        // number is remembered, though, and Finish returns it below, where a cancel without any
        // result gives 2.
        QVERIFY(WriteTestFile(f.path("jex.sta"), "3\r\n"));
        QCOMPARE(run.Tick(), TConfigToolRun::TickResult::Wait);
        // Answers are queued before the call that asks. Cancel returns whether the user confirmed,
        // and after a "no" the run waits on as before.
        f.ui->pushAnswer(false);
        QVERIFY(!run.Cancel());
        QCOMPARE(run.Tick(), TConfigToolRun::TickResult::Wait);
        f.ui->pushAnswer(true);
        QVERIFY(run.Cancel());
        QCOMPARE(run.Finish(), 3);
        QCOMPARE(f.ui->texts("question"), (QStringList{"Wollen Sie die Konfiguration wirklich abbrechen?",
                                                      "Wollen Sie die Konfiguration wirklich abbrechen?"}));
    }

    // The rows show which endings clear the configuration folder: the two that give 255, an
    // unreadable result and the close box. A proper result, and a confirmed cancel, leave the
    // files in place.
    void waitEnds_data()
    {
        QTest::addColumn<QString>("written"); // jex.sta, "-" for none
        QTest::addColumn<QString>("action");  // tick, cancel, closebox
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("folderCleared");
        QTest::newRow("result 0") << "0" << "tick" << 0 << false;
        QTest::newRow("result 4") << "4" << "tick" << 4 << false;
        QTest::newRow("not a number") << "x" << "tick" << 255 << true;
        QTest::newRow("cancel without a result is no change") << "-" << "cancel" << 2 << false;
        QTest::newRow("close box") << "-" << "closebox" << 255 << true;
    }
    void waitEnds()
    {
        QFETCH(QString, written);
        QFETCH(QString, action);
        QFETCH(int, result);
        QFETCH(bool, folderCleared);
        writeJars();
        TConfigToolRun run(f.editor->FilesTable(), "ZA", false, false, source());
        run.Prepare();
        if (written != "-")
            QVERIFY(WriteTestFile(f.path("jex.sta"), written.toLatin1() + "\r\n"));
        // "closebox" matches neither branch: Finish is then called straight after Prepare, without
        // a Tick that ended the wait or a confirmed Cancel.
        if (action == "tick")
            QCOMPARE(run.Tick(), TConfigToolRun::TickResult::CloseOk);
        if (action == "cancel") {
            f.ui->pushAnswer(true);
            QVERIFY(run.Cancel());
        }
        QCOMPARE(run.Finish(), result);
        // Prepare has copied cfg.jar into the folder, so its absence afterwards shows that the
        // folder was cleared.
        QCOMPARE(!QFile::exists(f.path("cfg.jar")), folderCleared);
    }

    void failedPreparation()
    {
        writeJars(false); // no cfg.jar to copy
        TConfigToolRun run(f.editor->FilesTable(), "ZA", false, false, source());
        run.Prepare();
        QVERIFY(run.PreparationFailed());
        // Not even the property tool may be started: the missing jar is noticed before the first
        // start. The run then ends at its first Tick, with the same 255 as the close box.
        QVERIFY(starter.calls.isEmpty());
        QCOMPARE(run.Tick(), TConfigToolRun::TickResult::CloseCancel);
        QCOMPARE(run.Finish(), 255);
    }

    // A tool that cannot be started, or never writes its result, ends the wait with a warning
    // and no result instead of leaving "Konfigurationsprogramm läuft..." up for ever.
    void toolThatDoesNotAnswer_data()
    {
        QTest::addColumn<int>("refuse");
        QTest::addColumn<QString>("warning");
        // Any shell error other than 0 counts as a refused start. In the second row the start
        // succeeds but jex.sta never gets a result.
        QTest::newRow("not started") << 2 << QString::fromUtf8(ConfigToolNotStartedText);
        QTest::newRow("no answer within the time-out") << 0 << QString::fromUtf8(ConfigToolNoAnswerText);
    }
    void toolThatDoesNotAnswer()
    {
        QFETCH(int, refuse);
        QFETCH(QString, warning);
        writeJars();
        starter.refuse = refuse;
        SetConfigToolTimeout(50);
        TConfigToolRun run(f.editor->FilesTable(), "ZA", false, false, source());
        run.Prepare();
        // With a started tool the first Tick still lies within the time-out of 50 and has to wait;
        // the pause of 80 then carries the second one past it. After a refused start the only Tick
        // made must already close the run. Either way exactly one warning is expected.
        if (!refuse)
            QCOMPARE(run.Tick(), TConfigToolRun::TickResult::Wait);
        QTest::qWait(80);
        QCOMPARE(run.Tick(), TConfigToolRun::TickResult::CloseCancel);
        QCOMPARE(f.ui->texts("warning"), QStringList{warning});
        QCOMPARE(run.Finish(), 255);
    }

    // --- names and hw.cfg ---------------------------------------------------------------------
    void controllerNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // Only plain letters, digits, "-" and "_" pass. The dot and the separator matter because
        // the name becomes part of a folder name, as in "Vorlage1.zel".
        QTest::newRow("letters digits - _") << "Haupt-Tor_2" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "Haupt Tor" << false;
        QTest::newRow("umlaut") << "Tür" << false;
        QTest::newRow("dot") << "a.zel" << false;
        QTest::newRow("separator") << "a/b" << false;
    }
    void controllerNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsValidControllerName(name), valid);
        // The check shows the warning itself, once for each bad name, so a caller has only to stop
        // when it returns false.
        QCOMPARE(f.ui->texts("warning"), valid ? QStringList() : QStringList{InvalidControllerNameText});
    }

    void nameIntoHwCfg_data()
    {
        // "head" is the expected start of the file: byte 0 is kept, the name begins at byte 1 and
        // a zero byte follows it. A name of 40 characters is cut to 31, so with its zero it fills
        // bytes 1 to 32. In a file of 5 bytes only "ABCD" fits, without a zero, because the file
        // must not grow.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("head");
        // The length is given because the array would otherwise end before the zero byte. In the
        // last row the literal is split after \x07, since the letters A to D would be read as
        // further hex digits.
        QTest::newRow("short name") << "ZA" << 2500 << QByteArray("\x07ZA\0", 4);
        QTest::newRow("40 characters cut to 31") << QString(40, 'N') << 2500 << QByteArray("\x07") + QByteArray(31, 'N') + QByteArray(1, '\0');
        QTest::newRow("file shorter than the name") << "ABCDEFGH" << 5 << QByteArray("\x07" "ABCD");
    }
    void nameIntoHwCfg()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QByteArray, head);
        QByteArray original(size, '\0');
        // The filler runs from 1 to 251 and is never zero, so a zero byte written past the name's
        // end would differ from the original. Byte 0 is then set to the value the rows expect.
        for (int i = 0; i < size; ++i)
            original[i] = char(i % 251 + 1);
        original[0] = '\x07';
        QTemporaryDir dir;
        QVERIFY(WriteTestFile(dir.filePath("hw.cfg"), original));
        QVERIFY(WriteNameIntoHwCfg(dir.path(), name));
        const QByteArray written = ReadTestFile(dir.filePath("hw.cfg"));
        QCOMPARE(written.size(), size);
        QCOMPARE(written.left(head.size()), head);
        QCOMPARE(written.mid(head.size()), original.mid(head.size()));
        // The temporary file of the rewrite must be gone once the call has succeeded.
        QVERIFY(!QFile::exists(dir.filePath("tmp.cfg")));
    }
    void nameIntoMissingHwCfg()
    {
        QTemporaryDir dir;
        QString error;
        // A missing file is reported through the return value and the optional error text; the
        // test above leaves that argument out.
        QVERIFY(!WriteNameIntoHwCfg(dir.path(), "ZA", &error));
        QVERIFY(!error.isEmpty());
    }

    // --- template trees -----------------------------------------------------------------------
    void copySourceTree()
    {
        QTemporaryDir t;
        // The files cover the tree's limits: an ending in mixed case counts, sub/deep is still
        // searched but sub/deep/deeper is not, and a folder without a controller folder, such as
        // "other", gets no node.
        for (const char* file : {"a.zel/hw.cfg", "b.ZeL/hw.cfg", "sub/c.zel/hw.cfg", "sub/deep/d.zel/hw.cfg",
                                 "sub/deep/deeper/e.zel/hw.cfg", "other/readme"})
            QVERIFY(WriteTestFile(t.filePath(QLatin1String(file)), "x"));
        const TTemplateNodes nodes = BuildCopySourceTree(t.path());
        QStringList shown;
        // The nodes form a flat list in which each child follows its folder. Folder nodes have a
        // negative parent and carry a full path, shortened here for the comparison, so the top
        // folder itself becomes "."; controller folders are shown indented. The number after the
        // slash is the image.
        for (const TTemplateNode& n : nodes)
            shown << (n.parent < 0 ? QDir(t.path()).relativeFilePath(n.text) + QStringLiteral("/%1").arg(n.image)
                                   : QStringLiteral("  %1/%2").arg(n.text).arg(n.image));
        QCOMPARE(shown, (QStringList{"./1", "  a.zel/3", "  b.ZeL/3", "sub/1", "  c.zel/3", "sub/deep/1", "  d.zel/3"}));
        // Index 4 is c.zel: the top folder is 0, a.zel and b.ZeL are 1 and 2, and "sub" is 3. A
        // folder node or an index of -1 gives an empty path and a message, one for each call.
        QCOMPARE(CopySourceForNode(nodes, 4), t.path() + "/sub/c.zel");
        QVERIFY(f.ui->texts().isEmpty());
        QCOMPARE(CopySourceForNode(nodes, 0), QString());
        QCOMPARE(CopySourceForNode(nodes, -1), QString());
        QCOMPARE(f.ui->texts("information"), (QStringList{"Keine Steuerung gewählt", "Keine Steuerung gewählt"}));
    }

    void sampleTree()
    {
        QTemporaryDir root, outside;
        const QString samples = root.filePath("template");
        // Unlike the copy source tree, this one searches at greater depth and has no folder nodes:
        // each sample is one entry named by its path below the template folder.
        for (const char* file : {"A.zel/template.html", "group/nested.ZEL/template.html", "group/more/deeper/x.zel/hw.cfg"})
            QVERIFY(WriteTestFile(JoinPath(samples, QLatin1String(file)), "x"));
        QVERIFY(WriteTestFile(outside.filePath("linked.zel/hw.cfg"), "x"));
        // The link leads to a folder that does hold a controller folder. The search must not
        // follow it, or an entry for linked.zel would appear in the list.
        QVERIFY(QFile::link(outside.path(), JoinPath(samples, "link")));
        const TTemplateNodes nodes = BuildSampleTree(samples);
        QStringList shown;
        for (const TTemplateNode& n : nodes)
            shown << n.text;
        QCOMPARE(shown, (QStringList{"A.zel", "group/more/deeper/x.zel", "group/nested.ZEL"}));
        // The returned path starts with "template/" and keeps the spelling of the ending as it is
        // on disk.
        QCOMPARE(SampleForNode(nodes, 2), QString("template/group/nested.ZEL"));
    }

    // --- templates ---------------------------------------------------------------------------
    void saveAsTemplate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("new name") << "Vorlage1" << true << "";
        QTest::newRow("existing folder") << "Alt" << false << "Vorlage Alt existiert bereits";
        // Names with either kind of slash fall under the rule for controller names, so a typed
        // name cannot lead to another folder.
        QTest::newRow("slash") << "../x" << false << InvalidControllerNameText;
        QTest::newRow("backslash") << "a\\b" << false << InvalidControllerNameText;
    }
    void saveAsTemplate()
    {
        QFETCH(QString, name);
        QFETCH(bool, saved);
        QFETCH(QString, message);
        QVERIFY(f.twoControllers());
        // An existing template with a file of its own; each row checks at the end that it still
        // holds just that file.
        QVERIFY(WriteTestFile(JoinPath(GetTemplateDir(), "Alt.zel/keep"), "old"));
        f.ui->pushAnswer(name);
        QCOMPARE(SaveControllerAsTemplate(*f.editor, "ZA"), saved);
        QCOMPARE(f.ui->texts("information") + f.ui->texts("warning"), message.isEmpty() ? QStringList() : QStringList{message});
        // The template gets the controller's hw.cfg byte for byte; the name is written into it
        // only when a controller is made from the template.
        if (saved)
            QCOMPARE(ReadTestFile(JoinPath(GetTemplateDir(), name + ".zel/hw.cfg")), QByteArray(1200, 'c'));
        QCOMPARE(QDir(JoinPath(GetTemplateDir(), "Alt.zel")).entryList(QDir::Files), QStringList{"keep"});
        QVERIFY(!QFile::exists(JoinPath(GetTemplateDir(), "x.zel")));
    }

    void newFromTemplateAndReplace()
    {
        QVERIFY(f.twoControllers());
        f.ui->pushAnswer(QString("Vorlage"));
        QVERIFY(SaveControllerAsTemplate(*f.editor, "ZA"));
        QVERIFY(NewControllerNameFree("NEU", transdlg));
        // The comparison ignores case, so "za" collides with the existing ZA. The warning quotes
        // the name as it was typed.
        QVERIFY(!NewControllerNameFree("za", transdlg));
        QCOMPARE(f.ui->texts("warning"), QStringList{"Steuerung za existiert bereits"});
        // The last argument tells a new controller (false) from the replacement of an existing one
        // (true).
        QVERIFY(ApplyControllerFolder(*f.editor, JoinPath(GetTemplateDir(), "Vorlage.zel"), "NEU", false));
        QCOMPARE(Fixture::rows("select gateid, gatename, depon from tblgate where zelid = 'NEU' order by gateid"),
                 (QStringList{"0|Tor A|-1", "1|Tor B|-1", "2|Tor C|1"}));
        // Byte 0 still comes from the template, and the new name starts at byte 1, as in
        // nameIntoHwCfg.
        QCOMPARE(Fixture::rows("select substring(thefile from 1 for 4) from tblzelfiles where zelid = 'NEU' and filename = 'hw.cfg'"),
                 QStringList{"cNEU"});
        QVERIFY(f.editor->Changed());
        // A failed copy leaves the controller it should replace as it was.
        QVERIFY(!ApplyControllerFolder(*f.editor, JoinPath(GetTemplateDir(), "Fehlt.zel"), "ZB", true));
        QCOMPARE(Fixture::count("tblgate", "ZB"), 1);
        QCOMPARE(Fixture::count("tblgatepersfunc", "ZB"), 1);
        // After a successful replacement ZB has the template's three gates instead of its one. Its
        // function authorizations are gone, since they belonged to the old structure, and one row
        // in tblzelsync remains.
        QVERIFY(ApplyControllerFolder(*f.editor, JoinPath(GetTemplateDir(), "Vorlage.zel"), "ZB", true));
        QCOMPARE(Fixture::count("tblgate", "ZB"), 3);
        QCOMPARE(Fixture::count("tblgatepersfunc", "ZB"), 0);
        QCOMPARE(Fixture::count("tblzelsync", "ZB"), 1);
    }

    // "Ersetzen" from a folder that cannot give the controller a new structure changes nothing:
    // the description is checked before the controller's gates and authorizations are deleted,
    // and every file of the folder before the configuration folder is cleared.
    void replaceFromUnusableFolderKeepsTheController_data()
    {
        // Each row damages one file of an otherwise good template. In the expected messages "|"
        // stands for the line break, character 13.
        QTest::addColumn<QString>("file");    // of the folder
        QTest::addColumn<QString>("content"); // "-": missing; "unreadable": no read permission
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable description") << "hw.inf" << "kaputt" << "Die Hardwarebeschreibung der Steuerung ZB kann nicht gelesen werden.";
        QTest::newRow("no description") << "hw.inf" << "-" << "Die Hardwarebeschreibung der Steuerung ZB kann nicht gelesen werden.";
        QTest::newRow("no hw.cfg") << "hw.cfg" << "-" << "Der Vorlage Vorlage.zel fehlt die Datei hw.cfg.|Die Steuerung ZB bleibt unverändert.";
        QTest::newRow("a file that cannot be read")
            << "hw.sta" << "unreadable" << "Die Datei hw.sta der Vorlage Vorlage.zel kann nicht gelesen werden.|Die Steuerung ZB bleibt unverändert.";
    }
    void replaceFromUnusableFolderKeepsTheController()
    {
        QFETCH(QString, file);
        QFETCH(QString, content);
        QFETCH(QString, message);
        // File permissions do not hold back the superuser, so under that account the unreadable
        // file would be read and the row would prove nothing.
        if (content == "unreadable" && ::geteuid() == 0)
            QSKIP("the superuser reads every file");
        QVERIFY(f.twoControllers());
        f.ui->pushAnswer(QString("Vorlage"));
        QVERIFY(SaveControllerAsTemplate(*f.editor, "ZA"));
        const QString broken = JoinPath(GetTemplateDir(), "Vorlage.zel/" + file);
        // For the unreadable case the file is written first, because permissions can only be taken
        // from a file that exists. In the other rows remove must succeed, which also shows that
        // the saved template contained the file.
        if (content == "unreadable") {
            QVERIFY(WriteTestFile(broken, "sta"));
            QVERIFY(QFile::setPermissions(broken, QFileDevice::WriteOwner));
        } else {
            QVERIFY(QFile::remove(broken));
            if (content != "-")
                QVERIFY(WriteTestFile(broken, content.toLatin1()));
        }
        // Takes the controller's state in the database: the row counts of its tables and the full
        // content of its stored files. It is called before and after the refused replacement, and
        // the two lists must be equal.
        const auto state = [] {
            QStringList all;
            for (const char* table : {"tblgate", "tblline", "tblfunction", "tblgatelineattrib", "tblzelevents", "tblzelsync",
                                      "tblareagate", "tblgatepers", "tblgatepersfunc", "tblgatepersshift", "tblpassline", "tbltodo"})
                all << QString::number(Fixture::count(QLatin1String(table), "ZB"));
            return all + Fixture::rows("select filename, thefile from tblzelfiles where zelid = 'ZB' order by filename");
        };
        // The editor's configuration folder, as the tool left it.
        const QString folder = f.editor->Folder();
        // Marks the folder with content that neither the template nor the database holds, so
        // clearing or refilling it would show in the comparison.
        QVERIFY(WriteTestFile(JoinPath(folder, "hw.inf"), "in Arbeit"));
        const auto folderState = [&folder] {
            QStringList all;
            for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
                all << name + u'=' + QString::fromLatin1(ReadTestFile(JoinPath(folder, name)).toHex());
            return all;
        };
        // Both states are taken after all preparations and directly before the call. The recorded
        // messages are cleared as well, so that only those of the replacement are compared.
        const QStringList before = state();
        const QStringList filesBefore = folderState();
        f.ui->clear();
        QVERIFY(!ApplyControllerFolder(*f.editor, JoinPath(GetTemplateDir(), "Vorlage.zel"), "ZB", true));
        QStringList warnings = f.ui->texts("warning");
        for (QString& w : warnings)
            w.replace(QChar(13), u'|');
        QCOMPARE(warnings, QStringList{message});
        QCOMPARE(state(), before);
        QCOMPARE(folderState(), filesBefore);
        // Makes sure there was something to lose: two equal states without any authorizations
        // would say little.
        QVERIFY(Fixture::count("tblgatepersfunc", "ZB") > 0);
        // Gives the owner read access again. Where the file is missing the call fails, and its
        // result is deliberately not checked.
        QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // --- the round trip with the tool stand-in ---------------------------------------------------
    void roundTripWithTheTool()
    {
        const QString bin = tav::test::BinaryFolder();
        if (!useTheToolStandIn(bin))
            QSKIP("the tool stand-in is not built");
        QTemporaryDir work;
        QVERIFY(f.twoControllers());
        // The tool adds function 5 to gate 0 and writes "X" over byte 1 of hw.cfg.
        QJsonObject description = json(kControllerA);
        // Qt's JSON classes hand out copies, so each changed level has to be put back into the one
        // above: functions into the gate, the gate into the list, the list into the description.
        QJsonArray gates = description["gates"].toArray();
        QJsonObject g0 = gates[0].toObject();
        QJsonArray functions = g0["functions"].toArray();
        functions.append(QJsonObject{{"name", "Neu"}, {"id", 5}});
        g0["functions"] = functions;
        gates[0] = g0;
        description["gates"] = gates;
        const QJsonObject script{{"waitMs", 200},
                                 {"hwinf", description},
                                 {"patches", QJsonArray{QJsonObject{{"file", "hw.cfg"}, {"offset", 1}, {"hex", "58"}}}},
                                 {"result", "0"}};
        QVERIFY(WriteTestFile(work.filePath("script.json"), QJsonDocument(script).toJson()));
        qputenv("TAV_CFGTOOL_SCRIPT", QFile::encodeName(work.filePath("script.json")));
        qputenv("TAV_CFGTOOL_LOG", QFile::encodeName(work.filePath("calls.log")));
        // The jars are taken from the current folder, as the program started from its folder has it.
        const QString before = QDir::currentPath();
        QDir::setCurrent(bin);
        const int result = f.editor->EditController("ZA", false, false);
        // The folder and the variables are restored before the result is checked. A failing
        // QVERIFY2 returns at once, and the later tests would then run in the wrong folder and
        // with this script.
        QDir::setCurrent(before);
        qunsetenv("TAV_CFGTOOL_SCRIPT");
        qunsetenv("TAV_CFGTOOL_LOG");
        QVERIFY2(result == 0, ReadTestFile(work.filePath("calls.log")).constData());
        // The import takes over the tool's new function 5 and keeps functions 1 and 2.
        QCOMPARE(Fixture::rows("select functionid, functionfield from tblfunction where zelid = 'ZA' and gateid = 0 order by functionid"),
                 (QStringList{"1|Zutritt", "2|Buero", "5|Neu"}));
        // Existing authorizations survive the import, and the added function does not give anyone
        // access by itself.
        QCOMPARE(Fixture::rows("select gateid, functionid from tblgatepersfunc where zelid = 'ZA' order by gateid, functionid"),
                 (QStringList{"0|1", "0|2", "1|9"}));
        // The patched byte must reach the database: the "X" stands at offset 1 between unchanged
        // bytes.
        QCOMPARE(Fixture::rows("select substring(thefile from 1 for 3) from tblzelfiles where zelid = 'ZA' and filename = 'hw.cfg'"),
                 QStringList{"cXc"});
        const QList<QByteArray> calls = ReadTestFile(work.filePath("calls.log")).trimmed().split('\n');
        // The log has one line for each start, the property tool's first and the configuration
        // tool's second. The size check also protects the access to index 1 below.
        QCOMPARE(calls.size(), 2);
        const QJsonObject tool = QJsonDocument::fromJson(calls.at(1)).object();
        QCOMPARE(tool["args"].toArray().toVariantList(),
                 (QVariantList{"-jar", JoinPath(f.folder(), "cfg.jar"), f.folder(), "ZA", "0"}));
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QFileInfo(tool["dir"].toString()).canonicalFilePath(), QFileInfo(f.folder()).canonicalFilePath());
    }

    // "Neu" with the tool stand-in as it comes (no script): it answers with the default
    // controller, which the editor imports with its door, four readers and the access function;
    // hw.cfg and snc.sta carry the same new synchronisation id, and the configuration is queued.
    void newControllerWithTheToolsDefault()
    {
        const QString bin = tav::test::BinaryFolder();
        if (!useTheToolStandIn(bin))
            QSKIP("the tool stand-in is not built");
        qunsetenv("TAV_CFGTOOL_SCRIPT");
        const QString before = QDir::currentPath();
        QDir::setCurrent(bin);
        // No controller "Pforte" has been stored, so editing it creates it. Its single door takes
        // over the controller's name.
        const int result = f.editor->EditController("Pforte", false, false);
        QDir::setCurrent(before);
        QCOMPARE(result, 0);
        QVERIFY(f.ui->texts("warning").isEmpty());
        QCOMPARE(Fixture::rows("select gateid, gatename from tblgate where zelid = 'Pforte'"), QStringList{"0|Pforte"});
        QCOMPARE(Fixture::rows("select lineno, linename from tblline where zelid = 'Pforte' order by lineno"),
                 (QStringList{"0|Leser 1", "1|Leser 2", "2|Leser 3", "3|Leser 4"}));
        QCOMPARE(Fixture::rows("select functionid, functionfield from tblfunction where zelid = 'Pforte'"), QStringList{"1|Zutritt"});
        QCOMPARE(Fixture::rows("select actionfield from tbltodo where zelid = 'Pforte'"), QStringList{"1"});
        const QStringList files = Fixture::rows("select filename from tblzelfiles where zelid = 'Pforte' order by filename");
        for (const char* name : {"hw.cfg", "hw.inf", "snc.sta"})
            QVERIFY2(files.contains(QLatin1String(name)), qPrintable(files.join(' ')));
        const QByteArray cfg = ReadTestFile(f.path("hw.cfg"));
        // Six letters and the closing zero make seven bytes from offset 1. The length is passed
        // explicitly so that the zero is part of the comparison.
        QCOMPARE(cfg.mid(1, 7), QByteArray("Pforte\0", 7));
        // The synchronisation block begins with a mark of 4 bytes, and the id of 16 bytes follows
        // directly, hence the offset + 4 below.
        QCOMPARE(cfg.mid(TAVFILE_HWCFG_SYNC_OFFSET, 4), QByteArray(TAVFILE_HWCFG_SYNC_MARK));
        int32_t h = 0;
        // TavSncStaGet writes through a bare pointer, so the buffer must have its full size before
        // the call. The handle is closed again before the ids are compared.
        QByteArray snc(TAVFILE_SNCSTA_SIZE, '\0');
        QVERIFY(TavOpenFile(3, 1, QFile::encodeName(f.path("snc.sta")).constData(), TAVFILE_TYPE_SNCSTA, 'r', &h) == 0);
        QCOMPARE(TavSncStaGet(h, snc.data()), 0);
        TavCloseFile(h);
        QCOMPARE(snc.mid(76, 16), cfg.mid(TAVFILE_HWCFG_SYNC_OFFSET + 4, 16));
        // Two ids that were never set would be equal as well, so the id is also checked for not
        // being empty.
        QVERIFY(snc.mid(76, 16) != QByteArray(16, '\0'));
    }
};

QTEST_MAIN(TestConfigTool)
#include "tst_configtool.moc"
