/*
 * Runs the external Java configuration tool on a controller's files and fills a controller's
 * configuration from a template or sample folder. A tool run goes Prepare, then Tick until it
 * stops returning Wait, then Finish; the tool answers only through a number in its result file, so
 * the run watches for that file and not for the end of the process. Templates and samples are
 * listed as flat node lists linked by parent index, a chosen node becomes a folder path, and
 * ApplyControllerFolder checks that folder, copies it and then changes the database inside a
 * savepoint. The intervals, the sleep function and the dialog are file-wide settings shared by the
 * runs.
 */
#include "controllers/configtool.h"

#include "controllers/fileapi.h"
#include "controllers/filestore.h"
#include "controllers/gateeditor.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/shareddialogs.h"
#include "foundation/translate.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>

namespace tav {

const char* const ConfigToolJar = "cfg.jar";
const char* const PropertyToolJar = "CFGJAR-PROPERTIES-INFO.jar";
const char* const LayoutLibraryJar = "swing-layout-1.0.jar";
const char* const ConfigToolResultFile = "jex.sta";
const char* const ConfigToolNoAnswerText = "Das Konfigurationsprogramm hat nicht geantwortet.";
const char* const ConfigToolNotStartedText = "Das Konfigurationsprogramm konnte nicht gestartet werden.";
const char* const InvalidControllerNameText = "Steuerungsnamen dürfen keine Umlaute und Sonderzeichen enthalten";

namespace {

// Zero or less in these three means that the default constant applies.
int g_tickMs = 0;
int g_propertyWaitMs = 0;
int g_timeoutMs = 0;
std::function<void(int)> g_configToolSleep;
ConfigToolDialog g_dialog;

// A tool that never answers is given up after this time when no dialog waits for it.
constexpr int HeadlessRunLimitMs = 60000;
constexpr int ControllerNameLimit = 31;
constexpr int HwCfgBlockSize = 1000;

void sleepMs(int ms)
{
    if (g_configToolSleep) {
        g_configToolSleep(ms);
        return;
    }
    // The local loop keeps delivering events while it waits, so timers and window input can run
    // other code of the program before this returns.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString quoted(const QString& path) { return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"'); }

// The first line of a text file; empty optional when it cannot be read.
std::optional<QString> firstLine(const QString& path)
{
    // An unreadable file gives no value, an empty one an empty string; Prepare takes over the
    // second as the flag but keeps its default on the first.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromLatin1(f.readLine()).trimmed();
}

bool startJava(const QString& parameters, const QString& folder)
{
    QString msg;
    int exitCode = 0;
    return ExecuteFile(JavaRuntimePath(), parameters, folder, msg, exitCode, false);
}

} // namespace

QString JavaRuntimePath() { return JoinPath(GetAppDir(), QStringLiteral("java/bin/javaw")); }

void SetConfigToolTickInterval(int ms) { g_tickMs = ms; }
int ConfigToolTickInterval() { return g_tickMs > 0 ? g_tickMs : ConfigToolTickMs; }
void SetPropertyToolWait(int ms) { g_propertyWaitMs = ms; }
void SetConfigToolTimeout(int ms) { g_timeoutMs = ms; }
void SetConfigToolSleep(std::function<void(int)> sleep) { g_configToolSleep = std::move(sleep); }

QString LangIniText(int languageId)
{
    if (languageId == 1031)
        return QStringLiteral("LANGUAGE=de");
    if (languageId == 1033)
        return QStringLiteral("LANGUAGE=en");
    return QString();
}

TConfigToolRun::TConfigToolRun(TTavTable& files, const QString& zelId, bool unfinished, bool newSoftware,
                               const QString& sourceFolder)
    : m_files(files), m_zelId(zelId), m_unfinished(unfinished), m_newSoftware(newSoftware),
      m_source(sourceFolder.isEmpty() ? GetCurrentFolderNoSlash() : sourceFolder), m_folder(GetConfigDir())
{
    // Removes a result left in the source folder; one in the configuration folder goes when
    // Prepare clears that folder.
    DeleteFileIfExists(JoinPath(m_source, QLatin1String(ConfigToolResultFile)));
}

QString TConfigToolRun::configFile(const QString& name) const { return JoinPath(m_folder, name); }

void TConfigToolRun::Prepare()
{
    // The empty path is tested first, so DeleteFiles is never called without a folder.
    if (m_folder.isEmpty() || !DeleteFiles(m_folder, false)) {
        m_failed = true;
        return; // nothing more is prepared; the first tick closes the dialog
    }
    RestoreControllerFiles(m_files, m_folder, m_zelId, m_unfinished); // a missing file is no error here
    const QString jar = QLatin1String(ConfigToolJar);
    // Must follow the restore: a tool jar stored with the controller is by now in the folder and
    // is kept, so the controller stays with its own version. The jar from the source folder is
    // copied only when new software is asked for or none was restored.
    if (m_newSoftware || !QFile::exists(configFile(jar)))
        m_failed = !CopyFileOverwrite(JoinPath(m_source, jar), configFile(jar));
    if (!m_failed) {
        const QString lib = configFile(QStringLiteral("lib"));
        m_failed = !MakeDir(lib);
        const QString layout = JoinPath(lib, QLatin1String(LayoutLibraryJar));
        if (!m_failed && !QFile::exists(layout))
            m_failed = !CopyFileOverwrite(JoinPath(m_source, QLatin1String(LayoutLibraryJar)), layout);
    }
    {
        // Failing to write this file does not fail the preparation. For a language other than 1031
        // and 1033 it holds just a line end.
        QSaveFile lang(configFile(QStringLiteral("lang.ini")));
        if (lang.open(QIODevice::WriteOnly)) {
            lang.write(LangIniText(GetLanguageId()).toLatin1() + "\r\n");
            lang.commit();
        }
    }
    if (m_failed)
        return;
    const QString result = configFile(QLatin1String(ConfigToolResultFile));
    const QString propertyTool = JoinPath(m_source, QLatin1String(PropertyToolJar));
    if (QFile::exists(propertyTool)) {
        // The folder is passed twice. The arg() call with several strings replaces the markers in
        // one pass, so a "%1" inside a path is not expanded again.
        startJava(QStringLiteral("-jar %1 %2 %2").arg(quoted(propertyTool), quoted(m_folder)), m_folder);
        // The wait is a fixed time, not tied to the end of the property tool. If no result file is
        // there afterwards, m_flag keeps its default "S".
        sleepMs(g_propertyWaitMs > 0 ? g_propertyWaitMs : PropertyToolWaitMs);
        if (const auto flag = firstLine(result))
            m_flag = *flag;
        // The flag shares the file with the tool's result: it must not be read as the result.
        DeleteFileIfExists(result);
    }
    QString parameters = QStringLiteral("-jar %1 %2 %3 0")
                             .arg(quoted(configFile(QLatin1String(ConfigToolJar))), quoted(m_folder), m_zelId);
    if (m_flag == QLatin1String("T") && GetSysValue(QStringLiteral("$company")) == QLatin1String("Brenvik"))
        parameters += QStringLiteral(" +brenvik");
    m_toolStarted = startJava(parameters, m_folder);
    // Each earlier return leaves m_failed set, and Tick tests that first, so it never reads this
    // clock before it was started.
    m_started.start();
}

int TConfigToolRun::readResultFile() const
{
    const auto line = firstLine(configFile(QLatin1String(ConfigToolResultFile)));
    if (!line)
        return -1;
    bool ok = false;
    // A file that exists but is empty or holds other text also gives -1. Tick then closes with
    // CloseOk and m_result -1, which Finish treats as a run without result.
    const int value = line->toInt(&ok);
    return ok ? value : -1;
}

TConfigToolRun::TickResult TConfigToolRun::Tick()
{
    // A failed preparation closes without a message from here. The flag is also set by the two
    // failures below, so a further tick does not repeat their warnings.
    if (m_failed)
        return TickResult::CloseCancel;
    m_cancelEnabled = true;
    if (!m_toolStarted) {
        m_failed = true;
        ShowWarning(QString::fromUtf8(ConfigToolNotStartedText));
        return TickResult::CloseCancel;
    }
    const bool answered = QFile::exists(configFile(QLatin1String(ConfigToolResultFile)));
    const qint64 waited = m_started.elapsed();
    // An answer that is present counts even when it came late: with the default of 600000 ms, a
    // tick at 601000 ms that finds the file goes on to read it.
    if (waited > (g_timeoutMs > 0 ? g_timeoutMs : ConfigToolTimeoutMs) && !answered) {
        // Nobody is left to write the result: the wait must not go on for ever.
        m_failed = true;
        ShowWarning(QString::fromUtf8(ConfigToolNoAnswerText));
        return TickResult::CloseCancel;
    }
    if (!answered)
        return TickResult::Wait;
    // Since the file exists, the time-out above no longer applies while the answer stays
    // ConfigDelete.
    const int value = readResultFile();
    // "3" asks for the deletion: only the operator's confirmed cancel ends that wait.
    if (value == ConfigDelete)
        return TickResult::Wait;
    m_result = value;
    return TickResult::CloseOk;
}

bool TConfigToolRun::Cancel()
{
    if (!AskQuestion(QStringLiteral("Wollen Sie die Konfiguration wirklich abbrechen?")))
        return false;
    // The file is read again because Tick leaves m_result at -1 while the tool asks for the
    // deletion.
    const bool toolAskedDelete = QFile::exists(configFile(QLatin1String(ConfigToolResultFile))) && readResultFile() == ConfigDelete;
    m_result = toolAskedDelete ? ConfigDelete : ConfigCancelled;
    return true;
}

int TConfigToolRun::Finish()
{
    // Without a result m_result is -1, and -1 & 0xff is 255, so the folder is cleared. A cancelled
    // run or a requested deletion gives a small number and leaves the files in place.
    const int byte = m_result & 0xff;
    if (byte > 250)
        DeleteFiles(m_folder, false);
    return byte;
}

void SetConfigToolDialog(ConfigToolDialog dialog) { g_dialog = std::move(dialog); }

int StartConfigTool(TTavTable& files, const QString& zelId, bool unfinished, bool newSoftware)
{
    TConfigToolRun run(files, zelId, unfinished, newSoftware);
    // The dialog takes over the whole sequence, including Prepare and Finish, and its return value
    // is passed on unchanged.
    if (g_dialog)
        return g_dialog(run);
    run.Prepare();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        sleepMs(ConfigToolTickInterval());
        if (run.Tick() != TConfigToolRun::TickResult::Wait)
            break;
        // This limit of one minute is shorter than the default time-out in Tick, so it normally
        // ends a silent tool first. It also ends the wait when the tool asks for the deletion,
        // which Tick alone would continue without end. m_result is still -1 then, so Finish clears
        // the folder and returns 255.
        if (waited.elapsed() >= HeadlessRunLimitMs) {
            ShowWarning(QString::fromUtf8(ConfigToolNoAnswerText));
            break;
        }
    }
    return run.Finish();
}

// --- names, templates and samples ---------------------------------------------------------

bool IsValidControllerName(const QString& name)
{
    // The loop runs to the end without leaving early, so a name with several bad characters still
    // gives one warning. The explicit ranges admit ASCII letters only, whereas QChar::isLetter
    // would let umlauts pass.
    bool ok = !name.isEmpty();
    for (const QChar c : name)
        if (!(c == QLatin1Char('-') || c == QLatin1Char('_') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))))
            ok = false;
    if (!ok)
        ShowWarning(QString::fromUtf8(InvalidControllerNameText));
    return ok;
}

