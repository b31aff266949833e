#pragma once
/*
 * Entry points of the controller file library (libtavapifile.so).
 *
 * The suite builds and reads the controllers' configuration, status and protocol files through
 * these calls; the simulated controllers (outside/zelsim) read and write the same files through
 * the generic record calls at the end. The file format is described in README.md beside this
 * header. Every entry point returns a status: 0 success, otherwise one of TAVFILE_E_*.
 * Records are raw bytes of the sizes given below and go in and out unchanged.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TAVAPIFILE_EXPORT __attribute__((visibility("default")))
#else
#define TAVAPIFILE_EXPORT
#endif

/* File types (the type numbers of the open call). */
enum {
    TAVFILE_TYPE_ANY = 0, /* read only: accept whatever type the file holds */
    TAVFILE_TYPE_HWINF = 4,
    TAVFILE_TYPE_HWSTA = 5,
    TAVFILE_TYPE_EVTCFG = 7,
    TAVFILE_TYPE_EVTSTA = 8,
    TAVFILE_TYPE_EVTREP = 9,
    TAVFILE_TYPE_RTCCFG = 10,
    TAVFILE_TYPE_RTCSTA = 11,
    TAVFILE_TYPE_SWCFG = 12,
    TAVFILE_TYPE_SNCSTA = 16,
    TAVFILE_TYPE_TRASTA = 18,
    TAVFILE_TYPE_KEYSTA = 19,
    TAVFILE_TYPE_KTC0116 = 0x116,
    TAVFILE_TYPE_CMDCFG = 0x1000,
    TAVFILE_TYPE_KTC1116 = 0x1116
};

/* Open modes. */
enum { TAVFILE_MODE_READ = 'r', TAVFILE_MODE_WRITE = 'w' };

/* Interface version expected by the open call. */
enum { TAVFILE_VERSION_MAJOR = 3, TAVFILE_VERSION_MINOR = 1 };

/* Status codes. */
enum {
    TAVFILE_OK = 0,
    TAVFILE_E_VERSION = 1,   /* unknown interface version */
    TAVFILE_E_HANDLE = 2,    /* no open file with this handle */
    TAVFILE_E_OPEN = 3,      /* file cannot be opened or created */
    TAVFILE_E_FORMAT = 4,    /* not a file of this format, or damaged */
    TAVFILE_E_TYPE = 5,      /* unknown type, or the call does not belong to the file's type */
    TAVFILE_E_MODE = 6,      /* unknown mode, or a read call on a file opened for writing (or back) */
    TAVFILE_E_NOTFOUND = 7,  /* no such record (index out of range, record missing) */
    TAVFILE_E_WRITE = 8,     /* the file could not be written when it was closed */
    TAVFILE_E_PARAM = 9,     /* bad argument (null pointer, size, name too long) */
    TAVFILE_E_SUPPORT = 10   /* not supported by this library */
};

/* Record sizes. */
enum {
    TAVFILE_SYNCID_SIZE = 16,
    TAVFILE_HWINF_SECTOR_SIZE = 164,
    TAVFILE_HWINF_KEYFUNC_SIZE = 180,
    TAVFILE_HWINF_TIMEFUNC_SIZE = 44,
    TAVFILE_HWINF_INPUTFUNC_SIZE = 44,
    TAVFILE_KTC_KEY_SIZE = 208,
    TAVFILE_KTC_LOCKDAY_SIZE = 4,
    TAVFILE_KTC_EXCLUSION_SIZE = 8, /* entry (16), lock day (32), day within holiday (16) */
    TAVFILE_KTC_TIMEZONE_SIZE = 24,
    TAVFILE_KEYSTA_SIZE = 20,
    TAVFILE_RTCCFG_SIZE = 12,
    TAVFILE_SWCFG_SIZE = 10,
    TAVFILE_EVTCFG_SIZE = 14,
    TAVFILE_EVTSTA_SIZE = 8, /* size (32), ready flag (32) */
    TAVFILE_EVTREP_ITEM_SIZE = 116,
    TAVFILE_SNCSTA_SIZE = 96, /* the synchronisation id is the 16 bytes at offset 76 */
    TAVFILE_HWSTA_SIZE = 28,
    TAVFILE_TRASTA_SIZE = 20,
    TAVFILE_CMDCFG_SIZE = 68,
    TAVFILE_RTCSTA_SIZE = 8
};

