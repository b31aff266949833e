// The text import against a raw batched insert of the same rows. A generated file of persons
// (100 groups, each linked to 5 areas with a time model and functions; two codes and a
// transponder per person; umlauts, every second line in CP1252, the others in UTF-8) is imported
// into a fresh embedded database. In the same run the same rows (persons, memberships, the area
// copies of new group members, keys) go into a second fresh database as one prepared insert per
// table, executed row after row in one transaction that is committed once. Both databases must
// hold the same rows; prints both times (three samples each, alternating which goes first, min and
// median), their ratios, the load and the target. Then both once more, each into a
// database whose own page-buffer setting is the engine's default of 256 pages instead of the
// 2,048 of our configuration: what the page cache does, in the same run.
//
// bench_textimport [persons]: the number of persons (default 10000).
#include "bench/samples.h"
#include "bench/silentlog.h"
#include "configuration/persons.h"
#include "configuration/textimport.h"
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/bulkinsert.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdio>
#include <functional>

using namespace tav;
using Insert = tav::test::BulkInsert;

namespace {

constexpr int kGroups = 100;
constexpr int kAreas = 5;
const QString DateFormat = QStringLiteral("dd.mm.yyyy");
const QDateTime Entry(QDate(2024, 1, 1), QTime(0, 0));
const QDateTime Exit(QDate(2030, 12, 31), QTime(0, 0));
// The transponder's family code, fill digit and order as the file gives them.
constexpr std::uint8_t kFamily = 0xA1;

using namespace tav::bench;

struct Person {
    QString id, last, first, group, code1, code2, uid;
};

Person person(int i)
{
    Person p;
    p.id = QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0'));
    p.last = QStringLiteral("Müller-Größe %1").arg(i);
    p.first = QStringLiteral("Jörg");
    p.group = QStringLiteral("G%1").arg(i % kGroups, 2, 10, QLatin1Char('0'));
    p.code1 = QString::number(10000000 + 2 * i);
    p.code2 = QString::number(10000000 + 2 * i + 1);
    p.uid = QStringLiteral("%1").arg(0x100000 + i, 8, 16, QLatin1Char('0')).toUpper();
    return p;
}

QString groupArea(int a) { return QStringLiteral("Area%1").arg(a); }
QString model(int a) { return QStringLiteral("Model%1").arg(a); }

// Links a group or a person to every area, with the area's time model and a function for the
// key and for code 1.
class AreaLinks {
public:
    explicit AreaLinks(TTavTransaction& t)
        : m_link(t, QStringLiteral("insert into tblareapers (areaid, reltype, persid) values (?, ?, ?)")),
          m_shift(t, QStringLiteral("insert into tblareapersshift (areaid, reltype, persid, shiftid) values (?, ?, ?, ?)")),
          m_func(t, QStringLiteral("insert into tblareapersfunc (areaid, reltype, persid, keyval, functionid) values (?, ?, ?, ?, ?)"))
    {
    }
    void operator()(int relType, const QString& id)
    {
        for (int a = 0; a < kAreas; ++a) {
            m_link({groupArea(a), relType, id});
            m_shift({groupArea(a), relType, id, model(a)});
            m_func({groupArea(a), relType, id, -1, 1});
            m_func({groupArea(a), relType, id, 1, 2});
        }
    }

private:
    Insert m_link, m_shift, m_func;
};

// Groups, areas and time models; every group is linked to every area.
void fillGroups()
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    Insert shift(t, QStringLiteral("insert into tblshift (shiftid) values (?)"));
    Insert area(t, QStringLiteral("insert into tblarea (areaid) values (?)"));
    Insert group(t, QStringLiteral("insert into tblpgroup (pgroupid) values (?)"));
    AreaLinks links(t);
    for (int a = 0; a < kAreas; ++a) {
        shift({model(a)});
        area({groupArea(a)});
    }
    for (int g = 0; g < kGroups; ++g) {
        const QString id = QStringLiteral("G%1").arg(g, 2, 10, QLatin1Char('0'));
        group({id});
        links(KtcRelGroup, id);
    }
    t.Commit();
}

