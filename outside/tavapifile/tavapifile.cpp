// The controller file library: typed record calls over one self-describing file format
// (see README.md). Plain C++ without Qt so any program and the simulator can load it.
#include "outside/tavapifile/tavapifile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One entry of a file: a 16-bit kind and its raw bytes. Entries stay in file order, and lookups by
// index rely on that order.
struct Record {
    uint16_t kind;
    std::vector<uint8_t> data;
};

// The whole content of one open file, held in memory. In read mode it is filled once by loadFile;
// in write mode the calls collect records and only TavCloseFile writes them out.
struct OpenFile {
    std::string name;
    int32_t type = 0;
    int32_t mode = 0;
    std::vector<Record> records;
};

// Guards the handle table, the handle counter and the records of each file in the table. The
// helpers that take an OpenFile do not lock; their callers must hold the mutex for as long as they
// use the pointer from find. It is not recursive, so a call that holds it must not call getSingle,
// putSingle or addKtc.
std::mutex g_mutex;
std::map<int32_t, std::unique_ptr<OpenFile>> g_files;
int32_t g_nextHandle = 1;

const char kMagic[4] = {'T', 'A', 'V', 'F'};
constexpr uint16_t kFormatVersion = 1;

// TavOpenFile refuses a type that is not listed here, so a new file type needs its case in this
// switch as well.
bool knownType(int32_t type)
{
    switch (type) {
    case TAVFILE_TYPE_HWINF: case TAVFILE_TYPE_HWSTA: case TAVFILE_TYPE_EVTCFG: case TAVFILE_TYPE_EVTSTA:
    case TAVFILE_TYPE_EVTREP: case TAVFILE_TYPE_RTCCFG: case TAVFILE_TYPE_RTCSTA: case TAVFILE_TYPE_SWCFG:
    case TAVFILE_TYPE_SNCSTA: case TAVFILE_TYPE_TRASTA: case TAVFILE_TYPE_KEYSTA: case TAVFILE_TYPE_KTC0116:
    case TAVFILE_TYPE_CMDCFG: case TAVFILE_TYPE_KTC1116:
        return true;
    default:
        return false;
    }
}

// Numbers are little-endian in the file and are put together byte by byte, so neither the host's
// byte order nor the alignment of p matters: 01 02 00 00 gives 513. Each byte is widened before
// the shift, since shifting a large top byte as int would reach the sign bit.
uint32_t rd32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void wr32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void wr16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Reads the whole file, then parses it. The header has 16 bytes: magic at 0, version at 4, two
// bytes at 6 that are not looked at, type at 8, record count at 12. Each record follows as kind
// (2), size (2) and data, so a file with one 8-byte record is 16 + 4 + 8 = 28 bytes long.
int32_t loadFile(OpenFile& f, int32_t wantedType)
{
    FILE* fp = std::fopen(f.name.c_str(), "rb");
    if (!fp)
        return TAVFILE_E_OPEN;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, fp)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(fp);
    // The length test must come first: the magic, the version and the fields read below all lie
    // within these 16 bytes.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), kMagic, 4) != 0 || rd16(bytes.data() + 4) != kFormatVersion)
        return TAVFILE_E_FORMAT;
    f.type = int32_t(rd32(bytes.data() + 8));
    // Tested before the records are parsed, so a file of the wrong type reports TAVFILE_E_TYPE
    // even when its records are damaged.
    if (wantedType != TAVFILE_TYPE_ANY && f.type != wantedType)
        return TAVFILE_E_TYPE;
    const uint32_t count = rd32(bytes.data() + 12);
    size_t pos = 16;
    // The count from the file is not used to reserve memory; a count that is too large simply ends
    // in TAVFILE_E_FORMAT at the first record that is not there.
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 4 > bytes.size())
            return TAVFILE_E_FORMAT;
        Record r;
        r.kind = rd16(bytes.data() + pos);
        const uint16_t size = rd16(bytes.data() + pos + 2);
        pos += 4;
        // pos never passes the end of the buffer, because both the record header and its data are
        // checked before it moves on.
        if (pos + size > bytes.size())
            return TAVFILE_E_FORMAT;
        r.data.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + size));
        pos += size;
        f.records.push_back(std::move(r));
    }
    // Bytes left over after the last record count as damage too, so the count and the file length
    // must agree exactly. On any error f may be partly filled; TavOpenFile then drops it without
    // giving out a handle.
    if (pos != bytes.size())
        return TAVFILE_E_FORMAT;
    return TAVFILE_OK;
}

