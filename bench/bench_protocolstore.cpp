// Storing fetched protocol entries: 100,000 entries of two controllers, in fetches of 5,000,
// through the fetch's storage (protocollist), against a raw insert of the same rows into the same
// database in the same run (one prepared insert per table, executed row by row in one
// transaction, straight through the client library). Prints entries per second of both and their
// ratio, min and median of the fetches (one sample of each per fetch, the order alternating from
// fetch to fetch), the load and the target, and the processor time of both (the disk's waits,
// alike for both, make up the rest).
// The raw insert runs a second time through an attachment with the engine's default page cache
// of 256 pages instead of the 2,048 of our configuration: what the cache size does, in the
// same run.
#include "bench/samples.h"
#include "bench/silentlog.h"
#include "controllers/protocolfetch.h"
#include "foundation/database.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/eventlog.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"
#include "bench/protocolentries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdio>
#include <cstring>

#include <sys/resource.h>

using namespace tav;
using namespace tav::bench;

namespace {

int kEntriesPerController = 50000; // a smaller number as the first argument, for a quick look
constexpr int kEntriesPerFetch = 5000;
const QStringList kControllers{QStringLiteral("ZEL1"), QStringLiteral("ZEL2")};

using tav::bench::SilentLog;

struct Table {
    QString name;
    QString columns;
    QList<QVariantList> rows;
    bool operator==(const Table&) const = default;
};

// The rows one fetch stored: its controller's counters, and the bookings of its time span.
struct Fetch {
    QString zel;
    int firstCounter = 0, lastCounter = 0;
    TDateTime from, to;
};

QString whereOf(const QString& table)
{
    return table == QLatin1String("tblevent") ? QStringLiteral("datefield >= :tfrom and datefield <= :tto")
                                              : QStringLiteral("zelid = :zel and counter >= :cmin and counter <= :cmax");
}

void bindFetch(TTavQuery& q, const Fetch& f)
{
    const QStringList names = q.ParamNames();
    if (names.contains(QStringLiteral("zel"), Qt::CaseInsensitive)) {
        q.ParamByName(QStringLiteral("zel")).SetString(f.zel);
        q.ParamByName(QStringLiteral("cmin")).SetInteger(f.firstCounter);
        q.ParamByName(QStringLiteral("cmax")).SetInteger(f.lastCounter);
    } else {
        q.ParamByName(QStringLiteral("tfrom")).SetDateTime(f.from);
        q.ParamByName(QStringLiteral("tto")).SetDateTime(f.to);
    }
}

QList<Table> storedRows(const Fetch& f)
{
    QList<Table> tables{
        {QStringLiteral("tblprotokoll"), QStringLiteral("zelid,counter,datefield,persid,actionfield,linie,keyfield,dummy"), {}},
        {QStringLiteral("tblevent"), QStringLiteral("persid,datefield,event,remark"), {}},
        {QStringLiteral("tblalarmprot"), QStringLiteral("zelid,counter,datefield,linie,text"), {}},
        {QStringLiteral("tblalarmprot2"), QStringLiteral("zelid,counter,datefield,line,alarmname,alarmfunction"), {}}};
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    for (Table& table : tables) {
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("select %1 from %2 where %3 order by %1").arg(table.columns, table.name, whereOf(table.name)));
        bindFetch(q, f);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QVariantList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row.append(q.Fields(i).Value()); // a time as its day number
            table.rows.append(row);
        }
        q.Close();
    }
    t.Commit();
    return tables;
}

// Deletes what one fetch stored, and reads the tables once more so the engine collects the
// deleted rows before the raw insert.
void deleteRows(const Fetch& f, const QList<Table>& tables)
{
    TTavTransaction t(ClientDatabase);
    for (const QString& sql : {QStringLiteral("delete from %1 where %2"), QStringLiteral("select count(*) from %1 where %2")}) {
        t.StartTransaction();
        for (const Table& table : tables) {
            TTavQuery q;
            q.SetTransaction(&t);
            q.SetSQL(sql.arg(table.name, whereOf(table.name)));
            bindFetch(q, f);
            if (sql.startsWith(QLatin1String("select")))
                q.Open();
            else
                q.ExecSQL();
        }
        t.Commit();
    }
}

