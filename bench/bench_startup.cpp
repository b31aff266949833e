// The configuration program's start as a user meets it: the demo installation's database (made by
// the demo tool), the database service stand-in on its port, the program started with the demo's
// arguments and the user ADMIN (no login box), offscreen. In one run it prints, five samples each
// (a number as the first argument gives another count) in alternating order, min and median:
// - process start to the main window: the program's last trace before it shows the window;
// - process start to a bare attach of the same database by a process that does nothing else
//   (this program started with --attach: the engine's configuration, the service's password,
//   the attachment);
// - the program's steps: process start to each of its start-up traces (min and median);
// - both times again for the program and the bare attach built without the library-search guard
//   (bin/unguarded/, foundation/loadguard/loadguard.h), sampled in the same rounds, and what the
//   guard saves.
// bench_startup [samples] [--cold]: with --cold every start begins with an empty page cache (root
// only), as the first start after a boot.
#include "foundation/database.h"
#include "foundation/embedded.h"
#include "foundation/platform/eventlog.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

using namespace tav;

namespace {

// The program's traces on its way to the main window, in order; the last is written just before
// the window is shown.
const char* const kSteps[] = {"initapplication starts", "Connect OK", "Init User OK", "CheckAccess", "initapplication ends",
                              "Tftavik OK", "sethelp OK"};
const char kAttached[] = "bench: attached";

double minOf(const QList<double>& v) { return v.isEmpty() ? 0 : *std::min_element(v.cbegin(), v.cend()); }
double medianOf(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).trimmed() : QStringLiteral("?");
}