/* HW.CFG is the configuration tool's own layout, not a file of this library: byte 0 its format,
 * the controller name from byte 1 (zero-terminated), and at TAVFILE_HWCFG_SYNC_OFFSET the text
 * "SYNC" followed by the 16-byte synchronisation id that the controller takes over with the
 * configuration (and reports in SNC.STA). */
enum { TAVFILE_HWCFG_SIZE = 1000, TAVFILE_HWCFG_SYNC_OFFSET = 40 };
#define TAVFILE_HWCFG_SYNC_MARK "SYNC"

/* Record kinds inside a file (see README.md). Kind 0 is the synchronisation id of any file. */
enum {
    TAVFILE_KIND_SYNCID = 0,
    TAVFILE_KIND_RECORD = 1, /* the one record of the single-record files, the entries of EVT.REP */
    /* HW.INF */
    TAVFILE_KIND_HWINF_SECTOR = 1,    /* 4-byte sector index, then the 164-byte sector record */
    TAVFILE_KIND_HWINF_KEYFUNC = 2,   /* 4-byte sector index, then the 180-byte key function */
    TAVFILE_KIND_HWINF_TIMEFUNC = 3,  /* the 44-byte time function */
    TAVFILE_KIND_HWINF_INPUTFUNC = 4, /* the 44-byte input-port function */
    /* KTC.CFG */
    TAVFILE_KIND_KTC_KEY = 1,
    TAVFILE_KIND_KTC_LOCKDAY = 2,
    TAVFILE_KIND_KTC_EXCLUSION = 3,
    TAVFILE_KIND_KTC_TIMEZONE = 4
};

/* Opening and closing. fileName: zero-terminated, at most 255 characters. A file opened for
 * writing is created empty and written when it is closed. */
TAVAPIFILE_EXPORT int32_t TavOpenFile(int32_t major, int32_t minor, const char* fileName, int32_t type,
                                      int32_t mode, int32_t* handle);
TAVAPIFILE_EXPORT int32_t TavCloseFile(int32_t handle);
TAVAPIFILE_EXPORT int32_t TavSetFileSyncID(int32_t handle, const void* id /* 16 */);

/* HW.INF (type 4, read). */
TAVAPIFILE_EXPORT int32_t TavHwInfGetSector(int32_t handle, int32_t index, void* rec /* 164 */);
TAVAPIFILE_EXPORT int32_t TavHwInfGetKeyFunctionNumber(int32_t handle, int32_t sector, uint16_t* number);
TAVAPIFILE_EXPORT int32_t TavHwInfGetKeyFunction(int32_t handle, int32_t sector, int32_t index,
                                                 void* rec /* 180 */);
TAVAPIFILE_EXPORT int32_t TavHwInfGetTimeFunctionNumber(int32_t handle, uint16_t* number);
TAVAPIFILE_EXPORT int32_t TavHwInfGetTimeFunction(int32_t handle, int32_t index, void* rec /* 44 */);
TAVAPIFILE_EXPORT int32_t TavHwInfGetInputPortFunctionNumber(int32_t handle, uint16_t* number);
TAVAPIFILE_EXPORT int32_t TavHwInfGetInputPortFunction(int32_t handle, int32_t index, void* rec /* 44 */);

/* KTC.CFG (types 0x116 and 0x1116, write). AddKey_0116 belongs to 0x116, AddKey_1116 to 0x1116;
 * the other three serve both. */
