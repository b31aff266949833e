#pragma once
// The controller and gate editor without widgets: where controllers enter the database. A
// controller's structure (gates, reader lines, key functions with their per-line attributes,
// time and input-port functions, default ports) comes only from the hardware description HW.INF
// that the configuration tool writes; the editor imports it, keeps what the operator set on an
// unchanged layout, deletes controllers with everything that refers to them and builds the
// controller tree of the editor and of the info page.
//
// Everything runs in the editor's transaction transdlg, which the dialog commits on OK and rolls
// back on Cancel; only SetControllerAddressInDb commits at once (transupdate).
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace tav {

class TTavTable;
class THWINFFile;

// --- the controller tree ------------------------------------------------------------------

// Node numbers: a controller 0, a gate gateid + 1, a line (gateid + 1) * 10 + lineno, an
// unfinished controller UnfinishedNodeNumber.
constexpr int UnfinishedNodeNumber = 999;
// The function that hides a gate and its lines from both trees.
constexpr int HiddenGateFunction = 9;

enum class TControllerTreeKind { Editor, InfoPage };

struct TControllerNode {
    QString text;
    int number = 0;
    int image = 0;
    int selectedImage = 0;
    int parent = -1; // index in the list; -1 at the top level
    QString zelId;   // the controller the node belongs to
};
using TControllerNodes = QList<TControllerNode>;

// The tree as a node list, parents before their children. The two kinds differ only where a
// gate's parent gate was left out: the editor puts the gate at the top level, the info page
// below its controller. Only the editor lists the unfinished controllers. Reads in transaction.
TControllerNodes BuildControllerTree(TControllerTreeKind kind, int transaction);

enum class TNodeKind { None, Controller, Gate, Line, Unfinished };
struct TNodeTarget {
    TNodeKind kind = TNodeKind::None;
    QString zelId;
    int gateId = -1;
    int lineNo = -1;
};
// What the node at index stands for, looked up in the database (a row that is gone: None).
TNodeTarget ResolveControllerNode(const TControllerNodes& nodes, int index, int transaction);

// The read-only fields of a controller.
struct TControllerInfoFields {
    QString name, type, version, lastSync, address, network;
};
TControllerInfoFields ReadControllerInfo(const QString& zelId, int transaction);

// What a node shows besides the info fields.
struct TNodePanels {
    bool buttons = false;      // the button panel (controller, unfinished controller)
    bool editButtons = false;  // "Bearbeiten..", "Löschen" (controller, unfinished controller)
    bool adminButtons = false; // "Administrieren", "Ersetzen" (controller only)
    bool functions = false;    // the function list of a gate
    bool timeRecording = false; // "Kommt"/"Geht" and the driver of a line
};
TNodePanels PanelsForNode(TNodeKind kind);

// The function names of a gate (the function list) and the line's event and driver text.
QStringList GateFunctionNames(const QString& zelId, int gateId, int transaction);
struct TLineState {
    int event = 0;
    QString driver; // "Werkseinstellung" (translated) when none is loaded
};
TLineState ReadLineState(const QString& zelId, int gateId, int lineNo, int transaction);

// --- default ports and the address ----------------------------------------------------------

// Adds the missing default port rows of a controller in the transaction; existing rows never
// change. A single controller first loses its rows of zelno 2. Nothing without a tblzel row.
bool CreateDefaultPorts(const QString& zelId, int transaction);

// "update tblzel set address" in transupdate, committed at once; warns on failure.
bool SetControllerAddressInDb(const QString& zelId, int address);

// --- the editor's work --------------------------------------------------------------------

// The tool results the editor applies (the tool's byte modulo 128).
enum TConfigResult : int {
    ConfigFinished = 0,
    ConfigUnfinished = 1,
    ConfigCancelled = 2,
    ConfigDelete = 3,
    ConfigReimport = 4,
};

// How an update from the hardware description ended.
enum class THwInfUpdate {
    Updated,       // the stored structure follows the description
    NeedsImport,   // no tblzel row, or the gate layout changed: the full re-import is needed
    Unreadable,    // the description cannot be read: nothing was changed
};

class TGateEditor {
public:
    // Runs the configuration tool on a controller and returns its result (a byte).
    using ToolRun = std::function<int(const QString& zelId, bool unfinished, bool newSoftware)>;

    // Works in the configuration folder (GetConfigDir()) and opens tblzelfiles in transdlg.
    TGateEditor();
    ~TGateEditor();
    TGateEditor(const TGateEditor&) = delete;
    TGateEditor& operator=(const TGateEditor&) = delete;

    QString Folder() const { return m_folder; }
    TTavTable& FilesTable() { return *m_files; }
    void SetToolRun(ToolRun run) { m_toolRun = std::move(run); }

    // The controller configuration changed while the editor is open.
    bool Changed() const { return m_changed; }
    void SetChanged() { m_changed = true; }

    // The full import of the stored hw.inf. False when the stored file could not be restored
    // ("kann Systemdateien nicht schreiben") or the description is unreadable (warned).
    bool ImportHwInf(const QString& zelId, bool isNew);
    // The update from the configuration folder's hw.inf that keeps the operator's settings.
    THwInfUpdate UpdateHwInf(const QString& zelId);
    bool UpdateFromHwInf(const QString& zelId) { return UpdateHwInf(zelId) == THwInfUpdate::Updated; }

    // Runs the tool (unfinished: the controller is a tblzelnotready one) and applies its result.
    // Returns the result modulo 128.
    int EditController(const QString& zelId, bool unfinished, bool newSoftware);

    // Structure, authorizations, files and the tblzel row; stops when the data could not be
    // deleted (the tblzel row stays).
    bool DeleteController(const QString& zelId);
    // The structure and the rows that refer to the controller; the tblzel row stays.
    bool DeleteControllerData(const QString& zelId);
    // "Löschen" of an unfinished controller: its tblzelnotready row and its stored files.
    bool DeleteUnfinishedController(const QString& zelId);

    // "Kommt" (1) / "Geht" (2) / none (0) for every tblline row of the controller with that line.
    bool SetLineEvent(const QString& zelId, int lineNo, int event);

    // The single-controller flag from the stored hw.sta (true when it cannot be restored).
    bool ReadSingleFlag(const QString& zelId);
    // True when the configuration folder's hw.inf can be opened.
    bool HwInfReadable() const;

private:
    bool insertStructure(const QString& zelId, THWINFFile& file, bool update);
    void insertEventFunctions(const QString& zelId, THWINFFile& file);
    void ensureSyncRow(const QString& zelId);
    void setSingle(const QString& zelId);

    QString m_folder;
    std::unique_ptr<TTavTable> m_files;
    ToolRun m_toolRun;
    bool m_changed = false;
};

// What runs after the editor's commit: the purge of area functions that no gate offers any more
// (installed by the authorization subsystem; nothing without it).
void SetAfterControllerCommit(std::function<void()> purge);
void RunAfterControllerCommit();

// Closing the editor after changes: when a protocol collector holds the collection lock (probed
// twice, never kept), the information that the online programs must be restarted. True when it
// was shown.
bool ReportChangesOnClose(bool changed);

// True when tblzel or tblzelnotready holds the id (ignoring case).
bool ControllerExists(const QString& zelId, int transaction);

// The text shown when a hardware description cannot be read.
extern const char* const HwInfUnreadableText;

} // namespace tav
