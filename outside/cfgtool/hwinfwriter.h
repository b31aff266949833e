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

// The controller the tool describes when no script says otherwise ("Neu" out of the box, and the
// demo's controllers): one door, gate 0 named after the controller, with the readers "Leser 1" to
// "Leser 4" on its four lines and the key function "Zutritt" (id 1: attribute 1, open the door,
// at every line).
HwInfDescription DefaultHwInf(const QByteArray& controllerName);
constexpr quint16 DefaultAccessFunctionId = 1;

// The tool's answer without a script: the files of a new configuration that are not in the
// folder yet (hw.inf of DefaultHwInf, hw.cfg with the name and a new synchronisation id, snc.sta
// with the same id); files the controller has already are kept. False with the reason in error.
bool WriteDefaultConfiguration(const QString& folder, const QByteArray& controllerName, QString* error = nullptr);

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
