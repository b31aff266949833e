#include "controllers/gateadmin.h"

#include "controllers/deviceapi.h"
#include "controllers/fileapi.h"
#include "controllers/gateeditor.h"
#include "controllers/netchecks.h"
#include "controllers/protocolfetch.h"
#include "controllers/sync.h"
#include "controllers/sysinfo.h"
#include "controllers/todo.h"
#include "controllers/zelnet.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/dialoghelpers.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/transferlog.h"
#include "foundation/translate.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace tav {

namespace {

// The framing of the administration's connections: 8 bit.
constexpr quint8 EightBitFraming = 1;

AdminMenuDialog g_menu;
bool g_progress = true;

const char* const NotFoundText = "Steuerung % nicht gefunden";
const char* const NoConnectionText = "Keine Verbindung zur Steuerung %";
const char* const ColdStartText =
    "Die Steuerung wurde kaltgestartet und hat derzeit keine Funktion.|Die Neuprogrammierung der Steuerung % wurde in "
    "der Steuerungsabgleichsliste vermerkt.|Führen Sie bitte den Steuerungsabgleich durch.";

QString text(const char* t) { return QString::fromUtf8(t); }

struct TZelRow {
    bool found = false;
    int address = 0;
    QString serial;
};
TZelRow readZel(const QString& zelId)
{
    TZelRow row;
    const TQueryResult r =
        SqlRead(QStringLiteral("select address, serial from tblzel where zelid = :zel"), {{QStringLiteral("zel"), zelId}});
    if (!r.IsEmpty()) {
        row.found = true;
        row.address = r.First()[QStringLiteral("address")].AsInteger();
        row.serial = r.First()[QStringLiteral("serial")].AsString();
    }
    return row;
}

// The device API object of a task, connected to the controller's network and with the
// controller selected at its stored address; nullptr (with the reason shown) otherwise.
std::unique_ptr<TTavikApi> connectStored(const QString& zelId, const TNetworkConnection& connection)
{
    auto api = std::make_unique<TTavikApi>(-1, g_progress, false, true, true);
    if (!api->IsOk())
        return nullptr;
    if (!OpenNetworkConnection(*api, connection.server, connection.port, connection.kind, EightBitFraming, transspecial)) {
        ShowWarning(QStringLiteral("Verbindung zu % fehlgeschlagen"), connection.port);
        return nullptr;
    }
    api->SetController(zelId, quint8(readZel(zelId).address));
    return api;
}

void queueConfiguration(const QString& zelId) { AddTodoInTransaction(zelId, TodoConfiguration, transdlg); }

} // namespace

QStringList AdminMenuItems(bool withAdmin)
{
    QStringList items{QStringLiteral("Steuerung neu programmieren"), QStringLiteral("Fehlerprotokoll"),
                      QStringLiteral("Konfgurationsprotokoll"), QStringLiteral("Logbuch"), QStringLiteral("Treiber laden")};
    if (withAdmin)
        items << QStringLiteral("Steuerungsadresse in der Datenbank auf 0 setzen") << QStringLiteral("Steuerungsadresse auf 0 setzen")
              << QStringLiteral("Benutzerdefinierte Konfiguration laden");
    return items;
}

void SetAdminMenuDialog(AdminMenuDialog dialog) { g_menu = std::move(dialog); }
void SetAdminProgressWindow(bool on) { g_progress = on; }
QString AdminLogFile() { return JoinPath(GetLogDir(), QStringLiteral("admin.log")); }

QString CheckAdminInterface(const QString& zelId)
{
    TZelNetAddressLists lists;
    bool stored = false;
    TScopedTransaction t(transspecial);
    try {
        const TQueryResult rows = SqlQuery(
            transspecial,
            QStringLiteral("select tblnetwork.serial,tblnetwork.zoneid,tblnetwork.rpcserver,tblnetwork.port,tblnetwork.localport "
                           "from tblzel, tblnetwork\nwhere tblnetwork.zoneid = tblzel.zoneid and tblzel.zelid = :zel"),
            {{QStringLiteral("zel"), zelId}});
        if (!rows.IsEmpty() && rows.First()[QStringLiteral("localport")].AsInteger() == KindNetOnServer) {
            const auto row = rows.First();
            const QString zone = row[QStringLiteral("zoneid")].AsString();
            const QString serial = row[QStringLiteral("serial")].AsString();
            QString port = row[QStringLiteral("port")].AsString();
            TInfoWindowScope window(QStringLiteral("Eingerichtete ZEL-Net Verbindung wird geprüft. Dies kann einige Zeit dauern"));
            tnetcommand command(row[QStringLiteral("rpcserver")].AsString());
            CheckZelNetAddress(command, zone, serial, port, transspecial, lists);
        }
        stored = t.Commit();
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("ZEL-Net: %"), ExceptionText(e));
    }
    if (!stored)
        lists.changed.clear(); // the corrected addresses were rolled back: nothing was changed
    const QString msg = ZelNetAddressMessage(lists);
    if (!msg.isEmpty())
        ShowInfo(QStringLiteral("%"), msg);
    return msg;
}

