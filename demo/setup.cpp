// tavdemo --dir <folder> [--file DEMO.FDB]
// Creates the demo installation's database on first use (demo/demodata.h says what it holds).
// A database that already exists is left as it is.
#include "demo/demodata.h"
#include "foundation/database.h"
#include "foundation/embedded.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Database folder."), QStringLiteral("folder"));
    QCommandLineOption fileOption(QStringLiteral("file"), QStringLiteral("Database file name."), QStringLiteral("name"),
                                  QStringLiteral("DEMO.FDB"));
    parser.addOption(dirOption);
    parser.addOption(fileOption);
    parser.process(app);
    if (!parser.isSet(dirOption)) {
        std::fprintf(stderr, "tavdemo: --dir is required\n");
        return 2;
    }
    const QString dir = QDir(parser.value(dirOption)).absolutePath();
    const QString file = parser.value(fileOption);
    const QString path = QDir(dir).filePath(file);
    if (tav::demo::DemoDatabaseExists(dir, file)) {
        std::printf("tavdemo: %s exists\n", qPrintable(path));
        return 0;
    }

    tav::PrepareEmbeddedEngine();
    tav::ClientDatabase = new tav::TTavClientDatabase();
    QString error;
    const bool ok = tav::demo::CreateDemoDatabase(dir, file, tav::demo::SimInterfaceAddress, error);
    if (ok)
        std::printf("tavdemo: created %s\n", qPrintable(path));
    else
        std::fprintf(stderr, "tavdemo: %s\n", qPrintable(error));
    delete tav::ClientDatabase;
    tav::ClientDatabase = nullptr;
    // A half-made database would be taken as the demo's at the next start: it goes.
    if (!ok && QFile::exists(path) && !QFile::remove(path))
        std::fprintf(stderr, "tavdemo: remove %s before the next start\n", qPrintable(path));
    return ok ? 0 : 1;
}
