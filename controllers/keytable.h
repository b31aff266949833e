#pragma once
// The key table KTC.CFG of one controller: which keys and codes it knows, what each may do at
// each of the four lines and when, the time-controlled functions, the reader-sabotage record,
// the time-zone entries of every time model and the holidays.
//
// The build is split in three parts so that each can be tested and measured on its own:
//  - a data source answers the questions the build asks of the database (persons authorized at
//    a gate, their time models and functions, keys, time zones ...). TKeyTableQuerySource asks
//    one query per question; TKeyTableCachedSource reads each table once per build and answers
//    from memory, with the same rows in the same order;
//  - a writer receives the file calls (the file library, or a recorder in tests);
//  - TKeyTableBuilder turns the answers into the records and calls, in the file's order.
// WriteKeyTableFile ties them together for one controller and its configuration folder.
#include "controllers/fileapi.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/tavdatetime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

namespace tav {

constexpr std::uint8_t KtcNoTimeModel = 255;
constexpr int KtcRelPerson = 5; // tblgatepers.reltype of a person
constexpr int KtcRelGroup = 6;  // tblgatepers.reltype of a person group
constexpr int KtcSabotageFunction = 9;

using TKtcKeyRecord = std::array<std::uint8_t, KtcKeySize>;
using TKtcTimeZoneRecord = std::array<std::uint8_t, KtcTimeZoneEntrySize>;

// Offsets inside a key record.
constexpr int KtcKeyCodeOffset = 0;
constexpr int KtcKeyTransponderOffset = 8;
constexpr int KtcKeyLineOffset = 16; // + 36 x line
constexpr int KtcKeyLineSize = 36;
constexpr int KtcKeyNameOffset = 160;
constexpr int KtcKeyNameSize = 32;
constexpr int KtcKeyDatesFlagOffset = 192;
constexpr int KtcKeyMarkOffset = 193;
constexpr std::uint8_t KtcKeyMark = 127;

// --- rows the build reads

struct TKtHoliday {
    QString id;
    TDateTime start;
    TDateTime end;
    bool hasDates = false; // both dates set
};

struct TKtGatePerson {
    int gateId = 0;
    QString persId; // a person or a person group
    int relType = 0;
};

struct TKtShiftLine {
    QString shiftId;
    int lineNo = -1; // -1: the gate has no line
};

using TKtAttributes = std::array<bool, 8>;

struct TKtFunctionLine {
    int functionId = 0;
    int lineNo = -1;
};

struct TKtPersonDates {
    bool useDates = false;
    bool hasEntry = false;
    bool hasExit = false;
    TDateTime entry;
    TDateTime exit;
};

struct TKtKey {
    QString keyNr;
    int keyType = 0;  // 0 transponder, 1 code
    int keyState = 0; // 0 valid
    int validNr = 0;
};

struct TKtEventFunction {
    QString functionName;
    QString keyCode;
    int typeField = 0;
    bool hasShift = false;
    QString shiftId;
};

// Holiday rules of a time range (tbltimezone.holiuse).
enum THoliUse : int {
    HoliUseOnlyOnHolidays = 1, // "nur an Feiertagen"
    HoliUseNotOnHolidays = 2,  // "nicht an Feiertagen"
    HoliUseAllDays = 3,        // "an allen Tagen"
};
// A stored rule outside 1 .. 3 counts as "nicht an Feiertagen", as the time-model editor shows it.
inline int NormalizedHoliUse(int holiUse) { return holiUse >= HoliUseOnlyOnHolidays && holiUse <= HoliUseAllDays ? holiUse : HoliUseNotOnHolidays; }
// The rule a time-zone entry carries: a range without holidays applies on every day, except a
// range "only on holidays", which then applies on no day.
int KtcZoneRule(int holiUse, bool hasHolidays);

struct TKtTimeZone {
    int id = 0;
    TDateTime start;
    TDateTime end;
    std::array<bool, 7> weekdays{}; // Monday first
    int holiUse = 0;
};

// What the build asks of the database, for the controller the source was made for. Database
// errors are thrown as EDatabaseError.
class IKeyTableSource {
public:
    virtual ~IKeyTableSource() = default;
    // Distinct time model ids in ascending order.
    virtual QStringList ShiftIds() = 0;
    // Holidays in the order of (startdate, enddate).
    virtual QList<TKtHoliday> Holidays() = 0;
    // Authorizations of the controller, groups before persons.
    virtual QList<TKtGatePerson> GatePersons() = 0;
    // Distinct (time model, line of the gate) pairs of a person or group at a gate, ordered by
    // time model then line.
    virtual QList<TKtShiftLine> GatePersonShifts(int gate, const QString& pers, int rel) = 0;
    virtual QList<int> GatePersonFunctions(int gate, int rel, int keyVal, const QString& pers) = 0;
    // The attribute rows of a function at a line of a gate (none or one).
    virtual QList<TKtAttributes> LineAttributes(int gate, int function, int line) = 0;
    virtual QStringList GroupMembers(const QString& group) = 0;
    // Distinct (area, gate) pairs of the controller, ordered.
    virtual QList<QPair<QString, int>> AreaGates() = 0;
    // Distinct persons of an area, ordered.
    virtual QStringList AreaPersons(const QString& area, int rel) = 0;
    virtual QList<TKtShiftLine> AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate) = 0;
    virtual QList<TKtFunctionLine> AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                                       int keyVal) = 0;
    // Highest validity number of the person's keys; 1 when none is positive.
    virtual int MaxValidNr(const QString& pers) = 0;
    virtual TKtPersonDates PersonDates(const QString& pers) = 0;
    // The person's keys ordered by key type, validity number.
    virtual QList<TKtKey> Keys(const QString& pers) = 0;
    // Time-controlled event functions of the controller, ordered by type.
    virtual QList<TKtEventFunction> EventFunctions() = 0;
    // Gates of the controller that have the function.
    virtual QList<int> FunctionGates(int function) = 0;
    // Ranges of a time model ordered by id.
    virtual QList<TKtTimeZone> TimeZones(const QString& shiftId) = 0;
    // Holidays a range lists, ordered by holiday id.
    virtual QStringList TimeZoneHolidays(int zoneId) = 0;
};

