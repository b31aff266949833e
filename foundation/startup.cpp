/*
 * Takes a desktop program from launch to a connected, checked database and closes it again.
 * initapplication and initapplicationPass set the icon, show the splash and call connectDatabase,
 * which finds the location, connects, upgrades the schema and compares versions; login, location
 * check and network tests follow only when it gives true. Other modules are reached through the
 * hooks in Startup(), which must be set before the start-up runs. The connection is the global
 * ClientDatabase, which stays allocated after a failed check until DoneApplication or
 * DoneApplicationPass frees it.
 */
#include "foundation/startup.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbselect.h"
#include "foundation/defaults.h"
#include "foundation/embedded.h"
#include "foundation/loadguard/loadguard.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/upgrade.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tav {

// Executables built without the library-search guard (bench/) do not carry it.
[[gnu::weak]] bool LoadGuardActive();

namespace {

// The first trace of a start says whether the library-search guard answers the engine's ICU
// names (loadguard/loadguard.h; TAV_NO_LOAD_GUARD=1 switches it off).
QString startTrace()
{
    // The weak function has a null address in a program that does not link it, so the address must
    // be tested before the call.
    return &LoadGuardActive && LoadGuardActive() ? QStringLiteral("initapplication starts, library-search guard on")
                                                 : QStringLiteral("initapplication starts, library-search guard off");
}


const QString kMoved = QStringLiteral(
    "Die Datenbank wurde umgezogen.|Überprüfen Sie die eingerichteten Comm-Server und ZEL-Net Verbindungen im "
    "Hauptmenue Menuepunkt System.");
const QString kDefaultDeleted =
    QStringLiteral("Die Standarddatenbank wurde gelöscht.|Sie müssen die Datenbank nach Neustart neu auswählen.");

const QString kSection = QStringLiteral("Database");
const QString kNotConnected = QStringLiteral("Datenbankverbindung nicht erfolgreich.|Programm wird abgebrochen");

// An installed hook replaces UpgradeDatabase entirely; the two are not run one after the other.
bool upgrade(int target)
{
    if (Startup().upgradeDatabase)
        return Startup().upgradeDatabase(target);
    return UpgradeDatabase(target);
}

void loadCompanyIcon()
{
    const QString icon = GetAppDir() + QStringLiteral("/company.ico");
    // A program with only a QCoreApplication has no window icon to set, and the cast then gives
    // null.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QFile::exists(icon)) {
        const QIcon loaded(icon);
        if (!loaded.isNull())
            QGuiApplication::setWindowIcon(loaded);
    }
}

// The location text compared with tbldefaults key DBLocation; a change is stored, and shown
// when a location had been stored before.
void checkLocation(const QString& suffix)
{
    // Upper case makes a location that differs only in case count as the same. With an empty
    // server, folder /srv/db and file tav.fdb, the text is "|/SRV/DB|TAV.FDB" plus the suffix.
    // This needs the open connection, as the stored text lives in the database's defaults.
    TTavClientDatabase* db = ClientDatabase;
    const QString location = db->Server.toUpper() + QLatin1Char('|') + db->DataDir.toUpper() + QLatin1Char('|') +
                             db->DatabaseName.toUpper() + suffix;
    const QString stored = GetDefault(QStringLiteral("DBLocation"), QString());
    if (stored == location)
        return;
    // Stored before the message is shown, so the same move is reported once. A database without a
    // stored location gets one silently.
    SetDefault(QStringLiteral("DBLocation"), location);
    if (!stored.isEmpty())
        ShowInfo(kMoved);
}

// The handlers only write the signal to a pipe; the main thread's event loop reads it.
int g_signalPipe[2] = {-1, -1};
// Set in the event loop, not in the signal handler, so it turns true only after the notifier has
// read the pipe.
std::atomic<bool> g_terminationRequested{false};

