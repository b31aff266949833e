/*
 * Produces the controller configuration files hw.inf, hw.cfg and snc.sta. A description comes from
 * DefaultHwInf or from JSON through HwInfFromJson, and WriteHwInf turns it into zero-filled
 * records of fixed size with fixed field offsets, which the file library stores.
 * WriteDefaultConfiguration fills a folder without replacing an existing hw.inf or hw.cfg and puts
 * the same new synchronisation id into hw.cfg and snc.sta. The writing functions answer false on
 * failure and fill the error text only if a string was passed.
 */
#include "outside/cfgtool/hwinfwriter.h"

#include "outside/tavapifile/tavapifile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSaveFile>
#include <QUuid>

#include <cstring>

namespace cfgtool {

namespace {

// Copies at most size - 1 bytes, so the last byte of the field stays zero: a field of 32 takes 31
// characters. It writes no zeros itself and therefore needs a zero-filled record that reaches at
// least to offset + size.
void putText(QByteArray& rec, int offset, int size, const QByteArray& text)
{
    const QByteArray t = text.left(size - 1);
    std::memcpy(rec.data() + offset, t.constData(), size_t(t.size()));
}

// Stores the lowest byte first, whatever the byte order of the machine: 258 becomes 2, 1, 0, 0.
void putU32(QByteArray& rec, int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        rec[offset + i] = char((value >> (8 * i)) & 0xff);
}

// Puts the sector number in four bytes before the record, so the length handed to the library is
// four more than the record size constant.
QByteArray withSector(int sector, const QByteArray& rec)
{
    QByteArray b(4, '\0');
    putU32(b, 0, quint32(sector));
    return b + rec;
}

// Name at 0 to 31, the eight key bytes at 32 to 39, the number at 40. Time and input functions
// share this layout; for input functions the number is the "flag" value of the JSON.
QByteArray eventRecord(const HwInfEventFunction& f)
{
    QByteArray rec(TAVFILE_HWINF_TIMEFUNC_SIZE, '\0');
    putText(rec, 0, 32, f.name);
    std::memcpy(rec.data() + 32, f.key.data(), 8);
    putU32(rec, 40, quint32(f.kind));
    return rec;
}

// Reads eight groups of three decimal characters: "001002255" gives 1, 2, 255 and then five zeros,
// since a missing or unreadable group counts as 0. Only the low byte is kept, so "300" gives 44.
std::array<quint8, 8> keyFromText(const QString& text)
{
    std::array<quint8, 8> key{};
    for (int i = 0; i < 8; ++i)
        key[size_t(i)] = quint8(text.mid(3 * i, 3).toInt() & 0xff);
    return key;
}

bool writeWhole(const QString& path, const QByteArray& content, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an earlier file
    // survives a failed write.
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit())
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + f.errorString();
    return false;
}

// SNC.STA through the file library: the one record with the synchronisation id at 76.
bool writeSyncStatus(const QString& path, const QByteArray& syncId, QString* error)
{
    QByteArray rec(TAVFILE_SNCSTA_SIZE, '\0');
    // The id must be exactly TAVFILE_SYNCID_SIZE bytes long, or replace() would change the length
    // of the record.
    rec.replace(76, TAVFILE_SYNCID_SIZE, syncId);
    QFile::remove(path);
    int32_t h = 0;
    int32_t rc = TavOpenFile(TAVFILE_VERSION_MAJOR, TAVFILE_VERSION_MINOR, QFile::encodeName(path).constData(),
                             TAVFILE_TYPE_SNCSTA, TAVFILE_MODE_WRITE, &h);
    if (rc == 0) {
        rc = TavFileAddRecord(h, TAVFILE_KIND_RECORD, rec.constData(), TAVFILE_SNCSTA_SIZE);
        // The file is closed even if adding the record failed. An error from closing counts only
        // when there was none before, so the first cause is the one reported.
        const int32_t closed = TavCloseFile(h);
        if (rc == 0)
            rc = closed;
    }
    if (rc != 0 && error)
        *error = QStringLiteral("SNC.STA %1: Fehler %2").arg(path).arg(rc);
    return rc == 0;
}

} // namespace

