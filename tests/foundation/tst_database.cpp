// The database layer on a fresh embedded database: numbered transactions, parameters, text bytes,
// tables opened by name, and row locks between two processes.
#include "foundation/database.h"
#include "foundation/embedded.h"
#include "foundation/loadguard/loadguard.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"
#include "tests/support/scopedhook.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/testdbservice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <ibase.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <iostream>
#include <link.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tav;
using tav::test::ScopedTimeZone;
using namespace tav::test;

namespace {

// Texts of the warnings shown, line breaks as "|" again.
QStringList warnings(const ScriptedUiServices& ui)
{
    QStringList out;
    for (const QString& t : ui.texts(QStringLiteral("warning")))
        out << QString(t).replace(QChar(13), QLatin1Char('|'));
    return out;
}

int countRows(int transaction, const QString& sql)
{
    TTavQuery q;
    q.SetTransactionIndex(transaction);
    q.SetSQL(sql);
    q.Open();
    return q.RecordCount();
}

// Child process: holds a row lock on T_LOCK id 1 in a no-wait transaction until its standard
// input closes (or 20 s pass), then rolls back.
int lockChild(const QString& path)
{
    PrepareTestEngine();
    TTavBaseDatabase db;
    try {
        db.Open(path, QStringLiteral("masterkey"));
        TTavTransaction t(&db, TTavTransaction::NoWait);
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("UPDATE T_LOCK SET NAME = :n WHERE ID = 1"));
        q.ParamByName(QStringLiteral("n")).SetString(QStringLiteral("child"));
        q.ExecSQL();
        std::printf("LOCKED\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        t.Rollback();
    } catch (const EDatabaseError& e) {
        std::printf("ERROR %s\n", e.what());
        return 1;
    }
    return 0;
}

// The file name of the loaded ICU library of the given kind ("libicuuc.so."), empty when none is
// loaded (the platform library links the installed ICU).
QString loadedIcu(const char* kind)
{
    struct Search {
        const char* kind;
        QString name;
    } search{kind, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const QString name = QFileInfo(QFile::decodeName(info->dlpi_name ? info->dlpi_name : "")).fileName();
            if (name.startsWith(QLatin1String(s->kind)))
                s->name = name;
            return 0;
        },
        &search);
    return search.name;
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private slots:
    void transactionIndexBinding_data();
    void transactionIndexBinding();
    void numberedTransactionsAreIndependent();
    void transactionErrorsShowTheirTexts();
    void namedParameters();
    void queryRunAgainAndAgain();
    void queryRunRepeatedWithNewValues();
    void cp1252BytesRoundTrip();
    void internationalCharacterSets_data();
    void internationalCharacterSets();
    void valueTypesRoundTrip();
    void tableOpensWithPrimaryOrNamedIndex();
    void findKey_data();
    void findKey();
    void findKeyErrors();
    void tableEditInsertDeleteByKey();
    void tableWithoutPrimaryKeyEditsByDbKey();
    void openErrorsShowWarnings();
    void secondProcessLockFailsAtOnce();
    void createAndDropDatabase();
    void serviceManagerBackup();
    void fatalConnectFailureLeavesTheEndToTheCaller();
    void embeddedEngineFoldersMustBeOurOwn();
    void libraryGuardAnswersOnlyIcuNamesNobodyInstalled();
    void timestampTextsOfTheSummerTimeSundays();
    void queryHelperBindsAndIterates();
    void queryHelperRunsOnAnyTransaction();
    void scopedTransactionRollsBackUnlessCommitted();
    void scopedTransactionReportsARefusedCommit();
    void nestedScopeJoinsTheOuterTransaction_data();
    void nestedScopeJoinsTheOuterTransaction();
    void savepointsNest();
    void queryHelperStatementsStayWithTheTransaction();
    void textThatCp1252CannotHoldIsRefused_data();
    void textThatCp1252CannotHoldIsRefused();
    void overlongTextParameterIsRefused();
    void lostConnectionIsAttachedAgain();
    void lockWaitEndsWithTheConcurrentChangeMessage();
};

void TestDatabase::transactionIndexBinding_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("14") << 14 << 14;
    QTest::newRow("15") << 15 << 0;
    QTest::newRow("255") << 255 << 0;
}

void TestDatabase::transactionIndexBinding()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    TTavQuery q;
    q.SetTransactionIndex(value);
    QCOMPARE(q.TransactionIndex(), expected);
    QCOMPARE(q.Transaction(), tdb.db()->Transaction(expected));
    TTavTable t;
    t.SetTransactionIndex(value);
    QCOMPARE(t.Transaction(), tdb.db()->Transaction(expected));
}

void TestDatabase::numberedTransactionsAreIndependent()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_IND (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"));
    TTavClientDatabase* db = tdb.db();
    for (int i = 0; i < TransactionCount; ++i) {
        db->StartTransaction(i);
        QVERIFY(db->InTransaction(i));
    }
    // Each transaction inserts its own row.
    for (int i = 0; i < TransactionCount; ++i) {
        TTavQuery q;
        q.SetTransactionIndex(i);
        q.SetSQL(QStringLiteral("INSERT INTO T_IND (ID, NAME) VALUES (:id, :name)"));
        q.ParamByName(QStringLiteral("id")).SetInteger(i);
        q.ParamByName(QStringLiteral("name")).SetString(QStringLiteral("t%1").arg(i));
        q.ExecSQL();
    }
    // Uncommitted rows are seen only by their own transaction.
    QCOMPARE(countRows(7, QStringLiteral("SELECT * FROM T_IND")), 1);
    // Commit the even ones, roll back the odd ones: only the even rows stay.
    for (int i = 0; i < TransactionCount; ++i) {
        if (i % 2 == 0)
            db->Commit(i);
        else
            db->Rollback(i);
        QVERIFY(!db->InTransaction(i));
    }
    QCOMPARE(countRows(3, QStringLiteral("SELECT * FROM T_IND")), 8);
    db->Commit(3);
    // A later commit in one number leaves another's open work alone.
    db->StartTransaction(1);
    db->StartTransaction(2);
    TTavQuery q;
    q.SetTransactionIndex(1);
    q.SetSQL(QStringLiteral("DELETE FROM T_IND"));
    q.ExecSQL();
    QCOMPARE(q.RowsAffected(), 8);
    db->Commit(2);
    QVERIFY(db->InTransaction(1));
    db->Rollback(1);
    QCOMPARE(countRows(0, QStringLiteral("SELECT * FROM T_IND")), 8);
}

void TestDatabase::transactionErrorsShowTheirTexts()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    ScopedScriptedUi ui;
    tdb.db()->Commit(4);
    tdb.db()->Rollback(12);
    tdb.db()->StartTransaction(15); // no such number: nothing
    tdb.db()->Commit(-1);
    // One sentence each; the step, its number and the engine's text are traced only.
    QCOMPARE(warnings(ui), (QStringList{QStringLiteral("Die Änderungen wurden nicht gespeichert."),
                                        QStringLiteral("Die Änderungen konnten nicht verworfen werden.")}));
    // Starting an active one is no error.
    tdb.db()->StartTransaction(5);
    tdb.db()->StartTransaction(5);
    QCOMPARE(warnings(ui).size(), 2);
    // A commit the engine refuses: deferred constraint... here a closed attachment.
    tdb.db()->Close();
    tdb.db()->StartTransaction(6);
    QCOMPARE(warnings(ui).size(), 3);
    QCOMPARE(warnings(ui).last(), QStringLiteral("Die Datenbank kann die Aktion nicht beginnen."));
}

