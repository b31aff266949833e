#pragma once
// One prepared statement run for many rows, for filling benchmark and test databases: "?" marks
// the values in order.
#include "foundation/database.h"

#include <QVariantList>

namespace tav::test {

class BulkInsert {
public:
    BulkInsert(TTavTransaction& t, const QString& sql)
    {
        QString named;
        for (QChar c : sql)
            named += c == u'?' ? QStringLiteral(":p%1").arg(m_count++) : QString(c);
        m_q.SetTransaction(&t);
        m_q.SetSQL(named);
    }
    void operator()(const QVariantList& values)
    {
        for (int i = 0; i < values.size() && i < m_count; ++i)
            m_q.Params(i).SetValue(values[i]);
        m_q.ExecSQL();
    }

private:
    TTavQuery m_q;
    int m_count = 0;
};

} // namespace tav::test
