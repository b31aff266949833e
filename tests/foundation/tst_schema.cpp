// Database schema: the creation script and the upgraded schema compared with the expected tables,
// columns, primary keys and indexes; database creation with its default rows; dropping.
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/translate.h"
#include "foundation/upgrade.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using namespace tav::test;

namespace {

// One table as expected: columns in order ("NAME TYPE" with " NN" for NOT NULL), the primary key
// columns, and the other indexes as "NAME (COL, COL)" separated by "; ".
struct TableDef {
    // The name is the map key in expected(), and compareSchemas() looks it up in what the engine
    // reports, so it has to be in upper case, the way the engine stores unquoted names.
    const char* name;
    // This text is compared as a whole with what actual() builds. The column order, the ", "
    // between columns and the single blank before the type and before NN are all part of the
    // expectation.
    const char* columns;
    // Columns in the order of the key, which may differ from the order in the table; an empty
    // string means that the table has no primary key. The name of the constraint is not part of
    // the comparison.
    const char* primaryKey;
    // Listed in the order in which the engine numbers the indexes, which is the order of their
    // creation and not the alphabet. The index that the engine makes for the primary key itself is
    // left out here, as actual() skips it.
    const char* indexes;
};

// The base schema of a new database, table by table in creation order.
const TableDef kBaseSchema[] = {
    {"TBLALARM",
     "ZELID VARCHAR(50), ZELNO INTEGER, INPUT VARCHAR(1), PORTNO INTEGER, ALARMTIME TIMESTAMP, "
     "ACTIONFIELD VARCHAR(50), USERID VARCHAR(50), STATION VARCHAR(50)",
     "", "ALARMTIME (ALARMTIME); ZELID (ZELID, ZELNO, INPUT, PORTNO); USERID (USERID)"},
    {"TBLALARMPROT", "ZELID VARCHAR(50), COUNTER INTEGER, DATEFIELD TIMESTAMP, LINIE INTEGER, TEXT VARCHAR(50)", "",
     ""},
    {"TBLDATETIME",
     "NUMBER INTEGER NN, SUMMERSTART TIMESTAMP, SUMMEREND TIMESTAMP, MINUTES INTEGER, "
     "AUTOCALC VARCHAR(1), USESUMMERTIME VARCHAR(1)",
     "NUMBER", ""},
    {"TBLDEFAULTS", "KEYFIELD VARCHAR(50) NN, VALUEFIELD VARCHAR(255)", "KEYFIELD", ""},
    {"TBLEMAIL",
     "USERNAME VARCHAR(50) NN, SERVER VARCHAR(50), PORT INTEGER, LOGIN VARCHAR(1), EMAILUSER VARCHAR(50), "
     "EMAILPASSWORD VARCHAR(50), SENDER VARCHAR(50), MAILTO VARCHAR(50)",
     "USERNAME", ""},
    {"TBLEVENT",
     "PERSID VARCHAR(50) NN, DATEFIELD TIMESTAMP NN, EVENT INTEGER, REMARK VARCHAR(255), AUTOGEN VARCHAR(1)",
     "PERSID, DATEFIELD", "PERSID (PERSID)"},
    {"TBLFUNCTION",
     "ZELID VARCHAR(50) NN, GATEID INTEGER NN, FUNCTIONID INTEGER NN, FUNCTIONFIELD VARCHAR(50), "
     "EXLUSION1 INTEGER, EXLUSION2 INTEGER, EXLUSION3 INTEGER, EXLUSION4 INTEGER, EXLUSION5 INTEGER, "
     "EXLUSION6 INTEGER, EXLUSION7 INTEGER, EXLUSION8 INTEGER, EXLUSION9 INTEGER, EXLUSION10 INTEGER, "
     "EXLUSION11 INTEGER, EXLUSION12 INTEGER, EXLUSION13 INTEGER, EXLUSION14 INTEGER, "
     "EXLUSION15 INTEGER, EXLUSION16 INTEGER",
     "ZELID, GATEID, FUNCTIONID", ""},
    {"TBLGATE", "ZELID VARCHAR(50) NN, GATEID INTEGER NN, GATENAME VARCHAR(28)", "ZELID, GATEID", "GATEID (GATEID)"},
    {"TBLGATELINEATTRIB",
     "ZELID VARCHAR(50) NN, GATEID INTEGER NN, FUNCTIONID INTEGER NN, LINEID INTEGER NN, "
     "ATTRIB1 VARCHAR(1), ATTRIB2 VARCHAR(1), ATTRIB3 VARCHAR(1), ATTRIB4 VARCHAR(1), "
     "ATTRIB5 VARCHAR(1), ATTRIB6 VARCHAR(1), ATTRIB7 VARCHAR(1), ATTRIB8 VARCHAR(1)",
     "ZELID, GATEID, FUNCTIONID, LINEID", ""},
    {"TBLGATEPERS", "ZELID VARCHAR(50) NN, GATEID INTEGER NN, RELTYPE INTEGER NN, PERSID VARCHAR(50) NN",
     "ZELID, GATEID, RELTYPE, PERSID", "PERSIX (RELTYPE, PERSID)"},
    {"TBLGATEPERSFUNC",
     "ZELID VARCHAR(50) NN, GATEID INTEGER NN, RELTYPE INTEGER NN, PERSID VARCHAR(50) NN, "
     "KEYVAL INTEGER NN, FUNCTIONID INTEGER NN, FUNCTIONNAME VARCHAR(50)",
     "ZELID, GATEID, RELTYPE, PERSID, KEYVAL, FUNCTIONID",
     "FUNCIDIX (ZELID, GATEID, FUNCTIONID); PERSIX1 (RELTYPE, PERSID)"},
    {"TBLGATEPERSSHIFT",
     "ZELID VARCHAR(50) NN, GATEID INTEGER NN, RELTYPE INTEGER NN, PERSID VARCHAR(50) NN, "
     "SHIFTID VARCHAR(50) NN",
     "ZELID, GATEID, RELTYPE, PERSID, SHIFTID", "PERSIX2 (RELTYPE, PERSID); SHIFTID (SHIFTID)"},
    {"TBLHOLIDAY", "HOLIDAYID VARCHAR(50) NN, STARTDATE TIMESTAMP, ENDDATE TIMESTAMP", "HOLIDAYID",
     "STARTEND (STARTDATE, ENDDATE)"},
    {"TBLZEL",
     "ZELID VARCHAR(50) NN, TYPEFIELD VARCHAR(50), VERSION VARCHAR(50), ZONEID VARCHAR(50), ADDRESS INTEGER, "
     "SINGLE VARCHAR(1), SERIAL VARCHAR(50)",
     "ZELID", "ADDRESS (ADDRESS); ZONEID (ZONEID)"},
    {"TBLZELEVENTS",
     "ZELID VARCHAR(50), FUNCTIONFIELD INTEGER, TYPEFIELD INTEGER, FUNCTIONNAME VARCHAR(50), "
     "KEYCODE VARCHAR(50)",
     "", "ZELID1 (ZELID)"},
    {"TBLZELEVENTSSHIFT", "ZELID VARCHAR(50) NN, FUNCTIONFIELD INTEGER NN, TYPEFIELD INTEGER NN, SHIFTID VARCHAR(50)",
     "ZELID, FUNCTIONFIELD, TYPEFIELD", "ZELID2 (ZELID)"},
    {"TBLZELFILES", "ZELID VARCHAR(50) NN, FILENAME VARCHAR(30) NN, THEFILE BLOB", "ZELID, FILENAME", ""},
    {"TBLZELNOTREADY", "ZELID VARCHAR(50) NN", "ZELID", "ZELID3 (ZELID)"},
    {"TBLZELSYNC", "ZELID VARCHAR(50) NN, LASTSYNC TIMESTAMP, LASTPROTOCOL TIMESTAMP, LASTPROTOCOLNR INTEGER", "ZELID",
     ""},
    {"TBLKEY", "KEYNR VARCHAR(50) NN, PERSID VARCHAR(50), KEYTYPE INTEGER, KEYSTATE INTEGER, VALIDNR INTEGER", "KEYNR",
     "PERSID1 (PERSID)"},
    {"TBLLCKCOLLECT", "LOCKSINCE TIMESTAMP", "", ""},
    {"TBLLCKDIALOG", "DIALOGNAME VARCHAR(50) NN, DLGLOCKED VARCHAR(1), COMPUTERNAME VARCHAR(255)", "DIALOGNAME", ""},
    {"TBLLCKPASS", "LOCKSINCE TIMESTAMP", "", ""},
    {"TBLLINE",
     "ZELID VARCHAR(50) NN, GATEID INTEGER NN, LINENO INTEGER NN, LINENAME VARCHAR(50), EVENT INTEGER, "
     "DRIVER VARCHAR(50)",
     "ZELID, GATEID, LINENO", "GATEID1 (GATEID); ZELID4 (ZELID); ZELIDLINE (ZELID, LINENO)"},
    {"TBLLOG", "ZELID VARCHAR(50), USERNAME VARCHAR(50), EVTTYPE INTEGER, ACTIONFIELD INTEGER, DATEFIELD TIMESTAMP", "",
     "ZELID5 (ZELID)"},
    {"TBLMODEM",
     "NAME VARCHAR(50) NN, NUMMER VARCHAR(50), CALLBACK VARCHAR(1), CALLBACKNR VARCHAR(50), "
     "AMTSHOLUNG VARCHAR(50), INISTR VARCHAR(50), PULSE VARCHAR(50), ATSTRING VARCHAR(255)",
     "NAME", "NUMMER (NUMMER)"},
    {"TBLNETWORK",
     "ZONEID VARCHAR(50) NN, LOCALPORT INTEGER, PORT VARCHAR(50), RPCSERVER VARCHAR(255), "
     "SERIAL VARCHAR(20)",
     "ZONEID", "PORT (PORT)"},
    {"TBLNODEPORT", "ID INTEGER NN, ZELID VARCHAR(50), ZELNO INTEGER, INPUT VARCHAR(1), PORTNO INTEGER", "ID",
     "ZELID6 (ZELID, ZELNO, INPUT, PORTNO); NODEZELID (ID, ZELID, ZELNO, INPUT, PORTNO)"},
    {"TBLNODES",
     "ID INTEGER NN, NODEPARENT INTEGER, NODETEXT VARCHAR(50), NODEIMAGEPATH VARCHAR(255), RECTYPE INTEGER, "
     "HCTRL INTEGER, HINFO INTEGER",
     "ID", "ID (ID); PARENT (NODEPARENT, ID)"},
    {"TBLORGANISATION",
     "NAME VARCHAR(50), STREET VARCHAR(50), CITY VARCHAR(50), ZIP VARCHAR(10), COUNTRY VARCHAR(50), "
     "OBJECT VARCHAR(50)",
     "", ""},
    {"TBLPASS", "PASSID VARCHAR(50) NN, PASSTYPE INTEGER, ACCESSCOUNT INTEGER, LASTSYNC TIMESTAMP", "PASSID",
     "PASSID (PASSID)"},
    {"TBLPASSLINE", "ZELID VARCHAR(50) NN, LINENO INTEGER NN, PASSID VARCHAR(50), EVENT INTEGER, DURATION INTEGER",
     "ZELID, LINENO", "ZELID7 (ZELID); PASSID1 (PASSID)"},
    {"TBLPASSPERS",
     "PASSID VARCHAR(50) NN, PERSID VARCHAR(50) NN, TYPEFIELD INTEGER NN, EVENT INTEGER, "
     "TIMESTAMPFIELD TIMESTAMP",
     "PASSID, PERSID, TYPEFIELD", "PASSID2 (PASSID); PERSID2 (PERSID)"},
    {"TBLPERSIMG", "PERSID VARCHAR(50) NN, IMG BLOB", "PERSID", "PERSID3 (PERSID)"},
    {"TBLPERSON",
     "PERSID VARCHAR(50) NN, FIRSTNAME VARCHAR(50), LASTNAME VARCHAR(50), ENTRYDATE TIMESTAMP, "
     "EXITDATE TIMESTAMP, PGROUPID VARCHAR(50), REMARK VARCHAR(255), USEDATES VARCHAR(1)",
     "PERSID", "LASTNAME (LASTNAME); PGROUPID (PGROUPID, PERSID)"},
    {"TBLPGROUP", "PGROUPID VARCHAR(50) NN", "PGROUPID", ""},
    {"TBLPORTDEF",
     "ZELID VARCHAR(50) NN, ZELNO INTEGER NN, INPUT VARCHAR(1) NN, PORTNO INTEGER NN, "
     "PORTNAME VARCHAR(50), WATCHED VARCHAR(1), INVERSE VARCHAR(1), CONFIGURE VARCHAR(1), "
     "PERMANENT VARCHAR(1), DURATION INTEGER, TRISTATE VARCHAR(1), SECONDPORT INTEGER, "
     "FIRSTALARM INTEGER, SECONDALARM INTEGER, ALARMSTATE INTEGER, RESETALARM INTEGER, "
     "IMAGEPATH VARCHAR(255), PLAYFIRSTSOUND VARCHAR(1), PLAYSECONDSOUND VARCHAR(1), "
     "CANCLICK VARCHAR(1), SATUS INTEGER, EMAILFIRST VARCHAR(1), EMAILSECOND VARCHAR(1), "
     "PROTDATA VARCHAR(1), PORTDATALINE INTEGER",
     "ZELID, ZELNO, INPUT, PORTNO", "ZELID8 (ZELID); WATCHED (WATCHED, ZELID)"},
    {"TBLPORTEMAIL",
     "ZELID VARCHAR(50) NN, ZELNO INTEGER NN, INPUT VARCHAR(1) NN, PORTNO INTEGER NN, "
     "EMAILTYPE INTEGER NN, SUBJECT VARCHAR(50), MEMO VARCHAR(10000)",
     "ZELID, ZELNO, INPUT, PORTNO, EMAILTYPE", "ZELID9 (ZELID)"},
    {"TBLPROTOKOLL",
     "ZELID VARCHAR(50) NN, COUNTER INTEGER NN, DATEFIELD TIMESTAMP, PERSID VARCHAR(50), "
     "ACTIONFIELD VARCHAR(50), LINIE INTEGER, KEYFIELD VARCHAR(50), DUMMY VARCHAR(1)",
     "ZELID, COUNTER",
     "ACTIONINDEX (ACTIONFIELD); DATEINDEX (DATEFIELD); KEYINDEX (KEYFIELD); PERSID4 (PERSID); "
     "UID (ZELID, LINIE, KEYFIELD, COUNTER)"},
    {"TBLSHIFT",
     "SHIFTID VARCHAR(50) NN, WD1 VARCHAR(1), WD2 VARCHAR(1), WD3 VARCHAR(1), WD4 VARCHAR(1), "
     "WD5 VARCHAR(1), WD6 VARCHAR(1), WD7 VARCHAR(1)",
     "SHIFTID", ""},
    {"TBLSHIFTHOLIDAY", "SHIFTID VARCHAR(50) NN, HOLIDAYID VARCHAR(50) NN", "SHIFTID, HOLIDAYID", ""},
    {"TBLTIMEZONE",
     "TIMEZONEID INTEGER NN, SHIFTID VARCHAR(50), STARTFIELD TIMESTAMP, ENDFIELD TIMESTAMP, "
     "WD1 VARCHAR(1), WD2 VARCHAR(1), WD3 VARCHAR(1), WD4 VARCHAR(1), WD5 VARCHAR(1), WD6 VARCHAR(1), "
     "WD7 VARCHAR(1), HOLIUSE INTEGER",
     "TIMEZONEID", "SHIFTID1 (SHIFTID)"},
    {"TBLTIMEZONEHOLIDAY", "TIMEZONEID INTEGER NN, HOLIDAYID VARCHAR(50) NN", "TIMEZONEID, HOLIDAYID", ""},
    {"TBLTODO",
     "ZELID VARCHAR(50) NN, ACTIONFIELD INTEGER NN, DESCRIPTION VARCHAR(50), SUBMITTED TIMESTAMP, "
     "PARAMETERFIELD VARCHAR(50)",
     "ZELID, ACTIONFIELD", "ZELID10 (ZELID)"},
    {"TBLUSER", "USERNAME VARCHAR(50) NN, PASSWORDFIELD VARCHAR(50), EMAIL VARCHAR(100)", "USERNAME", ""},
    {"TBLUSERRIGHTS", "USERNAME VARCHAR(50) NN, RIGHTFIELD VARCHAR(50) NN, ENABLED VARCHAR(1)", "USERNAME, RIGHTFIELD",
     ""},
};

// Tables that the upgrade adds or changes: their complete definition at the current version.
// The engine makes primary-key columns NOT NULL even where the statement does not say so.
const TableDef kUpgradedTables[] = {
    {"TBLNETWORK",
     "ZONEID VARCHAR(50) NN, LOCALPORT INTEGER, PORT VARCHAR(50), RPCSERVER VARCHAR(255), "
     "SERIAL VARCHAR(20), CONNDIRECT VARCHAR(1), RPCVERSION INTEGER, ZELNETVERSION INTEGER",
     "ZONEID", "PORT (PORT)"},
    {"TBLZEL",
     "ZELID VARCHAR(50) NN, TYPEFIELD VARCHAR(50), VERSION VARCHAR(50), ZONEID VARCHAR(50), ADDRESS INTEGER, "
     "SINGLE VARCHAR(1), SERIAL VARCHAR(50), ZELVARIANT INTEGER",
     "ZELID", "ADDRESS (ADDRESS); ZONEID (ZONEID)"},
    {"TBLAVAIL", "AVAILID INTEGER NN, PERSID VARCHAR(50) NN", "AVAILID, PERSID", ""},
    {"TBLALARMPROT2",
     "ZELID VARCHAR(50), COUNTER INTEGER, DATEFIELD TIMESTAMP, LINE INTEGER, ALARMNAME VARCHAR(50), "
     "ALARMFUNCTION VARCHAR(50)",
     "", ""},
    {"TBLAREA", "AREAID VARCHAR(50) NN", "AREAID", ""},
    {"TBLAREAGATE", "AREAID VARCHAR(50) NN, ZELID VARCHAR(50) NN, GATEID INTEGER NN", "AREAID, ZELID, GATEID", ""},
    {"TBLAREAPERSSHIFT", "AREAID VARCHAR(50) NN, RELTYPE INTEGER NN, PERSID VARCHAR(50) NN, SHIFTID VARCHAR(50)",
     "AREAID, RELTYPE, PERSID", ""},
    {"TBLAREAPERSFUNC",
     "AREAID VARCHAR(50) NN, RELTYPE INTEGER NN, PERSID VARCHAR(50) NN, KEYVAL INTEGER NN, "
     "FUNCTIONID INTEGER NN",
     "AREAID, RELTYPE, PERSID, KEYVAL, FUNCTIONID", ""},
    {"TBLAREAPERS", "AREAID VARCHAR(50) NN, RELTYPE INTEGER NN, PERSID VARCHAR(50) NN", "AREAID, RELTYPE, PERSID", ""},
    {"TBLADAPTER",
     "RPCSERVER VARCHAR(50) NN, ADAPTER VARCHAR(50), NETMASK VARCHAR(50), GATEWAY VARCHAR(50), "
     "MACADDR VARCHAR(50)",
     "RPCSERVER", ""},
    {"TBLPORTDEF",
     "ZELID VARCHAR(50) NN, ZELNO INTEGER NN, INPUT VARCHAR(1) NN, PORTNO INTEGER NN, "
     "PORTNAME VARCHAR(50), WATCHED VARCHAR(1), INVERSE VARCHAR(1), CONFIGURE VARCHAR(1), "
     "PERMANENT VARCHAR(1), DURATION INTEGER, TRISTATE VARCHAR(1), SECONDPORT INTEGER, "
     "FIRSTALARM INTEGER, SECONDALARM INTEGER, ALARMSTATE INTEGER, RESETALARM INTEGER, "
     "IMAGEPATH VARCHAR(255), PLAYFIRSTSOUND VARCHAR(1), PLAYSECONDSOUND VARCHAR(1), "
     "CANCLICK VARCHAR(1), SATUS INTEGER, EMAILFIRST VARCHAR(1), EMAILSECOND VARCHAR(1)",
     "ZELID, ZELNO, INPUT, PORTNO", "ZELID8 (ZELID); WATCHED (WATCHED, ZELID)"},
    {"TBLZELPROTOCOL", "ZELID VARCHAR(50) NN, LINE1 INTEGER, LINE2 INTEGER, LINE3 INTEGER, LINE4 INTEGER", "ZELID", ""},
    {"TBLPASSLINE", "ZELID VARCHAR(50) NN, LINENO INTEGER NN, PASSID VARCHAR(50) NN, EVENT INTEGER, DURATION INTEGER",
     "PASSID, ZELID, LINENO", "ZELID7 (ZELID); PASSID1 (PASSID)"},
    {"TBLPASSALARM", "PASSID VARCHAR(50) NN, ZELID VARCHAR(50), PORT INTEGER, ALARMSTATE INTEGER", "PASSID", ""},
    {"TBLPASSZEL", "ZELID VARCHAR(50) NN, SYNC TIMESTAMP", "ZELID", ""},
    {"TBLPASS", "PASSID VARCHAR(50) NN, PASSTYPE INTEGER, ACCESSCOUNT INTEGER, LASTSYNC TIMESTAMP, ACTUAL INTEGER",
     "PASSID", "PASSID (PASSID)"},
    {"TBLKEY",
     "KEYNR VARCHAR(50) NN, PERSID VARCHAR(50), KEYTYPE INTEGER, KEYSTATE INTEGER, VALIDNR INTEGER, "
     "ORIGINALKEY VARCHAR(50)",
     "KEYNR", "PERSID1 (PERSID)"},
    {"TBLGATE", "ZELID VARCHAR(50) NN, GATEID INTEGER NN, GATENAME VARCHAR(50), DEPON INTEGER", "ZELID, GATEID",
     "GATEID (GATEID)"},
    {"TBLUSER", "USERNAME VARCHAR(50) NN, PASSWORDFIELD VARCHAR(50), EMAIL VARCHAR(1000)", "USERNAME", ""},
    {"TBLPGROUPPERS", "PGROUPID VARCHAR(50) NN, PERSID VARCHAR(50) NN", "PGROUPID, PERSID", ""},
    {"TBLPERSON",
     "PERSID VARCHAR(50) NN, FIRSTNAME VARCHAR(50), LASTNAME VARCHAR(50), ENTRYDATE TIMESTAMP, "
     "EXITDATE TIMESTAMP, REMARK VARCHAR(255), USEDATES VARCHAR(1)",
     "PERSID", "LASTNAME (LASTNAME)"},
};

// One table reduced to three strings. expected() fills it from the lists above and actual() from
// the system tables, so both have to produce exactly the same spelling and separators.
struct TableShape {
    QString columns;
    QString primaryKey;
    QString indexes;
    bool operator==(const TableShape& o) const
    {
        return columns == o.columns && primaryKey == o.primaryKey && indexes == o.indexes;
    }
};

// Builds the schema to compare with, keyed by table name. The upgraded form starts from the base
// list and lays the second list over it. That can add or replace tables but not remove one, so an
// upgrade step that drops a table would need a new rule here.
QMap<QString, TableShape> expected(bool upgraded)
{
    QMap<QString, TableShape> out;
    for (const TableDef& t : kBaseSchema)
        out.insert(t.name, {t.columns, t.primaryKey, t.indexes});
    // insert() replaces the value of a key that is already there, so a changed table needs its
    // full definition in the second list and not just the new columns. TBLZEL, for example,
    // repeats its seven base columns before ZELVARIANT.
    if (upgraded)
        for (const TableDef& t : kUpgradedTables)
            out.insert(t.name, {t.columns, t.primaryKey, t.indexes});
    return out;
}

// Collects one field of every row of an open query. It rewinds first, so it works wherever the
// query stands, and leaves the query behind the last row; a caller that wants to read a field
// afterwards has to call First() again. Names in the system tables are padded with blanks, hence
// trimmed().
QStringList column(TTavQuery& q, const QString& field)
{
    QStringList out;
    for (q.First(); !q.Eof(); q.Next())
        out << q.FieldByName(field).AsString().trimmed();
    return out;
}

// The user tables of the attached database as the engine describes them.
QMap<QString, TableShape> actual()
{
    // Each table takes three further queries: its columns, its primary key and its indexes. The
    // key comes before the indexes because the name of its index is needed to leave it out of the
    // list.
    QMap<QString, TableShape> out;
    TTavQuery tables;
    // System tables carry a flag other than 0, and a missing flag counts as 0. Views are listed in
    // the same system table and are told apart by their stored definition, which a real table does
    // not have.
    tables.SetSQL("select rdb$relation_name as name from rdb$relations "
                  "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null");
    tables.Open();
    // The names are read into a list before the loop body runs, so the queries inside do not
    // depend on the position of this one.
    for (const QString& table : column(tables, "NAME")) {
        TableShape shape;
        TTavQuery cols;
        // The name, position and NOT NULL flag belong to the column, while the type and length
        // belong to the field definition it refers to, hence the join. The length is taken in
        // characters and not in bytes, so VARCHAR(50) reads as 50 in a multi-byte character set
        // too.
        cols.SetSQL("select rf.rdb$field_name as name, f.rdb$field_type as ftype, f.rdb$character_length as len, "
                    "rf.rdb$null_flag as nn from rdb$relation_fields rf "
                    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                    "where rf.rdb$relation_name = :t order by rf.rdb$field_position");
        cols.ParamByName("t").SetString(table);
        cols.Open();
        QStringList parts;
        for (cols.First(); !cols.Eof(); cols.Next()) {
            QString type;
            // The engine stores the type as a number. Just the four types that the expected lists
            // use are translated.
            switch (cols.FieldByName("FTYPE").AsInteger()) {
            case 37:
                type = QString("VARCHAR(%1)").arg(cols.FieldByName("LEN").AsInteger());
                break;
            case 8:
                type = "INTEGER";
                break;
            case 35:
                type = "TIMESTAMP";
                break;
            case 261:
                type = "BLOB";
                break;
            default:
                // A type outside the four is not an error here. A code of 7 becomes "TYPE7", which
                // matches no expected text, so compareSchemas() fails and its message shows the
                // number.
                type = QString("TYPE%1").arg(cols.FieldByName("FTYPE").AsInteger());
            }
            QString text = cols.FieldByName("NAME").AsString().trimmed() + " " + type;
            // The suffix is added after the type, as in "ZELID VARCHAR(50) NN". Columns of a
            // primary key get it as well, so they need NN in the expected lists.
            if (cols.FieldByName("NN").AsInteger() == 1)
                text += " NN";
            parts << text;
        }
        shape.columns = parts.join(", ");

        TTavQuery pk;
        // The constraint names the index that enforces it, and the segments of that index are the
        // key columns. Sorting by segment position keeps the order of the key: the upgraded
        // TBLPASSLINE gives "PASSID, ZELID, LINENO" although PASSID is the third column of the
        // table.
        pk.SetSQL("select s.rdb$field_name as name, c.rdb$index_name as idx from rdb$relation_constraints c "
                  "join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                  "where c.rdb$relation_name = :t and c.rdb$constraint_type = 'PRIMARY KEY' "
                  "order by s.rdb$field_position");
        pk.ParamByName("t").SetString(table);
        pk.Open();
        shape.primaryKey = column(pk, "NAME").join(", ");
        // column() has left the query at its end, so First() goes back to a row before IDX is
        // read; the comma expression does both in one step. A table without a primary key gets an
        // empty name, which equals no index name, so none of its indexes is skipped below.
        const QString pkIndex = pk.IsEmpty() ? QString() : (pk.First(), pk.FieldByName("IDX").AsString().trimmed());

        TTavQuery idx;
        // One row comes back for each column of each index. Sorting by index id and then by
        // position keeps the rows of one index together and its columns in order.
        idx.SetSQL("select i.rdb$index_name as idx, s.rdb$field_name as name from rdb$indices i "
                   "join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
                   "where i.rdb$relation_name = :t order by i.rdb$index_id, s.rdb$field_position");
        idx.ParamByName("t").SetString(table);
        idx.Open();
        // The map below sorts by name, so the order of creation has to be kept apart. For TBLALARM
        // the map would put USERID before ZELID, while the expected text has ALARMTIME, ZELID,
        // USERID.
        QStringList order;
        QMap<QString, QStringList> fields;
        for (idx.First(); !idx.Eof(); idx.Next()) {
            const QString name = idx.FieldByName("IDX").AsString().trimmed();
            // The key's index is recognised by its name and not by its columns. TBLPASS has an
            // index PASSID on the same column as its primary key, and that one has to stay in the
            // list.
            if (name == pkIndex)
                continue;
            // This check has to come before the append below, because operator[] creates the entry
            // and the name would then never get into the order list.
            if (!fields.contains(name))
                order << name;
            fields[name] << idx.FieldByName("NAME").AsString().trimmed();
        }
        QStringList indexes;
        // Puts the text together in the form of the expected lists: the index PGROUPID with two
        // columns becomes "PGROUPID (PGROUPID, PERSID)".
        for (const QString& name : order)
            indexes << name + " (" + fields[name].join(", ") + ")";
        shape.indexes = indexes.join("; ");
        out.insert(table, shape);
    }
    return out;
}

// Checks the table names first and then each table's three strings, so that a failure names the
// table and shows what was found. A failed check leaves just this function: the test is marked as
// failed, but the caller goes on with its next line.
void compareSchemas(const QMap<QString, TableShape>& got, const QMap<QString, TableShape>& want)
{
    // Both maps are sorted by key, so the two lists can be compared directly. Once they are equal,
    // value() in the loop finds an entry for every expected table and does not fall back to an
    // empty shape.
    QCOMPARE(QStringList(got.keys()), QStringList(want.keys()));
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        const TableShape g = got.value(it.key());
        QVERIFY2(g.columns == it->columns, qPrintable(it.key() + ": " + g.columns));
        QVERIFY2(g.primaryKey == it->primaryKey, qPrintable(it.key() + " key: " + g.primaryKey));
        QVERIFY2(g.indexes == it->indexes, qPrintable(it.key() + " indexes: " + g.indexes));
    }
}