// A query keeps its prepared statement between runs: new values, a failed run, the next
// transaction, another transaction, a new text, a reconnect and a dropped table all still work.
void TestDatabase::queryRunAgainAndAgain()
{
    try {
        ScopedTestDatabase tdb;
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        tdb.exec(QStringLiteral("CREATE TABLE T_RUN (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))"));
        auto insert = std::make_unique<TTavQuery>();
        TTavQuery& q = *insert;
        q.SetTransactionIndex(transdlg);
        q.SetSQL(QStringLiteral("INSERT INTO T_RUN (ID, A) VALUES (:id, :a)"));
        auto run = [&q](int id, const QString& a) {
            q.ParamByName(QStringLiteral("id")).SetInteger(id);
            q.ParamByName(QStringLiteral("a")).SetString(a);
            q.ExecSQL();
        };
        for (int id = 1; id <= 3; ++id)
            run(id, QStringLiteral("row %1").arg(id));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, run(2, QStringLiteral("twice")));
        run(4, QStringLiteral("after the failure"));
        ClientDatabase->Commit(transdlg);
        run(5, QStringLiteral("next transaction"));
        ClientDatabase->Commit(transdlg);
        q.SetTransactionIndex(transspecial);
        run(6, QStringLiteral("rolled back"));
        ClientDatabase->Rollback(transspecial);
        QCOMPARE(tdb.rows(QStringLiteral("SELECT ID, A FROM T_RUN ORDER BY ID")),
                 (QStringList{"1|row 1", "2|row 2", "3|row 3", "4|after the failure", "5|next transaction"}));

        TTavQuery read;
        read.SetSQL(QStringLiteral("SELECT A FROM T_RUN WHERE ID = :id"));
        for (int id : {1, 4, 1}) {
            read.ParamByName(QStringLiteral("id")).SetInteger(id);
            read.Open();
            QCOMPARE(read.FieldByName(QStringLiteral("A")).AsString(), id == 1 ? QStringLiteral("row 1") : QStringLiteral("after the failure"));
        }
        q.SetSQL(QStringLiteral("DELETE FROM T_RUN WHERE ID = :id"));
        q.ParamByName(QStringLiteral("id")).SetInteger(3);
        q.ExecSQL();
        QCOMPARE(q.RowsAffected(), 1);
        ClientDatabase->Commit(transspecial);

        // The attachment ends and a new one begins: the same query objects run again.
        tdb.db()->Close();
        tdb.db()->Open(tdb.path(), QStringLiteral("masterkey"));
        read.Open();
        QCOMPARE(read.FieldByName(QStringLiteral("A")).AsString(), QStringLiteral("row 1"));
        q.ParamByName(QStringLiteral("id")).SetInteger(4);
        q.ExecSQL();
        QCOMPARE(q.RowsAffected(), 1);
        ClientDatabase->Commit(transspecial);
        ClientDatabase->Commit(transmain);
        // A table that kept queries ran on can still be dropped once they are gone.
        insert.reset();
        read.SetSQL(QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE"));
        tdb.exec(QStringLiteral("DROP TABLE T_RUN"));
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
}

// ExecSQLRepeated keeps its statement and input message: values of another kind, longer texts,
// NULLs, a blob and a time stamp all land as ExecSQL would store them; a failed row, a statement
// that returns rows, a new text and a reconnect leave it working.
void TestDatabase::queryRunRepeatedWithNewValues()
{
    try {
        ScopedTestDatabase tdb;
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        tdb.exec(QStringLiteral("CREATE TABLE T_REP (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(10), T TIMESTAMP, "
                                "M BLOB SUB_TYPE TEXT)"));
        TTavQuery q;
        q.SetTransactionIndex(transdlg);
        q.SetSQL(QStringLiteral("INSERT INTO T_REP (ID, A, T, M) VALUES (:id, :a, :t, :m)"));
        const TDateTime when = TDateTime::encode(2026, 3, 14, 8, 30, 5, 999);
        auto run = [&](int id, const QVariant& a, bool timed = false, const QVariant& m = QVariant()) {
            q.Params(0).SetInteger(id);
            q.Params(1).SetValue(a);
            if (timed)
                q.Params(2).SetDateTime(when);
            else
                q.Params(2).Clear();
            q.Params(3).SetValue(m);
            q.ExecSQLRepeated();
        };
        run(1, QStringLiteral("x"));
        run(2, QStringLiteral("longer €"), true, QStringLiteral("Memo"));
        run(3, QVariant());
        run(4, 42, true);
        run(5, QStringLiteral("ten chars!"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, run(6, QStringLiteral("eleven char")));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, run(6, QStringLiteral("Ω")));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, run(1, QStringLiteral("twice")));
        run(6, QStringLiteral("y"), false, QStringLiteral("after"));
        QCOMPARE(q.RowsAffected(), 0);
        ClientDatabase->Commit(transdlg);
        const QStringList expected{"1|x|<null>|<null>", "2|longer €|2026-03-14 08:30:05.999|Memo", "3|<null>|<null>|<null>",
                                   "4|42|2026-03-14 08:30:05.999|<null>", "5|ten chars!|<null>|<null>", "6|y|<null>|after"};
        const QString select = QStringLiteral(
            "SELECT ID, A, SUBSTRING(CAST(T AS VARCHAR(30)) FROM 1 FOR 23), CAST(M AS VARCHAR(20)) FROM T_REP ORDER BY ID");
        QCOMPARE(tdb.rows(select, QStringLiteral("<null>")), expected);

        q.SetSQL(QStringLiteral("SELECT ID FROM T_REP WHERE ID = :id"));
        q.Params(0).SetInteger(1);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.ExecSQLRepeated());
        q.SetSQL(QStringLiteral("DELETE FROM T_REP WHERE ID = :id"));
        q.Params(0).SetInteger(1);
        q.ExecSQLRepeated();
        ClientDatabase->Commit(transdlg);
        tdb.db()->Close();
        tdb.db()->Open(tdb.path(), QStringLiteral("masterkey"));
        q.Params(0).SetInteger(2);
        q.ExecSQLRepeated();
        ClientDatabase->Commit(transdlg);
        QCOMPARE(tdb.rows(select, QStringLiteral("<null>")), expected.mid(2));
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestDatabase::namedParameters()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_PAR (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(40), B VARCHAR(40))"));
    TTavQuery q;
    q.SetSQL(QStringLiteral("INSERT INTO T_PAR (ID, A, B) VALUES (:Id, :val, :VAL)"));
    QCOMPARE(q.ParamNames(), (QStringList{QStringLiteral("Id"), QStringLiteral("val")}));
    q.ParamByName(QStringLiteral("ID")).SetInteger(1);
    q.ParamByName(QStringLiteral("val")).SetString(QStringLiteral("x'); DROP TABLE T_PAR; --"));
    q.ExecSQL();
    QCOMPARE(q.RowsAffected(), 1);

    // ":name" inside quotes and comments is text, not a parameter.
    q.ClearSQL();
    QCOMPARE(q.ParamCount(), 0);
    q.AddSQL(QStringLiteral("SELECT ID, A, ':notparam' AS L, B FROM T_PAR -- :alsonot"));
    q.AddSQL(QStringLiteral("WHERE /* :nor */ A = :a AND ID = :id"));
    QCOMPARE(q.ParamNames(), (QStringList{QStringLiteral("a"), QStringLiteral("id")}));
    q.ParamByName(QStringLiteral("a")).SetString(QStringLiteral("x'); DROP TABLE T_PAR; --"));
    q.ParamByName(QStringLiteral("id")).SetInteger(1);
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.FieldByName(QStringLiteral("l")).AsString(), QStringLiteral(":notparam"));
    QCOMPARE(q.FieldByName(QStringLiteral("B")).AsString(), QStringLiteral("x'); DROP TABLE T_PAR; --"));

    // A parameter left unset is NULL; unknown names throw.
    q.ParamByName(QStringLiteral("a")).Clear();
    q.Open();
    QCOMPARE(q.RecordCount(), 0);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.ParamByName(QStringLiteral("nope")));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, q.FieldByName(QStringLiteral("nope")));

    QCOMPARE(TTavQuery::BoolText(true), QStringLiteral("T"));
    QCOMPARE(TTavQuery::BoolText(false), QStringLiteral("F"));
}

void TestDatabase::cp1252BytesRoundTrip()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_TXT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(50))"));
    const QString text = QStringLiteral("Müller Größe Ärger € ß");
    TTavClientDatabase* db = tdb.db();
    db->StartTransaction(transdlg);
    TTavQuery q;
    q.SetTransactionIndex(transdlg);
    q.SetSQL(QStringLiteral("INSERT INTO T_TXT (ID, NAME) VALUES (1, :name)"));
    q.ParamByName(QStringLiteral("name")).SetString(text);
    q.ExecSQL();
    db->Commit(transdlg);

    // Read back through the layer.
    TTavQuery r;
    r.SetSQL(QStringLiteral("SELECT NAME, OCTET_LENGTH(NAME) AS N FROM T_TXT WHERE NAME = :name"));
    r.ParamByName(QStringLiteral("name")).SetString(text);
    r.Open();
    QCOMPARE(r.RecordCount(), 1);
    QCOMPARE(r.FieldByName(QStringLiteral("NAME")).AsString(), text);
    QCOMPARE(r.FieldByName(QStringLiteral("N")).AsInteger(), int(text.size())); // one byte each
    db->Commit(transmain);
    db->Close();

    // An outside reader sees the CP1252 bytes.
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), tdb.path()});
    QVERIFY(isql.waitForStarted());
    isql.write("SET LIST ON; SELECT NAME FROM T_TXT; QUIT;\n");
    isql.closeWriteChannel();
    QVERIFY(isql.waitForFinished(30000));
    const QByteArray out = isql.readAllStandardOutput();
    QVERIFY2(out.contains(QByteArray("M\xfcller Gr\xf6\xdf" "e \xc4rger \x80 \xdf")), out.constData());
}

