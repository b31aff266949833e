#include "antipassback/daemon.h"

#include "antipassback/passservice.h"
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/servicekeeper.h"

#include <QCoreApplication>
#include <QDir>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace tav {

namespace {
// Where a unit file goes unless --unitdir names another folder.
const QString kSystemUnitFolder = QStringLiteral("/etc/systemd/system");

int g_signalPipe[2] = {-1, -1};
constexpr char kSignalByte = 1;
constexpr char kEndByte = 0;

extern "C" void onTerminationSignal(int)
{
    const char c = kSignalByte;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

QString dataFolder()
{
    return GetCommonCompanyDir() + QStringLiteral("/") + AntipassbackServiceName;
}

const QString kUsage = QStringLiteral(
    "Aufruf: Turnward [SVCNAME=Name] [--install | --uninstall] [--unitdir Ordner] [--help]\n"
    "  ohne Option          der Antipassback-Dienst läuft im Vordergrund\n"
    "  SVCNAME=Name         Name des Dienstes (Vorgabe AntipassbackService)\n"
    "  --install            Unit-Datei und Registrierung des Dienstes anlegen\n"
    "  --uninstall          Unit-Datei und Registrierung des Dienstes entfernen\n"
    "  --unitdir Ordner     Ordner der Unit-Datei (Vorgabe /etc/systemd/system)\n"
    "  --help, -h           diese Hilfe\n");
} // namespace

bool InstallTurnwardSignalHandlers()
{
    if (g_signalPipe[0] >= 0)
        return true;
    // SIGTERM and SIGINT reach a thread of their own: the main thread may be busy in a record's
    // device calls for seconds, and the stop must not wait for it to begin.
    if (::pipe2(g_signalPipe, O_CLOEXEC) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // The service keeper starts the daemon with SIGTERM blocked (a STOP may come while the loader
    // still maps the libraries): with the handler in place, one that came meanwhile is taken now.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return true;
}

TurnwardOptions ParseTurnwardOptions(const QStringList& args)
{
    TurnwardOptions o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.Help = true;
        }
        else if (a == QLatin1String("--install")) {
            o.Install = true;
        }
        else if (a == QLatin1String("--uninstall")) {
            o.Uninstall = true;
        }
        else if (a == QLatin1String("--unitdir")) {
            if (i + 1 >= args.size()) {
                o.Error = QStringLiteral("--unitdir braucht einen Ordner");
                return o;
            }
            o.UnitDir = args[++i];
        }
        else if (a.startsWith(QLatin1Char('-'))) {
            // The program's own parameters are words (NAME=value, DEBUG), never options.
            o.Error = QStringLiteral("unbekannte Option: ") + a;
            return o;
        }
    }
    if (o.Install && o.Uninstall)
        o.Error = QStringLiteral("--install und --uninstall schließen sich aus");
    return o;
}

QString TurnwardUsage()
{
    return kUsage;
}

int RunTurnward()
{
    QCoreApplication* app = QCoreApplication::instance();
    const TurnwardOptions options = ParseTurnwardOptions(QCoreApplication::arguments());
    if (options.Help) {
        std::fputs(kUsage.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (!options.Error.isEmpty()) {
        std::fputs((QStringLiteral("Turnward: ") + options.Error + QLatin1Char('\n') + kUsage).toLocal8Bit().constData(),
                   stderr);
        return 2;
    }
    if (!InstallTurnwardSignalHandlers())
        return 1;

    SetMessageMode(MessageMode::Service);
    TTavikApi::SetVariant(TTavikApi::Variant::Pass);
    TCtrl::SetVariant(TCtrl::Variant::Turnward);
    InstallServiceKeeper();

    TAntipassbackService::Settings settings;
    settings.DataDir = dataFolder();
    QDir().mkpath(settings.DataDir);
    settings.TempDir = GetCompanySubDir(QStringLiteral("Temp"));
    settings.ConfigDir = GetConfigDir();
    // The write-back's uploads have a client of their own: a stop cancels it, as the keeper
    // that asked for the stop serves no upload until the daemon has ended.
    tservicekeeper uploader(QStringLiteral("localhost"));
    settings.Upload = [&uploader](const QString& local, const QString& target) {
        return uploader.UploadFile(local, target);
    };

    std::thread stopper;
    std::once_flag stopOnce;
    TAntipassbackService* servicePtr = nullptr;
    // The stop waits for connection threads that may wait for the main thread: never run it there.
    const auto beginStop = [&] {
        std::call_once(stopOnce, [&] {
            uploader.Cancel();
            stopper = std::thread([&] {
                servicePtr->ServiceStop();
                const int code = servicePtr->StartFailed() ? 1 : 0;
                QMetaObject::invokeMethod(app, [app, code] { app->exit(code); }, Qt::QueuedConnection);
            });
        });
    };
    settings.StopSelf = [&] { beginStop(); };

    TAntipassbackService service(settings);
    servicePtr = &service;
    service.ServiceCreate();

    const QString unitFolder = options.UnitDir.isEmpty() ? kSystemUnitFolder : options.UnitDir;
    if (options.Install) {
        QString error;
        const bool ok = TAntipassbackService::ServiceAfterInstall(service.Name(), QCoreApplication::applicationFilePath(),
                                                                  unitFolder, settings.DataDir, error);
        if (!ok)
            DebugTrace(QStringLiteral("install failed %"), error);
        DoneServiceKeeper();
        return ok ? 0 : 1;
    }
    if (options.Uninstall) {
        TAntipassbackService::ServiceAfterUninstall(service.Name(), unitFolder);
        DoneServiceKeeper();
        return 0;
    }

    service.ServiceStart();
    // A signal that came during the start-up waits in the pipe.
    std::thread signalWatcher([&] {
        char c = 0;
        while (::read(g_signalPipe[0], &c, 1) == 1 && c == kSignalByte)
            beginStop();
    });
    const int code = app->exec();
    signal(SIGTERM, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    const char end = kEndByte;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &end, 1);
    signalWatcher.join();
    if (stopper.joinable())
        stopper.join();
    DoneServiceKeeper();
    return code;
}

} // namespace tav
