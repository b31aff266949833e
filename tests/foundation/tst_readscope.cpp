// Several reads of one refresh in one read-only transaction: SqlRead joins the scope's
// transaction, nested scopes share it, and nothing stays open after the scope.
#include "foundation/database.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <optional>

using namespace tav;
using namespace tav::test;

namespace {

qint64 transactionId()
{
    return SqlRead(QStringLiteral("select current_transaction as id from rdb$database")).First()["id"].AsLargeInt();
}

// Transactions of this attachment that are running, the asking one included.
int openTransactions()
{
    return SqlRead(QStringLiteral("select count(*) as n from mon$transactions where mon$attachment_id = current_connection"))
        .First()["n"]
        .AsInteger();
}

} // namespace

class TestReadScope : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { PrepareTestEngine(); }
    void readsShareTheScopesTransaction();
    void scopeSeesWhatWasCommittedBeforeIt();
};

void TestReadScope::readsShareTheScopesTransaction()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    const int openBefore = openTransactions();

    // Without a scope every read is a transaction of its own.
    QVERIFY(transactionId() != transactionId());

    std::optional<qint64> outer;
    {
        TScopedRead read;
        outer = transactionId();
        QCOMPARE(transactionId(), *outer);
        {
            TScopedRead inner; // joins the outer one
            QCOMPARE(transactionId(), *outer);
        }
        // The inner scope's end did not end the outer transaction.
        QCOMPARE(transactionId(), *outer);
        QCOMPARE(openTransactions(), openBefore);
    }
    // Committed at the outermost end: the next read is a new transaction, none left open.
    QVERIFY(transactionId() != *outer);
    QCOMPARE(openTransactions(), openBefore);
}

// The scope reads committed rows as every read does (read committed), also rows committed by
// another attachment while the scope runs.
void TestReadScope::scopeSeesWhatWasCommittedBeforeIt()
{
    ScopedTestDatabase tdb;
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    tdb.exec(QStringLiteral("create table t_r (id integer)"));
    tdb.exec(QStringLiteral("insert into t_r values (1)"));
    TTavBaseDatabase other;
    other.Open(tdb.path(), QStringLiteral("masterkey"));
    const QString count = QStringLiteral("select count(*) as n from t_r");
    TScopedRead read;
    QCOMPARE(SqlRead(count).First()["n"].AsInteger(), 1);
    ExecStatement(other, QStringLiteral("insert into t_r values (2)"));
    QCOMPARE(SqlRead(count).First()["n"].AsInteger(), 2);
}

QTEST_GUILESS_MAIN(TestReadScope)
#include "tst_readscope.moc"
