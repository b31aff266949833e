/*
 * Creates the demo database and fills it, partly by direct inserts and partly through the editor
 * classes. CreateDemoDatabase makes, opens and upgrades the file, then FillDemoDatabase runs the
 * steps in an order that matters: later steps look up the persons, group, controllers, area and
 * time model by the names earlier ones stored. Steps report failure by returning false with a
 * reason in error, while database errors come as exceptions that the two filling functions turn
 * into the same form. No transaction spans the whole, so what earlier steps committed stays when a
 * later one fails.
 */
#include "demo/demodata.h"

#include "authorization/arealinks.h"
#include "authorization/areas.h"
#include "authorization/timemodels.h"
#include "configuration/groups.h"
#include "configuration/infopages.h"
#include "configuration/parameterlogic.h"
#include "controllers/gateeditor.h"
#include "controllers/networks.h"
#include "controllers/todo.h"
#include "controllers/zelsetup.h"
#include "foundation/database.h"
#include "foundation/dbservice.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/paths.h"
#include "foundation/schema.h"
#include "foundation/upgrade.h"
#include "outside/cfgtool/hwinfwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

namespace tav::demo {

namespace {

const OrganisationData kOrganisation{QStringLiteral("Muster GmbH"), QStringLiteral("Hauptstraße 1"),
                                     QStringLiteral("70173"), QStringLiteral("Stuttgart"),
                                     QStringLiteral("Deutschland")};

// Returns false in every case, so that a step can end in "condition || fail(...)": the reason is
// written only when the condition does not hold.
bool fail(QString& error, const QString& text)
{
    error = text;
    return false;
}

// The persons and their transponders; the group with its member through the group editor.
bool insertPersons(QString& error)
{
    {
        // The block ends this transaction object before the group editor starts its own work on
        // the stored persons.
        TTavTransaction t(ClientDatabase);
        for (const DemoPerson& p : DemoPersons) {
            const QString id = QString::fromUtf8(p.persid);
            SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:id, :f, :l)"),
                    {{QStringLiteral("id"), id},
                     {QStringLiteral("f"), QString::fromUtf8(p.firstName)},
                     {QStringLiteral("l"), QString::fromUtf8(p.lastName)}});
            SqlExec(t,
                    QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) "
                                   "values (:k, :id, 0, 0, 1)"),
                    {{QStringLiteral("k"), QString::fromLatin1(p.keyNr)}, {QStringLiteral("id"), id}});
        }
        t.Commit();
    }
    TGroupEditor groups;
    if (!groups.Begin() || !groups.NewGroup(DemoGroup))
        return fail(error, QStringLiteral("the group could not be made"));
    QStringList members;
    // Of the three demo persons only "Müller Anna" has this link, so the group gets one member.
    for (const DemoPerson& p : DemoPersons)
        if (p.link == DemoLink::Group)
            members << QString::fromUtf8(p.persid);
    groups.Add(DemoGroup, members);
    return groups.Commit() || fail(error, QStringLiteral("the group members could not be stored"));
}

void insertOrganisation()
{
    TOrganisationEdit edit;
    edit.Open();
    edit.Post(kOrganisation);
}

