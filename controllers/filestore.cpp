/*
 * Moves controller files between a folder and the rows of an open table, keyed by controller id
 * and plain file name. Storing reads a disk file into the blob of an edited or new row; restoring
 * removes the disk file and writes the blob back. One index into a fixed name list ties the disk
 * name to the row. The group routines go on after a failure, so false can mean that part of the
 * work was done.
 */
#include "controllers/filestore.h"

#include "foundation/database.h"
#include "foundation/platform/paths.h"

#include <QFile>
#include <QSaveFile>

namespace tav {

const char* const ControllerFileNotStoredText = "Die Datei % der Steuerung % ist nicht gespeichert";
const char* const ControllerFileUnreadableText = "Die Datei % der Steuerung % ist nicht lesbar";

// The position is the index used by all routines here, and the loops run to ControllerFileCount,
// so the list and that constant must change together.
const QStringList& ControllerFileNames() {
    static const QStringList names{
        QStringLiteral("cfg.jar"), QStringLiteral("hw.jcs"),      QStringLiteral("hw.cfg"),
        QStringLiteral("hw.inf"),  QStringLiteral("hw.sta"),      QStringLiteral("ktc.cfg"),
        QStringLiteral("snc.sta"), QStringLiteral("hwjcsxml.xml"), QStringLiteral("vlmroalarm.prop")};
    return names;
}

// Index must be 0 to 8, since at() does not tolerate anything else. With unfinished set, index 5
// gives "$ktc.cfg", while index 0 stays "cfg.jar".
QString ControllerDiskName(int index, bool unfinished) {
    const QString& name = ControllerFileNames().at(index);
    return unfinished && index > 0 ? QLatin1Char('$') + name : name;
}

QString ControllerFilePath(const QString& folder, int index, bool unfinished) {
    return JoinPath(folder, ControllerDiskName(index, unfinished));
}

namespace {

const QStringList& keyFields() {
    static const QStringList fields{QStringLiteral("zelid"), QStringLiteral("filename")};
    return fields;
}

// On success the table stands on the row, which Edit, AsBytes and Delete then work on.
bool locateRow(TTavTable& table, const QString& zelId, int index) {
    return table.Locate(keyFields(), QVariantList{zelId, ControllerFileNames().at(index)}, false);
}

} // namespace

bool StoreControllerFile(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished, int index) {
    if (index < 0 || index >= ControllerFileCount)
        return false;
    // The file is read before the row is touched, so an unreadable file leaves no empty row.
    QFile file(ControllerFilePath(folder, index, unfinished));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    // readAll reports no failure itself; without this check a partly read file would replace a
    // complete blob.
    if (file.error() != QFileDevice::NoError)
        return false;
    try {
        if (locateRow(table, zelId, index)) {
            table.Edit();
        } else {
            // A new row needs both key fields, or the next locateRow would not find it.
            table.Insert();
            table.FieldByName(QStringLiteral("zelid")).SetString(zelId);
            table.FieldByName(QStringLiteral("filename")).SetString(ControllerFileNames().at(index));
        }
        table.FieldByName(QStringLiteral("thefile")).SetBytes(content);
        table.Post();
        return true;
    } catch (const std::exception&) {
        // Cancel drops the half-made edit or insert so that the next file can start afresh. It may
        // throw too, and that must not hide the plain false result.
        try {
            table.Cancel();
        } catch (const std::exception&) {
        }
        return false;
    }
}

bool StoreControllerFiles(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished) {
    bool ok = true;
    // The call stands left of &&, so it runs even when ok is already false.
    for (int i = 0; i < ControllerFileCount; ++i)
        ok = StoreControllerFile(table, folder, zelId, unfinished, i) && ok;
    return ok;
}

bool RestoreControllerFile(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished, int index,
                           QString* error) {
    if (index < 0 || index >= ControllerFileCount)
        return false;
    const QString path = ControllerFilePath(folder, index, unfinished);
    // Removing first means that a missing row or a failed write cannot leave an outdated copy in
    // use.
    if (QFile::exists(path) && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("Cannot delete file ") + path;
        return false;
    }
    try {
        // A missing row leaves error untouched, so a caller telling the cases apart passes in an
        // empty string.
        if (!locateRow(table, zelId, index))
            return false;
        const QByteArray content = table.FieldByName(QStringLiteral("thefile")).AsBytes();
        QSaveFile out(path);
        // QSaveFile puts the file in place only at commit, so a short write leaves no partial
        // file.
        if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
            if (error)
                *error = QStringLiteral("Cannot write file ") + path;
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

bool RestoreControllerFiles(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished) {
    bool ok = true;
    for (int i = 0; i < ControllerFileCount; ++i)
        ok = RestoreControllerFile(table, folder, zelId, unfinished, i) && ok;
    return ok;
}

bool DeleteControllerFiles(TTavTable& table, const QString& zelId) {
    bool ok = true;
    // The try is inside the loop so that one refused delete does not keep the other rows; a
    // missing row counts as success.
    for (int i = 0; i < ControllerFileCount; ++i) {
        try {
            if (locateRow(table, zelId, i))
                table.Delete();
        } catch (const std::exception&) {
            ok = false;
        }
    }
    return ok;
}

} // namespace tav
