/*
 * Builds a new database in two stages, first an empty file and then its tables, indexes and
 * default rows, and can drop a database again. CreateNewDatabase runs the stages in order and
 * drops the file when the second one fails. Each stage, and the drop, first checks the embedded
 * lock folder and then fetches the SYSDBA password, giving up before any attachment when one of
 * them fails. The schema script shares one transaction, while each default row gets its own
 * through execOwn. The standard time model is stored under a name that depends on the language, so
 * the lookup tries several names.
 */
#include "foundation/schema.h"

#include "foundation/database.h"
#include "foundation/dbservice.h"
#include "foundation/embedded.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/translate.h"

#include <functional>

namespace tav {
namespace {

// The engine's name of a database file: like the client database, the folder and file of a path
// go to MakeDatabaseName with the server, so an empty server names the plain local path.
QString databaseName(const QString& server, const QString& path)
{
    // Splits at the last '/': "/data/db/a.fdb" becomes the folder "/data/db" and the file "a.fdb".
    // The slash itself goes to neither part. A path without '/' has no folder to split off and is
    // passed on whole.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0)
        return MakeConnectionString(server, path, DatabaseServerPort);
    return MakeDatabaseName(server, path.left(slash), path.mid(slash + 1), DatabaseServerPort);
}

// Runs one statement in a transaction of its own on a direct attachment; throws EDatabaseError.
void execOwn(TTavBaseDatabase& db, const QString& sql, const std::function<void(TTavQuery&)>& bind = {})
{
    // The transaction is declared before the query, so the query is destroyed first and never
    // outlives the transaction it points to.
    TTavTransaction t(&db);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(sql);
    // The binder looks parameters up by name, so it can run only after the SQL that names them is
    // set. Statements without parameters leave it empty, and calling an empty std::function would
    // throw.
    if (bind)
        bind(q);
    q.ExecSQL();
    q.Close();
    // Reached only when the statement succeeded; an exception from ExecSQL leaves the function
    // without a commit.
    t.Commit();
}

} // namespace

// Returns the schema script as single statements without terminators, because
// CreateTablesInDatabase executes them one at a time and in list order. Every index stands after
// its table and must stay there. An index name is used once in the whole script, which is why the
// same column has numbered names, such as ZELID and ZELID1 to ZELID10; a new index needs a name
// not yet in the list. No foreign keys are declared, so the engine does not check links such as
// PERSID or SHIFTID between tables. InsertDefaultRows depends on the column names of TBLSHIFT and
// TBLTIMEZONE.
QStringList CreateTables()
{
    // Text columns take the database's default character set NONE (CP1252 bytes). The primary
    // key of TBLPASSLINE is named INTEG_77 because the schema upgrade drops and re-creates it
    // under that name.
    return {
        QStringLiteral("CREATE TABLE TBLALARM (ZELID VARCHAR(50), ZELNO INTEGER, INPUT VARCHAR(1), PORTNO INTEGER, "
                       "ALARMTIME TIMESTAMP, ACTIONFIELD VARCHAR(50), USERID VARCHAR(50), STATION VARCHAR(50))"),
        QStringLiteral("CREATE INDEX ALARMTIME ON TBLALARM (ALARMTIME)"),
        QStringLiteral("CREATE INDEX ZELID ON TBLALARM (ZELID, ZELNO, INPUT, PORTNO)"),
        QStringLiteral("CREATE INDEX USERID ON TBLALARM (USERID)"),
        QStringLiteral("CREATE TABLE TBLALARMPROT (ZELID VARCHAR(50), COUNTER INTEGER, DATEFIELD TIMESTAMP, LINIE "
                       "INTEGER, TEXT VARCHAR(50))"),
        QStringLiteral("CREATE TABLE TBLDATETIME (NUMBER INTEGER NOT NULL, SUMMERSTART TIMESTAMP, SUMMEREND TIMESTAMP, "
                       "MINUTES INTEGER, AUTOCALC VARCHAR(1), USESUMMERTIME VARCHAR(1), PRIMARY KEY (NUMBER))"),
        QStringLiteral("CREATE TABLE TBLDEFAULTS (KEYFIELD VARCHAR(50) NOT NULL, VALUEFIELD VARCHAR(255), PRIMARY KEY "
                       "(KEYFIELD))"),
        QStringLiteral("CREATE TABLE TBLEMAIL (USERNAME VARCHAR(50) NOT NULL, SERVER VARCHAR(50), PORT INTEGER, LOGIN "
                       "VARCHAR(1), EMAILUSER VARCHAR(50), EMAILPASSWORD VARCHAR(50), SENDER VARCHAR(50), MAILTO "
                       "VARCHAR(50), PRIMARY KEY (USERNAME))"),
        QStringLiteral("CREATE TABLE TBLEVENT (PERSID VARCHAR(50) NOT NULL, DATEFIELD TIMESTAMP NOT NULL, EVENT "
                       "INTEGER, REMARK VARCHAR(255), AUTOGEN VARCHAR(1), PRIMARY KEY (PERSID, DATEFIELD))"),
        QStringLiteral("CREATE INDEX PERSID ON TBLEVENT (PERSID)"),
        QStringLiteral(
            "CREATE TABLE TBLFUNCTION (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, FUNCTIONID INTEGER NOT "
            "NULL, FUNCTIONFIELD VARCHAR(50), EXLUSION1 INTEGER, EXLUSION2 INTEGER, EXLUSION3 INTEGER, EXLUSION4 "
            "INTEGER, EXLUSION5 INTEGER, EXLUSION6 INTEGER, EXLUSION7 INTEGER, EXLUSION8 INTEGER, EXLUSION9 INTEGER, "
            "EXLUSION10 INTEGER, EXLUSION11 INTEGER, EXLUSION12 INTEGER, EXLUSION13 INTEGER, EXLUSION14 INTEGER, "
            "EXLUSION15 INTEGER, EXLUSION16 INTEGER, PRIMARY KEY (ZELID, GATEID, FUNCTIONID))"),
        QStringLiteral("CREATE TABLE TBLGATE (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, GATENAME "
                       "VARCHAR(28), PRIMARY KEY (ZELID, GATEID))"),
        QStringLiteral("CREATE INDEX GATEID ON TBLGATE (GATEID)"),
        QStringLiteral("CREATE TABLE TBLGATELINEATTRIB (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, "
                       "FUNCTIONID INTEGER NOT NULL, LINEID INTEGER NOT NULL, ATTRIB1 VARCHAR(1), ATTRIB2 VARCHAR(1), "
                       "ATTRIB3 VARCHAR(1), ATTRIB4 VARCHAR(1), ATTRIB5 VARCHAR(1), ATTRIB6 VARCHAR(1), ATTRIB7 "
                       "VARCHAR(1), ATTRIB8 VARCHAR(1), PRIMARY KEY (ZELID, GATEID, FUNCTIONID, LINEID))"),
        QStringLiteral("CREATE TABLE TBLGATEPERS (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, RELTYPE INTEGER "
                       "NOT NULL, PERSID VARCHAR(50) NOT NULL, PRIMARY KEY (ZELID, GATEID, RELTYPE, PERSID))"),
        QStringLiteral("CREATE INDEX PERSIX ON TBLGATEPERS (RELTYPE, PERSID)"),
        QStringLiteral(
            "CREATE TABLE TBLGATEPERSFUNC (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, RELTYPE INTEGER NOT "
            "NULL, PERSID VARCHAR(50) NOT NULL, KEYVAL INTEGER NOT NULL, FUNCTIONID INTEGER NOT NULL, FUNCTIONNAME "
            "VARCHAR(50), PRIMARY KEY (ZELID, GATEID, RELTYPE, PERSID, KEYVAL, FUNCTIONID))"),
        QStringLiteral("CREATE INDEX FUNCIDIX ON TBLGATEPERSFUNC (ZELID, GATEID, FUNCTIONID)"),
        QStringLiteral("CREATE INDEX PERSIX1 ON TBLGATEPERSFUNC (RELTYPE, PERSID)"),
        QStringLiteral("CREATE TABLE TBLGATEPERSSHIFT (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, RELTYPE "
                       "INTEGER NOT NULL, PERSID VARCHAR(50) NOT NULL, SHIFTID VARCHAR(50) NOT NULL, PRIMARY KEY "
                       "(ZELID, GATEID, RELTYPE, PERSID, SHIFTID))"),
        QStringLiteral("CREATE INDEX PERSIX2 ON TBLGATEPERSSHIFT (RELTYPE, PERSID)"),
        QStringLiteral("CREATE INDEX SHIFTID ON TBLGATEPERSSHIFT (SHIFTID)"),
        QStringLiteral("CREATE TABLE TBLHOLIDAY (HOLIDAYID VARCHAR(50) NOT NULL, STARTDATE TIMESTAMP, ENDDATE "
                       "TIMESTAMP, PRIMARY KEY (HOLIDAYID))"),
        QStringLiteral("CREATE INDEX STARTEND ON TBLHOLIDAY (STARTDATE, ENDDATE)"),
        QStringLiteral(
            "CREATE TABLE TBLZEL (ZELID VARCHAR(50) NOT NULL, TYPEFIELD VARCHAR(50), VERSION VARCHAR(50), ZONEID "
            "VARCHAR(50), ADDRESS INTEGER, SINGLE VARCHAR(1), SERIAL VARCHAR(50), PRIMARY KEY (ZELID))"),
        QStringLiteral("CREATE INDEX ADDRESS ON TBLZEL (ADDRESS)"),
        QStringLiteral("CREATE INDEX ZONEID ON TBLZEL (ZONEID)"),
        QStringLiteral("CREATE TABLE TBLZELEVENTS (ZELID VARCHAR(50), FUNCTIONFIELD INTEGER, TYPEFIELD INTEGER, "
                       "FUNCTIONNAME VARCHAR(50), KEYCODE VARCHAR(50))"),
        QStringLiteral("CREATE INDEX ZELID1 ON TBLZELEVENTS (ZELID)"),
        QStringLiteral(
            "CREATE TABLE TBLZELEVENTSSHIFT (ZELID VARCHAR(50) NOT NULL, FUNCTIONFIELD INTEGER NOT NULL, TYPEFIELD "
            "INTEGER NOT NULL, SHIFTID VARCHAR(50), PRIMARY KEY (ZELID, FUNCTIONFIELD, TYPEFIELD))"),
        QStringLiteral("CREATE INDEX ZELID2 ON TBLZELEVENTSSHIFT (ZELID)"),
        QStringLiteral("CREATE TABLE TBLZELFILES (ZELID VARCHAR(50) NOT NULL, FILENAME VARCHAR(30) NOT NULL, THEFILE "
                       "BLOB, PRIMARY KEY (ZELID, FILENAME))"),
        QStringLiteral("CREATE TABLE TBLZELNOTREADY (ZELID VARCHAR(50) NOT NULL, PRIMARY KEY (ZELID))"),
        QStringLiteral("CREATE INDEX ZELID3 ON TBLZELNOTREADY (ZELID)"),
        QStringLiteral("CREATE TABLE TBLZELSYNC (ZELID VARCHAR(50) NOT NULL, LASTSYNC TIMESTAMP, LASTPROTOCOL "
                       "TIMESTAMP, LASTPROTOCOLNR INTEGER, PRIMARY KEY (ZELID))"),
        QStringLiteral("CREATE TABLE TBLKEY (KEYNR VARCHAR(50) NOT NULL, PERSID VARCHAR(50), KEYTYPE INTEGER, KEYSTATE "
                       "INTEGER, VALIDNR INTEGER, PRIMARY KEY (KEYNR))"),
        QStringLiteral("CREATE INDEX PERSID1 ON TBLKEY (PERSID)"),
        QStringLiteral("CREATE TABLE TBLLCKCOLLECT (LOCKSINCE TIMESTAMP)"),
        QStringLiteral("CREATE TABLE TBLLCKDIALOG (DIALOGNAME VARCHAR(50) NOT NULL, DLGLOCKED VARCHAR(1), COMPUTERNAME "
                       "VARCHAR(255), PRIMARY KEY (DIALOGNAME))"),
        QStringLiteral("CREATE TABLE TBLLCKPASS (LOCKSINCE TIMESTAMP)"),
        QStringLiteral(
            "CREATE TABLE TBLLINE (ZELID VARCHAR(50) NOT NULL, GATEID INTEGER NOT NULL, LINENO INTEGER NOT NULL, "
            "LINENAME VARCHAR(50), EVENT INTEGER, DRIVER VARCHAR(50), PRIMARY KEY (ZELID, GATEID, LINENO))"),
        QStringLiteral("CREATE INDEX GATEID1 ON TBLLINE (GATEID)"),
        QStringLiteral("CREATE INDEX ZELID4 ON TBLLINE (ZELID)"),
        QStringLiteral("CREATE INDEX ZELIDLINE ON TBLLINE (ZELID, LINENO)"),
        QStringLiteral("CREATE TABLE TBLLOG (ZELID VARCHAR(50), USERNAME VARCHAR(50), EVTTYPE INTEGER, ACTIONFIELD "
                       "INTEGER, DATEFIELD TIMESTAMP)"),
        QStringLiteral("CREATE INDEX ZELID5 ON TBLLOG (ZELID)"),
        QStringLiteral("CREATE TABLE TBLMODEM (NAME VARCHAR(50) NOT NULL, NUMMER VARCHAR(50), CALLBACK VARCHAR(1), "
                       "CALLBACKNR VARCHAR(50), AMTSHOLUNG VARCHAR(50), INISTR VARCHAR(50), PULSE VARCHAR(50), "
                       "ATSTRING VARCHAR(255), PRIMARY KEY (NAME))"),
        QStringLiteral("CREATE INDEX NUMMER ON TBLMODEM (NUMMER)"),
        QStringLiteral("CREATE TABLE TBLNETWORK (ZONEID VARCHAR(50) NOT NULL, LOCALPORT INTEGER, PORT VARCHAR(50), "
                       "RPCSERVER VARCHAR(255), SERIAL VARCHAR(20), PRIMARY KEY (ZONEID))"),
        QStringLiteral("CREATE INDEX PORT ON TBLNETWORK (PORT)"),
        QStringLiteral("CREATE TABLE TBLNODEPORT (ID INTEGER NOT NULL, ZELID VARCHAR(50), ZELNO INTEGER, INPUT "
                       "VARCHAR(1), PORTNO INTEGER, PRIMARY KEY (ID))"),
        QStringLiteral("CREATE INDEX ZELID6 ON TBLNODEPORT (ZELID, ZELNO, INPUT, PORTNO)"),
        QStringLiteral("CREATE INDEX NODEZELID ON TBLNODEPORT (ID, ZELID, ZELNO, INPUT, PORTNO)"),
        QStringLiteral("CREATE TABLE TBLNODES (ID INTEGER NOT NULL, NODEPARENT INTEGER, NODETEXT VARCHAR(50), "
                       "NODEIMAGEPATH VARCHAR(255), RECTYPE INTEGER, HCTRL INTEGER, HINFO INTEGER, PRIMARY KEY (ID))"),
        QStringLiteral("CREATE INDEX ID ON TBLNODES (ID)"),
        QStringLiteral("CREATE INDEX PARENT ON TBLNODES (NODEPARENT, ID)"),
        QStringLiteral("CREATE TABLE TBLORGANISATION (NAME VARCHAR(50), STREET VARCHAR(50), CITY VARCHAR(50), ZIP "
                       "VARCHAR(10), COUNTRY VARCHAR(50), OBJECT VARCHAR(50))"),
        QStringLiteral("CREATE TABLE TBLPASS (PASSID VARCHAR(50) NOT NULL, PASSTYPE INTEGER, ACCESSCOUNT INTEGER, "
                       "LASTSYNC TIMESTAMP, PRIMARY KEY (PASSID))"),
        QStringLiteral("CREATE INDEX PASSID ON TBLPASS (PASSID)"),
        QStringLiteral(
            "CREATE TABLE TBLPASSLINE (ZELID VARCHAR(50) NOT NULL, LINENO INTEGER NOT NULL, PASSID VARCHAR(50), EVENT "
            "INTEGER, DURATION INTEGER, CONSTRAINT INTEG_77 PRIMARY KEY (ZELID, LINENO))"),
        QStringLiteral("CREATE INDEX ZELID7 ON TBLPASSLINE (ZELID)"),
        QStringLiteral("CREATE INDEX PASSID1 ON TBLPASSLINE (PASSID)"),
        QStringLiteral(
            "CREATE TABLE TBLPASSPERS (PASSID VARCHAR(50) NOT NULL, PERSID VARCHAR(50) NOT NULL, TYPEFIELD INTEGER NOT "
            "NULL, EVENT INTEGER, TIMESTAMPFIELD TIMESTAMP, PRIMARY KEY (PASSID, PERSID, TYPEFIELD))"),
        QStringLiteral("CREATE INDEX PASSID2 ON TBLPASSPERS (PASSID)"),
        QStringLiteral("CREATE INDEX PERSID2 ON TBLPASSPERS (PERSID)"),
        QStringLiteral("CREATE TABLE TBLPERSIMG (PERSID VARCHAR(50) NOT NULL, IMG BLOB, PRIMARY KEY (PERSID))"),
        QStringLiteral("CREATE INDEX PERSID3 ON TBLPERSIMG (PERSID)"),
        QStringLiteral("CREATE TABLE TBLPERSON (PERSID VARCHAR(50) NOT NULL, FIRSTNAME VARCHAR(50), LASTNAME "
                       "VARCHAR(50), ENTRYDATE TIMESTAMP, EXITDATE TIMESTAMP, PGROUPID VARCHAR(50), REMARK "
                       "VARCHAR(255), USEDATES VARCHAR(1), PRIMARY KEY (PERSID))"),
        QStringLiteral("CREATE INDEX LASTNAME ON TBLPERSON (LASTNAME)"),
        QStringLiteral("CREATE INDEX PGROUPID ON TBLPERSON (PGROUPID, PERSID)"),
        QStringLiteral("CREATE TABLE TBLPGROUP (PGROUPID VARCHAR(50) NOT NULL, PRIMARY KEY (PGROUPID))"),
        QStringLiteral("CREATE TABLE TBLPORTDEF (ZELID VARCHAR(50) NOT NULL, ZELNO INTEGER NOT NULL, INPUT VARCHAR(1) "
                       "NOT NULL, PORTNO INTEGER NOT NULL, PORTNAME VARCHAR(50), WATCHED VARCHAR(1), INVERSE "
                       "VARCHAR(1), CONFIGURE VARCHAR(1), PERMANENT VARCHAR(1), DURATION INTEGER, TRISTATE VARCHAR(1), "
                       "SECONDPORT INTEGER, FIRSTALARM INTEGER, SECONDALARM INTEGER, ALARMSTATE INTEGER, RESETALARM "
                       "INTEGER, IMAGEPATH VARCHAR(255), PLAYFIRSTSOUND VARCHAR(1), PLAYSECONDSOUND VARCHAR(1), "
                       "CANCLICK VARCHAR(1), SATUS INTEGER, EMAILFIRST VARCHAR(1), EMAILSECOND VARCHAR(1), PROTDATA "
                       "VARCHAR(1), PORTDATALINE INTEGER, PRIMARY KEY (ZELID, ZELNO, INPUT, PORTNO))"),
        QStringLiteral("CREATE INDEX ZELID8 ON TBLPORTDEF (ZELID)"),
        QStringLiteral("CREATE INDEX WATCHED ON TBLPORTDEF (WATCHED, ZELID)"),
        QStringLiteral("CREATE TABLE TBLPORTEMAIL (ZELID VARCHAR(50) NOT NULL, ZELNO INTEGER NOT NULL, INPUT "
                       "VARCHAR(1) NOT NULL, PORTNO INTEGER NOT NULL, EMAILTYPE INTEGER NOT NULL, SUBJECT VARCHAR(50), "
                       "MEMO VARCHAR(10000), PRIMARY KEY (ZELID, ZELNO, INPUT, PORTNO, EMAILTYPE))"),
        QStringLiteral("CREATE INDEX ZELID9 ON TBLPORTEMAIL (ZELID)"),
        QStringLiteral("CREATE TABLE TBLPROTOKOLL (ZELID VARCHAR(50) NOT NULL, COUNTER INTEGER NOT NULL, DATEFIELD "
                       "TIMESTAMP, PERSID VARCHAR(50), ACTIONFIELD VARCHAR(50), LINIE INTEGER, KEYFIELD VARCHAR(50), "
                       "DUMMY VARCHAR(1), PRIMARY KEY (ZELID, COUNTER))"),
        QStringLiteral("CREATE INDEX ACTIONINDEX ON TBLPROTOKOLL (ACTIONFIELD)"),
        QStringLiteral("CREATE INDEX DATEINDEX ON TBLPROTOKOLL (DATEFIELD)"),
        QStringLiteral("CREATE INDEX KEYINDEX ON TBLPROTOKOLL (KEYFIELD)"),
        QStringLiteral("CREATE INDEX PERSID4 ON TBLPROTOKOLL (PERSID)"),
        QStringLiteral("CREATE INDEX UID ON TBLPROTOKOLL (ZELID, LINIE, KEYFIELD, COUNTER)"),
        QStringLiteral(
            "CREATE TABLE TBLSHIFT (SHIFTID VARCHAR(50) NOT NULL, WD1 VARCHAR(1), WD2 VARCHAR(1), WD3 VARCHAR(1), WD4 "
            "VARCHAR(1), WD5 VARCHAR(1), WD6 VARCHAR(1), WD7 VARCHAR(1), PRIMARY KEY (SHIFTID))"),
        QStringLiteral("CREATE TABLE TBLSHIFTHOLIDAY (SHIFTID VARCHAR(50) NOT NULL, HOLIDAYID VARCHAR(50) NOT NULL, "
                       "PRIMARY KEY (SHIFTID, HOLIDAYID))"),
        QStringLiteral("CREATE TABLE TBLTIMEZONE (TIMEZONEID INTEGER NOT NULL, SHIFTID VARCHAR(50), STARTFIELD "
                       "TIMESTAMP, ENDFIELD TIMESTAMP, WD1 VARCHAR(1), WD2 VARCHAR(1), WD3 VARCHAR(1), WD4 VARCHAR(1), "
                       "WD5 VARCHAR(1), WD6 VARCHAR(1), WD7 VARCHAR(1), HOLIUSE INTEGER, PRIMARY KEY (TIMEZONEID))"),
        QStringLiteral("CREATE INDEX SHIFTID1 ON TBLTIMEZONE (SHIFTID)"),
        QStringLiteral("CREATE TABLE TBLTIMEZONEHOLIDAY (TIMEZONEID INTEGER NOT NULL, HOLIDAYID VARCHAR(50) NOT NULL, "
                       "PRIMARY KEY (TIMEZONEID, HOLIDAYID))"),
        QStringLiteral(
            "CREATE TABLE TBLTODO (ZELID VARCHAR(50) NOT NULL, ACTIONFIELD INTEGER NOT NULL, DESCRIPTION VARCHAR(50), "
            "SUBMITTED TIMESTAMP, PARAMETERFIELD VARCHAR(50), PRIMARY KEY (ZELID, ACTIONFIELD))"),
        QStringLiteral("CREATE INDEX ZELID10 ON TBLTODO (ZELID)"),
        QStringLiteral("CREATE TABLE TBLUSER (USERNAME VARCHAR(50) NOT NULL, PASSWORDFIELD VARCHAR(50), EMAIL "
                       "VARCHAR(100), PRIMARY KEY (USERNAME))"),
        QStringLiteral("CREATE TABLE TBLUSERRIGHTS (USERNAME VARCHAR(50) NOT NULL, RIGHTFIELD VARCHAR(50) NOT NULL, "
                       "ENABLED VARCHAR(1), PRIMARY KEY (USERNAME, RIGHTFIELD))"),
    };
}

// Makes the file only, without tables. False means that the lock folder check failed, no password
// was available or the engine refused; only the last case shows a message here. CreateNewDatabase
// relies on false to know that there is no file of its own to drop.
bool CreateDatabaseFile(const QString& server, const QString& dir, const QString& fileName)
{
    if (!CheckEmbeddedLockFolder(server, JoinPath(dir, fileName)))
        return false;
    const QString password = GetSysdbaPassword(server);
    // An empty password counts as "not available", so no attachment is tried with it.
    if (password.isEmpty())
        return false;
    try {
        TTavBaseDatabase db;
        db.CreateDatabase(MakeDatabaseName(server, dir, fileName, DatabaseServerPort), password, 4096);
        // The creating attachment is closed here because CreateTablesInDatabase opens the file
        // again with an attachment of its own.
        db.Close();
    }
    catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("Fehler %"), e.message());
        return false;
    }
    return true;
}

