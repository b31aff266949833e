// The key-table build of one controller: the cached source (each table read once) against the
// query-per-row source (one query per person and gate, per function and line), on the same
// embedded database in the same run. Both must make the same calls; prints both times and
// their ratio.
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/platform/eventlog.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace tav;

namespace {

class CountingWriter : public IKeyTableWriter {
public:
    qint64 calls = 0;
    quint64 sum = 0; // over every value written, so both builds can be compared cheaply
    bool SetFileSyncID(const std::uint8_t*) override { return count(0); }
    bool AddKey(const TKtcKeyRecord& rec) override
    {
        for (std::uint8_t b : rec)
            sum = sum * 31 + b;
        return count(1);
    }
    bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) override
    {
        return count(quint64(entry) * 7 + quint64(lockDay) * 3 + day);
    }
    bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) override
    {
        for (std::uint8_t b : rec)
            sum = sum * 31 + b;
        return count(2);
    }
    bool AddLockDay(int y, int m, int d) override { return count(quint64(y) * 400 + quint64(m) * 32 + quint64(d)); }
    QString ErrorText() const override { return QString(); }

private:
    bool count(quint64 v)
    {
        sum = sum * 31 + v;
        ++calls;
        return true;
    }
};

void exec(TTavTransaction& t, const QString& sql, const QVariantList& values = {})
{
    // "?" marks the values in order; they travel as parameters :p0, :p1, ...
    QString named;
    int index = 0;
    for (QChar c : sql)
        named += c == u'?' ? QStringLiteral(":p%1").arg(index++) : QString(c);
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(named);
    for (int i = 0; i < values.size(); ++i)
        q.ParamByName(QStringLiteral("p%1").arg(i)).SetValue(values[i]);
    q.ExecSQL();
}

// Controller Z1 with four gates of four lines and three functions each; every person is
// authorized personally at two gates and through one of ten groups at a third, with functions
// for the key and for code 1, and has a transponder and a code; ten time models with two
// ranges, a few holidays. Other controllers' rows are there as well, as in a real installation.
void fill(int persons)
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    for (int m = 0; m < 10; ++m) {
        const QString shift = QStringLiteral("Model%1").arg(m);
        exec(t, QStringLiteral("insert into tblshift (shiftid) values (?)"), {shift});
        for (int r = 0; r < 2; ++r)
            exec(t,
                 QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, "
                                "wd6, wd7, holiuse) values (?, ?, ?, ?, 'T', 'T', 'T', 'T', 'T', 'F', 'F', 2)"),
                 {m * 2 + r, shift, r == 0 ? "1899-12-30 06:00:00" : "1899-12-30 22:00:00",
                  r == 0 ? "1899-12-30 12:00:00" : "1899-12-30 05:00:00"});
        exec(t, QStringLiteral("insert into tbltimezoneholiday (timezoneid, holidayid) values (?, 'Xmas')"), {m * 2});
    }
    exec(t, QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values ('Xmas', '2026-12-24', '2026-12-26')"));
    exec(t, QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values ('Easter', '2026-04-03', '2026-04-06')"));
    for (const QString& zel : {QStringLiteral("Z1"), QStringLiteral("Z2")}) {
        for (int g = 0; g < 4; ++g) {
            for (int l = 0; l < 4; ++l) {
                exec(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values (?, ?, ?, 'L')"), {zel, g, l});
                for (int f = 1; f <= 3; ++f)
                    exec(t,
                         QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, "
                                        "attrib3, attrib4, attrib5, attrib6, attrib7, attrib8) values (?, ?, ?, ?, ?, ?, "
                                        "'F', 'F', 'F', 'F', 'F', 'T')"),
                         {zel, g, f, l, f == 1 ? "T" : "F", f == 2 ? "T" : "F"});
            }
        }
        for (int grp = 0; grp < 10; ++grp) {
            const QString group = QStringLiteral("Group%1").arg(grp);
            exec(t, QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values (?, 3, 6, ?)"), {zel, group});
            exec(t, QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values (?, 3, 6, ?, ?)"),
                 {zel, group, QStringLiteral("Model%1").arg(grp)});
            exec(t, QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                   "values (?, 3, 6, ?, -1, 3)"),
                 {zel, group});
        }
    }
    for (int p = 0; p < persons; ++p) {
        const QString pers = QStringLiteral("Person%1").arg(p, 5, 10, QLatin1Char('0'));
        exec(t, QStringLiteral("insert into tblperson (persid, lastname, usedates) values (?, ?, 'F')"), {pers, pers});
        exec(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values (?, ?)"),
             {QStringLiteral("Group%1").arg(p % 10), pers});
        exec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values (?, ?, 0, 0, 1)"),
             {QStringLiteral("161%1000000000000").arg(p, 9, 10, QLatin1Char('0')), pers});
        exec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values (?, ?, 1, 0, 1)"),
             {QStringLiteral("129%1000000000000").arg(p, 9, 10, QLatin1Char('0')), pers});
        for (const QString& zel : {QStringLiteral("Z1"), QStringLiteral("Z2")}) {
            for (int g = 0; g < 2; ++g) {
                const int gate = (p + g) % 3;
                exec(t, QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values (?, ?, 5, ?)"),
                     {zel, gate, pers});
                exec(t, QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values (?, ?, 5, ?, ?)"),
                     {zel, gate, pers, QStringLiteral("Model%1").arg(p % 10)});
                exec(t, QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                       "values (?, ?, 5, ?, -1, 1)"),
                     {zel, gate, pers});
                exec(t, QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                       "values (?, ?, 5, ?, 1, 2)"),
                     {zel, gate, pers});
            }
        }
    }
    t.Commit();
}

class SilentLog : public IEventLog {
public:
    void write(EventType, const QString&, const QString&) override {}
    void trace(const QString&) override {}
};

struct Result {
    qint64 ns = 0;
    qint64 calls = 0;
    quint64 sum = 0;
};

Result run(bool cached)
{
    CountingWriter writer;
    const std::uint8_t syncId[16] = {};
    QElapsedTimer timer;
    ClientDatabase->StartTransaction(transtodo);
    timer.start();
    std::unique_ptr<IKeyTableSource> source;
    if (cached)
        source = std::make_unique<TKeyTableCachedSource>(QStringLiteral("Z1"), transtodo);
    else
        source = std::make_unique<TKeyTableQuerySource>(QStringLiteral("Z1"), transtodo);
    TKeyTableBuilder(*source, writer).Build(syncId, false);
    const qint64 ns = timer.nsecsElapsed();
    ClientDatabase->Commit(transtodo);
    return {ns, writer.calls, writer.sum};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The build traces every time model and person; keep the trace out of the measurement.
    SilentLog silent;
    SetEventLog(&silent);
    for (int persons : {100, 400}) {
        tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
        if (!db.ok() || !UpgradeDatabase()) {
            std::printf("no database: %s\n", qPrintable(db.error()));
            return 1;
        }
        fill(persons);
        run(true); // warm the engine's caches for both
        const Result perRow = run(false);
        const Result cached = run(true);
        if (perRow.calls != cached.calls || perRow.sum != cached.sum) {
            std::printf("%4d persons: the two builds differ\n", persons);
            return 1;
        }
        std::printf("%4d persons, %lld calls: query per row %8.2f ms, cached %8.2f ms, ratio %.1f\n", persons,
                    static_cast<long long>(cached.calls), perRow.ns / 1e6, cached.ns / 1e6,
                    cached.ns > 0 ? double(perRow.ns) / double(cached.ns) : 0.0);
    }
    return 0;
}
