/*
 * Fetches the event log of a controller for a range of days and stores it in the database.
 * FetchProtocol sends a request file, polls a status file, reads the reply and passes its records
 * to a protocollist, whose Store decodes and writes them. Store replaces rows with the same
 * counters and commits the entries together with the new state in tblzelsync, so a failed store
 * does not advance that state. The state is read and written through tsync, whose public methods
 * take a mutex before they touch the row. Records must be added before Store is called, and Store
 * empties the list.
 */
#include "controllers/protocolfetch.h"

#include "controllers/deviceapi.h"
#include "controllers/fileapi.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"

#include <QDir>
#include <QSet>
#include <QtEndian>

#include <charconv>

namespace tav {

namespace {

ProtocolQuestion g_question;
// Asked in Store just before the commit. When it returns false, the whole store is rolled back.
ProtocolStoreFault g_storeFault;

// A text field as the controller sent it: CP1252 up to the first NUL, blanks kept.
QString fixedText(const QByteArray& rec, int offset, int size) {
    const QByteArray b = rec.mid(offset, size);
    const qsizetype zero = b.indexOf('\0');
    return FromCp1252(b.constData(), zero >= 0 ? zero : b.size());
}

// An access with one of these texts is booked as come or go.
bool isAccessText(const QString& text) { return text == ProtocolAccessText || text == ProtocolAccessTextEn; }

// ":p0,:p1,..." for a statement with n parameters named prefix and a number.
QString parameterList(const QString& prefix, qsizetype n) {
    // The marks are numbered from 0, so prefix c with n = 3 gives ":c0,:c1,:c2". The callers set
    // their values in the same numbering.
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QLatin1Char(':') + prefix + QString::number(i);
    return marks.join(QLatin1Char(','));
}

// The database stores the years 1 to 9999.
constexpr int kLastStorableYear = 9999;

// The 8 key bytes as 24 digits, three per byte.
QString keyTextOf(const QByteArray& rec) {
    // The fixed width of three digits makes key texts comparable as strings: the bytes 7 and 255
    // become "007" and "255".
    QString out(24, Qt::Uninitialized);
    QChar* d = out.data();
    for (int i = 0; i < 8; ++i) {
        // The cast to quint8 is needed because char may be signed; without it a byte above 127
        // could turn negative and yield wrong digits.
        const int b = quint8(rec[24 + i]);
        *d++ = QLatin1Char(char('0' + b / 100));
        *d++ = QLatin1Char(char('0' + b / 10 % 10));
        *d++ = QLatin1Char(char('0' + b % 10));
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entries

TProtocolEntry TProtocolEntry::Decode(const QByteArray& recIn) {
    // A short record is filled up with zeros and a long one is cut, so the fixed offsets below
    // stay inside the buffer whatever length comes in.
    QByteArray rec = recIn;
    rec.resize(EvtRepItemSize, '\0');
    const auto* p = reinterpret_cast<const uchar*>(rec.constData());
    TProtocolEntry e;
    // Multi-byte numbers are read as little endian regardless of the host: the bytes 01 02 give
    // 513.
    e.counter = qFromLittleEndian<quint16>(p);
    e.year = qFromLittleEndian<quint16>(p + 2);
    e.month = p[4];
    e.day = p[5];
    e.hour = p[6];
    e.minute = p[7];
    e.second = p[8];
    e.type = qFromLittleEndian<quint32>(p + 12);
    e.line = p[17];
    e.keyText = keyTextOf(rec);
    e.text = fixedText(rec, 44, 32);
    e.function = fixedText(rec, 93, 20);
    e.fileName = fixedText(rec, 76, 16);
    e.errorCode = p[92];
    return e;
}

// An impossible date or time gives the zero date instead of an exception, so one bad record does
// not stop the store. The milliseconds are fixed at 999, so two entries of the same second have
// equal times; for the same person they fall on one row in tblevent.
TDateTime TProtocolEntry::Time() const {
    if (year < 1 || year > kLastStorableYear || !QDate::isValid(year, month, day) ||
        !QTime::isValid(hour, minute, second))
        return TDateTime(0);
    return TDateTime::encode(year, month, day, hour, minute, second, 999);
}

QString TProtocolEntry::Description() const {
    // Built in one pass: it is traced for every stored entry.
    QString out;
    out.reserve(96 + text.size());
    const auto number = [&out](const char* label, qint64 n) {
        char digits[24];
        // to_chars writes no terminating NUL, so the length is taken from the returned end
        // pointer. The 24 characters hold any qint64 with its sign. Numbers get no leading zeros:
        // 9:05:03 appears as 9:5:3.
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out.append(QLatin1String(label)).append(QLatin1String(digits, int(end - digits)));
    };
    number("Count ", counter);
    number(" Timestamp ", year);
    number(".", month);
    number(".", day);
    number(" ", hour);
    number(":", minute);
    number(":", second);
    number(" EventType ", type);
    number(" Line ", line);
    return out.append(QLatin1String(" Longname ")).append(text);
}

// Builds the request in a buffer of zeros, so bytes not set here stay 0. The two dates start at
// offsets 6 and 10 and take four bytes each: the year in little endian, then month and day. 5
// March 2024 becomes E8 07 03 05.
QByteArray ProtocolRequestRecord(quint8 mask, const QDate& from, const QDate& to) {
    QByteArray rec(EvtCfgSize, '\0');
    auto* p = reinterpret_cast<uchar*>(rec.data());
    qToLittleEndian<quint32>(64, p);
    p[4] = mask;
    int at = 6;
    for (const QDate& d : {from, to}) {
        qToLittleEndian<quint16>(quint16(d.year()), p + at);
        p[at + 2] = quint8(d.month());
        p[at + 3] = quint8(d.day());
        at += 4;
    }
    return rec;
}

// ---------------------------------------------------------------------------------------------
// tsync

bool tsync::ensureRowLocked(const QString& zelId) {
    // The caller must already hold m_lock. This method does not lock it itself, because a
    // std::mutex must not be locked twice by the same thread.
    try {
        TScopedTransaction t(transupdate);
        const TSqlParams zel{{QStringLiteral("zel"), zelId}};
        const int rows = SqlQuery(t, QStringLiteral("select zelid from tblzelsync where zelid = :zel"), zel).Count();
        if (rows == 0)
            SqlExec(t, QStringLiteral("insert into tblzelsync (zelid) values (:zel)"), zel);
        else if (rows > 1)
            throw EDatabaseError(QStringLiteral("more than one row"));
        return t.Commit(); // a refused commit has shown its warning
    } catch (const std::exception& ex) {
        ShowInfo(QStringLiteral("Fehler beim Erzeugen von Sync %|%"), zelId + QLatin1Char('|') + QString::fromUtf8(ex.what()));
        return false;
    }
}

bool tsync::EnsureRow(const QString& zelId) {
    std::lock_guard<std::mutex> guard(m_lock);
    return ensureRowLocked(zelId);
}

bool tsync::GetProtocolState(const QString& zelId, TDateTime& date, int& number) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Defaults for the paths where no state can be read: a caller that gets false still finds
    // defined values in date and number.
    date = TDateTime::encode(1970, 1, 1);
    number = 0;
    if (!ensureRowLocked(zelId))
        return false;
    try {
        TScopedTransaction t(transupdate);
        const TQueryResult rows = SqlQuery(t, QStringLiteral("select *  from tblzelsync where zelid = :zel"),
                                           {{QStringLiteral("zel"), zelId}});
        if (rows.Count() == 1) {
            const auto row = rows.First();
            // Both fields are converted before either output is assigned. If a conversion throws,
            // date and number keep their defaults together.
            const TDateTime d = row[QStringLiteral("lastprotocol")].AsDateTime(); // empty: the zero date
            const int n = int(row[QStringLiteral("lastprotocolnr")].AsInteger());
            date = d;
            number = n;
        }
        return t.Commit();
    } catch (const std::exception& ex) {
        ShowInfo(QStringLiteral("Fehler beim Abholen von Sync %|%"), zelId + QLatin1Char('|') + QString::fromUtf8(ex.what()));
        return false;
    }
}

namespace {
// Runs the update in transaction within (left open for its owner to commit), or in transupdate
// committed at once.
bool updateSync(const QString& zelId, const QString& sql, const TSqlParams& values, TTavTransaction* within = nullptr) {
    // Adds zel and now to the given values, so a statement passed in can name both without
    // supplying them. Errors end here as a message and false. With a transaction in within,
    // rolling back is then up to its owner.
    try {
        TSqlParams params = values;
        params << TSqlParam(QStringLiteral("zel"), zelId) << TSqlParam(QStringLiteral("now"), TDateTime::now());
        if (within) {
            SqlExec(*within, sql, params);
            return true;
        }
        TScopedTransaction t(transupdate);
        SqlExec(t, sql, params);
        return t.Commit();
    } catch (const std::exception& ex) {
        ShowInfo(QStringLiteral("Fehler beim Update von Sync %|%"), zelId + QLatin1Char('|') + QString::fromUtf8(ex.what()));
        return false;
    }
}
} // namespace

// The row is created and committed in a transaction of its own before the update. If the owner of
// within rolls back later, the update is undone but the row remains.
bool tsync::SetProtocolState(const QString& zelId, int number, TDateTime date, TTavTransaction* within) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!ensureRowLocked(zelId))
        return false;
    DebugTrace(QStringLiteral("SYNC ZEL = %  Lastprotocolno = %  Date = %"),
               zelId + QLatin1Char('|') + QString::number(number) + QLatin1Char('|') +
                   date.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    return updateSync(zelId,
                      QStringLiteral("update tblzelsync set lastsync = :now, lastprotocol = :date, lastprotocolnr = :no "
                                     "where zelid = :zel"),
                      {TSqlParam(QStringLiteral("date"), date), TSqlParam(QStringLiteral("no"), number)}, within);
}

// Changes lastsync alone; lastprotocol and lastprotocolnr keep their values, so the starting point
// of the next fetch does not move.
bool tsync::MarkSynchronised(const QString& zelId) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!ensureRowLocked(zelId))
        return false;
    return updateSync(zelId, QStringLiteral("update tblzelsync set lastsync = :now where zelid = :zel"), {});
}

