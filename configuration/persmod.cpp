/*
 * Runs an installation's person plug-in against the open database and reports whether the run went
 * without a logged failure. RunPersonModifierPlugin writes the ini file, loads the library and
 * lets runLibrary hand it C function pointers, through which the plug-in calls back into one
 * TPersonModifierOps. The callbacks carry no context argument, so they find that object through
 * g_ops, which is set only while the modifiers run. Refusals travel through the log callback into
 * TPluginLog, whose failed state decides the result. QueryPluginRights loads the library
 * separately, just to read two flags.
 */
#include "configuration/persmod.h"

#include "configuration/personops.h"
#include "configuration/persmodabi.h"
#include "configuration/persons.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/inifile.h"
#include "foundation/transferlog.h"
#include "foundation/translate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <dlfcn.h>

#include <exception>

namespace tav {
namespace {

constexpr int LogRuleWidth = 86;

// imperr.txt: created new for every run; every entry marks the run as failed.
class TPluginLog {
public:
    explicit TPluginLog(const QString& fileName) : m_file(fileName) { m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    void line(const QString& text) { m_file.write(text.toUtf8() + '\n'); }
    void entry(const QString& templ, const QString& args)
    {
        const QString rule(LogRuleWidth, QLatin1Char('*'));
        line(rule);
        line(ExpandMessage(TranslateText(templ), args, true).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        line(rule);
        line(QString());
        m_failed = true;
    }
    bool failed() const { return m_failed; }
    void close() { m_file.close(); }

private:
    QFile m_file;
    bool m_failed = false;
};

// The one operations object the plug-in reaches during a run.
TPersonModifierOps* g_ops = nullptr;

// The first byte is the length: the bytes 3, 'A', 'b', 'c' give "Abc". A null pointer gives an
// empty text, which the older key functions rely on when they pass no original key.
QString text(TPmText t) { return t ? FromCp1252(reinterpret_cast<const char*>(t + 1), t[0]) : QString(); }

// Runs an operation for the plug-in; no exception crosses into it.
template <class F>
TPmBool guarded(F f)
{
    // g_ops is null outside the modifier calls, so a pointer the plug-in kept and calls later, for
    // example from Exit, is answered with 0 instead of reaching a destroyed object.
    if (!g_ops)
        return 0;
    try {
        return f(*g_ops) ? 1 : 0;
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("persmod operation|%"), ExceptionText(e));
    } catch (...) {
        DebugTrace(QStringLiteral("persmod operation|unknown exception"));
    }
    return 0;
}

extern "C" {
TPmBool pmAddPersonExt(TPmText g, TPmText p, TPmText f, TPmText l, TPmText r, double in, double out)
{
    return guarded([&](TPersonModifierOps& o) { return o.AddPerson(text(g), text(p), text(f), text(l), text(r), TDateTime(in), TDateTime(out)); });
}
TPmBool pmDeletePersonExt(TPmText, TPmText p, TPmText, TPmText, TPmText, double, double)
{
    return guarded([&](TPersonModifierOps& o) { return o.DeletePerson(text(p)); });
}
TPmBool pmChangePersonExt(TPmText g, TPmText p, TPmText f, TPmText l, TPmText r, double in, double out)
{
    return guarded([&](TPersonModifierOps& o) { return o.ChangePerson(text(g), text(p), text(f), text(l), text(r), TDateTime(in), TDateTime(out)); });
}
// The older functions have no dates and pass 0 for both, so a change through them also replaces
// the stored entry and exit dates.
TPmBool pmAddPerson(TPmText g, TPmText p, TPmText f, TPmText l, TPmText r) { return pmAddPersonExt(g, p, f, l, r, 0, 0); }
TPmBool pmDeletePerson(TPmText g, TPmText p, TPmText f, TPmText l, TPmText r) { return pmDeletePersonExt(g, p, f, l, r, 0, 0); }
TPmBool pmChangePerson(TPmText g, TPmText p, TPmText f, TPmText l, TPmText r) { return pmChangePersonExt(g, p, f, l, r, 0, 0); }
TPmBool pmAddKeyExt(TPmText p, TPmText k, TPmText orig, int32_t type, int32_t state)
{
    return guarded([&](TPersonModifierOps& o) { return o.AddKey(text(p), text(k), text(orig), type, state); });
}
TPmBool pmDeleteKeyExt(TPmText p, TPmText k, int32_t, int32_t)
{
    return guarded([&](TPersonModifierOps& o) { return o.DeleteKey(text(p), text(k)); });
}
// The key type is ignored; ChangeKey takes it from the stored key.
TPmBool pmChangeKeyExt(TPmText p, TPmText k, TPmText orig, int32_t, int32_t state)
{
    return guarded([&](TPersonModifierOps& o) { return o.ChangeKey(text(p), text(k), text(orig), state); });
}
TPmBool pmAddKey(TPmText p, TPmText k, int32_t type, int32_t state) { return pmAddKeyExt(p, k, nullptr, type, state); }
TPmBool pmDeleteKey(TPmText p, TPmText k, int32_t type, int32_t state) { return pmDeleteKeyExt(p, k, type, state); }
// The null pointer for the original key becomes an empty text, so this change also empties the
// stored original key.
TPmBool pmChangeKey(TPmText p, TPmText k, int32_t type, int32_t state) { return pmChangeKeyExt(p, k, nullptr, type, state); }
TPmBool pmDeleteAllKeys(TPmText p)
{
    return guarded([&](TPersonModifierOps& o) { return o.DeleteAllKeys(text(p)); });
}
}

// Owns the handle from dlopen and closes it in the destructor. It cannot be copied, because two
// owners would close the same handle twice. Function pointers from entry are valid only while the
// library stays loaded.
class TPluginLibrary {
public:
    TPluginLibrary() = default;
    ~TPluginLibrary() { unload(); }
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    static QString path() { return QDir(GetCurrentFolder()).filePath(PersonPluginFileName); }
    static bool exists() { return QFileInfo(path()).isFile(); }
    bool load()
    {
        // RTLD_NOW resolves the library's symbols here, so an unresolved function makes the load
        // fail instead of stopping the program during the run; RTLD_LOCAL keeps its names out of
        // the lookup for other libraries.
        m_handle = dlopen(QFile::encodeName(path()).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle)
            DebugTrace(QStringLiteral("persmod|%"), QString::fromLocal8Bit(dlerror()));
        return m_handle != nullptr;
    }
    template <class T>
    T entry(const char* name) const
    {
        return m_handle ? reinterpret_cast<T>(dlsym(m_handle, name)) : nullptr;
    }
    // The flag's answer, or the value when the entry point is missing.
    bool flag(const char* name, bool missing) const
    {
        const auto f = entry<TPmFlag>(name);
        return f ? f() != 0 : missing;
    }
    void unload()
    {
        if (m_handle && dlclose(m_handle) != 0)
            DebugTrace(QStringLiteral("Error free lib"));
        m_handle = nullptr;
    }

private:
    void* m_handle = nullptr;
};

// Without an open database the three values are written empty. A failed write is only traced, and
// the run goes on.
void writeIni()
{
    TIniFile ini(QDir(GetAppDir()).filePath(PersonPluginIniName));
    const QString section = QStringLiteral("Database");
    ini.writeString(section, QStringLiteral("Server"), ClientDatabase ? ClientDatabase->Server : QString());
    ini.writeString(section, QStringLiteral("DataDir"), ClientDatabase ? ClientDatabase->DataDir : QString());
    ini.writeString(section, QStringLiteral("Databasename"), ClientDatabase ? ClientDatabase->DatabaseName : QString());
    if (!ini.updateFile())
        DebugTrace(QStringLiteral("persmod|cannot write %"), ini.fileName());
}

void runLibrary(TPluginLibrary& lib, TPluginLog& log)
{
    QString name;
    if (const auto exportName = lib.entry<TPmExportName>("ExportName")) {
        unsigned char buffer[PmTextBufferSize] = {};
        exportName(buffer);
        name = text(buffer);
    }
    log.line(name + QStringLiteral("          Datum/Zeit : ") + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    // A missing Init counts as a failed one, unlike the modifiers below, whose absence is no
    // failure. g_ops is not set yet, so an operation called from Init is answered with 0.
    if (!lib.flag("Init", false)) {
        log.entry(QStringLiteral("Initalisierung fehlgeschlagen"), QString());
        return;
    }
    const bool canPerson = lib.flag("CanModifyPerson", false);
    const bool canKey = lib.flag("CanModifyKey", false);
    TPluginFlags flags;
    // Missing entry points count as true: an empty group is then looked up like any other, keys go
    // with a deleted person, and a key is deleted only when its person exists.
    flags.pGroupExists = lib.flag("PGroupExists", true);
    flags.autoDelKey = lib.flag("AutoDelKey", true);
    flags.persMustExist = lib.flag("PersMustExist", true);
    TPersonModifierOps ops(flags, [&log](const QString& templ, const QString& args) { log.entry(templ, args); });
    g_ops = &ops;
    // Clears g_ops on every way out, also by exception. Declared after ops, it is destroyed first,
    // so g_ops does not outlive the object it points to.
    struct Reset {
        ~Reset() { g_ops = nullptr; }
    } reset;
    if (canPerson) {
        bool ok = false;
        // The extended entry point wins when both exist; at most one of them is called, so the
        // changes are not applied twice.
        if (const auto ext = lib.entry<TPmPersModifierExt>("PersModifierExt"))
            ok = ext(pmAddPersonExt, pmDeletePersonExt, pmChangePersonExt) != 0;
        else if (const auto older = lib.entry<TPmPersModifier>("PersModifier"))
            ok = older(pmAddPerson, pmDeletePerson, pmChangePerson) != 0;
        else
            ok = true; // nothing to call is no failure
        if (!ok)
            log.entry(QStringLiteral("Update persons failed"), QString());
    }
    if (canKey) {
        bool ok = false;
        if (const auto ext = lib.entry<TPmKeyModifierExt>("KeyModifierExt"))
            ok = ext(pmAddKeyExt, pmDeleteKeyExt, pmChangeKeyExt, pmDeleteAllKeys) != 0;
        else if (const auto older = lib.entry<TPmKeyModifier>("KeyModifier"))
            ok = older(pmAddKey, pmDeleteKey, pmChangeKey, pmDeleteAllKeys) != 0;
        else
            ok = true;
        if (!ok)
            log.entry(QStringLiteral("Update keys failed"), QString());
    }
}

} // namespace

bool RunPersonModifierPlugin()
{
    try {
        const QString logName = QDir(GetLogDir()).filePath(PersonPluginLogName);
        TPluginLog log(logName);
        // Without a library nothing is logged and the result is true; the log file is then created
        // empty.
        if (TPluginLibrary::exists()) {
            writeIni();
            TPluginLibrary lib;
            if (!lib.load())
                log.entry(QStringLiteral("Kann persmod.dll nicht öffnen"), QString());
            else {
                runLibrary(lib, log);
                // Exit is called after a failed Init as well, and before lib leaves its block and
                // unloads the code.
                if (const auto exitEntry = lib.entry<TPmExit>("Exit"))
                    exitEntry();
            }
        }
        // Closed first so that buffered text is in the file before it is shown.
        log.close();
        if (log.failed()) {
            ShowTextFile(logName);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Fehler beim Abgleich mit Fremdprogramm!%"), ExceptionText(e));
        return false;
    }
}

// Only the two flags are asked: Init and Exit are not called, and with g_ops unset no operation
// can run. Both results are false from the start, so each early return leaves a definite answer.
void QueryPluginRights(bool& canModifyPerson, bool& canModifyKey)
{
    canModifyPerson = false;
    canModifyKey = false;
    if (!TPluginLibrary::exists())
        return;
    TPluginLibrary lib;
    if (!lib.load())
        return;
    canModifyPerson = lib.flag("CanModifyPerson", false);
    canModifyKey = lib.flag("CanModifyKey", false);
}

} // namespace tav
