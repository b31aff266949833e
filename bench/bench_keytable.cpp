// The key-table build of one controller: the cached source (each table read once) against the
// query-per-row source (one query per person and gate, per function and line), on the same
// embedded database in the same run. Both must write the same bytes in the same calls; prints
// the time of each build (one controller) and their ratio, min and median of the samples, taken
// in alternating order.
//
// Then a synchronisation's worth of controllers (default 50) on one database: each built on its
// own (every build reads the person, key and group tables again) against all of them sharing
// what they have in common (read once per run, as the synchronisation run does); a sample of
// the controllers is built query per row too, and all three must write the same bytes.
#include "bench/samples.h"
#include "bench/silentlog.h"
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/platform/eventlog.h"
#include "foundation/upgrade.h"
#include "tests/support/bulkinsert.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tav;

namespace {

// Keeps every call with its values, so the two builds can be compared byte for byte. The calls
// go into one buffer kept from build to build (its memory already in use, as a file writer's
// would be); the bytes are copied out after the build's time is taken.
class RecordingWriter : public IKeyTableWriter {
public:
    RecordingWriter() { scratch().clear(); }
    QByteArray bytes() const { return QByteArray(scratch().data(), qsizetype(scratch().size())); }
    qint64 calls = 0;
    bool SetFileSyncID(const std::uint8_t* id) override { return add('S', id, 16); }
    bool AddKey(const TKtcKeyRecord& rec) override { return add('K', rec.data(), int(rec.size())); }
    bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) override
    {
        const qint32 v[3] = {entry, lockDay, day};
        return add('X', v, int(sizeof v));
    }
    bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) override { return add('Z', rec.data(), int(rec.size())); }
    bool AddLockDay(int y, int m, int d) override
    {
        const qint32 v[3] = {y, m, d};
        return add('D', v, int(sizeof v));
    }
    QString ErrorText() const override { return QString(); }

private:
    static std::vector<char>& scratch()
    {
        static std::vector<char> buffer;
        return buffer;
    }
    bool add(char kind, const void* data, int size)
    {
        std::vector<char>& buffer = scratch();
        buffer.push_back(kind);
        buffer.insert(buffer.end(), static_cast<const char*>(data), static_cast<const char*>(data) + size);
        ++calls;
        return true;
    }
};

using Insert = tav::test::BulkInsert;

constexpr int kGates = 8;
constexpr int kGroups = 100;
constexpr int kModels = 10;

QString personName(int p) { return QStringLiteral("Person%1").arg(p, 5, 10, QLatin1Char('0')); }

// The rows of a controller's gates: eight gates of four lines and three functions each, the
// hundred groups at the last gate, and a person's personal rights at two of the first seven.
struct GateRows {
    explicit GateRows(TTavTransaction& t)
        : line(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values (?, ?, ?, 'L')")),
          attrib(t, QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, "
                                   "attrib3, attrib4, attrib5, attrib6, attrib7, attrib8) values (?, ?, ?, ?, ?, ?, "
                                   "'F', 'F', 'F', 'F', 'F', 'T')")),
          gatePers(t, QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values (?, ?, ?, ?)")),
          gateShift(t, QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) "
                                      "values (?, ?, ?, ?, ?)")),
          gateFunc(t, QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                     "values (?, ?, ?, ?, ?, ?)"))
    {
    }
    void gatesAndGroups(const QString& zel)
    {
        for (int g = 0; g < kGates; ++g) {
            for (int l = 0; l < 4; ++l) {
                line({zel, g, l});
                for (int f = 1; f <= 3; ++f)
                    attrib({zel, g, f, l, f == 1 ? "T" : "F", f == 2 ? "T" : "F"});
            }
        }
        for (int grp = 0; grp < kGroups; ++grp) {
            const QString group = QStringLiteral("Group%1").arg(grp);
            gatePers({zel, kGates - 1, 6, group});
            gateShift({zel, kGates - 1, 6, group, QStringLiteral("Model%1").arg(grp % kModels)});
            gateFunc({zel, kGates - 1, 6, group, -1, 3});
        }
    }
    void personalRights(const QString& zel, int p, const QString& pers)
    {
        for (int g = 0; g < 2; ++g) {
            const int gate = (p + g) % (kGates - 1);
            gatePers({zel, gate, 5, pers});
            gateShift({zel, gate, 5, pers, QStringLiteral("Model%1").arg(p % kModels)});
            gateFunc({zel, gate, 5, pers, -1, 1});
            gateFunc({zel, gate, 5, pers, 1, 2});
        }
    }
    Insert line, attrib, gatePers, gateShift, gateFunc;
};

