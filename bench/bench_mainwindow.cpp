// The configuration program's main window on a large installation: 50,000 persons with two keys
// each, 1,000 of them in two groups, 200,000 rows each in tblprotokoll and tblevent, deletion by
// age switched off. In one run it prints
// - the person page's rows against a bare fetch of the same statements;
// - the start-up checks and the tree's nodes against the same on an empty database;
// - the consistency check with 10,000 persons linked only through their groups against the
//   search of a person without link that runs one query per person (same findings).
#include "bench/samples.h"
#include "bench/silentlog.h"
#include "configuration/infopages.h"
#include "configuration/mainwindowlogic.h"
#include "controllers/keytable.h"
#include "controllers/presynccheck.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/navigation.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"
#include "bench/personfill.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tav;
using namespace tav::bench;

namespace {

// The sizes; a divisor as the first argument makes them smaller, for a quick look.
int kPersons = 50000;
int kGroupLinked = 10000; // persons 0..9999: in a group, no link of their own
int kTwoGroups = 1000;    // persons 0..999: in a second group too
constexpr int kGroups = 100;
int kLogRows = 200000;
constexpr int kRepeats = 20; // short measurements: the median of this many
constexpr int kPageSamples = 9;

using tav::bench::SilentLog;

// The median of `repeats` runs, in seconds.
double medianSeconds(int repeats, const std::function<void()>& work)
{
    QList<double> ms;
    for (int i = 0; i < repeats; ++i)
        ms << ElapsedMs(work);
    return Pair::medianOf(ms) / 1e3;
}

void exec(const QString& sql, const TSqlParams& params = {})
{
    SqlExec(transmain, sql, params);
}

// Every table filled by insert-select statements over a helper table of the numbers 0 to 199,999,
// committed once.
void fill()
{
    FillNumberTable(kLogRows);
    FillPersonsAndGroups(kPersons, kGroups, kGroupLinked, kTwoGroups);
    const QString pers = BenchPersonId();
    const TSqlParam persons{QStringLiteral("persons"), kPersons};
    exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) select 'Z1', 1, :grp, pgroupid from tblpgroup"),
         {{QStringLiteral("grp"), KtcRelGroup}});
    exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) select 'Z1', mod(i, 8), :own, %1 from "
                        "benchnumber where i >= :linked and i < :persons").arg(pers),
         {persons, {QStringLiteral("own"), KtcRelPerson}, {QStringLiteral("linked"), kGroupLinked}});
    const TSqlParam start{QStringLiteral("start"), QDateTime(QDate(2026, 1, 1), QTime(0, 0))};
    exec(QStringLiteral("insert into tblprotokoll (zelid, counter, datefield, persid, actionfield, linie, keyfield) select 'Z1', "
                        "i, dateadd(i second to cast(:start as timestamp)), 'P' || lpad(mod(i, :persons), 6, '0'), "
                        "'Zutritt', 1, 'A' || lpad(mod(i, :persons), 6, '0') from benchnumber"),
         {persons, start});
    exec(QStringLiteral("insert into tblevent (persid, datefield, event, autogen) select 'P' || lpad(mod(i, :persons), 6, '0'), "
                        "dateadd(i second to cast(:start as timestamp)), 1, 'F' from benchnumber"),
         {persons, start});
    ClientDatabase->Commit(transmain);
}

// Start-up steps 2 to 7 and the tree's nodes, as the main window runs them when it opens.
void startupAndNodes()
{
    TMainWindowLogic logic;
    logic.RunStartupChecks();
    const QList<NavNode> nodes = NavigationNodes(NavigationSettings::Read(), [](const QString& key) { return key; });
    if (nodes.isEmpty())
        std::printf("no tree nodes\n");
}