// The raw insert: per table one statement prepared once, each row copied into the message the
// engine described and executed, all in one transaction.
// The database attached again with a page cache of the given number of pages.
Firebird::IAttachment* attachWithCache(const QString& path, int pages)
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IAttachment* att = nullptr;
    try {
        IXpbBuilder* b = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        b->insertString(&st, isc_dpb_user_name, "SYSDBA");
        b->insertString(&st, isc_dpb_lc_ctype, TTavBaseDatabase::ConnectionCharset().constData());
        b->insertInt(&st, isc_dpb_num_buffers, pages);
        IProvider* provider = master->getDispatcher();
        att = provider->attachDatabase(&st, QFile::encodeName(path).constData(), b->getBufferLength(&st), b->getBuffer(&st));
        provider->release();
        b->dispose();
    } catch (const FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::printf("attach failed: %s\n", text);
    }
    st.dispose();
    return att;
}

void rawInsert(const QList<Table>& tables, Firebird::IAttachment* att = ClientDatabase->attachment())
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    try {
        ITransaction* tra = att->startTransaction(&st, 0, nullptr);
        for (const Table& table : tables) {
            QStringList marks;
            for (int i = 0; i < table.columns.count(QLatin1Char(',')) + 1; ++i)
                marks << QStringLiteral("?");
            const QByteArray sql =
                QStringLiteral("insert into %1 (%2) values (%3)").arg(table.name, table.columns, marks.join(',')).toLatin1();
            IStatement* stmt = att->prepare(&st, tra, 0, sql.constData(), 3, 0);
            IMessageMetadata* meta = stmt->getInputMetadata(&st);
            const unsigned count = meta->getCount(&st);
            std::vector<unsigned char> buffer(meta->getMessageLength(&st));
            for (const QVariantList& row : table.rows) {
                for (unsigned i = 0; i < count; ++i) {
                    unsigned char* data = buffer.data() + meta->getOffset(&st, i);
                    auto* null = reinterpret_cast<short*>(buffer.data() + meta->getNullOffset(&st, i));
                    const QVariant& v = row[int(i)];
                    *null = v.isNull() ? -1 : 0;
                    if (v.isNull())
                        continue;
                    switch (meta->getType(&st, i) & ~1u) {
                    case SQL_VARYING: {
                        const QByteArray bytes = ToCp1252(v.toString());
                        const unsigned short len = static_cast<unsigned short>(bytes.size());
                        std::memcpy(data, &len, sizeof len);
                        std::memcpy(data + sizeof len, bytes.constData(), len);
                        break;
                    }
                    case SQL_LONG: {
                        const qint32 n = v.toInt();
                        std::memcpy(data, &n, sizeof n);
                        break;
                    }
                    case SQL_TIMESTAMP: {
                        int date = 0;
                        unsigned time = 0;
                        TDateTime(v.toDouble()).toFirebird(date, time);
                        const ISC_TIMESTAMP ts{ISC_DATE(date), ISC_TIME(time)};
                        std::memcpy(data, &ts, sizeof ts);
                        break;
                    }
                    default:
                        break;
                    }
                }
                stmt->execute(&st, tra, meta, buffer.data(), nullptr, nullptr);
            }
            meta->release();
            stmt->free(&st);
        }
        tra->commit(&st);
    } catch (const FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::printf("raw insert failed: %s\n", text);
    }
    st.dispose();
}

// Processor time of the process (every thread of the embedded engine included), in seconds.
double processorSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

