// The schema upgrade run by real processes on one database file: two programs that start together
// on a database that needs the upgrade, and upgrades killed (SIGKILL) at many points of their run,
// also while another program is attached. The test executable is its own helper: "--upgrade
// <file>" opens the file and upgrades it, "--watch <file>" keeps reading it.
#include "tests/support/testdb.h"

#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace tav;
using namespace tav::test;

namespace {

const QString kPassword = QStringLiteral("masterkey");

// The helper: upgrades the file and says how it went. Exit code 0 when it is at version 28.
int upgradeProcess(const QString& file)
{
    PrepareTestEngine(); // the parent's engine folders, inherited
    ScopedScriptedUi ui;
    TTavClientDatabase db;
    try {
        db.Open(file, kPassword);
    } catch (const EDatabaseError& e) {
        std::printf("open failed: %s\n", e.what());
        return 2;
    }
    ClientDatabase = &db;
    std::printf("READY\n");
    std::fflush(stdout);
    const bool ok = UpgradeDatabase() && GetDefaultInt(QStringLiteral("DBState"), 0) == SchemaVersion;
    for (const QString& text : ui.texts())
        std::printf("box: %s\n", qPrintable(QString(text).replace(QChar(13), QLatin1Char('|'))));
    ClientDatabase = nullptr;
    return ok ? 0 : 1;
}

// A program attached to the file while another upgrades it: reads the settings every 50 ms in a
// transaction of its own and prints "READ" after each read ("FAILED" and the error when one
// fails), until it is killed.
int watchProcess(const QString& file)
{
    PrepareTestEngine();
    ScopedScriptedUi ui;
    TTavBaseDatabase db;
    try {
        db.Open(file, kPassword);
    } catch (const EDatabaseError& e) {
        std::printf("open failed: %s\n", e.what());
        return 2;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    for (;;) {
        try {
            QueryRows(db, QStringLiteral("select count(*) from tbldefaults"));
            std::printf("READ\n");
        } catch (const EDatabaseError& e) {
            std::printf("FAILED %s\n", qPrintable(e.message()));
        }
        std::fflush(stdout);
        QThread::msleep(50);
    }
}

// What waits on what in the engine's lock table of the file, and whether each owner's process
// still runs: for the message of a wait that did not end.
QString lockOwners(const QString& file)
{
    QProcess print;
    print.setProcessChannelMode(QProcess::MergedChannels);
    print.start(QStringLiteral("fb_lock_print"), {QStringLiteral("-o"), QStringLiteral("-w"), QStringLiteral("-d"), file});
    print.waitForFinished(30000);
    QString out = QStringLiteral("\n") + QString::fromLocal8Bit(print.readAll());
    static const QRegularExpression pid(QStringLiteral("Process id:\\s+(\\d+)"));
    for (auto m = pid.globalMatch(out); m.hasNext();) {
        const QString id = m.next().captured(1);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
        out += QStringLiteral("\nprocess %1: %2").arg(id,
                   stat.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(stat.readAll()).section(QLatin1Char(' '), 1, 2)
                                                  : QStringLiteral("gone"));
    }
    return out;
}

// True when the lock table of the file says that a process that is gone died while it held the
// table itself (the header's active owner is an owner whose process is dead): a fault of the
// engine that no program on the file can get past; every one of them waits until they are all
// gone.
bool lockTableHeldByTheDead(const QString& owners)
{
    static const QRegularExpression active(QStringLiteral("Active owner:\\s+(\\d+)"));
    const QRegularExpressionMatch m = active.match(owners);
    if (!m.hasMatch() || m.captured(1) == QLatin1String("0"))
        return false;
    const QRegularExpression block(QStringLiteral("OWNER BLOCK\\s+%1\\n[^\\n]*\\n[^\\n]*\\(Dead\\)")
                                       .arg(m.captured(1)));
    return block.match(owners).hasMatch();
}

// The rows of a query, each field trimmed of the blanks the engine pads names with.
QStringList rows(TTavBaseDatabase& db, const QString& sql)
{
    QStringList out;
    for (const QString& row : QueryRows(db, sql, QStringLiteral("-"))) {
        QStringList fields = row.split(QLatin1Char('|'));
        for (QString& field : fields)
            field = field.trimmed();
        out << fields.join(QLatin1Char('|'));
    }
    return out;
}

// The user schema as a sorted list: tables, columns with their place among the table's columns
// (a column added again after a killed run may leave a gap in the engine's numbers), type, length
// and NOT NULL, indexes with their fields, and the constraints. Names the engine makes up (RDB$PRIMARYnn, INTEG_nn) differ
// from one database to the next and are left out; the name the upgrade gives (INTEG_77) is kept.
QStringList schemaOf(TTavBaseDatabase& db)
{
    QStringList out;
    out << rows(db, QStringLiteral(
                        "select 'column', rf.rdb$relation_name, rf.rdb$field_name, "
                        "row_number() over (partition by rf.rdb$relation_name order by rf.rdb$field_position), "
                        "f.rdb$field_type, f.rdb$field_length, f.rdb$character_length, f.rdb$field_scale, "
                        "coalesce(rf.rdb$null_flag, 0), cast(rf.rdb$default_source as varchar(100)) "
                        "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                        "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
                        "where coalesce(r.rdb$system_flag, 0) = 0"));
    out << rows(db, QStringLiteral(
                        "select 'index', i.rdb$relation_name, i.rdb$index_name, coalesce(i.rdb$unique_flag, 0), "
                        "coalesce(i.rdb$index_type, 0), coalesce(i.rdb$index_inactive, 0), "
                        "(select list(trim(s.rdb$field_name), ',') from (select s2.rdb$field_name from "
                        "rdb$index_segments s2 where s2.rdb$index_name = i.rdb$index_name order by "
                        "s2.rdb$field_position) s) from rdb$indices i where coalesce(i.rdb$system_flag, 0) = 0"));
    out << rows(db, QStringLiteral("select 'constraint', c.rdb$relation_name, c.rdb$constraint_name, "
                                   "c.rdb$constraint_type, c.rdb$index_name from rdb$relation_constraints c "
                                   "join rdb$relations r on r.rdb$relation_name = c.rdb$relation_name "
                                   "where coalesce(r.rdb$system_flag, 0) = 0 and c.rdb$constraint_type <> 'NOT NULL'"));
    static const QRegularExpression madeUp(QStringLiteral("\\b(RDB\\$PRIMARY|RDB\\$FOREIGN|INTEG_)\\d+\\b"));
    for (QString& line : out)
        if (!line.contains(QLatin1String("|INTEG_77|")))
            line.replace(madeUp, QStringLiteral("\\1#"));
    out.sort();
    return out;
}

} // namespace

bool setWrites(const QString& file, const char* mode)
{
    return QProcess::execute(QStringLiteral("gfix"), {QStringLiteral("-write"), QString::fromLatin1(mode),
                                                      QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                                      QStringLiteral("-password"), kPassword, file}) == 0;
}

class TestUpgradeProcesses : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_versions;   // databases made by the creation script and upgraded to 0 .. 27
    QStringList m_fresh;      // the schema after one whole upgrade
    qint64 m_stepMs = 0;      // the mean time of one step in a helper

