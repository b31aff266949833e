#include "controllers/forms/fzelnet.h"

#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

namespace {

const QString kStopPrograms = QStringLiteral(
    "Zum Ändern der IP müssen alle anderen % Programme beendet sein.|Haben Sie alle anderen % Programme beendet?");

} // namespace

// ---------------------------------------------------------------- address change

TFIPChange::TFIPChange(QWidget* parent) : TDlgForm(parent) {
    setObjectName(QStringLiteral("FIPChange"));
    setWindowTitle(QStringLiteral("IP-Adresse eingeben"));
    auto* main = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    eip = new QLineEdit(this);
    eip->setObjectName(QStringLiteral("eip"));
    emsk = new QLineEdit(this);
    emsk->setObjectName(QStringLiteral("emsk"));
    egw = new QLineEdit(this);
    egw->setObjectName(QStringLiteral("egw"));
    form->addRow(new TSLabel(QStringLiteral("IP-Adresse"), this), eip);
    form->addRow(new TSLabel(QStringLiteral("Netzwerkmaske"), this), emsk);
    form->addRow(new TSLabel(QStringLiteral("Gateway"), this), egw);
    main->addLayout(form);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);
    OKPanel->ClickOK = [this](QObject*) {
        const IpChangeCheck check = CheckIpChangeInput(Input());
        m_checkFailed = !check.ok;
        if (check.ok)
            return;
        QLineEdit* fields[] = {eip, emsk, egw};
        if (check.focus >= 0)
            fields[check.focus]->setFocus();
        if (!check.templ.isEmpty())
            ShowWarning(check.templ, check.args);
    };
    OKPanel->ClickKO = [this](QObject*) { m_checkFailed = false; };
    OnCloseQuery = [this] {
        if (ModalResult() != QDialog::Accepted || !m_checkFailed)
            return true;
        m_checkFailed = false;
        return false;
    };
    resize(300, 160);
}

IpChangeInput TFIPChange::Input() const { return {eip->text(), emsk->text(), egw->text()}; }

bool ShowIpChangeDialog(tnetcommand& command, const QString& ip, const QString& serial, QString& newIp, bool) {
    TFIPChange dlg;
    dlg.emsk->setText(command.AdapterMask());
    dlg.egw->setText(command.AdapterGateway());
    if (dlg.exec() != QDialog::Accepted)
        return false;
    DebugTrace(QStringLiteral("%"), TranslateText(QStringLiteral("Ändere IP-Adresse")));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = RunIpChange(command, ip, serial, dlg.Input(), newIp);
    QApplication::restoreOverrideCursor();
    return ok;
}

// ---------------------------------------------------------------- configuration of one interface

Tfzelnetconfig::Tfzelnetconfig(const QString& network, const QString& server, const QString& serial, bool dhcp,
                               const QString& ip, QWidget* parent)
    : TDlgForm(parent), m_network(network), m_server(server), m_serial(serial), m_ip(ip) {
    setObjectName(QStringLiteral("fzelnetconfig"));
    setWindowTitle(QStringLiteral("Konfiguration ZEL-Net"));
    auto* main = new QVBoxLayout(this);
    auto* grid = new QGridLayout();
    const QStringList headings{QStringLiteral("Netzwerk"), QStringLiteral("TavComm Server"),
                               QStringLiteral("Seriennummer"), QStringLiteral("IP-Adresse"),
                               QStringLiteral("IP-Ermittlung")};
    const QStringList values{network, server, serial, ip,
                             TranslateText(dhcp ? QStringLiteral("automatisch") : QStringLiteral("feste IP"))};
    for (int i = 0; i < headings.size(); ++i) {
        auto* heading = new QLabel(TranslateText(headings[i]) + QStringLiteral(" :"), this);
        auto* value = new QLabel(values[i], this);
        value->setObjectName(QStringLiteral("lvalue%1").arg(i));
        grid->addWidget(heading, i, 0);
        grid->addWidget(value, i, 1);
    }
    main->addLayout(grid);
    auto* buttons = new QHBoxLayout();
    bchange = new TStdBtn(QStringLiteral("IP ändern"), this);
    bchange->setObjectName(QStringLiteral("bchange"));
    bclose = new TStdBtn(QStringLiteral("Schliessen"), this);
    bclose->setObjectName(QStringLiteral("bclose"));
    buttons->addStretch();
    buttons->addWidget(bchange);
    buttons->addWidget(bclose);
    main->addLayout(buttons);
    connect(bchange, &QPushButton::clicked, this, [this] { changeIp(); });
    connect(bclose, &QPushButton::clicked, this, [this] { reject(); });
    resize(340, 200);
}

void Tfzelnetconfig::changeIp() {
    if (!AskQuestion(kStopPrograms, QStringLiteral("Tavik|Tavik")))
        return;
    tnetcommand command(m_server);
    QString newIp;
    if (!ChangeZelNetIp(command, m_ip, m_serial, newIp, false))
        return;
    StoreNetworkAddress(m_network, newIp);
    NewIp = newIp;
    accept();
}

void ShowZelNetConfig(const QString& network, const QString& server, const QString& serial, QString& newIp, bool dhcp,
                      const QString& ip) {
    Tfzelnetconfig dlg(network, server, serial, dhcp, ip);
    dlg.exec();
    newIp = dlg.NewIp;
}

// ---------------------------------------------------------------- address query

Tfnetaddr::Tfnetaddr(QWidget* parent) : TDlgForm(parent) {
    setObjectName(QStringLiteral("fnetaddr"));
    setWindowTitle(QStringLiteral("Ermittle IP Adresse"));
    auto* main = new QVBoxLayout(this);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 10);
    progress->setValue(0);
    main->addWidget(progress);
    bcancel = new TStdBtn(QStringLiteral("Abbrechen"), this);
    bcancel->setObjectName(QStringLiteral("bcancel"));
    main->addWidget(bcancel, 0, Qt::AlignRight);
    connect(bcancel, &QPushButton::clicked, this, [this] { Cancelled = true; });
    resize(300, 90);
}

bool QueryZelNetIp(const QString& server, const QString& serial, bool& dhcp, QString& ip) {
    Tfnetaddr dlg;
    dlg.show();
    ip.clear();
    bool known = false;
    while (!known && !dlg.Cancelled) {
        const int next = dlg.progress->value() + 1;
        dlg.progress->setValue(next > 10 ? 0 : next);
        known = QueryZelNetIpOnce(server, serial, dhcp, ip);
        QApplication::processEvents();
    }
    dlg.hide();
    return known;
}

void InstallZelNetForms() { SetIpChangeDialog(&ShowIpChangeDialog); }

} // namespace tav