void onSignal(int signal)
{
    // The handler can interrupt the program between a failed call and its look at errno, so errno
    // is put back. Only write is called here, as it is allowed inside a signal handler; tracing or
    // Qt calls are not.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

void setHandlers()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted where the platform allows it, instead
    // of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// After the engine was loaded by a connect: ours again (only where the program installed them).
void reinstallTerminationHandlers()
{
    // A valid read end marks that InstallTerminationHandlers has run. Without it the handler would
    // have no pipe to write to.
    if (g_signalPipe[0] >= 0)
        setHandlers();
}

// whenEmpty is the answer for a hook nobody installed: true for the login (access granted), false
// for "is a test due".
bool hook(const std::function<bool()>& f, bool whenEmpty) { return f ? f() : whenEmpty; }

// What differs between the two start-up routines.
struct Variant {
    // When set, the location does not come from the command line, a cancelled selection gives a
    // warning, NODBCHECK is ignored and a newer database gets a message of its own.
    bool pass = false;       // the tray program's older routine
    int schemaVersion = SchemaVersion;
};

// Gives true only with an open connection whose schema version equals v.schemaVersion, or with the
// check switched off by NODBCHECK. Failures are shown to the user here, apart from a cancelled
// selection in the normal variant, so callers need not report them again.
bool connectDatabase(TIniFile* ini, const Variant& v)
{
    try {
        QString server, dir, name;
        if (ini) {
            server = ini->readString(kSection, QStringLiteral("Server"));
            dir = ini->readString(kSection, QStringLiteral("DataDir"));
            name = ini->readString(kSection, QStringLiteral("Databasename"));
        } else if (!v.pass) {
            // The folder and file name keep their case because file names on this platform are
            // case-sensitive.
            server = GetParamValue(QStringLiteral("DBSVR"), QString());
            dir = GetParamValueKeepCase(QStringLiteral("DBDIR"));
            name = GetParamValueKeepCase(QStringLiteral("DBASE"));
        }
        // The server may be empty, which means the embedded engine; folder and file name are both
        // needed. The tray program without an ini file arrives here with all three empty and so
        // asks every time.
        if (dir.isEmpty() || name.isEmpty()) {
            // The selection dialog may start the embedded engine: before it does, the lock
            // folder of the database chosen last is taken, as it is most likely chosen again.
            const TDbLocation last = ReadDefaultDatabase();
            // A failure of this early attempt is dropped on purpose: the lock folder is checked
            // again below, once the final location is known.
            QString ignored;
            if (EngineServer(last.server).isEmpty() && !last.dir.isEmpty() && !last.name.isEmpty())
                UseEmbeddedLockFolderFor(JoinPath(last.dir, last.name), ignored);
            const bool chosen = Startup().chooseDatabase && Startup().chooseDatabase(server, dir, name);
            if (!chosen) {
                if (v.pass)
                    ShowWarning(QStringLiteral("keine Datenbank gewählt|Programm wird abgebrochen"));
                return false;
            }
        }
        // Written before the connect and before LOCALHOST is turned into the empty name, so the
        // file keeps the server as it was given. A failed connect takes the entry back below.
        if (ini) {
            WriteDatabaseLocation(*ini, server, dir, name);
        }
        // LOCALHOST, however it was named (command line, ini file, selection), is this machine's
        // embedded engine, as the empty server name; never a server on port 41800.
        server = EngineServer(server);
        // Must come before the connect, which may load the embedded engine. The ini entry is kept
        // on this failure, unlike after a failed connect.
        if (!CheckEmbeddedLockFolder(server, JoinPath(dir, name))) {
            ShowWarning(kNotConnected);
            return false;
        }
        // Frees the connection of an earlier call; deleting null does nothing.
        delete ClientDatabase;
        ClientDatabase = new TTavClientDatabase();
        if (!ClientDatabase->Connect(server, dir, name, true)) {
            if (ini) {
                // Blank entries make the next start find no folder or file name and open the
                // selection dialog, instead of failing on the same location again.
                WriteDatabaseLocation(*ini, QString(), QString(), QString());
                ShowInfo(kDefaultDeleted);
            }
            ShowWarning(kNotConnected);
            return false;
        }
        // Done before the NODBCHECK exit, so both ways out have the program's own handlers in
        // force.
        reinstallTerminationHandlers();
        // Skips the upgrade as well as the version comparison.
        if (!v.pass && HasParamSwitch(QStringLiteral("NODBCHECK")))
            return true;
        if (!upgrade(v.schemaVersion)) {
            ShowWarning(QStringLiteral("Datenbanktest nicht erfolgreich|Programm wird abgebrochen"));
            return false;
        }
        // Read after the upgrade, which is expected to have raised it. A missing entry reads as 0
        // and so counts as too old.
        const int state = GetDefaultInt(DBStateKey, 0);
        if (state < v.schemaVersion) {
            ShowWarning(QStringLiteral("Falsche Datenbankversion.|Programm wird abgebrochen"));
            return false;
        }
        // Has to stand before the general check for newer databases, or the tray program would
        // show only the general message.
        if (state > v.schemaVersion && v.pass) {
            // The tray collector stays at its own version: say where the anti-passback of a
            // current database is served.
            ShowWarning(QStringLiteral("TavPass arbeitet nur mit einer Datenbank der Version %; diese hat die Version %.|"
                                       "Den Antipassback einer aktuellen Datenbank übernimmt der Dienst Turnward.|"
                                       "Programm wird abgebrochen"),
                        QString::number(v.schemaVersion) + QLatin1Char('|') + QString::number(state));
            return false;
        }
        if (state > v.schemaVersion) {
            ShowWarning(QStringLiteral("Datenbank wurde mit einer neuen Programmversion bearbeitet.|Programm wird abgebrochen"));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // An exception from any step above, the upgrade included, removes the stored location from
        // the ini file. Without an ini file only the warning is shown.
        if (ini) {
            ini->deleteKey(kSection, QStringLiteral("Server"));
            ini->deleteKey(kSection, QStringLiteral("DataDir"));
            ini->deleteKey(kSection, QStringLiteral("Databasename"));
            ini->updateFile();
            ShowInfo(kDefaultDeleted);
        }
        // EDatabaseError carries its text as a QString; other exceptions offer only bytes, read in
        // the local encoding.
        const auto* db = dynamic_cast<const EDatabaseError*>(&e);
        ShowWarning(QStringLiteral("Fehler beim Verbinden zur Datenbank!|%"),
                    db ? db->message() : QString::fromLocal8Bit(e.what()));
        return false;
    }
}

} // namespace

void InstallTerminationHandlers()
{
    // The pipe and its notifier are made once; a repeated call only sets the handlers again.
    if (g_signalPipe[0] < 0) {
        // Non-blocking serves both ends: the handler cannot hang on a full pipe, and the read loop
        // stops once the pipe is empty. Close-on-exec keeps the pipe out of programs started from
        // this one.
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            unsigned char byte = 0;
            while (::read(g_signalPipe[0], &byte, 1) == 1) {
                DebugTrace(QStringLiteral("Signal % received, the program ends"), QString::number(byte));
                g_terminationRequested = true;
            }
            // Every running event loop ends, a modal dialog's included.
            QCoreApplication::exit(1);
        });
    }
    // Comes after the pipe exists, since a signal may arrive as soon as the handlers are set.
    setHandlers();
}

