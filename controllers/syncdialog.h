#pragma once
// The rules of the synchronisation dialog ("Steuerungsabgleich"): the options and the view kept
// in the settings, the pending-work list of one controller, one network or all controllers, the
// connection text, and the run that the dialog's OK starts.
#include "controllers/sync.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>

namespace tav {

class TTavTransaction;

// One list row.
struct otodo {
    QString zelId;
    int action = 0;
    int networkKind = -1;   // tblnetwork.localport, -1 without a network
    int rpcVersion = 0;     // comm-server interface version of the network
    int zelnetVersion = 0;  // ZEL-Net interface version of the network
    QString rpcServer;
    QString port;
    QDateTime listed;
};

// The connection of a row as shown above the list; red only for a port override.
struct TConnectionText {
    QString text;
    bool red = false;
    bool changeEnabled = true; // "Verbindung ändern..."
};

class TSyncDialogLogic {
public:
    enum View { SingleController = 0, SingleNetwork = 1, AllControllers = 2 };

    // protocolDialog: the list holds one protocol fetch per controller instead of the queue.
    explicit TSyncDialogLogic(bool protocolDialog = false);
    ~TSyncDialogLogic();
    TSyncDialogLogic(const TSyncDialogLogic&) = delete;
    TSyncDialogLogic& operator=(const TSyncDialogLogic&) = delete;

    // Runs the interface and comm-server checks that are due, reads the options and the view
    // from the settings, probes the collection lock (a running
    // protocol collector leaves the protocol fetch out) and fills the choice and the list.
    void Open();
    // Writes the options and the view back. Refused (false) while the run goes on. The dialog
    // keeps no transaction open while it waits: each fill of the choice and the list reads in a
    // read-only transaction of its own.
    bool Close(bool ok);

    bool IsSyncDialog() const { return !m_protocolDialog; }
    // Options.
    bool alwaysSendClock = true;  // "PC-Zeit immer übertragen"
    bool fetchProtocols = false;  // "Protokolle abholen"
    bool serialInit = false;      // "Ersteinrichtung mit Seriennummer"
    bool detailedLog = false;     // "Fehlerprotokoll detailiert"
    bool ProtocolOptionEnabled() const { return m_protocolEnabled; }
    bool ViewEnabled() const { return m_viewEnabled; }

    View view() const { return m_view; }
    // Changes the view; fills the choice (first entry chosen) and the list.
    void SetView(View view);
    // The controllers (single controller) or networks (single network) to choose from.
    QStringList Choices() const { return m_choices; }
    int ChosenIndex() const { return m_chosen; }
    void Choose(int index);
    void SetFetchProtocols(bool on);

    // The serial port used instead of the networks; empty for none. Lists again.
    QString PortOverride() const { return m_portOverride; }
    void SetPortOverride(const QString& port);

    // Fills the list for the current view and choice.
    void Refill();
    const QList<otodo>& Rows() const { return m_rows; }
    // Controller id | translated action name | listing date and time.
    static QString RowText(const otodo& row);
    // A row on a network whose interface version does not match (the run's rule, see sync.h).
    static bool WrongVersion(const otodo& row);
    TConnectionText Connection() const;
    bool OkEnabled() const { return !m_rows.isEmpty(); }

    // Runs the synchronisation over the rows in list order. The run's windows process pending
    // events, so the dialog may call again while it goes on: such a call starts nothing (false).
    bool Run(TSyncOptions options = TSyncOptions(), int userId = -1);
    bool Running() const { return m_running; }

private:
    class ReadScope;
    void listController(const QString& zelId);
    void listNetwork(const QString& zoneId);
    void listAll();
    void addRows(const QString& sql, const QString& param, const QString& value);
    void addRow(const otodo& row);
    void addProtocolRow(const otodo& like);
    bool protocolRows() const { return fetchProtocols && !m_protocolDialog; }

    bool m_protocolDialog;
    bool m_protocolEnabled = true;
    bool m_viewEnabled = true;
    View m_view = SingleController;
    QStringList m_choices;
    int m_chosen = -1;
    QString m_portOverride;
    QList<otodo> m_rows;
    std::unique_ptr<TTavTransaction> m_transaction; // the fill's read-only transaction while a fill runs
    bool m_running = false;
};

} // namespace tav
