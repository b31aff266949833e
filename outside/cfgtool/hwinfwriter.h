#pragma once
// The hardware description HW.INF as the configuration tool writes it, through the file library
// (TavOpenFile / TavFileAddRecord). The tool stand-in and the tests' fixtures share this writer,
// so both produce the same bytes.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace cfgtool {

struct HwInfKeyFunction {
    QByteArray name;
    quint16 id = 0;
    std::array<quint8, 16> exclusions{};
    // Per line 0 to 3 the eight attributes as the tool writes them: 32-bit values whose low
    // byte is 0 or 1 (the other bytes are not read).
    std::array<std::array<quint32, 8>, 4> attributes{};
};

struct HwInfGate {
    int sector = 0;        // 0 to 7
    qint32 present = 1;    // the sector's present field
    QByteArray name;
    std::array<QByteArray, 4> lines; // empty: line not used
    QList<HwInfKeyFunction> functions;
};

// A time function (kind: 0 interval, 1 entry, 2 exit) or an input-port function (kind = flag).
struct HwInfEventFunction {
    QByteArray name;
    std::array<quint8, 8> key{};
    qint32 kind = 0;
};

struct HwInfDescription {
    QList<HwInfGate> gates;
    QList<HwInfEventFunction> timeFunctions;
    QList<HwInfEventFunction> inputFunctions;
};

// Writes the file (replacing it). False with the reason in error when the library refused.
bool WriteHwInf(const QString& path, const HwInfDescription& description, QString* error = nullptr);

// The description from the tool script's JSON:
//   {"gates": [{"sector": 0, "name": "Tor", "lines": ["L1", "", ...], "present": 1,
//               "functions": [{"name": "F", "id": 1, "exclusions": [1, 0, ...],
//                              "attributes": [[1, 0, ...], ...]}]}],
//    "timeFunctions": [{"name": "T", "key": "161001...", "kind": 0}],
//    "inputFunctions": [{"name": "I", "key": "...", "flag": 1}]}
// Keys are 24-digit texts (three decimal digits per byte).
HwInfDescription HwInfFromJson(const QJsonObject& object);

} // namespace cfgtool
