#pragma once
// The outside configuration tool and the ways a controller gets its configuration: from the
// tool, from a template the operator saved, or from a sample configuration of the installation.
//
// TConfigToolRun is the run of the tool without widgets: prepare the configuration folder, start
// the property tool and the tool, then tick until the tool wrote its result into "jex.sta" or
// the operator cancelled. The dialog "Konfiguration" drives it with its timer; tests drive it
// directly.
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

namespace tav {

class TTavTable;
class TGateEditor;

// The tool's files in the source folder (the current folder of the program) and the config folder.
extern const char* const ConfigToolJar;      // "cfg.jar"
extern const char* const PropertyToolJar;    // "CFGJAR-PROPERTIES-INFO.jar"
extern const char* const LayoutLibraryJar;   // "swing-layout-1.0.jar"
extern const char* const ConfigToolResultFile; // "jex.sta"

// The Java runtime below the program folder: our stand-in sits there.
QString JavaRuntimePath();

// The intervals of the wait; tests shorten them (0 restores the default).
constexpr int ConfigToolTickMs = 2500;
constexpr int PropertyToolWaitMs = 2000;
void SetConfigToolTickInterval(int ms);
int ConfigToolTickInterval();
void SetPropertyToolWait(int ms);
// How long the wait for the tool's result lasts at most (default ConfigToolTimeoutMs); then the
// wait ends with ConfigToolNoAnswerText, as when the tool could not be started at all.
constexpr int ConfigToolTimeoutMs = 10 * 60 * 1000;
void SetConfigToolTimeout(int ms);
extern const char* const ConfigToolNoAnswerText;   // "Das Konfigurationsprogramm hat nicht geantwortet."
extern const char* const ConfigToolNotStartedText; // "Das Konfigurationsprogramm konnte nicht gestartet werden.
// How the run waits for the property tool (default: an event loop that keeps the program alive).
void SetConfigToolSleep(std::function<void(int ms)> sleep);

// "LANGUAGE=de" for 1031, "LANGUAGE=en" for 1033, else empty.
QString LangIniText(int languageId);

class TConfigToolRun {
public:
    enum class TickResult { Wait, CloseOk, CloseCancel };

    // files: tblzelfiles in the editor's transaction. sourceFolder: where "cfg.jar" and the
    // other jars lie (the program's current folder when empty).
    TConfigToolRun(TTavTable& files, const QString& zelId, bool unfinished, bool newSoftware,
                   const QString& sourceFolder = QString());

    // Steps on the dialog's activation: clear the configuration folder, restore the controller's
    // files, copy the jars, write lang.ini, run the property tool and start the tool.
    void Prepare();
    bool PreparationFailed() const { return m_failed; }
    bool CancelEnabled() const { return m_cancelEnabled; }

    // One timer tick. A tool that could not be started, or gave no result within the time-out,
    // ends the wait with its warning (CloseCancel, no result).
    TickResult Tick();
    // The cancel button: asks; true when the dialog closes (result 3 when the tool asked for the
    // deletion, else 2 (no change)).
    bool Cancel();
    // After the dialog closed: a run without result clears the folder. The result as a byte.
    int Finish();

    int Result() const { return m_result; }
    QString Flag() const { return m_flag; }
    QString ConfigFolder() const { return m_folder; }

private:
    QString configFile(const QString& name) const;
    int readResultFile() const; // -1 when missing or not a number

    TTavTable& m_files;
    QString m_zelId;
    bool m_unfinished;
    bool m_newSoftware;
    QString m_source;
    QString m_folder;
    bool m_failed = false;
    bool m_cancelEnabled = false;
    bool m_toolStarted = false;
    QElapsedTimer m_started; // since the tool was started (a monotonic clock: a clock step moves no wait)
    QString m_flag = QStringLiteral("S");
    int m_result = -1;
};

// Runs the tool on a controller through the installed dialog (the program's "Konfiguration"
// window); without one, ticks until the tool ends with a result or a minute passed.
using ConfigToolDialog = std::function<int(TConfigToolRun& run)>;
void SetConfigToolDialog(ConfigToolDialog dialog);
int StartConfigTool(TTavTable& files, const QString& zelId, bool unfinished, bool newSoftware);

// --- names, templates and samples ---------------------------------------------------------

extern const char* const InvalidControllerNameText;
// Non-empty and only "-", "0"-"9", "A"-"Z", "_", "a"-"z"; else the warning and false.
bool IsValidControllerName(const QString& name);
// The name (cut to 31 characters) into bytes 1 to n of hw.cfg and a zero at n + 1; every other
// byte unchanged; the file replaced in one step. False with the file system's message in error.
bool WriteNameIntoHwCfg(const QString& folder, const QString& name, QString* error = nullptr);

// A node of the template and sample trees.
struct TTemplateNode {
    QString text;
    int image = 0;
    int selectedImage = 0;
    int parent = -1;
};
using TTemplateNodes = QList<TTemplateNode>;
// The saved templates: one top node per folder (its full path) with the ".zel" entries below,
// at most three levels deep.
TTemplateNodes BuildCopySourceTree(const QString& templateFolder);
// The samples below sampleRoot at any depth, each a top node named by its path relative to
// sampleRoot; links to folders are not followed.
TTemplateNodes BuildSampleTree(const QString& sampleRoot);
// The chosen folder for a node: empty with "Keine Steuerung gewählt" when it is not a leaf.
QString CopySourceForNode(const TTemplateNodes& nodes, int index);
QString SampleForNode(const TTemplateNodes& nodes, int index); // "template/" + node text
// The sample root: "template" below the current folder.
QString SampleRoot();

// "Neu" with a copy or a sample (replace false) and "Ersetzen" with one (replace true): the
// folder's files copied into the configuration folder and named first; the controller's data
// is deleted and the import runs only after both succeeded.
bool ApplyControllerFolder(TGateEditor& editor, const QString& source, const QString& zelId, bool replace);
// "Als Vorlage speichern": asks the name; refuses an existing template and a name with a
// separator; restores the controller's stored files into the new folder.
bool SaveControllerAsTemplate(TGateEditor& editor, const QString& zelId);
// "Neu": false with the warning when tblzel or tblzelnotready holds the name (ignoring case).
bool NewControllerNameFree(const QString& name, int transaction);

} // namespace tav