// Rows of a query on a database file attached directly, each row's columns joined by "|".
QStringList rowsOf(const QString& file, const QString& sql)
{
    // This is an attachment of its own, so it sees what others have committed and not their open
    // changes. It also works in tests that have no test database attached, such as newDatabase().
    TTavBaseDatabase db;
    db.Open(file, "masterkey");
    return QueryRows(db, sql);
}

// The same path is written into sys.ini and opened in the registry by setLanguage(). Both have to
// use this constant, or the language value would lie under a key that the ini file does not point
// to.
const char* const kLanguageKey = "Software\\Firma\\Zutritt";

} // namespace

// Each test function, and each data row of newDatabase(), runs between init() and cleanup() and so
// gets its own folder for program, data and registry. The program path, the registry folders and
// the translator are global to the process, which is why both methods set them.
class TestSchema : public QObject {
    Q_OBJECT

private:
    // A pointer, because a QTemporaryDir cannot be pointed at another folder: init() makes a new
    // one, and reset() in cleanup() deletes the folder with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;

    // Acts out an installation in the given language, with the ini file naming the registry key,
    // the key holding the language number, and the table of texts. It needs the folders from
    // init(). A failed check in here returns to the test, which then runs on.
    void setLanguage(int language)
    {
        QFile f(m_dir->filePath("prog/sys.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[System]\n$LanguageKey=") + kLanguageKey + "\n");
        f.close();
        TRegistry reg(RegistryRoot::LocalMachine);
        QVERIFY(reg.openKey(kLanguageKey, true));
        QVERIFY(reg.writeInteger("InstLanguage", language));
        // An English installation has its English table; without one its texts stay German.
        QFile::remove(m_dir->filePath("prog/Trans.EN"));
        // One entry is enough to make a table. The row with language 0 gets no table, and that is
        // the case in which the texts stay German.
        if (language == 1033) {
            QFile table(m_dir->filePath("prog/Trans.EN"));
            QVERIFY(table.open(QIODevice::WriteOnly));
            table.write("Warnung;Warning\n");
        }
        // Comes last, so that texts looked up after it are based on the files and the registry
        // value just written and not on an earlier state.
        ResetTranslator();
    }

private slots:
    // Qt Test calls this before every test function and every data row.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // QFile creates a file but not the folder it lies in, so prog has to exist before
        // setLanguage() writes sys.ini into it.
        QDir().mkpath(m_dir->filePath("prog"));
        QDir().mkpath(m_dir->filePath("data"));
        SetProgramFilePath(m_dir->filePath("prog/TavConfigPro"));
        SetRegistryFolders(m_dir->filePath("reg"), m_dir->filePath("reg"));
        ResetTranslator();
        PrepareTestEngine();
    }

    // Runs after a failed test as well. The global paths are cleared before the folder is deleted,
    // so that they do not go on naming a folder that is gone.
    void cleanup()
    {
        ResetTranslator();
        SetRegistryFolders(QString(), QString());
        SetProgramFilePath(QString());
        m_dir.reset();
    }

    // A new database: the file, the script, the standard time model in the language the
    // programs' texts appear in, CRT to the service, and no DBState yet; dropping it removes the file. A folder
    // and a file with umlauts are the ones of that name in this machine's file system.
    void newDatabase_data()
    {
        // The language is the number written to the registry, and the model is the name expected
        // for the standard time model. Folder and name vary on their own, so that the row with
        // umlauts tests just the file system side.
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("German") << 1031 << "immer" << "data" << "NEU.FDB";
        QTest::newRow("English") << 1033 << "always" << "data" << "NEU.FDB";
        QTest::newRow("another language without its table: texts in German") << 0 << "immer" << "data" << "NEU.FDB";
        QTest::newRow("umlauts") << 1031 << "immer" << "Büro Zürich" << "Schlüssel.FDB";
    }

    // Follows one database from creation to dropping. The language has to be set before
    // CreateNewDatabase(), because the name of the time model is stored as data and would not
    // change with a later switch.
    void newDatabase()
    {
        QFETCH(int, language);
        QFETCH(QString, model);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        setLanguage(language);
        // The row with language 0 expects 1033 here but a German model name below: the language id
        // and the language of the texts are separate things, and the model follows the texts.
        QCOMPARE(GetLanguageId(), language == 1031 ? 1031 : 1033);
        ScopedDbService service;
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        const QString dir = m_dir->filePath(folder);
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + "/" + name;

        QVERIFY2(CreateNewDatabase(QString(), dir, name), qPrintable(ui.texts().join(" / ")));
        // Exactly one file with exactly this name. A name converted wrongly on the way to the
        // engine would show up here as a different entry.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{name});
        QVERIFY(ui.texts().isEmpty());
        QVERIFY(QFile::exists(file));
        QVERIFY(service.requests().contains("CRT " + file));

        QCOMPARE(rowsOf(file, "select shiftid, wd1, wd2, wd3, wd4, wd5, wd6, wd7 from tblshift"),
                 QStringList{model + "|T|T|T|T|T|T|T"});
        // The seven days are joined into one text. In SQL a single null would make the whole
        // result null, so TTTTTTT also proves that no day was left unset.
        QCOMPARE(rowsOf(file, "select timezoneid, shiftid, wd1 || wd2 || wd3 || wd4 || wd5 || wd6 || wd7, holiuse "
                              "from tbltimezone"),
                 QStringList{"0|" + model + "|TTTTTTT|2"});
        // The range runs from 00:00 to 00:00: the same time of day at both ends.
        QCOMPARE(rowsOf(file, "select extract(hour from startfield) * 60 + extract(minute from startfield), "
                              "extract(hour from endfield) * 60 + extract(minute from endfield), "
                              "case when startfield = endfield then 1 else 0 end from tbltimezone"),
                 QStringList{"0|0|1"});
        // The same number of tables as kBaseSchema. Views are not filtered out here, so the count
        // also shows that the script makes none.
        QCOMPARE(rowsOf(file, "select count(*) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"),
                 QStringList{"46"});
        QCOMPARE(rowsOf(file, "select count(*) from tbldefaults"), QStringList{"0"});
        QCOMPARE(rowsOf(file, "select mon$page_size from mon$database"), QStringList{"4096"});
        // The script runs on a direct attachment: the service is not asked to open the file.
        for (const QString& r : service.requests())
            QVERIFY2(!r.startsWith("ODB"), qPrintable(r));

        // The check for ODB above has to stay in front of this call, because dropping sends an ODB
        // request itself, as the lines below expect.
        QVERIFY(DropDatabase(QString(), dir, name));
        QVERIFY(!QFile::exists(file));
        const QStringList requests = service.requests();
        QVERIFY(requests.contains("ODB " + file));
        QVERIFY(requests.contains("DDB " + file));
        QVERIFY(ui.texts().isEmpty());
    }

    // "New database" on a file that exists stops at the failed creation: the file and its data
    // stay untouched.
    void existingFileIsNeverDropped()
    {
        ScopedDbService service;
        QVERIFY(service.ok());
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        {
            // The row has to be committed, because rowsOf() reads it at the end through another
            // attachment.
            ClientDatabase->StartTransaction(transmain);
            TTavQuery q;
            q.SetSQL("insert into tblperson (persid, lastname) values (:p, :n)");
            q.ParamByName("p").SetString("0001");
            q.ParamByName("n").SetString("Meier");
            q.ExecSQL();
            ClientDatabase->Commit(transmain);
        }
        ScopedScriptedUi ui;
        QVERIFY(!CreateNewDatabase(QString(), db.dir(), db.fileName()));
        // Exactly one box: the error of the failed creation, with no second message from a later
        // step.
        const QStringList boxes = ui.texts("information");
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith("Fehler "), qPrintable(boxes.first()));
        QVERIFY(QFile::exists(db.path()));
        // DDB would delete the file with its data. The absence of ODB and CRT shows that the call
        // ended before any later step reached the service.
        for (const QString& r : service.requests())
            QVERIFY2(!r.startsWith("DDB") && !r.startsWith("ODB") && !r.startsWith("CRT"), qPrintable(r));
        QCOMPARE(rowsOf(db.path(), "select lastname from tblperson"), QStringList{"Meier"});
    }

    // A database that could not be finished is dropped again, as it was made by this call.
    void unfinishedNewDatabaseIsDropped()
    {
        // The service is told to answer CRT with an error. The file has been made by then, so the
        // call has something to take back, unlike in the test before, where the creation itself
        // fails and no DDB may be sent.
        ScopedDbService service({"--fail", "CRT=no key"});
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        const QString dir = m_dir->filePath("data");
        QVERIFY(!CreateNewDatabase(QString(), dir, "HALB.FDB"));
        QVERIFY(!QFile::exists(dir + "/HALB.FDB"));
        QVERIFY(service.requests().contains("DDB " + dir + "/HALB.FDB"));
        QVERIFY2(!ui.texts("information").isEmpty(), "the service's failure is shown");
    }

    void noPasswordNoFile()
    {
        // With GET refused, each of the three functions has to return false on its own. They are
        // called one after the other without a file in place, and the last check shows that none
        // was left behind.
        ScopedDbService service({"--fail", "GET=denied"});
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        const QString dir = m_dir->filePath("data");
        QVERIFY(!CreateDatabaseFile(QString(), dir, "X.FDB"));
        QVERIFY(!CreateTablesInDatabase(QString(), dir, "X.FDB"));
        QVERIFY(!DropDatabase(QString(), dir, "X.FDB"));
        QVERIFY(!QFile::exists(dir + "/X.FDB"));
    }

    // A statement of the script that fails is named in the box with the database and the error.
    void failingScriptIsReported()
    {
        ScopedDbService service;
        QVERIFY(service.ok());
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema); // the tables exist already
        QVERIFY(db.ok());
        ScopedScriptedUi ui;
        QVERIFY(!CreateTablesInDatabase(QString(), db.dir(), db.fileName()));
        const QStringList boxes = ui.texts("information");
        // The script stops at its first failure. Since every table exists already, going on would
        // bring a box for one statement after another.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith("Fehler beim Erzeugen der Datenbank "), qPrintable(boxes.first()));
        QVERIFY2(boxes.first().contains(db.fileName()), qPrintable(boxes.first()));
        // The first statement creates a table that is already there, so it is the one that fails
        // and the one the box has to quote.
        QVERIFY2(boxes.first().contains(CreateTables().first()), qPrintable(boxes.first()));
        for (const QString& r : service.requests())
            QVERIFY2(!r.startsWith("CRT"), qPrintable(r));
    }

    // A default row that cannot be inserted is shown with the database, the statement and the
    // error; the next row is still inserted.
    void failingDefaultRowIsReported()
    {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // Asks for the name instead of writing it out, because the row has to collide with the one
        // that InsertDefaultRows() adds. SHIFTID is the primary key, so the second insert of the
        // same name is refused.
        const QString model = StandardTimeModelName();
        {
            ClientDatabase->StartTransaction(transmain);
            TTavQuery q;
            q.SetSQL("insert into tblshift (shiftid) values (:s)");
            q.ParamByName("s").SetString(model);
            q.ExecSQL();
            ClientDatabase->Commit(transmain);
        }
        ScopedScriptedUi ui;
        // The rows go into the database passed first; the text behind it is just the name shown in
        // the box, and here it deliberately differs from the real path. The result is false even
        // though the second row gets in.
        QVERIFY(!InsertDefaultRows(*db.db(), "SERVER/41800:/daten/DB.FDB"));
        const QStringList boxes = ui.texts("information");
        QCOMPARE(boxes.size(), 1);
        // The parts of the box are separated by a carriage return or a bar, and the pattern splits
        // at either. Part 0 is the heading with the database, part 1 the statement and part 2 the
        // error.
        const QStringList lines = boxes.first().split(QRegularExpression("[\\r|]"));
        QCOMPARE(lines.value(0), QString("Fehler beim Anlegen der Standardwerte SERVER/41800:/daten/DB.FDB"));
        QVERIFY2(lines.value(1).startsWith("insert into tblshift"), qPrintable(boxes.first()));
        QVERIFY2(!lines.value(2).isEmpty(), qPrintable(boxes.first()));
        QCOMPARE(rowsOf(db.path(), "select timezoneid, shiftid, holiuse from tbltimezone"),
                 QStringList{"0|" + model + "|2"});
    }

    void scriptCreatesBaseSchema()
    {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        const auto want = expected(false);
        // Counts distinct names: two entries for the same table in kBaseSchema would fall together
        // in the map and give 45.
        QCOMPARE(want.size(), 46);
        compareSchemas(actual(), want);

        // The script makes the tables in the listed order, each followed by its indexes in their
        // listed order.
        QStringList wantOrder, gotOrder;
        // TBLGATE, for example, adds "TABLE TBLGATE" and then "INDEX GATEID ON TBLGATE". A table
        // without indexes has to be skipped, because splitting an empty text gives one empty part
        // and would add an index without a name.
        for (const TableDef& t : kBaseSchema) {
            wantOrder << QString("TABLE ") + t.name;
            if (*t.indexes)
                for (const QString& index : QString(t.indexes).split("; "))
                    wantOrder << "INDEX " + index.section(' ', 0, 0) + " ON " + t.name;
        }
        // Both patterns need the keywords in upper case and a blank after the last name. A
        // statement that fits neither is kept with a question mark in front, so it breaks the
        // comparison below instead of going unnoticed.
        const QRegularExpression table("^CREATE TABLE (\\w+) "), index("^CREATE INDEX (\\w+) ON (\\w+) ");
        for (const QString& sql : CreateTables()) {
            if (const auto m = table.match(sql); m.hasMatch())
                gotOrder << "TABLE " + m.captured(1);
            else if (const auto m = index.match(sql); m.hasMatch())
                gotOrder << "INDEX " + m.captured(1) + " ON " + m.captured(2);
            else
                gotOrder << "? " + sql;
        }
        QCOMPARE(gotOrder, wantOrder);

        // The key of TBLPASSLINE carries the name that the upgrade drops and re-creates.
        TTavQuery q;
        // compareSchemas() does not look at constraint names, so this one is checked separately.
        // The base key is ZELID, LINENO, and the upgraded one starts with PASSID.
        q.SetSQL("select rdb$constraint_name as name from rdb$relation_constraints "
                 "where rdb$relation_name = 'TBLPASSLINE' and rdb$constraint_type = 'PRIMARY KEY'");
        q.Open();
        QCOMPARE(q.FieldByName("NAME").AsString().trimmed(), QString("INTEG_77"));
    }

    // Takes the base schema through every upgrade step. A new step that changes the schema needs
    // the version here raised and its tables entered in kUpgradedTables, and a new table also
    // raises the count.
    void newDatabaseReachesCurrentVersion()
    {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(UpgradeDatabase());
        // The default of 0 stands for a missing entry, so an upgrade that did not store its
        // version fails here with 0 and not with an older number.
        QCOMPARE(GetDefaultInt("DBState", 0), 28);
        const auto want = expected(true);
        // 46 base tables and 12 new ones. The other 9 of the 21 entries in kUpgradedTables replace
        // a base table and do not add to the count.
        QCOMPARE(want.size(), 58);
        compareSchemas(actual(), want);
    }
};

// Runs with a core application and without a display; the boxes that the tests expect are
// collected by ScopedScriptedUi. The moc file has to be included below because the class with
// Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
