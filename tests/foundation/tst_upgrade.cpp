// Schema upgrade: every step from the version before it, the data moves of the person groups and
// the gate dependencies, failing and interrupted steps, and the older target version.
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/startup.h"
#include "foundation/upgrade.h"

#include <QDate>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace tav;
using namespace tav::test;

namespace {

void commitMain()
{
    if (ClientDatabase->InTransaction(transmain))
        ClientDatabase->Commit(transmain);
}

// Runs a query on ClientDatabase (transaction 0) and returns the first column of every row.
QVariantList values(const QString& sql, const QVariantList& params = {})
{
    commitMain(); // see the latest committed state
    TTavQuery q;
    q.SetSQL(sql);
    for (int i = 0; i < params.size(); ++i)
        q.Params(i).SetValue(params[i]);
    q.Open();
    QVariantList out;
    for (q.First(); !q.Eof(); q.Next())
        out << q.Fields(0).Value();
    q.Close();
    commitMain();
    return out;
}

QVariant value(const QString& sql, const QVariantList& params = {})
{
    const QVariantList v = values(sql, params);
    return v.isEmpty() ? QVariant() : v.first();
}

bool tableExists(const QString& table)
{
    return !values("select 1 from rdb$relations where rdb$relation_name = :t", {table}).isEmpty();
}

bool columnExists(const QString& table, const QString& column)
{
    return !values("select 1 from rdb$relation_fields where rdb$relation_name = :t and rdb$field_name = :f",
                   {table, column})
                .isEmpty();
}

int columnLength(const QString& table, const QString& column)
{
    return value("select f.rdb$character_length from rdb$relation_fields rf join rdb$fields f "
                 "on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = :t and rf.rdb$field_name = :f",
                 {table, column})
        .toInt();
}

bool columnNotNull(const QString& table, const QString& column)
{
    return value("select rdb$null_flag from rdb$relation_fields where rdb$relation_name = :t and rdb$field_name = :f",
                 {table, column})
               .toInt() == 1;
}

// "NAME: A, B" of the table's primary key, empty without one.
QString primaryKey(const QString& table)
{
    const QVariantList names = values("select c.rdb$constraint_name from rdb$relation_constraints c "
                                      "where c.rdb$relation_name = :t and c.rdb$constraint_type = :k",
                                      {table, QString("PRIMARY KEY")});
    if (names.isEmpty())
        return QString();
    QStringList fields;
    for (const QVariant& f : values("select s.rdb$field_name from rdb$relation_constraints c join rdb$index_segments s "
                                    "on s.rdb$index_name = c.rdb$index_name where c.rdb$relation_name = :t "
                                    "and c.rdb$constraint_type = :k order by s.rdb$field_position",
                                    {table, QString("PRIMARY KEY")}))
        fields << f.toString().trimmed();
    return names.first().toString().trimmed() + ": " + fields.join(", ");
}

QString undoText(int step)
{
    return GetDefault("DBUndo" + QString::number(step), "?");
}

// A gate description: an area holding a door monitoring, both with a reader line, beside a
// second area with its own reader line.
const QByteArray kNestedGates = "<?xml version=\"1.0\"?><hw>"
                                "<r restype=\"cR_BEREICH_SE\" awbezeichnung=\"Halle\">"
                                "<r restype=\"cR_LESER_LINIE\" awbezeichnung=\"L1\"/>"
                                "<r restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"Tuer\">"
                                "<r restype=\"cR_LESER_LINIE\" awbezeichnung=\"L2\"/></r></r>"
                                "<r restype=\"cR_BEREICH_ZK\" awbezeichnung=\"Lager\">"
                                "<r restype=\"cR_LESER_LINIE\" awbezeichnung=\"L3\"/></r></hw>";

// Three gates nested in each other: 0, 1 inside 0, 2 inside 1.
const QByteArray kChainedGates = "<hw><r restype=\"cR_BEREICH_SE\" awbezeichnung=\"A\">"
                                 "<r restype=\"cR_BEREICH_ZK\" awbezeichnung=\"B\">"
                                 "<r restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"C\">"
                                 "<r restype=\"cR_LESER_LINIE\" awbezeichnung=\"L\"/></r></r></r></hw>";

} // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_folders;

    QMap<int, QString> m_versions; // copies of a database made by the script, per version reached

    // A database made by the creation script and brought to version n by the upgrade. Each version
    // is made once, from the nearest lower one, and later tests start from a copy of its file.
    std::unique_ptr<ScopedTestDatabase> databaseAt(int n)
    {
        auto db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        if (!db->ok()) {
            qWarning() << db->error();
            return db;
        }
        if (m_versions.contains(n)) {
            useFile(*db, m_versions.value(n));
            return db;
        }
        auto below = m_versions.upperBound(n);
        if (below != m_versions.begin())
            useFile(*db, (--below).value());
        else
            // Every step commits several times; without synchronous writes the file is not
            // flushed at each commit, which is all these throw-away databases need.
            QProcess::execute("gfix",
                              {"-write", "async", "-user", "SYSDBA", "-password", "masterkey", db->path()});
        if (n > 0 && !UpgradeDatabase(n)) {
            qWarning() << "could not reach version" << n;
            return db;
        }
        const QString copy = m_folders.filePath(QString("version%1.FDB").arg(n));
        db->db()->Close();
        if (QFile::copy(db->path(), copy))
            m_versions.insert(n, copy);
        db->db()->Open(db->path(), "masterkey");
        return db;
    }

    // Replaces the fixture's database file by a copy of file.
    static void useFile(ScopedTestDatabase& db, const QString& file)
    {
        db.db()->Close();
        QFile::remove(db.path());
        if (!QFile::copy(file, db.path()))
            qWarning() << "cannot copy" << file;
        db.db()->Open(db.path(), "masterkey");
    }

    static void exec(const QString& sql, const QVariantList& params = {})
    {
        ClientDatabase->StartTransaction(transmain);
        TTavQuery q;
        q.SetSQL(sql);
        for (int i = 0; i < params.size(); ++i)
            q.Params(i).SetValue(params[i]);
        q.ExecSQL();
        ClientDatabase->Commit(transmain);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_folders.isValid());
        // The hardware descriptions of step 28 are written to the configuration folder.
        SetSpecialFolder(SpecialFolder::AppData, m_folders.filePath("appdata"));
        SetSpecialFolder(SpecialFolder::Program, m_folders.filePath("program"));
        QDir().mkpath(m_folders.filePath("appdata"));
        QDir().mkpath(m_folders.filePath("program"));
    }

    void cleanupTestCase()
    {
        SetSpecialFolder(SpecialFolder::AppData, QString());
        SetSpecialFolder(SpecialFolder::Program, QString());
    }

    // Each step starting from the version before it: its change is absent before and present after,
    // DBState names it and DBUndo<n> holds its reversing statement.
    void everyStepFromThePreviousVersion()
    {
        ScopedScriptedUi ui;
        auto db = databaseAt(0);
        QVERIFY(db->ok());
        exec("insert into tblnetwork (zoneid, port) values (:z, :p)", {QString("NET1"), QString("COM1")});
        exec("insert into tblzel (zelid, zoneid) values (:z, :n)", {QString("ZEL1"), QString("NET1")});
        exec("insert into tblgate (zelid, gateid, gatename) values (:z, :g, :n)", {QString("ZEL1"), 0, QString("Tor")});
        exec("insert into tblpassline (zelid, lineno, passid) values (:z, :l, :p)",
             {QString("ZEL1"), 0, QString("P1")});
        exec("insert into tblperson (persid, pgroupid) values (:p, :g)", {QString("0001"), QString("Technik")});

        struct Case {
            int step;
            std::function<bool()> done;
            QString undo;
        };
        const auto table = [](const char* t) { return [t] { return tableExists(t); }; };
        const QList<Case> cases = {
            {1,
             [] {
                 return columnExists("TBLNETWORK", "CONNDIRECT") &&
                        value("select conndirect from tblnetwork").toString() == "F";
             },
             "alter table tblnetwork drop conndirect"},
            {2,
             [] {
                 return columnExists("TBLZEL", "ZELVARIANT") && value("select zelvariant from tblzel").toInt() == -1;
             },
             "alter table tblzel drop zelvariant"},
            {3, table("TBLAVAIL"), "drop table tblavail"},
            {4, table("TBLALARMPROT2"), "drop table tblalarmprot2"},
            {5, table("TBLAREA"), "drop table tblarea"},
            {6, table("TBLAREAGATE"), "drop table tblareagate"},
            {7, table("TBLAREAPERSSHIFT"), "drop table tblareapersshift"},
            {8, table("TBLAREAPERSFUNC"), "drop table tblareapersfunc"},
            {9, table("TBLAREAPERS"), "drop table tblareapers"},
            {10, table("TBLADAPTER"), "drop table tbladapter"},
            {11, [] { return !columnExists("TBLPORTDEF", "PROTDATA"); },
             "alter table tblportdef add protdata varchar(1)"},
            {12, [] { return !columnExists("TBLPORTDEF", "PORTDATALINE"); },
             "alter table tblportdef add portdataline integer"},
            {13, table("TBLZELPROTOCOL"), "drop table tblzelprotocol"},
            {14, [] { return primaryKey("TBLPASSLINE").isEmpty(); },
             "alter table tblpassline add constraint integ_77 primary key(zelid,lineno)"},
            {15, [] { return columnNotNull("TBLPASSLINE", "PASSID"); },
             "alter table tblpassline alter passid drop not null"},
            {16, [] { return primaryKey("TBLPASSLINE") == "INTEG_77: PASSID, ZELID, LINENO"; },
             "alter table tblpassline drop constraint integ_77"},
            {17, table("TBLPASSALARM"), "drop table tblpassalarm"},
            {18, table("TBLPASSZEL"), "drop table tblpasszel"},
            {19, [] { return columnExists("TBLPASS", "ACTUAL"); }, "alter table tblpass drop actual"},
            {20, [] { return columnExists("TBLKEY", "ORIGINALKEY"); }, "alter table tblkey drop originalkey"},
            {21,
             [] {
                 return columnLength("TBLGATE", "GATENAME") == 50 &&
                        value("select gatename from tblgate").toString() == "Tor";
             },
             "alter table tblgate alter gatename type varchar(28)"},
            {22, [] { return columnExists("TBLNETWORK", "RPCVERSION"); }, "alter table tblnetwork drop rpcversion"},
            {23, [] { return columnExists("TBLNETWORK", "ZELNETVERSION"); },
             "alter table tblnetwork drop zelnetversion"},
            {24, [] { return columnLength("TBLUSER", "EMAIL") == 1000; },
             "alter table tbluser drop email; alter table tbluser add email varchar(100)"},
            {25, table("TBLPGROUPPERS"), "drop table tblpgrouppers"},
            {26,
             [] {
                 return !columnExists("TBLPERSON", "PGROUPID") &&
                        value("select persid from tblpgrouppers where pgroupid = :g", {QString("Technik")}) ==
                            QVariant("0001");
             },
             "alter table tblperson add pgroupid varchar(50)"},
            {27, [] { return columnExists("TBLGATE", "DEPON") && value("select depon from tblgate").toInt() == -1; },
             "alter table tblgate drop depon"},
            // No stored hardware description: the gate keeps -1; the step leaves an empty undo text.
            {28, [] { return value("select depon from tblgate").toInt() == -1; }, ""},
        };
        QCOMPARE(cases.size(), SchemaVersion);
        for (const Case& c : cases) {
            const QString at = QString("step %1").arg(c.step);
            QCOMPARE(GetDefaultInt("DBState", 0), c.step - 1);
            if (c.step != 28) // step 28 only fills values that step 27 prepared
                QVERIFY2(!c.done(), qPrintable(at + " done too early"));
            QVERIFY2(UpgradeDatabase(c.step), qPrintable(at + ": " + ui.texts().join(" / ")));
            QVERIFY2(c.done(), qPrintable(at + " not done"));
            QCOMPARE(GetDefaultInt("DBState", 0), c.step);
            QCOMPARE(undoText(c.step), c.undo);
        }
        QVERIFY(ui.texts().isEmpty());
        // At the target nothing more happens.
        QVERIFY(UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
    }

    void personGroupsMove()
    {
        auto db = databaseAt(25);
        QVERIFY(db->ok());
        const QList<QPair<QString, QVariant>> persons = {
            {"P1", QString("Technik")}, {"P2", QString("NoGroup")},    {"P3", QString("")},
            {"P4", QVariant()},         {"P5", QString("Verwaltung")}, {"P6", QString("Technik")},
        };
        for (const auto& p : persons)
            exec("insert into tblperson (persid, lastname, pgroupid) values (:p, :n, :g)",
                 {p.first, QString("Name ") + p.first, p.second});

        QVERIFY(UpgradeDatabase(26));
        QCOMPARE(GetDefaultInt("DBState", 0), 26);
        QStringList rows;
        for (const QVariant& v : values("select pgroupid || '/' || persid from tblpgrouppers order by 1"))
            rows << v.toString();
        QCOMPARE(rows, (QStringList{"Technik/P1", "Technik/P6", "Verwaltung/P5"}));
        QVERIFY(!columnExists("TBLPERSON", "PGROUPID"));
        QVERIFY(values("select 1 from rdb$indices where rdb$index_name = :i", {QString("PGROUPID")}).isEmpty());
        // The persons themselves stay.
        QCOMPARE(value("select count(*) from tblperson").toInt(), 6);
    }

    void gateDependencies()
    {
        auto db = databaseAt(27);
        QVERIFY(db->ok());
        // ZA: described; ZB: no description; ZC: unreadable description; ZD: three chained gates,
        // but the database refuses a dependency for its gate 1: all its gates fall back to -1.
        for (const char* zel : {"ZA", "ZB", "ZC", "ZD"})
            for (int gate = 0; gate < 3; ++gate)
                exec("insert into tblgate (zelid, gateid, gatename, depon) values (:z, :g, :n, :d)",
                     {QString(zel), gate, QString("G%1").arg(gate), QString(zel) == "ZD" ? 5 : -1});
        exec("insert into tblzelfiles (zelid, filename, thefile) values (:z, :f, :b)",
             {QString("ZA"), QString("hwjcsxml.xml"), kNestedGates});
        exec("insert into tblzelfiles (zelid, filename, thefile) values (:z, :f, :b)",
             {QString("ZD"), QString("hwjcsxml.xml"), kChainedGates});
        exec("insert into tblzelfiles (zelid, filename, thefile) values (:z, :f, :b)",
             {QString("ZC"), QString("hwjcsxml.xml"), QByteArray("<hw><r restype=")});
        exec("insert into tblzelfiles (zelid, filename, thefile) values (:z, :f, :b)",
             {QString("ZB"), QString("other.cfg"), kNestedGates});
        exec("create exception no_dependency 'refused'");
        exec("create trigger refuse_dependency for tblgate before update as begin "
             "if (new.zelid = 'ZD' and new.gateid = 1 and new.depon <> -1) then exception no_dependency; end");

        ScopedScriptedUi ui;
        QVERIFY(UpgradeDatabase());
        QVERIFY(ui.texts().isEmpty());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(undoText(28), QString());
        QStringList got;
        for (const QVariant& v :
             values("select zelid || ':' || gateid || '=' || depon from tblgate order by zelid, gateid"))
            got << v.toString();
        QCOMPARE(got, (QStringList{"ZA:0=-1", "ZA:1=0", "ZA:2=-1", "ZB:0=-1", "ZB:1=-1", "ZB:2=-1", "ZC:0=-1",
                                   "ZC:1=-1", "ZC:2=-1", "ZD:0=-1", "ZD:1=-1", "ZD:2=-1"}));
    }

    // A stored description that cannot be written to the configuration folder stops step 28
    // (traced, nothing stored) instead of leaving the dependencies out; the next start does it.
    void unwritableDescriptionStopsTheLastStep()
    {
        auto db = databaseAt(27);
        QVERIFY(db->ok());
        exec("insert into tblgate (zelid, gateid, depon) values (:z, :g, :d)", {QString("ZA"), 1, -1});
        exec("insert into tblzelfiles (zelid, filename, thefile) values (:z, :f, :b)",
             {QString("ZA"), QString("hwjcsxml.xml"), kNestedGates});
        const QString blocker = GetConfigDir() + "/hwjcsxml.xml";
        QFile::remove(blocker);
        QVERIFY(QDir().mkpath(blocker)); // a folder where the file has to go

        ScopedScriptedUi ui;
        ScopedCapturingEventLog log;
        QVERIFY(!UpgradeDatabase());
        QDir(blocker).removeRecursively();
        QCOMPARE(GetDefaultInt("DBState", 0), 27);
        QVERIFY(ui.texts().isEmpty());
        QVERIFY2(log.traces().join('\n').contains("hwjcsxml.xml"), qPrintable(log.traces().join('\n')));
        QCOMPARE(value("select depon from tblgate").toInt(), -1);

        QVERIFY(UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(value("select depon from tblgate").toInt(), 0);
    }

    // The summer-time row the first synchronisation needs: a new database gets it at its first
    // start with the automatic switch and this year's last Sundays of March (02:00) and October
    // (03:00); a database at the programs' version that lacks it gets it at its next start; a row
    // that is there keeps what the date page stored.
    void summerTimeRowAtStart()
    {
        ScopedScriptedUi ui;
        auto db = databaseAt(0);
        QVERIFY(db->ok());
        QCOMPARE(db->rows("select count(*) from tbldatetime"), QStringList{"0"});
        const QString row = "select number, extract(year from summerstart), extract(month from summerstart), "
                            "extract(weekday from summerstart), extract(hour from summerstart), extract(minute from summerstart), "
                            "extract(month from summerend), extract(weekday from summerend), extract(hour from summerend), "
                            "extract(day from summerstart) + 7 > 31, extract(day from summerend) + 7 > 31, "
                            "minutes, autocalc, usesummertime from tbldatetime";
        const QStringList defaults{QString("1|%1|3|0|2|0|10|0|3|True|True|60|T|T").arg(QDate::currentDate().year())};
        QVERIFY(UpgradeDatabase());
        QCOMPARE(db->rows(row), defaults);
        QVERIFY(ui.texts().isEmpty());

        db->exec("update tbldatetime set autocalc = 'F', usesummertime = 'F'");
        QVERIFY(UpgradeDatabase());
        QCOMPARE(db->rows("select autocalc, usesummertime from tbldatetime"), QStringList{"F|F"});

        db->exec("delete from tbldatetime");
        QVERIFY(UpgradeDatabase());
        QCOMPARE(db->rows(row), defaults);
    }

    void stateTwentySevenRunsOnlyTheLastStep()
    {
        auto db = databaseAt(27);
        QVERIFY(db->ok());
        exec("insert into tblgate (zelid, gateid, depon) values (:z, :g, :d)", {QString("Z1"), 0, 7});
        SetDefault("DBUndo27", "unchanged");
        QVERIFY(UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(value("select depon from tblgate").toInt(), 7); // step 27's "depon = -1" did not run again
        QCOMPARE(undoText(27), QString("unchanged"));
    }

    void passTargetStopsAtTwenty()
    {
        auto db = databaseAt(0);
        QVERIFY(db->ok());
        QVERIFY(UpgradeDatabase(PassSchemaVersion));
        QCOMPARE(GetDefaultInt("DBState", 0), 20);
        QVERIFY(columnExists("TBLKEY", "ORIGINALKEY"));
        QCOMPARE(columnLength("TBLGATE", "GATENAME"), 28);
        QVERIFY(!tableExists("TBLPGROUPPERS"));
        QVERIFY(UpgradeDatabase(PassSchemaVersion)); // already there
        // The current programs take the same database on from there.
        QVERIFY(UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
    }

    // A primary key of tblpassline under another name stops the upgrade at step 14 with the
    // engine's error; the next start tries the step again.
    void otherKeyNameStopsAtStepFourteen()
    {
        auto db = databaseAt(13);
        QVERIFY(db->ok());
        exec("alter table tblpassline drop constraint integ_77");
        exec("alter table tblpassline add constraint pk_passline primary key (zelid, lineno)");
        ScopedScriptedUi ui;
        QVERIFY(!UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 13);
        const QStringList warnings = ui.texts("warning");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith("Fehler beim Update der Datenbank!"), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains("14 "), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains("INTEG_77", Qt::CaseInsensitive), qPrintable(warnings.first()));
        QCOMPARE(primaryKey("TBLPASSLINE"), QString("PK_PASSLINE: ZELID, LINENO"));

        ui.clear();
        QVERIFY(!UpgradeDatabase());
        QCOMPARE(ui.texts("warning").size(), 1);
        QCOMPARE(GetDefaultInt("DBState", 0), 13);
    }

    // The follow-up statement of step 1 fails after its main statement was committed; once the
    // cause is gone the next start finishes the step instead of failing on the existing column.
    void failedFollowUpIsFinishedByTheNextStart()
    {
        auto db = databaseAt(0);
        QVERIFY(db->ok());
        exec("insert into tblnetwork (zoneid) values (:z)", {QString("NET1")});
        exec("create exception no_update 'blocked'");
        exec("create trigger block_network for tblnetwork before update as begin exception no_update; end");
        ScopedScriptedUi ui;
        QVERIFY(!UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 0);
        QCOMPARE(ui.texts("warning").size(), 1);
        QVERIFY(ui.texts("warning").first().startsWith("Fehler beim Update der Datenbank!"));
        QVERIFY(columnExists("TBLNETWORK", "CONNDIRECT"));

        exec("drop trigger block_network");
        ui.clear();
        QVERIFY2(UpgradeDatabase(), qPrintable(ui.texts().join(" / ")));
        QVERIFY(ui.texts().isEmpty());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(value("select conndirect from tblnetwork").toString(), QString("F"));
    }

    // A step whose main statement went through before the program stopped (DBState not yet
    // stored) is completed at the next start.
    void interruptedStepIsCompleted_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("statement");
        QTest::newRow("add column") << 1 << "alter table tblnetwork add conndirect varchar(1)";
        QTest::newRow("create table") << 3
                                      << "create table tblavail (availid integer not null, persid varchar(50) not "
                                         "null, primary key (availid, persid))";
        QTest::newRow("drop column") << 11 << "alter table tblportdef drop protdata";
        QTest::newRow("drop key") << 14 << "alter table tblpassline drop constraint integ_77";
        QTest::newRow("not null") << 15 << "alter table tblpassline alter passid set not null";
        QTest::newRow("add key") << 16
                                 << "alter table tblpassline add constraint integ_77 primary key(passid,zelid,lineno)";
        QTest::newRow("column type") << 21 << "alter table tblgate alter gatename type varchar(50)";
        QTest::newRow("column type of users") << 24 << "alter table tbluser alter email type varchar(1000)";
        // The whole move of the person groups went through; only DBState was not stored.
        QTest::newRow("person groups moved") << 26 << "";
        QTest::newRow("column with follow-up") << 27 << "alter table tblgate add depon integer";
    }

    void interruptedStepIsCompleted()
    {
        QFETCH(int, step);
        QFETCH(QString, statement);
        auto db = databaseAt(step - 1);
        QVERIFY(db->ok());
        QCOMPARE(GetDefaultInt("DBState", 0), step - 1);
        if (step == 1)
            exec("insert into tblnetwork (zoneid) values (:z)", {QString("NET1")});
        if (step == 26)
            exec("insert into tblperson (persid, pgroupid) values (:p, :g)", {QString("0001"), QString("Technik")});
        if (step == 27)
            exec("insert into tblgate (zelid, gateid) values (:z, :g)", {QString("Z1"), 0});
        if (statement.isEmpty()) {
            ClientDatabase->StartTransaction(transspecial);
            QVERIFY(MigratePersonGroups());
            ClientDatabase->Commit(transspecial);
            QVERIFY(!columnExists("TBLPERSON", "PGROUPID"));
        }
        else {
            exec(statement);
        }

        ScopedScriptedUi ui;
        QVERIFY2(UpgradeDatabase(), qPrintable(ui.texts().join(" / ")));
        QVERIFY(ui.texts().isEmpty());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(primaryKey("TBLPASSLINE"), QString("INTEG_77: PASSID, ZELID, LINENO"));
        // The follow-up statements still ran.
        if (step == 1)
            QCOMPARE(value("select conndirect from tblnetwork").toString(), QString("F"));
        if (step == 27)
            QCOMPARE(value("select depon from tblgate").toInt(), -1);
        if (step == 26)
            QCOMPARE(values("select pgroupid || '/' || persid from tblpgrouppers"), QVariantList{QString("Technik/0001")});
    }

    // The engine checks existing rows against a new NOT NULL only when the change is committed:
    // that failure stops the upgrade with the warning of its step, and once the rows are mended
    // the next start goes on.
    void failureAtCommitNamesTheStep()
    {
        auto db = databaseAt(14);
        QVERIFY(db->ok());
        exec("insert into tblpassline (zelid, lineno) values (:z, :l)", {QString("ZEL1"), 0});
        ScopedScriptedUi ui;
        QVERIFY(!UpgradeDatabase());
        QCOMPARE(GetDefaultInt("DBState", 0), 14);
        QCOMPARE(ui.texts().size(), 1);
        const QStringList warnings = ui.texts("warning");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().startsWith("Fehler beim Update der Datenbank!"), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains("15 "), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains("PASSID"), qPrintable(warnings.first()));
        QVERIFY(!columnNotNull("TBLPASSLINE", "PASSID"));
        QVERIFY(!ClientDatabase->InTransaction(transspecial));

        exec("update tblpassline set passid = :p", {QString("P1")});
        ui.clear();
        QVERIFY2(UpgradeDatabase(), qPrintable(ui.texts().join(" / ")));
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(primaryKey("TBLPASSLINE"), QString("INTEG_77: PASSID, ZELID, LINENO"));
    }

    // A current database whose DBState was lost is walked through all steps again: every change
    // is found in place and the values set since the first upgrade are kept.
    void lostStateKeepsValues()
    {
        auto db = databaseAt(28);
        QVERIFY(db->ok());
        exec("insert into tblnetwork (zoneid, conndirect) values (:z, :c)", {QString("NET1"), QString("T")});
        exec("insert into tblnetwork (zoneid) values (:z)", {QString("NET2")});
        exec("insert into tblzel (zelid, zelvariant) values (:z, :v)", {QString("ZEL1"), 3});
        exec("insert into tblpgrouppers (pgroupid, persid) values (:g, :p)", {QString("Technik"), QString("0001")});
        exec("insert into tblpassline (zelid, lineno, passid) values (:z, :l, :p)",
             {QString("ZEL1"), 0, QString("P1")});
        exec("delete from tbldefaults where keyfield = :k", {QString("DBState")});

        ScopedScriptedUi ui;
        QVERIFY2(UpgradeDatabase(), qPrintable(ui.texts().join(" / ")));
        QVERIFY(ui.texts().isEmpty());
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        QCOMPARE(values("select coalesce(conndirect, '-') from tblnetwork order by zoneid"),
                 (QVariantList{QString("T"), QString("F")}));
        QCOMPARE(value("select zelvariant from tblzel").toInt(), 3);
        QCOMPARE(value("select count(*) from tblpgrouppers").toInt(), 1);
        QCOMPARE(value("select count(*) from tblpassline").toInt(), 1);
        QCOMPARE(primaryKey("TBLPASSLINE"), QString("INTEG_77: PASSID, ZELID, LINENO"));
    }

    // The start-up connect runs this upgrade and then accepts exactly the current version;
    // NODBCHECK connects to a database of any version and leaves it as it is.
    void startupVersionGate_data()
    {
        QTest::addColumn<int>("state"); // -1: a new database without DBState
        QTest::addColumn<QStringList>("switches");
        QTest::addColumn<bool>("connects");
        QTest::addColumn<int>("stateAfter"); // -1: still no DBState
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("blockGates"); // step 28 cannot write tblgate
        QTest::addColumn<bool>("tray");       // the anti-passback tray program's start-up
        const QString newer = "Datenbank wurde mit einer neuen Programmversion bearbeitet.|Programm wird abgebrochen";
        const QString failed = "Datenbanktest nicht erfolgreich|Programm wird abgebrochen";
        QTest::newRow("new database") << -1 << QStringList{} << true << 28 << "" << false << false;
        QTest::newRow("version 27") << 27 << QStringList{} << true << 28 << "" << false << false;
        QTest::newRow("version 27, last step fails") << 27 << QStringList{} << false << 27 << failed << true << false;
        QTest::newRow("version 28") << 28 << QStringList{} << true << 28 << "" << false << false;
        QTest::newRow("version 29") << 29 << QStringList{} << false << 29 << newer << false << false;
        QTest::newRow("NODBCHECK version 29") << 29 << QStringList{"NODBCHECK"} << true << 29 << "" << false << false;
        QTest::newRow("NODBCHECK new database") << -1 << QStringList{"nodbcheck"} << true << -1 << "" << false
                                                << false;
        // The tray program runs steps 1 to 20 only and takes no other version.
        QTest::newRow("tray, new database") << -1 << QStringList{} << true << 20 << "" << false << true;
        QTest::newRow("tray, version 20") << 20 << QStringList{} << true << 20 << "" << false << true;
        QTest::newRow("tray, version 27")
            << 27 << QStringList{} << false << 27
            << QStringLiteral("TavPass arbeitet nur mit einer Datenbank der Version 20; diese hat die Version 27.|"
                              "Den Antipassback einer aktuellen Datenbank übernimmt der Dienst Turnward.|Programm wird abgebrochen")
            << false << true;
    }

    void startupVersionGate()
    {
        QFETCH(int, state);
        QFETCH(QStringList, switches);
        QFETCH(bool, connects);
        QFETCH(int, stateAfter);
        QFETCH(QString, warning);
        QFETCH(bool, blockGates);
        QFETCH(bool, tray);

        ScopedDbService service;
        QVERIFY(service.ok());
        auto db = databaseAt(qBound(0, state, 28));
        QVERIFY(db->ok());
        if (state == 29)
            SetDefaultInt("DBState", 29);
        if (blockGates) {
            exec("insert into tblgate (zelid, gateid) values (:z, :g)", {QString("Z1"), 0});
            exec("insert into tblzelfiles (zelid, filename, thefile) values (:z, :f, :b)",
                 {QString("Z1"), QString("hwjcsxml.xml"), kNestedGates});
            exec("create exception no_update 'blocked'");
            exec("create trigger block_gates for tblgate before update as begin exception no_update; end");
        }
        // The start-up makes its own client database; the fixture keeps and frees its own.
        ClientDatabase = nullptr;
        Startup() = StartupHooks();
        SetCommandLine(QStringList{"DBDIR=" + db->dir(), "DBASE=" + db->fileName()} + switches);
        ScopedScriptedUi ui;

        if (tray) {
            // It takes the location from its selection dialog only.
            Startup().chooseDatabase = [&db](QString& server, QString& dir, QString& name) {
                server.clear();
                dir = db->dir();
                name = db->fileName();
                return true;
            };
            QCOMPARE(initapplicationPass(false, false), connects);
        }
        else {
            QCOMPARE(ConnectDatabase(nullptr), connects);
        }
        QStringList warnings = ui.texts("warning");
        warnings.replaceInStrings(QString(QChar(13)), "|");
        QCOMPARE(warnings, warning.isEmpty() ? QStringList{} : QStringList{warning});
        QVERIFY(ClientDatabase);
        const QVariantList stored =
            values("select valuefield from tbldefaults where keyfield = :k", {QString("DBState")});
        if (stateAfter < 0)
            QVERIFY(stored.isEmpty());
        else
            QCOMPARE(stored, QVariantList{QString::number(stateAfter)});

        DoneApplication();
        Startup() = StartupHooks();
        ResetCommandLine();
        ClientDatabase = db->db();
    }
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