TAVAPIFILE_EXPORT int32_t TavKtcCfgAddKey_0116(int32_t handle, const void* rec /* 208 */);
TAVAPIFILE_EXPORT int32_t TavKtcCfgAddKey_1116(int32_t handle, const void* rec /* 208 */);
TAVAPIFILE_EXPORT int32_t TavKtcCfgAddLockDay_0116(int32_t handle, const void* rec /* 4 */);
TAVAPIFILE_EXPORT int32_t TavKtcCfgAddLockDayExclusion_0116(int32_t handle, int32_t entry, int32_t lockDay,
                                                            uint16_t day);
TAVAPIFILE_EXPORT int32_t TavKtcCfgAddTimeZoneEntry_0116(int32_t handle, const void* rec /* 24 */);

/* Single-record files. */
TAVAPIFILE_EXPORT int32_t TavKeyStaGet(int32_t handle, void* rec /* 20 */);
TAVAPIFILE_EXPORT int32_t TavRtcCfgSetDate(int32_t handle, const void* rec /* 12 */);
TAVAPIFILE_EXPORT int32_t TavSwCfgSetTimeConversion(int32_t handle, const void* rec /* 10 */);
TAVAPIFILE_EXPORT int32_t TavEvtCfgSet(int32_t handle, const void* rec /* 14 */);
TAVAPIFILE_EXPORT int32_t TavEvtStaGet(int32_t handle, int32_t* size, int32_t* ready);
TAVAPIFILE_EXPORT int32_t TavSncStaGet(int32_t handle, void* rec /* 96 */);
TAVAPIFILE_EXPORT int32_t TavHwStaGet(int32_t handle, void* info /* 28 */);
TAVAPIFILE_EXPORT int32_t TavTraStaGet(int32_t handle, void* rec /* 20 */);
TAVAPIFILE_EXPORT int32_t TavCmdCfgSet(int32_t handle, const void* rec /* 68 */);
TAVAPIFILE_EXPORT int32_t TavRtcStaGetDate(int32_t handle, void* rec /* 8 */);

/* EVT.REP (type 9, read). */
TAVAPIFILE_EXPORT int32_t TavEvtRepGetNumber(int32_t handle, int32_t* number);
TAVAPIFILE_EXPORT int32_t TavEvtRepGetItem(int32_t handle, int32_t index, void* entry /* 116 */);

/* The converter of the older program's data. Kind 4 turns a DOS data file (*.db, our text format,
 * see README.md) into impdata.txt; other kinds give TAVFILE_E_SUPPORT. The environment variable
 * TAVFILE_IMPORT_FAULT set to "refuse" makes it refuse the file (TAVFILE_E_FORMAT), set to "half"
 * makes it stop after half of the records (TAVFILE_E_WRITE). */
#define TAVFILE_IMPORT_KIND_DOS 4
/* The Type value of a DOS record that marks a contact key (any other value is a code). */
#define TAVFILE_DOS_CONTACT_KEY_TYPE "KEY"
TAVAPIFILE_EXPORT int32_t TavMakeImportFile(int32_t kind, const char* source, const char* target);

/* Generic record access, for the simulated controllers: append any record to a file opened for
 * writing, and read records of a file opened for reading (TAVFILE_TYPE_ANY accepts any type). */
TAVAPIFILE_EXPORT int32_t TavFileGetType(int32_t handle, int32_t* type);
TAVAPIFILE_EXPORT int32_t TavFileAddRecord(int32_t handle, int32_t kind, const void* data, int32_t size);
TAVAPIFILE_EXPORT int32_t TavFileGetRecordCount(int32_t handle, int32_t kind, int32_t* count);
/* The index-th record of the kind; size: in, the room in data; out, the record's size (a record
 * larger than the room gives TAVFILE_E_PARAM and only the size). */
TAVAPIFILE_EXPORT int32_t TavFileGetRecord(int32_t handle, int32_t kind, int32_t index, void* data,
                                           int32_t* size);

#ifdef __cplusplus
}
#endif
