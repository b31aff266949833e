// The same database through a Firebird server and through the embedded engine, in one run: the
// file is filled once (50,000 persons with two keys each, 10,000 of them in a group, 1,000 in a
// second one; the lines and keys the protocol storage looks up), then a copy lies in the data
// folder of a server of the bench's own (loopback, its own configuration, as the tests start it)
// while the original stays with the embedded engine. Prints
// - the person page's rows on both, five samples each, alternating which goes first;
// - the storage of fetched protocol entries on both, two controllers in fetches of 5,000, fetch by
//   fetch alternating (both must store the same rows);
// - the page cache and forced writes each attachment has, and the machine's load.
// Arguments: a divisor of the person count, then the entries per controller (default 25,000).
// Skips with a line when the server cannot be started here.
#include "bench/personfill.h"
#include "bench/protocolentries.h"
#include "bench/silentlog.h"
#include "configuration/infopages.h"
#include "controllers/protocolfetch.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/eventlog.h"
#include "foundation/upgrade.h"
#include "tests/scenarios/fbserverprocess.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tav;
using namespace tav::bench;

namespace {

// Not the tests' address: the bench may run while the suite's server scenarios do.
const QString kServerAddress = QStringLiteral("127.0.0.59");
const QString kServerPassword = QStringLiteral("Bench-4711");
int kPersons = 50000;
int kGroupLinked = 10000;
int kTwoGroups = 1000;
constexpr int kGroups = 100;
int kEntriesPerController = 25000;
constexpr int kEntriesPerFetch = 5000;
const QStringList kControllers{QStringLiteral("ZEL1"), QStringLiteral("ZEL2")};

using tav::bench::SilentLog;

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double minimum(const QList<double>& v) { return v.isEmpty() ? 0 : *std::min_element(v.cbegin(), v.cend()); }

QByteArray load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray("?");
}

QString firstRow(TTavBaseDatabase& db, const QString& sql) { return tav::test::QueryRows(db, sql).value(0); }

