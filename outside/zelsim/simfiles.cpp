#include "outside/zelsim/simfiles.h"
#include "outside/zelsim/simmodel.h"
#include "outside/tavapifile/tavapifile.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace zelsim {

namespace {

constexpr int32_t kModeRead = 'r';
constexpr int32_t kModeWrite = 'w';
constexpr int32_t kSyncIdKind = 0;
constexpr int32_t kRecordKind = 1;
constexpr qint32 kProcessed = 0xffff;
constexpr qint32 kSyncError = 0;
constexpr quint8 kNoTimeModel = 255; // a key record's line without a time model

QString ControllerFolder(Model& model, const Controller& c) {
    QDir(model.folder()).mkpath(c.folderName());
    return model.folder() + "/" + c.folderName();
}

quint16 U16(const QByteArray& b, int at) { return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8)); }
qint32 I32(const QByteArray& b, int at) {
    return qint32(quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
                  quint32(quint8(b[at + 3])) << 24);
}
void PutU16(QByteArray& b, int at, quint16 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
void PutI32(QByteArray& b, int at, qint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((quint32(v) >> (8 * i)) & 0xff);
}

// The records of one kind of a file in the library's format; nothing when it is no such file.
std::optional<QList<QByteArray>> Records(const QString& path, int32_t kind) {
    int32_t handle = 0;
    if (TavOpenFile(3, 1, QFile::encodeName(path).constData(), TAVFILE_TYPE_ANY, kModeRead, &handle) != 0)
        return std::nullopt;
    QList<QByteArray> out;
    int32_t count = 0;
    if (TavFileGetRecordCount(handle, kind, &count) == 0) {
        for (int32_t i = 0; i < count; ++i) {
            QByteArray rec(4096, '\0');
            int32_t size = rec.size();
            if (TavFileGetRecord(handle, kind, i, rec.data(), &size) == 0)
                out.append(rec.left(size));
        }
    }
    TavCloseFile(handle);
    return out;
}

// A file of the given type with one kind of records, as the library writes it.
QByteArray MakeFile(Model& model, const Controller& c, int32_t type, const QList<QByteArray>& records,
                    int32_t kind = kRecordKind) {
    const QString path = ControllerFolder(model, c) + "/.generated";
    int32_t handle = 0;
    QByteArray bytes;
    if (TavOpenFile(3, 1, QFile::encodeName(path).constData(), type, kModeWrite, &handle) == 0) {
        for (const QByteArray& r : records)
            TavFileAddRecord(handle, kind, r.constData(), int32_t(r.size()));
        if (TavCloseFile(handle) == 0) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
        }
    }
    QFile::remove(path);
    return bytes;
}

QByteArray Fixed(const QByteArray& b, int size) {
    QByteArray r = b.left(size);
    r.append(QByteArray(size - r.size(), '\0'));
    return r;
}

} // namespace

