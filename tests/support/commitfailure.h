#pragma once
// Commit failures on demand: while armed, every transaction of the test database's attachment
// that started after arm() fails to commit (a commit trigger raises an exception), so a caller's
// handling of a failed commit can be tested against the real engine. Header only.
#include "tests/support/testdb.h"

namespace tav::test {

class ScopedCommitFailure {
public:
    explicit ScopedCommitFailure(ScopedTestDatabase& db) : m_db(db)
    {
        m_db.exec(QStringLiteral("create exception tav_test_commit_failure 'injected commit failure'"));
        m_db.exec(QStringLiteral("create trigger tav_test_commit_failure active on transaction commit as begin "
                                 "if (current_transaction > coalesce(cast(rdb$get_context('USER_SESSION', "
                                 "'TAV_FAIL_COMMIT_AFTER') as bigint), 9223372036854775807)) then "
                                 "exception tav_test_commit_failure; end"));
    }
    // Never throws: a transaction that a failed test left open may hold the trigger.
    ~ScopedCommitFailure()
    {
        try {
            disarm();
            m_db.exec(QStringLiteral("drop trigger tav_test_commit_failure"));
            m_db.exec(QStringLiteral("drop exception tav_test_commit_failure"));
        } catch (const std::exception&) {
        }
    }
    ScopedCommitFailure(const ScopedCommitFailure&) = delete;
    ScopedCommitFailure& operator=(const ScopedCommitFailure&) = delete;

    // Transactions started from now on fail to commit.
    void arm() { set(QStringLiteral("current_transaction")); }
    // Commits succeed again (the test database's own reads and writes need that).
    void disarm() { set(QStringLiteral("null")); }

private:
    void set(const QString& value)
    {
        m_db.exec(QStringLiteral("execute block as declare variable d integer; begin "
                                 "d = rdb$set_context('USER_SESSION', 'TAV_FAIL_COMMIT_AFTER', %1); end")
                      .arg(value));
    }
    ScopedTestDatabase& m_db;
};

} // namespace tav::test