// ---------------------------------------------------------------------------------------------
// protocollist

protocollist::protocollist(const QString& zelId, tsync* sync, tforeignprotocol* protocolPlugin,
                           tforeignevent* eventPlugin)
    : m_zelId(zelId), m_sync(sync), m_protocolPlugin(protocolPlugin), m_eventPlugin(eventPlugin) {
    // The transaction must exist before readLines and prepare, because both attach their queries
    // to it. Sharing one transaction lets Store commit or undo everything together.
    m_trans = std::make_unique<TTavTransaction>(ClientDatabase, TTavTransaction::Wait);
    readLines();
    // The last argument is the position of :datefield among the parameters, counted from 0.
    // storeItem must supply its values in exactly the order of the parameters in the statement.
    prepare(m_protocol,
            QStringLiteral("INSERT INTO tblprotokoll (zelid,counter,datefield,persid,actionfield,linie,keyfield,dummy) "
                           "VALUES (:zelid,:counter,:datefield,:persid,:actionfield,:linie,:keyfield,:dummy)"),
            2);
    prepare(m_alarms,
            QStringLiteral("INSERT INTO tblalarmprot (zelid,counter,datefield,linie,text) VALUES "
                           "(:zelid,:counter,:datefield,:linie,:text)"),
            2);
    prepare(m_messages,
            QStringLiteral("INSERT INTO tblalarmprot2 (zelid,counter,datefield,line,alarmname,alarmfunction) VALUES "
                           "(:zelid,:counter,:datefield,:line,:alarmname,:alarmfunction)"),
            2);
    // Replaces a booking of the same person and time as a whole.
    prepare(m_events,
            QStringLiteral("UPDATE OR INSERT INTO tblevent (persid,datefield,event,remark,autogen) VALUES "
                           "(:persid,:datefield,:event,:remark,NULL) MATCHING (persid,datefield)"),
            1);
}