void TestDatabase::internationalCharacterSets_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("WIN1252") << QStringLiteral("SELECT CAST('Abc' AS VARCHAR(10) CHARACTER SET WIN1252) FROM RDB$DATABASE");
    QTest::newRow("German collation")
        << QStringLiteral("SELECT CAST('Abc' AS VARCHAR(10) CHARACTER SET ISO8859_1) COLLATE DE_DE FROM RDB$DATABASE");
    QTest::newRow("DOS437") << QStringLiteral("SELECT CAST('Abc' AS VARCHAR(10) CHARACTER SET DOS437) FROM RDB$DATABASE");
}

// The embedded engine has its international module: the character sets and collations it
// provides are there (without it every attachment also logs that the module cannot be loaded).
void TestDatabase::internationalCharacterSets()
{
    QFETCH(QString, sql);
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    try {
        QCOMPARE(QueryRows(*tdb.db(), sql), QStringList{QStringLiteral("Abc")});
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestDatabase::valueTypesRoundTrip()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_VAL (ID INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP, D DOUBLE PRECISION, "
                            "N NUMERIC(9,2), S SMALLINT, B BLOB, M BLOB SUB_TYPE 1, F VARCHAR(1))"));
    const TDateTime when = TDateTime::encode(2024, 2, 29, 23, 59, 59, 999);
    QByteArray bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.append(char(i % 251));
    TTavQuery q;
    q.SetSQL(QStringLiteral("INSERT INTO T_VAL VALUES (1, :ts, :d, :n, :s, :b, :m, :f)"));
    q.ParamByName(QStringLiteral("ts")).SetDateTime(when);
    q.ParamByName(QStringLiteral("d")).SetFloat(2.5);
    q.ParamByName(QStringLiteral("n")).SetFloat(12.34);
    q.ParamByName(QStringLiteral("s")).SetInteger(-7);
    q.ParamByName(QStringLiteral("b")).SetBytes(bytes);
    q.ParamByName(QStringLiteral("m")).SetString(QStringLiteral("Bemerkung äöü"));
    q.ParamByName(QStringLiteral("f")).SetBoolean(true);
    q.ExecSQL();
    TTavQuery r;
    r.SetSQL(QStringLiteral("SELECT * FROM T_VAL"));
    r.Open();
    QCOMPARE(r.FieldByName(QStringLiteral("TS")).AsDateTime().toWallClock(), when.toWallClock());
    QCOMPARE(r.FieldByName(QStringLiteral("D")).AsFloat(), 2.5);
    QCOMPARE(r.FieldByName(QStringLiteral("N")).AsFloat(), 12.34);
    QCOMPARE(r.FieldByName(QStringLiteral("S")).AsInteger(), -7);
    QCOMPARE(r.FieldByName(QStringLiteral("B")).AsBytes(), bytes);
    QCOMPARE(r.FieldByName(QStringLiteral("M")).AsString(), QStringLiteral("Bemerkung äöü"));
    QVERIFY(r.FieldByName(QStringLiteral("F")).AsBoolean());
    QCOMPARE(r.FieldByName(QStringLiteral("F")).AsString(), QStringLiteral("T"));
}

void TestDatabase::tableOpensWithPrimaryOrNamedIndex()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE TBLPERSON (PERSID VARCHAR(50) NOT NULL, LASTNAME VARCHAR(50), PRIMARY KEY (PERSID))"));
    tdb.exec(QStringLiteral("CREATE INDEX LASTNAME ON TBLPERSON (LASTNAME)"));
    tdb.exec(QStringLiteral("INSERT INTO TBLPERSON VALUES ('B', 'Zander')"));
    tdb.exec(QStringLiteral("INSERT INTO TBLPERSON VALUES ('C', 'Albers')"));
    tdb.exec(QStringLiteral("INSERT INTO TBLPERSON VALUES ('A', 'Meier')"));

    auto byPrimary = TTavTable::CreateOpen(QStringLiteral("tblperson"), QString(), transmain);
    QVERIFY(byPrimary->Active());
    QCOMPARE(byPrimary->TableName(), QStringLiteral("TBLPERSON"));
    QCOMPARE(byPrimary->IndexFieldNames(), QStringLiteral("PERSID"));
    QStringList order;
    for (byPrimary->First(); !byPrimary->Eof(); byPrimary->Next())
        order << byPrimary->FieldByName(QStringLiteral("PERSID")).AsString();
    QCOMPARE(order, (QStringList{"A", "B", "C"}));

    auto byName = TTavTable::CreateOpen(QStringLiteral("TBLPERSON"), QStringLiteral("lastname"), transdlg);
    QCOMPARE(byName->IndexName(), QStringLiteral("LASTNAME"));
    QCOMPARE(byName->Transaction(), tdb.db()->Transaction(transdlg));
    order.clear();
    for (byName->First(); !byName->Eof(); byName->Next())
        order << byName->FieldByName(QStringLiteral("lastname")).AsString();
    QCOMPARE(order, (QStringList{"Albers", "Meier", "Zander"}));
}

void TestDatabase::findKey_data()
{
    QTest::addColumn<QVariantList>("keys");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("user");
    QTest::newRow("lower case finds upper") << QVariantList{"admin"} << true << "ADMIN";
    QTest::newRow("exact") << QVariantList{"Gast"} << true << "Gast";
    QTest::newRow("two fields") << QVariantList{"gast", "RIGHT2"} << true << "Gast";
    QTest::newRow("boolean as T") << QVariantList{"Gast", "right2", true} << true << "Gast";
    QTest::newRow("boolean as F") << QVariantList{"gast", "RIGHT1", false} << true << "Gast";
    QTest::newRow("boolean mismatch") << QVariantList{"ADMIN", "RIGHT1", false} << false << "";
    QTest::newRow("missing") << QVariantList{"nobody"} << false << "";
}

void TestDatabase::findKey()
{
    QFETCH(QVariantList, keys);
    QFETCH(bool, found);
    QFETCH(QString, user);
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE TBLUR (USERNAME VARCHAR(50) NOT NULL, RIGHTFIELD VARCHAR(50) NOT NULL, "
                            "ENABLED VARCHAR(1), PRIMARY KEY (USERNAME, RIGHTFIELD))"));
    tdb.exec(QStringLiteral("CREATE INDEX ENABLEDIX ON TBLUR (USERNAME, RIGHTFIELD, ENABLED)"));
    tdb.exec(QStringLiteral("INSERT INTO TBLUR VALUES ('ADMIN', 'RIGHT1', 'T')"));
    tdb.exec(QStringLiteral("INSERT INTO TBLUR VALUES ('Gast', 'RIGHT1', 'F')"));
    tdb.exec(QStringLiteral("INSERT INTO TBLUR VALUES ('Gast', 'RIGHT2', 'T')"));
    ScopedScriptedUi ui;
    auto t = TTavTable::CreateOpen(QStringLiteral("TBLUR"), keys.size() > 2 ? QStringLiteral("ENABLEDIX") : QString(), 0);
    QCOMPARE(t->FindKey(keys), found);
    if (found)
        QCOMPARE(t->FieldByName(QStringLiteral("USERNAME")).AsString(), user);
    QVERIFY(ui.shown().isEmpty());
}