// The search of a person without link as one query per person: the persons without a gate of
// their own, then for each the gate of the first row of its groups' links; an empty one is a
// finding and ends the search.
bool personWithoutLinkPerPerson()
{
    TTavQuery persons;
    persons.SetSQL(QStringLiteral("select tblperson.persid from tblperson left join tblgatepers on (tblperson.persid = "
                                  "tblgatepers.persid and tblgatepers.reltype = :rel) where gateid is null"));
    persons.ParamByName(QStringLiteral("rel")).SetInteger(KtcRelPerson);
    TTavQuery groups;
    groups.SetSQL(QStringLiteral("select tblgatepers.gateid from tblperson left join tblpgrouppers on (tblperson.persid = "
                                 "tblpgrouppers.persid) left join tblgatepers on (tblpgrouppers.pgroupid = tblgatepers.persid "
                                 "and tblgatepers.reltype = :rel) where tblperson.persid = :pers"));
    for (persons.Open(); !persons.Eof(); persons.Next()) {
        groups.ParamByName(QStringLiteral("rel")).SetInteger(KtcRelGroup);
        groups.ParamByName(QStringLiteral("pers")).SetString(persons.Fields(0).AsString());
        groups.Open();
        if (groups.IsEmpty() || groups.Fields(0).IsNull())
            return true;
    }
    return false;
}

