#pragma once
// The network editor "Netzwerke", the comm-server dialog and the network overview page. The
// rules live in controllers/networks.h; these forms collect the input and show the results.
#include "controllers/networks.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tav {

class TTavTable;
class Tlistmove;

// The dialogs of other modules the network editor opens: the dial-entry dialog and the ZEL-Net
// choice, IP query, configuration and "IPG" query. Unset entries answer "cancelled".
struct TNetworkDialogHooks {
    std::function<bool(const QString& name)> editDialEntry;
    std::function<bool(TTavTable& networks, QString& server, QString& serial, QString& ip, bool showUsed,
                       bool& direct)>
        chooseZelNet;
    std::function<QByteArray(const QString& server, const QString& ip)> queryConfiguredIp;
    std::function<bool(const QString& server, const QString& serial, bool& dhcp, QString& ip)> queryZelNetIp;
    std::function<void(const QString& network, const QString& server, const QString& serial, QString& newIp,
                       bool dhcp, const QString& ip)>
        showZelNetConfig;
};
void SetNetworkDialogHooks(TNetworkDialogHooks hooks);

// "TAVComm-Verbindung einrichten": the comm server and a serial port of it that no other
// network uses.
class TFRPCConf : public QDialog {
    Q_OBJECT
public:
    TFRPCConf(TTavTable& networks, const QString& server, QWidget* parent = nullptr);
    QString Server() const;
    QString Port() const;
    // Rebuilds the port list for the server in ESvr (what entering CBoxPort does); false when
    // the server could not be asked.
    bool FillPorts();
    void LeaveServer(); // the check of leaving ESvr

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void accept() override;

private:
    TTavTable& m_networks;
    QLineEdit* m_server;
    QComboBox* m_port;
    QLabel* m_info;
};

bool ShowCommServerDialog(TTavTable& networks, QString& server, QString& port);

// "Netzwerke": the network editor.
class TfNetDlg : public QDialog, public INetworkChoices {
    Q_OBJECT
public:
    explicit TfNetDlg(QWidget* parent = nullptr);
    ~TfNetDlg() override;
    bool Open();
    TNetworkEditor& Editor() { return m_editor; }
    QListWidget* NetworkList() const { return m_list; }
    Tlistmove* Chooser() const { return m_chooser; }
    QString SelectedNetwork() const;
    void SelectNetwork(const QString& name);

    bool EditDialEntry(const QString& name) override;
    bool ChooseComPortForNetwork(TTavTable& networks, QString& port) override;
    bool ShowCommServerDialog(TTavTable& networks, QString& server, QString& port) override;
    bool ChooseZelNet(TTavTable& networks, QString& server, QString& serial, QString& ip, bool showUsed,
                      bool& direct) override;
    QByteArray QueryConfiguredIp(const QString& server, const QString& ip) override;
    bool QueryZelNetIp(const QString& server, const QString& serial, bool& dhcp, QString& ip) override;
    void ShowZelNetConfig(const QString& network, const QString& server, const QString& serial, QString& newIp,
                          bool dhcp, const QString& ip) override;

public slots:
    void accept() override;
    void reject() override;

private:
    void fillNetworks();
    void showNetwork();
    void created(const QString& name);

    TNetworkEditor m_editor;
    QListWidget* m_list;
    Tlistmove* m_chooser;
    QLabel* m_properties;
    QPushButton* m_modem;
    QPushButton* m_delete;
    QPushButton* m_edit;
    bool m_filling = false;
};

// Takes the dialog lock "Netzwerk", shows the editor; true after OK.
bool ShowNetworkDialog();

// "Übersicht Netzwerke": a page of the main window.
class TfNetworkInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TfNetworkInfo(QWidget* parent = nullptr);
    void Activate(); // lists all networks
    QListWidget* Networks() const { return m_networks; }
    QListWidget* Controllers() const { return m_controllers; }

private:
    void showControllers();
    QListWidget* m_networks;
    QListWidget* m_controllers;
};

} // namespace tav