// One query per question, in the given numbered transaction of ClientDatabase.
class TKeyTableQuerySource : public IKeyTableSource {
public:
    TKeyTableQuerySource(const QString& zelId, int transaction);
    QStringList ShiftIds() override;
    QList<TKtHoliday> Holidays() override;
    QList<TKtGatePerson> GatePersons() override;
    QList<TKtShiftLine> GatePersonShifts(int gate, const QString& pers, int rel) override;
    QList<int> GatePersonFunctions(int gate, int rel, int keyVal, const QString& pers) override;
    QList<TKtAttributes> LineAttributes(int gate, int function, int line) override;
    QStringList GroupMembers(const QString& group) override;
    QList<QPair<QString, int>> AreaGates() override;
    QStringList AreaPersons(const QString& area, int rel) override;
    QList<TKtShiftLine> AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate) override;
    QList<TKtFunctionLine> AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                               int keyVal) override;
    int MaxValidNr(const QString& pers) override;
    TKtPersonDates PersonDates(const QString& pers) override;
    QList<TKtKey> Keys(const QString& pers) override;
    QList<TKtEventFunction> EventFunctions() override;
    QList<int> FunctionGates(int function) override;
    QList<TKtTimeZone> TimeZones(const QString& shiftId) override;
    QStringList TimeZoneHolidays(int zoneId) override;

protected:
    QString m_zelId;
    int m_transaction;
};

// The rows the key tables of all controllers share: time models and their ranges, holidays,
// persons' dates, keys, group members and area rights. Sources handed the same one read these
// rows once, by the first build that needs them, in its transaction, instead of once per
// controller; the caller decides how long they stay current (a synchronisation run: the rows
// as they were when its first key table was built).
class TKeyTableShared {
public:
    TKeyTableShared();
    ~TKeyTableShared();
    TKeyTableShared(const TKeyTableShared&) = delete;
    TKeyTableShared& operator=(const TKeyTableShared&) = delete;

private:
    friend class TKeyTableCachedSource;
    struct Data;
    std::unique_ptr<Data> d;
};

// Reads each table once, on first need, and answers from memory. Rows that the per-question
// queries would return in an unstated order come in the order the table was read. Without
// shared rows the source reads its own.
class TKeyTableCachedSource : public TKeyTableQuerySource {
public:
    TKeyTableCachedSource(const QString& zelId, int transaction, std::shared_ptr<TKeyTableShared> shared = nullptr);
    ~TKeyTableCachedSource() override;
    QStringList ShiftIds() override;
    QList<TKtHoliday> Holidays() override;
    QList<TKtGatePerson> GatePersons() override;
    QList<TKtShiftLine> GatePersonShifts(int gate, const QString& pers, int rel) override;
    QList<int> GatePersonFunctions(int gate, int rel, int keyVal, const QString& pers) override;
    QList<TKtAttributes> LineAttributes(int gate, int function, int line) override;
    QStringList GroupMembers(const QString& group) override;
    QStringList AreaPersons(const QString& area, int rel) override;
    QList<TKtShiftLine> AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate) override;
    QList<TKtFunctionLine> AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                               int keyVal) override;
    int MaxValidNr(const QString& pers) override;
    TKtPersonDates PersonDates(const QString& pers) override;
    QList<TKtKey> Keys(const QString& pers) override;
    QList<TKtTimeZone> TimeZones(const QString& shiftId) override;
    QStringList TimeZoneHolidays(int zoneId) override;

