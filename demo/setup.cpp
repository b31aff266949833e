// tavdemo --dir <folder> [--file DEMO.FDB]
// Creates the demo installation's database on first use: the file through the database service
// and the creation script, the schema upgraded to the current version, and a few persons with
// transponders in one group. A database that already exists is left as it is.
#include "foundation/database.h"
#include "foundation/embedded.h"
#include "foundation/schema.h"
#include "foundation/upgrade.h"
#include "foundation/dbservice.h"
#include "foundation/filehelpers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

struct DemoPerson {
    const char* persid;
    const char* firstName;
    const char* lastName;
    const char* keyNr; // 8 bytes, three decimal digits each: family 161, serial, 255
};

const DemoPerson kPersons[] = {
    {"Müller Anna", "Anna", "Müller", "161000000000018052086255"},
    {"Schäfer Jörg", "Jörg", "Schäfer", "161000000000018052087255"},
    {"Weiß Lena", "Lena", "Weiß", "161000000000018052088255"},
};
const char* kGroup = "Verwaltung";

void exec(const QString& sql, const QList<QPair<QString, QString>>& params)
{
    tav::TTavQuery q;
    q.SetTransactionIndex(5);
    q.SetSQL(sql);
    for (const auto& p : params)
        q.ParamByName(p.first).SetString(p.second);
    q.ExecSQL();
}

void insertDemoRows()
{
    tav::TTavTransaction* t = tav::ClientDatabase->Transaction(5);
    t->EnsureStarted();
    exec(QStringLiteral("insert into tblpgroup (pgroupid) values (:g)"), {{"g", QString::fromUtf8(kGroup)}});
    for (const DemoPerson& p : kPersons) {
        const QString id = QString::fromUtf8(p.persid);
        exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:id, :f, :l)"),
             {{"id", id}, {"f", QString::fromUtf8(p.firstName)}, {"l", QString::fromUtf8(p.lastName)}});
        exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) "
                            "values (:k, :id, 0, 0, 1)"),
             {{"k", QString::fromLatin1(p.keyNr)}, {"id", id}});
        exec(QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values (:g, :id)"),
             {{"g", QString::fromUtf8(kGroup)}, {"id", id}});
    }
    t->Commit();
}

} // namespace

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
    QDir().mkpath(dir);
    if (QFileInfo::exists(dir + QLatin1Char('/') + file)) {
        std::printf("tavdemo: %s exists\n", qPrintable(dir + QLatin1Char('/') + file));
        return 0;
    }

    tav::PrepareEmbeddedEngine();
    if (!tav::CreateNewDatabase(QString(), dir, file)) {
        std::fprintf(stderr, "tavdemo: the database could not be created\n");
        return 1;
    }
    const QString password = tav::GetSysdbaPassword(QString());
    int rc = 0;
    tav::ClientDatabase = new tav::TTavClientDatabase();
    try {
        tav::ClientDatabase->Open(tav::MakeDatabaseName(QString(), dir, file, tav::DatabaseServerPort), password);
        if (!tav::UpgradeDatabase()) {
            std::fprintf(stderr, "tavdemo: the schema upgrade failed\n");
            rc = 1;
        }
        else {
            insertDemoRows();
            std::printf("tavdemo: created %s\n", qPrintable(dir + QLatin1Char('/') + file));
        }
    }
    catch (const tav::EDatabaseError& e) {
        std::fprintf(stderr, "tavdemo: %s\n", qPrintable(e.message()));
        rc = 1;
    }
    delete tav::ClientDatabase;
    tav::ClientDatabase = nullptr;
    return rc;
}
