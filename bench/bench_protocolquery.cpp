// The event protocol query over a large protocol: a fresh embedded database with 1,000,000
// tblprotokoll rows (20 controllers with 4 lines, 5,000 persons each with a key, 20 action texts,
// twelve months), filled once and untimed by a loop inside the engine. Timed in one run for a
// typical filter ("Zeit" over three months, ten controllers, sort "Steuerung"): (a) the query with
// its rows read through our layer, (c) the same statement without the person and key joins, (d)
// (a) plus the HTML pages. Then the unfiltered protocol written as pages with the peak resident
// memory, and the dialog's first and last date. A smaller row count as the first argument.
#include "configuration/protocolexport.h"
#include "configuration/protocolquery.h"
#include "foundation/database.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

using namespace tav;

namespace {

long peakResidentMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Numbers 0 to 999,999 inside the engine: a recursive count to 999 joined with itself.
const QString kNumbers = QStringLiteral(
    "(with recursive r (n) as (select 0 from rdb$database union all select n + 1 from r where n < 999) "
    "select a.n * 1000 + b.n as i from r a cross join r b) t");

void fill(int rows)
{
    TScopedTransaction t(transmain);
    SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname) select first (5000) 'P' || i, "
                              "'Vorname' || i, 'Name' || mod(i, 977) from ") + kNumbers);
    SqlExec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype) select first (5000) '161000000000' || "
                              "lpad(i, 9, '0') || '255', 'P' || i, 0 from ") + kNumbers);
    SqlExec(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) select first (80) 'ZEL' || "
                              "lpad(i / 4, 2, '0'), 1, mod(i, 4), 'Linie ' || i from ") + kNumbers);
    SqlExec(t, QStringLiteral("insert into tblprotokoll (zelid, counter, datefield, persid, actionfield, linie, keyfield, "
                              "dummy) select first (:n) 'ZEL' || lpad(mod(i, 20), 2, '0'), i, dateadd(mod(i * 31, "
                              "31536000) second to timestamp '2025-04-01 00:00:00'), 'P' || mod(i, 5000), 'Aktion ' || "
                              "mod(i, 20), mod(i / 20, 4), '161000000000' || lpad(mod(i, 5000), 9, '0') || '017', 'F' "
                              "from ") + kNumbers,
            {{QStringLiteral("n"), rows}});
    t.Commit();
}

TProtocolSelection typical()
{
    TProtocolSelection s;
    s.zeit = true;
    s.von = TDateTime::encode(2025, 7, 1);
    s.bis = TDateTime::encode(2025, 9, 30, 23, 59, 59);
    s.steuerung = true;
    for (int z = 0; z < 10; ++z)
        s.controllers << ozel{QStringLiteral("ZEL%1").arg(z, 2, 10, QLatin1Char('0')), -1, QString()};
    s.sortText = QStringLiteral("Steuerung");
    return s;
}

// Reads every row and touches its fields as the writers do.
qint64 readAll(const QString& sql, const TSqlParams& params)
{
    qint64 chars = 0;
    SqlForEach(transgetprot, sql, params, [&](TTavDataSet& row) {
        for (int i = 0; i < row.FieldCount(); ++i)
            chars += row.Fields(i).AsString().size();
        return true;
    });
    return chars;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok()) {
        std::printf("database: %s\n", qPrintable(db.error()));
        return 1;
    }
    QTemporaryDir home;
    SetSpecialFolder(SpecialFolder::AppData, home.filePath(QStringLiteral("appdata")));
    SetSpecialFolder(SpecialFolder::MyDocuments, home.filePath(QStringLiteral("docs")));
    fill(rows);
    std::printf("tblprotokoll rows: %d\n", rows);

    const TProtocolQuery q = BuildProtocolQuery(typical());
    QElapsedTimer timer;

    timer.start();
    qint64 count = q.ForEach([](TTavDataSet& row) {
        for (int i = 0; i < row.FieldCount(); ++i)
            row.Fields(i).AsString();
        return true;
    });
    const double a = timer.elapsed();
    std::printf("(a) query with joins through our layer: %.0f ms, %lld rows\n", a, count);

    // (c) the same conditions without the person and key joins.
    QStringList plain = q.lines;
    plain[0] = QStringLiteral("select tblprotokoll.zelid, tblprotokoll.datefield, tblprotokoll.persid, "
                              "tblprotokoll.actionfield, tblprotokoll.linie,");
    plain[2] = QStringLiteral("tblprotokoll.keyfield from tblprotokoll");
    plain.removeAt(4);
    plain.removeAt(3);
    plain.last() = QStringLiteral("order by tblprotokoll.zelid,tblprotokoll.datefield");
    timer.restart();
    readAll(plain.join(QLatin1Char('\n')), q.params);
    const double c = timer.elapsed();
    std::printf("(c) without the joins: %.0f ms\n", c);

    timer.restart();
    ScopedScriptedUi ui;
    QStringList pages;
    WriteProtocolHtml(q, ReadLineNames(), &pages);
    const double d = timer.elapsed();
    std::printf("(d) query and HTML pages: %.0f ms, %lld pages\n", d, qint64(pages.size()));
    std::printf("ratios: a/c %.2f (joins), d/a %.2f (pages)\n", a / std::max(1.0, c), d / std::max(1.0, a));

    TProtocolSelection all;
    all.zeit = true;
    all.von = TDateTime::encode(2000, 1, 1);
    all.bis = TDateTime::encode(2100, 1, 1);
    all.sortText = QStringLiteral("Datum");
    timer.restart();
    WriteProtocolHtml(BuildProtocolQuery(all), ReadLineNames(), &pages);
    std::printf("unfiltered protocol: %lld pages in %lld ms, peak resident memory %ld MB\n", qint64(pages.size()),
                timer.elapsed(), peakResidentMb());

    timer.restart();
    TDateTime first, last;
    ReadProtocolSpan(QStringLiteral("tblprotokoll"), first, last);
    std::printf("first and last date (dialog activation): %lld ms\n", timer.elapsed());
    return 0;
}
