// The area-link matrix: loading an area of 10,000 persons (2,000 with two codes), 100 groups and
// 20 functions with the function rows read once, against one function query per row on the same
// data in the same run (both must give the same matrix); then a function ticked for a group of
// 5,000 members and saved. Prints the times (three samples of each load in alternating order, min
// and median) and the load ratio.
#include "authorization/arealinks.h"
#include "bench/silentlog.h"
#include "foundation/database.h"
#include "foundation/platform/eventlog.h"
#include "foundation/upgrade.h"
#include "tests/support/bulkinsert.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

using namespace tav;

namespace {

using tav::bench::SilentLog;

using Insert = tav::test::BulkInsert;

constexpr int kPersons = 10000;
constexpr int kWithCodes = 2000;
constexpr int kGroups = 100;
constexpr int kBigGroup = 5000;
constexpr int kFunctions = 20;

QString person(int i) { return QStringLiteral("P%1").arg(i, 5, 10, QLatin1Char('0')); }
QString group(int g) { return QStringLiteral("G%1").arg(g, 3, 10, QLatin1Char('0')); }

// Area A with one gate of 20 functions; group G000 has persons 0..4999, the other 99 groups 50
// persons each. Every group is linked with "Tag" and two functions; members without own link
// carry the taken-over rows; every tenth person has an own link; 2,000 persons hold two codes.
void fill()
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    Insert(t, QStringLiteral("insert into tblshift (shiftid) values (?)"))({"Tag"});
    Insert(t, QStringLiteral("insert into tblarea values (?)"))({"A"});
    Insert(t, QStringLiteral("insert into tblareagate values (?, ?, ?)"))({"A", "Z1", 1});
    Insert func(t, QStringLiteral("insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion1) values ('Z1', 1, ?, ?, 0)"));
    for (int f = 1; f <= kFunctions; ++f)
        func({f, QStringLiteral("Funktion %1").arg(f)});
    Insert pers(t, QStringLiteral("insert into tblperson (persid, firstname, lastname) values (?, 'Vor', 'Nach')"));
    Insert key(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values (?, ?, 1, 0, ?)"));
    Insert grp(t, QStringLiteral("insert into tblpgroup values (?)"));
    Insert member(t, QStringLiteral("insert into tblpgrouppers values (?, ?)"));
    Insert link(t, QStringLiteral("insert into tblareapers values ('A', ?, ?)"));
    Insert shift(t, QStringLiteral("insert into tblareapersshift values ('A', ?, ?, 'Tag')"));
    Insert fn(t, QStringLiteral("insert into tblareapersfunc values ('A', ?, ?, ?, ?)"));
    for (int g = 0; g < kGroups; ++g) {
        grp({group(g)});
        link({6, group(g)});
        shift({6, group(g)});
        fn({6, group(g), -1, 1 + g % kFunctions});
        fn({6, group(g), -1, 1 + (g + 7) % kFunctions});
    }
    for (int i = 0; i < kPersons; ++i) {
        pers({person(i)});
        if (i < kWithCodes) {
            key({QStringLiteral("1%1").arg(i * 2, 8, 10, QLatin1Char('0')), person(i), 1});
            key({QStringLiteral("1%1").arg(i * 2 + 1, 8, 10, QLatin1Char('0')), person(i), 2});
        }
        const int g = i < kBigGroup ? 0 : 1 + (i - kBigGroup) / 51 % (kGroups - 1);
        member({group(g), person(i)});
        if (i % 10 == 0) {
            link({5, person(i)});
            fn({5, person(i), -1, 3});
        } else {
            shift({5, person(i)});
            fn({5, person(i), -1, 1 + g % kFunctions});
            fn({5, person(i), -1, 1 + (g + 7) % kFunctions});
        }
        if (i < kWithCodes)
            fn({5, person(i), 1, 5});
    }
    t.Commit();
}

QStringList snapshot(const TAreaLinkMatrix& m)
{
    QStringList out;
    for (const auto& r : m.Rows()) {
        QString bits;
        for (bool f : r.functions)
            bits += f ? u'1' : u'0';
        out << r.key() + u'|' + (r.active ? u'1' : u'0') + u'|' + bits + u'|' + r.shiftid;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SilentLog silent;
    SetEventLog(&silent);
    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok() || !UpgradeDatabase()) {
        std::printf("no database: %s\n", qPrintable(db.error()));
        return 1;
    }
    fill();
    ClientDatabase->StartTransaction(transdlg);
    TAreaLinkMatrix once, perRow;
    once.Load(QStringLiteral("A")); // warm the engine's caches
    QElapsedTimer timer;
    QList<qint64> loads, perRows;
    bool same = true;
    for (int i = 0; i < 3; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool onceFirst = (turn == 0) == (i % 2 == 0);
            timer.restart();
            if (onceFirst) {
                once.Load(QStringLiteral("A"));
                loads << timer.nsecsElapsed();
            } else {
                perRow.LoadQueryPerRow(QStringLiteral("A"));
                perRows << timer.nsecsElapsed();
            }
        }
        same = same && snapshot(once) == snapshot(perRow);
    }
    const auto minOf = [](const QList<qint64>& v) { return *std::min_element(v.cbegin(), v.cend()); };
    const auto medianOf = [](QList<qint64> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadFile.open(QIODevice::ReadOnly) ? loadFile.readLine().trimmed() : QByteArray("?");
    std::printf("%d rows, %d columns, 3 samples each: load %.3f s min %.3f s median, query per row %.3f s min %.3f s median, "
                "ratio %.1f min %.1f median, same matrix: %s [load %s]\n",
                int(once.Rows().size()), int(once.Columns().size()), minOf(loads) / 1e9, medianOf(loads) / 1e9,
                minOf(perRows) / 1e9, medianOf(perRows) / 1e9, double(minOf(perRows)) / double(minOf(loads)),
                double(medianOf(perRows)) / double(medianOf(loads)), same ? "yes" : "NO", load.constData());

    const int groupRow = once.RowOf(QStringLiteral("6G000-1"));
    timer.restart();
    once.SetFunction({groupRow}, 10, true);
    const int changed = int(once.ChangedKeys().size());
    once.Save();
    const qint64 saveNs = timer.nsecsElapsed();
    std::printf("tick for a group of %d members and save (%d records): %.3f s\n", kBigGroup, changed, saveNs / 1e9);
    ClientDatabase->Rollback(transdlg);
    return same ? 0 : 1;
}
