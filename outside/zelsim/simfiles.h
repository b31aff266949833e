#pragma once
// The controller files the simulator understands, in the format of the file library
// (outside/tavapifile): what it does with a file the suite wrote, and the status files it
// makes fresh when the suite reads them.
#include <QByteArray>
#include <QString>
#include <optional>

namespace zelsim {

class Model;
struct Controller;

// A file arrived completely; acts on it and records the transfer status (TRA.STA).
void ProcessWrittenFile(Model& model, Controller& c, const QString& name, const QByteArray& data);
// The content of a file the controller makes itself (HW.STA, RTC.STA, SNC.STA, TRA.STA,
// EVT.STA, EVT.REP, key.sta, HW.INF when none was stored), or nothing for other names.
std::optional<QByteArray> GeneratedFile(Model& model, Controller& c, const QString& name);
// Whether the controller's key table admits the key at the line (0..3) now: the key's first
// record holds at least one attribute of the line, and the line's time model (255: none, no
// time limit) admits the controller's clock. A blocked key (time model 0, no attributes) is refused.
// A refusal says why: "no key table", "unknown key", "no function at line <n>" or "outside time
// model <m>" (m the table's number of the line's time model).
struct KeyDecision {
    bool granted = false;
    QString reason; // empty when granted
};
KeyDecision DecideKey(Model& model, const Controller& c, int line, const QByteArray& key);

} // namespace zelsim
