#pragma once
// The protocol entries of a busy controller, as the benches that store fetched protocols feed
// them, and the key-table keys some of them present.
#include "foundation/database.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtEndian>

namespace tav::bench {

constexpr int kKeyTablePersons = 2000;

inline QByteArray keyTableKey(int person, quint8 last)
{
    return QByteArray::fromHex("b200") + QByteArray::number(100000 + person).right(5) + QByteArray(1, char(last));
}

inline QString keyText(const QByteArray& key)
{
    QString out;
    for (char c : key)
        out += QStringLiteral("%1").arg(quint8(c), 3, 10, QLatin1Char('0'));
    return out;
}

inline QDateTime entryTime(int n, int day) { return QDateTime(QDate(2026, 3, 1 + day), QTime(6, 0)).addSecs(n); }

// A day of a busy controller: every tenth entry registers a new key, six in ten are accesses at
// the come, go and a plain line by the keys registered so far, one an access by a key known only
// from the key table, one an alarm, one a message.
inline QByteArray entry(int n, int day)
{
    QByteArray rec(116, '\0');
    auto* p = reinterpret_cast<uchar*>(rec.data());
    const QDateTime t = entryTime(n, day);
    qToLittleEndian<quint16>(quint16(n), p);
    qToLittleEndian<quint16>(quint16(t.date().year()), p + 2);
    p[4] = quint8(t.date().month());
    p[5] = quint8(t.date().day());
    p[6] = quint8(t.time().hour());
    p[7] = quint8(t.time().minute());
    p[8] = quint8(t.time().second());
    const int kind = n % 10;
    const int person = (kind == 0 ? n : n * 7) / 10 % (n / 10 + 1);
    const quint32 type = kind == 0 ? 1 : kind == 8 ? 16 : kind == 9 ? 32 : 2;
    qToLittleEndian<quint32>(type, p + 12);
    p[17] = quint8(kind % 3);
    const QByteArray key = kind == 7 ? keyTableKey(n % kKeyTablePersons, 0)
                                     : QByteArray::fromHex("a100") + QByteArray::number(100000 + person).right(5) +
                                           QByteArray(1, '\1');
    rec.replace(24, 8, key.left(8));
    const QByteArray text = type == 1   ? "Person" + QByteArray::number(person)
                            : type == 2 ? QByteArray("ZUTRITT")
                            : type == 16 ? QByteArray("Sabotage Linie ") + QByteArray::number(kind)
                                         : QByteArray("Tuer offen");
    rec.replace(44, int(text.size()), text);
    if (type == 32)
        rec.replace(93, 5, "Licht");
    return rec;
}

// What the storage looks up for these entries in the database of ClientDatabase: three lines of
// each controller (come, go and a plain one) and the keys of the key-table persons.
inline void PrepareProtocolTables(const QStringList& controllers)
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    TTavQuery lines;
    lines.SetTransaction(&t);
    lines.SetSQL(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values (:zel, 1, :line, "
                                ":name, :event)"));
    for (const QString& zel : controllers)
        for (int line = 0; line < 3; ++line) {
            lines.ParamByName(QStringLiteral("zel")).SetString(zel);
            lines.ParamByName(QStringLiteral("line")).SetInteger(line);
            lines.ParamByName(QStringLiteral("name")).SetString(QStringLiteral("Linie %1").arg(line));
            lines.ParamByName(QStringLiteral("event")).SetInteger(line == 2 ? 0 : line + 1);
            lines.ExecSQL();
        }
    TTavQuery keys;
    keys.SetTransaction(&t);
    keys.SetSQL(QStringLiteral("insert into tblkey (keynr, persid) values (:key, :pers)"));
    for (int p = 0; p < kKeyTablePersons; ++p) {
        keys.ParamByName(QStringLiteral("key")).SetString(keyText(keyTableKey(p, 255)));
        keys.ParamByName(QStringLiteral("pers")).SetString(QStringLiteral("Key%1").arg(p));
        keys.ExecSQL();
    }
    t.Commit();
}

} // namespace tav::bench
