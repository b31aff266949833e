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
// The sources live in keytablesource.* (one query per question) and keytablecache.* (each
// table once), the writer in keytablewriter.*, the build here.
#include "controllers/keytablecache.h"
#include "controllers/keytablesource.h"
#include "controllers/keytablewriter.h"
#include "foundation/keynumbers.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace tav {

constexpr int KtcSabotageFunction = 9;

// The rule a time-zone entry carries: a range without holidays applies on every day, except a
// range "only on holidays", which then applies on no day.
int KtcZoneRule(int holiUse, bool hasHolidays);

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