// Writes the layout that loadFile reads. The whole image is built in memory first, so the file is
// opened only when the content is complete.
int32_t saveFile(const OpenFile& f)
{
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    wr16(out, kFormatVersion);
    // Fills the two bytes at offset 6, which puts the type at 8 and the count at 12, where
    // loadFile expects them.
    wr16(out, 0);
    wr32(out, uint32_t(f.type));
    wr32(out, uint32_t(f.records.size()));
    for (const Record& r : f.records) {
        wr16(out, r.kind);
        // The size field has 16 bits, which is why TavFileAddRecord refuses data longer than
        // 0xFFFF bytes.
        wr16(out, uint16_t(r.data.size()));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    FILE* fp = std::fopen(f.name.c_str(), "wb");
    if (!fp)
        return TAVFILE_E_WRITE;
    const bool ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
    // The result of fclose counts as well, because buffered bytes may reach the disk only then,
    // and a full disk may show up only here.
    const bool closed = std::fclose(fp) == 0;
    return ok && closed ? TAVFILE_OK : TAVFILE_E_WRITE;
}

// Looks up the handle and checks that it fits the call: one of the types (none = any) and mode.
int32_t find(int32_t handle, OpenFile*& f, std::initializer_list<int32_t> types, int32_t mode)
{
    // Errors come in a fixed order: handle, then type, then mode. f is also set when the type or
    // mode does not fit, so callers may use it only after TAVFILE_OK.
    auto it = g_files.find(handle);
    if (it == g_files.end())
        return TAVFILE_E_HANDLE;
    f = it->second.get();
    if (types.size() > 0) {
        bool match = false;
        for (int32_t t : types)
            match = match || t == f->type;
        if (!match)
            return TAVFILE_E_TYPE;
    }
    // Mode 0 accepts a file opened either way; TavFileGetType uses that.
    if (mode != 0 && f->mode != mode)
        return TAVFILE_E_MODE;
    return TAVFILE_OK;
}

void append(OpenFile& f, uint16_t kind, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    f.records.push_back(Record{kind, std::vector<uint8_t>(p, p + size)});
}

// Replaces the one record of the kind (or adds it).
void setSingle(OpenFile& f, uint16_t kind, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The record keeps its place in the file, and the new data may have another length.
    for (Record& r : f.records) {
        if (r.kind == kind) {
            r.data.assign(p, p + size);
            return;
        }
    }
    append(f, kind, data, size);
}

// The index-th record of the kind, or nullptr.
const Record* nth(const OpenFile& f, uint16_t kind, int32_t index)
{
    if (index < 0)
        return nullptr;
    for (const Record& r : f.records) {
        // index counts down only on records of the right kind, because && stops before it for the
        // others. For index 1 and the kinds A, B, A, the first A lowers it to 0, B is passed over
        // and the last A is returned.
        if (r.kind == kind && index-- == 0)
            return &r;
    }
    return nullptr;
}

// Uses the same test as nth, so the valid indexes for a kind run from 0 to this number minus 1.
int32_t count(const OpenFile& f, uint16_t kind)
{
    int32_t n = 0;
    for (const Record& r : f.records)
        n += r.kind == kind ? 1 : 0;
    return n;
}

// Copies a record of exactly the expected size out; a record of another size is damage.
int32_t copyOut(const Record* r, void* out, size_t size, size_t skip = 0)
{
    // Takes the nullptr of nth and nthOfSector as "not found", so callers can pass a lookup
    // straight in.
    if (!r)
        return TAVFILE_E_NOTFOUND;
    // skip is the length of a prefix that stays behind. The stored size must match prefix and
    // payload together, so the copy can neither read past the record nor fill the caller's buffer
    // only in part.
    if (r->data.size() != size + skip)
        return TAVFILE_E_FORMAT;
    std::memcpy(out, r->data.data() + skip, size);
    return TAVFILE_OK;
}

// The records of one sector (HW.INF key functions and sectors carry a 4-byte sector prefix).
const Record* nthOfSector(const OpenFile& f, uint16_t kind, int32_t sector, int32_t index)
{
    if (index < 0)
        return nullptr;
    for (const Record& r : f.records) {
        // The length test guards the read of the prefix; a shorter record belongs to no sector and
        // is passed over. As in nth, index only moves on a full match.
        if (r.kind == kind && r.data.size() >= 4 && int32_t(rd32(r.data.data())) == sector && index-- == 0)
            return &r;
    }
    return nullptr;
}

// Common path of the getters for files with one record: the file must be of this type and open for
// reading, and the first TAVFILE_KIND_RECORD is copied out.
int32_t getSingle(int32_t handle, int32_t type, void* rec, size_t size)
{
    if (!rec)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {type}, TAVFILE_MODE_READ))
        return rc;
    return copyOut(nth(*f, TAVFILE_KIND_RECORD, 0), rec, size);
}

