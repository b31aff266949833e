#include "foundation/defaults.h"

#include "foundation/database.h"
#include "foundation/translate.h"

namespace tav {
namespace {

enum class Access { Read, Write };

// The frame of every access: transaction 14, the table by its primary index, the key looked up
// ignoring case; a found row is read or edited, a missing key inserted (with the value, or
// alone when the value is empty). Any database error rolls back and keeps the default.
QString access(Access mode, const QString& key, const QString& value)
{
    QString result = value;
    TTavClientDatabase* db = ClientDatabase;
    if (!db)
        return result;
    db->StartTransaction(transdefval);
    TTavTransaction* t = db->Transaction(transdefval);
    if (!t || !t->InTransaction())
        return result;
    try {
        TTavTable table;
        table.SetTransactionIndex(transdefval);
        table.SetTableName(QStringLiteral("TBLDEFAULTS"));
        table.Open();
        table.SelectPrimaryIndex();
        if (table.FindKey(QVariant(key))) {
            if (mode == Access::Read) {
                result = table.FieldByName(QStringLiteral("VALUEFIELD")).AsString();
            } else {
                table.Edit();
                table.FieldByName(QStringLiteral("VALUEFIELD")).SetString(value);
                table.Post();
            }
        } else {
            table.Insert();
            table.FieldByName(QStringLiteral("KEYFIELD")).SetString(key);
            if (!value.isEmpty())
                table.FieldByName(QStringLiteral("VALUEFIELD")).SetString(value);
            table.Post();
        }
        t->Commit();
    } catch (const std::exception&) {
        try {
            t->Rollback();
        } catch (const std::exception&) {
        }
        result = value;
    }
    return result;
}

} // namespace

QString GetDefault(const QString& key, const QString& defaultValue) { return access(Access::Read, key, defaultValue); }

void SetDefault(const QString& key, const QString& value) { access(Access::Write, key, value); }

bool GetDefaultBool(const QString& key, bool defaultValue)
{
    return JaNeinToBool(GetDefault(key, BoolToJaNein(defaultValue)));
}

void SetDefaultBool(const QString& key, bool value) { SetDefault(key, BoolToJaNein(value)); }

int GetDefaultInt(const QString& key, int defaultValue)
{
    bool ok = false;
    const int n = GetDefault(key, QString::number(defaultValue)).trimmed().toInt(&ok);
    return ok ? n : 0;
}

void SetDefaultInt(const QString& key, int value) { SetDefault(key, QString::number(value)); }

QString BoolToJaNein(bool value) { return TranslateText(value ? QStringLiteral("Ja") : QStringLiteral("Nein")); }

bool JaNeinToBool(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper == QLatin1String("JA"))
        return true;
    if (upper == QLatin1String("NEIN"))
        return false;
    return upper == TranslateText(QStringLiteral("Ja")).toUpper();
}

int BoolToInt(bool value) { return value ? 1 : 0; }

bool IntToBool(int value) { return value == 1; }

} // namespace tav
