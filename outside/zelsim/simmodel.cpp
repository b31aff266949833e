/*
 * Keeps the state of simulated door controllers, with the interfaces and lines that group them,
 * and answers in their place. Binary requests enter through handle(), which checks session,
 * address and user id before it acts; file blocks go on to tftpRead() and tftpWrite(). Text
 * commands enter through control(), which sets up situations and reads results back, and interface
 * datagrams through command(). A controller is tied to its group by the text in bus, so that text
 * and the group's address or name have to change together. load() comes first: it fills the lists
 * the others search, and the state goes back to zelsim.json through save().
 */
#include "outside/zelsim/simmodel.h"
#include "outside/tavapinet/simwire.h"
#include "outside/zelsim/simfiles.h"
#include "foundation/platform/cp1252.h"

#include <QCryptographicHash>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace zelsim {

namespace {

// Status of a reply as such; a file block carries a second result, the 16-bit code at the end of
// its record.
constexpr qint32 kOk = 0;
constexpr qint32 kAccessDenied = 4;
// The protocol texts of a key presented at a line, as the controllers write them (CP1252, like
// every text of a protocol entry).
const QByteArray kTextGranted = QByteArrayLiteral("ZUTRITT");
const QByteArray kTextDenied = QByteArrayLiteral("KEIN ZUTRITT");
constexpr qint32 kNotSupported = 128;
// Also the answer for an address where nobody is found and for a step beyond the first or last
// protocol entry.
constexpr qint32 kTransferFailed = 512;
constexpr qint32 kBadParameters = 1024;
// A block record has 60 bytes: the count at 0, the data from 1 to 56 and the code at 58 and 59. An
// uploaded block with a count below 56 ends the file.
constexpr int kBlockData = 56;
// Beyond this addEvent() drops the oldest entries; the numbering goes on regardless.
constexpr int kMaxEvents = 5000;

// The result has exactly size bytes, cut or filled with zeros, which the fixed offsets of the
// records rely on. "AB" at size 4 gives 41 42 00 00.
QByteArray Padded(const QByteArray& b, int size) {
    QByteArray r = b.left(size);
    r.append(QByteArray(size - r.size(), '\0'));
    return r;
}

// A missing or short text gives zero bytes, so a field left out of the state file still has its
// full length.
QByteArray FromHex(const QString& s, int size) { return Padded(QByteArray::fromHex(s.toLatin1()), size); }

// Low byte first: 0x1234 is stored as 34 12. The buffer has to hold at + 2 bytes already.
void PutU16(QByteArray& b, int at, quint16 v) {
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
// Low byte first as well. The value is shifted as unsigned, so -1 gives four bytes ff.
void PutI32(QByteArray& b, int at, qint32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((quint32(v) >> (8 * i)) & 0xff);
}

// Year in two bytes, then month, day, hour, minute and second; the eighth byte stays 0. The year
// 2024 (0x07e8) starts the stamp with e8 07.
QByteArray Stamp(const QDateTime& t) {
    QByteArray b(8, '\0');
    const QDate d = t.date();
    const QTime tm = t.time();
    PutU16(b, 0, quint16(d.year()));
    b[2] = char(d.month());
    b[3] = char(d.day());
    b[4] = char(tm.hour());
    b[5] = char(tm.minute());
    b[6] = char(tm.second());
    return b;
}

// Gives one spelling for the file on disk, the read cache and the name comparisons, so "evt.sta"
// and "EVT.STA" are the same file.
QString FileKey(const QString& name) { return name.trimmed().toUpper(); }

// The file name as the controller knows it: no folder, upper case, only plain characters and
// the brackets of the signalling files ("CMD[STANDARD].CFG").
bool SafeName(const QString& name) {
    // "." and ".." consist of permitted characters, so the loop below would let them through; they
    // would name a folder instead of a file.
    if (name.isEmpty() || name.size() > 64 || name == "." || name == "..")
        return false;
    // A slash fails here, which keeps the name to a single part of a path. Letters outside ASCII,
    // such as umlauts, pass.
    for (QChar ch : name)
        if (!(ch.isLetterOrNumber() || ch == '.' || ch == '_' || ch == '-' || ch == '[' || ch == ']'))
            return false;
    return true;
}

// Holds what outlives a run of the simulator. Waiting and held keys, line events, pending service
// requests, a half-done upload and the test switches (silent, slowMs, the tftp ones) are left out:
// they are gone after a new start, and a change in them alone makes save(c) write nothing.
QJsonObject ControllerToJson(const Controller& c) {
    QJsonObject o;
    o["bus"] = c.bus;
    o["address"] = c.address;
    // The zero padding goes here and comes back through Padded() on loading.
    o["serial"] = QString::fromLatin1(c.serial).remove(QChar('\0'));
    o["userId"] = c.userId;
    o["firmwarePending"] = c.firmwarePending;
    if (c.bits != 0)
        o["bits"] = c.bits;
    // Hex, because these fields are raw bytes that can contain zeros, which the text of the other
    // fields would not carry faithfully.
    o["name"] = QString::fromLatin1(c.name.toHex());
    o["version"] = QString::fromLatin1(c.version.toHex());
    o["hwInfo"] = QString::fromLatin1(c.hwInfo.toHex());
    if (c.wallClockOffsetMs)
        o["wallClockOffset"] = double(*c.wallClockOffsetMs);
    if (!c.callNumber.isEmpty())
        o["callNumber"] = QString::fromLatin1(c.callNumber);
    // The two units are written one after the other: 2 x 11 inputs make 22 numbers, 2 x 14 outputs
    // make 28. ControllerFromJson() splits them by the same widths.
    QJsonArray in, out;
    for (const auto& unit : c.inputs)
        for (quint8 v : unit)
            in.append(v);
    for (const auto& unit : c.outputs)
        for (quint8 v : unit)
            out.append(v);
    o["inputs"] = in;
    o["outputs"] = out;
    QJsonArray mask;
    for (quint32 v : c.srqMask)
        mask.append(double(v));
    o["srqMask"] = mask;
    QJsonArray pm;
    for (bool b : c.permitMode)
        pm.append(b);
    o["permitMode"] = pm;
    o["nextEvent"] = c.nextEventNumber;
    QJsonArray ev;
    for (const auto& e : c.events) {
        QJsonObject j;
        j["n"] = e.number;
        // Event times are wall-clock times marked as UTC (see clockOf()), so the text ends in Z
        // and comes back unshifted whatever the computer's time zone is. Milliseconds are dropped.
        j["t"] = e.time.toString(Qt::ISODate);
        j["type"] = e.type;
        j["line"] = e.line;
        j["key"] = QString::fromLatin1(e.key.toHex());
        j["text"] = QString::fromLatin1(e.text);
        if (!e.fileName.isEmpty())
            j["file"] = QString::fromLatin1(e.fileName);
        if (!e.function.isEmpty())
            j["function"] = QString::fromLatin1(e.function);
        if (e.code)
            j["code"] = e.code;
        ev.append(j);
    }
    o["events"] = ev;
    o["reboots"] = c.reboots;
    // Kept so that a change of user id still waiting for the controller's restart stays open when
    // the simulator itself is started again.
    if (c.previousUserId)
        o["previousUserId"] = *c.previousUserId;
    o["syncId"] = QString::fromLatin1(c.syncId.toHex());
    o["syncNumber"] = c.syncNumber;
    o["traStatus"] = c.traStatus;
    o["traName"] = QString::fromLatin1(c.traName);
    o["swRule"] = QString::fromLatin1(c.swRule.toHex());
    return o;
}

// Missing fields get defaults, so an object with just an address and a serial is enough. The bus
// comes from the surrounding group; the "bus" written into the controller's own object is not
// read.
Controller ControllerFromJson(const QJsonObject& o, const QString& bus) {
    Controller c;
    c.bus = bus;
    c.address = quint8(o.value("address").toInt(1));
    // Without a serial the address provides one: address 7 gives "0000000000000007". Serials
    // should differ between controllers, as the serial also names the folder of the files.
    c.serial = Padded(o.value("serial").toString(QStringLiteral("%1").arg(c.address, 16, 10, QChar('0'))).toLatin1(), 16);
    c.userId = o.value("userId").toInt(0);
    c.firmwarePending = o.value("firmwarePending").toBool(false);
    c.bits = o.value("bits").toInt(0);
    c.name = FromHex(o.value("name").toString(), 29);
    const QString version = o.value("version").toString();
    // The length is given because byte 3 is a zero, where a length found by searching for the end
    // of the text would stop: 4 bytes and 11 characters make 15.
    c.version = version.isEmpty() ? Padded(QByteArray("\x03\x16\x01\x00" "ZELSIM 3.22", 15), 32) : FromHex(version, 32);
    const QString hw = o.value("hwInfo").toString();
    // The default fills the 9 bytes before the serial; the serial itself is put in at offset 9
    // when OpGetHwSta is answered.
    c.hwInfo = hw.isEmpty() ? Padded(QByteArray::fromHex("010000000104280100"), 28) : FromHex(hw, 28);
    // With neither field the offset stays unset, and the controller follows the computer's local
    // clock.
    if (o.contains("wallClockOffset")) {
        c.wallClockOffsetMs = qint64(o.value("wallClockOffset").toDouble());
    } else if (o.contains("clockOffset")) {
        // An older state file: the offset to the computer's local clock.
        c.wallClockOffsetMs = qint64(o.value("clockOffset").toDouble()) +
                              qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
    }
    c.callNumber = o.value("callNumber").toString().toLatin1();
    const QJsonArray in = o.value("inputs").toArray();
    // Index 12 is unit 1, port 1, both counted from 0. Inputs missing from the file are off (1).
    for (int i = 0; i < 22; ++i)
        c.inputs[i / 11][i % 11] = quint8(i < in.size() ? in[i].toInt(1) : 1);
    const QJsonArray out = o.value("outputs").toArray();
    // Missing outputs get the state after a restart: port 0 of a unit 0, the other ports 1. Index
    // 14 is port 0 of the second unit and so gets 0.
    for (int i = 0; i < 28; ++i)
        c.outputs[i / 14][i % 14] = quint8(i < out.size() ? out[i].toInt(1) : (i % 14 == 0 ? 0 : 1));
    const QJsonArray mask = o.value("srqMask").toArray();
    for (int i = 0; i < 4 && i < mask.size(); ++i)
        c.srqMask[i] = quint32(mask[i].toDouble());
    const QJsonArray pm = o.value("permitMode").toArray();
    for (int i = 0; i < 4 && i < pm.size(); ++i)
        c.permitMode[i] = pm[i].toBool();
    c.nextEventNumber = quint16(o.value("nextEvent").toInt(0));
    // Texts are cut to the widths of their fields in EventRecord(): 32, 16 and 20 bytes.
    for (const auto& v : o.value("events").toArray()) {
        const QJsonObject j = v.toObject();
        Event e;
        e.number = quint16(j.value("n").toInt());
        e.time = QDateTime::fromString(j.value("t").toString(), Qt::ISODate);
        e.type = j.value("type").toInt(2);
        e.line = quint8(j.value("line").toInt(255));
        e.key = FromHex(j.value("key").toString(), 8);
        e.text = j.value("text").toString().toLatin1().left(32);
        e.fileName = j.value("file").toString().toLatin1().left(16);
        e.function = j.value("function").toString().toLatin1().left(20);
        e.code = quint8(j.value("code").toInt(0));
        c.events.append(e);
    }
    c.reboots = o.value("reboots").toInt(0);
    if (o.contains("previousUserId"))
        c.previousUserId = o.value("previousUserId").toInt();
    const QString sync = o.value("syncId").toString();
    // Derived from the serial when the file has none, so the controller gets the same 16 bytes at
    // each start.
    c.syncId = sync.isEmpty() ? QCryptographicHash::hash(c.serial, QCryptographicHash::Md5).left(16) : FromHex(sync, 16);
    c.syncNumber = quint16(o.value("syncNumber").toInt(0));
    c.traStatus = o.value("traStatus").toInt(0xffff);
    c.traName = o.value("traName").toString().toLatin1();
    c.swRule = FromHex(o.value("swRule").toString(), 10);
    // Each line needs its full 10 bytes even without an event: OpGetEol strings the four together,
    // and an empty one would move the records behind it.
    for (auto& l : c.lineEvent)
        l = QByteArray(10, '\0');
    return c;
}

} // namespace

// After a "serial" command this names another folder, so files stored under the former serial are
// no longer found.
QString Controller::folderName() const { return QString::fromLatin1(serial).remove(QChar('\0')).trimmed(); }

// A clock for latencies only.
qint64 MonotonicNs() {
    // The timer starts with the first call, so only differences between two values mean something.
    // Setting the computer's clock does not disturb them.
    static QElapsedTimer clock = [] { QElapsedTimer t; t.start(); return t; }();
    return clock.nsecsElapsed();
}

// Lays out the 116-byte protocol record; bytes that are not filled stay 0. Each replace() must put
// in exactly as many bytes as it takes out, which Padded() ensures, or the later fields would
// shift.
QByteArray EventRecord(const Event& e) {
    QByteArray b(116, '\0');
    PutU16(b, 0, e.number);
    const QByteArray stamp = Stamp(e.time);
    // Seven of the stamp's eight bytes: putting in all eight for seven would make the record a
    // byte longer.
    b.replace(2, 7, stamp.left(7));
    PutI32(b, 12, e.type);
    // Lines count from 0 to 3; 255 marks an entry that belongs to no line.
    b[17] = char(e.line);
    b.replace(24, 8, Padded(e.key, 8));
    b.replace(44, 32, Padded(e.text, 32));
    if (!e.fileName.isEmpty())
        b.replace(76, 16, Padded(e.fileName, 16));
    b[92] = char(e.code);
    if (!e.function.isEmpty())
        b.replace(93, 20, Padded(e.function, 20));
    return b;
}

Model::Model(const QString& folder) : m_folder(folder) {}

// On failure error is set and both lists are still empty. The lists are appended to, so a second
// call on the same model would double its interfaces, lines and controllers.
bool Model::load(QString& error) {
    QFile f(m_folder + "/zelsim.json");
    QJsonObject root;
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly)) {
            error = "cannot read " + f.fileName();
            return false;
        }
        QJsonParseError pe;
        root = QJsonDocument::fromJson(f.readAll(), &pe).object();
        if (pe.error != QJsonParseError::NoError) {
            error = "bad " + f.fileName() + ": " + pe.errorString();
            return false;
        }
    } else {
        // Default installation: one network interface with two controllers, answering text
        // commands on the port the suite sends them to by default (CommParam.ini SearchPort).
        QJsonObject c1{{"address", 1}, {"serial", "0000000000000101"}};
        QJsonObject c2{{"address", 2}, {"serial", "0000000000000102"}};
        root["interfaces"] = QJsonArray{QJsonObject{{"ip", "127.0.0.2"}, {"port", 41796}, {"commandPort", 41797},
                                                     {"serial", "00000001"}, {"controllers", QJsonArray{c1, c2}}}};
    }
    for (const auto& v : root.value("interfaces").toArray()) {
        const QJsonObject o = v.toObject();
        Interface i;
        i.ip = o.value("ip").toString("127.0.0.2");
        i.port = quint16(o.value("port").toInt(41796));
        // Without an entry of its own the command port is the interface's port.
        i.commandPort = quint16(o.value("commandPort").toInt(i.port));
        i.serial = Padded(o.value("serial").toString("00000001").toLatin1(), 8);
        i.silent = o.value("silent").toBool(false);
        i.refuse = o.value("refuse").toBool(false);
        i.dhcp = o.value("dhcp").toBool(false);
        i.hostBits = quint8(qBound(0, o.value("hostBits").toInt(8), 31));
        // A gateway that is not exactly four bytes is ignored and the default stays, since its
        // bytes 0 to 3 are read without a further check.
        if (const QByteArray g = QByteArray::fromHex(o.value("gateway").toString().toLatin1()); g.size() == 4)
            i.gateway = g;
        i.locked = o.value("locked").toBool(false);
        // VER sends the tens in one byte and the ones in another, so 2559 (255 and 9) is the
        // highest value that fits.
        i.lanVersion = qBound(0, o.value("lanVersion").toInt(29), 2559);
        i.rebootWait = quint16(o.value("rebootWait").toInt(10000));
        i.restarts = o.value("restarts").toInt(0);
        m_interfaces.append(i);
        for (const auto& cv : o.value("controllers").toArray())
            m_controllers.append(ControllerFromJson(cv.toObject(), i.ip));
    }
    for (const auto& v : root.value("lines").toArray()) {
        const QJsonObject o = v.toObject();
        Line l;
        // The same upper-case text becomes the controllers' bus. find() ignores case, but write()
        // compares exactly, so both have to be spelled alike.
        l.name = o.value("name").toString("COM1").toUpper();
        m_lines.append(l);
        for (const auto& cv : o.value("controllers").toArray())
            m_controllers.append(ControllerFromJson(cv.toObject(), l.name));
    }
    // The default installation's controllers have just been switched on: like every controller
    // that has run, each has its start in its protocol, so a reader of the newest entry finds one.
    if (!f.exists())
        for (auto& c : m_controllers)
            addEvent(c, 32, 255, QByteArray(), "Neustart");
    // Gives every controller its savedText; from now on saving one controller can reuse the stored
    // text of the others.
    save();
    return true;
}