namespace {
// The Windows language id of German (Germany), 0x0407. The comparison is exact, so another German
// id, such as 3079 for Austria, gets the non-German name.
constexpr int kGermanLanguage = 1031;
// These names are stored as the SHIFTID of the default row, so they are data and not just display
// text. Changing one would keep FindStandardTimeModel from recognising it in databases that
// already hold the old name.
const QString kStandardModelGerman = QStringLiteral("immer");
const QString kStandardModelOther = QStringLiteral("always");
} // namespace

// Chooses between two names only: 1031 gives "immer", every other id gives "always", whatever
// language it stands for.
QString StandardTimeModelName(int languageId)
{
    return languageId == kGermanLanguage ? kStandardModelGerman : kStandardModelOther;
}

// Asks for the text language at each call, so the result can differ from the name a database was
// created with. Use FindStandardTimeModel to find the model in an existing database.
QString StandardTimeModelName() { return StandardTimeModelName(TextLanguageId()); }

// Finds the standard time model among the names of an existing database, which may have been
// created under another language. The result is the entry as spelled in shiftNames, so it can be
// used as a key; it is an empty string when nothing matches, also for an empty list.
QString FindStandardTimeModel(const QStringList& shiftNames)
{
    const QString own = StandardTimeModelName();
    // The order is the priority: the name for the current language, then the other one of the
    // fixed pair, then the translation of "immer", which covers a model named in a third language.
    // A translation equal to one of the first two only repeats a search that has already failed.
    const QStringList candidates{own, own == kStandardModelGerman ? kStandardModelOther : kStandardModelGerman,
                                 TranslateText(kStandardModelGerman)};
    // Candidates form the outer loop so that their priority beats the order of the list. With
    // language 1031 and the names "Always", "IMMER", the first pass looks for "immer" and returns
    // "IMMER", although "Always" stands earlier.
    for (const QString& candidate : candidates)
        for (const QString& name : shiftNames)
            if (name.compare(candidate, Qt::CaseInsensitive) == 0)
                return name;
    return {};
}