// Counterpart of getSingle for files open for writing. It replaces the record, so when a setter is
// called twice the last call before closing wins.
int32_t putSingle(int32_t handle, int32_t type, const void* rec, size_t size)
{
    if (!rec)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {type}, TAVFILE_MODE_WRITE))
        return rc;
    setSingle(*f, TAVFILE_KIND_RECORD, rec, size);
    return TAVFILE_OK;
}

// Unlike putSingle this appends, so repeated calls build a list in the order of the calls.
int32_t addKtc(int32_t handle, std::initializer_list<int32_t> types, uint16_t kind, const void* rec, size_t size)
{
    if (!rec)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, types, TAVFILE_MODE_WRITE))
        return rc;
    append(*f, kind, rec, size);
    return TAVFILE_OK;
}

} // namespace

extern "C" {

int32_t TavOpenFile(int32_t major, int32_t minor, const char* fileName, int32_t type, int32_t mode,
                    int32_t* handle)
{
    if (major != TAVFILE_VERSION_MAJOR || minor != TAVFILE_VERSION_MINOR)
        return TAVFILE_E_VERSION;
    // The null tests stand before strlen, which must not be given a null pointer.
    if (!fileName || !handle || std::strlen(fileName) == 0 || std::strlen(fileName) > 255)
        return TAVFILE_E_PARAM;
    if (mode != TAVFILE_MODE_READ && mode != TAVFILE_MODE_WRITE)
        return TAVFILE_E_MODE;
    if (type != TAVFILE_TYPE_ANY && !knownType(type))
        return TAVFILE_E_TYPE;
    // Built and loaded without the mutex, so slow disk access does not hold up calls on other
    // handles. Until it enters the table no other thread can reach it, and an early return frees
    // it.
    auto f = std::make_unique<OpenFile>();
    f->name = fileName;
    f->mode = mode;
    if (mode == TAVFILE_MODE_READ) {
        if (int32_t rc = loadFile(*f, type))
            return rc;
    } else {
        // TAVFILE_TYPE_ANY only makes sense for reading, where the header tells the type; a new
        // file must have a real one to write there.
        if (type == TAVFILE_TYPE_ANY)
            return TAVFILE_E_TYPE;
        f->type = type;
        // Create it empty now: a folder that cannot take it fails here, and an older file of
        // that name can never pass for the new one if the write at close fails.
        FILE* fp = std::fopen(fileName, "wb");
        if (!fp)
            return TAVFILE_E_OPEN;
        std::fclose(fp);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const int32_t h = g_nextHandle++;
    if (g_nextHandle <= 0)
        g_nextHandle = 1;
    g_files[h] = std::move(f);
    *handle = h;
    return TAVFILE_OK;
}

int32_t TavCloseFile(int32_t handle)
{
    std::unique_ptr<OpenFile> f;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_files.find(handle);
        if (it == g_files.end())
            return TAVFILE_E_HANDLE;
        // Taken out of the table under the mutex and saved after it is released. The handle is
        // therefore gone even when saving fails, and a second close gives TAVFILE_E_HANDLE rather
        // than another try.
        f = std::move(it->second);
        g_files.erase(it);
    }
    return f->mode == TAVFILE_MODE_WRITE ? saveFile(*f) : TAVFILE_OK;
}

int32_t TavSetFileSyncID(int32_t handle, const void* id)
{
    if (!id)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {}, TAVFILE_MODE_WRITE))
        return rc;
    // Allowed for every file type, as the empty type list above shows. A second call replaces the
    // first ID. TAVFILE_SYNCID_SIZE bytes are read from id, so the caller must supply that many.
    setSingle(*f, TAVFILE_KIND_SYNCID, id, TAVFILE_SYNCID_SIZE);
    return TAVFILE_OK;
}