protocollist::~protocollist() {
    try {
        // The queries hold a pointer to m_trans, so they are released before it. An exception is
        // caught and logged, since one leaving a destructor would end the program.
        m_items.clear();
        for (Batch* b : batches())
            b->query.reset(); // frees the prepared statements
        m_trans.reset(); // rolls back what was not committed
    } catch (const std::exception&) {
        LogEventError(QStringLiteral("Protocoll"), QStringLiteral("Fehler beim Schliessen von Protocollist"));
    }
}

void protocollist::readLines() {
    try {
        TTavQuery q;
        q.SetTransaction(m_trans.get());
        q.SetSQL(QStringLiteral("select zelid, lineno, linename, event from tblline where zelid = :zel"));
        q.ParamByName(QStringLiteral("zel")).SetString(m_zelId);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            const int no = int(q.FieldByName(QStringLiteral("lineno")).AsInteger());
            if (no < 0 || no > 3) {
                DebugTrace(QStringLiteral("Index error"));
                continue;
            }
            m_lines[no] = {q.FieldByName(QStringLiteral("linename")).AsString(),
                           int(q.FieldByName(QStringLiteral("event")).AsInteger())};
        }
        q.Close();
    } catch (const std::exception& ex) {
        // A failed read is logged and the object stays usable. Lines that were not read then have
        // a default LineInfo.
        LogEventError(QStringLiteral("Store protocol"), QString::fromUtf8(ex.what()));
    }
}

// A line without a row yields a default LineInfo, so a record with an unexpected line number
// causes no error here.
protocollist::LineInfo protocollist::lineOf(quint8 line) const { return m_lines.value(line); }

void protocollist::AddItem(const QByteArray& rec) { m_items.append(rec.left(EvtRepItemSize)); }

