#include "controllers/forms/fzelnetchoice.h"

#include "controllers/netchecks.h"
#include "foundation/dialoghelpers.h"
#include "foundation/filehelpers.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

Tfzelnet::Tfzelnet(TTavTable& networks, const QString& server, bool showUsed, QWidget* parent)
    : TDlgForm(parent), m_choice(networks, showUsed) {
    setObjectName(QStringLiteral("fzelnet"));
    setWindowTitle(QStringLiteral("Auswahl ZEL-Net "));
    auto* main = new QVBoxLayout(this);

    auto* serverRow = new QHBoxLayout();
    serverRow->addWidget(new TSLabel(QStringLiteral("TAVComm-Server"), this));
    esvr = new QLineEdit(this);
    esvr->setObjectName(QStringLiteral("esvr"));
    esvr->installEventFilter(this);
    bsvr = new QPushButton(QStringLiteral(".."), this);
    bsvr->setObjectName(QStringLiteral("bsvr"));
    serverRow->addWidget(esvr);
    serverRow->addWidget(bsvr);
    main->addLayout(serverRow);

    main->addWidget(new TSLabel(QStringLiteral("gefundene ZEL-Net"), this));
    boxnet = new QTreeWidget(this);
    boxnet->setObjectName(QStringLiteral("boxnet"));
    boxnet->setRootIsDecorated(false);
    boxnet->setHeaderLabels({TranslateText(QStringLiteral("Seriennr.")), TranslateText(QStringLiteral("IP Adresse")),
                             TranslateText(QStringLiteral("IP Ermittlung"))});
    boxnet->setColumnWidth(0, 70);
    boxnet->setColumnWidth(1, 100);
    boxnet->header()->setStretchLastSection(true);
    main->addWidget(boxnet);

    cboldisenet = new TSCheckBox(QStringLiteral("erweiterte Suche"), this);
    cboldisenet->setObjectName(QStringLiteral("cboldisenet"));
    main->addWidget(cboldisenet);
    linfo = new QLabel(this);
    linfo->setObjectName(QStringLiteral("linfo"));
    main->addWidget(linfo);

    auto* buttons = new QHBoxLayout();
    bsearch = new TStdBtn(QStringLiteral("Suche"), this);
    bsearch->setObjectName(QStringLiteral("bsearch"));
    bchange = new TStdBtn(QStringLiteral("IP ändern"), this);
    bchange->setObjectName(QStringLiteral("bchange"));
    badd = new TStdBtn(QStringLiteral("Hinzufügen"), this);
    badd->setObjectName(QStringLiteral("badd"));
    buttons->addWidget(bsearch);
    buttons->addWidget(bchange);
    buttons->addWidget(badd);
    buttons->addStretch();
    main->addLayout(buttons);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);

    bchange->setVisible(false);
    OKPanel->SetEnableOK(false);

    connect(bsvr, &QPushButton::clicked, this, [this] {
        const QString name = BrowseForComputer(QStringLiteral("Auswahl TavComm Server"));
        if (!name.isEmpty()) {
            esvr->setText(name);
            ServerLeft();
        }
    });
    connect(esvr, &QLineEdit::editingFinished, this, [this] { ServerLeft(); });
    connect(bsearch, &QPushButton::clicked, this, [this] { Search(); });
    connect(boxnet, &QTreeWidget::currentItemChanged, this,
            [this] { linfo->setText(m_choice.InfoText(selectedRow())); });
    connect(bchange, &QPushButton::clicked, this, [this] {
        if (m_choice.ChangeIp(selectedRow()))
            fillList();
    });
    connect(badd, &QPushButton::clicked, this, [this] {
        if (m_choice.AddByAddress())
            accept();
    });
    OKPanel->ClickOK = [this](QObject*) { m_keepOpen = !m_choice.Close(true, selectedRow()); };
    OKPanel->ClickKO = [this](QObject*) {
        m_keepOpen = false;
        m_choice.Close(false, -1);
    };
    OnCloseQuery = [this] {
        if (ModalResult() != QDialog::Accepted || !m_keepOpen)
            return true;
        m_keepOpen = false;
        return false;
    };

    QString name = server.trimmed().isEmpty() ? GetComputerNameUpper() : server.trimmed();
    if (TestCommServer(name, false) != CommServerOk)
        name.clear();
    esvr->setText(name);
    resize(360, 380);
}

bool Tfzelnet::eventFilter(QObject* watched, QEvent* e) {
    if (watched == esvr && e->type() == QEvent::FocusIn) {
        boxnet->clear();
        OKPanel->SetEnableOK(false);
    }
    return TDlgForm::eventFilter(watched, e);
}

void Tfzelnet::ServerLeft() {
    boxnet->clear();
    const QString name = esvr->text().trimmed();
    linfo->setText(TranslateText(QStringLiteral("Suche TAVComm-Server")) + QLatin1Char(' ') + name);
    if (TestCommServer(name, false) != CommServerOk) {
        ShowWarning(QStringLiteral("kann TavComm-Server % nicht finden"), name);
        return;
    }
    Search();
}

void Tfzelnet::setBusy(bool busy) {
    for (QWidget* w : {static_cast<QWidget*>(bsearch), static_cast<QWidget*>(bchange), static_cast<QWidget*>(badd),
                       static_cast<QWidget*>(OKPanel)})
        w->setEnabled(!busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Tfzelnet::Search() {
    linfo->setText(TranslateText(QStringLiteral("Suche ZEL-Net...")));
    setBusy(true);
    if (esvr->text().trimmed().isEmpty())
        esvr->setText(GetComputerNameUpper());
    const bool found = m_choice.Search(esvr->text(), cboldisenet->isChecked());
    setBusy(false);
    fillList();
    linfo->setText(found ? m_choice.InfoText(selectedRow()) : TranslateText(QStringLiteral("Keine ZEL-Net gefunden")));
}

void Tfzelnet::fillList() {
    const int keep = qMax(0, selectedRow());
    boxnet->clear();
    const QIcon used = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const ZelNetRow& r : m_choice.Rows()) {
        auto* item = new QTreeWidgetItem(boxnet, {r.serial, r.ip, TranslateText(r.mode)});
        if (r.state != UsageFree)
            item->setIcon(0, used);
    }
    const bool any = boxnet->topLevelItemCount() > 0;
    OKPanel->SetEnableOK(any);
    bchange->setVisible(any);
    if (any)
        boxnet->setCurrentItem(boxnet->topLevelItem(qMin(keep, boxnet->topLevelItemCount() - 1)));
}

int Tfzelnet::selectedRow() const {
    QTreeWidgetItem* item = boxnet->currentItem();
    return item ? boxnet->indexOfTopLevelItem(item) : -1;
}

bool ChooseZelNet(TTavTable& networks, QString& server, QString& serial, QString& ip, bool showUsed, bool& direct) {
    Tfzelnet dlg(networks, server, showUsed);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    server = dlg.esvr->text();
    serial = dlg.Choice().Serial();
    ip = dlg.Choice().Ip();
    direct = dlg.Choice().Direct();
    return true;
}

} // namespace tav