// --- HW.INF

int32_t TavHwInfGetSector(int32_t handle, int32_t index, void* rec)
{
    if (!rec)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_HWINF}, TAVFILE_MODE_READ))
        return rc;
    // index is compared with the sector number in the record's prefix; it is not a position in the
    // file. If two records carry the same number the first one is returned, without its prefix.
    return copyOut(nthOfSector(*f, TAVFILE_KIND_HWINF_SECTOR, index, 0), rec, TAVFILE_HWINF_SECTOR_SIZE, 4);
}

int32_t TavHwInfGetKeyFunctionNumber(int32_t handle, int32_t sector, uint16_t* number)
{
    if (!number)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_HWINF}, TAVFILE_MODE_READ))
        return rc;
    uint16_t n = 0;
    // n is both the next index to try and the number found so far; the first index without a
    // record ends the count. A sector without key functions gives 0 and TAVFILE_OK.
    while (nthOfSector(*f, TAVFILE_KIND_HWINF_KEYFUNC, sector, n))
        ++n;
    *number = n;
    return TAVFILE_OK;
}

int32_t TavHwInfGetKeyFunction(int32_t handle, int32_t sector, int32_t index, void* rec)
{
    if (!rec)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_HWINF}, TAVFILE_MODE_READ))
        return rc;
    // index counts within the sector: with the prefixes 1, 2, 1, sector 1 and index 1 give the
    // third record.
    return copyOut(nthOfSector(*f, TAVFILE_KIND_HWINF_KEYFUNC, sector, index), rec, TAVFILE_HWINF_KEYFUNC_SIZE, 4);
}

// Common path of the counters for kinds without a sector prefix. number is written only on
// success.
static int32_t hwInfCount(int32_t handle, uint16_t kind, uint16_t* number)
{
    if (!number)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_HWINF}, TAVFILE_MODE_READ))
        return rc;
    *number = uint16_t(count(*f, kind));
    return TAVFILE_OK;
}

// Fetches by position among the records of the kind, starting at 0. These records have no prefix,
// so the stored bytes go out whole.
static int32_t hwInfItem(int32_t handle, uint16_t kind, int32_t index, void* rec, size_t size)
{
    if (!rec)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_HWINF}, TAVFILE_MODE_READ))
        return rc;
    return copyOut(nth(*f, kind, index), rec, size);
}

int32_t TavHwInfGetTimeFunctionNumber(int32_t handle, uint16_t* number)
{
    return hwInfCount(handle, TAVFILE_KIND_HWINF_TIMEFUNC, number);
}