void TestDatabase::findKeyErrors()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE TBLNOPK (A VARCHAR(5), B INTEGER)"));
    tdb.exec(QStringLiteral("CREATE TABLE TBLPK (A VARCHAR(5) NOT NULL PRIMARY KEY)"));
    ScopedScriptedUi ui;
    auto noPk = TTavTable::CreateOpen(QStringLiteral("TBLNOPK"), QString(), 0);
    QVERIFY(noPk->Active());
    QVERIFY(!noPk->FindKey(QVariant(QStringLiteral("x"))));
    QVERIFY(ui.shown().isEmpty());

    auto pk = TTavTable::CreateOpen(QStringLiteral("TBLPK"), QString(), 0);
    QVERIFY(!pk->FindKey(QVariantList{1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(warnings(ui), (QStringList{QStringLiteral("Error FindKey:|Table : TBLPK|Index : %1|Fields : A|vararray out of range(6)")
                                            .arg(pk->IndexName())}));
}

void TestDatabase::tableEditInsertDeleteByKey()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE TBLDEFAULTS (KEYFIELD VARCHAR(50) NOT NULL PRIMARY KEY, VALUEFIELD VARCHAR(255))"));
    TTavClientDatabase* db = tdb.db();
    db->StartTransaction(transdefval);
    auto t = TTavTable::CreateOpen(QStringLiteral("tbldefaults"), QString(), transdefval);
    t->Insert();
    t->FieldByName(QStringLiteral("KEYFIELD")).SetString(QStringLiteral("DBState"));
    t->FieldByName(QStringLiteral("VALUEFIELD")).SetString(QStringLiteral("27"));
    t->Post();
    t->Append();
    t->FieldByName(QStringLiteral("KEYFIELD")).SetString(QStringLiteral("Leer"));
    t->Post();
    QVERIFY(t->FindKey(QVariant(QStringLiteral("dbstate"))));
    t->Edit();
    t->FieldByName(QStringLiteral("VALUEFIELD")).SetInteger(28);
    t->Post();
    QVERIFY(t->FindKey(QVariant(QStringLiteral("LEER"))));
    QVERIFY(t->FieldByName(QStringLiteral("VALUEFIELD")).IsNull());
    t->Delete();
    db->Commit(transdefval);

    TTavQuery q;
    q.SetSQL(QStringLiteral("SELECT KEYFIELD, VALUEFIELD FROM TBLDEFAULTS"));
    q.Open();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(q.FieldByName(QStringLiteral("VALUEFIELD")).AsString(), QStringLiteral("28"));
    db->Commit(transmain);

    // A value set outside edit state is refused; a duplicate key fails on post.
    db->StartTransaction(transdefval);
    t->Refresh();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t->FieldByName(QStringLiteral("VALUEFIELD")).SetString(QStringLiteral("x")));
    t->Insert();
    t->FieldByName(QStringLiteral("KEYFIELD")).SetString(QStringLiteral("DBState"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t->Post());
    t->Cancel();
    db->Rollback(transdefval);
}

void TestDatabase::tableWithoutPrimaryKeyEditsByDbKey()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE TBLLOG (ZELID VARCHAR(50), EVTTYPE INTEGER)"));
    // Two identical rows: only a record key tells them apart.
    tdb.exec(QStringLiteral("INSERT INTO TBLLOG VALUES ('Z1', 1)"));
    tdb.exec(QStringLiteral("INSERT INTO TBLLOG VALUES ('Z1', 1)"));
    TTavClientDatabase* db = tdb.db();
    db->StartTransaction(translog);
    auto t = TTavTable::CreateOpen(QStringLiteral("TBLLOG"), QString(), translog);
    QCOMPARE(t->FieldNames(), (QStringList{"ZELID", "EVTTYPE"}));
    t->First();
    t->Edit();
    t->FieldByName(QStringLiteral("EVTTYPE")).SetInteger(2);
    t->Post();
    t->Insert();
    t->FieldByName(QStringLiteral("ZELID")).SetString(QStringLiteral("Z2"));
    t->Post();
    t->Edit(); // the inserted row got its key back
    t->FieldByName(QStringLiteral("EVTTYPE")).SetInteger(3);
    t->Post();
    t->Last();
    t->Prior();
    t->Delete();
    db->Commit(translog);
    TTavQuery q;
    q.SetSQL(QStringLiteral("SELECT ZELID, EVTTYPE FROM TBLLOG ORDER BY EVTTYPE"));
    q.Open();
    QStringList rows;
    for (; !q.Eof(); q.Next())
        rows << q.FieldByName(QStringLiteral("ZELID")).AsString() + QString::number(q.FieldByName(QStringLiteral("EVTTYPE")).AsInteger());
    QCOMPARE(rows, (QStringList{"Z12", "Z23"}));
}

void TestDatabase::openErrorsShowWarnings()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE TBLPK (A VARCHAR(5) NOT NULL PRIMARY KEY)"));
    ScopedScriptedUi ui;
    auto missing = TTavTable::CreateOpen(QStringLiteral("tblmissing"), QString(), 0);
    QVERIFY(!missing->Active());
    auto hostile = TTavTable::CreateOpen(QStringLiteral("TBLPK\" T; DROP TABLE TBLPK; --"), QString(), 0);
    QVERIFY(!hostile->Active());
    auto badIndex = TTavTable::CreateOpen(QStringLiteral("TBLPK"), QStringLiteral("nosuch"), 0);
    const QStringList w = warnings(ui);
    QCOMPARE(w.size(), 3);
    QVERIFY2(w[0].startsWith(QStringLiteral("Kann Datei TBLMISSING nicht öffnen.|")), qPrintable(w[0]));
    QVERIFY2(w[1].startsWith(QStringLiteral("Kann Datei TBLPK\" T; DROP TABLE TBLPK; -- nicht öffnen.|")), qPrintable(w[1]));
    QVERIFY2(w[2].startsWith(QStringLiteral("Table TBLPK Index nosuch :|")), qPrintable(w[2]));
    QVERIFY(TTavTable::CreateOpen(QStringLiteral("TBLPK"), QString(), 0)->Active());
}

void TestDatabase::secondProcessLockFailsAtOnce()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_LOCK (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"));
    tdb.exec(QStringLiteral("INSERT INTO T_LOCK VALUES (1, 'one')"));
    tdb.exec(QStringLiteral("INSERT INTO T_LOCK VALUES (2, 'two')"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAV_DB_LOCK_CHILD"), tdb.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    QByteArray line;
    while (!line.contains('\n') && child.waitForReadyRead(30000))
        line += child.readAllStandardOutput();
    QCOMPARE(line.trimmed(), QByteArray("LOCKED"));

    // This process has the same file open; the held row fails at once, another row does not.
    TTavTransaction lock(tdb.db(), TTavTransaction::NoWait);
    lock.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&lock);
    q.SetSQL(QStringLiteral("UPDATE T_LOCK SET NAME = :n WHERE ID = :id"));
    q.ParamByName(QStringLiteral("n")).SetString(QStringLiteral("parent"));
    q.ParamByName(QStringLiteral("id")).SetInteger(1);
    QString error = QStringLiteral("no error");
    bool conflict = false;
    try {
        q.ExecSQL();
    } catch (const EDatabaseError& e) {
        conflict = e.isLockConflict();
        error = e.message() + QStringLiteral(" / ") + QString::number(e.gdsCode());
    }
    QVERIFY2(conflict, qPrintable(error));
    q.ParamByName(QStringLiteral("id")).SetInteger(2);
    q.ExecSQL();
    QCOMPARE(q.RowsAffected(), 1);
    lock.Rollback();

    child.closeWriteChannel();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // The child's lock is gone: now the row can be taken.
    lock.StartTransaction();
    q.ParamByName(QStringLiteral("id")).SetInteger(1);
    q.ExecSQL();
    QCOMPARE(q.RowsAffected(), 1);
    lock.Commit();
}

void TestDatabase::createAndDropDatabase()
{
    PrepareTestEngine();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/New Folder/NEU.FDB");
    QDir().mkpath(dir.path() + QStringLiteral("/New Folder"));
    TTavBaseDatabase db;
    db.CreateDatabase(path, QStringLiteral("secret"));
    QVERIFY(db.Connected());
    QVERIFY(QFile::exists(path));
    TTavTransaction t(&db);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("SELECT MON$PAGE_SIZE, MON$SQL_DIALECT FROM MON$DATABASE"));
    q.Open();
    QCOMPARE(q.Fields(0).AsInteger(), 4096);
    QCOMPARE(q.Fields(1).AsInteger(), 3);
    t.Commit();
    db.DropDatabase();
    QVERIFY(!db.Connected());
    QVERIFY(!QFile::exists(path));
    // Creating over an existing file fails and leaves it.
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("data");
    existing.close();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, db.CreateDatabase(path, QStringLiteral("secret")));
    QCOMPARE(QFileInfo(path).size(), 4);
    // A name the database service could not carry is not made.
    const QString hashed = dir.path() + QStringLiteral("/New Folder/A#1.FDB");
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, db.CreateDatabase(hashed, QStringLiteral("secret")));
    QVERIFY(!QFile::exists(hashed));
}

void TestDatabase::serviceManagerBackup()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_BCK (ID INTEGER)"));
    TTavServiceManager svc;
    svc.Attach(QString(), QStringLiteral("masterkey"));
    QVERIFY(svc.Attached());
    QVERIFY2(svc.ServerVersion().contains(QStringLiteral("3.0")), qPrintable(svc.ServerVersion()));
    const QString backup = tdb.dir() + QStringLiteral("/DB.FBK");
    svc.Start(isc_action_svc_backup, {TTavServiceManager::Item::string(isc_spb_dbname, tdb.path()),
                                      TTavServiceManager::Item::string(isc_spb_bkp_file, backup),
                                      TTavServiceManager::Item::flag(isc_spb_verbose)});
    const QStringList output = svc.ReadOutput();
    QVERIFY2(output.join('\n').contains(QStringLiteral("T_BCK")), qPrintable(output.join('\n')));
    QVERIFY(QFileInfo(backup).size() > 0);
    svc.Detach();
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, svc.ServerVersion());
}

void TestDatabase::fatalConnectFailureLeavesTheEndToTheCaller()
{
    PrepareTestEngine();
    ScopedDbService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    ScopedScriptedUi ui;
    SetFatalExitHandler({}); // the programs' own handler: this process must live on
    auto db = std::make_unique<TTavClientDatabase>();
    QVERIFY(!db->Connect(QString(), dir.path(), QStringLiteral("MISSING.FDB"), true));
    const QStringList w = warnings(ui);
    QCOMPARE(w.size(), 2);
    QVERIFY2(w[0].startsWith(QStringLiteral("Datenbankverbindung zu Datenbank MISSING.FDB nicht möglich.|")), qPrintable(w[0]));
    QCOMPARE(w[1], QStringLiteral("Programm wird abgebrochen."));
    // The object keeps what was asked for, and freeing it closes the file at the service.
    QCOMPARE(db->DatabaseName, QStringLiteral("MISSING.FDB"));
    QVERIFY(!db->Connected());
    db.reset();
    const QString path = dir.path() + QStringLiteral("/MISSING.FDB");
    QCOMPARE(service.requests(), (QStringList{QStringLiteral("GET SYSDBA"), "ODB " + path, "CDB " + path}));
}