bool WriteNameIntoHwCfg(const QString& folder, const QString& name, QString* error)
{
    const QByteArray bytes = name.left(ControllerNameLimit).toLatin1();
    QFile in(JoinPath(folder, QStringLiteral("hw.cfg")));
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    QSaveFile out(JoinPath(folder, QStringLiteral("tmp.cfg")));
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    bool first = true;
    while (!in.atEnd()) {
        // Only the first block is changed. The name has at most 31 bytes, so its closing zero
        // lands at offset 32 at the latest, well inside 1000 bytes. For "PLC1", bytes 1 to 4 take
        // the name, byte 5 the zero, and byte 0 keeps its value. Bytes are overwritten and none
        // inserted, so the file keeps its length.
        QByteArray block = in.read(HwCfgBlockSize);
        if (first) {
            // Bytes 1 to n take the name and byte n + 1 a zero, as far as the block reaches.
            const QByteArray named = bytes + '\0';
            for (int i = 0; i < named.size() && 1 + i < block.size(); ++i)
                block[1 + i] = named[i];
            first = false;
        }
        out.write(block);
    }
    // Closed before the exchange below, because Windows does not let a file be removed while it is
    // open here.
    in.close();
    // The temporary file replaces hw.cfg in one step: a failure leaves the old one.
    if (!out.commit() || !QFile::remove(JoinPath(folder, QStringLiteral("hw.cfg"))) ||
        !QFile::rename(JoinPath(folder, QStringLiteral("tmp.cfg")), JoinPath(folder, QStringLiteral("hw.cfg")))) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

namespace {

// The text may stand anywhere in the name and in either case, so "Press.zel" and "press.ZEL.old"
// both match, files as well as folders.
bool isControllerEntry(const QString& name) { return name.toUpper().contains(QLatin1String(".ZEL")); }

void walkCopySources(const QString& folder, int depth, TTemplateNodes& nodes)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (isControllerEntry(entry.fileName())) {
            // Looks back for the latest top node. A folder gets its top node only with its first
            // match, so folders without a controller entry do not appear. With A.zel and B.zel in
            // folder T, node 0 is T, node 1 is A.zel with parent 0; for B.zel the search steps
            // from 1 back to 0, finds T again and uses parent 0.
            int top = int(nodes.size()) - 1;
            while (top >= 0 && nodes.at(top).parent >= 0)
                --top;
            if (top < 0 || nodes.at(top).text != folder) {
                nodes.append(TTemplateNode{folder, 1, 0, -1});
                top = int(nodes.size()) - 1;
            }
            nodes.append(TTemplateNode{entry.fileName(), 3, 2, top});
        }
        // The start folder has depth 0, so folders at depths 0, 1 and 2 are read and nothing below
        // them. A matching folder is entered too.
        if (entry.isDir() && !entry.isSymLink() && depth < 2)
            walkCopySources(entry.filePath(), depth + 1, nodes);
    }
}

