#pragma once
// The key-table source that reads each table once per build, and the rows all controllers'
// builds of a synchronisation run share.
#include "controllers/keytablesource.h"

#include <memory>

namespace tav {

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

} // namespace tav
