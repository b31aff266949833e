#include "foundation/defaults.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <map>

namespace tav {
namespace {

enum class Access { Read, Write };

// The frame of every access: transaction 14, the key looked up ignoring case (keys are ASCII);
// a found row is read or changed, a missing key inserted (with the value, or alone when the
// value is empty). Any database error rolls back and keeps the default. Only the one row is
// read, not the table. Nothing is shown, also when the transaction cannot be started (the
// database is away): the failure is traced and `ok` (when given) tells it.
QString access(Access mode, const QString& key, const QString& value, bool* ok = nullptr)
{
    QString result = value;
    if (ok)
        *ok = false;
    TTavClientDatabase* db = ClientDatabase;
    TTavTransaction* t = db ? db->Transaction(transdefval) : nullptr;
    if (!t)
        return result;
    try {
        if (!t->InTransaction())
            t->StartTransaction();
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
        if (ok)
            *ok = true;
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("tbldefaults %: %"), key + QLatin1Char('|') + QString::fromUtf8(e.what()));
        try {
            if (t->InTransaction())
                t->Rollback();
        } catch (const std::exception&) {
        }
        result = value;
    }
    return result;
}

int toInt(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The kept settings, by upper-cased key, with the database they were read from.
struct Kept {
    QString key, defaultValue;
    QString value;
    const TTavClientDatabase* database = nullptr;
    QString connection;
};

std::map<QString, Kept>& keptSettings()
{
    static std::map<QString, Kept> kept;
    return kept;
}

QString currentConnection() { return ClientDatabase ? ClientDatabase->ConnectionString() : QString(); }

// Reads the key into its kept entry; a failed read keeps the value it had.
void readKept(Kept& entry, bool known)
{
    bool ok = false;
    const QString value = access(Access::Read, entry.key, entry.defaultValue, &ok);
    if (ok)
        entry.value = value;
    else {
        if (!known)
            entry.value = entry.defaultValue;
        DebugTrace(QStringLiteral("Einstellung % nicht gelesen, es gilt \"%\""), entry.key + QLatin1Char('|') + entry.value);
    }
    entry.database = ClientDatabase;
    entry.connection = currentConnection();
}

// A change made through this program is kept at once.
void keep(const QString& key, const QString& value)
{
    const auto it = keptSettings().find(key.toUpper());
    if (it != keptSettings().end())
        it->second.value = value;
}

} // namespace

QString KeptDefault(const QString& key, const QString& defaultValue)
{
    auto [it, added] = keptSettings().try_emplace(key.toUpper());
    Kept& entry = it->second;
    if (added || entry.database != ClientDatabase || entry.connection != currentConnection()) {
        entry.key = key;
        entry.defaultValue = defaultValue;
        readKept(entry, !added);
    }
    return entry.value;
}

int KeptDefaultInt(const QString& key, int defaultValue) { return toInt(KeptDefault(key, QString::number(defaultValue))); }

void ReloadKeptDefaults()
{
    for (auto& [key, entry] : keptSettings())
        readKept(entry, true);
}

QString GetDefault(const QString& key, const QString& defaultValue) { return access(Access::Read, key, defaultValue); }

bool SetDefault(const QString& key, const QString& value)
{
    bool ok = false;
    access(Access::Write, key, value, &ok);
    if (ok)
        keep(key, value);
    return ok;
}

bool GetDefaultBool(const QString& key, bool defaultValue)
{
    return JaNeinToBool(GetDefault(key, BoolToJaNein(defaultValue)));
}

void SetDefaultBool(const QString& key, bool value) { SetDefault(key, BoolToJaNein(value)); }

int GetDefaultInt(const QString& key, int defaultValue) { return toInt(GetDefault(key, QString::number(defaultValue))); }

bool SetDefaultInt(const QString& key, int value) { return SetDefault(key, QString::number(value)); }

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
