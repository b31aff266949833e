#pragma once
// The dialogs of the network interfaces: the address change ("IP-Adresse eingeben"), the
// configuration of one interface ("Konfiguration ZEL-Net") and the address query
// ("Ermittle IP Adresse"). The rules live in controllers/zelnet.h; these forms collect input
// and show results.
#include "controllers/zelnet.h"
#include "foundation/forms/formbases.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tav {

class TOKPanel;

class TFIPChange : public TDlgForm {
    Q_OBJECT
public:
    explicit TFIPChange(QWidget* parent = nullptr);
    QLineEdit* eip;
    QLineEdit* emsk;
    QLineEdit* egw;
    TOKPanel* OKPanel;
    IpChangeInput Input() const;

private:
    bool m_checkFailed = false;
};

class Tfzelnetconfig : public TDlgForm {
    Q_OBJECT
public:
    Tfzelnetconfig(const QString& network, const QString& server, const QString& serial, bool dhcp, const QString& ip,
                   QWidget* parent = nullptr);
    QPushButton* bchange;
    QPushButton* bclose;
    QString NewIp;

private:
    void changeIp();
    QString m_network, m_server, m_serial, m_ip;
};

class Tfnetaddr : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfnetaddr(QWidget* parent = nullptr);
    QProgressBar* progress;
    QPushButton* bcancel;
    bool Cancelled = false;
};

// The address change dialog; true when the interface took the new address (NewIp).
bool ShowIpChangeDialog(tnetcommand& command, const QString& ip, const QString& serial, QString& newIp, bool flag);
void ShowZelNetConfig(const QString& network, const QString& server, const QString& serial, QString& newIp, bool dhcp,
                      const QString& ip);
// Asks until an address is known (true) or the user cancels (false, Ip empty).
bool QueryZelNetIp(const QString& server, const QString& serial, bool& dhcp, QString& ip);

// Makes ChangeZelNetIp show the address change dialog.
void InstallZelNetForms();

} // namespace tav
