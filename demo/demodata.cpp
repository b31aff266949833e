#include "demo/demodata.h"

#include "configuration/infopages.h"
#include "controllers/todo.h"
#include "controllers/zelsetup.h"
#include "foundation/database.h"
#include "foundation/dbservice.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/schema.h"
#include "foundation/upgrade.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace tav::demo {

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

const OrganisationData kOrganisation{QStringLiteral("Muster GmbH"), QStringLiteral("Hauptstraße 1"),
                                     QStringLiteral("70173"), QStringLiteral("Stuttgart"),
                                     QStringLiteral("Deutschland")};

void insertPersons()
{
    TTavTransaction t(ClientDatabase);
    const QString group = QString::fromUtf8(kGroup);
    SqlExec(t, QStringLiteral("insert into tblpgroup (pgroupid) values (:g)"), {{QStringLiteral("g"), group}});
    for (const DemoPerson& p : kPersons) {
        const QString id = QString::fromUtf8(p.persid);
        SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:id, :f, :l)"),
                {{QStringLiteral("id"), id},
                 {QStringLiteral("f"), QString::fromUtf8(p.firstName)},
                 {QStringLiteral("l"), QString::fromUtf8(p.lastName)}});
        SqlExec(t,
                QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) "
                               "values (:k, :id, 0, 0, 1)"),
                {{QStringLiteral("k"), QString::fromLatin1(p.keyNr)}, {QStringLiteral("id"), id}});
        SqlExec(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values (:g, :id)"),
                {{QStringLiteral("g"), group}, {QStringLiteral("id"), id}});
    }
    t.Commit();
}

void insertOrganisation()
{
    TOrganisationEdit edit;
    edit.Open();
    edit.Post(kOrganisation);
}

// The network and its controllers as they stand once set up; the simulator's default
// controllers carry the MD5 of their serial as synchronisation id. Then the key table is queued
// for both.
bool insertControllers(const QString& interfaceAddress, QString& error)
{
    SetDefaultBool(QStringLiteral("Networkallowed"), true);
    InsertZelNetNetwork(DemoNetwork, interfaceAddress);
    for (const DemoController& c : DemoControllers) {
        const QByteArray serial(c.serial);
        InsertSyncedController(QString::fromUtf8(c.zelId), DemoNetwork, c.address, QString::fromLatin1(serial),
                               QCryptographicHash::hash(serial, QCryptographicHash::Md5).left(16));
    }
    for (const DemoController& c : DemoControllers) {
        if (!AddTodo(QString::fromUtf8(c.zelId), TodoKeyTable)) {
            error = QStringLiteral("the key table could not be queued for ") + QString::fromUtf8(c.zelId);
            return false;
        }
    }
    return true;
}

} // namespace

bool DemoDatabaseExists(const QString& dir, const QString& file)
{
    return QFileInfo::exists(QDir(dir).filePath(file));
}

bool CreateDemoDatabase(const QString& dir, const QString& file, const QString& interfaceAddress, QString& error)
{
    QDir().mkpath(dir);
    if (!CreateNewDatabase(QString(), dir, file)) {
        error = QStringLiteral("the database could not be created");
        return false;
    }
    try {
        ClientDatabase->Open(MakeDatabaseName(QString(), dir, file, DatabaseServerPort), GetSysdbaPassword(QString()));
        if (!UpgradeDatabase()) {
            error = QStringLiteral("the schema upgrade failed");
            return false;
        }
        insertPersons();
        insertOrganisation();
        return insertControllers(interfaceAddress, error);
    }
    catch (const EDatabaseError& e) {
        error = e.message();
        return false;
    }
    catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

} // namespace tav::demo
