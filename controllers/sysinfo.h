#pragma once
// Small services around the device API: the network card a comm server's ZEL-Net commands go
// out through (tbladapter), the COM ports of this computer, the line-driver and firmware files
// of a controller, the firmware version test and file naming, the operating-system name, and the
// tree of the system-information window. No widgets here: the dialogs plug in through the
// hooks below (controllers/forms/fsysinfo.h installs them).
#include "controllers/deviceapi.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

namespace tav {

class TTavTable;

// ---- network cards -------------------------------------------------------------------------

// One row of the card choice: every value in its shown form.
struct TAdapterRow {
    QString ip;
    QString mask;
    QString gateway; // normal dotted form; empty when the card has none that parses
    QString mac;
    QString name;
};

// The cards that can carry commands: IP and mask parse and are not 0.0.0.0.
QList<TAdapterRow> AdapterRows(const QList<oadapter>& cards);

// Where the card list comes from (default: GetMacAddresses of a silent device API object).
using AdapterSource = std::function<bool(const QString& server, QList<oadapter>& cards)>;
void SetAdapterSource(AdapterSource source); // empty restores the device API
// The card dialog: shows Rows with the first one selected; returns the chosen row index, or -1
// when cancelled. Without an installed dialog every choice that needs one is cancelled.
using AdapterDialog = std::function<int(const QString& server, const QList<TAdapterRow>& rows)>;
void SetAdapterDialog(AdapterDialog dialog);

// The card of Server for ZEL-Net commands. Without Always and with exactly one card it is taken
// silently; otherwise (after a hint when not Always) the dialog decides. False when no card
// was chosen.
bool ChooseAdapter(const QString& server, QString& ip, QString& mask, bool always, QString& mac, QString& gateway);

// The rows of the card-change dialog (tbladapter in transaction 1) and the change of one row.
class TAdapterChange {
public:
    struct Row {
        QString rpcserver;
        QString adapter;
        QString macaddr;
        QString Text() const { return rpcserver + QLatin1Char('|') + adapter + QLatin1Char('|') + macaddr; }
    };
    // Reads "select * from tbladapter order by rpcserver"; false (and traced) on a database error.
    bool Load();
    const QList<Row>& Rows() const { return m_rows; }
    // Lets the user choose the card of row Index again (Always) and stores it; true when stored.
    bool Change(int index);

private:
    QList<Row> m_rows;
};

// ---- COM ports -------------------------------------------------------------------------------

// The device name of COM port N: "COMn:", or "\\.\COMn" above 9 on the NT family (or a major
// version above 4), which is how this platform's network library is addressed.
QString ComPortNameFor(int n, int windowsMajor, bool ntFamily);
QString ComPortName(int n);
// The port opens for reading and writing (and is closed again). The name resolves as the
// network library resolves it: the simulator's link in $TAVSIM_DIR, else /dev/ttyS(n-1).
bool ComPortExists(int n);
// The device file a COM port number stands for on this computer.
QString ComPortDevice(int n);

// True for a comm-server name that means this computer: empty, "LOCALHOST" or its own name
// (any case).
bool IsLocalServer(const QString& server);
// The ports of Existing that no local network of Table uses (every row counts, the edited one
// too).
QStringList FreeLocalComPorts(TTavTable& table, const QStringList& existing);
// Every existing port 1..255.
QStringList ExistingComPorts();

// The port dialogs: the shown list and the choice. Without an installed dialog: cancelled.
using ComPortDialog = std::function<bool(const QStringList& ports, QString& port)>;
void SetComPortDialog(ComPortDialog dialog);
bool ChooseComPortForNetwork(TTavTable& table, QString& port);
bool ChooseComPort(QString& port);

// ---- drivers and firmware --------------------------------------------------------------------

// Files[0] = firmware (only with Extended), Files[1..4] = the drivers of lines 1 to 4.
using TDriverFiles = std::array<QString, 5>;
// The message of the first file that does not exist ("Ungültige Datei für Treiber %" with the
// line, then "Ungültige Firmware Datei"), with its arguments; empty when all exist.
bool CheckDriverFiles(const TDriverFiles& files, bool extended, QString& templ, QString& args);
// The folder and filter of the file dialog of line N (0 = firmware).
QString DriverBrowseFolder(const QString& workingFolder);
QString DriverFilter(int line);
using DriverDialog = std::function<bool(TDriverFiles& files)>;
void SetDriverDialog(DriverDialog dialog);
bool ChooseDrivers(TDriverFiles& files);

bool FirmwareAtLeast(quint16 major, quint16 minor);

// Target := the name that [Files] of Folder/fw.ini gives Name (Name itself by default). A
// different name replaces an existing file of that name by Name; when that fails Target stays
// Name. A target that is not a plain file name of Folder is not used.
void MapFirmwareFile(const QString& folder, const QString& name, QString& target);

// ---- operating system ------------------------------------------------------------------------

QString WindowsVersionName(int major, int minor);
void GetWindowsVersionName(QString& text);

// ---- system information ----------------------------------------------------------------------

struct TInfoNode {
    QString text;
    QList<TInfoNode> children;
    TInfoNode& add(const QString& t)
    {
        children.append(TInfoNode{t, {}});
        return children.last();
    }
};

// What the system information asks of the comm servers; tests replace it.
class ISysInfoSource {
public:
    virtual ~ISysInfoSource() = default;
    virtual qint32 ConnectCommServer(const QString& server) = 0; // device status, 0 reachable
    virtual bool GetComPorts(const QString& server, QStringList& ports) = 0;
    virtual bool GetMacAddresses(const QString& server, QList<oadapter>& cards) = 0;
    // The interfaces an extended search through the server's card finds.
    virtual QList<osearch> SearchZelNet(const QString& server) = 0;
    // A text command at an interface's address; the reply, empty without one.
    virtual QByteArray ZelNetCommand(const QString& server, const QString& ip, const QByteArray& command) = 0;
};

// The ZEL-Net search and text commands of a comm server (provided by the ZEL-Net module).
struct TZelNetProbe {
    std::function<QList<osearch>(const QString& server)> search;
    std::function<QByteArray(const QString& server, const QString& ip, const QByteArray& command)> command;
};
void SetZelNetProbe(TZelNetProbe probe);

// The device API, with the ZEL-Net probe installed above (none: no interfaces).
class TApiSysInfoSource : public ISysInfoSource {
public:
    qint32 ConnectCommServer(const QString& server) override;
    bool GetComPorts(const QString& server, QStringList& ports) override;
    bool GetMacAddresses(const QString& server, QList<oadapter>& cards) override;
    QList<osearch> SearchZelNet(const QString& server) override;
    QByteArray ZelNetCommand(const QString& server, const QString& ip, const QByteArray& command) override;
};

// The line of one interface under "ZEL-Net : ".
QString ZelNetInfoLine(const QString& serial, const QString& ip, const QByteArray& ipg, const QByteArray& ver);

// Builds the tree of the system-information window: operating system, program, and every comm
// server of tblnetwork (transaction 5). Never stops: what cannot be reached shows as "NEIN".
QList<TInfoNode> BuildSystemInfo(ISysInfoSource& source, const QString& programVersion, const QString& programDate);

} // namespace tav