int32_t TavHwInfGetTimeFunction(int32_t handle, int32_t index, void* rec)
{
    return hwInfItem(handle, TAVFILE_KIND_HWINF_TIMEFUNC, index, rec, TAVFILE_HWINF_TIMEFUNC_SIZE);
}

int32_t TavHwInfGetInputPortFunctionNumber(int32_t handle, uint16_t* number)
{
    return hwInfCount(handle, TAVFILE_KIND_HWINF_INPUTFUNC, number);
}

int32_t TavHwInfGetInputPortFunction(int32_t handle, int32_t index, void* rec)
{
    return hwInfItem(handle, TAVFILE_KIND_HWINF_INPUTFUNC, index, rec, TAVFILE_HWINF_INPUTFUNC_SIZE);
}

// --- KTC.CFG

int32_t TavKtcCfgAddKey_0116(int32_t handle, const void* rec)
{
    // Keys are tied to one file type per call, while the lock day, exclusion and time zone calls
    // below accept both KTC types.
    return addKtc(handle, {TAVFILE_TYPE_KTC0116}, TAVFILE_KIND_KTC_KEY, rec, TAVFILE_KTC_KEY_SIZE);
}

int32_t TavKtcCfgAddKey_1116(int32_t handle, const void* rec)
{
    return addKtc(handle, {TAVFILE_TYPE_KTC1116}, TAVFILE_KIND_KTC_KEY, rec, TAVFILE_KTC_KEY_SIZE);
}

int32_t TavKtcCfgAddLockDay_0116(int32_t handle, const void* rec)
{
    return addKtc(handle, {TAVFILE_TYPE_KTC0116, TAVFILE_TYPE_KTC1116}, TAVFILE_KIND_KTC_LOCKDAY, rec,
                  TAVFILE_KTC_LOCKDAY_SIZE);
}

int32_t TavKtcCfgAddLockDayExclusion_0116(int32_t handle, int32_t entry, int32_t lockDay, uint16_t day)
{
    // Built field by field rather than from a struct, so no padding or host byte order gets in.
    // Entry 1, lock day 2 and day 3 give the 8 bytes 01 00 02 00 00 00 03 00; only the low 16 bits
    // of entry are kept.
    std::vector<uint8_t> rec;
    wr16(rec, uint16_t(entry));
    wr32(rec, uint32_t(lockDay));
    wr16(rec, day);
    return addKtc(handle, {TAVFILE_TYPE_KTC0116, TAVFILE_TYPE_KTC1116}, TAVFILE_KIND_KTC_EXCLUSION, rec.data(),
                  rec.size());
}

int32_t TavKtcCfgAddTimeZoneEntry_0116(int32_t handle, const void* rec)
{
    return addKtc(handle, {TAVFILE_TYPE_KTC0116, TAVFILE_TYPE_KTC1116}, TAVFILE_KIND_KTC_TIMEZONE, rec,
                  TAVFILE_KTC_TIMEZONE_SIZE);
}

// --- single-record files

int32_t TavKeyStaGet(int32_t handle, void* rec) { return getSingle(handle, TAVFILE_TYPE_KEYSTA, rec, TAVFILE_KEYSTA_SIZE); }
int32_t TavRtcCfgSetDate(int32_t handle, const void* rec) { return putSingle(handle, TAVFILE_TYPE_RTCCFG, rec, TAVFILE_RTCCFG_SIZE); }
int32_t TavSwCfgSetTimeConversion(int32_t handle, const void* rec) { return putSingle(handle, TAVFILE_TYPE_SWCFG, rec, TAVFILE_SWCFG_SIZE); }
int32_t TavEvtCfgSet(int32_t handle, const void* rec) { return putSingle(handle, TAVFILE_TYPE_EVTCFG, rec, TAVFILE_EVTCFG_SIZE); }
int32_t TavSncStaGet(int32_t handle, void* rec) { return getSingle(handle, TAVFILE_TYPE_SNCSTA, rec, TAVFILE_SNCSTA_SIZE); }
int32_t TavHwStaGet(int32_t handle, void* info) { return getSingle(handle, TAVFILE_TYPE_HWSTA, info, TAVFILE_HWSTA_SIZE); }
int32_t TavTraStaGet(int32_t handle, void* rec) { return getSingle(handle, TAVFILE_TYPE_TRASTA, rec, TAVFILE_TRASTA_SIZE); }
int32_t TavCmdCfgSet(int32_t handle, const void* rec) { return putSingle(handle, TAVFILE_TYPE_CMDCFG, rec, TAVFILE_CMDCFG_SIZE); }
int32_t TavRtcStaGetDate(int32_t handle, void* rec) { return getSingle(handle, TAVFILE_TYPE_RTCSTA, rec, TAVFILE_RTCSTA_SIZE); }