int ShowAdminMenu(const QString& zelId)
{
    CheckAdminInterface(zelId);
    const int chosen = g_menu ? g_menu(zelId, AdminMenuItems(HasParamSwitch(QStringLiteral("ADMIN")))) : AdminCancelled;
    return chosen;
}

bool GetNetworkConnection(const QString& zelId, TNetworkConnection& connection)
{
    if (!GetDefaultBool(QStringLiteral("Networkallowed"), true)) {
        connection = TNetworkConnection{QString(), GetDefault(QStringLiteral("SerialPort"), QStringLiteral("COM1:")), KindSerial};
        return true;
    }
    try {
        const TQueryResult rows =
            SqlRead(QStringLiteral("select * from tblnetwork where zoneid = (select zoneid from tblzel where zelid = :zel)"),
                    {{QStringLiteral("zel"), zelId}});
        if (rows.Count() == 1) {
            const auto row = rows.First();
            connection = TNetworkConnection{row[QStringLiteral("rpcserver")].AsString(), row[QStringLiteral("port")].AsString(),
                                            row[QStringLiteral("localport")].AsInteger()};
            return true;
        }
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("GetNetworkConnection %"), ExceptionText(e));
    }
    ShowWarning(QStringLiteral("Steuerung ist keinem Netzwerk zugeordnet: %"), zelId);
    return false;
}

bool CheckControllerIdentity(int userId, const TNetworkConnection& connection, int& address, const QString& serial,
                             const QString& zelId)
{
    bool result = false;
    {
        TTavikApi api(userId, g_progress, false, true, true);
        if (api.IsOk()) {
            if (!OpenNetworkConnection(api, connection.server, connection.port, connection.kind, EightBitFraming, transspecial)) {
                ShowWarning(QStringLiteral("Verbindung zu % fehlgeschlagen"), connection.port);
            } else {
                for (;;) {
                    api.SetController(zelId, quint8(qMax(address, 0)));
                    TZelHwInfo info;
                    if (!api.GetHwSta(info)) {
                        if (address > 0) {
                            address = 0; // perhaps cold-started: try the factory address
                            continue;
                        }
                        break;
                    }
                    if (info.Serial() == serial) {
                        queueConfiguration(zelId);
                        ShowInfo(address != 0 ? QStringLiteral("Die Neuprogrammierung der Steuerung % wurde in der "
                                                               "Steuerungsabgleichsliste vermerkt.|Führen Sie bitte den "
                                                               "Steuerungsabgleich durch.")
                                              : text(ColdStartText),
                                 zelId);
                        result = true;
                    } else if (address <= 0) {
                        if (AskQuestion(QStringLiteral("Haben Sie die Steuerung % ersetzt?"), zelId)) {
                            ShowInfo(text(ColdStartText), zelId);
                            queueConfiguration(zelId);
                            result = true;
                        }
                    } else {
                        api.SetController(zelId, 0);
                        TZelHwInfo atZero;
                        const bool readAtZero = api.GetHwSta(atZero);
                        if (readAtZero && atZero.Serial() == serial) {
                            address = 0;
                            queueConfiguration(zelId);
                            ShowInfo(text(ColdStartText), zelId);
                            result = true;
                        } else {
                            ShowInfo(QStringLiteral("Steuerung % hat falsche Seriennummer:|erwartet: %|gefunden: %|Mögliche "
                                                    "Ursachen:|-falsche Datenbank ausgewählt|-Steuerung nicht kaltgestartet"),
                                     zelId + QLatin1Char('|') + serial + QLatin1Char('|') +
                                         (readAtZero ? atZero.Serial() : info.Serial()));
                        }
                    }
                    break;
                }
                api.Disconnect();
            }
        }
    }
    if (!result)
        ShowWarning(text(NotFoundText), zelId);
    return result;
}

bool ReprogramController(const QString& zelId)
{
    TNetworkConnection connection;
    if (!GetNetworkConnection(zelId, connection))
        return false;
    const TZelRow zel = readZel(zelId);
    int address = zel.address;
    if (!CheckControllerIdentity(-1, connection, address, zel.serial, zelId))
        return false;
    if (address != zel.address)
        SetControllerAddressInDb(zelId, 0);
    return true;
}

void FetchAdminLog(const QString& zelId, quint8 kind)
{
    if (zelId.isEmpty())
        return;
    bool success = false;
    {
        todofile engine(g_progress, false, transtodo, true, -1);
        if (engine.Connect(zelId, QString(), false, true, EightBitFraming))
            engine.FetchTextProtocol(zelId, AdminLogFile(), kind);
        success = engine.Success();
    }
    if (success)
        ShowTextFile(AdminLogFile());
    else
        ShowInfo(text(NoConnectionText), zelId);
}