// Each controller as "Neu" in the controller editor makes it: the configuration tool's default
// answer, stored and imported; then assigned to the network and given the bus address it has
// in the simulator.
bool createControllers(const QString& interfaceAddress, QString& error)
{
    SetDefaultBool(QStringLiteral("Networkallowed"), true);
    // Committed before the loop, because AssignController refers to this network for each
    // controller.
    InsertZelNetNetwork(DemoNetwork, interfaceAddress);
    for (const DemoController& c : DemoControllers) {
        const QString zelId = QString::fromUtf8(c.zelId);
        // One transaction per controller covers making and assigning it; a rollback therefore
        // leaves the controllers made before it in place.
        ClientDatabase->StartTransaction(transdlg);
        int result = -1;
        {
            // The enclosing block destroys the editor before the transaction is committed or
            // rolled back.
            TGateEditor editor;
            // Takes the place of the configuration tool's run: it empties the editor's folder,
            // writes the default description there and answers ConfigFinished. The folder is asked
            // for inside the call, when the editor has settled on it. An unusable folder gives -1
            // without a text in error; a failed write can leave its reason there.
            editor.SetToolRun([&editor, &error](const QString& id, bool, bool) {
                const QString folder = editor.Folder();
                if (!ForceFolder(folder) || !DeleteFiles(folder, false))
                    return -1;
                return cfgtool::WriteDefaultConfiguration(folder, id.toLatin1(), &error) ? int(ConfigFinished) : -1;
            });
            result = editor.EditController(zelId, false, false);
        }
        // The checks build on each other and stop at the first that fails. The existence check
        // looks through transdlg because the new row is not committed yet.
        if (result != ConfigFinished || !ControllerExists(zelId, transdlg) || !AssignController(zelId, DemoNetwork)) {
            ClientDatabase->Rollback(transdlg);
            // The new text is built completely, with the writer's reason taken from error, before
            // fail overwrites error.
            return fail(error, QStringLiteral("the controller %1 could not be made: %2").arg(zelId, error));
        }
        ClientDatabase->Commit(transdlg);
        RunAfterControllerCommit();
        // Stored after the commit, so a failure here ends the filling but does not take back the
        // controller.
        if (!SetControllerAddressInDb(zelId, c.address))
            return fail(error, QStringLiteral("the address of %1 could not be stored").arg(zelId));
    }
    return true;
}

// The system parameters of a site that authorizes by areas with time models, set as the
// parameter dialog's OK sets them.
bool setParameters(QString& error)
{
    TParameterLogic parameters;
    parameters.Load();
    // Starts from the loaded values, so that Accept sees only the two settings below as changed.
    TParameterValues values = parameters.Opened();
    values.useArea = true;
    values.timeControl = true;
    // The close flag, by which the dialog would be allowed to close, serves as the sign of
    // success.
    return parameters.Accept(values).close || fail(error, QStringLiteral("the system parameters could not be stored"));
}

// "Bürozeiten" through the time-model editor, as an operator enters it.
bool createOfficeHours(QString& error)
{
    const TWeekdays workdays{true, true, true, true, true, false, false};
    TTimeModelDialogs dialogs;
    // The two callbacks answer the editor's questions in place of an operator, and true stands for
    // a confirmed dialog. They are set before the editor is constructed from dialogs.
    dialogs.editName = [&](TWeekdays& days, QStringList&, QString& name) {
        days = workdays;
        name = OfficeHoursModel;
        return true;
    };
    // The new range takes the model's days.
    dialogs.inputSpan = [](TDateTime& start, TDateTime& end) {
        start = TDateTime::fromTime(QTime(7, 0));
        end = TDateTime::fromTime(QTime(19, 0));
        return true;
    };
    ClientDatabase->StartTransaction(transdlg);
    TTimeModelEditor editor(dialogs);
    const QString model = editor.NewModel();
    // An empty model name means that NewModel failed; the range is then not attempted and the
    // transaction is rolled back.
    if (model.isEmpty() || !editor.NewRange(model)) {
        ClientDatabase->Rollback(transdlg);
        return fail(error, QStringLiteral("the time model could not be made"));
    }
    // Ends the transaction begun above, here for the successful case.
    return FinishDialogTransaction(true, TodoConfiguration) || fail(error, QStringLiteral("the time model could not be stored"));
}

// The area with the door of every controller, through the area editor.
bool createArea(QString& error)
{
    TAreaEditor areas;
    if (!areas.Begin() || !areas.NewArea(DemoArea))
        return fail(error, QStringLiteral("the area could not be made"));
    for (const DemoController& c : DemoControllers) {
        // Read anew for each controller: MoveIn takes a position in this list, and the move before
        // may have changed what is free.
        const TGateLineTree free = areas.FreeTree();
        int gate = -1;
        for (int i = 0; i < free.size(); ++i)
            if (free[i].zelid == QString::fromUtf8(c.zelId) && free[i].gateid == 0 && free[i].number == 0)
                gate = i;
        if (gate < 0 || !areas.MoveIn(DemoArea, free, gate)) {
            // Takes back the new area together with doors already moved in, so the area is stored
            // with both doors or not at all.
            areas.Rollback();
            return fail(error, QStringLiteral("the door of %1 could not be put into the area").arg(QString::fromUtf8(c.zelId)));
        }
    }
    return areas.Commit() || fail(error, QStringLiteral("the area could not be stored"));
}

