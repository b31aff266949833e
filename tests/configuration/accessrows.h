/*
 * Serves an import from lists in memory: a test fills the source's fields first, then Open refuses
 * with openError when that holds text, and ReadTable hands out persons or keys. The row builders
 * key their values by lower-case column names.
 */
#pragma once
// The earlier program's Access tables as rows for the import's tests, or a refusal.
#include "configuration/legacyimport.h"

namespace tav::test::accessrows {

class RowSource : public TAccessSource {
public:
    QString openError;
    QString missingTable;
    QList<TSourceRow> persons, keys;
    bool Open(const QString&, QString& error) override
    {
        error = openError;
        return openError.isEmpty();
    }
    bool ReadTable(const QString& table, QList<TSourceRow>& rows, QString& error) override
    {
        if (table == missingTable) {
            error = QStringLiteral("Tabelle fehlt");
            return false;
        }
        // Any other name than tblperson gets the keys, so a misspelt table shows as wrong rows,
        // not as an error.
        rows = table == QLatin1String("tblperson") ? persons : keys;
        return true;
    }
};

using Rows = QList<TSourceRow>;

inline TSourceRow personRow(const QString& id)
{
    return {{"persid", id}, {"firstname", "Vor"}, {"lastname", "Nach"}, {"entrydate", "2024-03-05 00:00:00"},
            {"exitdate", ""}, {"remark", "Bemerkung"}};
}

inline TSourceRow keyRow(const QString& keynr, const QString& id, int type, int state = 0)
{
    return {{"keynr", keynr}, {"persid", id}, {"keytype", QString::number(type)}, {"keystate", QString::number(state)}};
}

} // namespace tav::test::accessrows