void TestDatabase::embeddedEngineFoldersMustBeOurOwn()
{
    // This process's engine has read its folders already; only the variables change here.
    const QByteArray engine = qgetenv("FIREBIRD");
    const QByteArray lock = qgetenv("FIREBIRD_LOCK");
    auto restore = qScopeGuard([&] {
        qputenv("FIREBIRD", engine);
        qputenv("FIREBIRD_LOCK", lock);
        PrepareEmbeddedEngine(QString(), QString::fromLocal8Bit(lock)); // the test engine's choice again
    });
    QTemporaryDir dir;
    auto prepare = [](const QString& folder, const QString& lockFolder) {
        qunsetenv("FIREBIRD");
        qunsetenv("FIREBIRD_LOCK");
        return PrepareEmbeddedEngine(folder, lockFolder);
    };
    auto mode = [](const QString& folder) {
        struct stat st {};
        ::lstat(QFile::encodeName(folder).constData(), &st);
        return st.st_mode & 0777;
    };

    // A new folder gets the configuration that lets several programs share one file.
    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    QVERIFY(prepare(fresh, fresh + QStringLiteral("/lock")));
    QCOMPARE(qEnvironmentVariable("FIREBIRD"), fresh);
    QCOMPARE(qEnvironmentVariable("FIREBIRD_LOCK"), fresh + QStringLiteral("/lock"));
    QFile conf(fresh + QStringLiteral("/firebird.conf"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QVERIFY(conf.readAll().contains("\nServerMode = SuperClassic\n"));

    // Our own folder that others could write into is closed to them before use.
    const QString open = dir.filePath(QStringLiteral("open"));
    QVERIFY(QDir().mkpath(open + QStringLiteral("/lock")));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    ::chmod(QFile::encodeName(open + QStringLiteral("/lock")).constData(), 0777);
    QVERIFY(prepare(open, open + QStringLiteral("/lock")));
    QCOMPARE(mode(open), 0755u);
    QCOMPARE(mode(open + QStringLiteral("/lock")), 0755u);

    // A link (it may lead anywhere) is not used, and the variables stay unset.
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(fresh, link));
    QVERIFY(!prepare(link, link + QStringLiteral("/lock")));
    QVERIFY(qEnvironmentVariableIsEmpty("FIREBIRD"));
    QVERIFY(!prepare(fresh, link));
    QVERIFY(qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"));

    // Another user's folder is not used (can only be set up with the right to change owners).
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(QStringLiteral("foreign"));
        QVERIFY(QDir().mkpath(foreign));
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        QVERIFY(!prepare(foreign, fresh + QStringLiteral("/lock")));
        QVERIFY(qEnvironmentVariableIsEmpty("FIREBIRD"));
        QVERIFY(!QFile::exists(foreign + QStringLiteral("/firebird.conf")));
    }

    // Values the caller set first are kept.
    qputenv("FIREBIRD", "/somewhere/else");
    qputenv("FIREBIRD_LOCK", "/some/lock");
    const QString untouched = dir.filePath(QStringLiteral("untouched"));
    QVERIFY(PrepareEmbeddedEngine(untouched, untouched + QStringLiteral("/lock")));
    QCOMPARE(qEnvironmentVariable("FIREBIRD"), QStringLiteral("/somewhere/else"));
    QVERIFY(!QFile::exists(untouched));
}

// Timestamps are wall-clock times: the text of a field takes date and time from the stored value,
// so in Berlin the hour March skips and the one October repeats show as stored, in their order.
// The programs' dlopen answers a bare ICU name that no folder of the loader holds itself, the way
// the loader would (null, dlerror() set), also for a library's call; the installed ICU, other
// names and the caller's own search ($ORIGIN) stay the loader's.
void TestDatabase::libraryGuardAnswersOnlyIcuNamesNobodyInstalled()
{
    if (!LoadGuardActive())
        QSKIP("no library-search guard on this processor");
    // A name that is no ICU library is searched by the loader as before; its message after the
    // name is the loader's "not found" (in the user's language).
    const char* other = "libtav-not-installed.so.1";
    QVERIFY(!LoadGuardAnswers(other));
    ::dlerror();
    QVERIFY(!::dlopen(other, RTLD_LAZY));
    const char* error = ::dlerror();
    QVERIFY(error && std::strncmp(error, other, std::strlen(other)) == 0);
    const QByteArray searched = QByteArray(error + std::strlen(other)).split(':').value(1).trimmed();
    QVERIFY2(!searched.isEmpty(), error);

    // A version that never existed: answered at once, without the loader's search.
    for (const char* name : {"libicuuc.so.4_19", "libicui18n.so.419"}) {
        QVERIFY2(LoadGuardAnswers(name), name);
        ::dlerror();
        QVERIFY(!::dlopen(name, RTLD_LAZY));
        error = ::dlerror();
        QVERIFY2(error && std::strstr(error, name) && !std::strstr(error, searched.constData()), error);
    }
    // The engine's libraries reach it too: they call the dlopen of the program.
    QLibrary fromLibrary(QStringLiteral("libicuuc.so.4_19"));
    QVERIFY(!fromLibrary.load());
    QVERIFY2(!fromLibrary.errorString().contains(QString::fromLocal8Bit(searched)), qPrintable(fromLibrary.errorString()));
    QVERIFY(!LoadGuardAnswers(nullptr));
    QVERIFY(!LoadGuardAnswers("/usr/lib/libicuuc.so.4_19")); // a path is the loader's

    // A version the loader finds in a folder of LD_LIBRARY_PATH (given with a $-token) or in its
    // processor subfolder is left to it (a process started with it: the loader reads it then).
    QTemporaryDir dir;
    const QString libs = dir.filePath(QStringLiteral("libs"));
    QVERIFY(QDir().mkpath(libs + QStringLiteral("/glibc-hwcaps/x86-64-v2")));
    for (const QString& file : {QStringLiteral("/libicuuc.so.4_19"), QStringLiteral("/glibc-hwcaps/x86-64-v2/libicui18n.so.4_19")}) {
        QFile f(libs + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAV_LOAD_GUARD_CHILD"), QStringLiteral("libicuuc.so.4_19 libicui18n.so.4_19 libicuuc.so.4_18"));
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral("/nowhere:$ORIGIN/../nowhere:") + libs);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("001"));
    // Switched off, it answers nothing: every name is the loader's.
    env.insert(QString::fromLatin1(LoadGuardSwitch), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.readAllStandardOutput(), QByteArray("000"));

    // The installed ICU loads by its bare name, as the engine asks for it.
    for (const char* kind : {"libicuuc.so.", "libicui18n.so."}) {
        const QString installed = loadedIcu(kind);
        if (installed.isEmpty())
            QSKIP("no ICU library loaded");
        const QByteArray name = QFile::encodeName(installed);
        QVERIFY2(!LoadGuardAnswers(name.constData()), name.constData());
        void* handle = ::dlopen(name.constData(), RTLD_LAZY);
        QVERIFY2(handle, ::dlerror());
        ::dlclose(handle);
    }

    // The loader still sees who called: $ORIGIN is the test program's folder for the program's own
    // call, and the folder of the platform library for its call.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libQt6Core.so.6")));
    QVERIFY(!::dlopen("$ORIGIN/libQt6Core.so.6", RTLD_LAZY));
    QLibrary besideItself(QStringLiteral("$ORIGIN/libQt6Core.so.6"));
    QVERIFY2(besideItself.load(), qPrintable(besideItself.errorString()));
}

void TestDatabase::timestampTextsOfTheSummerTimeSundays()
{
    ScopedTimeZone berlin("Europe/Berlin");
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_DST (ID INTEGER NOT NULL PRIMARY KEY, TS TIMESTAMP)"));
    const QList<TDateTime> values{TDateTime::encode(2026, 10, 25, 3, 0), TDateTime::encode(2026, 3, 29, 2, 30, 5),
                                  TDateTime::encode(2026, 10, 25, 2, 30), TDateTime::encode(2026, 3, 29, 1, 59, 59)};
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(SqlExec(transdlg, QStringLiteral("INSERT INTO T_DST VALUES (:id, :ts)"), {{"id", i}, {"ts", values[i]}}), 1);
    QStringList texts;
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("SELECT TS FROM T_DST ORDER BY TS")))
        texts << row["ts"].AsString();
    QCOMPARE(texts, (QStringList{"29.03.2026 01:59:59", "29.03.2026 02:30:05", "25.10.2026 02:30:00", "25.10.2026 03:00:00"}));
    ClientDatabase->Commit(transdlg);
}