// Needs an open database whose tables are already committed. The parameter databaseName serves
// only the error message and hides the function of the same name above. Returns false when at
// least one row failed; the rows that succeeded stay, since each has been committed by itself. On
// a database that already has these rows, both inserts fail on their primary keys.
bool InsertDefaultRows(TTavBaseDatabase& database, const QString& databaseName)
{
    // The standard time model: every day, one range from 00:00 to 00:00 (the whole day), not on
    // the listed holidays.
    const QString shift = StandardTimeModelName();
    // Pairs a statement with the function that fills its parameters, so one loop can run and
    // report all rows alike.
    struct Row {
        QString sql;
        std::function<void(TTavQuery&)> bind;
    };
    // The binders capture shift by reference, so the list must not outlive this function. Both
    // rows use the same shift value, which is what ties the time range to its model. The model
    // comes first, before the range that refers to it.
    const QList<Row> rows = {
        {QStringLiteral("insert into tblshift (shiftid, wd1, wd2, wd3, wd4, wd5, wd6, wd7) "
                        "values (:shiftid, :wd1, :wd2, :wd3, :wd4, :wd5, :wd6, :wd7)"),
         [&](TTavQuery& q) {
             q.ParamByName(QStringLiteral("shiftid")).SetString(shift);
             // Builds the names wd1 to wd7, which must match the parameters in the SQL above; the
             // same holds for the second row.
             for (int d = 1; d <= 7; ++d)
                 q.ParamByName(QStringLiteral("wd%1").arg(d)).SetBoolean(true);
         }},
        {QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, "
                        "wd1, wd2, wd3, wd4, wd5, wd6, wd7, holiuse) values (:timezoneid, :shiftid, :startfield, "
                        ":endfield, :wd1, :wd2, :wd3, :wd4, :wd5, :wd6, :wd7, :holiuse)"),
         [&](TTavQuery& q) {
             // The key is fixed and not generated, so this row takes the id 0 and there can be
             // only one such row.
             q.ParamByName(QStringLiteral("timezoneid")).SetInteger(0);
             q.ParamByName(QStringLiteral("shiftid")).SetString(shift);
             // A TDateTime counts days, with the time of day as the fraction (0.5 would be noon),
             // so 0.0 carries the time 00:00. Start and end are deliberately equal here.
             q.ParamByName(QStringLiteral("startfield")).SetDateTime(TDateTime(0.0));
             q.ParamByName(QStringLiteral("endfield")).SetDateTime(TDateTime(0.0));
             for (int d = 1; d <= 7; ++d)
                 q.ParamByName(QStringLiteral("wd%1").arg(d)).SetBoolean(true);
             q.ParamByName(QStringLiteral("holiuse")).SetInteger(2);
         }},
    };
    bool ok = true;
    for (const Row& row : rows) {
        try {
            // A transaction for each row keeps a failure of one from undoing the other.
            execOwn(database, row.sql, row.bind);
        }
        catch (const EDatabaseError& e) {
            // The three values are joined with '|' in the order of the three placeholders:
            // database, statement, engine message.
            ShowInfo(QStringLiteral("Fehler beim Anlegen der Standardwerte %|%|%"),
                     databaseName + QLatin1Char('|') + row.sql + QLatin1Char('|') + e.message());
            ok = false; // the next row is still tried
        }
    }
    return ok;
}