bool TerminationRequested() { return g_terminationRequested; }

StartupHooks& Startup()
{
    // Made on the first call, so modules may set their hooks even during static initialisation.
    static StartupHooks hooks;
    return hooks;
}

bool ConnectDatabase(TIniFile* ini) { return connectDatabase(ini, Variant{}); }

bool initapplication(bool UseIni, bool CheckAccess, bool CheckDBLocation, int NetTest, const QString& AppName)
{
    loadCompanyIcon();
    DebugTrace(startTrace());
    std::unique_ptr<ISplashWindow> splash = Startup().makeSplash ? Startup().makeSplash() : nullptr;
    const QString appName = AppName.isEmpty() ? GetAppName() : AppName;
    // The pointer is cleared without freeing, so an earlier connection must have gone through
    // DoneApplication before.
    ClientDatabase = nullptr;
    // Both parameters are needed to pass over the ini file. With DBDIR alone the ini file stays in
    // use and DBDIR is ignored.
    if (!GetParamValueKeepCase(QStringLiteral("DBDIR")).isEmpty() && !GetParamValueKeepCase(QStringLiteral("DBASE")).isEmpty())
        UseIni = false;
    std::unique_ptr<TIniFile> ini;
    if (UseIni)
        ini = std::make_unique<TIniFile>(JoinPath(GetIniDir(), appName + QStringLiteral(".ini")));

    bool result = ConnectDatabase(ini.get());
    if (result) {
        DebugTrace(QStringLiteral("Connect OK"));
        if (splash)
            splash->Repaint();
        if (Startup().createUserRights)
            Startup().createUserRights();
        DebugTrace(QStringLiteral("Init User OK"));
        if (CheckAccess) {
            result = hook(Startup().checkAccess, true);
            DebugTrace(QStringLiteral("CheckAccess %"), result ? QStringLiteral("True") : QStringLiteral("False"));
        }
        if (result && CheckDBLocation)
            checkLocation(QString());
        // NetTest 0 runs no test, 1 makes a failed test fail the start, and other values run the
        // tests but ignore the result.
        if (result && NetTest != 0) {
            bool ok = true;
            // A test that is not installed is not due (see StartupHooks).
            if (Startup().testCommServers && hook(Startup().commServerTestNeeded, false)) {
                if (Startup().testCommServers())
                    SetDefaultInt(QStringLiteral("TestTavComm"), CommServerVersion);
                else
                    ok = false;
            }
            // A failed comm-server test skips this one. The version is stored only after a pass,
            // so a failed test is not recorded as done.
            if (ok && Startup().testZelNet && hook(Startup().zelNetTestNeeded, false)) {
                if (Startup().testZelNet())
                    SetDefaultInt(QStringLiteral("TestIPLan"), LanDriverVersion);
                else
                    ok = false;
            }
            if (!ok && NetTest == 1)
                result = false;
        }
    } else {
        DebugTrace(QStringLiteral("Connect failed"));
    }
    ini.reset();
    // The splash is gone before the caller goes on to make its main window.
    splash.reset();
    DebugTrace(QStringLiteral("initapplication ends"));
    return result;
}