void ProcessWrittenFile(Model& model, Controller& c, const QString& name, const QByteArray& data) {
    const QString path = ControllerFolder(model, c) + "/" + name;
    qint32 status = kProcessed;
    const auto first = [&](int size) -> std::optional<QByteArray> {
        const auto recs = Records(path, kRecordKind);
        if (!recs || recs->isEmpty() || recs->first().size() < size)
            return std::nullopt;
        return recs->first();
    };
    if (name == "KTC.CFG") {
        // A key table made for another state of the controller is not taken.
        const auto ids = Records(path, kSyncIdKind);
        if (ids && !ids->isEmpty() && Fixed(ids->first(), 16) != c.syncId)
            status = kSyncError;
    } else if (name == "HW.CFG") {
        // A configuration carries the synchronisation id the controller answers with from now on.
        const int at = TAVFILE_HWCFG_SYNC_OFFSET;
        if (data.size() >= at + 4 + 16 && data.mid(at, 4) == TAVFILE_HWCFG_SYNC_MARK)
            c.syncId = data.mid(at + 4, 16);
    } else if (name == "RTC.CFG") {
        if (const auto r = first(12)) {
            const QDateTime t(QDate(U16(*r, 0), quint8(r->at(2)), quint8(r->at(3))),
                              QTime(quint8(r->at(8)), quint8(r->at(9)), quint8(r->at(10))), Qt::UTC);
            if (t.isValid())
                model.setClock(c, t);
        }
    } else if (name == "SW.CFG") {
        if (const auto r = first(10))
            c.swRule = r->left(10);
    } else if (name == "EVT.CFG") {
        // value 64, type mask, spare, from (year, month, day), to (year, month, day)
        if (const auto r = first(14)) {
            const quint8 mask = quint8(r->at(4));
            const QDate from(U16(*r, 6), quint8(r->at(8)), quint8(r->at(9)));
            const QDate to(U16(*r, 10), quint8(r->at(12)), quint8(r->at(13)));
            c.protocol.clear();
            for (const Event& e : c.events) {
                const QDate d = e.time.date();
                if ((e.type & mask) && (!from.isValid() || d >= from) && (!to.isValid() || d <= to))
                    c.protocol += EventRecord(e);
            }
            c.protocolPrepared = true;
        }
    } else if (name == "CMD.CFG") {
        if (const auto r = first(68)) {
            const qint32 command = I32(*r, 0);
            const QByteArray params = r->mid(4, 64);
            if (command == 1)
                model.restart(c, quint8(params[0]) == 255 && quint8(params[1]) == 255);
            else if (command == 2)
                c.syncNumber = quint16((quint8(params[0]) << 8) | quint8(params[1]));
        }
    } else if (name.endsWith(".HEX")) {
        // Firmware: it takes over at the next cold start, in factory state.
        c.firmwarePending = true;
    } else if (name == "KEY.STA") {
        // The reader's key status is reset by the suite before it polls.
        c.keyLine = -1;
        c.lastKey.clear();
    }
    if (c.forceTraStatus >= 0) {
        status = c.forceTraStatus;
        c.forceTraStatus = -1;
    }
    c.traStatus = status;
    c.traName = name.toLatin1();
    model.save();
}

std::optional<QByteArray> GeneratedFile(Model& model, Controller& c, const QString& name) {
    if (name == "HW.STA") {
        QByteArray hw = c.hwInfo;
        hw.replace(9, 16, c.serial);
        return MakeFile(model, c, TAVFILE_TYPE_HWSTA, {hw});
    }
    if (name == "RTC.STA") {
        const QDateTime t = model.clockOf(c);
        QByteArray r(8, '\0');
        PutU16(r, 0, quint16(t.date().year()));
        r[2] = char(t.date().month());
        r[3] = char(t.date().day());
        r[4] = char(t.time().hour());
        r[5] = char(t.time().minute());
        r[6] = char(t.time().second());
        return MakeFile(model, c, TAVFILE_TYPE_RTCSTA, {r});
    }
    if (name == "SNC.STA") {
        // name record (29) at 0, synchronisation number (high byte first) at 32, id at 76
        QByteArray r(96, '\0');
        r.replace(0, 29, Fixed(c.name, 29));
        r[32] = char(c.syncNumber >> 8);
        r[33] = char(c.syncNumber & 0xff);
        r.replace(76, 16, Fixed(c.syncId, 16));
        return MakeFile(model, c, TAVFILE_TYPE_SNCSTA, {r});
    }
    if (name == "TRA.STA") {
        QByteArray r(20, '\0');
        PutI32(r, 0, c.traStatus);
        r.replace(4, 16, Fixed(c.traName, 16));
        return MakeFile(model, c, TAVFILE_TYPE_TRASTA, {r});
    }
    if (name == "EVT.STA") {
        // Ready at once (the protocol is prepared when EVT.CFG arrives), unless the switch
        // holds it back for some more reads.
        QByteArray r(8, '\0');
        const bool ready = c.evtNotReady <= 0;
        PutI32(r, 0, ready && c.protocolPrepared ? qint32(c.protocol.size()) : 0);
        PutI32(r, 4, ready ? 1 : 0);
        return MakeFile(model, c, TAVFILE_TYPE_EVTSTA, {r});
    }
    if (name == "EVT.REP") {
        if (!c.protocolPrepared && model.hasFile(c, name))
            return std::nullopt; // a stored protocol file is served as it is
        QList<QByteArray> entries;
        for (int at = 0; at + 116 <= c.protocol.size(); at += 116)
            entries.append(c.protocol.mid(at, 116));
        return MakeFile(model, c, TAVFILE_TYPE_EVTREP, entries);
    }
    if (name == "KEY.STA") {
        QByteArray r(20, '\0');
        if (c.keyLine >= 0 && !c.lastKey.isEmpty()) {
            r[0] = char(c.keyLine);
            r.replace(12, 8, Fixed(c.lastKey, 8));
        }
        return MakeFile(model, c, TAVFILE_TYPE_KEYSTA, {r});
    }
    if (name == "HW.INF" && !model.hasFile(c, name)) {
        // One sector: present, the gate's name and four line names.
        QByteArray sector(4 + 164, '\0');
        PutI32(sector, 4, 1);
        const QByteArray gate = c.name.left(c.name.indexOf('\0') < 0 ? 29 : c.name.indexOf('\0'));
        sector.replace(8, 32, Fixed(gate.isEmpty() ? QByteArray("Tor 1") : gate, 32));
        for (int l = 0; l < 4; ++l)
            sector.replace(40 + 32 * l, 32, Fixed("Linie " + QByteArray::number(l + 1), 32));
        return MakeFile(model, c, TAVFILE_TYPE_HWINF, {sector});
    }
    return std::nullopt;
}