void TestDatabase::queryHelperBindsAndIterates()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_Q (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), TS TIMESTAMP, "
                            "F VARCHAR(1), RAW VARCHAR(8) CHARACTER SET OCTETS, D DOUBLE PRECISION)"));
    const TDateTime when = TDateTime::encode(2025, 12, 31, 23, 59, 58, 123);
    const QByteArray raw("\x00\x01\xff\x80", 4);
    const QString insert = QStringLiteral("INSERT INTO T_Q VALUES (:id, :name, :ts, :f, :raw, :d)");
    QCOMPARE(SqlExec(transdlg, insert, {{"id", 1}, {"name", QStringLiteral("Größe €")}, {"ts", when}, {"f", true}, {"raw", raw}, {"d", 0.5}}), 1);
    QCOMPARE(SqlExec(transdlg, insert, {{"id", 2}, {"name", QVariant()}, {"ts", QVariant::fromValue(when)}, {"f", false}, {"raw", raw}, {"d", 1}}), 1);
    QCOMPARE(SqlExec(transdlg, insert, {{"id", 3}, {"name", QStringLiteral("x'); DROP TABLE T_Q; --")}, {"ts", when}, {"f", false},
                                     {"raw", QVariant()}, {"d", 2}}), 1);

    QStringList seen;
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("SELECT * FROM T_Q WHERE ID >= :min ORDER BY ID"), {{"min", 1}})) {
        seen << QStringLiteral("%1|%2|%3|%4|%5").arg(row["id"].AsString(), row["NAME"].IsNull() ? QStringLiteral("null") : row["name"].AsString(),
                                                     row["ts"].AsDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), row["f"].AsString(),
                                                     QString::fromLatin1(row["raw"].AsBytes().toHex()));
    }
    QCOMPARE(seen, (QStringList{QStringLiteral("1|Größe €|2025-12-31T23:59:58.123|T|0001ff80"),
                                QStringLiteral("2|null|2025-12-31T23:59:58.123|F|0001ff80"),
                                QStringLiteral("3|x'); DROP TABLE T_Q; --|2025-12-31T23:59:58.123|F|")}));

    // Two rows of one result read side by side, and the first row of an empty one.
    const TQueryResult all = SqlQuery(transdlg, QStringLiteral("SELECT ID, D FROM T_Q ORDER BY ID"));
    QCOMPARE(all.Count(), 3);
    auto it = all.begin();
    const auto first = *it;
    const auto second = *++it;
    QCOMPARE(second["id"].AsInteger(), 2);
    QCOMPARE(first["id"].AsInteger(), 1);
    QCOMPARE(first["d"].AsFloat(), 0.5);
    QVERIFY(first.Find(QStringLiteral("nope")) == nullptr);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, first["nope"]);
    const TQueryResult none = SqlQuery(transdlg, QStringLiteral("SELECT MAX(ID) AS M FROM T_Q WHERE ID > :id"), {{"id", 9}});
    QCOMPARE(none.Count(), 1);
    QVERIFY(none.First()["m"].IsNull());
    const TQueryResult empty = SqlQuery(transdlg, QStringLiteral("SELECT ID FROM T_Q WHERE ID > :id"), {{"id", 9}});
    QVERIFY(empty.IsEmpty());
    QVERIFY(empty.begin() == empty.end());
    QVERIFY(empty.First()["id"].IsNull());

    // The affected row count; unknown names and engine errors throw.
    QCOMPARE(SqlExec(transdlg, QStringLiteral("UPDATE T_Q SET F = :f WHERE ID <> :id"), {{"f", true}, {"id", 2}}), 2);
    QCOMPARE(SqlExec(transdlg, QStringLiteral("DELETE FROM T_Q WHERE ID = :id"), {{"id", 42}}), 0);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, SqlExec(transdlg, QStringLiteral("DELETE FROM T_Q WHERE ID = :id"), {{"idx", 1}}));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, SqlExec(transdlg, insert, {{"id", 1}}));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, SqlQuery(transdlg, QStringLiteral("SELECT * FROM T_NONE")));
    // All of it ran in the dialog transaction: nothing is committed yet.
    QVERIFY(tdb.db()->InTransaction(transdlg));
    QCOMPARE(tdb.rows(QStringLiteral("SELECT COUNT(*) FROM T_Q")), QStringList{QStringLiteral("0")});
}

void TestDatabase::queryHelperRunsOnAnyTransaction()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_A (ID INTEGER NOT NULL PRIMARY KEY)"));
    // A second attachment on the same file and a transaction of its own.
    TTavBaseDatabase other;
    other.Open(tdb.path(), QStringLiteral("masterkey"));
    TTavTransaction t(&other, TTavTransaction::NoWait);
    QCOMPARE(SqlExec(t, QStringLiteral("INSERT INTO T_A VALUES (:id)"), {{"id", 7}}), 1);
    QVERIFY(t.InTransaction());
    QVERIFY(SqlQuery(transmain, QStringLiteral("SELECT ID FROM T_A")).IsEmpty());
    t.Commit();
    tdb.db()->Commit(transmain);
    QCOMPARE(SqlQuery(transmain, QStringLiteral("SELECT ID FROM T_A")).First()["id"].AsInteger(), 7);
}

void TestDatabase::scopedTransactionRollsBackUnlessCommitted()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_S (ID INTEGER NOT NULL PRIMARY KEY)"));
    ScopedScriptedUi ui;
    {
        TScopedTransaction t(transspecial);
        QVERIFY(t.Active());
        SqlExec(t, QStringLiteral("INSERT INTO T_S VALUES (1)"));
    } // not committed
    QVERIFY(!tdb.db()->InTransaction(transspecial));
    try {
        TScopedTransaction t(transspecial);
        SqlExec(t, QStringLiteral("INSERT INTO T_S VALUES (2)"));
        SqlExec(t, QStringLiteral("INSERT INTO T_S VALUES (2)")); // primary key: throws
        QVERIFY(t.Commit());
        QFAIL("the second insert must fail");
    } catch (const EDatabaseError&) {
    }
    QVERIFY(!tdb.db()->InTransaction(transspecial));
    {
        TScopedTransaction t(tdb.db(), transspecial);
        SqlExec(t, QStringLiteral("INSERT INTO T_S VALUES (3)"));
        QVERIFY(t.Commit());
        QVERIFY(!t.Active());
        QVERIFY(!t.Commit()); // nothing left to commit
    }
    QCOMPARE(tdb.rows(QStringLiteral("SELECT ID FROM T_S")), QStringList{QStringLiteral("3")});
    QVERIFY(warnings(ui).isEmpty());
    // Without a database nothing runs and nothing is committed.
    TScopedTransaction none(nullptr, transspecial);
    QVERIFY(!none.Active());
    QVERIFY(!none.Commit());
}

void TestDatabase::scopedTransactionReportsARefusedCommit()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_C (ID INTEGER NOT NULL PRIMARY KEY)"));
    tdb.exec(QStringLiteral("CREATE EXCEPTION E_NOCOMMIT 'commit refused'"));
    // The engine refuses the commit of a transaction that inserted the row 13.
    tdb.exec(QStringLiteral("CREATE TRIGGER T_C_NOCOMMIT ON TRANSACTION COMMIT AS BEGIN "
                            "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSE') = '1') THEN EXCEPTION E_NOCOMMIT; END"));
    tdb.exec(QStringLiteral("CREATE TRIGGER T_C_MARK FOR T_C AFTER INSERT AS BEGIN "
                            "IF (NEW.ID = 13) THEN RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSE', '1'); END"));
    ScopedScriptedUi ui;
    {
        TScopedTransaction t(transdlg);
        SqlExec(t, QStringLiteral("INSERT INTO T_C VALUES (:id)"), {{"id", 13}});
        QVERIFY(!t.Commit());
        QVERIFY(!t.Active());
    }
    QCOMPARE(warnings(ui).size(), 1);
    QCOMPARE(warnings(ui).first(), QStringLiteral("Die Änderungen wurden nicht gespeichert."));
    QVERIFY(!tdb.db()->InTransaction(transdlg));
    QCOMPARE(tdb.rows(QStringLiteral("SELECT COUNT(*) FROM T_C")), QStringList{QStringLiteral("0")});
}

