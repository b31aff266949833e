#pragma once
// Two ways of doing the same work sampled in alternating order, so that a change of the machine's
// load during the run meets both alike: min and median of each and their ratios, and the load to
// print beside them.
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

#include <sys/types.h>
#include <time.h>

namespace tav::bench {

// The time run takes, in ms.
inline double ElapsedMs(const std::function<void()>& run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e6;
}

// The samples of two ways (any unit, the same for both).
struct Pair {
    QList<double> a, b;
    static double minOf(const QList<double>& v) { return v.isEmpty() ? 0 : *std::min_element(v.cbegin(), v.cend()); }
    static double medianOf(QList<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v[v.size() / 2];
    }
    double ratioOfMin() const { return minOf(a) / std::max(minOf(b), 0.001); }
    double ratioOfMedian() const { return medianOf(a) / std::max(medianOf(b), 0.001); }
    // "<a> x ms min y ms median, <b> ..., ratio a/b r min s median", samples in ms.
    QString text(const char* nameA, const char* nameB) const
    {
        return QStringLiteral("%1 %2 ms min %3 ms median, %4 %5 ms min %6 ms median, ratio %7 min %8 median")
            .arg(QLatin1String(nameA))
            .arg(minOf(a), 0, 'f', 1)
            .arg(medianOf(a), 0, 'f', 1)
            .arg(QLatin1String(nameB))
            .arg(minOf(b), 0, 'f', 1)
            .arg(medianOf(b), 0, 'f', 1)
            .arg(ratioOfMin(), 0, 'f', 2)
            .arg(ratioOfMedian(), 0, 'f', 2);
    }
};

// count samples of each way; the first sample starts with a, the next with b, and so on. Each
// call returns its own sample (a time, a rate).
inline Pair AlternatingSamples(int count, const std::function<double()>& sampleA, const std::function<double()>& sampleB)
{
    Pair p;
    for (int r = 0; r < count; ++r) {
        if (r % 2 == 0)
            p.a << sampleA();
        p.b << sampleB();
        if (r % 2 == 1)
            p.a << sampleA();
    }
    return p;
}

// The same with the time of each run in ms.
inline Pair Alternating(int count, const std::function<void()>& runA, const std::function<void()>& runB)
{
    return AlternatingSamples(count, [&] { return ElapsedMs(runA); }, [&] { return ElapsedMs(runB); });
}

// The machine's load averages as /proc/loadavg gives them.
inline QString Load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).trimmed() : QStringLiteral("?");
}

// Processor time of a process so far (every thread it ran, also those that ended), in ns; 0 for
// this process's pid of 0. Read from the kernel's per-process clock, not in clock ticks, so a
// few ms per second over a few seconds are told apart.
inline qint64 ProcessCpuNs(pid_t pid = 0)
{
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0)
        return 0;
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// "met" or "MISSED".
inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

} // namespace tav::bench