// Collects which person a key was registered for, from this fetch first and then from stored rows.
// Needs at least one entry, because it reads the first one. An existing mapping is not
// overwritten, so the order of the sources decides which one wins.
void protocollist::buildPersonMap(const QList<TProtocolEntry>& entries) {
    const quint16 first = entries.first().counter;
    for (const TProtocolEntry& e : entries) {
        if (e.type == EvtKeyRegistration && !e.text.isEmpty() && !m_persons.contains(e.keyText)) {
            m_persons.insert(e.keyText, e.text);
            DebugTrace(QStringLiteral("storeitem % %"), e.keyText + QLatin1Char('|') + e.text);
        }
    }
    // The registrations stored just before this range: the counters before the first one, and
    // near the first counters also the last ones before the wrap (newest first, so the latest
    // registration of a key wins).
    QList<QPair<int, int>> ranges; // from, below
    // The upper bound is exclusive, so the first counter of this fetch is not part of the
    // look-back. The test also keeps the lower bound from becoming negative.
    if (first >= ProtocolLookBack) {
        ranges.append({first - ProtocolLookBack, first});
    } else {
        // The low counters come first because they are newer than those before the wrap, and the
        // first mapping found for a key stays. When first is 0 this range is empty. The range
        // after it needs the + 1, since its upper bound is exclusive too.
        ranges.append({0, first});
        ranges.append({ProtocolLookBackWrapFrom, ProtocolCounterMax + 1});
    }
    try {
        for (const auto& r : ranges) {
            TTavQuery q;
            q.SetTransaction(m_trans.get());
            q.SetSQL(QStringLiteral("select keyfield, persid from tblprotokoll where zelid = :zel and counter >= :cmin "
                                    "and counter < :cmax order by counter desc"));
            q.ParamByName(QStringLiteral("zel")).SetString(m_zelId);
            q.ParamByName(QStringLiteral("cmin")).SetInteger(r.first);
            q.ParamByName(QStringLiteral("cmax")).SetInteger(r.second);
            q.Open();
            for (q.First(); !q.Eof(); q.Next()) {
                const QString key = q.FieldByName(QStringLiteral("keyfield")).AsString();
                if (!m_persons.contains(key)) {
                    const QString pers = q.FieldByName(QStringLiteral("persid")).AsString();
                    m_persons.insert(key, pers);
                    DebugTrace(QStringLiteral("addlst % %"), key + QLatin1Char('|') + pers);
                }
            }
            q.Close();
        }
    } catch (const std::exception& ex) {
        // Without these older rows the store still goes on; readKeyOwners then looks up the keys
        // that are missing here.
        LogEventError(QStringLiteral("Store protocol"), QString::fromUtf8(ex.what()));
    }
}

// Removes the stored rows that the fetched entries will replace, so fetching the same days again
// creates no duplicates. Needs at least one entry. tblevent is left out, because its statement
// replaces a row by person and time.
void protocollist::deleteReplaced(const QList<TProtocolEntry>& entries) {
    const quint16 first = entries.first().counter;
    const quint16 last = entries.last().counter;
    QList<QPair<int, int>> ranges;
    // A last counter below the first means that the numbering wrapped. First 900 and last 5 delete
    // 0 to 5 and 900 up to the maximum; first 10 and last 20 delete 10 to 20. Both ends are
    // inclusive here, unlike in the look-back.
    if (last < first) {
        ranges.append({0, last});
        ranges.append({first, ProtocolCounterMax});
    } else {
        ranges.append({first, last});
    }
    // Counters outside that range (a numbering that started again within the fetch) replace
    // their stored rows as well.
    const auto inRange = [&](quint16 c) {
        return std::any_of(ranges.cbegin(), ranges.cend(),
                           [c](const auto& r) { return c >= r.first && c <= r.second; });
    };
    QList<int> outside;
    QSet<quint16> seen;
    for (const TProtocolEntry& e : entries) {
        // With the counters 10, 11, 3, 12 the range is 10 to 12 and 3 is collected separately. The
        // set keeps a repeated counter from entering the list twice.
        if (!inRange(e.counter) && !seen.contains(e.counter)) {
            seen.insert(e.counter);
            outside.append(e.counter);
        }
    }
    for (const char* table : {"tblprotokoll", "tblalarmprot", "tblalarmprot2"}) {
        const QString from =
            QStringLiteral("delete from ") + QLatin1String(table) + QStringLiteral(" where zelid = :zel and ");
        // The try stands inside the loop over the tables, so a failure on one table does not keep
        // the others from being cleared.
        try {
            for (const auto& r : ranges) {
                TTavQuery q;
                q.SetTransaction(m_trans.get());
                q.SetSQL(from + QStringLiteral("counter >= :cmin and counter <= :cmax"));
                q.ParamByName(QStringLiteral("zel")).SetString(m_zelId);
                q.ParamByName(QStringLiteral("cmin")).SetInteger(r.first);
                q.ParamByName(QStringLiteral("cmax")).SetInteger(r.second);
                q.ExecSQL();
            }
            // The list is split to limit the number of parameters in a statement. mid stops at the
            // end of the list, so the last group may be smaller, and parameterList is given its
            // real size.
            for (qsizetype at = 0; at < outside.size(); at += ProtocolGroupSize) {
                const QList<int> group = outside.mid(at, ProtocolGroupSize);
                TTavQuery q;
                q.SetTransaction(m_trans.get());
                q.SetSQL(from +
                         QStringLiteral("counter in (%1)").arg(parameterList(QStringLiteral("c"), group.size())));
                q.ParamByName(QStringLiteral("zel")).SetString(m_zelId);
                for (qsizetype i = 0; i < group.size(); ++i)
                    q.ParamByName(QStringLiteral("c%1").arg(i)).SetInteger(group[i]);
                q.ExecSQL();
            }
        } catch (const std::exception&) {
            // a table that cannot be cleared only leaves older rows behind
        }
    }
}