HwInfDescription DefaultHwInf(const QByteArray& controllerName)
{
    HwInfGate gate;
    gate.sector = 0;
    gate.name = controllerName;
    for (int l = 0; l < 4; ++l)
        gate.lines[size_t(l)] = "Leser " + QByteArray::number(l + 1);
    HwInfKeyFunction access;
    access.name = "Zutritt";
    access.id = DefaultAccessFunctionId;
    // Sets the first of the eight attributes on each of the four lines.
    for (auto& line : access.attributes)
        line[0] = 1;
    gate.functions.append(access);
    HwInfDescription d;
    d.gates.append(gate);
    return d;
}

bool WriteDefaultConfiguration(const QString& folder, const QByteArray& controllerName, QString* error)
{
    const QDir dir(folder);
    if (!QFile::exists(dir.filePath(QStringLiteral("hw.inf"))) &&
        !WriteHwInf(dir.filePath(QStringLiteral("hw.inf")), DefaultHwInf(controllerName), error))
        return false;
    // An existing hw.cfg ends the work here: a newly made id in snc.sta would not match the one
    // that hw.cfg already holds.
    if (QFile::exists(dir.filePath(QStringLiteral("hw.cfg"))))
        return true;
    // A new configuration gets a synchronisation id of its own.
    const QByteArray syncId = QUuid::createUuid().toRfc4122();
    QByteArray cfg(TAVFILE_HWCFG_SIZE, '\0');
    cfg[0] = 1;
    // At most 31 bytes from offset 1, so the name ends at byte 31 at the latest. Replacing as many
    // bytes as are put in keeps the record length.
    const QByteArray name = controllerName.left(31);
    cfg.replace(1, name.size(), name);
    // The mark must be four bytes long, because the id follows directly at + 4.
    cfg.replace(TAVFILE_HWCFG_SYNC_OFFSET, 4, TAVFILE_HWCFG_SYNC_MARK);
    cfg.replace(TAVFILE_HWCFG_SYNC_OFFSET + 4, TAVFILE_SYNCID_SIZE, syncId);
    // snc.sta is written only after hw.cfg has succeeded.
    return writeWhole(dir.filePath(QStringLiteral("hw.cfg")), cfg, error) &&
           writeSyncStatus(dir.filePath(QStringLiteral("snc.sta")), syncId, error);
}

bool WriteHwInf(const QString& path, const HwInfDescription& d, QString* error)
{
    QFile::remove(path);
    int32_t handle = 0;
    int32_t rc = TavOpenFile(3, 1, QFile::encodeName(path).constData(), 4, 'w', &handle);
    // Does nothing after the first error, a failed open included, so the loops below need no
    // checks and rc keeps the first cause.
    auto add = [&](int kind, const QByteArray& rec) {
        if (rc == 0)
            rc = TavFileAddRecord(handle, kind, rec.constData(), int32_t(rec.size()));
    };
    // The sector records of all gates come before the first function record, hence two passes over
    // the gates.
    for (const HwInfGate& g : d.gates) {
        QByteArray sector(TAVFILE_HWINF_SECTOR_SIZE, '\0');
        putU32(sector, 0, quint32(g.present));
        putText(sector, 4, 32, g.name);
        // The four line names start at 36, 68, 100 and 132, right behind the gate name at 4 to 35.
        for (int l = 0; l < 4; ++l)
            putText(sector, 36 + 32 * l, 32, g.lines[size_t(l)]);
        add(TAVFILE_KIND_HWINF_SECTOR, withSector(g.sector, sector));
    }
    for (const HwInfGate& g : d.gates)
        for (const HwInfKeyFunction& f : g.functions) {
            QByteArray rec(TAVFILE_HWINF_KEYFUNC_SIZE, '\0');
            putText(rec, 0, 32, f.name);
            // The id takes two bytes, low byte first: 258 is stored as 2, 1.
            rec[32] = char(f.id & 0xff);
            rec[33] = char(f.id >> 8);
            for (int i = 0; i < 16; ++i)
                rec[34 + i] = char(f.exclusions[size_t(i)]);
            for (int l = 0; l < 4; ++l)
                for (int a = 0; a < 8; ++a)
                    putU32(rec, 52 + 32 * l + 4 * a, f.attributes[size_t(l)][size_t(a)]);
            add(TAVFILE_KIND_HWINF_KEYFUNC, withSector(g.sector, rec));
        }
    // Time and input functions belong to no gate, so their records go without the sector number in
    // front.
    for (const HwInfEventFunction& f : d.timeFunctions)
        add(TAVFILE_KIND_HWINF_TIMEFUNC, eventRecord(f));
    for (const HwInfEventFunction& f : d.inputFunctions)
        add(TAVFILE_KIND_HWINF_INPUTFUNC, eventRecord(f));
    // The handle is still 0 if the open failed, and then there is nothing to close.
    if (handle != 0) {
        const int32_t closed = TavCloseFile(handle);
        if (rc == 0)
            rc = closed;
    }
    if (rc != 0 && error)
        *error = QStringLiteral("HW.INF %1: Fehler %2").arg(path).arg(rc);
    return rc == 0;
}