// Controller Z1 with eight gates of four lines and three functions each; every person is
// authorized personally at two of the first seven gates and through one of a hundred groups at
// the last, with functions for the key and for code 1, and has a transponder and a code; ten
// time models with two ranges, a few holidays. Controller Z2 has the same rows, as in a real
// installation the other controllers do.
void fill(int persons)
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    Insert shift(t, QStringLiteral("insert into tblshift (shiftid) values (?)"));
    Insert zone(t, QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, "
                                  "wd6, wd7, holiuse) values (?, ?, ?, ?, 'T', 'T', 'T', 'T', 'T', 'F', 'F', 2)"));
    Insert zoneHoliday(t, QStringLiteral("insert into tbltimezoneholiday (timezoneid, holidayid) values (?, 'Xmas')"));
    for (int m = 0; m < kModels; ++m) {
        const QString id = QStringLiteral("Model%1").arg(m);
        shift({id});
        for (int r = 0; r < 2; ++r)
            zone({m * 2 + r, id, r == 0 ? "1899-12-30 06:00:00" : "1899-12-30 22:00:00",
                  r == 0 ? "1899-12-30 12:00:00" : "1899-12-30 05:00:00"});
        zoneHoliday({m * 2});
    }
    Insert holiday(t, QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values (?, ?, ?)"));
    holiday({"Xmas", "2026-12-24", "2026-12-26"});
    holiday({"Easter", "2026-04-03", "2026-04-06"});
    GateRows rows(t);
    const QStringList zels{QStringLiteral("Z1"), QStringLiteral("Z2")};
    for (const QString& zel : zels)
        rows.gatesAndGroups(zel);
    Insert person(t, QStringLiteral("insert into tblperson (persid, lastname, usedates) values (?, ?, 'F')"));
    Insert member(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values (?, ?)"));
    Insert key(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values (?, ?, ?, 0, 1)"));
    for (int p = 0; p < persons; ++p) {
        const QString pers = personName(p);
        person({pers, pers});
        member({QStringLiteral("Group%1").arg(p % kGroups), pers});
        key({QStringLiteral("161%1000000000000").arg(p, 9, 10, QLatin1Char('0')), pers, 0});
        key({QStringLiteral("129%1000000000000").arg(p, 9, 10, QLatin1Char('0')), pers, 1});
        for (const QString& zel : zels)
            rows.personalRights(zel, p, pers);
    }
    t.Commit();
}

QString controllerName(int c) { return QStringLiteral("C%1").arg(c + 1, 2, 10, QLatin1Char('0')); }

// The controllers of a synchronisation run: each with eight gates as Z1, every person through
// the hundred groups at the last gate, and the persons numbered c modulo the count personally
// at two of the others.
void fillControllers(int persons, int controllers)
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    GateRows rows(t);
    for (int c = 0; c < controllers; ++c) {
        const QString zel = controllerName(c);
        rows.gatesAndGroups(zel);
        for (int p = c; p < persons; p += controllers)
            rows.personalRights(zel, p, personName(p));
    }
    t.Commit();
}

using tav::bench::SilentLog;

// The largest installation the build is judged at, and its target per controller.
constexpr int kLargest = 50000;
constexpr double kLargestTargetS = 1.5;

struct Result {
    qint64 ns = 0;
    qint64 cpu = 0;
    qint64 calls = 0;
    QByteArray bytes;
};

// One controller's build, in a transaction of its own as WriteKeyTableFile runs it; with shared
// rows when given.
Result run(bool cached, const QString& zel = QStringLiteral("Z1"), const std::shared_ptr<TKeyTableShared>& shared = nullptr)
{
    RecordingWriter writer;
    const std::uint8_t syncId[16] = {};
    QElapsedTimer timer;
    ClientDatabase->StartTransaction(transtodo);
    const qint64 cpuStart = bench::ProcessCpuNs();
    timer.start();
    std::unique_ptr<IKeyTableSource> source;
    if (cached)
        source = std::make_unique<TKeyTableCachedSource>(zel, transtodo, shared);
    else
        source = std::make_unique<TKeyTableQuerySource>(zel, transtodo);
    TKeyTableBuilder(*source, writer).Build(syncId, false);
    const qint64 ns = timer.nsecsElapsed();
    const qint64 cpu = bench::ProcessCpuNs() - cpuStart;
    ClientDatabase->Commit(transtodo);
    return {ns, cpu, writer.calls, writer.bytes()};
}

// Min and median of the samples.
struct Spread {
    QList<qint64> samples;
    void add(qint64 v) { samples << v; }
    qint64 min() const { return samples.isEmpty() ? 0 : *std::min_element(samples.cbegin(), samples.cend()); }
    qint64 median() const
    {
        QList<qint64> s = samples;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s[s.size() / 2];
    }
};
double ratio(qint64 a, qint64 b) { return b > 0 ? double(a) / double(b) : 0.0; }

// All controllers, each on its own or sharing one set of rows; the bytes of each build.
struct RunResult {
    qint64 ns = 0;
    qint64 cpu = 0;
    QList<QByteArray> bytes;
};
RunResult runAll(int controllers, bool shared)
{
    RunResult r;
    const auto rows = shared ? std::make_shared<TKeyTableShared>() : nullptr;
    for (int c = 0; c < controllers; ++c) {
        Result one = run(true, controllerName(c), rows);
        r.ns += one.ns;
        r.cpu += one.cpu;
        r.bytes << std::move(one.bytes);
    }
    return r;
}

} // namespace