private:
    const QList<int>& gateLines(int gate); // the lines of a gate of the controller, ascending
    void readGates();                      // time models and functions of the controller's gates
    void sortGateShifts();
    void readKeys();
    struct Data;
    std::unique_ptr<Data> d;
    std::shared_ptr<TKeyTableShared> m_shared;
    TKeyTableShared::Data* s;
};

// Receives the calls that make KTC.CFG. Each returns false when the call failed; ErrorText then
// describes the failure.
class IKeyTableWriter {
public:
    virtual ~IKeyTableWriter() = default;
    virtual bool SetFileSyncID(const std::uint8_t* id /* 16 */) = 0;
    virtual bool AddKey(const TKtcKeyRecord& rec) = 0;
    virtual bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) = 0;
    virtual bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) = 0;
    virtual bool AddLockDay(int year, int month, int day) = 0;
    virtual QString ErrorText() const = 0;
};

// The file library's KTC.CFG in format 0116.
class TKtcFileWriter : public IKeyTableWriter {
public:
    explicit TKtcFileWriter(const QString& fileName);
    bool IsOpen() const { return m_file.Handle() != 0; }
    bool Close() { return m_file.Close(); }
    bool SetFileSyncID(const std::uint8_t* id) override;
    bool AddKey(const TKtcKeyRecord& rec) override;
    bool AddLockDayExclusion(int entry, int lockDay, std::uint16_t day) override;
    bool AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) override;
    bool AddLockDay(int year, int month, int day) override;
    QString ErrorText() const override;

private:
    TKTCCNF0116FILE m_file;
};

// The records and calls of one key table, from the source's answers to the writer.
class TKeyTableBuilder {
public:
    TKeyTableBuilder(IKeyTableSource& source, IKeyTableWriter& writer);
    ~TKeyTableBuilder();

    // Writes everything after the open call: the synchronisation id, the keys of the persons,
    // the event functions, the sabotage record, the time-zone entries and the lock days.
    // Failures of single records are shown or traced and the build goes on; a database error
    // ends the build with false, as the table would lack what could not be read.
    bool Build(const std::uint8_t* syncId /* 16 */, bool useArea);

    // Time model number of a time model id (255: unknown or beyond 254); valid after Build.
    std::uint8_t TimeModelNumber(const QString& shiftId) const;
    // The keys the last Build left out because their number is no key number, each as
    // "key number|person id" (the arguments of InvalidKeyNumberText).
    const QStringList& LeftOutKeys() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Which key-table build WriteKeyTableFile runs.
enum class TKeyTableMethod { Cached, QueryPerRow };

// "Schlüsselnummer % der Person % ist ungültig": a key left out of the table.
extern const char* const InvalidKeyNumberText;

// What a key-table build has to tell the transfer log.
struct TKeyTableReport {
    // Why no key table was built: a message template and its "|"-separated arguments; empty
    // when the table was built.
    QString failure;
    QString failureArgs;
    // The keys left out of a table that was built ("key number|person id").
    QStringList leftOut;
};

// Builds KTC.CFG of the controller in the folder: restores its SNC.STA from tblzelfiles, reads
// the synchronisation id from it, opens KTC.CFG for writing, builds and closes it, all in the
// numbered transaction, which is committed at the end. False when SNC.STA is not stored or
// not readable, KTC.CFG cannot be opened or written, or the database could not be read. The
// cached build reads the shared rows from shared when given.
bool WriteKeyTableFile(const QString& zelId, const QString& folder, int transaction,
                       TKeyTableMethod method = TKeyTableMethod::Cached, TKeyTableReport* report = nullptr,
                       const std::shared_ptr<TKeyTableShared>& shared = nullptr);

// Firmware that knows key-table format 1116: 4.37 or newer.
bool FirmwareKnowsKtc1116(int major, int minor);

} // namespace tav