// The processor time of the ended child processes so far, in ms.
double childrenCpuMs()
{
    rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The child of a bare-attach sample: what every program does before anything else of its own.
int attachOnly(int argc, char** argv)
{
    PrepareEmbeddedEngine();
    QCoreApplication app(argc, argv);
    const QString dir = app.arguments().value(2), file = app.arguments().value(3);
    std::fprintf(stderr, "bench: connecting\n");
    ClientDatabase = new TTavClientDatabase();
    const bool connected = ClientDatabase->Connect(QString(), dir, file, true);
    std::fprintf(stderr, "%s %s\n", kAttached, connected ? "yes" : "no");
    std::fflush(stderr);
    delete ClientDatabase;
    return connected ? 0 : 1;
}

// Empties the machine's page cache (root only), so that the next start reads its libraries and
// the database from the disk, as the first start after a boot does; false when not allowed.
bool dropCaches()
{
    ::sync();
    QFile f(QStringLiteral("/proc/sys/vm/drop_caches"));
    return f.open(QIODevice::WriteOnly) && f.write("3\n") == 2;
}

// Starts a program and reads its error output until a line holds `last`: the milliseconds from
// the start to each line that holds one of `marks` (first occurrence), or an empty map when the
// program ended or took longer than 60 s. The program is ended with SIGTERM afterwards; cpuMs
// receives the processor time (user and system) of the whole process.
QMap<QString, double> run(const QString& program, const QStringList& args, const QProcessEnvironment& env, const QString& dir,
                          const QStringList& marks, const QString& last, double* cpuMs = nullptr)
{
    const double cpuBefore = childrenCpuMs();
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setReadChannel(QProcess::StandardError);
    QMap<QString, double> at;
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    bool done = false;
    QByteArray pending;
    while (!done && timer.elapsed() < 60000) {
        if (!p.waitForReadyRead(100) && p.state() == QProcess::NotRunning) {
            pending += p.readAllStandardError();
            if (!pending.contains(last.toUtf8()))
                break;
        }
        pending += p.readAllStandardError();
        const double ms = timer.nsecsElapsed() / 1e6;
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            for (const QString& m : marks)
                if (!at.contains(m) && line.contains(m))
                    at.insert(m, ms);
            if (line.contains(last))
                done = true;
        }
    }
    if (!done) {
        std::printf("  %s did not get to \"%s\" (exit code %d); its last output: %s\n", qPrintable(program), qPrintable(last),
                    p.state() == QProcess::NotRunning ? p.exitCode() : -1, pending.constData());
        at.clear();
    }
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (cpuMs)
        *cpuMs = childrenCpuMs() - cpuBefore;
    return at;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--attach")
        return attachOnly(argc, argv);

    QCoreApplication app(argc, argv);
    const int samples = std::max(3, app.arguments().value(1).toInt() > 0 ? app.arguments().value(1).toInt() : 5);
    // --cold: every sample starts with an empty page cache.
    bool cold = app.arguments().contains(QStringLiteral("--cold"));
    if (cold && !dropCaches()) {
        std::printf("--cold: the page cache cannot be emptied here (root only); warm samples only\n");
        cold = false;
    }
    const QString bin = test::BinaryFolder();
    QTemporaryDir state;
    if (!state.isValid()) {
        std::printf("no temporary folder\n");
        return 1;
    }
    // The demo's folders: everything the program keeps lies in the temporary folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = state.path();
    for (const char* sub : {"db", "ini", "data", "config", "common", "Documents"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("TAV_COMMON_APPDATA"), root + QStringLiteral("/common"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QFile dirs(root + QStringLiteral("/config/user-dirs.dirs"));
    if (dirs.open(QIODevice::WriteOnly))
        dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1/Documents\"\n").arg(root).toUtf8());
    dirs.close();
    QFile settings(root + QStringLiteral("/dbservice.ini"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write("[Service]\nPassword=masterkey\n");
    settings.close();

    // The database service on its own port; one already there (a running demo) answers as well.
    QProcess service;
    service.setProcessEnvironment(env);
    service.setStandardErrorFile(QProcess::nullDevice());
    service.start(bin + QStringLiteral("/dbservice"),
                  {QStringLiteral("--settings"), root + QStringLiteral("/dbservice.ini"), QStringLiteral("--lifetime"), QStringLiteral("3600")});
    const bool ownService = service.waitForStarted(5000) && service.waitForReadyRead(5000) && service.readLine().startsWith("READY");
    if (!ownService)
        std::printf("database service: using the one running on its port\n");

    QProcess demo;
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::MergedChannels);
    demo.start(bin + QStringLiteral("/tavdemo"), {QStringLiteral("--dir"), root + QStringLiteral("/db"), QStringLiteral("--file"), QStringLiteral("DEMO.FDB")});
    if (!demo.waitForFinished(120000) || demo.exitCode() != 0) {
        std::printf("demo database not made: %s\n", demo.readAll().constData());
        return 1;
    }

    const QStringList programArgs{QStringLiteral("INIDIR=") + root + QStringLiteral("/ini"), QStringLiteral("DBDIR=") + root + QStringLiteral("/db"),
                                  QStringLiteral("DBASE=DEMO.FDB"), QStringLiteral("USER=ADMIN")};
    QStringList steps;
    for (const char* s : kSteps)
        steps << QString::fromLatin1(s);
    const QString lastStep = steps.last();
    const QString attachMark = QString::fromLatin1(kAttached), connectingMark = QStringLiteral("bench: connecting");
    const QStringList attachArgs{QStringLiteral("--attach"), root + QStringLiteral("/db"), QStringLiteral("DEMO.FDB")};
    // The same program and bare attach built without the library-search guard, in bin/unguarded/.
    const QString unguarded = bin + QStringLiteral("/unguarded/");
    const QString program = bin + QStringLiteral("/TavConfigPro"), programUnguarded = unguarded + QStringLiteral("TavConfigPro");
    const QString attacher = QCoreApplication::applicationFilePath(), attacherUnguarded = unguarded + QStringLiteral("bench_startup");
    const bool compare = QFile::exists(programUnguarded) && QFile::exists(attacherUnguarded);
    if (!compare)
        std::printf("no build without the library-search guard in %s: its samples are left out\n", qPrintable(unguarded));
    QMap<QString, QList<double>> stepMs;
    QList<double> programMs, attachMs, programUnguardedMs, attachUnguardedMs, attachCpuMs, attachUnguardedCpuMs;
    const auto runProgram = [&](const QString& path, QList<double>& ms, bool keepSteps) {
        if (cold)
            dropCaches();
        const QMap<QString, double> at = run(path, programArgs, env, bin, steps, lastStep);
        if (keepSteps)
            for (auto i = at.cbegin(); i != at.cend(); ++i)
                stepMs[i.key()] << i.value();
        if (at.contains(lastStep))
            ms << at.value(lastStep);
    };
    const auto runAttach = [&](const QString& path, QList<double>& ms, QList<double>& cpu, bool keepSteps) {
        double cpuMs = 0;
        if (cold)
            dropCaches();
        const QMap<QString, double> at = run(path, attachArgs, env, bin, {attachMark, connectingMark}, attachMark, &cpuMs);
        if (at.contains(attachMark)) {
            ms << at.value(attachMark);
            cpu << cpuMs;
        }
        if (keepSteps && at.contains(connectingMark))
            stepMs[QStringLiteral("bare: connecting")] << at.value(connectingMark);
    };
    // One of each first, untimed: the files they read come into the machine's cache.
    run(program, programArgs, env, bin, steps, lastStep);
    run(attacher, attachArgs, env, bin, {attachMark}, attachMark);
    if (compare) {
        run(programUnguarded, programArgs, env, bin, steps, lastStep);
        run(attacherUnguarded, attachArgs, env, bin, {attachMark}, attachMark);
    }
    // Each sample runs all four; the order turns round from sample to sample.
    for (int i = 0; i < samples; ++i) {
        QList<std::function<void()>> round{[&] { runAttach(attacher, attachMs, attachCpuMs, true); }, [&] { runProgram(program, programMs, true); }};
        if (compare) {
            round << [&] { runAttach(attacherUnguarded, attachUnguardedMs, attachUnguardedCpuMs, false); };
            round << [&] { runProgram(programUnguarded, programUnguardedMs, false); };
        }
        if (i % 2 == 1)
            std::reverse(round.begin(), round.end());
        for (const auto& r : round)
            r();
    }
    if (programMs.isEmpty() || attachMs.isEmpty()) {
        std::printf("no samples\n");
        return 1;
    }
    std::printf("process start to the main window %.0f ms min %.0f ms median, to a bare attach %.0f ms min %.0f ms median, "
                "difference %.0f ms min, %d samples each, alternating, %s [load %s]\n",
                minOf(programMs), medianOf(programMs), minOf(attachMs), medianOf(attachMs), minOf(programMs) - minOf(attachMs), samples,
                cold ? "each from an empty page cache" : "warm", qPrintable(load()));
    bool shorter = true;
    if (compare) {
        std::printf("without the library-search guard: to the main window %.0f ms min %.0f ms median, to a bare attach %.0f ms min "
                    "%.0f ms median; the guard saves %.0f ms (min) %.0f ms (median) of the bare attach, %.0f ms (min) %.0f ms "
                    "(median) of the program's start [load %s]\n",
                    minOf(programUnguardedMs), medianOf(programUnguardedMs), minOf(attachUnguardedMs), medianOf(attachUnguardedMs),
                    minOf(attachUnguardedMs) - minOf(attachMs), medianOf(attachUnguardedMs) - medianOf(attachMs),
                    minOf(programUnguardedMs) - minOf(programMs), medianOf(programUnguardedMs) - medianOf(programMs),
                    qPrintable(load()));
        std::printf("processor time of the bare attach process: %.0f ms min %.0f ms median with the guard, %.0f ms min %.0f ms "
                    "median without\n",
                    minOf(attachCpuMs), medianOf(attachCpuMs), minOf(attachUnguardedCpuMs), medianOf(attachUnguardedCpuMs));
        shorter = !attachUnguardedMs.isEmpty() && !programUnguardedMs.isEmpty() && minOf(attachMs) < minOf(attachUnguardedMs) &&
                  medianOf(attachMs) < medianOf(attachUnguardedMs) && medianOf(programMs) < medianOf(programUnguardedMs);
    }
    std::printf("the program's steps, from the process start (min / median):\n");
    for (const QString& s : QStringList{QStringLiteral("bare: connecting")} + steps)
        std::printf("  %-24s %6.0f ms %6.0f ms\n", qPrintable(s), minOf(stepMs.value(s)), medianOf(stepMs.value(s)));
    std::printf("  target: the main window within 1.5 s (median): %s\n", medianOf(programMs) <= 1500 ? "met" : "MISSED");
    if (compare)
        std::printf("  target: with the guard the bare attach (min and median) and the program's start (median) are shorter: %s\n",
                    shorter ? "met" : "MISSED");
    if (ownService) {
        service.terminate();
        service.waitForFinished(5000);
    }
    return 0;
}
