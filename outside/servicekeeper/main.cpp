// servicekeeper: starts, stops and reports the suite's daemons, keeps the error reports and takes
// file uploads, over HTTPS with client certificates. See README.md for the options and the control
// commands read from standard input.
#include "outside/servicekeeper/keeperserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Shared between the signal handlers and the stopCheck timer in main. A handler may write a
// volatile sig_atomic_t, and volatile makes the timer read it anew on each tick.
volatile std::sig_atomic_t g_stop = 0;

void usage()
{
    std::fprintf(stderr,
                 "usage: servicekeeper [--port N] [--bind ADDR] [--dir DIR] [--certdir DIR] [--log FILE]\n"
                 "                     [--progdir DIR] [--alluser DIR] [--service NAME=COMMAND]...\n"
                 "                     [--fault KIND] [--reply TEXT] [--delay MS] [--handshake-timeout MS]\n"
                 "                     [--stop-timeout MS]\n"
                 "  KIND: none noanswer refuse error reply\n");
}

// Flushes after each answer, because standard output to a pipe is block buffered and a program
// waiting there for "ok" would not see it in time.
void say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// One control command: "fault KIND [TEXT]", "delay MS", "kill NAME", "quit".
void control(servicekeeper::KeeperServer& server, const QString& line)
{
    // Splits at the first space only, so the rest keeps its own spaces: "fault reply a b" gives
    // the word "fault", the kind "reply" and the text "a b".
    const QString word = line.section(QLatin1Char(' '), 0, 0);
    const QString rest = line.section(QLatin1Char(' '), 1);
    if (word == QLatin1String("fault")) {
        servicekeeper::Fault fault;
        const QString kind = rest.section(QLatin1Char(' '), 0, 0);
        // Checked before setFault, so a misspelled kind leaves the fault in force unchanged.
        if (!servicekeeper::ParseFault(kind, fault)) {
            say("error unknown fault");
            return;
        }
        server.setFault(fault, rest.section(QLatin1Char(' '), 1));
        say("ok");
    } else if (word == QLatin1String("delay")) {
        // toInt gives 0 for text that is not a number and setDelay raises negative values to 0, so
        // both end the delay and are still answered with "ok".
        server.setDelay(rest.toInt());
        say("ok");
    } else if (word == QLatin1String("kill")) {
        say(server.killService(rest.trimmed()) ? "ok" : "error not running");
    } else if (word == QLatin1String("quit")) {
        say("ok");
        QCoreApplication::quit();
    } else if (!word.isEmpty()) {
        // A blank line gets no answer at all; every other line gets exactly one.
        say("error unknown command");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    servicekeeper::Options options;
    QString dir = QDir::current().filePath(QStringLiteral("servicekeeper"));
    options.certDir = QCoreApplication::applicationDirPath();
    servicekeeper::Fault fault = servicekeeper::Fault::None;
    QString replyText;
    int delay = 0;
    bool detached = false;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        // Takes no value, so it has to be handled before the check for a following argument;
        // otherwise it could not stand last.
        if (arg == QLatin1String("--detached")) {
            detached = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            usage();
            return 2;
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--".
        const QString value = args.at(++i);
        bool ok = true;
        if (arg == QLatin1String("--port")) {
            const uint port = value.toUInt(&ok);
            // The range is checked on the wide number, because the cast would wrap: 70000 would
            // become port 4464.
            ok = ok && port <= 65535;
            options.port = quint16(port);
        } else if (arg == QLatin1String("--bind")) {
            ok = options.bindAddress.setAddress(value);
        } else if (arg == QLatin1String("--dir")) {
            dir = value;
        } else if (arg == QLatin1String("--certdir")) {
            options.certDir = value;
        } else if (arg == QLatin1String("--log")) {
            options.logFile = value;
        } else if (arg == QLatin1String("--progdir")) {
            options.progDir = value;
        } else if (arg == QLatin1String("--alluser")) {
            options.allUserDir = value;
        } else if (arg == QLatin1String("--service")) {
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            // The name needs at least one character before the first "="; later ones belong to the
            // command. "db=run --x=1" is stored as "DB" with "run --x=1", and a repeated name
            // replaces the earlier command.
            ok = eq > 0;
            options.services.insert(value.left(eq).trimmed().toUpper(), value.mid(eq + 1));
        } else if (arg == QLatin1String("--fault")) {
            ok = servicekeeper::ParseFault(value, fault);
        } else if (arg == QLatin1String("--reply")) {
            replyText = value;
        } else if (arg == QLatin1String("--delay")) {
            delay = value.toInt(&ok);
        } else if (arg == QLatin1String("--stop-timeout")) {
            options.stopTimeoutMs = value.toInt(&ok);
            ok = ok && options.stopTimeoutMs > 0;
        } else if (arg == QLatin1String("--handshake-timeout")) {
            options.handshakeTimeoutMs = value.toInt(&ok);
            ok = ok && options.handshakeTimeoutMs > 0;
        } else {
            ok = false;
        }
        // One exit for unknown options and bad values. Some branches have already stored their
        // value by now, which does no harm as the options are dropped here.
        if (!ok) {
            usage();
            return 2;
        }
    }
    // The defaults are filled in after the loop, so --dir counts wherever it stands on the command
    // line, and a path given explicitly wins over it.
    if (options.logFile.isEmpty())
        options.logFile = QDir(dir).filePath(QStringLiteral("erradd.log"));
    options.serviceLog = QDir(dir).filePath(QStringLiteral("services.log"));
    if (options.progDir.isEmpty())
        options.progDir = QDir(dir).filePath(QStringLiteral("progdir"));
    if (options.allUserDir.isEmpty())
        options.allUserDir = QDir(dir).filePath(QStringLiteral("alluser"));
    QDir().mkpath(dir);

    servicekeeper::KeeperServer server(options);
    // Set before start, so the very first connection already meets the fault and the delay.
    server.setFault(fault, replyText);
    server.setDelay(delay);
    QString error;
    if (!server.start(error)) {
        std::fprintf(stderr, "servicekeeper: %s\n", qPrintable(error));
        // Exit code 1 means the server could not start; 2 is kept for a wrong command line.
        return 1;
    }
    // Printed only once start has succeeded, so a caller can wait for this line. It shows the port
    // really bound, not the one asked for.
    std::printf("servicekeeper listening on %u\n", unsigned(server.serverPort()));
    std::fflush(stdout);

    // A signal only sets the flag; the event loop looks at it and ends, so the daemons it
    // started are stopped on the way out.
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    std::signal(SIGINT, [](int) { g_stop = 1; });
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopCheck.start(100);
    if (!detached) {
        // Control commands from standard input; its end stops the server.
        std::thread([&server] {
            std::string line;
            while (std::getline(std::cin, line)) {
                const QString text = QString::fromStdString(line).trimmed();
                // The command runs on the server's own thread, in the order the lines came in.
                // Calling control directly from here would touch the server and its timers and
                // sockets from a second thread.
                QMetaObject::invokeMethod(&server, [&server, text] { control(server, text); }, Qt::QueuedConnection);
            }
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }).detach();
    }
    return app.exec();
}