// Looks up the owners of those keys for which no registration is known. It has no catch of its
// own: a database error reaches Store, which then rolls back.
void protocollist::readKeyOwners(const QList<TProtocolEntry>& entries) {
    // The key table keeps a transponder with 255 as its last byte.
    QHash<QString, QStringList> wanted; // key in tblkey -> key texts of the entries
    for (const TProtocolEntry& e : entries) {
        if (e.type != EvtAccess || m_persons.contains(e.keyText) || m_keyOwners.contains(e.keyText))
            continue;
        // The empty entry marks the key as looked up, so further accesses with it do not query
        // again. A key that is not found keeps the empty person.
        m_keyOwners.insert(e.keyText, QString()); // none unless found
        QString key = e.keyText;
        // A key text ending in 000 is searched with 255 in its last three digits; the first 21
        // digits, seven bytes, stay as they are.
        if (key.size() == 24 && key.endsWith(QStringLiteral("000")))
            key = key.left(21) + QStringLiteral("255");
        // Two entry keys can lead to the same table key, one ending in 000 and one in 255, so a
        // list of key texts is kept for it.
        wanted[key].append(e.keyText);
    }
    const QStringList keys = wanted.keys();
    TTavQuery q; // full groups share one prepared statement
    q.SetTransaction(m_trans.get());
    for (qsizetype at = 0; at < keys.size(); at += ProtocolGroupSize) {
        const QStringList group = keys.mid(at, ProtocolGroupSize);
        q.SetSQL(QStringLiteral("select keynr, persid from tblkey where keynr in (%1)")
                     .arg(parameterList(QStringLiteral("k"), group.size())));
        // The values are set by position, which follows the order k0, k1 and so on in the
        // statement.
        for (qsizetype i = 0; i < group.size(); ++i)
            q.Params(int(i)).SetString(group[i]);
        q.Open();
        QSet<QString> found;
        for (q.First(); !q.Eof(); q.Next()) {
            const QString key = q.FieldByName(QStringLiteral("keynr")).AsString();
            // If a key number occurs more than once in a result, its first row decides and later
            // ones are ignored.
            if (found.contains(key))
                continue;
            found.insert(key);
            for (const QString& text : wanted.value(key))
                m_keyOwners.insert(text, q.FieldByName(QStringLiteral("persid")).AsString());
        }
        q.Close();
    }
}

// A registration takes precedence over the key table. An unknown key gives an empty text, and
// storeItem then books no event for it.
QString protocollist::personForAccess(const QString& keyText) const {
    const auto registered = m_persons.constFind(keyText);
    return registered != m_persons.cend() ? *registered : m_keyOwners.value(keyText);
}

void protocollist::prepare(Batch& batch, const QString& sql, int dateParam) {
    batch.query = std::make_unique<TTavQuery>();
    batch.query->SetTransaction(m_trans.get());
    batch.query->SetSQL(sql);
    batch.dateParam = dateParam;
}