void walkSamples(const QString& root, const QString& folder, TTemplateNodes& nodes)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (isControllerEntry(entry.fileName()))
            nodes.append(TTemplateNode{QDir(root).relativeFilePath(entry.filePath()), 1, 0, -1});
        // There is no depth limit here; skipping links is what keeps a link to a parent folder
        // from making the recursion endless.
        if (entry.isDir() && !entry.isSymLink())
            walkSamples(root, entry.filePath(), nodes);
    }
}

bool isLeaf(const TTemplateNodes& nodes, int index)
{
    // Covers the index -1 of an empty selection, so callers may use nodes.at(index) once this
    // returned true.
    if (index < 0 || index >= nodes.size())
        return false;
    for (const TTemplateNode& n : nodes)
        if (n.parent == index)
            return false;
    return true;
}

} // namespace

TTemplateNodes BuildCopySourceTree(const QString& templateFolder)
{
    TTemplateNodes nodes;
    if (!templateFolder.isEmpty())
        walkCopySources(templateFolder, 0, nodes);
    return nodes;
}

TTemplateNodes BuildSampleTree(const QString& sampleRoot)
{
    TTemplateNodes nodes;
    if (QFileInfo(sampleRoot).isDir())
        walkSamples(sampleRoot, sampleRoot, nodes);
    return nodes;
}