// The embedded attachment and the one through the server, each made the program's database in turn.
struct Side {
    const char* name;
    TTavClientDatabase* db;
    QList<double> pageSamples;
    qint64 storeNs = 0;
    qsizetype pageRows = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const int divisor = app.arguments().value(1).toInt(); divisor > 1) {
        kPersons /= divisor;
        kGroupLinked /= divisor;
        kTwoGroups /= divisor;
    }
    if (argc > 2)
        kEntriesPerController = qBound(kEntriesPerFetch, QByteArray(argv[2]).toInt(), 65536);
    SilentLog silent;
    SetEventLog(&silent);
    SetForeignPluginDir(QCoreApplication::applicationDirPath() + QStringLiteral("/no-plugins"));
    tav::test::PrepareTestEngine();
    tavtest::FirebirdServerProcess server(kServerAddress, kServerPassword);
    if (!server.ok()) {
        std::printf("bench_dbserver: skipped, no Firebird server of the bench's own on %s: %s\n",
                    qPrintable(kServerAddress), qPrintable(server.error()));
        return 0;
    }

    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok() || !UpgradeDatabase()) {
        std::printf("no database: %s\n", qPrintable(db.error()));
        return 1;
    }
    QElapsedTimer fillTimer;
    fillTimer.start();
    FillNumberTable(kPersons);
    FillPersonsAndGroups(kPersons, kGroups, kGroupLinked, kTwoGroups);
    ClientDatabase->Commit(transmain);
    PrepareProtocolTables(kControllers);
    std::printf("filled in %.1f s: %s persons, %s keys, %s group rows\n", fillTimer.nsecsElapsed() / 1e9,
                qPrintable(db.rows(QStringLiteral("select count(*) from tblperson")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblkey")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblpgrouppers")).value(0)));

    // The same file on the server's host, attached through the server.
    db.db()->Close();
    const QString serverFile = server.dataDir() + QStringLiteral("/BENCH.FDB");
    if (!QFile::copy(db.path(), serverFile)) {
        std::printf("cannot copy the database to %s\n", qPrintable(serverFile));
        return 1;
    }
    TTavClientDatabase remote;
    try {
        db.db()->Open(db.path(), QStringLiteral("masterkey"));
        remote.Open(MakeDatabaseName(kServerAddress, server.dataDir(), QStringLiteral("BENCH.FDB"), DatabaseServerPort),
                    kServerPassword);
    } catch (const EDatabaseError& e) {
        std::printf("cannot attach: %s\n", qPrintable(e.message()));
        return 1;
    }
    Side sides[2] = {{"embedded", db.db(), {}, 0, 0}, {"server", &remote, {}, 0, 0}};
    for (Side& s : sides) {
        const QString setting = firstRow(*s.db, QStringLiteral("select mon$page_buffers, mon$forced_writes, "
                                                                "trim(coalesce(a.mon$remote_protocol, 'local')) from "
                                                                "mon$database cross join mon$attachments a where "
                                                                "a.mon$attachment_id = current_connection"));
        const QStringList f = setting.split(u'|');
        std::printf("%s: page cache %s pages, forced writes %s, attachment %s\n", s.name, qPrintable(f.value(0)),
                    f.value(1) == QLatin1String("1") ? "on" : "off", qPrintable(f.value(2)));
    }
    std::fflush(stdout);

    // The person page, five samples each, alternating which side goes first.
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 2; ++k) {
            Side& s = sides[(i + k) % 2];
            ClientDatabase = s.db;
            s.pageSamples << seconds([&] { s.pageRows = PersonPageRows().size(); });
        }
    }
    ClientDatabase = db.db();
    if (sides[0].pageRows != sides[1].pageRows) {
        std::printf("the person pages differ: %lld against %lld rows\n", static_cast<long long>(sides[0].pageRows),
                    static_cast<long long>(sides[1].pageRows));
        return 1;
    }
    const double embMin = minimum(sides[0].pageSamples), srvMin = minimum(sides[1].pageSamples);
    const double embMed = median(sides[0].pageSamples), srvMed = median(sides[1].pageSamples);
    std::printf("person page, %lld rows, 5 samples each, alternating: embedded %.3f s min %.3f s median, server %.3f s "
                "min %.3f s median, server/embedded %.2f min %.2f median [load %s]\n",
                static_cast<long long>(sides[0].pageRows), embMin, embMed, srvMin, srvMed, embMin > 0 ? srvMin / embMin : 0.0,
                embMed > 0 ? srvMed / embMed : 0.0, load().constData());
    std::fflush(stdout);

    // The protocol storage: the same fetch stored on both, fetch by fetch, alternating the order.
    tsync sync;
    int fetchNo = 0;
    QList<double> embRates, srvRates;
    for (int day = 0; day < kControllers.size(); ++day) {
        for (int first = 0; first < kEntriesPerController; first += kEntriesPerFetch, ++fetchNo) {
            const int last = qMin(first + kEntriesPerFetch, kEntriesPerController) - 1;
            for (int k = 0; k < 2; ++k) {
                Side& s = sides[(fetchNo + k) % 2];
                ClientDatabase = s.db;
                protocollist list(kControllers[day], &sync, nullptr, nullptr);
                for (int n = first; n <= last; ++n)
                    list.AddItem(entry(n, day));
                bool stored = false;
                const double took = seconds([&] { stored = list.Store(true); });
                if (!stored) {
                    std::printf("the store failed on the %s side\n", s.name);
                    return 1;
                }
                s.storeNs += qint64(took * 1e9);
                (&s == &sides[0] ? embRates : srvRates) << (last - first + 1) / took;
            }
        }
    }
    ClientDatabase = db.db();
    const QString count = QStringLiteral("select (select count(*) from tblprotokoll) || '/' || (select count(*) from "
                                         "tblevent) || '/' || (select count(*) from tblalarmprot) from rdb$database");
    const QString embRows = firstRow(*sides[0].db, count), srvRows = firstRow(*sides[1].db, count);
    if (embRows != srvRows) {
        std::printf("the stores differ: protocol/event/alarm rows %s embedded, %s server\n", qPrintable(embRows),
                    qPrintable(srvRows));
        return 1;
    }
    const double entries = double(kEntriesPerController) * kControllers.size();
    const double embRate = entries / (sides[0].storeNs / 1e9), srvRate = entries / (sides[1].storeNs / 1e9);
    std::printf("protocol store, %.0f entries in fetches of %d (protocol/event/alarm rows %s on each), alternating: "
                "embedded %.0f entries/s (fetches: best %.0f, median %.0f), server %.0f entries/s (best %.0f, median "
                "%.0f), server/embedded %.2f [load %s]\n",
                entries, kEntriesPerFetch, qPrintable(embRows), embRate, *std::max_element(embRates.cbegin(), embRates.cend()),
                median(embRates), srvRate, *std::max_element(srvRates.cbegin(), srvRates.cend()), median(srvRates),
                srvRate / embRate, load().constData());
    remote.Close();
    return 0;
}
