// The lock folder of the embedded engine follows from the database file: writers of two users
// with two temporary folders share it and lose nothing, a user who cannot use it is refused, and
// one process keeps to the lock folder of its first file; root does not open a file that other
// users share. The test executable is its own helper
// (processes with an engine of their own, started without the test's engine folders).
#include "tests/support/testdb.h"

#include "foundation/database.h"
#include "foundation/embedded.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using namespace tav::test;

namespace {

const QString kPassword = QStringLiteral("masterkey");
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr uid_t kDaemon = 1;

// Helper: commits count rows (tag, 0 .. count-1), one transaction each.
int writer(const QString& file, const QString& tag, int count)
{
    PrepareEmbeddedEngine();
    QString error;
    if (!UseEmbeddedLockFolderFor(file, error)) {
        std::printf("refused: %s\n", qPrintable(error));
        return 3;
    }
    try {
        TTavBaseDatabase db;
        db.Open(file, kPassword);
        for (int n = 0; n < count; ++n) {
            TTavTransaction t(&db);
            t.StartTransaction();
            TTavQuery q;
            q.SetTransaction(&t);
            q.SetSQL(QStringLiteral("insert into rows_written (tag, n) values (:tag, :n)"));
            q.ParamByName(QStringLiteral("tag")).SetString(tag);
            q.ParamByName(QStringLiteral("n")).SetInteger(n);
            q.ExecSQL();
            t.Commit();
        }
    } catch (const EDatabaseError& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    std::printf("committed %d\n", count);
    return 0;
}

// Helper: the rule for several files in one process. Prints one line per file asked for.
int rules(const QStringList& files, bool engineFirst)
{
    PrepareEmbeddedEngine();
    if (engineFirst) {
        // The services manager starts the engine before any file fixed the lock folder.
        TTavServiceManager manager;
        try {
            manager.Attach(QString(), kPassword);
            manager.Detach();
        } catch (const EDatabaseError& e) {
            std::printf("services manager: %s\n", e.what());
        }
    }
    for (const QString& file : files) {
        QString error;
        const bool ok = UseEmbeddedLockFolderFor(file, error);
        std::printf("%s %s %s\n", ok ? "used" : "refused", qPrintable(qEnvironmentVariable("FIREBIRD_LOCK")),
                    qPrintable(error));
    }
    return 0;
}

// The environment of a helper: no engine folders of the test, a temporary folder of its own.
QProcessEnvironment helperEnvironment(const QString& tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("TAV_TEST_ENGINE"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    return env;
}

void chownPath(const QString& path, uid_t uid, gid_t gid, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    QVERIFY(::chown(name.constData(), uid, gid) == 0);
    QVERIFY(::chmod(name.constData(), mode) == 0);
}

} // namespace

class TestEmbeddedLock : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_setpriv;

    // Starts the helper as root, or as nobody (uid and group 65534) through setpriv.
    void startHelper(QProcess& p, bool asNobody, const QString& tmp, const QStringList& args)
    {
        startHelperAs(p, asNobody ? kNobody : 0, tmp, args);
    }

    // Starts the helper as root (uid 0) or as the user uid in the group nogroup.
    void startHelperAs(QProcess& p, uid_t uid, const QString& tmp, const QStringList& args)
    {
        p.setProcessEnvironment(helperEnvironment(tmp));
        p.setProcessChannelMode(QProcess::MergedChannels);
        const QString self = QCoreApplication::applicationFilePath();
        if (uid != 0)
            p.start(m_setpriv, QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=65534"),
                                           QStringLiteral("--clear-groups"), self} +
                                   args);
        else
            p.start(self, args);
    }