namespace {
// A group of controllers (an interface or a line) as text: its own fields, then the saved text
// of each of its controllers.
void AppendGroup(std::string& out, const QJsonObject& fields, const QList<Controller>& controllers, const QString& bus) {
    // Builds the object by hand around texts that are already JSON, so the controllers need not be
    // parsed or converted again.
    const QByteArray group = QJsonDocument(fields).toJson(QJsonDocument::Compact);
    out.append(group.constData(), size_t(group.size() - 1)); // without the closing brace
    // An empty compact object is "{}", two characters long; then no field stands before the list
    // and a comma would break the JSON.
    out += group.size() > 2 ? ",\"controllers\":[" : "\"controllers\":[";
    bool first = true;
    for (const auto& c : controllers) {
        // A controller whose bus matches no group is written nowhere and would be lost at the next
        // start.
        if (c.bus != bus)
            continue;
        if (!first)
            out += ',';
        first = false;
        // Takes the text as last saved, so a controller changed since then still appears with its
        // old state.
        out.append(c.savedText.constData(), size_t(c.savedText.size()));
    }
    out += "]}";
}
} // namespace

// For changes to interfaces, or to more than one controller: all the controllers' texts are made
// anew before writing.
void Model::save() const {
    for (const auto& c : m_controllers)
        c.savedText = QJsonDocument(ControllerToJson(c)).toJson(QJsonDocument::Compact);
    write();
}

