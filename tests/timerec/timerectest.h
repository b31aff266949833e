#pragma once
// Helpers of the time-recording and availability tests.
#include "foundation/database.h"

#include <QTest>

namespace tav::test {

// Runs one statement with bound values in a transaction of its own and commits.
inline void ExecCommitted(const QString& sql, const TSqlParams& params)
{
    TScopedTransaction t(trans12);
    SqlExec(t, sql, params);
    QVERIFY(t.Commit());
}

} // namespace tav::test
