#pragma once
// What the key table's sources and its build share to read the database: the statement class
// and the conversions of the values of a fetched row. Only the key table's own files include it.
#include "controllers/keytablesource.h"
#include "foundation/database.h"
#include "foundation/platform/cp1252.h"

#include <QString>
#include <QVariant>

namespace tav::ktc {

// The key values of tblgatepersfunc and tblareapersfunc the build asks for, in the order of the
// sets of a right: the key itself (-1), code 1, code 2.
inline constexpr int kKeyVals[3] = {-1, 1, 2};
// The set of a key value, -1 for a value the build does not ask for.
inline int keyValSet(int keyVal)
{
    for (int set = 0; set < 3; ++set)
        if (kKeyVals[set] == keyVal)
            return set;
    return -1;
}

// --- queries

// A statement of the build. Its whole-table reads take the values of each row where the query
// keeps them: a copy of every value, and the conversions of AsString and AsInteger, would cost
// more than the engine's fetch of the row.
class Query : private TTavQuery {
public:
    using Row = QVariantList;

    Query(int transaction, const QString& sql)
    {
        SetTransactionIndex(transaction);
        SetSQL(sql);
    }
    Query& str(const char* name, const QString& value)
    {
        ParamByName(QLatin1String(name)).SetString(value);
        return *this;
    }
    Query& num(const char* name, int value)
    {
        ParamByName(QLatin1String(name)).SetInteger(value);
        return *this;
    }
    TTavQuery& open()
    {
        Open();
        First();
        return *this;
    }
    // Hands each row to visit as it is fetched, keeping none; the columns are read by their
    // place in the select list.
    template <class F>
    void each(F&& visit)
    {
        ForEachRow([&] {
            visit(std::as_const(m_rows).at(m_cursor));
            return true;
        });
    }
};

// The values of a fetched row as the fields would give them (see TTavField::Value): integers
// arrive as qint64, text as QString, time stamps as TDateTime's double, null as no value.

// An integer column's value, 0 when null.
inline int intOf(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong ? int(*static_cast<const qint64*>(v.constData())) : v.toInt();
}
// A text column's value as AsString gives it: empty when null.
inline QString textOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(v.constData());
    if (v.typeId() == QMetaType::QByteArray)
        return FromCp1252(v.toByteArray());
    return v.isValid() ? v.toString() : QString();
}
inline bool isNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }
// A flag column as AsBoolean reads it: "T" in any case, spaces around it ignored.
inline bool flagOf(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return v.typeId() == QMetaType::Bool ? v.toBool() : v.isValid() && v.toLongLong() != 0;
    const QStringView t = QStringView(*static_cast<const QString*>(v.constData())).trimmed();
    return t.size() == 1 && (t[0] == QLatin1Char('T') || t[0] == QLatin1Char('t'));
}

inline QString fString(TTavQuery& q, const char* name) { return q.FieldByName(QLatin1String(name)).AsString(); }
inline int fInt(TTavQuery& q, const char* name) { return q.FieldByName(QLatin1String(name)).AsInteger(); }
inline bool fNull(TTavQuery& q, const char* name) { return q.FieldByName(QLatin1String(name)).IsNull(); }

inline TKtShiftLine shiftLine(TTavQuery& q)
{
    return {fString(q, "shiftid"), fNull(q, "lineno") ? -1 : fInt(q, "lineno")};
}

inline TKtAttributes attributes(TTavQuery& q)
{
    TKtAttributes a{};
    for (int k = 0; k < 8; ++k)
        a[k] = q.FieldByName(QStringLiteral("attrib%1").arg(k + 1)).AsBoolean();
    return a;
}

inline TKtKey key(TTavQuery& q)
{
    return {fString(q, "keynr"), fInt(q, "keytype"), fInt(q, "keystate"), fInt(q, "validnr")};
}

// A person's dates from the values of usedates, entrydate and exitdate.
inline TKtPersonDates personDates(const QVariant& use, const QVariant& entry, const QVariant& exit)
{
    TKtPersonDates d;
    d.useDates = flagOf(use);
    d.hasEntry = !isNullValue(entry);
    d.hasExit = !isNullValue(exit);
    if (d.hasEntry)
        d.entry = TDateTime(entry.toDouble());
    if (d.hasExit)
        d.exit = TDateTime(exit.toDouble());
    return d;
}

inline TKtTimeZone timeZone(TTavQuery& q)
{
    TKtTimeZone z;
    z.id = fInt(q, "timezoneid");
    z.start = q.FieldByName(QStringLiteral("startfield")).AsDateTime();
    z.end = q.FieldByName(QStringLiteral("endfield")).AsDateTime();
    for (int d = 0; d < 7; ++d)
        z.weekdays[d] = q.FieldByName(QStringLiteral("wd%1").arg(d + 1)).AsBoolean();
    z.holiUse = fInt(q, "holiuse");
    return z;
}

// Hash keys of the cached source: the values joined by a character no id holds.
inline QString k2(const QString& a, const QString& b) { return a + QChar(0x1f) + b; }
inline QString k3(const QString& a, const QString& b, const QString& c) { return k2(k2(a, b), c); }
inline QString k4(const QString& a, const QString& b, const QString& c, const QString& d) { return k2(k3(a, b, c), d); }
inline QString n(int v) { return QString::number(v); }

} // namespace tav::ktc