// Fills a file that CreateDatabaseFile has made. The script runs and is committed on a first
// attachment, the default rows follow on a second, and the service protects the file last. False
// can therefore also mean that the tables exist but the file could not be protected. The file is
// not removed here; that is up to the caller.
bool CreateTablesInDatabase(const QString& server, const QString& dir, const QString& fileName)
{
    if (!CheckEmbeddedLockFolder(server, JoinPath(dir, fileName)))
        return false;
    const QString password = GetSysdbaPassword(server);
    if (password.isEmpty())
        return false;
    const QString name = MakeDatabaseName(server, dir, fileName, DatabaseServerPort);
    const QString failed = QStringLiteral("Fehler beim Erzeugen der Datenbank %|%|%");

    {
        // The whole script runs in one transaction of its own: a failing statement leaves no
        // half of it behind.
        TTavBaseDatabase db;
        // Remembers the statement being run for the error message. It lives outside the try block
        // so that the handler can still read it, and it is empty when opening the database fails.
        QString statement;
        try {
            db.Open(name, password);
            TTavTransaction t(&db);
            t.StartTransaction();
            for (const QString& sql : CreateTables()) {
                statement = sql;
                // A fresh query for every statement is destroyed at the end of each pass, so none
                // is left on the transaction when it commits.
                TTavQuery q;
                q.SetTransaction(&t);
                q.SetSQL(sql);
                q.ExecSQL();
            }
            // Cleared so that an error from the commit is not reported against the last statement,
            // which did run.
            statement.clear();
            t.Commit();
            db.Close();
        }
        catch (const EDatabaseError& e) {
            ShowInfo(failed, name + QLatin1Char('|') + statement + QLatin1Char('|') + e.message());
            return false;
        }
    }
    {
        // The first attachment has ended with its block, so the default rows are written through a
        // new one that finds the tables committed.
        TTavBaseDatabase db;
        try {
            db.Open(name, password);
        }
        catch (const EDatabaseError& e) {
            // The two separators in a row keep an empty statement in the middle, so the engine
            // message stays the third value.
            ShowInfo(failed, name + QLatin1Char('|') + QLatin1Char('|') + e.message());
            return false;
        }
        // The result is not used: a default row that fails has already been reported, and creation
        // goes on without it.
        InsertDefaultRows(db, name);
        db.Close();
    }
    // The service protects the new file; when it cannot, the database is not ready for use.
    return ProtectDatabaseFile(server, JoinPath(dir, fileName));
}

