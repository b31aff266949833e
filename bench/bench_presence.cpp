// The presence list and a year's balance of the time-recording program on a large installation:
// 2,000 persons with 4 stamps on every working day of a year (about 2 million tblevent rows), a
// third of them still present on the last day, one in ten away for the last month (no stamp in
// it: the costly path of the look-back). In one run it prints (each pair sampled three times in
// alternating order, min and median)
// - the presence list through one LastEvent per person against the look-back: one query over
//   each person's latest stamp of the last days, the persons without one asked in wider windows
//   (the two lists must be equal);
// - the same two with a descending index on (persid, datefield), which the schema does not have;
// - one person's balance over the year.
// A divisor as the first argument makes the installation smaller, for a quick look.
#include "bench/samples.h"
#include "bench/silentlog.h"
#include "foundation/database.h"
#include "foundation/platform/eventlog.h"
#include "tests/support/testdb.h"
#include "timerec/timerecdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tav;

namespace {

int kPersons = 2000;
constexpr int kDays = 365;
constexpr int kRepeats = 5;

using namespace tav::bench;

void exec(const QString& sql, const TSqlParams& params = {}) { SqlExec(transmain, sql, params); }

void fill()
{
    exec(QStringLiteral("create table benchdigit (i integer)"));
    exec(QStringLiteral("create table benchnumber (i integer)"));
    exec(QStringLiteral("create table benchstamp (k integer, minutes integer, event integer)"));
    ClientDatabase->Commit(transmain);
    for (int d = 0; d < 10; ++d)
        exec(QStringLiteral("insert into benchdigit (i) values (:i)"), {{QStringLiteral("i"), d}});
    const int stamps[4][2] = {{450, 1}, {720, 2}, {750, 1}, {990, 2}}; // minutes of the day, event
    for (int k = 0; k < 4; ++k)
        exec(QStringLiteral("insert into benchstamp (k, minutes, event) values (:k, :m, :e)"),
             {{QStringLiteral("k"), k}, {QStringLiteral("m"), stamps[k][0]}, {QStringLiteral("e"), stamps[k][1]}});
    exec(QStringLiteral("insert into benchnumber (i) select a.i + 10 * b.i + 100 * c.i + 1000 * d.i from benchdigit a, benchdigit b, "
                        "benchdigit c, benchdigit d"));
    const TSqlParam persons{QStringLiteral("persons"), kPersons};
    exec(QStringLiteral("insert into tblperson (persid, firstname, lastname, usedates) select 'P' || lpad(i, 6, '0'), 'Vorname' || i, "
                        "'Nachname' || i, 'F' from benchnumber where i < :persons"),
         {persons});
    // Working days of 2025 (Monday to Friday); the last day's go stamp is missing for every third
    // person; every tenth has no stamp in the last 31 days.
    const TSqlParam start{QStringLiteral("start"), QDateTime(QDate(2025, 1, 1), QTime(0, 0))};
    exec(QStringLiteral("insert into tblevent (persid, datefield, event, autogen) select 'P' || lpad(p.i, 6, '0'), "
                        "dateadd(s.minutes + mod(p.i, 30) minute to dateadd(d.i day to cast(:start as timestamp))), s.event, 'F' "
                        "from benchnumber p, benchnumber d, benchstamp s where p.i < :persons and d.i < :days "
                        "and extract(weekday from dateadd(d.i day to cast(:start as timestamp))) between 1 and 5 "
                        "and not (d.i = :last and s.k = 3 and mod(p.i, 3) = 0) "
                        "and not (mod(p.i, 10) = 5 and d.i >= :days - 31)"),
         {persons, start, {QStringLiteral("days"), kDays}, {QStringLiteral("last"), kDays - 1}});
    ClientDatabase->Commit(transmain);
}

double fastestMs(const std::function<void()>& run)
{
    double best = 1e18;
    for (int r = 0; r < kRepeats; ++r)
        best = std::min(best, ElapsedMs(run));
    return best;
}

Pair alternating(const std::function<void()>& runA, const std::function<void()>& runB)
{
    return Alternating(kRepeats, runA, runB);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SilentLog silent;
    SetEventLog(&silent);
    if (const int divisor = app.arguments().value(1).toInt(); divisor > 1)
        kPersons /= divisor;
    test::PrepareTestEngine();
    test::ScopedTestDatabase db(test::ScopedTestDatabase::Upgraded);
    if (!db.ok()) {
        std::fprintf(stderr, "database: %s\n", qPrintable(db.error()));
        return 1;
    }
    QElapsedTimer fillTime;
    fillTime.start();
    fill();
    std::printf("filled %s persons, %s tblevent rows in %.1f s\n", qPrintable(db.rows(QStringLiteral("select count(*) from tblperson")).value(0)),
                qPrintable(db.rows(QStringLiteral("select count(*) from tblevent")).value(0)), fillTime.elapsed() / 1000.0);
    std::fflush(stdout);

    TPresence perPerson, grouped;
    const Pair plain = alternating([&] { perPerson = TTimeRecorder::RefreshPresence(); },
                                   [&] { grouped = TTimeRecorder::RefreshPresenceRecent(TDateTime::encode(2025, 12, 31, 18, 0)); });
    const bool same = perPerson.Persons == grouped.Persons && perPerson.PresentCount == grouped.PresentCount;
    std::printf("presence of %d persons (%d present): %s, lists %s [load %s]\n", int(perPerson.Persons.size()),
                perPerson.PresentCount, qPrintable(plain.text("LastEvent per person", "look-back")), same ? "equal" : "DIFFERENT",
                qPrintable(Load()));
    // The list is refreshed while the operator waits: at most 0.25 s on a quiet machine, 0.5 s at
    // a load of 10 (the median of the samples).
    std::printf("look-back median %.1f ms: target 250 ms quiet %s, 500 ms at a load of 10 %s\n", Pair::medianOf(plain.b),
                Verdict(Pair::medianOf(plain.b) <= 250), Verdict(Pair::medianOf(plain.b) <= 500));

    // The same with a descending index on (persid, datefield): the engine then finds each
    // person's latest stamp without reading the person's other stamps.
    exec(QStringLiteral("create descending index benchevtdesc on tblevent (persid, datefield)"));
    ClientDatabase->Commit(transmain);
    const Pair desc = alternating([&] { perPerson = TTimeRecorder::RefreshPresence(); },
                                  [&] { grouped = TTimeRecorder::RefreshPresenceRecent(TDateTime::encode(2025, 12, 31, 18, 0)); });
    const bool sameDesc = perPerson.Persons == grouped.Persons && perPerson.PresentCount == grouped.PresentCount;
    std::printf("with a descending index: %s, lists %s [load %s]\n", qPrintable(desc.text("LastEvent per person", "look-back")),
                sameDesc ? "equal" : "DIFFERENT", qPrintable(Load()));

    TPersonTimes times;
    const double balanceMs = fastestMs([&] {
        times = TTimeRecorder::PersonTimes(QStringLiteral("P000001"), TDateTime::encode(2025, 1, 1),
                                           TDateTime::encode(2025, 12, 31, 23, 59, 59, 999));
    });
    std::printf("a year's balance of one person (%d stamps, %s): %.1f ms\n", int(times.Events.size()),
                qPrintable(FormatHoursMinutes(times.Pairing.Balance)), balanceMs);
    return same && sameDesc ? 0 : 1;
}