bool writeFile(const QString& name, int persons)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString entry = Entry.date().toString(QStringLiteral("dd.MM.yyyy"));
    const QString exit = Exit.date().toString(QStringLiteral("dd.MM.yyyy"));
    for (int i = 0; i < persons; ++i) {
        const Person p = person(i);
        const QString line = QStringList{p.id, p.last, p.first, entry, exit, p.group, p.code1, p.code2, p.uid,
                                         QString::number(kFamily, 16).toUpper(), QStringLiteral("0"), QStringLiteral("F")}
                                 .join(u';');
        f.write((i % 2 ? line.toUtf8() : ToCp1252(line)) + "\r\n");
    }
    return true;
}

// The rows the import stores, put in directly.
void rawInsert(int persons)
{
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    Insert person(t, QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate, exitdate, remark, usedates) "
                                    "values (?, ?, ?, ?, ?, ?, ?)"));
    Insert member(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values (?, ?)"));
    AreaLinks links(t);
    Insert key(t, QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr, originalkey) values (?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < persons; ++i) {
        const Person p = ::person(i);
        person({p.id, p.first, p.last, Entry, Exit, ImportRemark, true});
        member({p.group, p.id});
        links(KtcRelPerson, p.id);
        const QString code1 = FormatKeyNumber(PinToKeyNumber(p.code1));
        const QString code2 = FormatKeyNumber(PinToKeyNumber(p.code2));
        const QString transponder = FormatKeyNumber(HexCodeToKey(kFamily, p.uid, 0xFF, false));
        key({code1, p.id, int(KeyTypeCode), int(KeyStateValid), 1, code1});
        key({code2, p.id, int(KeyTypeCode), int(KeyStateValid), 2, code2});
        key({transponder, p.id, int(KeyTypeKey), int(KeyStateValid), 1, transponder});
    }
    t.Commit();
}

// Every row the two ways store, table by table.
QStringList content()
{
    QStringList out;
    for (const char* sql :
         {"select persid, firstname, lastname, entrydate, exitdate, remark, usedates from tblperson order by persid",
          "select pgroupid from tblpgroup order by pgroupid", "select pgroupid, persid from tblpgrouppers order by persid, pgroupid",
          "select areaid, reltype, persid from tblareapers order by persid, reltype, areaid",
          "select areaid, reltype, persid, shiftid from tblareapersshift order by persid, reltype, areaid",
          "select areaid, reltype, persid, keyval, functionid from tblareapersfunc order by persid, reltype, areaid, keyval",
          "select keynr, persid, keytype, keystate, validnr, originalkey from tblkey order by keynr"})
        out << tav::test::QueryRows(*ClientDatabase, QLatin1String(sql));
    return out;
}

struct Run {
    qint64 ns = -1;
    QString cachePages; // the cache of the attachment, as the engine reports it
    QStringList rows;
    QString error;
};

// Writes the page-buffer setting into the database's header: every later attachment gets a
// cache of that many pages, whatever the configuration says.
QString setPageBuffers(const QString& path, int pages)
{
    using namespace Firebird;
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    QString error;
    try {
        IXpbBuilder* b = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        b->insertString(&st, isc_dpb_user_name, "SYSDBA");
        b->insertString(&st, isc_dpb_password, "masterkey");
        b->insertInt(&st, isc_dpb_set_page_buffers, pages);
        IProvider* provider = master->getDispatcher();
        IAttachment* att =
            provider->attachDatabase(&st, QFile::encodeName(path).constData(), b->getBufferLength(&st), b->getBuffer(&st));
        att->detach(&st);
        provider->release();
        b->dispose();
    } catch (const FbException& e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        error = QString::fromLocal8Bit(text);
    }
    st.dispose();
    return error;
}

// A fresh database with the groups, the one way of storing, and what it stored; with the
// page-buffer setting when given.
Run measured(const std::function<void(Run&)>& store, int pageBuffers = 0)
{
    Run r;
    tav::test::ScopedTestDatabase db(tav::test::ScopedTestDatabase::BaseSchema);
    if (!db.ok() || !UpgradeDatabase()) {
        r.error = db.error();
        return r;
    }
    if (pageBuffers > 0) {
        ClientDatabase->Close();
        r.error = setPageBuffers(db.path(), pageBuffers);
        if (!r.error.isEmpty())
            return r;
        ClientDatabase->Open(db.path(), QStringLiteral("masterkey"));
    }
    r.cachePages = tav::test::QueryRows(*ClientDatabase, QStringLiteral("select mon$page_buffers from mon$database")).value(0);
    fillGroups();
    store(r);
    r.rows = content();
    return r;
}