// A scope opened inside another on the same number joins the outer transaction: its commit
// leaves the commit to the outer scope; when it ends without committing, the outer commit fails
// and keeps nothing (its part cannot be undone alone).
void TestDatabase::nestedScopeJoinsTheOuterTransaction_data()
{
    QTest::addColumn<QString>("inner");
    QTest::addColumn<bool>("innerResult");
    QTest::addColumn<bool>("outerResult");
    QTest::addColumn<QStringList>("stored");
    const QStringList all{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    QTest::newRow("inner commits") << "commit" << true << true << all;
    QTest::newRow("inner returns early") << "return" << false << false << QStringList();
    QTest::newRow("inner rolls back") << "rollback" << false << false << QStringList();
    QTest::newRow("inner throws") << "throw" << false << false << QStringList();
}

void TestDatabase::nestedScopeJoinsTheOuterTransaction()
{
    QFETCH(QString, inner);
    QFETCH(bool, innerResult);
    QFETCH(bool, outerResult);
    QFETCH(QStringList, stored);
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_N (ID INTEGER NOT NULL PRIMARY KEY)"));
    ScopedScriptedUi ui;
    const QString insert = QStringLiteral("INSERT INTO T_N VALUES (:id)");
    {
        TScopedTransaction outer(transdlg);
        SqlExec(outer, insert, {{"id", 1}});
        bool innerCommitted = false;
        try {
            TScopedTransaction t(transdlg);
            QVERIFY(t.Active());
            SqlExec(t, insert, {{"id", 3}});
            if (inner == QLatin1String("commit"))
                innerCommitted = t.Commit();
            else if (inner == QLatin1String("rollback"))
                t.Rollback();
            else if (inner == QLatin1String("throw"))
                SqlExec(t, insert, {{"id", 1}}); // primary key
            // the joined scope committed nothing and rolled nothing back of its own
            QVERIFY(outer.Active());
            QVERIFY(tdb.rows(QStringLiteral("SELECT ID FROM T_N")).isEmpty());
        } catch (const EDatabaseError&) {
            QCOMPARE(inner, QStringLiteral("throw"));
        }
        QCOMPARE(innerCommitted, innerResult);
        QVERIFY(outer.Active());
        SqlExec(outer, insert, {{"id", 2}});
        QCOMPARE(outer.Commit(), outerResult);
        QVERIFY(!outer.Active());
    }
    QVERIFY(!tdb.db()->InTransaction(transdlg));
    QCOMPARE(tdb.rows(QStringLiteral("SELECT ID FROM T_N ORDER BY ID")), stored);
    QVERIFY(warnings(ui).isEmpty());
    // The next scope on the number runs a transaction of its own again.
    TScopedTransaction next(transdlg);
    SqlExec(next, insert, {{"id", 4}});
    QVERIFY(next.Commit());
    QCOMPARE(tdb.rows(QStringLiteral("SELECT ID FROM T_N ORDER BY ID")).last(), QStringLiteral("4"));
}

void TestDatabase::savepointsNest()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_P (ID INTEGER NOT NULL PRIMARY KEY)"));
    TScopedTransaction t(transdlg);
    const QString insert = QStringLiteral("INSERT INTO T_P VALUES (:id)");
    SqlExec(t, insert, {{"id", 1}});
    {
        TSavepoint outer(t);
        SqlExec(t, insert, {{"id", 2}});
        {
            TSavepoint inner(t);
            SqlExec(t, insert, {{"id", 3}});
        } // undone
        {
            TSavepoint inner(t);
            SqlExec(t, insert, {{"id", 4}});
            inner.Release();
        }
        try {
            TSavepoint failing(t);
            SqlExec(t, insert, {{"id", 5}});
            SqlExec(t, insert, {{"id", 1}}); // primary key
            failing.Release();
        } catch (const EDatabaseError&) {
        }
        outer.Release();
    }
    {
        TSavepoint undone(t);
        SqlExec(t, insert, {{"id", 6}});
        undone.Rollback();
        SqlExec(t, insert, {{"id", 7}}); // after the rollback: kept
    }
    QVERIFY(t.Commit());
    QCOMPARE(tdb.rows(QStringLiteral("SELECT ID FROM T_P ORDER BY ID")),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("7")}));
}

// The helper's statements stay prepared with their transaction: the same text runs again with
// new values, after a failed run, nested in its own loop, after the transaction ended and after
// a reconnect; a table they ran on can be dropped while the transaction is still running.
void TestDatabase::queryHelperStatementsStayWithTheTransaction()
{
    try {
        ScopedTestDatabase tdb;
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        tdb.exec(QStringLiteral("CREATE TABLE T_K (ID INTEGER NOT NULL PRIMARY KEY, A VARCHAR(20))"));
        const QString insert = QStringLiteral("INSERT INTO T_K (ID, A) VALUES (:id, :a)");
        const QString below = QStringLiteral("SELECT ID FROM T_K WHERE ID < :n ORDER BY ID");
        for (int id : {1, 2, 3})
            SqlExec(transdlg, insert, {{"id", id}, {"a", QStringLiteral("dlg %1").arg(id)}});
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, SqlExec(transdlg, insert, {{"id", 2}, {"a", QStringLiteral("twice")}}));
        SqlExec(transdlg, insert, {{"id", 4}, {"a", QStringLiteral("after the failure")}});
        // The same text in another transaction of the attachment, and inside its own loop.
        QVERIFY(SqlQuery(transspecial, below, {{"n", 10}}).IsEmpty());
        QStringList pairs;
        SqlForEach(transdlg, below, {{"n", 4}}, [&](TTavDataSet& outer) {
            const int id = outer.FieldByName(QStringLiteral("ID")).AsInteger();
            pairs << QStringLiteral("%1:%2").arg(id).arg(SqlQuery(transdlg, below, {{"n", id}}).Count());
            return true;
        });
        QCOMPARE(pairs, (QStringList{"1:0", "2:1", "3:2"}));
        ClientDatabase->Commit(transdlg);
        QCOMPARE(SqlQuery(transspecial, below, {{"n", 10}}).Count(), 4);
        SqlExec(transdlg, insert, {{"id", 5}, {"a", QStringLiteral("rolled back")}});
        ClientDatabase->Rollback(transdlg);
        SqlExec(transdlg, insert, {{"id", 6}, {"a", QStringLiteral("next transaction")}});
        ClientDatabase->Commit(transdlg);
        QCOMPARE(tdb.rows(QStringLiteral("SELECT ID, A FROM T_K ORDER BY ID")),
                 (QStringList{"1|dlg 1", "2|dlg 2", "3|dlg 3", "4|after the failure", "6|next transaction"}));

        // A new attachment: the helper prepares anew.
        tdb.db()->Close();
        tdb.db()->Open(tdb.path(), QStringLiteral("masterkey"));
        QCOMPARE(SqlQuery(transdlg, below, {{"n", 10}}).Count(), 5);
        SqlExec(transspecial, insert, {{"id", 7}, {"a", QStringLiteral("new attachment")}});
        ClientDatabase->Commit(transspecial);
        // transdlg is still running with its statement on T_K: the table can be dropped.
        QVERIFY(tdb.db()->InTransaction(transdlg));
        SqlExec(transdlg, QStringLiteral("DROP TABLE T_K"));
        ClientDatabase->Commit(transdlg);
        QVERIFY(SqlQuery(transspecial, QStringLiteral("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T_K'")).IsEmpty());
        ClientDatabase->Commit(transspecial);
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestDatabase::textThatCp1252CannotHoldIsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal"); // empty: stored as it is
    QTest::newRow("r caron") << QStringLiteral("Dvořák") << QStringLiteral("Das Zeichen \"ř\" (U+0159) kann nicht gespeichert werden: Dvořák");
    QTest::newRow("c caron") << QStringLiteral("Dvočák") << QStringLiteral("Das Zeichen \"č\" (U+010D) kann nicht gespeichert werden: Dvočák");
    QTest::newRow("outside the first plane") << QStringLiteral("Key \U0001F511")
                                             << QStringLiteral("Das Zeichen \"\U0001F511\" (U+1F511) kann nicht gespeichert werden: Key \U0001F511");
    QTest::newRow("CP1252 upper half") << QStringLiteral("€ Š ’ – Ÿ ß é") << QString();
    QTest::newRow("question mark") << QStringLiteral("Wer?") << QString();
}