qint64 rowCount(const QList<Table>& tables)
{
    qint64 n = 0;
    for (const Table& t : tables)
        n += t.rows.size();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1)
        kEntriesPerController = qBound(1, QByteArray(argv[1]).toInt(), 65536);
    SilentLog silent; // one trace line per entry: kept out of the measurement
    SetEventLog(&silent);
    SetForeignPluginDir(QCoreApplication::applicationDirPath() + QStringLiteral("/no-plugins"));
    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok() || !UpgradeDatabase()) {
        std::printf("no database: %s\n", qPrintable(db.error()));
        return 1;
    }
    PrepareProtocolTables(kControllers);
    // Both are measured fetch by fetch, one right after the other, so that a change of the
    // machine's load during the run meets both alike, and the order alternates from fetch to
    // fetch: the storage stores a fetch, what it stored is read, deleted and inserted again by
    // the raw insert; in every second fetch the rows are learnt by an untimed store first, then
    // the raw insert goes before the storage. Each fetch is one sample of each.
    qint64 storeNs = 0, rawNs = 0, smallNs = 0, rows = 0;
    double storeCpu = 0, rawCpu = 0, smallCpu = 0;
    Pair perFetch; // ms per fetch: a the storage, b the raw insert
    Firebird::IAttachment* small = attachWithCache(db.path(), 256);
    if (!small)
        return 1;
    QElapsedTimer timer;
    tsync sync;
    int fetchNo = 0;
    for (int day = 0; day < kControllers.size(); ++day) {
        for (int first = 0; first < kEntriesPerController; first += kEntriesPerFetch, ++fetchNo) {
            const int last = qMin(first + kEntriesPerFetch, kEntriesPerController) - 1;
            const Fetch fetch{kControllers[day], first, last, TDateTime::fromWallClock(entryTime(first, day)),
                              TDateTime::fromWallClock(entryTime(last, day).addSecs(1))};
            const auto store = [&] {
                protocollist list(kControllers[day], &sync, nullptr, nullptr);
                for (int n = first; n <= last; ++n)
                    list.AddItem(entry(n, day));
                timer.start();
                const double cpu = processorSeconds();
                const bool stored = list.Store(true);
                const qint64 ns = timer.nsecsElapsed();
                storeNs += ns;
                storeCpu += processorSeconds() - cpu;
                perFetch.a << ns / 1e6;
                return stored;
            };
            const auto raw = [&](const QList<Table>& tables) {
                timer.start();
                const double cpu = processorSeconds();
                rawInsert(tables);
                const qint64 ns = timer.nsecsElapsed();
                rawNs += ns;
                rawCpu += processorSeconds() - cpu;
                perFetch.b << ns / 1e6;
                return storedRows(fetch) == tables;
            };
            const bool storeFirst = fetchNo % 2 == 0;
            QList<Table> tables;
            // The rows the store wrote, taken out again and written by the raw insert.
            const auto rawAfterStore = [&](QList<Table>& rows) {
                rows = storedRows(fetch);
                deleteRows(fetch, rows);
                if (raw(rows))
                    return true;
                std::printf("the raw insert did not store the same rows\n");
                return false;
            };
            if (storeFirst) {
                if (!store()) {
                    std::printf("the store failed\n");
                    return 1;
                }
                if (!rawAfterStore(tables))
                    return 1;
            } else {
                protocollist learn(kControllers[day], &sync, nullptr, nullptr);
                for (int n = first; n <= last; ++n)
                    learn.AddItem(entry(n, day));
                if (!learn.Store(true)) {
                    std::printf("the store failed\n");
                    return 1;
                }
                if (!rawAfterStore(tables))
                    return 1;
                deleteRows(fetch, tables);
                if (!store() || storedRows(fetch) != tables) {
                    std::printf("the store after the raw insert did not store the same rows\n");
                    return 1;
                }
            }
            deleteRows(fetch, tables);
            timer.start();
            const double cpu = processorSeconds();
            rawInsert(tables, small);
            smallNs += timer.nsecsElapsed();
            smallCpu += processorSeconds() - cpu;
            if (storedRows(fetch) != tables) {
                std::printf("the raw insert with the small cache did not store the same rows\n");
                return 1;
            }
            rows += rowCount(tables);
        }
    }

    const double entriesTotal = double(kEntriesPerController) * kControllers.size();
    const double storeRate = entriesTotal / (storeNs / 1e9);
    const double rawRate = entriesTotal / (rawNs / 1e9);
    std::printf("%.0f entries in fetches of %d (%lld rows): storage %.0f entries/s, raw insert %.0f entries/s, "
                "ratio %.2f\n",
                entriesTotal, kEntriesPerFetch, static_cast<long long>(rows), storeRate, rawRate, storeRate / rawRate);
    std::printf("per fetch of %d entries, %lld samples each, the order alternating: %s; target the storage at most 1.5 "
                "times the raw insert (min): %s [load %s]\n",
                kEntriesPerFetch, static_cast<long long>(perFetch.a.size()),
                qPrintable(perFetch.text("storage", "raw insert")), Verdict(perFetch.ratioOfMin() <= 1.5),
                qPrintable(Load()));
    std::printf("processor time: storage %.2f s, raw insert %.2f s, ratio %.2f\n", storeCpu, rawCpu, rawCpu / storeCpu);
    const double smallRate = entriesTotal / (smallNs / 1e9);
    std::printf("page cache: raw insert with 2,048 pages %.0f entries/s, with 256 pages %.0f entries/s, ratio %.2f "
                "(processor time %.2f s, %.2f s) [load %s]\n",
                rawRate, smallRate, rawRate / smallRate, rawCpu, smallCpu, qPrintable(Load()));
    {
        Firebird::ThrowStatusWrapper st(Firebird::fb_get_master_interface()->getStatus());
        try {
            small->detach(&st);
        } catch (const Firebird::FbException&) {
        }
        st.dispose();
    }
    return 0;
}