// bench_keytable [persons ...] [--cached-only] [--samples=N] [--controllers=N]: the sizes to
// measure (default 100, 400 and 10000); --cached-only leaves out the query-per-row build (for
// profiling); samples per variant (default 3); the controllers of the run (default 50, measured
// at 10,000 persons or at the largest size given; 0 leaves the run out).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The build traces every time model and person; keep the trace out of the measurement.
    SilentLog silent;
    SetEventLog(&silent);
    QList<int> sizes;
    bool cachedOnly = false;
    int samples = 3;
    int controllers = 50;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--cached-only"))
            cachedOnly = true;
        else if (arg.startsWith(QLatin1String("--samples=")))
            samples = std::max(1, arg.mid(10).toInt());
        else if (arg.startsWith(QLatin1String("--controllers=")))
            controllers = std::max(0, arg.mid(14).toInt());
        else if (arg.toInt() > 0)
            sizes << arg.toInt();
    }
    if (sizes.isEmpty())
        sizes = {100, 400, 10000};
    for (int persons : sizes) {
        tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
        if (!db.ok() || !UpgradeDatabase()) {
            std::printf("no database: %s\n", qPrintable(db.error()));
            return 1;
        }
        fill(persons);
        const Result reference = run(true); // also warms the engine's caches for both
        Spread cachedNs, cachedCpu, perRowNs, perRowCpu;
        for (int i = 0; i < samples; ++i) {
            // Alternating order: neither build always runs on what the other left in the caches.
            for (int turn = 0; turn < 2; ++turn) {
                const bool cached = (turn == 0) == (i % 2 == 0);
                if (!cached && cachedOnly)
                    continue;
                const Result r = run(cached);
                if (r.bytes != reference.bytes) {
                    std::printf("%5d persons: the builds differ\n", persons);
                    return 1;
                }
                (cached ? cachedNs : perRowNs).add(r.ns);
                (cached ? cachedCpu : perRowCpu).add(r.cpu);
            }
        }
        if (cachedOnly) {
            std::printf("%5d persons, %lld calls: cached %8.3f s min, %.3f s median per controller (cpu %.3f s min, %.3f s "
                        "median) [load %s]\n",
                        persons, static_cast<long long>(reference.calls), cachedNs.min() / 1e9, cachedNs.median() / 1e9,
                        cachedCpu.min() / 1e9, cachedCpu.median() / 1e9, qPrintable(bench::Load()));
        } else {
            std::printf("%5d persons, %lld calls, %lld bytes identical, %d samples: query per row %.3f s min %.3f s median, "
                        "cached %.3f s min %.3f s median per controller, ratio %.1f min %.1f median "
                        "(cpu %.3f s, %.3f s, ratio %.1f) [load %s]\n",
                        persons, static_cast<long long>(reference.calls), static_cast<long long>(reference.bytes.size()),
                        samples, perRowNs.min() / 1e9, perRowNs.median() / 1e9, cachedNs.min() / 1e9, cachedNs.median() / 1e9,
                        ratio(perRowNs.min(), cachedNs.min()), ratio(perRowNs.median(), cachedNs.median()), perRowCpu.min() / 1e9,
                        cachedCpu.min() / 1e9, ratio(perRowCpu.min(), cachedCpu.min()), qPrintable(bench::Load()));
        }
        if (persons == kLargest)
            std::printf("  %d persons at most %.1f s (median): %s\n", kLargest, kLargestTargetS,
                        bench::Verdict(cachedNs.median() <= kLargestTargetS * 1e9));
        std::fflush(stdout);
        const int runPersons = sizes.contains(10000) ? 10000 : *std::max_element(sizes.cbegin(), sizes.cend());
        if (controllers == 0 || persons != runPersons)
            continue;
        fillControllers(persons, controllers);
        // The query-per-row build of a sample of the controllers: the first, one in the middle,
        // the last.
        QList<int> sample{0, controllers / 2, controllers - 1};
        sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
        QList<QByteArray> perRowBytes;
        for (int c : sample)
            perRowBytes << run(false, controllerName(c)).bytes;
        Spread ownNs, ownCpu, sharedNs, sharedCpu;
        for (int i = 0; i < samples; ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool shared = (turn == 0) == (i % 2 == 0);
                const RunResult r = runAll(controllers, shared);
                for (int k = 0; k < sample.size(); ++k) {
                    if (r.bytes[sample[k]] != perRowBytes[k]) {
                        std::printf("%d controllers: controller %s differs from its query-per-row build\n", controllers,
                                    qPrintable(controllerName(sample[k])));
                        return 1;
                    }
                }
                (shared ? sharedNs : ownNs).add(r.ns);
                (shared ? sharedCpu : ownCpu).add(r.cpu);
            }
        }
        std::printf("%d controllers at %d persons, %lld samples each, controllers %s identical to their query-per-row "
                    "build: each on its own %.2f s min %.2f s median (%.3f s per controller), sharing the common rows "
                    "%.2f s min %.2f s median (%.3f s per controller), ratio %.1f min %.1f median (cpu %.2f s, %.2f s) "
                    "[load %s]\n",
                    controllers, persons, static_cast<long long>(samples),
                    qPrintable([&] {
                        QStringList names;
                        for (int c : sample)
                            names << controllerName(c);
                        return names.join(QLatin1Char(','));
                    }()),
                    ownNs.min() / 1e9, ownNs.median() / 1e9, ownNs.min() / 1e9 / controllers, sharedNs.min() / 1e9,
                    sharedNs.median() / 1e9, sharedNs.min() / 1e9 / controllers, ratio(ownNs.min(), sharedNs.min()),
                    ratio(ownNs.median(), sharedNs.median()), ownCpu.min() / 1e9, sharedCpu.min() / 1e9, qPrintable(bench::Load()));
        std::fflush(stdout);
    }
    return 0;
}