// The area links: the group with the standard time model, the personal link with office hours.
bool createAreaLinks(QString& error)
{
    TAreaLinkEditor links;
    if (!links.Begin() || !links.ShowArea(DemoArea))
        return fail(error, QStringLiteral("the area links could not be opened"));
    TAreaLinkMatrix& m = links.Matrix();
    // May be negative when the function has no column. That is tested in the lambda, so the
    // failure is reported with a key like the others.
    const int access = m.ColumnOf(cfgtool::DefaultAccessFunctionId);
    QString failed;
    // Links one row: makes it active, gives it the time model and sets the access function. It
    // needs an existing row, a column and a model name, and leaves the key in failed when one is
    // missing or the function cannot be set.
    const auto link = [&](const QString& key, const QString& model) {
        const int row = m.RowOf(key);
        if (row < 0 || access < 0 || model.isEmpty()) {
            failed = key;
            return false;
        }
        m.SetActive({row}, true);
        m.SetShift({row}, model);
        if (!m.SetFunction({row}, access, true))
            failed = key;
        return failed.isEmpty();
    };
    // Row keys are a leading digit, the name and "-1": "6Verwaltung-1" for the group, "5Weiß
    // Lena-1" for the person below. Without a standard model the name passed is empty, and the
    // link fails.
    bool ok = link(QStringLiteral("6") + DemoGroup + QStringLiteral("-1"), m.StandardModelExists() ? m.StandardModel() : QString());
    for (const DemoPerson& p : DemoPersons)
        if (p.link == DemoLink::Personal)
            ok = ok && link(QStringLiteral("5") + QString::fromUtf8(p.persid) + QStringLiteral("-1"), OfficeHoursModel);
    if (!ok) {
        links.Rollback();
        QStringList keys;
        for (const TAreaLinkRow& r : m.Rows())
            keys << r.key();
        // Lists what the matrix offered, so that the cause can be read from the text: a key absent
        // from the rows, a negative column or a missing time model.
        return fail(error, QStringLiteral("the area link of %1 could not be set (rows %2, column %3, time models %4)")
                               .arg(failed, keys.join(QLatin1Char(',')))
                               .arg(access)
                               .arg(m.ShiftNames().join(QLatin1Char(','))));
    }
    return links.Commit() || fail(error, QStringLiteral("the area links could not be stored"));
}