QString CopySourceForNode(const TTemplateNodes& nodes, int index)
{
    // The order matters: isLeaf checks the range before at(index) is evaluated, and the parent
    // test keeps a top node from reaching at(-1) below.
    if (!isLeaf(nodes, index) || nodes.at(index).parent < 0) {
        ShowInfo(QStringLiteral("Keine Steuerung gewählt"));
        return QString();
    }
    return JoinPath(nodes.at(nodes.at(index).parent).text, nodes.at(index).text);
}

QString SampleForNode(const TTemplateNodes& nodes, int index)
{
    // No parent test as in CopySourceForNode: sample nodes are all top nodes and carry their whole
    // relative path.
    if (!isLeaf(nodes, index)) {
        ShowInfo(QStringLiteral("Keine Steuerung gewählt"));
        return QString();
    }
    // The result is relative to the current folder, as SampleRoot is: the node "Press/A.zel" gives
    // "template/Press/A.zel". It finds the sample only while the current folder is the one the
    // tree was built from.
    return QStringLiteral("template/") + nodes.at(index).text;
}

QString SampleRoot() { return JoinPath(GetCurrentFolderNoSlash(), QStringLiteral("template")); }

bool ApplyControllerFolder(TGateEditor& editor, const QString& source, const QString& zelId, bool replace)
{
    // The chosen folder's hardware description must be readable before anything changes: the
    // controller's gates and authorizations are deleted only for a description that replaces them.
    {
        // The block ends the life of the description object before the configuration folder is
        // touched.
        THWINFFile description(ControllerFilePath(source, int(ControllerFileNames().indexOf(QStringLiteral("hw.inf"))), false));
        if (!description.IsOk()) {
            ShowWarning(QString::fromUtf8(HwInfUnreadableText), zelId);
            return false;
        }
    }
    // Every file is checked before the configuration folder is cleared: a template that lacks
    // hw.cfg, or holds a file that cannot be read, would leave it half copied.
    {
        const QString templateName = QFileInfo(source).fileName();
        const QString nameFile = QStringLiteral("hw.cfg"); // takes the controller's name
        if (!QFileInfo(JoinPath(source, nameFile)).isFile()) {
            ShowWarning(QStringLiteral("Der Vorlage % fehlt die Datei %.|Die Steuerung % bleibt unverändert."),
                        templateName + u'|' + nameFile + u'|' + zelId);
            return false;
        }
        QStringList files;
        ListFiles(files, source, true);
        for (const QString& file : std::as_const(files)) {
            if (!QFileInfo(file).isReadable()) {
                ShowWarning(QStringLiteral("Die Datei % der Vorlage % kann nicht gelesen werden.|Die Steuerung % bleibt unverändert."),
                            QDir(source).relativeFilePath(file) + u'|' + templateName + u'|' + zelId);
                return false;
            }
        }
    }
    const QString folder = editor.Folder();
    QString error;
    // From here on the configuration folder is changed. A failure in this step or the next returns
    // before the deletion, the storing and the import, and leaves the folder as it then is.
    if (!ReplaceFolderFiles(source, folder)) {
        ShowWarning(QStringLiteral("%"), TranslateText(QStringLiteral("kann Systemdateien nicht schreiben")));
        return false;
    }
    // Must come before StoreControllerFiles, which takes the files from this folder: otherwise the
    // stored hw.cfg would carry the template's name instead of the controller's.
    if (!WriteNameIntoHwCfg(folder, zelId, &error)) {
        ShowWarning(QStringLiteral("%"), error);
        return false;
    }
    // Deleting, storing the files and the import stand or fall together.
    bool done = false;
    try {
        // Release is reached only after a successful import. A false from the deletion or the
        // import, or a database error, leaves the block with the savepoint unreleased, and the
        // statements since then are undone.
        TSavepoint all(transdlg);
        // For a new controller the short circuit skips the deletion, and the import is told so
        // through !replace.
        if (!replace || editor.DeleteControllerData(zelId)) {
            // A file the folder lacks keeps no row; the import needs only the description.
            StoreControllerFiles(editor.FilesTable(), folder, zelId, false);
            if (editor.ImportHwInf(zelId, !replace)) {
                all.Release();
                done = true;
            }
        }
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
    }
    if (!done) {
        // The undo happens in the database, behind the back of the table object, which would
        // otherwise go on showing the rows stored above. A failed refresh is only traced, since
        // the caller gets false in either case.
        try {
            editor.FilesTable().Refresh(); // its rows as the undone statements left them
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("ApplyControllerFolder %"), e.message());
        }
        return false;
    }
    editor.SetChanged();
    return true;
}

bool SaveControllerAsTemplate(TGateEditor& editor, const QString& zelId)
{
    QString name;
    if (!InputText(QStringLiteral("Name der Vorlage"), name))
        return false;
    // The template stays inside the template folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..")) {
        ShowWarning(QString::fromUtf8(InvalidControllerNameText));
        return false;
    }
    // The suffix is what makes the folder show up later: BuildCopySourceTree lists only names
    // containing ".zel". The input "Press" becomes the folder "Press.zel".
    const QString folder = JoinPath(GetTemplateDir(), name + QStringLiteral(".zel"));
    if (QFileInfo::exists(folder)) {
        ShowInfo(QStringLiteral("Vorlage % existiert bereits"), name);
        return false;
    }
    if (!MakeDir(folder))
        return false;
    RestoreControllerFiles(editor.FilesTable(), folder, zelId, false); // a file never stored is no error
    return true;
}

bool NewControllerNameFree(const QString& name, int transaction)
{
    // The refusal is shown here, so a caller only has to stop on false.
    if (!ControllerExists(name, transaction))
        return true;
    ShowWarning(QStringLiteral("Steuerung % existiert bereits"), name);
    return false;
}

} // namespace tav
