#pragma once
// What a key-table build asks of the database (IKeyTableSource), the rows it gets back, and the
// source that asks one query per question. The cached source (keytablecache.h) answers the
// same questions with the same rows from tables read once.
#include "foundation/platform/tavdatetime.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>

namespace tav {

constexpr int KtcRelPerson = 5; // tblgatepers.reltype of a person
constexpr int KtcRelGroup = 6;  // tblgatepers.reltype of a person group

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

} // namespace tav
