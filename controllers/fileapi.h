#pragma once
// The controllers' configuration, status and protocol files on the local disk, built and read
// through the file library: a base class that opens, closes and keeps the status of the last
// call, and one small class per file type that names the type and mode and wraps its calls.
// A writing caller frees the object before the file is transferred: the file is complete only
// when it is closed.
#include "controllers/deviceapi.h"

#include <QString>
#include <QtGlobal>

namespace tav {

// Open modes.
constexpr qint32 FileModeRead = 'r';  // 114: read an existing file
constexpr qint32 FileModeWrite = 'w'; // 119: create a file

// Record sizes of the files.
constexpr int FileSyncIdSize = 16;
constexpr int HwInfSectorSize = 164;
constexpr int HwInfKeyFunctionSize = 180;
constexpr int HwInfTimeFunctionSize = 44;
constexpr int HwInfInputPortFunctionSize = 44;
constexpr int KtcKeySize = 208;
constexpr int KtcLockDaySize = 4;
constexpr int KtcTimeZoneEntrySize = 24;
constexpr int KeyStaSize = 20;
constexpr int RtcCfgSize = 12;
constexpr int SwCfgSize = 10;
constexpr int EvtCfgSize = 14;
constexpr int EvtRepItemSize = 116;
constexpr int SncStaSize = 96;
constexpr int SncStaSyncIdOffset = 76; // the 16-byte synchronisation id inside SNC.STA
constexpr int HwStaSize = 28;
constexpr int TraStaSize = 20;
constexpr int CmdParamsSize = 64;
constexpr int CmdCfgSize = 68;
constexpr int RtcStaSize = 8;

class TTavikFileApi {
public:
    TTavikFileApi() = default;
    virtual ~TTavikFileApi(); // closes the file
    TTavikFileApi(const TTavikFileApi&) = delete;
    TTavikFileApi& operator=(const TTavikFileApi&) = delete;

    // Opens FileName with the type and mode. "\" counts as "/"; a file whose name differs only
    // in letter case is found.
    bool Open(const QString& fileName, qint32 type, qint32 mode);
    bool Close();
    bool SetFileSyncID(const void* id /* 16 bytes */);

    bool CheckResult() const { return m_status == 0; }
    bool IsOk() const { return CheckResult(); }
    qint32 Status() const { return m_status; }
    qint32 Handle() const { return m_handle; }

protected:
    bool Store(qint32 result); // keeps the result as the status; returns CheckResult

    qint32 m_handle = 0;
    qint32 m_status = 0;
};

// HW.INF: the hardware description of the controller.
class THWINFFile : public TTavikFileApi {
public:
    static constexpr qint32 Type = 4;
    explicit THWINFFile(const QString& fileName);
    bool GetSector(qint32 index, void* rec /* 164 */);
    bool GetKeyFunctionNumber(qint32 index, quint16& number);
    bool GetKeyFunction(qint32 sector, qint32 index, void* rec /* 180 */);
    bool GetTimeFunctionNumber(quint16& number);
    bool GetTimeFunction(qint32 index, void* rec /* 44 */);
    bool GetInputPortFunctionNumber(quint16& number);
    bool GetInputPortFunction(qint32 index, void* rec /* 44 */);
};

// KTC.CFG, the key table, format 0116.
class TKTCCNF0116FILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 0x116;
    explicit TKTCCNF0116FILE(const QString& fileName);
    virtual bool AddKey(const void* rec /* 208 */);
    bool AddLockDay(const void* rec /* 4 */);
    bool AddLockDayExclusion(qint32 entry, qint32 lockDay, quint16 day);
    bool AddTimeZoneEntry(const void* rec /* 24 */);

protected:
    TKTCCNF0116FILE(const QString& fileName, qint32 type);
};

// KTC.CFG, format 1116: its own key call, the rest as format 0116.
class TKTCCNF1116FILE : public TKTCCNF0116FILE {
public:
    static constexpr qint32 Type = 0x1116;
    explicit TKTCCNF1116FILE(const QString& fileName);
    bool AddKey(const void* rec /* 208 */) override;
};

// key.sta: the key last read at a line.
class TKEYSTAFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 19;
    explicit TKEYSTAFILE(const QString& fileName);
    bool GetKey(void* rec /* 20 */);
};

// RTC.CFG: the clock to set.
class TRTCCNFFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 10;
    explicit TRTCCNFFILE(const QString& fileName);
    bool SetDate(const void* rec /* 12 */);
};

// SW.CFG: the summer-time rule.
class TSWCNFFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 12;
    explicit TSWCNFFILE(const QString& fileName);
    bool SetTimeConversion(const void* rec /* 10 */);
};

// EVT.CFG: the protocol request.
class TEVTCFGFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 7;
    explicit TEVTCFGFILE(const QString& fileName);
    bool SetRequest(const void* rec /* 14 */);
};

// EVT.STA: the protocol status (size of the prepared protocol, ready flag).
class TEVTSTAFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 8;
    explicit TEVTSTAFILE(const QString& fileName);
    bool GetStatus(qint32& size, qint32& ready);
};

// EVT.REP: the protocol entries.
class TEVTREPFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 9;
    explicit TEVTREPFILE(const QString& fileName);
    bool GetNumber(qint32& number);
    bool GetItem(qint32 index, void* entry /* 116 */);
};

// SNC.STA: the synchronisation status.
class TSNCSTAFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 16;
    explicit TSNCSTAFILE(const QString& fileName);
    bool GetStatus(void* rec /* 96 */);
};

// HW.STA: the hardware status; the serial number is cleaned as the device API cleans it.
class THWSTAFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 5;
    explicit THWSTAFILE(const QString& fileName);
    bool GetStatus(TZelHwInfo& info);
};

// TRA.STA: the transfer status.
class TTRASTAFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 18;
    explicit TTRASTAFILE(const QString& fileName);
    bool GetStatus(void* rec /* 20 */);
};

// cmd.cfg: one command to the controller.
class TCMDFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 0x1000;
    explicit TCMDFILE(const QString& fileName);
    bool SetCommand(quint16 command, const void* params /* 64 */);
};

// RTC.STA: the controller's clock.
class TRTCSTAFILE : public TTavikFileApi {
public:
    static constexpr qint32 Type = 11;
    explicit TRTCSTAFILE(const QString& fileName);
    bool GetDate(void* rec /* 8 */);
};

// The converter of the older program's data (kind, source file, target file); 0 on success.
qint32 MakeImportFile(qint32 kind, const QString& source, const QString& target);

} // namespace tav