// Puts the rows of one entry into the batches; the database sees them when run executes them.
// Plugins, however, are called right here, ahead of the commit. The result is false only after an
// exception, and Store then stops and rolls back.
bool protocollist::storeItem(const TProtocolEntry& e, bool replacedLater) {
    DebugTrace(QStringLiteral("ADD ZEL % % %"), m_zelId + QLatin1Char('|') + e.Description() + QLatin1Char('|') + e.keyText);
    const TDateTime time = e.Time();
    // The time travels through the batch as a plain number; run turns it back into a date at the
    // batch's dateParam position.
    const QVariant t = QVariant::fromValue(time.value());
    // Rows keyed by the counter are left to a later entry of this fetch with the same counter.
    const auto keep = [replacedLater](Batch& batch, QVariantList values) {
        if (!replacedLater)
            batch.rows.append(std::move(values));
    };
    // Holds the step in progress, so that the log entry in the catch block can name what failed.
    QString stage;
    try {
        switch (e.type) {
        case EvtKeyRegistration:
            stage = QStringLiteral("Add protocol ");
            // The map already holds the registrations of this fetch, so this adds those
            // buildPersonMap passed over, such as ones with an empty text.
            if (!m_persons.contains(e.keyText))
                m_persons.insert(e.keyText, e.text);
            keep(m_protocol, {m_zelId, int(e.counter), t, e.text, QStringLiteral("---"), int(e.line), e.keyText,
                              QStringLiteral("T")});
            break;
        case EvtAccess: {
            stage = QStringLiteral("Add protocol ");
            const QString pers = personForAccess(e.keyText);
            keep(m_protocol, {m_zelId, int(e.counter), t, pers, e.text, int(e.line), e.keyText, QStringLiteral("F")});
            stage = QStringLiteral("Add event ");
            const LineInfo line = lineOf(e.line);
            // A booking needs an access text, a known person and a line whose event is above 0. If
            // one is missing, the access still goes to the protocol table but not to tblevent.
            if (isAccessText(e.text) && !pers.isEmpty() && line.event > 0) {
                // Added without keep: these rows are matched by person and time rather than by
                // counter, so an entry whose counter is used again later still books its event.
                m_events.rows.append({pers, t, line.event, QString()});
                if (m_eventPlugin)
                    m_eventPlugin->WriteEvent(line.event, pers, e.keyText, line.name, time);
            }
            if (m_protocolPlugin)
                m_protocolPlugin->WriteProtocol(1, m_zelId, line.name, pers, e.keyText, time, e.text);
            break;
        }
        case EvtAlarm:
            stage = QStringLiteral("Add  alarm ");
            if (m_protocolPlugin)
                m_protocolPlugin->WriteProtocol(2, m_zelId, lineOf(e.line).name, QString(), QString(), time, e.text);
            keep(m_alarms, {m_zelId, int(e.counter), t, int(e.line), e.text});
            break;
        case EvtMessage:
            stage = QStringLiteral("Add alarm2 ");
            if (m_protocolPlugin)
                m_protocolPlugin->WriteProtocol(3, m_zelId, lineOf(e.line).name, QString(), QString(), time, e.text);
            keep(m_messages, {m_zelId, int(e.counter), t, int(e.line), e.text, e.function});
            break;
        // Entries of other types are skipped without an error and the result is still true, so
        // they do not stop the store.
        default:
            break;
        }
        return true;
    } catch (const std::exception& ex) {
        LogEventError(QStringLiteral("Store protocol"),
                      stage + m_zelId + QLatin1Char(' ') + e.Description() + QLatin1Char(' ') + QString::fromUtf8(ex.what()));
        return false;
    }
}

// Executes the statement once per row, with the values taken by position. Rows are dropped after
// all of them ran; if one throws, the batch keeps its rows and the next Store clears them before
// it starts.
void protocollist::run(Batch& batch) {
    TTavQuery& q = *batch.query;
    for (const QVariantList& values : std::as_const(batch.rows)) {
        for (int i = 0; i < q.ParamCount(); ++i) {
            TTavParam& p = q.Params(i);
            if (i == batch.dateParam)
                p.SetDateTime(TDateTime(values.value(i).toDouble()));
            else
                p.SetValue(values.value(i));
        }
        q.ExecSQLRepeated();
    }
    batch.rows.clear();
}

void protocollist::flush() {
    for (Batch* b : batches())
        run(*b);
}

// For each entry whether a later entry of the same fetch has the same counter (a controller whose
// numbering started again); each repetition is traced.
QList<bool> protocollist::replacedLater(const QList<TProtocolEntry>& entries) const {
    QList<bool> replaced(entries.size(), false);
    QHash<quint16, int> latest; // counter -> index of its latest entry so far
    for (int i = 0; i < entries.size(); ++i) {
        const quint16 counter = entries[i].counter;
        const auto it = latest.find(counter);
        if (it != latest.end()) {
            // The counters 5, 6, 5 give true, false, false: the first 5 is marked and its
            // counter-keyed row is not written, so the later entry takes its place.
            replaced[*it] = true;
            DebugTrace(QStringLiteral("ZEL % counter % repeated: % replaces %"),
                       m_zelId + QLatin1Char('|') + QString::number(counter) + QLatin1Char('|') +
                           entries[i].Description() + QLatin1Char('|') + entries[*it].Description());
            *it = i;
        } else {
            latest.insert(counter, i);
        }
    }
    return replaced;
}