// For a change within one controller. The others are written from their stored texts, and if this
// text is unchanged nothing is written, not even a change to an interface.
void Model::save(const Controller& changed) const {
    QByteArray text = QJsonDocument(ControllerToJson(changed)).toJson(QJsonDocument::Compact);
    if (text == changed.savedText)
        return; // nothing the file holds has changed (a key waiting for its permit, a read)
    changed.savedText = std::move(text);
    write();
}

void Model::write() const {
    std::string& text = m_text; // its buffer stays: the file is written again and again
    text.assign("{\"interfaces\":[");
    bool first = true;
    for (const auto& i : m_interfaces) {
        if (!first)
            text += ',';
        first = false;
        AppendGroup(text,
                    QJsonObject{{"ip", i.ip}, {"port", i.port}, {"commandPort", i.commandPort},
                                {"serial", QString::fromLatin1(i.serial)}, {"silent", i.silent}, {"refuse", i.refuse},
                                {"dhcp", i.dhcp}, {"hostBits", i.hostBits},
                                {"gateway", QString::fromLatin1(i.gateway.toHex())}, {"locked", i.locked},
                                {"lanVersion", i.lanVersion}, {"rebootWait", i.rebootWait}, {"restarts", i.restarts}},
                    m_controllers, i.ip);
    }
    text += "],\"lines\":[";
    first = true;
    for (const auto& l : m_lines) {
        if (!first)
            text += ',';
        first = false;
        AppendGroup(text, QJsonObject{{"name", l.name}}, m_controllers, l.name);
    }
    text += "]}\n";
    // Written into the spare file, which then changes places with the state file: a reader
    // sees the old state or the new one, and neither is rewritten from empty (which would make
    // the file system push it to the disk on every change). The file has to outlive the
    // simulator, not the machine.
    const QByteArray name = QFile::encodeName(m_folder + "/zelsim.json");
    const QByteArray spare = name + ".new";
    // Opened without O_TRUNC: the former content is overwritten in place and the rest is cut off
    // afterwards.
    const int fd = ::open(spare.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    // write() may take fewer bytes than offered, so the rest is offered again until all is out or
    // an error ends the loop.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // ftruncate() removes the tail when the older state was longer. If anything failed, the names
    // are not exchanged and the state file stays as it was.
    const bool written = done == text.size() && ::ftruncate(fd, off_t(text.size())) == 0;
    ::close(fd);
    // The exchange needs both names to exist, so it fails while there is no state file; the plain
    // rename then creates it. After an exchange the spare file holds the previous state.
    if (written && ::renameat2(AT_FDCWD, spare.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) != 0)
        ::rename(spare.constData(), name.constData()); // the first state file
}

// Looks without consuming: a controller stays in the result until its request is read, answered or
// masked out. Silent interfaces and silent controllers contribute nothing.
QList<quint8> Model::dueAddresses(const QString& bus) const {
    QList<quint8> due;
    for (const Interface& ifc : m_interfaces)
        if (ifc.ip == bus && ifc.silent)
            return due;
    for (const Controller& c : m_controllers) {
        if (c.bus.compare(bus, Qt::CaseInsensitive) != 0 || c.silent)
            continue;
        // One word that is both pending and admitted by its mask is enough; the break keeps the
        // address from being listed twice.
        for (size_t k = 0; k < 4; ++k)
            if (c.srqMask[k] && c.srqPending[k]) {
                due.append(c.address);
                break;
            }
    }
    return due;
}

// The pointer goes into the list, so the list must not grow while it is in use. Null when nobody
// has the address on that bus.
Controller* Model::find(const QString& bus, quint8 address) {
    for (auto& c : m_controllers)
        if (c.bus.compare(bus, Qt::CaseInsensitive) == 0 && c.address == address)
            return &c;
    return nullptr;
}

Controller* Model::findById(const QString& id) {
    const int slash = id.lastIndexOf('/');
    if (slash < 0)
        return nullptr;
    bool ok = false;
    const int address = id.mid(slash + 1).toInt(&ok);
    // The range is checked before narrowing to 8 bits, otherwise 257 would reach the controller at
    // address 1.
    return ok && address >= 0 && address < 256 ? find(id.left(slash), quint8(address)) : nullptr;
}

// Gives null for the name of a line, so a session on a line passes handle() without the check for
// a silent interface.
Interface* Model::findInterface(const QString& ip) {
    for (auto& i : m_interfaces)
        if (i.ip == ip)
            return &i;
    return nullptr;
}

// The result is wall-clock time marked as UTC, so no hour is skipped or doubled when it is
// calculated with. Without an offset it follows the computer's local time, daylight saving
// included; once the clock is set it runs on evenly against UTC.
QDateTime Model::clockOf(const Controller& c) const {
    if (!c.wallClockOffsetMs) {
        const QDateTime local = QDateTime::currentDateTime();
        return QDateTime(local.date(), local.time(), Qt::UTC);
    }
    return QDateTime::currentDateTimeUtc().addMSecs(*c.wallClockOffsetMs);
}

void Model::addEvent(Controller& c, qint32 type, int line, const QByteArray& key, const QByteArray& text) {
    Event e;
    e.number = c.nextEventNumber++; // 16 bits: wraps after 65535
    e.time = clockOf(c);
    e.type = type;
    e.line = quint8(line);
    e.key = Padded(key, 8);
    // Cut to the 32 bytes of the text field in the record.
    e.text = text.left(32);
    c.events.append(e);
    while (c.events.size() > kMaxEvents)
        c.events.removeFirst();
    raise(c, 0);
}

// Words: 0 new protocol entries, 1 changed inputs or outputs, 2 a key waiting for its permit, 3 a
// finished door cycle. A word can become due while its mask is 0; it is reported once the mask
// admits it.
void Model::raise(Controller& c, int word) { c.srqPending[size_t(word)] = 1; }

// Resets what a controller loses without power. Protocol, files, name, clock, permit modes and
// hold switches stay as they are.
void Model::restart(Controller& c, bool cold) {
    for (auto& u : c.outputs)
        for (size_t p = 0; p < u.size(); ++p)
            u[p] = p == 0 ? 0 : 1;
    // With the masks gone, no request is reported until the suite sends OpSrqActivation again.
    c.srqMask = {};
    c.srqPending = {};
    for (auto& k : c.permitKey)
        k.clear();
    // Every door cycle ends with the restart, a held one too; the end of a cycle that nobody
    // read is gone with the service requests (its access entry stays in the protocol), so no
    // line waits for a read that no request will ever ask for.
    for (auto& e : c.lineEvent)
        e = QByteArray(10, '\0');
    for (auto& k : c.heldKey)
        k.clear();
    c.heldGranted = {};
    c.uploadName.clear();
    c.upload.clear();
    // No block number is negative, so the rest of an interrupted upload is refused until a new
    // block 0 opens one.
    c.uploadNext = -1;
    // From here on only the new user id is accepted.
    c.previousUserId.reset();
    // The "reboot" command restarts with cold false, so firmware that is pending keeps waiting for
    // a cold start.
    if (cold && c.firmwarePending) {
        // New firmware starts in factory state: bus address 0, no user id.
        c.firmwarePending = false;
        c.address = 0;
        c.userId = 0;
    }
    ++c.reboots;
    // Has to come after srqPending was cleared: the entry makes word 0 due again, so the restart
    // is reported after the next activation.
    addEvent(c, 32, 255, QByteArray(), cold ? "Kaltstart" : "Neustart");
}

// Uses date and time as they stand and ignores the time zone of t. If it is 10:00 UTC and t says
// 12:30, the offset is 9000000 ms, and a minute later clockOf() gives 12:31.
void Model::setClock(Controller& c, const QDateTime& t) {
    c.wallClockOffsetMs = QDateTime::currentDateTimeUtc().msecsTo(QDateTime(t.date(), t.time(), Qt::UTC));
}

// A missing file and an empty one both give an empty array; hasFile() tells them apart. The name
// is not checked here, so callers have to do that first.
QByteArray Model::fileOf(const Controller& c, const QString& name) const {
    QFile f(m_folder + "/" + c.folderName() + "/" + FileKey(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool Model::hasFile(const Controller& c, const QString& name) const {
    return SafeName(FileKey(name)) && QFile::exists(m_folder + "/" + c.folderName() + "/" + FileKey(name));
}

// The new content takes the file's place at commit(), so a reader does not see half a file, and if
// writing fails the old content remains. Like fileOf(), it relies on a name already checked.
void Model::storeFile(const Controller& c, const QString& name, const QByteArray& data) {
    QDir(m_folder).mkpath(c.folderName());
    QSaveFile f(m_folder + "/" + c.folderName() + "/" + FileKey(name));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(data);
        f.commit();
    }
}

// The order of the checks matters: a silent interface comes before everything, hello before other
// requests, and requests for the whole session before the search for a controller. Then come
// address and framing, a silent controller and the user id. Cases that set changed are saved at
// the end.
Reply Model::handle(Session& s, const Request& r) {
    Reply reply;
    Interface* ifc = findInterface(s.bus);
    if (ifc && ifc->silent) {
        reply.silent = true;
        return reply;
    }
    if (r.op == tavsim::OpHello) {
        tavsim::Reader rd(reinterpret_cast<const uint8_t*>(r.data.constData()), size_t(r.data.size()));
        s.userId = rd.i32();
        rd.i32(); // interface version
        rd.i32();
        // Framing of 8 or 9 bits; other values become 0, which fits every controller.
        const int bits = rd.u8();
        s.bits = bits == 8 || bits == 9 ? bits : 0;
        s.helloDone = true;
        return reply;
    }
    // Until the hello there is no user id to compare with the controller's.
    if (!s.helloDone) {
        reply.status = 1;
        return reply;
    }
    if (r.op == tavsim::OpWatch) {
        s.watching = !r.data.isEmpty() && r.data[0] != 0;
        return reply;
    }
    if (r.op == tavsim::OpSetCallNumber) {
        // The call-back number goes to the installation behind the dialled line, not to one
        // bus address: every controller of the line keeps it.
        tavsim::Reader rd(reinterpret_cast<const uint8_t*>(r.data.constData()), size_t(r.data.size()));
        const QByteArray number = QByteArray::fromStdString(rd.str());
        if (!rd.ok()) {
            reply.status = kBadParameters;
            return reply;
        }
        for (auto& each : m_controllers)
            if (each.bus == s.bus) {
                each.callNumber = number;
                save(each);
            }
        return reply;
    }
    Controller* c = find(s.bus, r.address);
    // A controller with 9 bits does not hear a session with 8; 0 on either side fits both. At
    // address 0 the framing is ignored, so a controller in factory state can be reached and given
    // an address.
    const bool otherFraming = c && c->bits != 0 && s.bits != 0 && c->address != 0 && c->bits != s.bits;
    if (!c || otherFraming) {
        reply.status = kTransferFailed; // nobody answers at that address
        return reply;
    }
    if (c->silent) {
        reply.silent = true;
        return reply;
    }
    reply.delayMs = c->slowMs;
    // If the previous id was 0, the controller was open, and it stays open to every session until
    // it restarts. After a change from 0 to 77, a session with id 5 is refused only after the
    // restart.
    const bool previousOk = c->previousUserId && (*c->previousUserId == 0 || *c->previousUserId == s.userId);
    // OpIsUp is answered whatever the user id; a controller with user id 0 admits everyone.
    if (r.op != tavsim::OpIsUp && c->userId != 0 && s.userId != c->userId && !previousOk) {
        reply.status = kAccessDenied;
        return reply;
    }
    tavsim::Reader rd(reinterpret_cast<const uint8_t*>(r.data.constData()), size_t(r.data.size()));
    bool changed = false;
    switch (r.op) {
    case tavsim::OpIsUp:
        break;
    case tavsim::OpGetVersion:
        reply.data = c->version;
        break;
    case tavsim::OpSetAddress:
    case tavsim::OpSetAddressSerial: {
        const quint8 a = rd.u8();
        if (r.op == tavsim::OpSetAddressSerial) {
            // The serial states which controller is meant: if the one at this address has another,
            // its address stays.
            QByteArray serial(16, '\0');
            rd.raw(serial.data(), 16);
            if (serial != c->serial) {
                reply.status = kBadParameters;
                break;
            }
        }
        // Two controllers at one address are refused, since find() would reach just the first. A
        // controller's own address is accepted again.
        if (!rd.ok() || (a != c->address && find(c->bus, a))) {
            reply.status = kBadParameters;
            break;
        }
        c->address = a;
        // A controller with fixed framing takes over the framing of the session that gives it an
        // address; one that accepts both (0) stays that way.
        if (c->bits != 0 && s.bits != 0)
            c->bits = s.bits;
        changed = true;
        break;
    }
    case tavsim::OpSetUserId: {
        // The new user id counts at once; the previous one is still accepted until the
        // controller restarts, so the connection that set it can go on.
        const qint32 newId = rd.i32();
        // Only the first change since the restart is remembered: going from 5 to 6 to 7 leaves 5
        // accepted beside 7, but not 6.
        if (!c->previousUserId && newId != c->userId)
            c->previousUserId = c->userId;
        c->userId = newId;
        changed = true;
        break;
    }
    case tavsim::OpGetHwSta: {
        QByteArray hw = c->hwInfo;
        // Bytes 9 to 24 come from the current serial, so a replaced controller shows its new one
        // without a change to hwInfo.
        hw.replace(9, 16, c->serial);
        reply.data = hw;
        break;
    }
    case tavsim::OpSetName:
        c->name = Padded(r.data, 29);
        changed = true;
        break;
    case tavsim::OpGetFileLength: {
        const QByteArray field = r.data.left(10);
        // The name ends at the first zero byte or after 10 characters, whichever comes first.
        const QString name = QString::fromLatin1(field.left(field.indexOf('\0') < 0 ? 10 : field.indexOf('\0')));
        QByteArray v(4, '\0');
        // A file the controller makes itself goes before a stored one of the same name, as in
        // tftpRead(). A missing file has length 0.
        if (const auto generated = GeneratedFile(*this, *c, FileKey(name)))
            PutI32(v, 0, qint32(generated->size()));
        else
            PutI32(v, 0, hasFile(*c, name) ? qint32(fileOf(*c, name).size()) : 0);
        reply.data = v;
        break;
    }
    case tavsim::OpTftpRead:
        // Both transfers build a reply of their own, so the delay is put in again. They also leave
        // before the save at the end; tftpWrite() saves by itself when a file is complete.
        return [&] { Reply t = tftpRead(*c, r); t.delayMs = c->slowMs; return t; }();
    case tavsim::OpTftpWrite:
        return [&] { Reply t = tftpWrite(*c, r); t.delayMs = c->slowMs; return t; }();
    case tavsim::OpGetEol:
    // Both answers hold four records of 10 bytes, one per line, followed by the stamp. In a record
    // byte 0 is ff when there is something to report and the key is in bytes 2 to 9.
    case tavsim::OpGetKeycodes: {
        QByteArray out;
        for (int l = 0; l < 4; ++l) {
            if (r.op == tavsim::OpGetEol) {
                out += c->lineEvent[size_t(l)];
            } else {
                QByteArray rec(10, '\0');
                if (!c->permitKey[size_t(l)].isEmpty()) {
                    rec[0] = char(0xff);
                    rec.replace(2, 8, c->permitKey[size_t(l)]);
                }
                out += rec;
            }
        }
        out += c->stampOfLines;
        reply.data = out;
        // Reading the line events uses them up: the times are taken first, then the records are
        // emptied and word 3 is withdrawn, which frees the lines for the next key. Reading the
        // waiting keys changes nothing; they stay until OpPermit answers them.
        if (r.op == tavsim::OpGetEol) {
            for (size_t l = 0; l < 4; ++l)
                if (!c->lineEvent[l].isEmpty() && quint8(c->lineEvent[l].at(0)) == 0xff)
                    c->eventLatencyUs.append((MonotonicNs() - c->eventAtNs[l]) / 1000);
            for (auto& l : c->lineEvent)
                l = QByteArray(10, '\0');
            c->srqPending[3] = 0;
        }
        break;
    }
    case tavsim::OpSrqActivation:
        for (auto& m : c->srqMask)
            m = quint32(rd.i32());
        {
            // The eight bytes are read in any case, to get to the flag behind them, but replace
            // the stored ones only when the flag is set.
            QByteArray p(8, '\0');
            rd.raw(p.data(), 8);
            if (rd.u8())
                c->srqParams = p;
        }
        c->srqPending[1] = 1; // a fresh activation reports the whole state once
        changed = true;
        break;
    case tavsim::OpOutput: {
        const QByteArray rec = Padded(r.data, 12);
        // Outputs are numbered through both units: 17 is port 3 of the second unit (17 = 14 + 3).
        const int number = quint8(rec[0]);
        const int state = qint32(quint8(rec[4]) | quint8(rec[5]) << 8 | quint8(rec[6]) << 16 | quint8(rec[7]) << 24);
        if (number >= 28 || state < 0 || state > 2) {
            reply.status = kBadParameters;
            break;
        }
        c->outputs[size_t(number / 14)][size_t(number % 14)] = quint8(state);
        raise(*c, 1);
        changed = true;
        break;
    }
    case tavsim::OpGetDeviceStatus: {
        // Words 0, 1: inputs of sub-units 1, 2 (a set bit = on); words 2, 3: outputs, entries 0
        // and 1 the three-state port 0 (on, off), entry b >= 2 port b - 1; words 4..7 repeat them.
        // Entry b of a word is bit 7 - b of its first byte, bit 15 - b of its second.
        std::array<quint16, 8> words{};
        auto set = [&](int w, int b) { words[size_t(w)] |= quint16(1u << b); };
        for (int u = 0; u < 2; ++u) {
            for (int p = 0; p < 11; ++p)
                if (c->inputs[size_t(u)][size_t(p)] == 2)
                    set(u, p);
            // Port 0 takes two entries: state 2 sets entry 0, state 1 sets entry 1, and state 0
            // sets neither. That is why the following ports start at entry 2.
            const quint8 p0 = c->outputs[size_t(u)][0];
            if (p0 == 2)
                set(2 + u, 0);
            else if (p0 == 1)
                set(2 + u, 1);
            for (int p = 1; p < 14; ++p)
                if (c->outputs[size_t(u)][size_t(p)] == 2)
                    set(2 + u, p + 1);
        }
        for (int w = 0; w < 4; ++w)
            words[size_t(w + 4)] = words[size_t(w)];
        // The first four bytes stay 0; the eight words fill bytes 4 to 19.
        QByteArray rec(20, '\0');
        // Turns the bit order round within each byte: entry 0 becomes 0x80 in the first byte,
        // entry 9 becomes 0x40 in the second.
        for (int w = 0; w < 8; ++w) {
            quint8 lo = 0, hi = 0;
            for (int b = 0; b < 8; ++b)
                if (words[size_t(w)] & (1u << b))
                    lo |= quint8(1u << (7 - b));
            for (int b = 8; b < 16; ++b)
                if (words[size_t(w)] & (1u << b))
                    hi |= quint8(1u << (15 - b));
            rec[4 + 2 * w] = char(lo);
            rec[5 + 2 * w] = char(hi);
        }
        reply.data = rec;
        break;
    }
    case tavsim::OpGetServiceRequest: {
        ++c->asked;
        QByteArray rec(16, '\0');
        // A word that is due but masked out is reported as 0 and is not cleared below, so it is
        // not lost.
        for (int k = 0; k < 4; ++k)
            PutI32(rec, 4 * k, (c->srqMask[size_t(k)] && c->srqPending[size_t(k)]) ? 1 : 0);
        // New events and a changed state are reported once; permit requests and line events
        // stay until they are answered or read.
        for (int k = 0; k < 2; ++k)
            if (c->srqMask[size_t(k)])
                c->srqPending[size_t(k)] = 0;
        reply.data = rec;
        break;
    }
    case tavsim::OpSetRtc: {
        rd.u8(); // weekday: the controller derives it from the date
        const int year = rd.u16();
        const int month = rd.u8(), day = rd.u8(), hour = rd.u8(), minute = rd.u8(), second = rd.u8();
        const QDateTime t(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
        // A date such as 31 February gives an invalid t; the clock then runs on as before.
        if (!rd.ok() || !t.isValid()) {
            reply.status = kBadParameters;
            break;
        }
        setClock(*c, t);
        changed = true;
        break;
    }
    case tavsim::OpPermit: {
        // Eight words, two for each line. The first being 0 means no answer for that line; access
        // is granted only when both are ffff. So ffff 0000 in words 2 and 3 refuses the key at the
        // second line.
        c->lastPermit.clear();
        for (int i = 0; i < 8; ++i)
            c->lastPermit.append(rd.u16());
        for (int l = 0; l < 4; ++l) {
            const QByteArray key = c->permitKey[size_t(l)];
            // A line without a waiting key has nothing to answer, and a waiting key without an
            // answer goes on waiting.
            if (key.isEmpty() || c->lastPermit[2 * l] == 0)
                continue;
            c->permitKey[size_t(l)].clear();
            c->permitLatencyUs.append((MonotonicNs() - c->keyAtNs[size_t(l)]) / 1000);
            const bool granted = c->lastPermit[2 * l] == 0xffff && c->lastPermit[2 * l + 1] == 0xffff;
            if (c->holdCycle[size_t(l)]) {
                c->heldKey[size_t(l)] = key; // the door cycle ends when the hold is released
                c->heldGranted[size_t(l)] = granted;
                continue;
            }
            lineDone(*c, l, key, granted);
        }
        // Word 2 is worked out afresh: it stays due as long as some line still has a key waiting.
        c->srqPending[2] = 0;
        for (const auto& k : c->permitKey)
            if (!k.isEmpty())
                c->srqPending[2] = 1;
        changed = true;
        break;
    }
    case tavsim::OpLastEvent:
    case tavsim::OpPrevEvent: {
        // The cursor belongs to the session and is an index into the protocol. With three entries,
        // OpLastEvent gives index 2 and OpPrevEvent then 1 and 0; the next one fails and leaves
        // the cursor at 0.
        int index = r.op == tavsim::OpLastEvent ? int(c->events.size()) - 1 : s.eventCursor - 1;
        if (index < 0 || index >= c->events.size()) {
            reply.status = kTransferFailed;
            break;
        }
        s.eventCursor = index;
        reply.data = EventRecord(c->events[index]);
        break;
    }
    default:
        reply.status = kNotSupported;
        break;
    }
    // Catches data that ended too early in the cases that read without checking; a status already
    // set is kept.
    if (!rd.ok() && reply.status == kOk)
        reply.status = kBadParameters;
    if (changed)
        save(*c);
    return reply;
}

// Serves one block of a file. Block 0 takes a copy into the read cache and later blocks are cut
// from it, so a status file that would change meanwhile stays consistent throughout a transfer.
Reply Model::tftpRead(Controller& c, const Request& r) {
    tavsim::Reader rd(reinterpret_cast<const uint8_t*>(r.data.constData()), size_t(r.data.size()));
    const int block = rd.u16();
    const QString name = FileKey(QString::fromLatin1(QByteArray::fromStdString(rd.str())));
    Reply reply;
    QByteArray rec(60, '\0');
    auto code = [&](quint16 v) { PutU16(rec, 58, v); };
    if (!rd.ok() || !SafeName(name)) {
        code(5); // every block names the file again: each one is checked
    } else if (c.tftpBusy > 0) {
        // Counts down with each block refused, so a read goes on after that many tries. In
        // tftpWrite() only block 0 is affected.
        --c.tftpBusy;
        reply.status = kTransferFailed;
        code(6);
    } else if (block == 0 && c.tftpInit > 0) {
        --c.tftpInit;
        reply.status = kTransferFailed;
        code(4);
    } else if (block == c.tftpFailBlock) {
        // Unlike the two counters above, this switch does not run down: the block fails until the
        // command sets another number.
        reply.status = kTransferFailed;
        code(1);
    } else if (block == c.tftpRefuseBlock) {
        code(5); // refused by the switch
    } else {
        // A later block without a copy, as after a new start of the simulator, fetches the content
        // itself.
        if (block == 0 || !c.readCache.contains(name)) {
            const auto generated = GeneratedFile(*this, c, name);
            // Only block 0 can report a missing file; for a later block it counts as empty and
            // gives the code for the end.
            if (block == 0 && !generated && !hasFile(c, name)) {
                code(5); // refused: no such file
                reply.data = rec;
                return reply;
            }
            if (name == "EVT.STA" && c.evtNotReady > 0)
                --c.evtNotReady; // one read of the status counts once
            c.readCache.insert(name, generated ? *generated : fileOf(c, name));
        }
        const QByteArray data = c.readCache.value(name);
        const qint64 offset = qint64(block) * kBlockData;
        // Code 100 comes with every block that has data, code 0 with the first one beyond the end.
        // A file of 120 bytes gives 56, 56 and 8 bytes in blocks 0 to 2, and block 3 ends it.
        if (offset < data.size()) {
            const QByteArray part = data.mid(offset, kBlockData);
            rec[0] = char(part.size());
            rec.replace(1, part.size(), part);
            code(100);
        } else {
            code(0);
        }
    }
    reply.data = rec;
    return reply;
}

// Block 0 opens an upload and carries just the name; data comes in blocks from 1 upwards, strictly
// in order. A block with fewer than 56 bytes closes it, so a file of 112 bytes needs an empty
// block 3.
Reply Model::tftpWrite(Controller& c, const Request& r) {
    tavsim::Reader rd(reinterpret_cast<const uint8_t*>(r.data.constData()), size_t(r.data.size()));
    const int block = rd.u16();
    const QString name = FileKey(QString::fromLatin1(QByteArray::fromStdString(rd.str())));
    QByteArray rec(60, '\0');
    rd.raw(rec.data(), 60);
    Reply reply;
    auto code = [&](quint16 v) { PutU16(rec, 58, v); };
    // The received record goes back as the answer, so its last two bytes have to be overwritten
    // with the result.
    code(0);
    if (!rd.ok() || !SafeName(name)) {
        code(5);
    } else if (c.tftpBusy > 0 && block == 0) {
        --c.tftpBusy;
        reply.status = kTransferFailed;
        code(6);
    } else if (block == 0 && c.tftpInit > 0) {
        --c.tftpInit;
        reply.status = kTransferFailed;
        code(4);
    } else if (block == c.tftpFailBlock) {
        reply.status = kTransferFailed;
        code(1);
    } else if (block == c.tftpRefuseBlock) {
        code(5);
    } else if (block == 0) {
        // A controller has one upload at a time: a new block 0 drops an unfinished one, whatever
        // its name.
        c.uploadName = name;
        c.upload.clear();
        c.uploadNext = 1;
    } else if (name != c.uploadName || block != c.uploadNext) {
        code(5); // out of sequence
    } else {
        // The count comes from the sender and is limited to the data area; 200 is taken as 56, a
        // full block.
        const int count = qBound(0, int(quint8(rec[0])), kBlockData);
        c.upload.append(rec.mid(1, count));
        ++c.uploadNext;
        if (count < kBlockData) {
            // The file is stored before ProcessWrittenFile() acts on it, and that call, which gets
            // the upload buffer, has to come before the buffer is cleared.
            storeFile(c, name, c.upload);
            addEvent(c, 4, 255, QByteArray(), QByteArray());
            // Completes the entry just added, so no other event may be added between these two
            // lines.
            c.events.last().fileName = name.toLatin1();
            ProcessWrittenFile(*this, c, name, c.upload);
            c.uploadName.clear();
            c.upload.clear();
            c.uploadNext = -1;
            save();
        }
    }
    reply.data = rec;
    return reply;
}

// On a line in permit mode the key waits for OpPermit, unless a decision is given along; otherwise
// the door cycle ends at once. Line counts from 0 to 3. The returned text is the answer to the
// "key" command, which has to check lineBusy() first, as a waiting key would be overwritten here.
QString Model::presentKey(Controller& c, int line, const QByteArray& key, std::optional<bool> decision) {
    c.stampOfLines = Stamp(clockOf(c));
    c.keyLine = line;
    c.lastKey = Padded(key, 8);
    if (c.permitMode[size_t(line)] && !decision) {
        c.permitKey[size_t(line)] = Padded(key, 8);
        c.keyAtNs[size_t(line)] = MonotonicNs();
        raise(c, 2);
        return "waiting for a permit";
    }
    const KeyDecision d = decision ? KeyDecision{*decision, *decision ? QString() : QString("as told")}
                                   : DecideKey(*this, c, line, key);
    lineDone(c, line, key, d.granted);
    return d.granted ? QString("granted") : "refused: " + d.reason;
}

// Follows a door cycle through its stages: key waiting for the permit, answered but held, ended
// but not yet read. Lines without permit mode are never busy; there a new key replaces an end that
// was not read.
bool Model::lineBusy(const Controller& c, int line) const {
    const size_t l = size_t(line);
    return c.permitMode[l] && (!c.permitKey[l].isEmpty() || !c.heldKey[l].isEmpty() ||
                               (!c.lineEvent[l].isEmpty() && quint8(c.lineEvent[l].at(0)) == 0xff));
}

// The one place where a door cycle ends, for an immediate decision, a permit answer or the release
// of a hold. It leaves the record for OpGetEol and a protocol entry, so words 0 and 3 both become
// due.
void Model::lineDone(Controller& c, int line, const QByteArray& key, bool granted) {
    QByteArray rec(10, '\0');
    rec[0] = char(0xff);
    rec[1] = granted ? char(0xff) : char(0);
    rec.replace(2, 8, Padded(key, 8));
    c.lineEvent[size_t(line)] = rec;
    c.eventAtNs[size_t(line)] = MonotonicNs();
    c.stampOfLines = Stamp(clockOf(c));
    addEvent(c, 2, line, key, granted ? kTextGranted : kTextDenied);
    raise(c, 3);
}

// Commands that change a controller run on to the common end, where the number check and the save
// are; queries return directly. Lines count from 1 to 4 in the commands and from 0 to 3 inside.
QString Model::control(const QString& lineText) {
    // simplified() also joins repeated spaces, so the text of an "event" command comes through
    // with single ones.
    const QStringList a = lineText.simplified().split(' ', Qt::SkipEmptyParts);
    if (a.isEmpty())
        return "ERR empty";
    const QString cmd = a[0].toLower();
    // A missing argument reads as empty text; as a number it fails and sets ok to false.
    auto arg = [&](int i) { return i < a.size() ? a[i] : QString(); };
    auto num = [&](int i, bool* ok) { return arg(i).toInt(ok); };
    if (cmd == "list") {
        QStringList out;
        for (const auto& c : m_controllers)
            out << c.id() + "=" + c.folderName();
        return "OK " + out.join(' ');
    }
    if (cmd == "ifc") { // ifc <ip> silent|refuse|lock|dhcp on|off, lanversion|rebootwait <n>, get
        Interface* i = findInterface(arg(1));
        if (!i)
            return "ERR no such interface";
        // Any word other than "on" switches off.
        const bool on = arg(3) == "on";
        bool ok = true;
        if (arg(2) == "silent")
            i->silent = on;
        else if (arg(2) == "refuse")
            i->refuse = on;
        else if (arg(2) == "lock")
            i->locked = on;
        else if (arg(2) == "dhcp")
            i->dhcp = on;
        else if (arg(2) == "lanversion")
            i->lanVersion = qBound(0, num(3, &ok), 2559);
        else if (arg(2) == "rebootwait")
            i->rebootWait = quint16(num(3, &ok));
        else if (arg(2) == "get")
            return QString("OK ip=%1 dhcp=%2 mask=%3 gateway=%4 restarts=%5")
                .arg(i->ip)
                .arg(i->dhcp ? 1 : 0)
                .arg(QHostAddress(i->hostBits >= 32 ? 0u : ~((1u << i->hostBits) - 1u)).toString())
                .arg(QHostAddress(quint32(quint8(i->gateway[0])) << 24 | quint32(quint8(i->gateway[1])) << 16 |
                                  quint32(quint8(i->gateway[2])) << 8 | quint32(quint8(i->gateway[3])))
                         .toString())
                .arg(i->restarts);
        else
            return "ERR unknown switch";
        if (!ok)
            return "ERR bad number";
        save();
        return "OK";
    }
    // From here on every command names its controller as "<bus>/<address>", the form "list"
    // prints.
    Controller* c = findById(arg(1));
    if (!c)
        return "ERR no such controller";
    bool ok = true;
    if (cmd == "key") { // key <ctl> <line 1-4> <16 hex digits> [grant|deny]: "OK " + the decision
        const int line = num(2, &ok);
        const QByteArray key = QByteArray::fromHex(arg(3).toLatin1());
        if (!ok || line < 1 || line > 4 || key.size() != 8)
            return "ERR usage: key <ctl> <line 1-4> <16 hex digits> [grant|deny]";
        std::optional<bool> decision;
        if (arg(4) == "grant")
            decision = true;
        else if (arg(4) == "deny")
            decision = false;
        // A line that asks for permits takes the next key only when its last door cycle has ended
        // and that end has been read.
        if (lineBusy(*c, line - 1))
            return "ERR line busy";
        const QString answer = presentKey(*c, line - 1, key, decision);
        save(*c);
        return "OK " + answer;
    } else if (cmd == "clock") { // clock <ctl> <yyyy-mm-ddThh:mm>
        // A wall-clock time: 02:30 on the last Sunday of March exists at the controller.
        const QDateTime t = QDateTime::fromString(arg(2) + "Z", Qt::ISODate);
        if (!t.isValid())
            return "ERR usage: clock <ctl> <yyyy-mm-ddThh:mm>";
        setClock(*c, t);
    } else if (cmd == "permitmode") { // permitmode <ctl> <line> on|off
        const int line = num(2, &ok);
        if (!ok || line < 1 || line > 4)
            return "ERR bad line";
        // A key already waiting stays, and OpPermit still answers it after the mode is switched
        // off.
        c->permitMode[size_t(line - 1)] = arg(3) == "on";
    } else if (cmd == "hold") { // hold <ctl> <line> on|off
        const int line = num(2, &ok);
        if (!ok || line < 1 || line > 4)
            return "ERR bad line";
        const size_t l = size_t(line - 1);
        c->holdCycle[l] = arg(3) == "on";
        // Releasing the hold ends the cycle with the decision stored when the permit came. Without
        // such a key, the switch just affects later permits.
        if (!c->holdCycle[l] && !c->heldKey[l].isEmpty()) {
            const QByteArray key = c->heldKey[l];
            c->heldKey[l].clear();
            lineDone(*c, line - 1, key, c->heldGranted[l]);
        }
    } else if (cmd == "input") { // input <ctl> <unit 1-2> <port 0-10> <1 off|2 on>
        const int unit = num(2, &ok), port = num(3, &ok), state = num(4, &ok);
        if (!ok || unit < 1 || unit > 2 || port < 0 || port > 10 || state < 0 || state > 2)
            return "ERR bad input";
        c->inputs[size_t(unit - 1)][size_t(port)] = quint8(state);
        raise(*c, 1);
    } else if (cmd == "event") { // event <ctl> <type> [line=<1-4>] [key=<16 hex>] [function=<name>] <text>
        const int type = num(2, &ok);
        if (!ok)
            return "ERR bad type";
        int line = 255;
        QByteArray key;
        QByteArray function;
        int code = 0;
        int at = 3;
        for (; at < a.size(); ++at) {
            if (a[at].startsWith("line=")) {
                line = a[at].mid(5).toInt(&ok) - 1;
                if (!ok || line < 0 || line > 3)
                    return "ERR bad line";
            } else if (a[at].startsWith("key=")) {
                key = QByteArray::fromHex(a[at].mid(4).toLatin1());
                if (key.size() != 8)
                    return "ERR bad key";
            } else if (a[at].startsWith("function=")) {
                function = tav::ToCp1252(a[at].mid(9)).left(20);
            } else if (a[at].startsWith("code=")) {
                code = a[at].mid(5).toInt(&ok);
                if (!ok || code < 0 || code > 255)
                    return "ERR bad code";
            } else {
                break;
            }
        }
        addEvent(*c, type, line, key, tav::ToCp1252(a.mid(at).join(' ')));
        // addEvent() has no parameters for these two, so they are put into the entry it has just
        // appended.
        c->events.last().function = function;
        c->events.last().code = quint8(code);
    } else if (cmd == "factory") { // factory <ctl>: up again as after new firmware
        // The cold restart then sets address and user id to 0, so the controller is found as
        // "<bus>/0" afterwards.
        c->firmwarePending = true;
        restart(*c, true);
    } else if (cmd == "serial") { // serial <ctl> <16 digits>: a replaced controller
        const QByteArray serial = arg(2).toLatin1();
        if (serial.size() != 16)
            return "ERR usage: serial <ctl> <16 digits>";
        c->serial = serial;
    } else if (cmd == "silent") {
        c->silent = arg(2) == "on";
    } else if (cmd == "slow") {
        c->slowMs = qBound(0, num(2, &ok), 60000);
    } else if (cmd == "tftpbusy") {
        c->tftpBusy = num(2, &ok);
    } else if (cmd == "tftpinit") {
        c->tftpInit = num(2, &ok);
    } else if (cmd == "tftprefuse") {
        c->tftpRefuseBlock = num(2, &ok);
    } else if (cmd == "tftpfail") {
        c->tftpFailBlock = num(2, &ok);
    } else if (cmd == "reboot") {
        restart(*c, false);
    } else if (cmd == "trastatus") {
        c->forceTraStatus = num(2, &ok);
    } else if (cmd == "evtnotready") {
        c->evtNotReady = num(2, &ok);
    } else if (cmd == "userid") {
        // Unlike OpSetUserId, this does not remember the id it replaces.
        c->userId = num(2, &ok);
    } else if (cmd == "bits") { // bits <ctl> 8|9|any
        if (arg(2) != "8" && arg(2) != "9" && arg(2) != "any")
            return "ERR usage: bits <ctl> 8|9|any";
        c->bits = arg(2) == "any" ? 0 : num(2, &ok);
    } else if (cmd == "putfile") { // putfile <ctl> <NAME> <hex>
        if (!SafeName(FileKey(arg(2))))
            return "ERR bad file name";
        // Just puts the file there: no protocol entry, and ProcessWrittenFile() does not act on
        // it.
        storeFile(*c, arg(2), QByteArray::fromHex(arg(3).toLatin1()));
    } else if (cmd == "get") {
        const QString what = arg(2).toLower();
        if (what == "file")
            return SafeName(FileKey(arg(3))) && hasFile(*c, arg(3)) ? "OK " + QString::fromLatin1(fileOf(*c, arg(3)).toHex())
                                                                   : "ERR no such file";
        if (what == "outputs") {
            QStringList s;
            for (const auto& u : c->outputs)
                for (quint8 v : u)
                    s << QString::number(v);
            return "OK " + s.join(',');
        }
        if (what == "latency") { // key-to-permit times in microseconds since the last query
            QStringList s;
            // In this and the next query the times are handed out once and then cleared, so two
            // queries do not overlap.
            for (qint64 v : c->permitLatencyUs)
                s << QString::number(v);
            c->permitLatencyUs.clear();
            return "OK " + s.join(',');
        }
        if (what == "eventlatency") { // end of each door cycle to its read, microseconds, since the last query
            QStringList s;
            for (qint64 v : c->eventLatencyUs)
                s << QString::number(v);
            c->eventLatencyUs.clear();
            return "OK " + s.join(',');
        }
        if (what == "asked") // service-request reads since the last query
            return "OK " + QString::number(std::exchange(c->asked, 0));
        if (what == "busy") { // the lines (1 to 4) that answer a key with "ERR line busy"
            QStringList s;
            for (int l = 0; l < 4; ++l)
                if (lineBusy(*c, l))
                    s << QString::number(l + 1);
            return "OK " + s.join(',');
        }
        if (what == "held") { // the lines (1 to 4) whose door cycle is held after its permit answer
            QStringList s;
            for (int l = 0; l < 4; ++l)
                if (!c->heldKey[size_t(l)].isEmpty())
                    s << QString::number(l + 1);
            return "OK " + s.join(',');
        }
        // The eight words of the last OpPermit, two per line; empty before the first one.
        if (what == "permit") {
            QStringList s;
            for (quint16 v : c->lastPermit)
                s << QString::number(v);
            return "OK " + s.join(',');
        }
        if (what == "userid")
            return "OK " + QString::number(c->userId);
        if (what == "address")
            return "OK " + QString::number(c->address);
        if (what == "bits")
            return "OK " + (c->bits == 0 ? QStringLiteral("any") : QString::number(c->bits));
        if (what == "name")
            return "OK " + QString::fromLatin1(c->name.toHex());
        if (what == "clock")
            return "OK " + clockOf(*c).toString("yyyy-MM-ddTHH:mm:ss");
        // The number of entries kept and the number the next entry will get. They drift apart once
        // old entries are dropped.
        if (what == "events")
            return "OK " + QString::number(c->events.size()) + " " + QString::number(c->nextEventNumber);
        if (what == "srqmask")
            return QString("OK %1,%2,%3,%4").arg(c->srqMask[0]).arg(c->srqMask[1]).arg(c->srqMask[2]).arg(c->srqMask[3]);
        if (what == "reboots")
            return "OK " + QString::number(c->reboots);
        if (what == "syncnumber")
            return "OK " + QString::number(c->syncNumber);
        if (what == "trastatus")
            return "OK " + QString::number(c->traStatus) + " " + QString::fromLatin1(c->traName);
        if (what == "swrule")
            return "OK " + QString::fromLatin1(c->swRule.toHex());
        return "ERR unknown field";
    } else if (cmd == "seteventnumber") {
        // With 65535 the next entry gets that number and the one after it 0.
        c->nextEventNumber = quint16(num(2, &ok));
    } else {
        return "ERR unknown command";
    }
    if (!ok)
        return "ERR bad number";
    save(*c);
    return "OK";
}

// Text commands: three letters, the 8-character serial or "########", argument bytes.
// Addresses travel as four bytes, first octet first.
namespace {
QByteArray AddressBytes(const QString& ip) {
    const quint32 v = QHostAddress(ip).toIPv4Address();
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}
// Needs four bytes; the caller has checked the length.
QString AddressText(const QByteArray& b) {
    return QHostAddress(quint32(quint8(b[0])) << 24 | quint32(quint8(b[1])) << 16 | quint32(quint8(b[2])) << 8 |
                        quint32(quint8(b[3])))
        .toString();
}
} // namespace

// An empty result means no answer. IPS, MKS and GWS just note their values, and RST puts them into
// effect together. A locked interface still answers the queries and refuses these four with "LK".
QByteArray Model::command(const QString& ip, const QByteArray& datagram, bool inUse) {
    Interface* i = findInterface(ip);
    if (!i || i->silent)
        return QByteArray();
    // Three letters and eight characters of serial make the shortest command, for example
    // "SER########".
    if (datagram.size() < 11)
        return "WP";
    const QByteArray cmd = datagram.left(3);
    const QByteArray serial = datagram.mid(3, 8);
    const QByteArray argument = datagram.mid(11);
    if (serial != "########" && serial != i->serial)
        return QByteArray(); // addressed to another interface
    if (cmd == "SER")
        return i->serial;
    // 29 is sent as the bytes 02 and 09.
    if (cmd == "VER")
        return QByteArray(1, char(i->lanVersion / 10)) + char(i->lanVersion % 10);
    if (cmd == "IPG")
        return i->dhcp ? QByteArray(4, '\0') : AddressBytes(i->ip);
    if (cmd == "IPR")
        return AddressBytes(i->ip);
    // Low byte first, unlike the addresses: 10000 (0x2710) is sent as 10 27.
    if (cmd == "TOT")
        return QByteArray(1, char(i->rebootWait & 0xff)) + char(i->rebootWait >> 8);
    if (cmd != "IPS" && cmd != "MKS" && cmd != "GWS" && cmd != "RST")
        return "WP";
    if (i->locked)
        return "LK";
    if (cmd == "IPS") {
        // One byte 0, then the new address; 0.0.0.0 asks for DHCP. The simulator can only serve
        // loopback addresses.
        if (argument.size() != 5 || argument[0] != 0)
            return "WP";
        const QString next = AddressText(argument.mid(1));
        if (next != "0.0.0.0" && !next.startsWith("127."))
            return "WP";
        if (inUse)
            return "IC";
        i->pendingIp = next;
        return "OK";
    }
    if (cmd == "MKS") {
        if (argument.size() != 1 || quint8(argument[0]) > 31)
            return "WP";
        i->pendingHostBits = quint8(argument[0]);
        return "OK";
    }
    if (cmd == "GWS") {
        if (argument.size() != 4)
            return "WP";
        i->pendingGateway = argument;
        return "OK";
    }
    // RST: the interface restarts with what was sent since the last restart.
    if (i->pendingHostBits >= 0)
        i->hostBits = quint8(i->pendingHostBits);
    if (!i->pendingGateway.isEmpty())
        i->gateway = i->pendingGateway;
    if (i->pendingIp == "0.0.0.0") {
        // The interface keeps its present address when it changes to DHCP.
        i->dhcp = true;
    } else if (!i->pendingIp.isEmpty()) {
        i->dhcp = false;
        // An address that another interface has is not taken over, because findInterface() would
        // reach only the first of the two.
        if (i->pendingIp != i->ip && !findInterface(i->pendingIp)) {
            const QString from = i->ip;
            i->ip = i->pendingIp;
            // The controllers have to move along: with the old bus find() would miss them at the
            // new address and write() would leave them out of the file.
            for (auto& c : m_controllers)
                if (c.bus == from)
                    c.bus = i->ip;
            m_movedFrom = from;
            m_movedTo = i->ip;
        }
    }
    i->pendingIp.clear();
    // -1 means nothing was sent, as 0 is a valid number of host bits.
    i->pendingHostBits = -1;
    i->pendingGateway.clear();
    ++i->restarts;
    save();
    return "OK";
}

// Hands out an address change made by RST once. On false, from and to are left untouched; a second
// change before this call replaces the first.
bool Model::takeMoved(QString& from, QString& to) {
    if (m_movedFrom.isEmpty())
        return false;
    from = m_movedFrom;
    to = m_movedTo;
    m_movedFrom.clear();
    m_movedTo.clear();
    return true;
}

} // namespace zelsim
