/*
 * Writes one tab-separated line per person, built from two lookup tables that are filled before
 * the persons are read. The tables are keyed by persid and hold at most one group and one
 * transponder key each, so a person never takes up a second line. All queries share one
 * transaction, and the text goes into a pending file that replaces the old one only at the final
 * commit.
 */
#include "configuration/timeexport.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/registry.h"
#include "foundation/strhelpers.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QSaveFile>

namespace tav {
namespace {

constexpr int KeyTypeTransponder = 0;

constexpr QChar Separator = u'\t';

} // namespace

// Prepending puts the highest byte first. With bytes 1 to 3 being 0x34, 0x12 and 0, the loop stops
// at the third, the digits are "1234", and "11234" read as hexadecimal gives 70196. If byte 1
// already ends the loop, the result is "1", not an empty text.
QString TransponderNumber(const QString& keyNr)
{
    const auto bytes = ParseKeyNumber(keyNr);
    if (!bytes)
        return QString();
    QString hex;
    for (int i = 1; i <= 7; ++i) {
        const std::uint8_t b = (*bytes)[i];
        if (b == 0 || b == 255)
            break;
        hex.prepend(QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper());
    }
    // Seven bytes give at most 14 digits, 15 with the leading "1", so the value always fits into
    // 64 bits.
    return QString::number((QStringLiteral("1") + hex).toULongLong(nullptr, 16));
}

QString TimeExportPath() { return QDir(GetMyDocumentsDir()).filePath(TimeExportFileName); }

bool RunTimeExport(const QString& fileName, const std::function<void(int, int)>& progress)
{
    // The path is stored before any data is read, and it stays in the registry even when a later
    // step fails.
    TRegistry registry(RegistryRoot::CurrentUser);
    if (!registry.openKey(TimeExportRegistryKey, true) || !registry.writeString(TimeExportRegistryValue, fileName)) {
        DebugTrace(QStringLiteral("TimeExport|registry not written"));
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    try {
        TScopedTransaction t(transsearch);
        QHash<QString, QString> groups, keys;
        // Sorted by pgroupid within a person, so the first row wins and further groups of the same
        // person are ignored.
        for (const auto& row : SqlQuery(t, QStringLiteral("select persid, pgroupid from tblpgrouppers order by persid, pgroupid"))) {
            const QString persId = row[QStringLiteral("persid")].AsString();
            if (!groups.contains(persId))
                groups.insert(persId, row[QStringLiteral("pgroupid")].AsString());
        }
        // Valid keys first: a person with a lost and a valid transponder exports the valid one.
        for (const auto& row : SqlQuery(t, QStringLiteral("select persid, keynr from tblkey where keytype = :ktyp "
                                                           "order by keystate, validnr, keynr"),
                                        {{QStringLiteral("ktyp"), KeyTypeTransponder}})) {
            const QString persId = row[QStringLiteral("persid")].AsString();
            if (!keys.contains(persId))
                keys.insert(persId, row[QStringLiteral("keynr")].AsString());
        }
        const TQueryResult persons =
            SqlQuery(t, QStringLiteral("select persid, firstname, lastname, remark from tblperson order by persid"));
        const int total = persons.Count();
        int done = 0;
        for (const auto& row : persons) {
            const QString persId = row[QStringLiteral("persid")].AsString();
            // A person without a transponder, or with a key number that cannot be parsed, is still
            // exported, with this field empty.
            const QString number = keys.contains(persId) ? TransponderNumber(keys.value(persId)) : QString();
            const QStringList fields{persId, groups.value(persId), row[QStringLiteral("firstname")].AsString(),
                                     row[QStringLiteral("lastname")].AsString(), number, row[QStringLiteral("remark")].AsString()};
            QString line;
            // The separator follows the last field too, so a line carries six tabs for its six
            // fields.
            for (const QString& f : fields)
                line += ExportField(f, Separator) + Separator; // a tab or line break in a field becomes a blank
            // The outside system is a Windows program: CP1252, lines ending in CR LF.
            file.write(ToCp1252(line) + "\r\n");
            if (progress)
                progress(++done, total);
        }
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("TimeExport|%"), ExceptionText(e));
        file.cancelWriting();
        return false;
    }
    // A failed write above needs no check of its own: QSaveFile remembers it, and commit then
    // returns false and leaves the old file in place.
    return file.commit();
}

} // namespace tav
