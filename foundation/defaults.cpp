#include "foundation/defaults.h"

#include "foundation/database.h"
#include "foundation/translate.h"

namespace tav {
namespace {

enum class Access { Read, Write };

// The frame of every access: transaction 14, the key looked up ignoring case (keys are ASCII);
// a found row is read or changed, a missing key inserted (with the value, or alone when the
// value is empty). Any database error rolls back and keeps the default. Only the one row is
// read, not the table.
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
        TTavQuery find;
        find.SetTransactionIndex(transdefval);
        find.SetSQL(QStringLiteral("SELECT KEYFIELD, VALUEFIELD FROM TBLDEFAULTS WHERE UPPER(KEYFIELD) = UPPER(:k)"));
        find.ParamByName(QStringLiteral("k")).SetString(key);
        find.Open();
        TTavQuery change;
        change.SetTransactionIndex(transdefval);
        if (!find.IsEmpty()) {
            if (mode == Access::Read) {
                result = find.FieldByName(QStringLiteral("VALUEFIELD")).AsString();
            } else {
                change.SetSQL(QStringLiteral("UPDATE TBLDEFAULTS SET VALUEFIELD = :v WHERE KEYFIELD = :k"));
                change.ParamByName(QStringLiteral("v")).SetString(value);
                change.ParamByName(QStringLiteral("k")).SetString(find.FieldByName(QStringLiteral("KEYFIELD")).AsString());
                change.ExecSQL();
            }
        } else {
            change.SetSQL(QStringLiteral("INSERT INTO TBLDEFAULTS (KEYFIELD, VALUEFIELD) VALUES (:k, :v)"));
            change.ParamByName(QStringLiteral("k")).SetString(key);
            if (!value.isEmpty())
                change.ParamByName(QStringLiteral("v")).SetString(value);
            change.ExecSQL();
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
