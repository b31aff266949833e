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

// The control centre's tree: the site with a folder per controller, the doors of the main
// entrance in a group, and the ports shown there.
struct DemoNode {
    int id, parent;
    const char* text;
    int rectype;
    const char* imagePath; // a picture folder below the program folder, as TavControl's tree reads it
};
const DemoNode kNodes[] = {
    {1, -1, "Muster GmbH", 0, "bitmaps\\symbols\\gebaeude"},
    {2, 1, "Haupteingang", 0, "bitmaps\\symbols\\raum"},
    {3, 1, "Lager", 0, "bitmaps\\symbols\\raum"},
    {4, 2, "Türen", 2, "bitmaps\\symbols\\tuer"},
};
struct DemoPort {
    int nodeId, parent, controller; // index in DemoControllers
    int zelNo;
    bool input;
    int portNo;
    const char* name;
    bool inverse, canClick;
    int duration, alarmState, firstAlarm, secondAlarm;
};
const DemoPort kPorts[] = {
    {10, 4, 0, 1, true, 0, "Tür Haupteingang", false, false, 0, 0, 0, 0},
    {11, 2, 0, 1, true, 1, "Rauchmelder", true, false, 0, 2, 3, 4}, // pre-alarm after 30 s, main after 60 s
    {12, 2, 0, 1, false, 0, "Türöffner", false, true, 5, 0, 0, 0},
    {20, 3, 1, 1, true, 0, "Tor Lager", false, false, 0, 0, 0, 0},
    {21, 3, 1, 1, false, 1, "Licht Lager", false, true, 0, 0, 0, 0},
};

void insertNodeTree()
{
    TTavTransaction t(ClientDatabase);
    const auto flag = [](bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); };
    const auto node = [&](int id, int parent, const QString& text, int rectype, const QString& imagePath) {
        SqlExec(t, QStringLiteral("insert into tblnodes (id, nodeparent, nodetext, nodeimagepath, rectype, hctrl, hinfo) "
                                  "values (:id, :p, :t, :img, :r, 0, 0)"),
                {{QStringLiteral("id"), id}, {QStringLiteral("p"), parent}, {QStringLiteral("t"), text},
                 {QStringLiteral("img"), imagePath}, {QStringLiteral("r"), rectype}});
    };
    for (const DemoNode& n : kNodes)
        node(n.id, n.parent, QString::fromUtf8(n.text), n.rectype, QString::fromUtf8(n.imagePath));
    for (const DemoPort& p : kPorts) {
        const QString zelId = QString::fromUtf8(DemoControllers[p.controller].zelId);
        const QString name = QString::fromUtf8(p.name);
        node(p.nodeId, p.parent, name, 1, QString());
        SqlExec(t, QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) values (:id, :z, :n, :i, :p)"),
                {{QStringLiteral("id"), p.nodeId}, {QStringLiteral("z"), zelId}, {QStringLiteral("n"), p.zelNo},
                 {QStringLiteral("i"), flag(p.input)}, {QStringLiteral("p"), p.portNo}});
        SqlExec(t,
                QStringLiteral("insert into tblportdef (zelid, zelno, input, portno, portname, inverse, tristate, "
                               "canclick, duration, alarmstate, resetalarm, firstalarm, secondalarm, secondport) "
                               "values (:z, :n, :i, :p, :name, :inv, 'F', :click, :d, :a, 0, :f, :s, -1)"),
                {{QStringLiteral("z"), zelId}, {QStringLiteral("n"), p.zelNo}, {QStringLiteral("i"), flag(p.input)},
                 {QStringLiteral("p"), p.portNo}, {QStringLiteral("name"), name}, {QStringLiteral("inv"), flag(p.inverse)},
                 {QStringLiteral("click"), flag(p.canClick)}, {QStringLiteral("d"), p.duration},
                 {QStringLiteral("a"), p.alarmState}, {QStringLiteral("f"), p.firstAlarm},
                 {QStringLiteral("s"), p.secondAlarm}});
    }
    t.Commit();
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
        insertNodeTree();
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
