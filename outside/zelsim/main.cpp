// zelsim: simulated door controllers and network interfaces.
//   zelsim --dir <state folder>
// Reads <folder>/zelsim.json (written with a default installation when missing), serves the
// interfaces and lines it names, and prints "READY <control port>" once everything listens.
#include "outside/zelsim/simmodel.h"
#include "outside/zelsim/simserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption dirOption("dir", "State folder.", "folder", QDir::currentPath());
    parser.addOption(dirOption);
    parser.process(app);
    const QString folder = QDir(parser.value(dirOption)).absolutePath();
    QDir().mkpath(folder);

    zelsim::Model model(folder);
    QString error;
    if (!model.load(error)) {
        std::fprintf(stderr, "zelsim: %s\n", qPrintable(error));
        return 1;
    }
    zelsim::Server server(model);
    if (!server.start(error)) {
        std::fprintf(stderr, "zelsim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("READY %u\n", unsigned(server.controlPort()));
    std::fflush(stdout);
    return app.exec();
}
