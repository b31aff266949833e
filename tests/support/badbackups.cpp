/*
 * Makes files that a restore has to reject and takes readings that show whether a database stayed
 * as it was. Random bytes and a foreign backup are built from nothing but the target path, while
 * the cut and flipped kinds are derived in memory from a good backup. Failures while making a file
 * come back as false with a text in error. The two readings work on a connection string and change
 * nothing themselves, so a caller can take them before and after a restore and compare.
 */
#include "tests/support/badbackups.h"

#include "foundation/database.h"
#include "foundation/dbbackup.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace tav::test {

namespace {

bool writeFile(const QString& target, const QByteArray& bytes, QString& error)
{
    QFile out(target);
    // A short write counts as a failure too, so a truncated file is never reported as success.
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        return true;
    error = target + QStringLiteral(": ") + out.errorString();
    return false;
}

// Builds a one-table database in a temporary folder and backs it up through the service. The
// folder and the database vanish on return; only target remains.
bool foreignBackup(const QString& target, QString& error)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("OTHER.FDB"));
    try {
        TTavBaseDatabase db;
        db.CreateDatabase(path, QStringLiteral("masterkey"));
        ExecStatement(db, QStringLiteral("create table ARTIKEL (NR integer not null primary key, NAME varchar(40))"));
        ExecStatement(db, QStringLiteral("insert into ARTIKEL values (1, 'Schraube')"));
        // Closed before the backup, so the service does not meet a connection still held by this
        // function.
        db.Close();
    } catch (const EDatabaseError& e) {
        error = e.message();
        return false;
    }
    tfbservice service(QString(), DatabaseServerPort);
    if (!service.Backup(path, target, QStringLiteral("masterkey"))) {
        error = service.LastError();
        return false;
    }
    return true;
}

} // namespace

bool WriteBadBackup(BadBackup kind, const QString& goodBackup, const QString& target, QString& error)
{
    if (kind == BadBackup::ForeignDatabase) {
        QFile::remove(target);
        return foreignBackup(target, error);
    }
    if (kind == BadBackup::RandomBytes) {
        // Uninitialized is fine here: 102400 bytes are exactly 25600 32-bit words, so the fill
        // leaves no byte over.
        QByteArray bytes(100 * 1024, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        return writeFile(target, bytes, error);
    }
    QFile in(goodBackup);
    if (!in.open(QIODevice::ReadOnly)) {
        error = goodBackup + QStringLiteral(": ") + in.errorString();
        return false;
    }
    QByteArray bytes = in.readAll();
    // The minimum keeps both damages substantial: at 60000 bytes the cut leaves 33600, and the
    // inversion from offset 40000 changes the last 20000.
    if (bytes.size() < 60000) {
        error = QStringLiteral("the good backup has only %1 bytes").arg(bytes.size());
        return false;
    }
    if (kind == BadBackup::CutFile)
        bytes.truncate(bytes.size() * 56 / 100);
    else
        for (qsizetype i = 40000; i < bytes.size(); ++i)
            bytes[i] = char(~bytes[i]);
    return writeFile(target, bytes, error);
}

QStringList DatabaseFigures(const QString& connection, const QString& password)
{
    TTavBaseDatabase db;
    db.Open(connection, password);
    QStringList figures;
    // Sorted by name, so the lists of two databases can be compared entry by entry. The name goes
    // into the count unquoted.
    for (const QString& table : QueryRows(db, QStringLiteral("select trim(rdb$relation_name) from rdb$relations "
                                                             "where coalesce(rdb$system_flag, 0) = 0 order by 1")))
        figures << table + QLatin1Char('=') + QueryRows(db, QStringLiteral("select count(*) from ") + table).value(0);
    // Constraints are filtered by name prefix because rdb$relation_constraints has no system flag
    // column.
    const char* const objects[][2] = {
        {"tables", "select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"},
        {"indexes", "select count(*) from rdb$indices where coalesce(rdb$system_flag, 0) = 0"},
        {"constraints", "select count(*) from rdb$relation_constraints where rdb$relation_name not starting 'RDB$' "
                        "and rdb$relation_name not starting 'MON$' and rdb$relation_name not starting 'SEC$'"},
        {"triggers", "select count(*) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"},
        {"generators", "select count(*) from rdb$generators where coalesce(rdb$system_flag, 0) = 0"},
    };
    for (const auto& object : objects)
        figures << QString::fromLatin1(object[0]) + QLatin1Char('=') +
                       QueryRows(db, QString::fromLatin1(object[1])).value(0);
    db.Close();
    return figures;
}

QString ValidationProblems(const QString& connection, const QString& password)
{
    QProcess gfix;
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-user"),
                                        QStringLiteral("SYSDBA"), QStringLiteral("-password"), password, connection});
    // Also false when gfix could not be started, so that case gives a non-empty result as well.
    if (!gfix.waitForFinished(120000)) {
        gfix.kill();
        gfix.waitForFinished(5000);
        return QStringLiteral("gfix did not finish");
    }
    const QString out = QString::fromLocal8Bit(gfix.readAll()).trimmed();
    // Output alone counts as a problem, even with exit code 0; the merged channels bring error
    // text in here too.
    if (gfix.exitStatus() != QProcess::NormalExit || gfix.exitCode() != 0 || !out.isEmpty())
        return QStringLiteral("gfix exit %1: %2").arg(gfix.exitCode()).arg(out);
    return QString();
}

} // namespace tav::test