namespace {

// Whether time model m admits at the moment t: an entry of m has the day's weekday bit, the
// minute lies in [start, end) (end 00:00 is 24:00, start = end the whole day) and its holiday
// rule holds (1: a lock day linked to the entry by an exclusion, 2: no such lock day, 3: any
// day). A model without entries admits at any time.
bool ModelAdmits(const QString& ktc, quint8 m, const QDateTime& t) {
    const auto zones = Records(ktc, TAVFILE_KIND_KTC_TIMEZONE);
    const auto days = Records(ktc, TAVFILE_KIND_KTC_LOCKDAY);
    const auto links = Records(ktc, TAVFILE_KIND_KTC_EXCLUSION);
    QList<QByteArray> entries;
    for (const QByteArray& z : zones.value_or(QList<QByteArray>()))
        if (z.size() >= 21 && quint8(z[8]) == m)
            entries << z;
    if (entries.isEmpty())
        return true;
    QList<QDate> lockDays;
    for (const QByteArray& d : days.value_or(QList<QByteArray>()))
        lockDays << (d.size() >= 4 ? QDate(U16(d, 0), quint8(d[2]), quint8(d[3])) : QDate());
    const int minute = t.time().hour() * 60 + t.time().minute();
    const int weekdayBit = 1 << (t.date().dayOfWeek() - 1); // Monday first
    for (const QByteArray& z : entries) {
        const int entry = U16(z, 0);
        const int rule = I32(z, 12);
        const int start = quint8(z[17]) * 60 + quint8(z[18]);
        int end = quint8(z[19]) * 60 + quint8(z[20]);
        if (end == 0)
            end = 1440;
        if (!(quint8(z[16]) & weekdayBit))
            continue;
        if (start != end && (minute < start || minute >= end))
            continue;
        bool lockDay = false;
        for (const QByteArray& l : links.value_or(QList<QByteArray>())) {
            if (l.size() < 8 || U16(l, 0) != entry)
                continue;
            const int index = I32(l, 2);
            if (index >= 0 && index < lockDays.size() && lockDays[index] == t.date())
                lockDay = true;
        }
        if (rule == 3 || (rule == 1 && lockDay) || (rule == 2 && !lockDay))
            return true;
    }
    return false;
}

} // namespace

KeyDecision DecideKey(Model& model, const Controller& c, int line, const QByteArray& key) {
    const auto refused = [](const QString& reason) { return KeyDecision{false, reason}; };
    const QByteArray k = Fixed(key, 8);
    if (k == QByteArray(8, '\0') || line < 0 || line > 3)
        return refused("unknown key");
    const QString ktc = ControllerFolder(model, c) + "/KTC.CFG";
    const auto keys = Records(ktc, TAVFILE_KIND_KTC_KEY);
    if (!keys)
        return refused("no key table");
    for (const QByteArray& rec : *keys) {
        if (rec.size() < 208)
            continue;
        if (rec.mid(0, 8) == k || rec.mid(8, 8) == k) {
            // The line's block: its time model, then attributes 1 to 8. Only a function the
            // key holds at the line opens it; 255 names no time model, so no time limits it.
            const int block = 16 + 36 * line;
            bool function = false;
            for (int a = 0; a < 8; ++a)
                function = function || I32(rec, block + 4 + 4 * a) != 0;
            if (!function)
                return refused(QString("no function at line %1").arg(line + 1));
            const quint8 m = quint8(rec[block]);
            if (m != kNoTimeModel && !ModelAdmits(ktc, m, model.clockOf(c)))
                return refused(QString("outside time model %1").arg(m));
            return KeyDecision{true, QString()};
        }
    }
    return refused("unknown key");
}

} // namespace zelsim