int32_t TavEvtStaGet(int32_t handle, int32_t* size, int32_t* ready)
{
    if (!size || !ready)
        return TAVFILE_E_PARAM;
    // Read into a local buffer first, so size and ready change only on success. getSingle takes
    // the mutex itself, so it must not be held here.
    uint8_t rec[TAVFILE_EVTSTA_SIZE];
    if (int32_t rc = getSingle(handle, TAVFILE_TYPE_EVTSTA, rec, sizeof rec))
        return rc;
    *size = int32_t(rd32(rec));
    *ready = int32_t(rd32(rec + 4));
    return TAVFILE_OK;
}

// --- EVT.REP

int32_t TavEvtRepGetNumber(int32_t handle, int32_t* number)
{
    // Entries of this file are plain TAVFILE_KIND_RECORD records, many instead of one; the number
    // is the upper limit for the index of TavEvtRepGetItem.
    if (!number)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_EVTREP}, TAVFILE_MODE_READ))
        return rc;
    *number = count(*f, TAVFILE_KIND_RECORD);
    return TAVFILE_OK;
}

int32_t TavEvtRepGetItem(int32_t handle, int32_t index, void* entry)
{
    if (!entry)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {TAVFILE_TYPE_EVTREP}, TAVFILE_MODE_READ))
        return rc;
    return copyOut(nth(*f, TAVFILE_KIND_RECORD, index), entry, TAVFILE_EVTREP_ITEM_SIZE);
}

// Turns a text file with one "|"-separated record per line into an export with 16 lines per
// record. It works on paths only and touches neither handles nor the mutex. The environment
// variable TAVFILE_IMPORT_FAULT can force a failure: "refuse" rejects the source, "half" leaves a
// partial target.
int32_t TavMakeImportFile(int32_t kind, const char* source, const char* target)
{
    if (kind != TAVFILE_IMPORT_KIND_DOS)
        return TAVFILE_E_SUPPORT;
    if (!source || !target)
        return TAVFILE_E_PARAM;
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return TAVFILE_E_OPEN;
    const char* fault = std::getenv("TAVFILE_IMPORT_FAULT");
    std::string line;
    if (!std::getline(in, line) || line.rfind("TAVDOSDB 1", 0) != 0 || (fault && std::string(fault) == "refuse"))
        return TAVFILE_E_FORMAT;
    std::vector<std::string> records;
    while (std::getline(in, line)) {
        // The source is read in binary mode, so a CRLF line still ends in a carriage return. It
        // has to go before the test for empty lines, and it would otherwise end up in the last
        // field.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            records.push_back(line);
    }
    // Writes the first half of the records, rounded down (5 become 2), and then returns
    // TAVFILE_E_WRITE with the partial target left in place. This needs the total, so all records
    // are collected before any is written.
    const bool half = fault && std::string(fault) == "half";
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        return TAVFILE_E_OPEN;
    out << "TAVDOS export\r\n";
    const size_t count = half ? records.size() / 2 : records.size();
    for (size_t r = 0; r < count; ++r) {
        // Name|Type|Code|Key_Valid -> 16 lines; the unused ones carry "Free:".
        std::string fields[4];
        size_t start = 0;
        // Missing fields come out empty: "A|2" gives "A", "2", "" and "". After the last bar start
        // equals the length, which substr accepts and answers with an empty string. Anything after
        // a fourth bar is dropped.
        for (int f = 0; f < 4; ++f) {
            const size_t bar = records[r].find('|', start);
            fields[f] = records[r].substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            start = bar == std::string::npos ? records[r].size() : bar + 1;
        }
        const char* names[16] = {"Name", "Type", "Code", "Free", "Free", "Key_Valid", "Free", "Free",
                                 "Free", "Free", "Free", "Free", "Free", "Free", "Free", "Free"};
        for (int l = 0; l < 16; ++l) {
            const int f = l == 0 ? 0 : l == 1 ? 1 : l == 2 ? 2 : l == 5 ? 3 : -1;
            out << names[l] << ": " << (f >= 0 ? fields[f] : std::string()) << "\r\n";
        }
    }
    // Closed before the stream is tested, because the last buffered bytes are written here and a
    // failure then shows in its state.
    out.close();
    return half ? TAVFILE_E_WRITE : (out ? TAVFILE_OK : TAVFILE_E_WRITE);
}

