#pragma once
// A key-table writer for tests: records every call of a build as a line of text and can fail
// chosen calls; with the summaries of key and time-zone records that the lines use.
#include "controllers/keytable.h"
#include "foundation/platform/cp1252.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tav::test {

inline quint32 u32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24); }

// Key bytes: the last byte when the others are zero, else hexadecimal; "-" for none.
inline QString keyText(const std::uint8_t* p)
{
    bool high = false;
    for (int i = 0; i < 7; ++i)
        high = high || p[i] != 0;
    if (!high)
        return p[7] ? QString::number(p[7]) : QStringLiteral("-");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(p), 8).toHex());
}

// "name c<code> t<transponder> tm<4 time models> a<4 attribute masks> d<dates flag>"
inline QString keySummary(const TKtcKeyRecord& r)
{
    QStringList tm, attr;
    for (int l = 0; l < 4; ++l) {
        const std::uint8_t* b = r.data() + 16 + 36 * l;
        tm << QString::number(b[0]);
        int mask = 0;
        for (int k = 0; k < 8; ++k) {
            const quint32 v = u32(b + 4 + 4 * k);
            if (v > 1)
                return QStringLiteral("bad attribute value");
            mask |= int(v) << k;
        }
        attr << QString::number(mask);
    }
    const QByteArray name(reinterpret_cast<const char*>(r.data() + 160), int(qstrnlen(reinterpret_cast<const char*>(r.data() + 160), 32)));
    return QStringLiteral("%1 c%2 t%3 tm%4 a%5 d%6")
        .arg(FromCp1252(name), keyText(r.data()), keyText(r.data() + 8), tm.join(u','), attr.join(u','))
        .arg(r[192]);
}

// "z<no> m<mark> tm<model> r<rule> w<weekdays> hh:mm-hh:mm"
inline QString zoneSummary(const TKtcTimeZoneRecord& r)
{
    return QStringLiteral("z%1 m%2 tm%3 r%4 w%5 %6:%7-%8:%9")
        .arg(r[0] | (r[1] << 8))
        .arg(u32(r.data() + 4))
        .arg(r[8])
        .arg(u32(r.data() + 12))
        .arg(r[16])
        .arg(r[17], 2, 10, QLatin1Char('0'))
        .arg(r[18], 2, 10, QLatin1Char('0'))
        .arg(r[19], 2, 10, QLatin1Char('0'))
        .arg(r[20], 2, 10, QLatin1Char('0'));
}

// Records every call in order as a line of text; can fail chosen calls.
class Recorder : public IKeyTableWriter {
public:
    QStringList calls;
    QList<TKtcKeyRecord> keys;
    int failZoneCall = -1; // the n-th AddTimeZoneEntry fails (0-based)
    QString failKeysNamed; // AddKey of records with this name fails

    bool SetFileSyncID(const std::uint8_t* id) override
    {
        calls << QStringLiteral("sync ") + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id), 16).toHex());
        return true;
    }
    bool AddKey(const TKtcKeyRecord& rec) override
    {
        const QString s = keySummary(rec);
        if (!failKeysNamed.isEmpty() && s.startsWith(failKeysNamed + QLatin1Char(' '))) {
            calls << QStringLiteral("key failed ") + s;
            return false;
        }
        keys << rec;
        calls << QStringLiteral("key ") + s;
        return true;
    }
    bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) override
    {
        calls << QStringLiteral("excl %1 %2 %3").arg(entry).arg(lockDay).arg(day);
        return true;
    }
    bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) override
    {
        const bool ok = m_zoneCalls++ != failZoneCall;
        calls << (ok ? QStringLiteral("zone ") : QStringLiteral("zone failed ")) + zoneSummary(rec);
        return ok;
    }
    bool AddLockDay(int year, int month, int day) override
    {
        calls << QStringLiteral("day %1-%2-%3").arg(year).arg(month).arg(day);
        return true;
    }
    QString ErrorText() const override { return QStringLiteral("kaputt"); }

    QStringList with(const QString& prefix) const
    {
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(prefix))
                out << c.mid(prefix.size());
        return out;
    }

private:
    int m_zoneCalls = 0;
};

} // namespace tav::test
