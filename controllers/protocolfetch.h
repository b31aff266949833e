#pragma once
// Fetching a controller's event protocol and storing it: the request (EVT.CFG), the status poll
// (EVT.STA), the entries (EVT.REP), and their storage into tblprotokoll (accesses and key
// registrations), tblevent (accesses at come and go lines), tblalarmprot (alarms) and
// tblalarmprot2 (messages). tblzelsync keeps per controller where the last fetch ended. Every
// value goes to the database as a bound parameter; the statements of one fetch run in one
// transaction of their own, flushed every 100 entries, and the controller's new tblzelsync state
// is committed with them.
#include "controllers/protocolplugins.h"
#include "controllers/timedquestion.h"
#include "foundation/platform/tavdatetime.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <mutex>

namespace tav {

class TTavikApi;
class TTavQuery;
class TTavTransaction;

// Event types of the protocol entries.
enum ProtocolEventType : quint32 {
    EvtKeyRegistration = 1,
    EvtAccess = 2,
    EvtAlarm = 16,
    EvtMessage = 32,
};
constexpr quint8 ProtocolRequestMask = 0x33; // types 1, 2, 16 and 32
// The masks of the text protocols of the administration.
constexpr quint8 TextProtocolConfiguration = 4;
constexpr quint8 TextProtocolError = 8;
constexpr int ProtocolFlushEntries = 100;
// Keys looked up in tblkey, and stored counters deleted, with one statement for this many.
constexpr int ProtocolGroupSize = 100;
// Entry counters run from 0 to this value and then start at 0 again.
constexpr int ProtocolCounterMax = 65535;
// How many stored counters before the first fetched one are searched for key registrations;
// across the wrap the counters from ProtocolLookBackWrapFrom to ProtocolCounterMax as well.
constexpr int ProtocolLookBack = 20;
constexpr int ProtocolLookBackWrapFrom = ProtocolCounterMax - ProtocolLookBack;
// The texts of an access that is booked as come or go, compared exactly as the controller sends them.
inline const QString ProtocolAccessText = QStringLiteral("ZUTRITT");
inline const QString ProtocolAccessTextEn = QStringLiteral("ACCESS");
constexpr int ProtocolStatusPollMs = 1000;
// The status poll gives up after this many rounds (a controller that never gets ready).
constexpr int ProtocolStatusMaxPolls = 600;

// One 116-byte entry of EVT.REP, decoded.
struct TProtocolEntry {
    quint16 counter = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    quint32 type = 0;
    quint8 line = 0;
    QString keyText;  // 24 digits
    QString text;     // person id, access text or alarm name, as sent (CP1252, up to the first NUL)
    QString function; // alarm function of a message; the error text of an error entry
    QString fileName; // the file of a configuration entry
    quint8 errorCode = 0; // the code of an error entry
    // Date and time with 999 ms; the zero date when it is no valid date or one the database
    // cannot store (years 1 to 9999 only).
    TDateTime Time() const;
    QString Description() const;
    static TProtocolEntry Decode(const QByteArray& rec /* 116 */);
};

// The request record of EVT.CFG (14 bytes).
QByteArray ProtocolRequestRecord(quint8 mask, const QDate& from, const QDate& to);

// tblzelsync: where the last fetch of each controller ended. Errors are information boxes and
// make the call return false. Rows are created on first use.
class tsync {
public:
    bool EnsureRow(const QString& zelId);
    bool GetProtocolState(const QString& zelId, TDateTime& date, int& number);
    // With a transaction the update runs in it and is committed with it (the stored entries and
    // the new state together); without, it runs in transupdate and is committed at once.
    bool SetProtocolState(const QString& zelId, int number, TDateTime date, TTavTransaction* within = nullptr);
    bool MarkSynchronised(const QString& zelId);

private:
    bool ensureRowLocked(const QString& zelId);
    std::mutex m_lock;
};

// The entries of one fetch of one controller and their storage.
class protocollist {
public:
    protocollist(const QString& zelId, tsync* sync, tforeignprotocol* protocolPlugin, tforeignevent* eventPlugin);
    ~protocollist();
    protocollist(const protocollist&) = delete;
    protocollist& operator=(const protocollist&) = delete;

    void AddItem(const QByteArray& rec);
    int Count() const { return int(m_items.size()); }
    // Stores all entries in one transaction; with UpdateSync also the controller's tblzelsync
    // row. False rolls everything back.
    bool Store(bool updateSync);

    struct LineInfo {
        QString name;
        int event = 0; // 1 come, 2 go
    };

private:
    // The rows of one statement, kept until the next flush and run there through one query that
    // is prepared once for the list and then executed with each row's values.
    struct Batch {
        std::unique_ptr<TTavQuery> query;
        int dateParam = -1;         // the parameter that takes the entry's time (a day number)
        QList<QVariantList> rows;   // the values in the order of the statement's parameters
    };
    // In the order they are run at a flush.
    std::array<Batch*, 4> batches() { return {&m_protocol, &m_alarms, &m_messages, &m_events}; }
    void prepare(Batch& batch, const QString& sql, int dateParam);
    void run(Batch& batch);

    void readLines();
    void buildPersonMap(const QList<TProtocolEntry>& entries);
    // Deletes the stored rows that the fetched counters replace.
    void deleteReplaced(const QList<TProtocolEntry>& entries);
    QList<bool> replacedLater(const QList<TProtocolEntry>& entries) const;
    bool storeItem(const TProtocolEntry& e, bool replacedLater);
    void readKeyOwners(const QList<TProtocolEntry>& entries);
    QString personForAccess(const QString& keyText) const;
    LineInfo lineOf(quint8 line) const;
    void flush();

    QString m_zelId;
    tsync* m_sync;
    tforeignprotocol* m_protocolPlugin;
    tforeignevent* m_eventPlugin;
    QList<QByteArray> m_items;
    QMap<int, LineInfo> m_lines;
    QMap<QString, QString> m_persons; // key text -> person id
    QHash<QString, QString> m_keyOwners; // key text -> person id in tblkey (empty: none)
    std::unique_ptr<TTavTransaction> m_trans;
    Batch m_alarms, m_messages, m_protocol, m_events;
};

// Called when a store has written its entries and the new sync state, just before the commit;
// false fails the store there as a connection lost before the commit would (tests).
using ProtocolStoreFault = std::function<bool()>;
void SetProtocolStoreFault(ProtocolStoreFault fault); // empty: none

// The timed question before a protocol is transferred; true for yes, the answer given after
// ProtocolQuestionMs.
constexpr int ProtocolQuestionMs = 5000;
using ProtocolQuestion = std::function<bool(const TTimedQuestion& question)>;
void SetProtocolQuestion(ProtocolQuestion question); // empty: the program's question box

// The timed question before a protocol of Size bytes is transferred (through SetProtocolQuestion).
bool AskProtocolTransfer(const QString& zelId, qint32 size);
// Polls EVT.STA every ProtocolStatusPollMs, with the progress texts "Protkollstatus" and then
// "Abgleich", until the protocol is ready; false when a fetch failed or ProtocolStatusMaxPolls
// rounds passed. Size: the prepared protocol's bytes.
bool WaitForProtocolStatus(TTavikApi& api, const QString& folder, qint32& size);

// Fetches the protocol of the connected, selected controller ZelId through api, using Folder
// for the controller files. True when entries were stored.
bool FetchProtocol(TTavikApi& api, const QString& zelId, const QString& folder, bool ask);

} // namespace tav
