// The controller file store: the nine files of a controller between the configuration folder and
// tblzelfiles, with the "$" names of an unfinished configuration and the partial failures.
#include "controllers/filestore.h"
#include "foundation/database.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tav::test::WriteTestFile;
using tav::test::ReadTestFile;

namespace {



// The rows of tblzelfiles as "zelid/filename=content", read in a fresh transaction.
QStringList storedRows(ScopedTestDatabase& db) {
    TTavTransaction t(db.db());
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select zelid, filename, thefile from tblzelfiles order by zelid, filename"));
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next())
        rows << q.Fields(0).AsString() + "/" + q.Fields(1).AsString() + "=" + QString::fromLatin1(q.Fields(2).AsBytes());
    t.Commit();
    return rows;
}

} // namespace

class TestFileStore : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> db;
    std::unique_ptr<QTemporaryDir> folder;

    std::unique_ptr<TTavTable> openTable() {
        auto table = std::make_unique<TTavTable>();
        table->SetTransactionIndex(transdlg);
        table->SetTableName(QStringLiteral("tblzelfiles"));
        table->Open();
        return table;
    }
    void commit() { db->db()->Commit(transdlg); }

private slots:
    void init() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        folder = std::make_unique<QTemporaryDir>();
    }
    void cleanup() {
        db.reset();
        folder.reset();
    }

    void diskNames_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("unfinished");
        QTest::addColumn<QString>("name");
        QTest::newRow("first plain") << 0 << false << "cfg.jar";
        QTest::newRow("first stays plain when unfinished") << 0 << true << "cfg.jar";
        QTest::newRow("hw.cfg unfinished") << 2 << true << "$hw.cfg";
        QTest::newRow("last plain") << 8 << false << "vlmroalarm.prop";
        QTest::newRow("last unfinished") << 8 << true << "$vlmroalarm.prop";
    }
    void diskNames() {
        QFETCH(int, index);
        QFETCH(bool, unfinished);
        QFETCH(QString, name);
        QCOMPARE(ControllerDiskName(index, unfinished), name);
        QCOMPARE(ControllerFileNames().size(), ControllerFileCount);
    }

    // Only three of the nine exist: those three are stored, the result is false; storing again
    // replaces the content instead of adding rows.
    void storePartialSetAndReplace() {
        QVERIFY(WriteTestFile(folder->filePath("cfg.jar"), "jar"));
        QVERIFY(WriteTestFile(folder->filePath("$hw.cfg"), "hwcfg"));
        QVERIFY(WriteTestFile(folder->filePath("$ktc.cfg"), "keys"));
        QVERIFY(WriteTestFile(folder->filePath("hw.inf"), "not taken: the unfinished name is $hw.inf"));
        auto table = openTable();
        QVERIFY(!StoreControllerFiles(*table, folder->path(), "Z1", true));
        commit();
        QCOMPARE(storedRows(*db), QStringList({"Z1/cfg.jar=jar", "Z1/hw.cfg=hwcfg", "Z1/ktc.cfg=keys"}));

        QVERIFY(WriteTestFile(folder->filePath("$hw.cfg"), "changed"));
        QVERIFY(StoreControllerFile(*table, folder->path(), "Z1", true, 2));
        QVERIFY(!StoreControllerFile(*table, folder->path(), "Z1", true, 4)); // hw.sta missing
        commit();
        QCOMPARE(storedRows(*db), QStringList({"Z1/cfg.jar=jar", "Z1/hw.cfg=changed", "Z1/ktc.cfg=keys"}));
    }

    // A complete set goes round: stored finished, restored unfinished under the "$" names (the
    // first file plain), binary content unchanged; another controller's rows stay apart.
    void storeAndRestoreRoundTrip() {
        const QByteArray binary("\x00\x01\xff\r\n\x7f", 6);
        for (int i = 0; i < ControllerFileCount; ++i)
            QVERIFY(WriteTestFile(folder->filePath(ControllerDiskName(i, false)), binary + ControllerFileNames()[i].toLatin1()));
        auto table = openTable();
        QVERIFY(StoreControllerFiles(*table, folder->path(), "Z1", false));
        QVERIFY(StoreControllerFile(*table, folder->path(), "Z2", false, 0));
        commit();
        QCOMPARE(storedRows(*db).size(), 10);

        QTemporaryDir target;
        QVERIFY(WriteTestFile(target.filePath("$hw.cfg"), "stale local copy"));
        QVERIFY(RestoreControllerFiles(*table, target.path(), "Z1", true));
        for (int i = 0; i < ControllerFileCount; ++i)
            QCOMPARE(ReadTestFile(target.filePath(ControllerDiskName(i, true))), binary + ControllerFileNames()[i].toLatin1());
        QVERIFY(!QFile::exists(target.filePath("hw.cfg")));
        QVERIFY(QFile::exists(target.filePath("cfg.jar")));
    }

    // A missing row leaves the local file deleted; a local file that cannot be deleted fails
    // the step with its error text and keeps the rest of the set going.
    void restoreFailures() {
        QVERIFY(WriteTestFile(folder->filePath("cfg.jar"), "jar"));
        auto table = openTable();
        QVERIFY(StoreControllerFile(*table, folder->path(), "Z1", false, 0));
        commit();

        QTemporaryDir target;
        QVERIFY(WriteTestFile(target.filePath("hw.jcs"), "local only"));
        QVERIFY(QDir(target.path()).mkdir("hw.cfg")); // a folder in the way of the file
        QVERIFY(WriteTestFile(target.filePath("hw.cfg/keep"), "x"));
        QString error;
        QVERIFY(!RestoreControllerFile(*table, target.path(), "Z1", false, 1, &error));
        QVERIFY(!QFile::exists(target.filePath("hw.jcs")));
        QVERIFY(error.isEmpty());
        QVERIFY(!RestoreControllerFile(*table, target.path(), "Z1", false, 2, &error));
        QCOMPARE(error, "Cannot delete file " + target.filePath("hw.cfg"));

        QVERIFY(!RestoreControllerFiles(*table, target.path(), "Z1", false));
        QCOMPARE(ReadTestFile(target.filePath("cfg.jar")), QByteArray("jar"));
    }

    void deleteRemovesOnlyThatController() {
        for (const char* name : {"cfg.jar", "hw.sta"})
            QVERIFY(WriteTestFile(folder->filePath(name), name));
        auto table = openTable();
        StoreControllerFiles(*table, folder->path(), "Z1", false);
        StoreControllerFiles(*table, folder->path(), "Z2", false);
        commit();
        QVERIFY(DeleteControllerFiles(*table, "Z1"));
        QVERIFY(DeleteControllerFiles(*table, "Z3")); // nothing there is no failure
        commit();
        QCOMPARE(storedRows(*db), QStringList({"Z2/cfg.jar=cfg.jar", "Z2/hw.sta=hw.sta"}));
    }
};

QTEST_GUILESS_MAIN(TestFileStore)
#include "tst_filestore.moc"