void importRun(const QString& file, Run& r)
{
    TTextImport import;
    TTextImportOptions o;
    o.separator = u';';
    o.dateFormat = DateFormat;
    QElapsedTimer timer;
    timer.start();
    const bool ran = import.Run(file, false, o) && FinishTextImport(true);
    r.ns = timer.nsecsElapsed();
    if (!ran || !import.ErrorFree())
        r.error = import.Log().join(u'\n');
}

void rawRun(int persons, Run& r)
{
    QElapsedTimer timer;
    timer.start();
    rawInsert(persons);
    r.ns = timer.nsecsElapsed();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SilentLog silent;
    SetEventLog(&silent);
    ScriptedUiServices ui;
    SetUiServices(&ui);
    const int persons = argc > 1 && QString::fromLocal8Bit(argv[1]).toInt() > 0 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("persons.csv"));
    if (!writeFile(file, persons)) {
        std::printf("cannot write %s\n", qPrintable(file));
        return 1;
    }
    // Three samples of each, alternating which goes first, each into a fresh database; every
    // database must hold the same rows.
    QStringList reference;
    QString failure;
    Run imported; // the last import, for the cache comparison below
    const auto sample = [&](const std::function<void(Run&)>& store) {
        const Run r = measured(store);
        if (failure.isEmpty() && !r.error.isEmpty())
            failure = QStringLiteral("failed: ") + r.error.left(2000);
        else if (failure.isEmpty() && reference.isEmpty())
            reference = r.rows;
        else if (failure.isEmpty() && r.rows != reference) {
            failure = QStringLiteral("the databases differ (%1 and %2 rows)").arg(reference.size()).arg(r.rows.size());
            for (qsizetype i = 0; i < qMin(reference.size(), r.rows.size()); ++i)
                if (reference[i] != r.rows[i]) {
                    failure += QStringLiteral(": %1 against %2").arg(reference[i], r.rows[i]);
                    break;
                }
        }
        return r;
    };
    const Pair times = AlternatingSamples(
        3,
        [&] {
            imported = sample([&file](Run& r) { importRun(file, r); });
            return imported.ns / 1e6;
        },
        [&] { return sample([persons](Run& r) { rawRun(persons, r); }).ns / 1e6; });
    if (!failure.isEmpty()) {
        std::printf("%s\n", qPrintable(failure));
        return 1;
    }
    const bool met = times.ratioOfMin() <= 3;
    std::printf("%d persons, %lld rows identical in every database, 3 samples each, alternating: %s; target at most 3: "
                "%s [load %s]\n",
                persons, static_cast<long long>(reference.size()), qPrintable(times.text("import", "raw batched insert")),
                Verdict(met), qPrintable(Load()));
    std::fflush(stdout);
    const Run raw{qint64(Pair::minOf(times.b) * 1e6), imported.cachePages, reference, {}};
    imported.ns = qint64(Pair::minOf(times.a) * 1e6);
    const Run rawSmall = measured([persons](Run& r) { rawRun(persons, r); }, 256);
    const Run importedSmall = measured([&file](Run& r) { importRun(file, r); }, 256);
    for (const Run* r : {&rawSmall, &importedSmall})
        if (!r->error.isEmpty()) {
            std::printf("failed with 256 pages: %s\n", qPrintable(r->error.left(2000)));
            return 1;
        }
    if (rawSmall.rows != reference || importedSmall.rows != reference) {
        std::printf("the databases with 256 pages differ\n");
        return 1;
    }
    std::printf("page cache of %s pages against %s (one sample each against the minima above): import %8.3f s against "
                "%.3f s (%.1f times), raw batched insert %8.3f s against %.3f s (%.1f times) [load %s]\n",
                qPrintable(importedSmall.cachePages), qPrintable(imported.cachePages), importedSmall.ns / 1e9, imported.ns / 1e9, imported.ns > 0 ? double(importedSmall.ns) / double(imported.ns) : 0.0,
                rawSmall.ns / 1e9, raw.ns / 1e9, raw.ns > 0 ? double(rawSmall.ns) / double(raw.ns) : 0.0, qPrintable(Load()));
    return 0;
}