// --- generic access

int32_t TavFileGetType(int32_t handle, int32_t* type)
{
    // Tells a caller who opened a file with TAVFILE_TYPE_ANY what it holds.
    if (!type)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {}, 0))
        return rc;
    *type = f->type;
    return TAVFILE_OK;
}

int32_t TavFileAddRecord(int32_t handle, int32_t kind, const void* data, int32_t size)
{
    // Kind and size must fit the 16-bit fields of the file. data may be null only for an empty
    // record.
    if (kind < 0 || kind > 0xFFFF || size < 0 || size > 0xFFFF || (size > 0 && !data))
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {}, TAVFILE_MODE_WRITE))
        return rc;
    // Keeps the sync ID single, as TavSetFileSyncID does. Every other kind is appended, so adding
    // a TAVFILE_KIND_RECORD does not replace one that a setter has stored.
    if (kind == TAVFILE_KIND_SYNCID)
        setSingle(*f, uint16_t(kind), data, size_t(size));
    else
        append(*f, uint16_t(kind), data, size_t(size));
    return TAVFILE_OK;
}

int32_t TavFileGetRecordCount(int32_t handle, int32_t kind, int32_t* number)
{
    // A kind without records is no error: the number is then 0 and the result TAVFILE_OK.
    if (!number || kind < 0 || kind > 0xFFFF)
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {}, TAVFILE_MODE_READ))
        return rc;
    *number = count(*f, uint16_t(kind));
    return TAVFILE_OK;
}

int32_t TavFileGetRecord(int32_t handle, int32_t kind, int32_t index, void* data, int32_t* size)
{
    // size goes both ways: the room in data on entry, the record's length on return. With 0 on
    // entry data may be null, which lets a caller ask for the length first.
    if (!size || kind < 0 || kind > 0xFFFF || *size < 0 || (*size > 0 && !data))
        return TAVFILE_E_PARAM;
    std::lock_guard<std::mutex> lock(g_mutex);
    OpenFile* f = nullptr;
    if (int32_t rc = find(handle, f, {}, TAVFILE_MODE_READ))
        return rc;
    const Record* r = nth(*f, uint16_t(kind), index);
    if (!r)
        return TAVFILE_E_NOTFOUND;
    // Saved before size is overwritten. For a 10-byte record and room for 4, the caller gets
    // TAVFILE_E_PARAM, size 10 and no data, and can call again with a larger buffer.
    const int32_t room = *size;
    *size = int32_t(r->data.size());
    if (int32_t(r->data.size()) > room)
        return TAVFILE_E_PARAM;
    // An empty record may come here with data null, and memcpy must not be given a null pointer
    // even for 0 bytes.
    if (!r->data.empty())
        std::memcpy(data, r->data.data(), r->data.size());
    return TAVFILE_OK;
}

} // extern "C"