    QString tempFolder(const QString& name, uid_t owner)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        chownPath(folder, owner, owner == 0 ? 0 : kNoGroup, 0700);
        return folder;
    }

    // A database with the table of the writers, made in folder, owned by root and of group
    // nogroup with mode fileMode; the folder likewise with folderMode.
    QString makeDatabase(const QString& folder, mode_t folderMode, mode_t fileMode)
    {
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/SHARED.FDB");
        {
            ScopedTestDatabase made(ScopedTestDatabase::Empty);
            if (!made.ok())
                return QString();
            made.exec(QStringLiteral("create table rows_written (tag varchar(10) not null, n integer not null, "
                                     "primary key (tag, n))"));
            made.exec(QStringLiteral("create index rows_written_n on rows_written (n)"));
            made.db()->Close();
            if (!QFile::copy(made.path(), file))
                return QString();
        }
        QProcess::execute(QStringLiteral("gfix"), {QStringLiteral("-write"), QStringLiteral("async"), QStringLiteral("-user"),
                                                   QStringLiteral("SYSDBA"), QStringLiteral("-password"), kPassword, file});
        ::chown(QFile::encodeName(folder).constData(), 0, kNoGroup);
        ::chmod(QFile::encodeName(folder).constData(), folderMode);
        ::chown(QFile::encodeName(file).constData(), 0, kNoGroup);
        ::chmod(QFile::encodeName(file).constData(), fileMode);
        return file;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // nobody must reach the folders below it.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0711) == 0);
        m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    }

    // Two writers, root and nobody, each with its own temporary folder, write into one file at the
    // same time: every committed row is there and the file validates clean.
    void twoUsersShareOneLockFolder()
    {
        if (::geteuid() != 0 || m_setpriv.isEmpty())
            QSKIP("needs root and setpriv to run a second user's writer");
        const QString file = makeDatabase(m_dir.filePath(QStringLiteral("data")), 02770, 0660);
        QVERIFY(!file.isEmpty());
        const int count = 1500;
        // Two ordinary users of the file's group. (Run by root, the engine gives the files it makes
        // in the lock folder to the database server's user when the machine has one, so they are
        // no longer the group's: the programs are not run as root.)
        QProcess root;
        QProcess nobody;
        startHelperAs(root, kDaemon, tempFolder(QStringLiteral("tmp-daemon"), kDaemon),
                      {QStringLiteral("--writer"), file, QStringLiteral("root"), QString::number(count)});
        startHelper(nobody, true, tempFolder(QStringLiteral("tmp-nobody"), kNobody),
                    {QStringLiteral("--writer"), file, QStringLiteral("nobody"), QString::number(count)});
        QVERIFY(root.waitForFinished(240000));
        QVERIFY(nobody.waitForFinished(240000));
        const QByteArray rootOut = root.readAll();
        const QByteArray nobodyOut = nobody.readAll();
        QVERIFY2(root.exitCode() == 0 && nobody.exitCode() == 0, (rootOut + " / " + nobodyOut).constData());

        // The lock folder beside the file, of the file's group, usable by the group.
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(EmbeddedLockFolderFor(file)).constData(), &st) == 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_gid, kNoGroup);
        QCOMPARE(st.st_mode & 07070, mode_t(02070));

        TTavBaseDatabase db;
        db.Open(file, kPassword);
        TTavTransaction t(&db);
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("select tag, n from rows_written"));
        q.Open();
        QSet<QString> seen;
        for (q.First(); !q.Eof(); q.Next())
            seen.insert(q.Fields(0).AsString() + QLatin1Char('/') + QString::number(q.Fields(1).AsInteger()));
        q.Close();
        t.Commit();
        db.Close();
        QCOMPARE(seen.size(), 2 * count);
        for (int n = 0; n < count; ++n)
            QVERIFY(seen.contains(QStringLiteral("root/%1").arg(n)) && seen.contains(QStringLiteral("nobody/%1").arg(n)));

        QProcess gfix;
        gfix.setProcessChannelMode(QProcess::MergedChannels);
        gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"),
                                            QStringLiteral("SYSDBA"), QStringLiteral("-password"), kPassword, file});
        QVERIFY(gfix.waitForFinished(120000));
        const QByteArray report = gfix.readAll();
        QVERIFY2(gfix.exitCode() == 0 && report.trimmed().isEmpty(), report.constData());
    }

    // The engine makes a lock file for its own user first and opens it to the group a moment
    // later: another user's program that starts in that moment waits for it instead of failing.
    void lockFileOpenedToTheGroupLate()
    {
        if (::geteuid() != 0 || m_setpriv.isEmpty())
            QSKIP("needs root and setpriv to run a second user's writer");
        const QString file = makeDatabase(m_dir.filePath(QStringLiteral("late")), 02770, 0660);
        QVERIFY(!file.isEmpty());
        QProcess first;
        startHelperAs(first, kDaemon, tempFolder(QStringLiteral("tmp-late-daemon"), kDaemon),
                      {QStringLiteral("--writer"), file, QStringLiteral("daemon"), QStringLiteral("1")});
        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(first.exitCode() == 0, first.readAll().constData());
        const QByteArray init = QFile::encodeName(EmbeddedLockFolderFor(file) + QStringLiteral("/fb_init"));
        QVERIFY(::chmod(init.constData(), 0600) == 0); // as the engine makes it
        QProcess second;
        startHelper(second, true, tempFolder(QStringLiteral("tmp-late-nobody"), kNobody),
                    {QStringLiteral("--writer"), file, QStringLiteral("nobody"), QStringLiteral("1")});
        QVERIFY(second.waitForStarted(60000));
        QThread::msleep(300);
        QVERIFY(::chmod(init.constData(), 0660) == 0); // and opens it to the group
        QVERIFY(second.waitForFinished(60000));
        QVERIFY2(second.exitCode() == 0, second.readAll().constData());
    }

    // A user who may write the file but not its lock folder does not open it, and says why.
    void userWithoutTheLockFolderIsRefused()
    {
        if (::geteuid() != 0 || m_setpriv.isEmpty())
            QSKIP("needs root and setpriv to run a second user's writer");
        // The file is for everybody, but its folder and so its lock folder only for root's group.
        const QString file = makeDatabase(m_dir.filePath(QStringLiteral("closed")), 0755, 0666);
        QVERIFY(!file.isEmpty());
        ::chown(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), 0, 0);
        ::chown(QFile::encodeName(file).constData(), 0, 0);
        QProcess root;
        startHelper(root, false, tempFolder(QStringLiteral("tmp-root2"), 0),
                    {QStringLiteral("--writer"), file, QStringLiteral("root"), QStringLiteral("1")});
        QVERIFY(root.waitForFinished(60000));
        QVERIFY2(root.exitCode() == 0, root.readAll().constData());
        QProcess nobody;
        startHelper(nobody, true, tempFolder(QStringLiteral("tmp-nobody2"), kNobody),
                    {QStringLiteral("--writer"), file, QStringLiteral("nobody"), QStringLiteral("1")});
        QVERIFY(nobody.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(nobody.readAll());
        QCOMPARE(nobody.exitCode(), 3);
        QVERIFY2(out.contains(QStringLiteral("Ihr Sperrordner ") + EmbeddedLockFolderFor(file) +
                              QStringLiteral(" ist für diesen Benutzer nicht nutzbar")),
                 qPrintable(out));
    }

    // A lock folder set in the environment beforehand is used only when it is the file's own: a
    // writer started without it would share the file with another lock folder and lose rows.
    void presetLockFolder_data()
    {
        QTest::addColumn<QString>("preset"); // relative to the database folder
        QTest::addColumn<bool>("used");
        QTest::newRow("another folder") << QStringLiteral("../elsewhere") << false;
        QTest::newRow("the file's own, spelt otherwise") << QStringLiteral("./.tavlock/") << true;
    }
    void presetLockFolder()
    {
        QFETCH(QString, preset);
        QFETCH(bool, used);
        const QString folder = m_dir.filePath(QStringLiteral("preset-") + QString::number(used));
        const QString file = makeDatabase(folder, 0755, 0644);
        QVERIFY(!file.isEmpty());
        const QString lock = folder + QLatin1Char('/') + preset;
        QVERIFY(QDir().mkpath(lock));
        QProcess p;
        QProcessEnvironment env = helperEnvironment(tempFolder(QStringLiteral("tmp-preset-") + QString::number(used), ::geteuid()));
        env.insert(QStringLiteral("FIREBIRD_LOCK"), lock);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), file, QStringLiteral("preset"), QStringLiteral("5")});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAll());
        if (used) {
            QVERIFY2(p.exitCode() == 0 && out.contains(QStringLiteral("committed 5")), qPrintable(out));
            return;
        }
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(out.contains(QStringLiteral("Die Datenbank ") + file + QStringLiteral(" wird nicht geöffnet:|Der Sperrordner aus der "
                                                                                       "Umgebung (FIREBIRD_LOCK=") +
                              lock + QStringLiteral(") ist nicht ihr Sperrordner ") + EmbeddedLockFolderFor(file)),
                 qPrintable(out));
        QVERIFY(!QFile::exists(EmbeddedLockFolderFor(file)));
    }

    // Root does not open a file that other users share: the engine would hand the lock files it
    // makes to its own user, and they could not open the file any more. Root's own file it opens.
    void rootOnSharedFile_data()
    {
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("used");
        QTest::newRow("another user's") << uint(kNobody) << uint(kNoGroup) << 0600u << false;
        QTest::newRow("root's, for its group") << 0u << uint(kNoGroup) << 0660u << false;
        QTest::newRow("root's own") << 0u << 0u << 0660u << true;
    }
    void rootOnSharedFile()
    {
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(uint, mode);
        QFETCH(bool, used);
        if (::geteuid() != 0)
            QSKIP("needs root");
        const QString folder = m_dir.filePath(QStringLiteral("root-%1-%2").arg(owner).arg(group));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QStringLiteral("/X.FDB");
        QFile made(file);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.close();
        chownPath(file, uid_t(owner), gid_t(group), mode_t(mode));
        QProcess p;
        startHelper(p, false, tempFolder(QStringLiteral("tmp-") + QFileInfo(folder).fileName(), 0), {QStringLiteral("--rules"), file});
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(p.readAll()).trimmed();
        if (used) {
            QCOMPARE(out, QStringLiteral("used ") + folder + QStringLiteral("/.tavlock"));
            return;
        }
        QCOMPARE(out, QStringLiteral("refused  Die Datenbank ") + file +
                          QStringLiteral(" wird nicht geöffnet:|Das Programm läuft als Benutzer root; die anderen Benutzer "
                                         "der Datenbank könnten sie danach nicht mehr öffnen.|Bitte starten Sie das "
                                         "Programm als normaler Benutzer."));
        QVERIFY(!QFile::exists(EmbeddedLockFolderFor(file)));
    }

    // One process: the first file fixes the lock folder; files beside it share it, a file in
    // another folder is refused, and so is every file once the engine ran without one.
    void oneLockFolderPerProcess()
    {
        const QString a = m_dir.filePath(QStringLiteral("a"));
        const QString b = m_dir.filePath(QStringLiteral("b"));
        QDir().mkpath(a);
        QDir().mkpath(b);
        const QString tmp = tempFolder(QStringLiteral("tmp-rules"), ::geteuid());
        QProcess p;
        startHelper(p, false, tmp,
                    {QStringLiteral("--rules"), a + QStringLiteral("/X.FDB"), a + QStringLiteral("/Y.FDB"),
                     b + QStringLiteral("/Z.FDB")});
        QVERIFY(p.waitForFinished(60000));
        QStringList lines = QString::fromLocal8Bit(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("used ") + a + QStringLiteral("/.tavlock "));
        QCOMPARE(lines[1], QStringLiteral("used ") + a + QStringLiteral("/.tavlock "));
        QVERIFY2(lines[2].startsWith(QStringLiteral("refused ") + a + QStringLiteral("/.tavlock Die Datenbank ") + b +
                                     QStringLiteral("/Z.FDB liegt nicht im Ordner der zuerst geöffneten Datenbank")),
                 qPrintable(lines[2]));
        QVERIFY(!QFile::exists(b + QStringLiteral("/.tavlock")));

        QProcess late;
        startHelper(late, false, tmp, {QStringLiteral("--rules-engine-first"), a + QStringLiteral("/X.FDB")});
        QVERIFY(late.waitForFinished(60000));
        lines = QString::fromLocal8Bit(late.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 1 && lines[0].startsWith(QStringLiteral("refused  Die Datenbank ")) &&
                     lines[0].contains(QStringLiteral("Neustart")),
                 qPrintable(lines.join('\n')));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 4 && args[0] == QLatin1String("--writer"))
        return writer(args[1], args[2], args[3].toInt());
    if (!args.isEmpty() && args[0] == QLatin1String("--rules"))
        return rules(args.mid(1), false);
    if (!args.isEmpty() && args[0] == QLatin1String("--rules-engine-first"))
        return rules(args.mid(1), true);
    TestEmbeddedLock test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_embeddedlock.moc"
