// The event protocol query over a large protocol: a fresh embedded database with 1,000,000
// tblprotokoll rows (20 controllers with 4 lines, 5,000 persons each with a key, 20 action texts,
// twelve months), filled once and untimed by one insert-select inside the engine. Timed in one
// run for a typical filter ("Zeit" over three months, ten controllers, sort "Steuerung"):
//   (a) the query with its rows read through our layer (every field converted, as the pages do);
//   (b) the same statement and values as a raw engine statement: prepare, open, fetch every row,
//       no conversion; for reference isql-fb with the values written into the text;
//   (c) the same conditions without the person and key joins, raw as (b);
//   (d) (a) plus the HTML pages;
//   (e) the time from the query's start to the first complete page, when the preview opens,
//       against (f) the same statement raw as (b) with only the first page's rows fetched.
// (a) and (b) take five samples each in alternating order, (c), (d), (e) and (f) three; it prints the min
// and median of each, rows, the ratios a/b, b/c and d/b of the minima and of the medians, the
// machine's load, and the plan of (b). Then the unfiltered
// protocol written as pages with the peak resident memory while they are written, and the
// dialog's activation (its lists and span) against the statements that read every protocol row,
// three samples each, alternating, checking both give the same.
//
// Usage: bench_protocolquery [rows]   (default 1000000; a smaller count for a quick look)
#include "bench/samples.h"
#include "configuration/protocolexport.h"
#include "configuration/protocolquery.h"
#include "foundation/database.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <firebird/Interface.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

using namespace tav;

namespace {

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unreadable.
long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak of the resident memory (VmHWM) from the current size; false where the
// kernel does not offer it.
bool resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The bench database is thrown away: the engine may write its pages without waiting for the disk
// (gfix while nothing is attached). With synchronous writes the long fill transaction, whose
// pages keep leaving the small cache, rewrites them for an hour instead of a minute.
bool writeAsynchronously(const QString& path)
{
    const QString gfix = QStandardPaths::findExecutable(QStringLiteral("gfix"));
    if (gfix.isEmpty())
        return false;
    ClientDatabase->Close();
    const bool ok = QProcess::execute(gfix, {QStringLiteral("-write"), QStringLiteral("async"), QStringLiteral("-user"),
                                             QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                             QStringLiteral("masterkey"), path}) == 0;
    ClientDatabase->Open(path, QStringLiteral("masterkey"));
    return ok;
}

// Numbers 0 to 999,999 inside the engine: a recursive count to 999 joined with itself.
const QString kNumbers = QStringLiteral(
    "(with recursive r (n) as (select 0 from rdb$database union all select n + 1 from r where n < 999) "
    "select a.n * 1000 + b.n as i from r a cross join r b) t");

// The protocol spreads over twelve months from 1 April 2025 whatever the row count: row i gets
// the second (i * 7919 mod rows) * step, so controllers, persons and times are interleaved.
void fill(int rows)
{
    TScopedTransaction t(transmain);
    SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname) select first (5000) 'P' || i, "
                              "'Vorname' || i, 'Name' || mod(i, 977) from ") + kNumbers);
    SqlExec(t, QStringLiteral("insert into tblkey (keynr, persid, keytype) select first (5000) '161000000000' || "
                              "lpad(i, 9, '0') || '255', 'P' || i, 0 from ") + kNumbers);
    SqlExec(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) select first (80) 'ZEL' || "
                              "lpad(i / 4, 2, '0'), 1, mod(i, 4), 'Linie ' || i from ") + kNumbers);
    const int step = std::max(1, 365 * 86400 / std::max(1, rows));
    SqlExec(t, QStringLiteral("insert into tblprotokoll (zelid, counter, datefield, persid, actionfield, linie, keyfield, "
                              "dummy) select first (:n) 'ZEL' || lpad(mod(i, 20), 2, '0'), i, dateadd(mod(i * 7919, cast(:n as integer)) * "
                              "cast(:step as integer) second to timestamp '2025-04-01 00:00:00'), 'P' || mod(i, 5000), 'Aktion ' || "
                              "mod(i, 20), mod(i / 20, 4), '161000000000' || lpad(mod(i, 5000), 9, '0') || '017', 'F' "
                              "from ") + kNumbers,
            {{QStringLiteral("n"), rows}, {QStringLiteral("step"), step}});
    if (!t.Commit())
        throw std::runtime_error("the bench rows were not committed");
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

