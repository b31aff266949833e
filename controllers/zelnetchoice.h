#pragma once
// The logic of the choice of a network interface ("Auswahl ZEL-Net "): the search through a
// comm server's computer, the list of found interfaces with their address mode and their usage
// in the network table, address changes that are verified when the dialog closes, the interface
// added by its address, and the renewal of an outdated LAN driver of the chosen interface.
#include "controllers/zelnet.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

namespace tav {

class TTavTable;

struct ZelNetRow {
    QString serial;
    QString ip;
    QString mode;  // "IP Ermittlung": "feste IP", "automatisch" or "----"
    int state = 0; // ZelNetUsage
};

class ZelNetChoice {
public:
    // Networks: the open network table; ShowUsed lists interfaces that are in use as well.
    ZelNetChoice(TTavTable& networks, bool showUsed);
    ~ZelNetChoice();

    // Searches through Server's computer (empty: this computer); the rows are kept and updated.
    // False when nothing was found (the rows are then unchanged).
    bool Search(const QString& server, bool extended);
    const QList<ZelNetRow>& Rows() const { return m_rows; }
    QString Server() const { return m_server; }
    // The usage text of a row, translated; empty for a free interface.
    QString InfoText(int row) const;

    // "IP ändern": asks, runs the address change and keeps the change pending. True when the
    // address changed.
    bool ChangeIp(int row);
    const QMap<QString, oip>& PendingChanges() const { return m_changes; }

    // "Hinzufügen": asks for an address and accepts the interface that answers there when the
    // network table does not use it. True when the dialog should close with it.
    bool AddByAddress();
    bool Direct() const { return m_direct; }

    // Closing: verifies the pending address changes (not after an added interface); with Ok the
    // chosen row must be free and its LAN driver is renewed when outdated. False keeps the dialog
    // open. Serial and Ip are then the chosen interface.
    bool Close(bool ok, int row);
    QString Serial() const { return m_serial; }
    QString Ip() const { return m_ip; }

private:
    tnetcommand& command(const QString& server);
    bool renewDriver(const ZelNetRow& row);

    TTavTable& m_networks;
    bool m_showUsed;
    std::unique_ptr<tnetcommand> m_command;
    QString m_server;
    QList<ZelNetRow> m_rows;
    QMap<QString, oip> m_changes;
    bool m_direct = false;
    QString m_serial;
    QString m_ip;
};

} // namespace tav
