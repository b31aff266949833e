/*
 * Reads and writes the controller's files through the file library, with one class per file type.
 * A constructor opens its file under a fixed type and mode, the methods then pass the resulting
 * handle to one library function each, and the destructor closes it. Every result code of these
 * calls runs through Store, which keeps it as the object's status. A constructor returns nothing,
 * so a failed open shows only in that status and in a handle of 0.
 */
#include "controllers/fileapi.h"

#include "foundation/platform/paths.h"
#include "outside/tavapifile/tavapifile.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace tav {

namespace {

constexpr qint32 kInterfaceMajor = 3;
constexpr qint32 kInterfaceMinor = 1;

// The file as the library gets it: "/" separators and the existing spelling of the name when
// only its letter case differs.
QByteArray libraryPath(const QString& fileName)
{
    // For example, "DATA\hw.inf" becomes "DATA/hw.inf", which splits at index 4 into folder "DATA"
    // and name "hw.inf" for the lookup.
    QString path = fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    if (slash >= 0) {
        // In "/hw.inf" the slash is at 0 and left(0) would give an empty folder, so the root is
        // named explicitly.
        const QString folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        const QString name = path.mid(slash + 1);
        if (!name.isEmpty())
            path = FindFileIgnoreCase(folder, name);
    } else if (!path.isEmpty()) {
        // A bare name is looked up in the current folder but stays bare: only the file name of the
        // match is kept. Without a match the name goes on as given, as for a file still to be
        // created.
        const QString found = FindFileIgnoreCase(QStringLiteral("."), path);
        if (QFileInfo::exists(found))
            path = QFileInfo(found).fileName();
    }
    return QFile::encodeName(path);
}

} // namespace

TTavikFileApi::~TTavikFileApi()
{
    // The close result is lost with the object; a caller who needs it calls Close first.
    Close();
}

bool TTavikFileApi::Store(qint32 result)
{
    m_status = result;
    return CheckResult();
}

bool TTavikFileApi::Open(const QString& fileName, qint32 type, qint32 mode)
{
    // Releases the file of an earlier Open, since m_handle holds only one. The status this leaves
    // is replaced by that of the open below.
    Close();
    const QByteArray path = libraryPath(fileName);
    qint32 handle = 0;
    const qint32 rc = TavOpenFile(kInterfaceMajor, kInterfaceMinor, path.constData(), type, mode, &handle);
    // After a failed open m_handle stays 0, so Close has nothing to release.
    if (rc == 0)
        m_handle = handle;
    return Store(rc);
}

bool TTavikFileApi::Close()
{
    // Nothing is open: the status stays as it was, so closing after a failed open keeps the open's
    // error.
    if (m_handle == 0)
        return CheckResult();
    const qint32 handle = m_handle;
    // Cleared before the library call, so a second Close, or the destructor, never passes the same
    // handle again, even when closing fails.
    m_handle = 0;
    return Store(TavCloseFile(handle));
}

bool TTavikFileApi::SetFileSyncID(const void* id)
{
    return Store(TavSetFileSyncID(m_handle, id));
}

// --- HW.INF

THWINFFile::THWINFFile(const QString& fileName) { Open(fileName, Type, FileModeRead); }

// No buffer size goes to the library, here or in the other calls taking a rec pointer; the caller
// must supply room for the whole record.
bool THWINFFile::GetSector(qint32 index, void* rec) { return Store(TavHwInfGetSector(m_handle, index, rec)); }

bool THWINFFile::GetKeyFunctionNumber(qint32 index, quint16& number)
{
    return Store(TavHwInfGetKeyFunctionNumber(m_handle, index, &number));
}

bool THWINFFile::GetKeyFunction(qint32 sector, qint32 index, void* rec)
{
    return Store(TavHwInfGetKeyFunction(m_handle, sector, index, rec));
}

bool THWINFFile::GetTimeFunctionNumber(quint16& number)
{
    return Store(TavHwInfGetTimeFunctionNumber(m_handle, &number));
}

bool THWINFFile::GetTimeFunction(qint32 index, void* rec) { return Store(TavHwInfGetTimeFunction(m_handle, index, rec)); }

bool THWINFFile::GetInputPortFunctionNumber(quint16& number)
{
    return Store(TavHwInfGetInputPortFunctionNumber(m_handle, &number));
}

bool THWINFFile::GetInputPortFunction(qint32 index, void* rec)
{
    return Store(TavHwInfGetInputPortFunction(m_handle, index, rec));
}

// --- KTC.CFG

TKTCCNF0116FILE::TKTCCNF0116FILE(const QString& fileName) { Open(fileName, Type, FileModeWrite); }

// Lets a derived class open the file under another type while sharing the write mode and the other
// methods.
TKTCCNF0116FILE::TKTCCNF0116FILE(const QString& fileName, qint32 type) { Open(fileName, type, FileModeWrite); }

bool TKTCCNF0116FILE::AddKey(const void* rec) { return Store(TavKtcCfgAddKey_0116(m_handle, rec)); }