// The statement with "?" for its ":name" parameters and the names in the order they appear.
QByteArray positional(const QString& sql, QStringList& names)
{
    static const QRegularExpression param(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QString text = sql;
    names.clear();
    for (auto it = param.globalMatch(sql); it.hasNext();)
        names << it.next().captured(1);
    text.replace(param, QStringLiteral("?"));
    return text.toLatin1();
}

const TSqlParam* findParam(const TSqlParams& params, const QString& name)
{
    for (const TSqlParam& p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

struct RawRun {
    qint64 rows = 0;
    double ms = 0;
    QString plan;
    QString error;
};

// The statement straight through the engine's interface in a transaction of its own: prepare,
// open, fetch every row into the message buffer, nothing converted.
// The statement raw; with maxRows > 0 the fetch stops after that many rows (the time still
// holds the engine's sort of the whole filter, as the first page of the preview waits for it).
RawRun runRaw(const QString& sql, const TSqlParams& params, qint64 maxRows = 0)
{
    using namespace Firebird;
    RawRun run;
    IMaster* master = fb_get_master_interface();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper st(master->getStatus());
    ITransaction* tra = nullptr;
    IStatement* stmt = nullptr;
    IResultSet* cursor = nullptr;
    IMessageMetadata* in = nullptr;
    IMessageMetadata* out = nullptr;
    try {
        QStringList names;
        const QByteArray text = positional(sql, names);
        QElapsedTimer timer;
        timer.start();
        tra = ClientDatabase->attachment()->startTransaction(&st, 0, nullptr);
        stmt = ClientDatabase->attachment()->prepare(&st, tra, 0, text.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        in = stmt->getInputMetadata(&st);
        out = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> inBuf(in->getMessageLength(&st));
        std::vector<unsigned char> outBuf(out->getMessageLength(&st));
        for (unsigned i = 0; i < in->getCount(&st); ++i) {
            const TSqlParam* p = findParam(params, names.value(int(i)));
            unsigned char* field = inBuf.data() + in->getOffset(&st, i);
            *reinterpret_cast<short*>(inBuf.data() + in->getNullOffset(&st, i)) = p ? 0 : -1;
            if (!p)
                continue;
            const unsigned length = in->getLength(&st, i);
            switch (in->getType(&st, i) & ~1u) {
            case SQL_VARYING: {
                const QByteArray bytes = p->value.toString().toLatin1().left(int(length));
                *reinterpret_cast<ISC_USHORT*>(field) = ISC_USHORT(bytes.size());
                std::memcpy(field + sizeof(ISC_USHORT), bytes.constData(), size_t(bytes.size()));
                break;
            }
            case SQL_TEXT: {
                const QByteArray bytes = p->value.toString().toLatin1().leftJustified(int(length), ' ', true);
                std::memcpy(field, bytes.constData(), length);
                break;
            }
            case SQL_TIMESTAMP: {
                const QDateTime dt = TDateTime(p->value.toDouble()).toWallClock();
                auto* ts = reinterpret_cast<ISC_TIMESTAMP*>(field);
                ts->timestamp_date = util->encodeDate(unsigned(dt.date().year()), unsigned(dt.date().month()),
                                                      unsigned(dt.date().day()));
                ts->timestamp_time = util->encodeTime(unsigned(dt.time().hour()), unsigned(dt.time().minute()),
                                                      unsigned(dt.time().second()), unsigned(dt.time().msec()) * 10);
                break;
            }
            case SQL_SHORT:
                *reinterpret_cast<ISC_SHORT*>(field) = ISC_SHORT(p->value.toInt());
                break;
            case SQL_LONG:
                *reinterpret_cast<ISC_LONG*>(field) = ISC_LONG(p->value.toInt());
                break;
            case SQL_INT64:
                *reinterpret_cast<ISC_INT64*>(field) = ISC_INT64(p->value.toLongLong());
                break;
            default:
                throw std::runtime_error("parameter type not handled by the benchmark");
            }
        }
        cursor = stmt->openCursor(&st, tra, in, inBuf.data(), out, 0);
        while ((maxRows <= 0 || run.rows < maxRows) && cursor->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK)
            ++run.rows;
        run.ms = double(timer.nsecsElapsed()) / 1e6;
        run.plan = QString::fromLatin1(stmt->getPlan(&st, false));
        cursor->close(&st);
        cursor = nullptr;
        stmt->free(&st);
        stmt = nullptr;
        tra->commit(&st);
        tra = nullptr;
    } catch (const FbException& e) {
        char buffer[1024];
        util->formatStatus(buffer, sizeof buffer, e.getStatus());
        run.error = QString::fromLatin1(buffer);
    } catch (const std::exception& e) {
        run.error = QString::fromLatin1(e.what());
    }
    if (in)
        in->release();
    if (out)
        out->release();
    if (cursor)
        cursor->release();
    if (stmt)
        stmt->release();
    if (tra)
        tra->release();
    st.dispose();
    return run;
}

// The statement with its values written into the text, for isql.
QString inlined(const QString& sql, const TSqlParams& params)
{
    static const QRegularExpression param(QStringLiteral(":([A-Za-z_][A-Za-z0-9_]*)"));
    QString text;
    qsizetype last = 0;
    for (auto it = param.globalMatch(sql); it.hasNext();) {
        const auto m = it.next();
        text += sql.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const TSqlParam* p = findParam(params, m.captured(1));
        QString value = !p ? QStringLiteral("null")
                      : p->dateTime
                          ? TDateTime(p->value.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                          : p->value.toString();
        if (p && (p->dateTime || p->value.typeId() == QMetaType::QString))
            value = QLatin1Char('\'') + value.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        text += value;
    }
    return text + sql.mid(last);
}

// isql-fb over the database file with a script; the time of the whole run, -1 when it failed.
double runIsql(const QString& isql, const QString& database, const QString& statement, const QString& scriptPath,
               qint64* rowsShown = nullptr)
{
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    script.write("set heading off;\nset count on;\n");
    script.write(statement.toLatin1());
    script.write(";\nquit;\n");
    script.close();
    QProcess p;
    QElapsedTimer timer;
    timer.start();
    p.start(isql, {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                   QStringLiteral("masterkey"), QStringLiteral("-i"), scriptPath, database});
    if (!p.waitForStarted(30000))
        return -1;
    QByteArray output;
    while (!p.waitForFinished(100))
        output += p.readAllStandardOutput();
    output += p.readAllStandardOutput();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    if (rowsShown) {
        const auto m = QRegularExpression(QStringLiteral("Records affected: (\\d+)")).match(QString::fromLatin1(output));
        *rowsShown = m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }
    return ms;
}

double ratio(double x, double y) { return x / std::max(0.001, y); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    if (rows < 1 || rows > 1000000) {
        std::printf("rows: 1 to 1000000\n");
        return 2;
    }
    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok()) {
        std::printf("database: %s\n", qPrintable(db.error()));
        return 1;
    }
    QTemporaryDir home;
    SetSpecialFolder(SpecialFolder::AppData, home.filePath(QStringLiteral("appdata")));
    SetSpecialFolder(SpecialFolder::MyDocuments, home.filePath(QStringLiteral("docs")));
    ScopedScriptedUi ui;
    if (!writeAsynchronously(db.path()))
        std::printf("gfix: asynchronous writes not set, the fill takes long\n");
    QElapsedTimer timer;
    timer.start();
    fill(rows);
    std::printf("tblprotokoll rows: %d (filled in %lld ms, untimed)\n", rows, timer.elapsed());

    const TProtocolQuery q = BuildProtocolQuery(typical());
    // (c): the same conditions and order without the person and key joins.
    QStringList plainLines = q.lines;
    plainLines[0] = QStringLiteral("select tblprotokoll.zelid, tblprotokoll.datefield, tblprotokoll.persid, "
                                   "tblprotokoll.actionfield, tblprotokoll.linie,");
    plainLines[2] = QStringLiteral("tblprotokoll.keyfield from tblprotokoll");
    plainLines.removeAt(4);
    plainLines.removeAt(3);
    const QString plain = plainLines.join(QLatin1Char('\n'));

    // One untimed run first, so every variant finds the pages in the engine's cache.
    runRaw(q.sql(), q.params);

    // Min and median of samples in milliseconds.
    struct Spread {
        QList<double> ms;
        double min() const { return ms.isEmpty() ? 0 : *std::min_element(ms.cbegin(), ms.cend()); }
        double median() const
        {
            QList<double> s = ms;
            std::sort(s.begin(), s.end());
            return s.isEmpty() ? 0 : s[s.size() / 2];
        }
    };
    Spread sa, sb, sc, sd, se, sf;
    qint64 aRows = 0;
    RawRun b, c;
    QStringList pages;
    const auto runA = [&] {
        timer.restart();
        aRows = q.ForEach([](TTavDataSet& row) {
            for (int i = 0; i < row.FieldCount(); ++i)
                row.Fields(i).AsString();
            return true;
        });
        sa.ms << double(timer.nsecsElapsed()) / 1e6;
    };
    const auto runB = [&] {
        b = runRaw(q.sql(), q.params);
        sb.ms << b.ms;
        return b.error.isEmpty();
    };
    // Alternating order: neither always runs right after the other.
    for (int i = 0; i < 5; ++i) {
        if (i % 2 == 0)
            runA();
        if (!runB()) {
            std::printf("(b) failed: %s\n", qPrintable(b.error));
            return 1;
        }
        if (i % 2 == 1)
            runA();
    }
    for (int i = 0; i < 3; ++i) {
        c = runRaw(plain, q.params);
        if (!c.error.isEmpty()) {
            std::printf("(c) failed: %s\n", qPrintable(c.error));
            return 1;
        }
        sc.ms << c.ms;
        // The first page's rows raw, then the pages through the preview's writer: alternating
        // which goes first.
        const auto runF = [&] {
            const RawRun f = runRaw(q.sql(), q.params, ProtocolRecordsPerPage);
            sf.ms << f.ms;
        };
        if (i % 2 == 1)
            runF();
        // The pages as the preview gets them: the first one's time is the operator's wait.
        TProtocolPages feed;
        double firstMs = -1;
        feed.onTurn = [&] {
            if (firstMs < 0 && !feed.Pages().isEmpty())
                firstMs = double(timer.nsecsElapsed()) / 1e6;
        };
        timer.restart();
        WriteProtocolPages(q, ReadLineNames(), feed);
        sd.ms << double(timer.nsecsElapsed()) / 1e6;
        se.ms << firstMs;
        pages = feed.Pages();
        if (i % 2 == 0)
            runF();
    }
    QFile loadFile(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadFile.open(QIODevice::ReadOnly) ? loadFile.readLine().trimmed() : QByteArray("?");
    std::printf("load: %s\n", load.constData());
    std::printf("(a) query with joins through our layer: %.0f ms min, %.0f ms median of 5, %lld rows\n", sa.min(), sa.median(),
                aRows);
    std::printf("(b) the same statement raw (prepare, open, fetch): %.0f ms min, %.0f ms median of 5, %lld rows\n", sb.min(),
                sb.median(), b.rows);
    std::printf("    plan: %s\n", qPrintable(b.plan.simplified()));
    std::printf("(c) raw without the person and key joins: %.0f ms min, %.0f ms median of 3, %lld rows\n", sc.min(),
                sc.median(), c.rows);
    std::printf("    plan: %s\n", qPrintable(c.plan.simplified()));
    std::printf("(d) query and HTML pages: %.0f ms min, %.0f ms median of 3, %lld pages\n", sd.min(), sd.median(),
                qint64(pages.size()));
    std::printf("(e) the preview's first page (query to the first %d rows written): %.0f ms min, %.0f ms median of 3; "
                "target <= 1500 ms on a quiet machine (median): %s\n",
                ProtocolRecordsPerPage, se.min(), se.median(), bench::Verdict(se.median() <= 1500));
    std::printf("(f) the same statement raw, the first %d rows fetched: %.0f ms min, %.0f ms median of 3; e/f %.2f min, "
                "%.2f median\n",
                ProtocolRecordsPerPage, sf.min(), sf.median(), ratio(se.min(), sf.min()), ratio(se.median(), sf.median()));
    const double a = sa.min();
    const double d = sd.min();

    const QString isql = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    if (isql.isEmpty()) {
        std::printf("isql-fb: not installed, reference left out\n");
    } else {
        const QString script = home.filePath(QStringLiteral("query.sql"));
        const double start = runIsql(isql, db.path(), QStringLiteral("select 1 from rdb$database"), script);
        qint64 shown = -1;
        const double full = runIsql(isql, db.path(), inlined(q.sql(), q.params), script, &shown);
        if (full < 0)
            std::printf("isql-fb: failed\n");
        else
            std::printf("isql-fb with the values written in: %.0f ms, %lld rows (its start and attach alone %.0f ms)\n",
                        full, shown, start);
    }

    std::printf("ratios of the minima: a/b %.2f (target <= 1.5), b/c %.2f (target <= 5), d/b %.2f (target <= 3); "
                "of the medians: a/b %.2f, b/c %.2f, d/b %.2f\n",
                ratio(a, sb.min()), ratio(sb.min(), sc.min()), ratio(d, sb.min()), ratio(sa.median(), sb.median()),
                ratio(sb.median(), sc.median()), ratio(sd.median(), sb.median()));
    if (aRows != b.rows || b.rows != c.rows)
        std::printf("row counts differ: a %lld, b %lld, c %lld\n", aRows, b.rows, c.rows);

    // The unfiltered protocol as pages: the rows stream from the cursor, so the memory stays flat.
    TProtocolSelection all;
    all.zeit = true;
    all.von = TDateTime::encode(2000, 1, 1);
    all.bis = TDateTime::encode(2100, 1, 1);
    all.sortText = QStringLiteral("Datum");
    const long before = statusKb("VmRSS");
    const bool peakReset = resetPeakResident();
    timer.restart();
    WriteProtocolHtml(BuildProtocolQuery(all), ReadLineNames(), &pages);
    const qint64 allMs = timer.elapsed();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("unfiltered protocol: %lld pages in %lld ms; resident memory before %ld MB, peak while writing %ld MB%s "
                "(target < 300 MB), peak of the whole run %ld MB\n",
                qint64(pages.size()), allMs, before / 1024, statusKb("VmHWM") / 1024,
                peakReset ? "" : " (peak not resettable: since start)", long(usage.ru_maxrss / 1024));

    // The dialog's activation: its lists and the span, as the dialog reads them (the controllers,
    // persons and actions from the protocol's indexes, the span's end by probes of the date
    // index) against the statements that read every protocol row; three samples each,
    // alternating; both must give the same lists.
    struct Activation {
        QStringList controllers, lines, persids, persons, actions;
        QString span;
        double ms[6] = {};
        // Step i took the time since the timer's last start; the next step starts now.
        void lap(QElapsedTimer& timer, int i)
        {
            ms[i] = double(timer.nsecsElapsed()) / 1e6;
            timer.restart();
        }
    };
    const auto shownDate = [](TDateTime t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); };
    const auto runDialog = [&] {
        Activation r;
        const auto lap = [&](int i) { r.lap(timer, i); };
        timer.restart();
        for (const ozel& z : ReadProtocolControllers(false))
            r.controllers << z.text;
        lap(0);
        for (const ozel& z : ReadProtocolControllers(true))
            r.lines << z.zelid + QLatin1Char('|') + QString::number(z.line) + QLatin1Char('|') + z.text;
        lap(1);
        for (const opid& p : ReadProtocolPersons(true))
            r.persons << p.persid + QLatin1Char('|') + p.text;
        lap(2);
        for (const opid& p : ReadProtocolPersons(false))
            r.persids << p.text;
        lap(3);
        r.actions = ReadProtocolActions();
        lap(4);
        TDateTime first, last;
        ReadProtocolSpan(QStringLiteral("tblprotokoll"), first, last);
        r.span = shownDate(first) + QStringLiteral(" - ") + shownDate(last);
        lap(5);
        return r;
    };
    const auto runEveryRow = [&] {
        Activation r;
        const auto lap = [&](int i) { r.lap(timer, i); };
        timer.restart();
        for (const auto& row : SqlQuery(transgetprot, QStringLiteral("select distinct zelid from tblprotokoll order by zelid")))
            r.controllers << row[QStringLiteral("zelid")].AsString();
        lap(0);
        for (const auto& row : SqlQuery(transgetprot, QStringLiteral("select distinct tblprotokoll.zelid,linie,linename from "
                                                                     "tblprotokoll left join tblline on (tblprotokoll.zelid = "
                                                                     "tblline.zelid and tblprotokoll.linie = tblline.lineno) "
                                                                     "order by tblprotokoll.zelid,linie"))) {
            const QString zelid = row[QStringLiteral("zelid")].AsString();
            r.lines << zelid + QLatin1Char('|') + QString::number(row[QStringLiteral("linie")].AsInteger()) + QLatin1Char('|') +
                           zelid + QLatin1Char(' ') + row[QStringLiteral("linename")].AsString();
        }
        lap(1);
        for (const auto& row : SqlQuery(transgetprot, QStringLiteral("select distinct lastname,firstname,tblprotokoll.persid "
                                                                     "from tblprotokoll left join tblperson on "
                                                                     "(tblprotokoll.persid = tblperson.persid) order by "
                                                                     "lastname,firstname,tblprotokoll.persid"))) {
            const QString lastName = row[QStringLiteral("lastname")].AsString();
            const QString firstName = row[QStringLiteral("firstname")].AsString();
            if (!lastName.isEmpty())
                r.persons << row[QStringLiteral("persid")].AsString() + QLatin1Char('|') +
                                 (firstName.isEmpty() ? lastName : lastName + QLatin1Char(',') + firstName);
        }
        lap(2);
        for (const auto& row : SqlQuery(transgetprot, QStringLiteral("select distinct persid from tblprotokoll order by persid")))
            if (!row[QStringLiteral("persid")].AsString().isEmpty())
                r.persids << row[QStringLiteral("persid")].AsString();
        lap(3);
        for (const auto& row :
             SqlQuery(transgetprot, QStringLiteral("select distinct actionfield from tblprotokoll order by actionfield")))
            r.actions << row[QStringLiteral("actionfield")].AsString();
        lap(4);
        const auto span = SqlQuery(transgetprot, QStringLiteral("select min(datefield) as firstdate, max(datefield) as "
                                                                "lastdate from tblprotokoll"));
        r.span = shownDate(span.First()[QStringLiteral("firstdate")].AsDateTime()) + QStringLiteral(" - ") +
                 shownDate(span.First()[QStringLiteral("lastdate")].AsDateTime());
        lap(5);
        return r;
    };
    QList<Activation> dialogRuns, everyRowRuns;
    for (int i = 0; i < 3; ++i) {
        if (i % 2 == 0)
            dialogRuns << runDialog();
        everyRowRuns << runEveryRow();
        if (i % 2 == 1)
            dialogRuns << runDialog();
    }
    const auto spreadOf = [](const QList<Activation>& runs, int from, int to) {
        Spread s;
        for (const Activation& r : runs) {
            double sum = 0;
            for (int i = from; i <= to; ++i)
                sum += r.ms[i];
            s.ms << sum;
        }
        return s;
    };
    // What the dialog reads when it opens: the controllers, the persons by name, the actions
    // and the span (the lines and persids when the operator switches the lists).
    const auto opening = [&](const QList<Activation>& runs) {
        Spread s;
        for (const Activation& r : runs)
            s.ms << r.ms[0] + r.ms[2] + r.ms[4] + r.ms[5];
        return s;
    };
    const Spread dialogOpen = opening(dialogRuns), everyRowOpen = opening(everyRowRuns);
    std::printf("dialog activation, min and median of 3 (every row read: min and median of 3): %.0f ms, %.0f ms "
                "(%.0f ms, %.0f ms), ratio of the minima %.1f; target <= 1000 ms\n",
                dialogOpen.min(), dialogOpen.median(), everyRowOpen.min(), everyRowOpen.median(),
                ratio(everyRowOpen.min(), dialogOpen.min()));
    const char* names[6] = {"controllers", "controllers by line", "persons by name", "persons by persid", "actions",
                            "first and last date"};
    for (int i = 0; i < 6; ++i) {
        const Spread d = spreadOf(dialogRuns, i, i), e = spreadOf(everyRowRuns, i, i);
        std::printf("    %s: %.1f ms min, %.1f ms median (every row: %.1f ms, %.1f ms)\n", names[i], d.min(), d.median(),
                    e.min(), e.median());
    }
    const Activation& shown = dialogRuns.first();
    const Activation& base = everyRowRuns.first();
    std::printf("    %lld controllers, %lld lines, %lld persons by name, %lld persids, %lld actions, %s\n",
                qint64(shown.controllers.size()), qint64(shown.lines.size()), qint64(shown.persons.size()), qint64(shown.persids.size()),
                qint64(shown.actions.size()), qPrintable(shown.span));
    bool same = true;
    const auto check = [&](const char* what, const QStringList& x, const QStringList& y) {
        if (x != y) {
            std::printf("LISTS DIFFER: %s (%lld against %lld entries)\n", what, qint64(x.size()), qint64(y.size()));
            same = false;
        }
    };
    check("controllers", shown.controllers, base.controllers);
    check("controllers by line", shown.lines, base.lines);
    check("persons by name", shown.persons, base.persons);
    check("persons by persid", shown.persids, base.persids);
    check("actions", shown.actions, base.actions);
    check("first and last date", {shown.span}, {base.span});
    if (!same)
        return 1;
    std::printf("    the lists and the span are the same as from every row\n");
    return 0;
}
