/*
 * Writes a network and its controllers straight into the client database. Each insert function
 * runs its statements in its own transaction and commits at the end. The controller's status file
 * is not assembled by hand: the file library writes it to a temporary folder, and its bytes are
 * read back and stored.
 */
#include "controllers/zelsetup.h"

#include "controllers/fileapi.h"
#include "foundation/database.h"
#include "outside/tavapifile/tavapifile.h"

#include <QFile>
#include <QTemporaryDir>

namespace tav {

QByteArray SyncStatusFileWithId(const QByteArray& syncId)
{
    // Removes the folder with its file on every return, so the content has to be in memory by
    // then.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("snc.sta")));
    QByteArray rec(SncStaSize, '\0');
    // Cut or padded to exactly 16 bytes, so the record keeps its size: an id of 5 bytes gets 11
    // zero bytes, one of 20 loses its last 4.
    rec.replace(SncStaSyncIdOffset, 16, syncId.left(16).leftJustified(16, '\0'));
    int32_t h = 0;
    if (TavOpenFile(3, 1, path.constData(), TAVFILE_TYPE_SNCSTA, TAVFILE_MODE_WRITE, &h) != 0)
        return {};
    // The result is kept rather than returned at once, so that the handle is closed after a failed
    // record too.
    const bool added = TavFileAddRecord(h, TAVFILE_KIND_RECORD, rec.constData(), SncStaSize) == 0;
    if (TavCloseFile(h) != 0 || !added)
        return {};
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void InsertZelNetNetwork(const QString& zoneId, const QString& ip)
{
    TTavTransaction t(ClientDatabase);
    // The address goes into the port column as text; the fixed 3 is the local port.
    SqlExec(t,
            QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver, zelnetversion) "
                           "values (:zone, 3, :ip, '', 29)"),
            {{QStringLiteral("zone"), zoneId}, {QStringLiteral("ip"), ip}});
    t.Commit();
}

void InsertSyncedController(const QString& zelId, const QString& zoneId, int address, const QString& serial,
                            const QByteArray& syncId)
{
    TTavTransaction t(ClientDatabase);
    SqlExec(t,
            QStringLiteral("insert into tblzel (zelid, zoneid, address, serial, zelvariant) "
                           "values (:zel, :zone, :address, :serial, -1)"),
            {{QStringLiteral("zel"), zelId},
             {QStringLiteral("zone"), zoneId},
             {QStringLiteral("address"), address},
             {QStringLiteral("serial"), serial}});
    SqlExec(t, QStringLiteral("insert into tblzelsync (zelid, lastprotocolnr) values (:zel, 0)"),
            {{QStringLiteral("zel"), zelId}});
    SqlExec(t, QStringLiteral("insert into tblzelfiles (zelid, filename, thefile) values (:zel, :name, :file)"),
            {{QStringLiteral("zel"), zelId}, {QStringLiteral("name"), QStringLiteral("snc.sta")},
             {QStringLiteral("file"), SyncStatusFileWithId(syncId)}});
    t.Commit();
}

} // namespace tav