void DoneApplication()
{
    // Called whether or not createUserRights ran, so the hook must cope with a start that failed
    // early. The connection is still open at this point.
    if (Startup().freeUserRights)
        Startup().freeUserRights();
    delete ClientDatabase;
    ClientDatabase = nullptr;
}

void WriteDatabaseLocation(TIniFile& ini, const QString& server, const QString& dir, const QString& name)
{
    ini.writeString(kSection, QStringLiteral("Server"), server);
    ini.writeString(kSection, QStringLiteral("DataDir"), dir);
    ini.writeString(kSection, QStringLiteral("Databasename"), name);
    ini.updateFile();
}

bool initapplicationPass(bool UseIni, bool CheckAccess)
{
    loadCompanyIcon();
    DebugTrace(startTrace());
    std::unique_ptr<ISplashWindow> splash = Startup().makeSplash ? Startup().makeSplash() : nullptr;
    ClientDatabase = nullptr;
    std::unique_ptr<TIniFile> ini;
    if (UseIni)
        ini = std::make_unique<TIniFile>(JoinPath(GetIniDir(), GetAppName() + QStringLiteral(".ini")));

    // Both fields belong together: the older routine accepts only a database at PassSchemaVersion.
    Variant v;
    v.pass = true;
    v.schemaVersion = PassSchemaVersion;
    bool result = connectDatabase(ini.get(), v);
    if (result) {
        DebugTrace(QStringLiteral("Connect OK"));
        if (splash)
            splash->Repaint();
        if (Startup().createUserRights)
            Startup().createUserRights();
        DebugTrace(QStringLiteral("Init User OK"));
        if (CheckAccess) {
            result = hook(Startup().checkAccess, true);
            DebugTrace(QStringLiteral("CheckAccess %"), result ? QStringLiteral("True") : QStringLiteral("False"));
        }
        if (result) {
            // The suffix becomes part of the stored text, so this routine's entry differs from the
            // one initapplication writes for the same database.
            checkLocation(QStringLiteral("22"));
            // The tray program's own interface versions; a failed test is only reported. A test
            // that is not installed is not due: no version is recorded as tested without it.
            if (Startup().testCommServers && GetDefaultInt(QStringLiteral("TestTavComm"), 0) < 33 &&
                Startup().testCommServers())
                SetDefaultInt(QStringLiteral("TestTavComm"), 33);
            // A stored 25 or a missing entry (0) runs the test, a stored 26 or more skips it. The
            // test stands last in the condition, so it runs only when due.
            if (Startup().testZelNet && GetDefaultInt(QStringLiteral("TestIPLan"), 0) < 26 && Startup().testZelNet())
                SetDefaultInt(QStringLiteral("TestIPLan"), 26);
        }
    } else {
        DebugTrace(QStringLiteral("Connect failed"));
    }
    ini.reset();
    splash.reset();
    DebugTrace(QStringLiteral("initapplication ends"));
    return result;
}

void DoneApplicationPass()
{
    delete ClientDatabase;
    ClientDatabase = nullptr;
    if (Startup().freeUserRights)
        Startup().freeUserRights();
}

} // namespace tav