// Drops through the engine, with the service on both sides: the service opens the file, the engine
// drops it over a direct attachment, then the service is told that it is gone. Returns true once
// the engine's drop has succeeded.
bool DropDatabase(const QString& server, const QString& dir, const QString& fileName)
{
    if (!CheckEmbeddedLockFolder(server, JoinPath(dir, fileName)))
        return false;
    const QString password = GetSysdbaPassword(server);
    if (password.isEmpty())
        return false;
    QString path = JoinPath(dir, fileName);
    // Must come before the attachment. When it fails, nothing has been opened, so there is nothing
    // to close again.
    if (!OpenDatabaseFile(server, path))
        return false;
    try {
        // Declared inside the try block, so the attachment object is destroyed before the service
        // is called to close or drop the file.
        TTavBaseDatabase db;
        // Uses path as it stands after OpenDatabaseFile, split again into folder and file by
        // databaseName. The later service calls build the path anew from dir and fileName instead.
        db.Open(databaseName(server, path), password);
        db.DropDatabase();
    }
    catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("Fehler %"), e.message());
        // The service opened the file for this drop: it is closed again, not left open.
        CloseDatabaseFile(server, JoinPath(dir, fileName));
        return false;
    }
    // Runs only after the engine's drop succeeded; the error path above closes the file instead,
    // because it still exists. The result of this call does not change the return value.
    DropDatabaseFile(server, JoinPath(dir, fileName));
    return true;
}

// Runs both stages and returns true only when the tables are in place and the service has
// protected the file.
bool CreateNewDatabase(const QString& server, const QString& dir, const QString& fileName)
{
    // A file that could not be created (it may exist and belong to an installation) is never
    // touched: only the file made here is dropped again when the script fails.
    if (!CreateDatabaseFile(server, dir, fileName))
        return false;
    if (!CreateTablesInDatabase(server, dir, fileName)) {
        // Also reached when the tables were created but the file could not be protected, so an
        // unprotected database is dropped too. The result of the drop is ignored: the caller gets
        // false either way, and a file may remain if the drop fails.
        DropDatabase(server, dir, fileName);
        return false;
    }
    return true;
}

} // namespace tav