// An empty list counts as success and leaves the state untouched. Otherwise everything from the
// deletes to the state update runs in m_trans, and a single commit or rollback at the end decides
// about all of it.
bool protocollist::Store(bool updateSyncRow) {
    if (m_items.isEmpty())
        return true;
    QList<TProtocolEntry> entries;
    entries.reserve(m_items.size());
    for (const QByteArray& rec : std::as_const(m_items))
        entries.append(TProtocolEntry::Decode(rec));
    // Emptied before the outcome is known, so calling Store again does not repeat a failed one;
    // the records have to be fetched anew.
    m_items.clear();
    bool result = true;
    // The number kept in tblzelsync is that of the last entry, not the highest one, which would be
    // wrong after a wrap.
    const quint16 last = entries.last().counter;
    try {
        if (!m_trans->InTransaction())
            m_trans->StartTransaction();
    } catch (const std::exception& ex) {
        LogEventError(QStringLiteral("Store protocol"), QString::fromUtf8(ex.what()));
        return false;
    }
    // Must run before deleteReplaced, because the look-back can cover counters that the delete
    // removes, and their persons would be lost.
    buildPersonMap(entries);
    deleteReplaced(entries);
    const QList<bool> replaced = replacedLater(entries);
    TDateTime latest(0);
    try {
        // Clears rows that an earlier Store may have left after a failure; otherwise they would be
        // written along with the new ones.
        for (Batch* b : batches())
            b->rows.clear();
        // Comes after buildPersonMap, since it skips keys whose person is already known.
        readKeyOwners(entries);
        for (int i = 0; i < entries.size(); ++i) {
            const TProtocolEntry& e = entries[i];
            if (!storeItem(e, replaced[i])) {
                result = false;
                break;
            }
            // Takes the latest time rather than that of the last entry. An entry with an invalid
            // time counts as the zero date and does not raise it.
            latest = std::max(latest, e.Time());
            // Writing in portions keeps the batches small on a long fetch. The rows are still in
            // the open transaction, so a later failure undoes these portions too.
            if ((i + 1) % ProtocolFlushEntries == 0)
                flush();
        }
        if (result)
            flush();
    } catch (const std::exception& ex) {
        result = false;
        LogEventError(QStringLiteral("Store protocol"), QString::fromUtf8(ex.what()));
    }
    // The new state is committed together with the entries: a store that does not reach its
    // commit leaves the state as it was, and the next fetch asks for these entries again.
    if (result && updateSyncRow && m_sync)
        result = m_sync->SetProtocolState(m_zelId, last, latest, m_trans.get());
    if (result && g_storeFault && !g_storeFault())
        result = false;
    // An exception from the commit also turns the result to false, so the caller does not take the
    // entries for stored.
    try {
        if (result)
            m_trans->Commit();
        else
            m_trans->Rollback();
    } catch (const std::exception& ex) {
        LogEventError(QStringLiteral("Store protocol"), QString::fromUtf8(ex.what()));
        result = false;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The fetch

void SetProtocolQuestion(ProtocolQuestion question) { g_question = std::move(question); }

void SetProtocolStoreFault(ProtocolStoreFault fault) { g_storeFault = std::move(fault); }

// The hook receives the whole question including timeout and default answer. Without a hook the
// lines and arguments go to AskQuestion joined by "|", and neither the timeout nor the default is
// passed on.
bool AskProtocolTransfer(const QString& zelId, qint32 size) {
    TTimedQuestion q;
    q.caption = QStringLiteral("Protokoll abholen");
    q.lines[0] = QStringLiteral("Steuerung : %");
    q.lines[1] = QStringLiteral("Die zu übertragende Datenmenge beträgt % Bytes.");
    q.lines[2] = QStringLiteral("Wollen Sie die Übertragung starten?");
    q.args[0] = zelId;
    q.args[1] = QString::number(size);
    q.timeoutMs = ProtocolQuestionMs;
    q.defaultYes = true;
    if (g_question)
        return g_question(q);
    return AskQuestion(q.lines[0] + QLatin1Char('|') + q.lines[1] + QLatin1Char('|') + q.lines[2],
                       q.args[0] + QLatin1Char('|') + q.args[1]);
}

namespace {

// REREAD decides first: 20240305 starts at 5 March 2024, while the bare switch or an unreadable
// value starts in 1970. Without it the stored state gives the day, and 1970 is used if reading the
// state fails.
QDate fromDate(tsync& sync, const QString& zelId) {
    const QString reread = GetParamValue(QStringLiteral("REREAD"));
    if (!reread.isEmpty()) {
        const QDate d = QDate::fromString(reread, QStringLiteral("yyyyMMdd"));
        if (d.isValid())
            return d;
    }
    if (HasParamSwitch(QStringLiteral("REREAD")) || !reread.isEmpty())
        return QDate(1970, 1, 1);
    TDateTime date;
    int number = 0;
    if (!sync.GetProtocolState(zelId, date, number))
        return QDate(1970, 1, 1);
    // The time of day is dropped, so the last stored day is requested again from its start.
    // Entries already stored are replaced by counter, which keeps them from appearing twice.
    return date.date();
}

void sinkText(TTavikApi& api, const QString& text) {
    if (Tapiinfo* sink = api.ProgressSink())
        sink->ShowText(text);
}

} // namespace

// Polls until the status file reports ready, and returns false when a read fails or the rounds run
// out. The size is meaningful only with true and may still be 0, which the caller has to check.
bool WaitForProtocolStatus(TTavikApi& api, const QString& folder, qint32& size) {
    const QDir dir(folder);
    sinkText(api, QStringLiteral("Protkollstatus"));
    qint32 ready = 0;
    size = 0;
    bool failed = false;
    for (int round = 0; !ready; ++round) {
        // The round limit is tested before the read, so there are at most ProtocolStatusMaxPolls
        // reads. The file is transferred again in every round, because the local copy does not
        // change by itself.
        if (round >= ProtocolStatusMaxPolls || !api.ReadFile(dir.filePath(QStringLiteral("EVT.STA")), 0)) {
            failed = true;
            break;
        }
        TEVTSTAFILE sta(dir.filePath(QStringLiteral("EVT.STA")));
        if (!sta.IsOk() || !sta.GetStatus(size, ready)) {
            failed = true;
            break;
        }
        if (!ready)
            TTavikApi::Sleep(ProtocolStatusPollMs);
    }
    sinkText(api, QStringLiteral("Abgleich"));
    return !failed;
}

// Runs the fetch step by step and returns false at the first step that fails or is declined. True
// means that at least one entry was stored and committed.
bool FetchProtocol(TTavikApi& api, const QString& zelId, const QString& folder, bool ask) {
    QString dbName;
    if (ClientDatabase)
        dbName = MakeDatabaseName(ClientDatabase->Server, ClientDatabase->DataDir, ClientDatabase->DatabaseName,
                                  DatabaseServerPort);
    // The plugins and sync are created before the protocollist, which gets plain pointers to them.
    // They must outlive it, and the list's inner block ensures that.
    auto protocolPlugin = std::make_unique<tforeignprotocol>(dbName, api.GetUserId());
    auto eventPlugin = std::make_unique<tforeignevent>();
    tsync sync;
    const QDir dir(folder);

    const QDate from = fromDate(sync, zelId);
    const QDate to = TDateTime::today().date();
    {
        // The block ends the life of cfg before WriteFile sends the same file.
        TEVTCFGFILE cfg(dir.filePath(QStringLiteral("EVT.CFG")));
        const QByteArray rec = ProtocolRequestRecord(ProtocolRequestMask, from, to);
        if (!cfg.IsOk() || !cfg.SetRequest(rec.constData()))
            return false;
    }
    if (!api.WriteFile(dir.filePath(QStringLiteral("EVT.CFG"))))
        return false;

    qint32 size = 0;
    // A size of 0 or less ends the fetch before the operator is asked; nothing to fetch is
    // therefore reported as false.
    if (!WaitForProtocolStatus(api, folder, size) || size <= 0)
        return false;
    if (ask && !AskProtocolTransfer(zelId, size))
        return false;

    if (!api.ReadFile(dir.filePath(QStringLiteral("EVT.REP")), size))
        return false;
    bool stored = false;
    {
        TEVTREPFILE rep(dir.filePath(QStringLiteral("EVT.REP")));
        qint32 number = 0;
        if (!rep.IsOk() || !rep.GetNumber(number))
            return false;
        if (number > 0) {
            protocollist list(zelId, &sync, protocolPlugin.get(), eventPlugin.get());
            QByteArray entry(EvtRepItemSize, '\0');
            for (qint32 i = 0; i < number; ++i) {
                // Reading stops at the first item that cannot be read. The items before it are
                // still stored, and the saved number is then that of the last one read.
                if (!rep.GetItem(i, entry.data()))
                    break;
                // The list may share its data with entry at first, but entry.data() detaches
                // before the next item is written, so records already added do not change.
                list.AddItem(entry);
            }
            // A reply whose first item is already unreadable leaves the list empty. Store would
            // call that success, so the count is tested first.
            stored = list.Count() > 0 && list.Store(true);
        }
    }
    return stored;
}

} // namespace tav
