/*
 * Checks the file helpers on real files in temporary folders, and the dialog helpers against
 * scripted answers in place of real dialogs. The tests make their files with WriteTestFile, call a
 * helper and look at the disk afterwards, also after a refused call. The current folder belongs to
 * the whole process, so a test that changes it sets it back. The documents folder is replaced
 * through a ScopedHook that ends with the test.
 */
#include "foundation/dialoghelpers.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;
using tav::test::WriteTestFile;
using tav::test::ReadTestFile;

namespace {


// Records what the file dialogs were asked with and answers from a script.
class RecordingUi : public ScopedScriptedUi {
public:
    // Notes the folder and filter as they reach the dialog layer, after the helper has converted
    // them, then lets the base class give the scripted answer.
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        folders << folder;
        filters << filter;
        return ScopedScriptedUi::openFileName(caption, folder, filter);
    }
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        folders << folder;
        filters << filter;
        return ScopedScriptedUi::saveFileName(caption, folder, filter);
    }
    // Both lists grow by one entry per file dialog, so the same index belongs to the same call.
    // For a save dialog the folder entry includes the suggested file name.
    QStringList folders;
    QStringList filters;
};
} // namespace

class TestFileHelpers : public QObject {
    Q_OBJECT
private slots:
    // The helpers run while the table is being built; the test method itself just compares the two
    // texts.
    void paths_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("trailing slash removed") << RemoveTrailingBackslash("/data/db/") << "/data/db";
        QTest::newRow("trailing backslash removed") << RemoveTrailingBackslash("C:\\db\\") << "C:\\db";
        // One separator is removed and not the whole run, so "/data//" keeps one slash.
        QTest::newRow("only one removed") << RemoveTrailingBackslash("/data//") << "/data/";
        QTest::newRow("none to remove") << RemoveTrailingBackslash("/data") << "/data";
        // With a server the form is host/port:path, and the trailing slash of the folder is
        // dropped.
        QTest::newRow("connection string with server")
            << MakeConnectionString("dbhost", "/srv/tav/", 41800) << "dbhost/41800:/srv/tav";
        // Without a server the port is left out as well, and the plain path remains.
        QTest::newRow("connection string without server") << MakeConnectionString("", "/srv/tav/", 41800) << "/srv/tav";
        QTest::newRow("database name with server")
            << MakeDatabaseName("dbhost", "/srv/tav", "TAV.FDB", 41800) << "dbhost/41800:/srv/tav/TAV.FDB";
        // The folder ends in a slash here and not in the row above; both give exactly one slash
        // before the file name.
        QTest::newRow("database name without server")
            << MakeDatabaseName("", "/srv/tav/", "TAV.FDB", 41800) << "/srv/tav/TAV.FDB";
    }
    void paths()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    void listFiles()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(WriteTestFile(root + "/b.txt", "b"));
        QVERIFY(WriteTestFile(root + "/a.txt", "a"));
        QVERIFY(WriteTestFile(root + "/.hidden", "h"));
        QVERIFY(WriteTestFile(root + "/sub/c.txt", "c"));
        QVERIFY(WriteTestFile(root + "/sub/deeper/d.txt", "d"));
        QVERIFY(QDir(root).mkpath("empty"));

        // An entry put in beforehand shows that ListFiles appends to the list and does not clear
        // it.
        QStringList flat{"already there"};
        ListFiles(flat, root, false);
        // Compared without sorting, so within one folder the order by name is part of the check.
        // Hidden files are listed, folders are not.
        QCOMPARE(flat, QStringList({"already there", root + "/.hidden", root + "/a.txt", root + "/b.txt"}));

        QStringList deep;
        // The trailing slash must not lead to a double slash in the results.
        ListFiles(deep, root + "/", true);
        // Sorted first, because the order between folders is not part of this check.
        deep.sort();
        QStringList expected{root + "/.hidden", root + "/a.txt", root + "/b.txt", root + "/sub/c.txt",
                             root + "/sub/deeper/d.txt"};
        QCOMPARE(deep, expected);

        // A missing folder adds nothing and is no error the caller gets to see.
        QStringList none;
        ListFiles(none, root + "/missing", true);
        QVERIFY(none.isEmpty());
    }

    void listFilesDoesNotFollowFolderLinks()
    {
        QTemporaryDir tmp;
        QVERIFY(WriteTestFile(tmp.path() + "/sub/x.txt", "x"));
        QVERIFY(QFile::link(tmp.path(), tmp.path() + "/sub/loop"));
        QStringList files;
        ListFiles(files, tmp.path(), true);
        QCOMPARE(files, QStringList({tmp.path() + "/sub/x.txt"}));
    }

    void deleteFiles()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path();
        QVERIFY(WriteTestFile(root + "/a.txt", "a"));
        QVERIFY(WriteTestFile(root + "/sub/b.txt", "b"));

        // Without the second argument set, files in subfolders stay.
        QVERIFY(DeleteFiles(root, false));
        QVERIFY(!QFile::exists(root + "/a.txt"));
        QVERIFY(QFile::exists(root + "/sub/b.txt"));

        // The top folder has no files left by now, and the call still succeeds and goes on into
        // sub.
        QVERIFY(DeleteFiles(root, true));
        QVERIFY(!QFile::exists(root + "/sub/b.txt"));
        QVERIFY(QFileInfo(root + "/sub").isDir()); // folders stay
    }

    // The destination is emptied first, subfolders included, so keep/older.txt goes too. Then the
    // files from the whole source tree are copied flat into the destination's top folder.
    void replaceFolderFiles()
    {
        QTemporaryDir tmp;
        const QString src = tmp.path() + "/src";
        const QString dst = tmp.path() + "/dst";
        QVERIFY(WriteTestFile(src + "/A/x.txt", "from A"));
        QVERIFY(WriteTestFile(src + "/B/x.txt", "from B"));
        QVERIFY(WriteTestFile(src + "/top.txt", "top"));
        QVERIFY(WriteTestFile(dst + "/old.txt", "old"));
        QVERIFY(WriteTestFile(dst + "/keep/older.txt", "older"));

        QVERIFY(ReplaceFolderFiles(src, dst));
        QStringList files;
        ListFiles(files, dst, true);
        files.sort();
        // One x.txt: same-named files of different subfolders land on each other.
        QCOMPARE(files, QStringList({dst + "/top.txt", dst + "/x.txt"}));
        QCOMPARE(ReadTestFile(dst + "/top.txt"), QByteArray("top"));
        const QByteArray x = ReadTestFile(dst + "/x.txt");
        // Which of the two files wins is left open, but the content must be one of them whole and
        // not a mix.
        QVERIFY2(x == "from A" || x == "from B", x.constData());
        // The source is untouched.
        QCOMPARE(ReadTestFile(src + "/A/x.txt"), QByteArray("from A"));
    }

    // Folder arguments that would make the erase step destroy what should be kept are refused
    // before anything is touched.
    void replaceFolderFilesRefuses_data()
    {
        QTest::addColumn<QString>("source"); // relative to the temporary folder; "" stays empty
        QTest::addColumn<QString>("dest");
        QTest::newRow("empty destination") << "src" << "";
        QTest::newRow("empty source") << "" << "src";
        // The trailing slash makes the two texts differ, so a plain comparison of strings would
        // miss that the folder is the same.
        QTest::newRow("same folder") << "src" << "src/";
        // Emptying src would delete src/A/x.txt before it could be copied.
        QTest::newRow("source inside destination") << "src/A" << "src";
    }
    void replaceFolderFilesRefuses()
    {
        QFETCH(QString, source);
        QFETCH(QString, dest);
        QTemporaryDir tmp;
        QVERIFY(WriteTestFile(tmp.path() + "/src/A/x.txt", "from A"));
        QVERIFY(WriteTestFile(tmp.path() + "/src/top.txt", "top"));
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path() + "/src")); // an empty folder must not mean this one
        // Leaves an empty name empty. Joined to the temporary path it would name an existing
        // folder, and the two rows with an empty argument would test something else.
        const auto full = [&](const QString& rel) { return rel.isEmpty() ? QString() : tmp.path() + "/" + rel; };
        const bool ok = ReplaceFolderFiles(full(source), full(dest));
        // The result is kept and the folder set back before the first check, because a failed
        // QVERIFY returns at once and later tests would run in a folder that is gone.
        QDir::setCurrent(cwd);
        QVERIFY(!ok);
        QCOMPARE(ReadTestFile(tmp.path() + "/src/A/x.txt"), QByteArray("from A"));
        QCOMPARE(ReadTestFile(tmp.path() + "/src/top.txt"), QByteArray("top"));
    }

    // Qt takes an empty path for the current folder. The test makes that a folder with a file in
    // it, so a call that went ahead would be seen to delete a.txt.
    void deleteFilesOfNoFolder()
    {
        QTemporaryDir tmp;
        QVERIFY(WriteTestFile(tmp.path() + "/a.txt", "a"));
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        const bool ok = DeleteFiles(QString(), true);
        QDir::setCurrent(cwd);
        QVERIFY(!ok);
        QVERIFY(QFile::exists(tmp.path() + "/a.txt"));
    }

    void copyFileOverwrite()
    {
        QTemporaryDir tmp;
        const QString src = tmp.path() + "/src.bin";
        const QString dst = tmp.path() + "/dst.bin";
        QVERIFY(WriteTestFile(src, "new content"));
        // The old content is longer than the new, so a target that was not cut to length would
        // show a leftover tail.
        QVERIFY(WriteTestFile(dst, "a much longer old content"));
        QVERIFY(CopyFileOverwrite(src, dst));
        QCOMPARE(ReadTestFile(dst), QByteArray("new content"));

        QVERIFY(!CopyFileOverwrite(tmp.path() + "/missing", dst));
        QCOMPARE(ReadTestFile(dst), QByteArray("new content")); // a failed copy leaves the target alone
        // The folders of the target path are not created by the copy.
        QVERIFY(!CopyFileOverwrite(src, tmp.path() + "/no/such/folder/x"));
        QVERIFY(!CopyFileOverwrite(tmp.path(), dst)); // a folder is no file
    }

    void deleteFileIfExists()
    {
        QTemporaryDir tmp;
        const QString file = tmp.path() + "/f";
        QVERIFY(WriteTestFile(file, "x"));
        QVERIFY(DeleteFileIfExists(file));
        QVERIFY(!QFile::exists(file));
        QVERIFY(DeleteFileIfExists(file)); // missing counts as done
        // A link to a missing target is still an entry on disk. QFile::exists() follows links and
        // reports false for it, so a helper relying on that alone would leave the link behind.
        QVERIFY(QFile::link(tmp.path() + "/nowhere", tmp.path() + "/dangling"));
        QVERIFY(DeleteFileIfExists(tmp.path() + "/dangling"));
        // Asks about the link itself, for the same reason.
        QVERIFY(!QFileInfo(tmp.path() + "/dangling").isSymLink());
        QVERIFY(QDir(tmp.path()).mkdir("folder"));
        // Even an empty folder is refused.
        QVERIFY(!DeleteFileIfExists(tmp.path() + "/folder"));
    }

    void renameAndMakeDir()
    {
        QTemporaryDir tmp;
        const QString a = tmp.path() + "/a";
        const QString b = tmp.path() + "/b";
        QVERIFY(WriteTestFile(a, "A"));
        QVERIFY(WriteTestFile(b, "B"));
        QVERIFY(!RenameFileTo(a, b)); // an existing target is not replaced
        QCOMPARE(ReadTestFile(b), QByteArray("B"));
        // The target has to be cleared first, after which the same rename succeeds. A caller that
        // wants to replace a file needs both steps.
        QVERIFY(DeleteFileIfExists(b));
        QVERIFY(RenameFileTo(a, b));
        QCOMPARE(ReadTestFile(b), QByteArray("A"));
        // The file a has already been moved to b, so there is nothing left to rename.
        QVERIFY(!RenameFileTo(a, tmp.path() + "/c"));

        // Creates the missing parent folders in one call.
        QVERIFY(MakeDir(tmp.path() + "/x/y/z"));
        QVERIFY(QFileInfo(tmp.path() + "/x/y/z").isDir());
        QVERIFY(MakeDir(tmp.path() + "/x/y/z")); // already there
        QVERIFY(!MakeDir(b + "/sub"));          // below a file
        QVERIFY(!MakeDir(QString()));
    }

    void fileDateTime()
    {
        QTemporaryDir tmp;
        const QString file = tmp.path() + "/f";
        QVERIFY(WriteTestFile(file, "x"));
        QFile f(file);
        // setFileTime works on an open file.
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Whole seconds, so the comparison does not depend on how finely the file system stores
        // times.
        const QDateTime stamp(QDate(2021, 5, 6), QTime(7, 8, 9));
        QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(GetFileDateTime(file), TDateTime::fromLocalInstant(stamp));
        // A missing file gives the zero date, which a caller can tell from a real file time.
        QCOMPARE(GetFileDateTime(tmp.path() + "/missing"), TDateTime(0));
    }

    void currentFolder()
    {
        const QString saved = QDir::currentPath();
        QTemporaryDir tmp;
        QVERIFY(QDir::setCurrent(tmp.path()));
        // The system reports the current folder with links resolved, and the temporary path may
        // contain one, so the expected path is resolved too.
        QCOMPARE(GetCurrentFolder(), QDir(tmp.path()).canonicalPath());
        QVERIFY(QDir::setCurrent("/"));
        QCOMPARE(GetCurrentFolder(), QStringLiteral("/"));
        // In the root folder the slash is the whole path, so the version without it is empty.
        // Adding "/name" to it still gives a correct path.
        QCOMPARE(GetCurrentFolderNoSlash(), QString());
        // Leaves the current folder where it was before the next test runs.
        QVERIFY(QDir::setCurrent(saved));
    }

    void computerName()
    {
        const QString name = GetComputerNameUpper();
        QVERIFY(!name.isEmpty());
        QCOMPARE(name, name.toUpper());
    }

    void openFileDialog()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/docs";
        QVERIFY(QDir().mkpath(docs));
        ScopedHook docsFolder(SetSpecialFolder, SpecialFolder::MyDocuments, docs);
        RecordingUi ui;

        QString fileName = "unchanged";
        // Answers are queued before the call, because the helper asks for one while it runs.
        ui.pushAnswer(tmp.path() + "/zel1.ini");
        QVERIFY(OpenFileDialog("Benutzerdefinierte Konfiguration", "ZELConfig|zel*.ini", fileName, tmp.path() + "/"));
        QCOMPARE(fileName, tmp.path() + "/zel1.ini");

        // An empty answer stands for a cancelled dialog: the helper returns false and fileName
        // keeps its earlier value.
        ui.pushAnswer(QString()); // cancelled
        QVERIFY(!OpenFileDialog("Titel", "Text|*.txt;*.csv|Alle|*.*", fileName, tmp.path() + "/missing"));
        QCOMPARE(fileName, tmp.path() + "/zel1.ini");

        // The first call starts in the given folder without its trailing slash. The second names a
        // folder that does not exist and falls back to the documents folder.
        QCOMPARE(ui.folders, QStringList({tmp.path(), docs}));
        // Filter text comes in as name and pattern pairs split by "|". Qt wants the pattern in
        // brackets, spaces instead of ";" and ";;" between pairs, so "Text|*.txt;*.csv" becomes
        // "Text (*.txt *.csv)".
        QCOMPARE(ui.filters, QStringList({"ZELConfig (zel*.ini)", "Text (*.txt *.csv);;Alle (*.*)"}));
        QCOMPARE(ui.shown().size(), 2);
        QCOMPARE(ui.shown().at(0).caption, QStringLiteral("Benutzerdefinierte Konfiguration"));
    }

    void saveFileDialog()
    {
        QTemporaryDir tmp;
        const QString docs = tmp.path() + "/docs";
        QVERIFY(QDir().mkpath(docs));
        ScopedHook docsFolder(SetSpecialFolder, SpecialFolder::MyDocuments, docs);
        RecordingUi ui;

        QString fileName = "export.csv";
        ui.pushAnswer(tmp.path() + "/other.csv");
        QVERIFY(SaveFileDialog("Export", "CSV|*.csv", fileName, tmp.path()));
        QCOMPARE(fileName, tmp.path() + "/other.csv");

        fileName = "export.csv";
        // No answer is queued for this call, which counts as cancelled, so the name stays as it
        // was.
        QVERIFY(!SaveFileDialog("Export", "CSV|*.csv", fileName, tmp.path() + "/gone/"));
        QCOMPARE(fileName, QStringLiteral("export.csv"));

        // The current file name is joined to the start folder as the suggestion, also when the
        // documents folder stands in for a missing one.
        QCOMPARE(ui.folders, QStringList({tmp.path() + "/export.csv", docs + "/export.csv"}));
    }

    void browseForComputer()
    {
        ScopedScriptedUi ui;
        // The spaces around the name are typed input that the helper has to trim.
        ui.pushAnswer(QStringLiteral(" TAVSERVER "));
        QCOMPARE(BrowseForComputer("Auswahl TavComm Server"), QStringLiteral("TAVSERVER"));
        QCOMPARE(BrowseForComputer("Auswahl TavComm Server"), QString()); // cancelled
        QCOMPARE(ui.shown().size(), 2);
        // This helper asks through an input prompt and not a file dialog, so the plain scripted
        // class is enough here.
        QCOMPARE(ui.shown().at(0).kind, QStringLiteral("input"));
        QCOMPARE(ui.shown().at(0).caption, QStringLiteral("Auswahl TavComm Server"));
    }
};

QTEST_GUILESS_MAIN(TestFileHelpers)
#include "tst_helpers_file.moc"