// The control centre's tree: the site with a folder per controller, the doors of the main
// entrance in a group, and the ports shown there.
struct DemoNode {
    // A parent of -1 marks the root. The ids share one number range with the nodeId values of
    // kPorts, so they must differ from those as well.
    int id, parent;
    const char* text;
    int rectype;
    const char* imagePath; // a picture folder below the program folder, as TavControl's tree reads it
};
// Parents stand before their children, as the rows are inserted in this order: 1, then 2 below it,
// then 4 below 2.
const DemoNode kNodes[] = {
    {1, -1, "Muster GmbH", 0, "bitmaps\\symbols\\gebaeude"},
    {2, 1, "Haupteingang", 0, "bitmaps\\symbols\\raum"},
    {3, 1, "Lager", 0, "bitmaps\\symbols\\raum"},
    {4, 2, "Türen", 2, "bitmaps\\symbols\\tuer"},
};
struct DemoPort {
    // nodeId becomes the id in both tblnodes and tblnodeport, which ties the port to its tree
    // node; parent is an id from kNodes.
    int nodeId, parent, controller; // index in DemoControllers
    int zelNo;
    bool input;
    int portNo;
    const char* name;
    bool inverse, canClick;
    int duration, alarmState, firstAlarm, secondAlarm;
};
// The first row, for example, is input 0 of controller index 0 ("Haupteingang") and hangs below
// node 4 ("Türen"); the fourth belongs to index 1 and hangs below node 3 ("Lager"). Reordering
// DemoControllers would move the ports to other controllers.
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
    // The tables hold truth values as the letters T and F.
    const auto flag = [](bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); };
    // Shared by folders and ports, and bound to t, so the whole tree is committed at once.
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
        // Port nodes get record type 1 and no picture path, and are written before the tblnodeport
        // row that carries the same id.
        node(p.nodeId, p.parent, name, 1, QString());
        SqlExec(t, QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) values (:id, :z, :n, :i, :p)"),
                {{QStringLiteral("id"), p.nodeId}, {QStringLiteral("z"), zelId}, {QStringLiteral("n"), p.zelNo},
                 {QStringLiteral("i"), flag(p.input)}, {QStringLiteral("p"), p.portNo}});
        // Overwrites the row with the same controller, zelno, direction and port number, or adds
        // it when there is none, so ports made with the controllers are not duplicated.
        SqlExec(t,
                // The controller editor made the default ports; the demo names and sets them up.
                QStringLiteral("update or insert into tblportdef (zelid, zelno, input, portno, portname, inverse, tristate, "
                               "canclick, duration, alarmstate, resetalarm, firstalarm, secondalarm, secondport) "
                               "values (:z, :n, :i, :p, :name, :inv, 'F', :click, :d, :a, 0, :f, :s, -1) "
                               "matching (zelid, zelno, input, portno)"),
                {{QStringLiteral("z"), zelId}, {QStringLiteral("n"), p.zelNo}, {QStringLiteral("i"), flag(p.input)},
                 {QStringLiteral("p"), p.portNo}, {QStringLiteral("name"), name}, {QStringLiteral("inv"), flag(p.inverse)},
                 {QStringLiteral("click"), flag(p.canClick)}, {QStringLiteral("d"), p.duration},
                 {QStringLiteral("a"), p.alarmState}, {QStringLiteral("f"), p.firstAlarm},
                 {QStringLiteral("s"), p.secondAlarm}});
    }
    t.Commit();
}

// The line events the control centre reports: every reader line of both doors reports the
// person whose key was read, captioned as an access ("ZUTRITT").
void insertLineParameters()
{
    TTavTransaction t(ClientDatabase);
    for (const DemoController& c : DemoControllers)
        SqlExec(t, QStringLiteral("insert into tblzelprotocol (zelid, line1, line2, line3, line4) values (:z, :p, :p, :p, :p)"),
                {{QStringLiteral("z"), QString::fromUtf8(c.zelId)}, {QStringLiteral("p"), DemoLineParameter}});
    t.Commit();
}

} // namespace

bool DemoDatabaseExists(const QString& dir, const QString& file)
{
    // Looks only for the file; whether it is a usable database is not tested.
    return QFileInfo::exists(QDir(dir).filePath(file));
}

bool FillDemoDatabase(const QString& interfaceAddress, QString& error)
{
    try {
        insertOrganisation();
        // Persons and controllers come first: the node tree and line parameters refer to the
        // controllers, and the area links to the group and persons.
        if (!insertPersons(error) || !createControllers(interfaceAddress, error))
            return false;
        insertNodeTree();
        insertLineParameters();
        // Stops at the first failing step, whose reason is then in error. The links come last
        // because they open the area and use the office-hours model by name.
        return setParameters(error) && createOfficeHours(error) && createArea(error) && createAreaLinks(error);
    }
    catch (const EDatabaseError& e) {
        error = e.message();
        return false;
    }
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
        // The schema is brought up to date before filling, since the inserts and editors work on
        // the current tables.
        if (!UpgradeDatabase()) {
            error = QStringLiteral("the schema upgrade failed");
            return false;
        }
        return FillDemoDatabase(interfaceAddress, error);
    }
    catch (const EDatabaseError& e) {
        error = e.message();
        return false;
    }
    catch (const std::exception& e) {
        // Covers standard exceptions other than database errors; their text is bytes in the local
        // encoding and is converted accordingly.
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
}

} // namespace tav::demo