// Rejects nothing: missing or wrongly typed values become empty or 0, and a missing "present"
// becomes 1. Array entries beyond the fixed sizes of 4, 8 and 16 are ignored, and shorter arrays
// leave the remaining elements as they were.
HwInfDescription HwInfFromJson(const QJsonObject& object)
{
    HwInfDescription d;
    for (const QJsonValue& gv : object.value(QLatin1String("gates")).toArray()) {
        const QJsonObject go = gv.toObject();
        HwInfGate g;
        g.sector = go.value(QLatin1String("sector")).toInt();
        g.present = go.value(QLatin1String("present")).toInt(1);
        // Latin-1 has one byte per character, so the field sizes in putText count characters too.
        g.name = go.value(QLatin1String("name")).toString().toLatin1();
        const QJsonArray lines = go.value(QLatin1String("lines")).toArray();
        for (int l = 0; l < 4 && l < lines.size(); ++l)
            g.lines[size_t(l)] = lines.at(l).toString().toLatin1();
        for (const QJsonValue& fv : go.value(QLatin1String("functions")).toArray()) {
            const QJsonObject fo = fv.toObject();
            HwInfKeyFunction f;
            f.name = fo.value(QLatin1String("name")).toString().toLatin1();
            f.id = quint16(fo.value(QLatin1String("id")).toInt());
            const QJsonArray ex = fo.value(QLatin1String("exclusions")).toArray();
            for (int i = 0; i < 16 && i < ex.size(); ++i)
                f.exclusions[size_t(i)] = quint8(ex.at(i).toInt());
            const QJsonArray at = fo.value(QLatin1String("attributes")).toArray();
            for (int l = 0; l < 4 && l < at.size(); ++l) {
                const QJsonArray la = at.at(l).toArray();
                // toInteger reads 64 bits; toInt would give 0 for values above 2147483647, which a
                // quint32 attribute can still hold.
                for (int a = 0; a < 8 && a < la.size(); ++a)
                    f.attributes[size_t(l)][size_t(a)] = quint32(la.at(a).toInteger());
            }
            g.functions.append(f);
        }
        d.gates.append(g);
    }
    // Reads both event lists, which differ only in the name of the number: "kind" for time
    // functions, "flag" for input functions.
    auto events = [&](const char* name, const char* kindName, QList<HwInfEventFunction>& out) {
        for (const QJsonValue& v : object.value(QLatin1String(name)).toArray()) {
            const QJsonObject o = v.toObject();
            out.append(HwInfEventFunction{o.value(QLatin1String("name")).toString().toLatin1(),
                                          keyFromText(o.value(QLatin1String("key")).toString()),
                                          o.value(QLatin1String(kindName)).toInt()});
        }
    };
    events("timeFunctions", "kind", d.timeFunctions);
    events("inputFunctions", "flag", d.inputFunctions);
    return d;
}

} // namespace cfgtool
