// Filling a sorted list: a row at a time with AddItem (the whole sort index sorted after each
// row) against AddItemNoSort and one SortRows at the end. Prints both times and their ratio,
// measured in the same run.
#include "foundation/lboxmodel.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

using namespace tav;

namespace {
QStringList makeRows(int n)
{
    QRandomGenerator rng(4711);
    QStringList rows;
    for (int i = 0; i < n; ++i)
        rows << QStringLiteral("Name%1|%2|Ort").arg(rng.bounded(1000000)).arg(i);
    return rows;
}

qint64 fill(const QStringList& rows, bool sortEach)
{
    TLboxModel m;
    m.SetMultiCol(true);
    m.SetHasHeader(true);
    m.AddColumn(QStringLiteral("Name"), 100);
    m.AddColumn(QStringLiteral("Nr"), 50);
    QElapsedTimer t;
    t.start();
    for (const QString& r : rows)
        sortEach ? m.AddItem(r) : m.AddItemNoSort(r);
    if (!sortEach)
        m.SortRows();
    const qint64 ns = t.nsecsElapsed();
    if (m.GetRowText(0).isEmpty())
        std::puts("unexpected empty list");
    return ns;
}
} // namespace

int main()
{
    for (int n : {500, 2000}) {
        const QStringList rows = makeRows(n);
        const qint64 each = fill(rows, true);
        const qint64 once = fill(rows, false);
        std::printf("%5d rows: AddItem %8.2f ms, AddItemNoSort+SortRows %8.2f ms, ratio %.1f\n", n, each / 1e6,
                    once / 1e6, once > 0 ? double(each) / double(once) : 0.0);
    }
    return 0;
}