// "Dvořák" and "Dvočák" would both become "Dvo?ák": one key for two persons.
void TestDatabase::textThatCp1252CannotHoldIsRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_CP (ID VARCHAR(20) NOT NULL PRIMARY KEY, M BLOB SUB_TYPE 1)"));
    auto refused = [&](const std::function<void()>& f) {
        try {
            f();
        } catch (const EDatabaseError& e) {
            return e.message();
        }
        return QString();
    };
    // A key column, a text blob, a condition and a table's post: each refuses the same way.
    QCOMPARE(refused([&] { SqlExec(transdlg, QStringLiteral("INSERT INTO T_CP (ID) VALUES (:id)"), {{"id", text}}); }), refusal);
    QCOMPARE(refused([&] { SqlExec(transdlg, QStringLiteral("INSERT INTO T_CP (ID, M) VALUES ('m', :m)"), {{"m", text}}); }), refusal);
    QCOMPARE(refused([&] { SqlQuery(transdlg, QStringLiteral("SELECT ID FROM T_CP WHERE ID = :id"), {{"id", text}}); }), refusal);
    // A literal in the statement itself (the refusal then quotes the statement).
    if (!refusal.isEmpty())
        QCOMPARE(refused([&] { SqlExec(transdlg, QStringLiteral("INSERT INTO T_CP (ID) VALUES ('%1')").arg(text)); }).section(u':', 0, 0),
                 refusal.section(u':', 0, 0));
    TTavTable table;
    table.SetTransactionIndex(transdlg);
    table.SetTableName(QStringLiteral("T_CP"));
    table.Open();
    table.Insert();
    table.FieldByName(QStringLiteral("ID")).SetString(QStringLiteral("t"));
    table.FieldByName(QStringLiteral("M")).SetString(text);
    QCOMPARE(refused([&] { table.Post(); }), refusal);
    tdb.db()->Commit(transdlg);
    const QStringList stored = tdb.rows(QStringLiteral("SELECT ID FROM T_CP ORDER BY ID"));
    if (refusal.isEmpty())
        QCOMPARE(tdb.rows(QStringLiteral("SELECT ID, M FROM T_CP WHERE ID = 'm'")), QStringList{QStringLiteral("m|") + text});
    else
        QVERIFY2(stored.isEmpty(), qPrintable(stored.join(u',')));
}

void TestDatabase::overlongTextParameterIsRefused()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_LONG (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(100), M BLOB SUB_TYPE 1)"));
    const QString insert = QStringLiteral("INSERT INTO T_LONG (ID, V) VALUES (:id, :v)");
    // 65,536 bytes used to arrive as the empty text, 65,537 as "x".
    for (const int length : {65536, 65537, 200000}) {
        try {
            SqlExec(transmain, insert, {{"id", length}, {"v", QString(length, QLatin1Char('x'))}});
            QFAIL(qPrintable(QStringLiteral("%1 bytes were accepted").arg(length)));
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("longer than 65535 bytes")), qPrintable(e.message()));
        }
        try {
            SqlExec(transmain, insert, {{"id", length}, {"v", QByteArray(length, 'x')}});
            QFAIL(qPrintable(QStringLiteral("%1 raw bytes were accepted").arg(length)));
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("longer than 65535 bytes")), qPrintable(e.message()));
        }
    }
    // Too long for the column: the engine's own error, not a cut.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, SqlExec(transmain, insert, {{"id", 1}, {"v", QString(65535, QLatin1Char('x'))}}));
    // A text blob carries any length.
    const QString memo(200000, QLatin1Char('m'));
    SqlExec(transmain, QStringLiteral("INSERT INTO T_LONG (ID, M) VALUES (2, :m)"), {{"m", memo}});
    tdb.db()->Commit(transmain);
    QCOMPARE(SqlQuery(transmain, QStringLiteral("SELECT M FROM T_LONG")).First()[QStringLiteral("m")].AsString(), memo);
    QCOMPARE(tdb.rows(QStringLiteral("SELECT COUNT(*) FROM T_LONG")), QStringList{QStringLiteral("1")});
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("TAV_DB_LOCK_CHILD"))
        return lockChild(qEnvironmentVariable("TAV_DB_LOCK_CHILD"));
    // Child of the guard's search-folder check: for each name its answer, "1" when the guard
    // answers it.
    if (qEnvironmentVariableIsSet("TAV_LOAD_GUARD_CHILD")) {
        for (const QByteArray& name : qgetenv("TAV_LOAD_GUARD_CHILD").split(' '))
            std::printf("%d", LoadGuardAnswers(name.constData()) ? 1 : 0);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestDatabase test;
    return QTest::qExec(&test, argc, argv);
}

namespace {
// The client attachment cut off by another attachment, as a server shutdown cuts it off: its
// next call fails with the engine's "connection shutdown".
void cutOff(TTavBaseDatabase& other)
{
    const QString id = SqlRead(QStringLiteral("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE")).First()["id"].AsString();
    ExecStatement(other, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ") + id);
}
} // namespace

// A connection lost under running transactions: reads run once more on a new attachment; a
// change that went with it is reported as not saved until it is rolled back, and is not run
// again; the next change is saved.
void TestDatabase::lostConnectionIsAttachedAgain()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_L (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"));
    tdb.exec(QStringLiteral("INSERT INTO T_L VALUES (1, 'eins')"));
    TTavBaseDatabase other;
    other.Open(tdb.path(), QStringLiteral("masterkey"));
    ScopedScriptedUi ui;
    const QString name = QStringLiteral("SELECT NAME FROM T_L WHERE ID = 1");

    // A read in a transaction kept open (a page's), and a forward-only read.
    QCOMPARE(SqlQuery(transmain, name).First()["name"].AsString(), QStringLiteral("eins"));
    const quint64 serial = tdb.db()->AttachmentSerial();
    cutOff(other);
    QCOMPARE(SqlQuery(transmain, name).First()["name"].AsString(), QStringLiteral("eins"));
    QVERIFY(DatabaseReachable());
    QVERIFY(tdb.db()->AttachmentSerial() != serial);
    cutOff(other);
    int visited = 0;
    SqlForEach(transmain, name, {}, [&](TTavDataSet&) { return ++visited > 0; });
    QCOMPARE(visited, 1);

    // A change lost with the connection: the read in its transaction, the commit and the
    // transaction's next statement fail as not saved, and nothing runs behind the caller's back.
    ClientDatabase->StartTransaction(transdlg);
    QCOMPARE(SqlExec(transdlg, QStringLiteral("UPDATE T_L SET NAME = 'zwei' WHERE ID = 1")), 1);
    cutOff(other);
    for (const auto& step : std::vector<std::function<void()>>{
             [&] { SqlQuery(transdlg, name); },
             [&] { SqlExec(transdlg, QStringLiteral("UPDATE T_L SET NAME = 'drei' WHERE ID = 1")); }}) {
        try {
            step();
            QFAIL("the lost change was not reported");
        } catch (const EDatabaseError& e) {
            QVERIFY(e.isConnectionLost());
            QVERIFY2(e.message().contains(QStringLiteral("Die Änderungen wurden nicht gespeichert.")), qPrintable(e.message()));
        }
    }
    ClientDatabase->Commit(transdlg);
    QVERIFY(ClientDatabase->InTransaction(transdlg)); // the caller sees the change as not saved
    ClientDatabase->Rollback(transdlg);
    QVERIFY(!ClientDatabase->InTransaction(transdlg));
    const QStringList w = warnings(ui);
    QCOMPARE(w.size(), 1);
    QCOMPARE(w[0], QStringLiteral("Die Verbindung zur Datenbank war unterbrochen.|Die Änderungen wurden nicht gespeichert."));
    QCOMPARE(tdb.rows(name), QStringList{QStringLiteral("eins")});

    // A scoped change whose commit meets the lost connection reports false; the next one saves.
    {
        TScopedTransaction t(transspecial);
        SqlExec(t, QStringLiteral("UPDATE T_L SET NAME = 'vier' WHERE ID = 1"));
        cutOff(other);
        QVERIFY(!t.Commit());
    }
    QCOMPARE(tdb.rows(name), QStringList{QStringLiteral("eins")});
    {
        TScopedTransaction t(transspecial);
        SqlExec(t, QStringLiteral("UPDATE T_L SET NAME = 'fuenf' WHERE ID = 1"));
        QVERIFY(t.Commit());
    }
    QCOMPARE(tdb.rows(name), QStringList{QStringLiteral("fuenf")});
}

// A change of a row another transaction changed and has not committed waits the lock time-out,
// then fails with the message that another workstation changes the same data; the waiting
// transaction keeps nothing of the statement.
void TestDatabase::lockWaitEndsWithTheConcurrentChangeMessage()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("CREATE TABLE T_W (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"));
    tdb.exec(QStringLiteral("INSERT INTO T_W VALUES (1, 'eins')"));
    ScopedHook wait(SetLockWaitSeconds, 1);
    TTavBaseDatabase other;
    other.Open(tdb.path(), QStringLiteral("masterkey"));
    TTavTransaction held(&other);
    SqlExec(held, QStringLiteral("UPDATE T_W SET NAME = 'anders' WHERE ID = 1"));

    TScopedTransaction t(transdlg);
    try {
        SqlExec(t, QStringLiteral("UPDATE T_W SET NAME = 'zwei' WHERE ID = 1"));
        QFAIL("the update did not meet the held row");
    } catch (const EDatabaseError& e) {
        QVERIFY(e.isLockConflict());
        QVERIFY(!e.isConnectionLost());
        // The sentences a person reads; the engine's text is traced only.
        QCOMPARE(e.message(), QStringLiteral("Die Daten werden gerade an einem anderen Arbeitsplatz geändert.\r"
                                             "Die Änderung wurde nicht gespeichert."));
    }
    QVERIFY(t.Commit());
    held.Rollback();
    QCOMPARE(tdb.rows(QStringLiteral("SELECT NAME FROM T_W")), QStringList{QStringLiteral("eins")});
}

#include "tst_database.moc"