    // A copy of the database at version n under a new name.
    QString copyAt(int n, const QString& name)
    {
        const QString file = m_dir.filePath(name);
        QFile::remove(file);
        return QFile::copy(m_versions.value(n), file) ? file : QString();
    }

    static void startHelper(QProcess& p, const QString& file)
    {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--upgrade"), file});
    }

    static bool waitReady(QProcess& p)
    {
        QByteArray out;
        while (!out.contains("READY\n") && p.waitForReadyRead(60000))
            out += p.readAll();
        return out.contains("READY\n");
    }

    // Opens the file as the next program start does: the upgrade must bring it to version 28
    // without a box, and its schema must equal a fresh one. Empty when so, else what differs.
    QString nextStart(const QString& file)
    {
        ScopedScriptedUi ui;
        TTavClientDatabase db;
        try {
            db.Open(file, kPassword);
        } catch (const EDatabaseError& e) {
            return QStringLiteral("cannot open: ") + e.message();
        }
        ClientDatabase = &db;
        const bool ok = UpgradeDatabase();
        const int state = GetDefaultInt(DBStateKey, 0);
        ClientDatabase = nullptr;
        if (!ok || state != SchemaVersion || !ui.texts().isEmpty())
            return QStringLiteral("state %1: %2").arg(state).arg(ui.texts().join(QStringLiteral(" / ")));
        const QStringList schema = schemaOf(db);
        if (schema != m_fresh) {
            QStringList diff;
            for (const QString& line : schema)
                if (!m_fresh.contains(line))
                    diff << QStringLiteral("+ ") + line;
            for (const QString& line : m_fresh)
                if (!schema.contains(line))
                    diff << QStringLiteral("- ") + line;
            return QStringLiteral("schema differs: ") + diff.join(QStringLiteral("; "));
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Every version the upgrade passes through, each file with synchronous writes as made.
        ScopedTestDatabase made(ScopedTestDatabase::BaseSchema);
        QVERIFY2(made.ok(), qPrintable(made.error()));
        ScopedScriptedUi ui;
        for (int n = 0; n < SchemaVersion; ++n) {
            QVERIFY2(n == 0 || UpgradeDatabase(n), qPrintable(ui.texts().join(" / ")));
            made.db()->Close();
            m_versions << m_dir.filePath(QStringLiteral("VERSION%1.FDB").arg(n));
            QVERIFY(QFile::copy(made.path(), m_versions.last()));
            made.db()->Open(made.path(), kPassword);
        }

        // One whole upgrade in a helper: its schema is the fresh one, its time spreads the kills.
        const QString file = copyAt(0, QStringLiteral("WHOLE.FDB"));
        QProcess helper;
        startHelper(helper, file);
        QVERIFY(waitReady(helper));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(helper.waitForFinished(120000));
        m_stepMs = qMax<qint64>(1, clock.elapsed() / SchemaVersion);
        QVERIFY2(helper.exitCode() == 0, helper.readAll().constData());
        TTavBaseDatabase db;
        db.Open(file, kPassword);
        m_fresh = schemaOf(db);
        QVERIFY(m_fresh.size() > 100);
        QVERIFY2(m_fresh.filter(QStringLiteral("TBLPASSLINE|INTEG_77|PRIMARY KEY")).size() == 1,
                 qPrintable(m_fresh.filter(QStringLiteral("constraint|TBLPASS")).join('\n')));
    }

    // Two programs start together on a database that needs the upgrade: one upgrades, the other
    // waits for it, and both start normally.
    void twoProgramsStartTogether()
    {
        for (int round = 0; round < 3; ++round) {
            // Synchronous writes, as made: each upgrade takes long enough for the two to meet.
            const QString file = copyAt(0, QStringLiteral("PAIR%1.FDB").arg(round));
            QProcess first;
            QProcess second;
            startHelper(first, file);
            startHelper(second, file);
            QVERIFY(first.waitForFinished(120000));
            QVERIFY(second.waitForFinished(120000));
            const QByteArray out1 = first.readAll();
            const QByteArray out2 = second.readAll();
            QVERIFY2(first.exitCode() == 0 && second.exitCode() == 0,
                     qPrintable(QStringLiteral("round %1: %2 / %3").arg(round).arg(out1, out2)));
            QVERIFY2(!out1.contains("box:") && !out2.contains("box:"), (out1 + out2).constData());
            const QString problem = nextStart(file);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
    }

    // An upgrade killed at any point, also inside the commit of a step that creates a table with a
    // primary key, is completed by the next start, to the schema of a fresh upgrade. Each kill
    // lands in one step: the helper starts from the version before it and is killed within about
    // the time of one step, at a different point for each of the two rounds over all steps.
    void killedUpgradeIsCompletedByTheNextStart()
    {
        const int rounds = 2;
        QStringList failures;
        for (int i = 0; i < rounds * SchemaVersion; ++i) {
            const int from = i % SchemaVersion;
            const QString file = copyAt(from, QStringLiteral("KILL%1.FDB").arg(i));
            QProcess helper;
            startHelper(helper, file);
            QVERIFY(waitReady(helper));
            // 0.1 .. 1.9 of a mean step, a different fraction for each step of a round.
            const int tenths = 1 + (i * 7 + i / SchemaVersion * 5) % 19;
            QThread::usleep(qulonglong(m_stepMs * 100 * tenths));
            ::kill(pid_t(helper.processId()), SIGKILL);
            QVERIFY(helper.waitForFinished(30000));
            QVERIFY(setWrites(file, "async")); // the next start need not wait for the disk
            const QString problem = nextStart(file);
            if (!problem.isEmpty())
                failures << QStringLiteral("kill %1 (from version %2): %3").arg(i).arg(from).arg(problem);
            QFile::remove(file);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // An upgrade killed at a random moment while another program is attached to the file: the
    // other program goes on reading, a new attachment (isql) answers, and the next start finishes
    // the upgrade while the other is still attached; none of them waits for ever on what the
    // killed one held. Each row is one kill at a random moment of an upgrade from a random version.
    void killedUpgradeWithAnotherProgramAttached_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("delayMs");
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo().noquote() << QStringLiteral("seed %1").arg(seed);
        QRandomGenerator random(seed);
        for (int i = 0; i < 20; ++i) {
            const int from = int(random.bounded(SchemaVersion - 1));
            const int delay = int(random.bounded(quint32(m_stepMs * (SchemaVersion - from)))) + 1;
            QTest::addRow("kill %d", i + 1) << from << delay;
        }
    }

    void killedUpgradeWithAnotherProgramAttached()
    {
        QFETCH(int, from);
        QFETCH(int, delayMs);
        const QString file = copyAt(from, QStringLiteral("WATCHED.FDB"));
        auto removed = qScopeGuard([&] { QFile::remove(file); });
        QProcess watcher;
        watcher.setProcessChannelMode(QProcess::MergedChannels);
        watcher.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--watch"), file});
        auto stopped = qScopeGuard([&] {
            watcher.kill();
            watcher.waitForFinished(5000);
        });
        QVERIFY(waitReady(watcher));
        QProcess helper;
        startHelper(helper, file);
        QVERIFY(waitReady(helper));
        QThread::usleep(qulonglong(delayMs) * 1000);
        ::kill(pid_t(helper.processId()), SIGKILL);
        QVERIFY(helper.waitForFinished(30000));

        // The other program reads again.
        watcher.readAll();
        QElapsedTimer clock;
        clock.start();
        QByteArray seen;
        while (!seen.contains("READ\n") && clock.elapsed() < 60000 && watcher.waitForReadyRead(1000))
            seen += watcher.readAll();
        QVERIFY2(seen.contains("READ\n"), seen.constData());
        const qint64 readMs = clock.elapsed();

        // A new attachment answers.
        clock.restart();
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                               QStringLiteral("-password"), kPassword, file});
        isql.write("select count(*) from rdb$relations;\nexit;\n");
        isql.closeWriteChannel();
        const bool isqlDone = isql.waitForFinished(60000);
        if (!isqlDone) {
            const QString owners = lockOwners(file);
            isql.kill();
            isql.waitForFinished(5000);
            if (lockTableHeldByTheDead(owners))
                QEXPECT_FAIL("", "killed inside the engine's lock table: every process on the file waits", Abort);
            QVERIFY2(isqlDone, qPrintable(owners));
        }
        QVERIFY2(isql.exitCode() == 0, isql.readAll().constData());
        const qint64 isqlMs = clock.elapsed();

        // The next start finishes the upgrade while the other is still attached.
        clock.restart();
        QProcess next;
        startHelper(next, file);
        const bool nextDone = next.waitForFinished(120000);
        if (!nextDone) {
            const QString owners = lockOwners(file);
            next.kill();
            next.waitForFinished(5000);
            if (lockTableHeldByTheDead(owners))
                QEXPECT_FAIL("", "killed inside the engine's lock table: every process on the file waits", Abort);
            QVERIFY2(nextDone, qPrintable(owners));
        }
        QVERIFY2(next.exitCode() == 0, next.readAll().constData());
        qInfo().noquote() << QStringLiteral("from version %1, killed after %2 ms: read again after %3 ms, isql %4 ms, "
                                            "next start %5 ms")
                                 .arg(from)
                                 .arg(delayMs)
                                 .arg(readMs)
                                 .arg(isqlMs)
                                 .arg(clock.elapsed());
        stopped.dismiss();
        watcher.kill();
        watcher.waitForFinished(5000);
        const QString problem = nextStart(file);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--upgrade") == 0)
        return upgradeProcess(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--watch") == 0)
        return watchProcess(QString::fromLocal8Bit(argv[2]));
    TestUpgradeProcesses test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_upgradeprocesses.moc"
