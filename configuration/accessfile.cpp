// The reader of the earlier program's Access database: a thin layer over libmdb (Jet 3 and 4),
// read-only. It needs no workgroup file: that security does not encrypt the tables.
#include "configuration/legacyimport.h"

#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <vector>

namespace tav {
namespace {

class TAccessFile : public TAccessSource {
public:
    ~TAccessFile() override
    {
        if (m_mdb)
            mdb_close(m_mdb);
    }

    bool Open(const QString& fileName, QString& error) override
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
            return false;
        }
        file.close();
        const QByteArray path = QFile::encodeName(fileName);
        m_mdb = mdb_open(path.constData(), MDB_NOFLAGS);
        if (!m_mdb) {
            error = QStringLiteral("Keine Access-Datenbank (Jet 3 oder Jet 4)");
            return false;
        }
        mdb_set_date_fmt(m_mdb, "%Y-%m-%d %H:%M:%S");
        if (!mdb_read_catalog(m_mdb, MDB_TABLE)) {
            error = QStringLiteral("Katalog nicht lesbar");
            return false;
        }
        return true;
    }

    bool ReadTable(const QString& table, QList<TSourceRow>& rows, QString& error) override
    {
        rows.clear();
        QByteArray name = table.toLatin1();
        MdbTableDef* def = m_mdb ? mdb_read_table_by_name(m_mdb, name.data(), MDB_TABLE) : nullptr;
        if (!def) {
            error = QStringLiteral("Tabelle %1 nicht gefunden").arg(table);
            return false;
        }
        mdb_read_columns(def);
        mdb_rewind_table(def);
        const int count = int(def->num_cols);
        std::vector<std::vector<char>> values(count, std::vector<char>(MDB_BIND_SIZE));
        std::vector<int> lengths(count);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const auto* column = static_cast<const MdbColumn*>(g_ptr_array_index(def->columns, i));
            names << QString::fromLatin1(column->name).toLower();
            mdb_bind_column(def, i + 1, values[i].data(), &lengths[i]);
        }
        while (mdb_fetch_row(def)) {
            TSourceRow row;
            for (int i = 0; i < count; ++i)
                row.insert(names[i], QString::fromUtf8(values[i].data(), qMax(0, qMin(lengths[i], int(MDB_BIND_SIZE)))));
            rows << row;
        }
        mdb_free_tabledef(def);
        return true;
    }

private:
    MdbHandle* m_mdb = nullptr;
};

} // namespace

std::unique_ptr<TAccessSource> MakeAccessFileSource()
{
    return std::make_unique<TAccessFile>();
}

} // namespace tav