bool TKTCCNF0116FILE::AddLockDay(const void* rec) { return Store(TavKtcCfgAddLockDay_0116(m_handle, rec)); }

bool TKTCCNF0116FILE::AddLockDayExclusion(qint32 entry, qint32 lockDay, quint16 day)
{
    return Store(TavKtcCfgAddLockDayExclusion_0116(m_handle, entry, lockDay, day));
}

bool TKTCCNF0116FILE::AddTimeZoneEntry(const void* rec)
{
    return Store(TavKtcCfgAddTimeZoneEntry_0116(m_handle, rec));
}

// Passes its type to the base constructor, so the file is opened just once. Only keys have their
// own 1116 call; lock days, exclusions and time zones go through the inherited 0116 calls on the
// same handle.
TKTCCNF1116FILE::TKTCCNF1116FILE(const QString& fileName) : TKTCCNF0116FILE(fileName, Type) {}

bool TKTCCNF1116FILE::AddKey(const void* rec) { return Store(TavKtcCfgAddKey_1116(m_handle, rec)); }

// --- single-record files

TKEYSTAFILE::TKEYSTAFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }
bool TKEYSTAFILE::GetKey(void* rec) { return Store(TavKeyStaGet(m_handle, rec)); }

TRTCCNFFILE::TRTCCNFFILE(const QString& fileName) { Open(fileName, Type, FileModeWrite); }
bool TRTCCNFFILE::SetDate(const void* rec) { return Store(TavRtcCfgSetDate(m_handle, rec)); }

TSWCNFFILE::TSWCNFFILE(const QString& fileName) { Open(fileName, Type, FileModeWrite); }
bool TSWCNFFILE::SetTimeConversion(const void* rec) { return Store(TavSwCfgSetTimeConversion(m_handle, rec)); }

TEVTCFGFILE::TEVTCFGFILE(const QString& fileName) { Open(fileName, Type, FileModeWrite); }
bool TEVTCFGFILE::SetRequest(const void* rec) { return Store(TavEvtCfgSet(m_handle, rec)); }

TEVTSTAFILE::TEVTSTAFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }
bool TEVTSTAFILE::GetStatus(qint32& size, qint32& ready) { return Store(TavEvtStaGet(m_handle, &size, &ready)); }

TEVTREPFILE::TEVTREPFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }
bool TEVTREPFILE::GetNumber(qint32& number) { return Store(TavEvtRepGetNumber(m_handle, &number)); }
bool TEVTREPFILE::GetItem(qint32 index, void* entry) { return Store(TavEvtRepGetItem(m_handle, index, entry)); }

TSNCSTAFILE::TSNCSTAFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }
bool TSNCSTAFILE::GetStatus(void* rec) { return Store(TavSncStaGet(m_handle, rec)); }

THWSTAFILE::THWSTAFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }

bool THWSTAFILE::GetStatus(TZelHwInfo& info)
{
    // The library writes straight into the 28 bytes of info. The serial is cleaned only after
    // success, so after a failure the contents of info must not be used.
    if (!Store(TavHwStaGet(m_handle, info.bytes.data())))
        return false;
    info.CleanSerial();
    return true;
}

TTRASTAFILE::TTRASTAFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }
bool TTRASTAFILE::GetStatus(void* rec) { return Store(TavTraStaGet(m_handle, rec)); }

TCMDFILE::TCMDFILE(const QString& fileName) { Open(fileName, Type, FileModeWrite); }

bool TCMDFILE::SetCommand(quint16 command, const void* params)
{
    // Starts as zeros, so a command without params is sent with an empty parameter area.
    quint8 rec[CmdCfgSize] = {};
    const quint32 value = command;
    // Stores the command in four bytes, lowest first, whatever the machine's byte order: 0x0102
    // gives 02 01 00 00. The upper two are always 0, as command has 16 bits.
    for (int i = 0; i < 4; ++i)
        rec[i] = quint8(value >> (8 * i));
    // A non-null params must point to at least CmdParamsSize readable bytes, as that many are
    // copied whatever the command.
    if (params)
        std::memcpy(rec + 4, params, CmdParamsSize);
    return Store(TavCmdCfgSet(m_handle, rec));
}

TRTCSTAFILE::TRTCSTAFILE(const QString& fileName) { Open(fileName, Type, FileModeRead); }
bool TRTCSTAFILE::GetDate(void* rec) { return Store(TavRtcStaGetDate(m_handle, rec)); }

qint32 MakeImportFile(qint32 kind, const QString& source, const QString& target)
{
    // Both encoded names are held in locals so that their pointers stay valid during the call.
    // Unlike in Open, separators and letter case are passed on unchanged, and the library's code
    // is returned directly, as there is no object to keep it.
    const QByteArray s = QFile::encodeName(source);
    const QByteArray t = QFile::encodeName(target);
    return TavMakeImportFile(kind, s.constData(), t.constData());
}

} // namespace tav