void FetchLogbook(const QString& zelId)
{
    bool success = false;
    QString file;
    {
        todofile engine(g_progress, false, transtodo, true, -1);
        file = JoinPath(engine.Folder(), QStringLiteral("trm.sta"));
        success = engine.Connect(zelId, QString(), false, true, EightBitFraming) && engine.Api().ReadFile(file, 0);
    }
    if (success)
        ShowTextFile(file);
    else
        ShowInfo(text(NoConnectionText), zelId);
}

bool LoadDriversNow(const QString& zelId)
{
    TNetworkConnection connection;
    TDriverFiles files;
    if (!GetNetworkConnection(zelId, connection) || !ChooseDrivers(files))
        return false;
    auto api = connectStored(zelId, connection);
    if (!api)
        return false;
    // The transfers take minutes: they run outside any transaction, so the line table stays free
    // for the other workstations meanwhile; the names of the drivers sent are stored afterwards.
    if (!files[0].isEmpty() && QFile::exists(files[0]) && !api->WriteFile(files[0])) {
        // Drivers for a firmware the controller did not receive are not sent.
        ShowWarning(QStringLiteral("Schreiben der Datei % fehlgeschlagen."), files[0]);
        return false;
    }
    QList<std::pair<int, QString>> loaded; // line number 0 to 3, driver name
    for (int line = 1; line <= 4; ++line) {
        const QString& driver = files[size_t(line)];
        if (driver.isEmpty() || !QFile::exists(driver) || !api->WriteFile(driver))
            continue;
        // "…[W26].dr1": the driver's name is the text between the brackets.
        const QString name = QFileInfo(driver).fileName();
        const int open = int(name.indexOf(QLatin1Char('['))), close = int(name.indexOf(QLatin1Char(']'), open + 1));
        if (open >= 0 && close >= 0)
            loaded.append({line - 1, name.mid(open + 1, close - open - 1)});
    }
    if (!loaded.isEmpty()) {
        TScopedTransaction t(transspecial);
        try {
            for (const auto& [line, name] : loaded)
                SqlExec(t, QStringLiteral("update tblline set driver = :drv where zelid = :zel and lineno = :line"),
                        {{QStringLiteral("drv"), name}, {QStringLiteral("zel"), zelId}, {QStringLiteral("line"), line}});
            if (!t.Commit())
                return false; // the commit's failure was shown
        }
        catch (const EDatabaseError& e) {
            ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
            return false;
        }
    }
    const QString cmd = JoinPath(GetConfigDir(), QStringLiteral("cmd.cfg"));
    {
        TCMDFILE file(cmd);
        const QByteArray params(CmdParamsSize, '\0');
        if (!file.IsOk() || !file.SetCommand(8, params.constData()))
            return false;
    }
    return api->WriteFile(cmd);
}

bool SetDatabaseAddressZero(const QString& zelId)
{
    return readZel(zelId).address != 0 && SetControllerAddressInDb(zelId, 0);
}

bool ResetControllerAddress(const QString& zelId)
{
    TNetworkConnection connection;
    if (!GetNetworkConnection(zelId, connection))
        return false;
    auto api = connectStored(zelId, connection);
    return api && api->SetAddress(0) && SetControllerAddressInDb(zelId, 0);
}

bool LoadUserConfiguration(const QString& zelId)
{
    QString file;
    if (!OpenFileDialog(QStringLiteral("Benutzerdefinierte Konfiguration"), QStringLiteral("ZELConfig|zel*.ini"), file, QString()))
        return false;
    TNetworkConnection connection;
    if (!GetNetworkConnection(zelId, connection))
        return false;
    auto api = connectStored(zelId, connection);
    if (api && api->WriteFile(file)) {
        ShowInfo(QStringLiteral("Datei % erfolgreich übertragen."), file);
        return true;
    }
    ShowWarning(QStringLiteral("Schreiben der Datei % fehlgeschlagen."), file);
    return false;
}

bool RunAdminTask(const QString& zelId, int item)
{
    switch (item) {
    case AdminReprogram:
        return ReprogramController(zelId);
    case AdminErrorProtocol:
        FetchAdminLog(zelId, TextProtocolError);
        return false;
    case AdminConfigurationProtocol:
        FetchAdminLog(zelId, TextProtocolConfiguration);
        return false;
    case AdminLogbook:
        FetchLogbook(zelId);
        return false;
    case AdminLoadDrivers:
        LoadDriversNow(zelId);
        return true;
    case AdminDatabaseAddressZero:
        return SetDatabaseAddressZero(zelId);
    case AdminResetAddress:
        return ResetControllerAddress(zelId);
    case AdminUserConfiguration:
        LoadUserConfiguration(zelId);
        return false;
    default:
        return false;
    }
}

} // namespace tav