void verdict(const char* what, bool met)
{
    std::printf("  %s: %s\n", what, Verdict(met));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SilentLog silent;
    SetEventLog(&silent);
    const int divisor = app.arguments().value(1).toInt();
    if (divisor > 1) {
        kPersons /= divisor;
        kGroupLinked /= divisor;
        kTwoGroups /= divisor;
        kLogRows /= divisor;
    }
    ScopedScriptedUi ui; // boxes are recorded, not shown: a fresh database reminds of this year's holidays at each start
    const auto prepare = [] {
        SetDefaultInt(QStringLiteral("AutoDel"), -1);
        SetDefaultInt(QStringLiteral("AutoDel1"), -1);
        SetDefault(QStringLiteral("NewYear"), QString::number(CurrentYear() - 1)); // tbldatetime is read
        SetDefaultBool(QStringLiteral("Failaccess"), false);
        SetDefaultBool(QStringLiteral("TimeControl"), true);
    };

    double emptyStartup = 0;
    {
        tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
        if (!db.ok() || !UpgradeDatabase()) {
            std::printf("no database: %s\n", qPrintable(db.error()));
            return 1;
        }
        prepare();
        startupAndNodes();
        emptyStartup = medianSeconds(kRepeats, startupAndNodes);
    }

    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok() || !UpgradeDatabase()) {
        std::printf("no database: %s\n", qPrintable(db.error()));
        return 1;
    }
    prepare();
    QElapsedTimer fillTimer;
    fillTimer.start();
    fill();
    std::printf("filled in %.1f s: %s persons, %s keys, %s group rows, %s protocol rows, %s presence rows\n",
                fillTimer.nsecsElapsed() / 1e9, qPrintable(db.rows(QStringLiteral("select count(*) from tblperson")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblkey")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblpgrouppers")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblprotokoll")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblevent")).value(0)));
    std::fflush(stdout);

    // The person page.
    qsizetype pageRows = 0, fetchedRows = 0, severalGroups = 0;
    const auto page = [&] {
        const QList<PersonPageRow> rows = PersonPageRows();
        pageRows = rows.size();
        severalGroups = std::count_if(rows.begin(), rows.end(), [](const PersonPageRow& r) { return r.group == SeveralGroupsText; });
    };
    // The same two statements the page runs, each in a read-only transaction of its own as the
    // page reads them (a transaction's start and commit are a few ms, most of the page's time at
    // a few hundred persons), fetched and read without building rows.
    const auto bareFetch = [&] {
        fetchedRows = 0;
        const QList<QPair<QString, QStringList>> statements{
            {QStringLiteral("select persid,pgroupid from tblpgrouppers"), {QStringLiteral("persid"), QStringLiteral("pgroupid")}},
            {QStringLiteral("select persid,firstname,lastname from tblperson order by persid,lastname"),
             {QStringLiteral("persid"), QStringLiteral("firstname"), QStringLiteral("lastname")}}};
        for (const auto& [sql, columns] : statements)
            for (const auto& row : SqlRead(sql)) {
                for (const QString& c : columns)
                    row[c].AsString();
                ++fetchedRows;
            }
    };
    // Nine samples each, alternating which runs first: the wall time and this process's processor
    // time of each. The embedded engine works in this process, so the processor time is the work
    // of both without the waits for a core that other work on the machine adds: on a loaded
    // machine those waits fall on whichever sample the scheduler holds back and swing the ratio
    // of wall times, so the page's cost against the fetch is judged on the processor time and the
    // user's wait on the wall time.
    QList<double> pageCpu, fetchCpu;
    const auto timed = [](const std::function<void()>& run, QList<double>& cpuMs) {
        const qint64 cpuStart = ProcessCpuNs();
        const double ms = ElapsedMs(run);
        cpuMs << (ProcessCpuNs() - cpuStart) / 1e6;
        return ms;
    };
    const Pair wall = AlternatingSamples(kPageSamples, [&] { return timed(page, pageCpu); }, [&] { return timed(bareFetch, fetchCpu); });
    const Pair cpu{pageCpu, fetchCpu};
    std::printf("person page: %lld rows (%lld \"%s\") from %lld fetched, %d samples each, alternating: %s; processor time %s "
                "[load %s]\n",
                static_cast<long long>(pageRows), static_cast<long long>(severalGroups), qPrintable(SeveralGroupsText),
                static_cast<long long>(fetchedRows), kPageSamples, qPrintable(wall.text("page rows", "bare fetch")),
                qPrintable(cpu.text("page rows", "bare fetch")), qPrintable(Load()));
    verdict("processor time at most 1.5x the fetch's (medians)", cpu.ratioOfMedian() <= 1.5);
    verdict("under 1 s (median)", Pair::medianOf(wall.a) < 1000);

    // Start-up and tree.
    startupAndNodes();
    const double fullStartup = medianSeconds(kRepeats, startupAndNodes);
    std::printf("start-up steps 2 to 7 and tree nodes, median of %d: empty database %.4f s, large database %.4f s, ratio %.2f; "
                "boxes shown: %lld\n",
                kRepeats, emptyStartup, fullStartup, emptyStartup > 0 ? fullStartup / emptyStartup : 0.0,
                static_cast<long long>(ui.shown().size()));
    if (!ui.shown().isEmpty())
        std::printf("  first box: %s \"%s\"\n", qPrintable(ui.shown().first().kind), qPrintable(ui.shown().first().text));
    verdict("at most 1.5x and under 1 s", fullStartup <= 1.5 * emptyStartup && fullStartup < 1.0);

    // The consistency check.
    PreSyncFindings(); // warm
    int findings = 0;
    const double checkS = ElapsedMs([&] { findings = PreSyncFindings(); }) / 1e3;
    bool perPersonFinding = false;
    const double perPersonS = ElapsedMs([&] { perPersonFinding = personWithoutLinkPerPerson(); }) / 1e3;
    const bool checkFinding = (findings & FindingPersonWithoutLink) != 0;
    std::printf("check, %d persons linked only through groups: query per person %.3f s (person without link: %s), "
                "whole check %.3f s (findings %d, person without link: %s), ratio %.1f\n",
                kGroupLinked, perPersonS, perPersonFinding ? "yes" : "no", checkS, findings, checkFinding ? "yes" : "no",
                checkS > 0 ? perPersonS / checkS : 0.0);
    if (perPersonFinding != checkFinding) {
        std::printf("the two searches differ\n");
        return 1;
    }
    // The check's other findings cost the same at every size; the search per person grows with
    // the persons: the target is for the full size.
    if (divisor > 1)
        std::printf("  at least 10x faster: judged only at 10,000 persons linked through groups\n");
    else
        verdict("at least 10x faster", perPersonS >= 10 * checkS);
    return 0;
}
