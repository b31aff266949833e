/*
 * Builds the windows for maintaining networks: a comm-server dialog, the network editor and an
 * overview page. The editor dialog hands each click to its editor object and is itself the
 * interface through which that object asks for further input, so control can go from button to
 * editor and back into the dialog's own methods. These answer from functions of this program or
 * from a process-wide set of hooks. After a network is created, edited or deleted, the lists are
 * read again from the editor rather than patched. Open must succeed before the editor dialog is
 * run, and closing it ends in the editor's Ok or Cancel.
 */
#include "controllers/forms/fnetworks.h"

#include "controllers/sysinfo.h"
#include "foundation/database.h"
#include "foundation/dialoghelpers.h"
#include "foundation/filehelpers.h"
#include "foundation/forms/listmove.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/rightshandler.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

namespace {

// One set for the whole process, shared by all editor dialogs. Its entries are empty until
// SetNetworkDialogHooks runs.
TNetworkDialogHooks g_hooks;

// The literals contain umlauts, so they must be read as UTF-8 to match the texts being translated.
QString tr(const char* text) { return TranslateText(QString::fromUtf8(text)); }

// Only the text is translated. The object name stays the same in every language, so the button can
// be found by it.
QPushButton* netButton(const char* text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(tr(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// OK and Cancel on the right of a row.
QHBoxLayout* okCancel(QDialog* dlg)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = netButton("OK", "BtnOK", dlg);
    auto* cancel = netButton("Abbrechen", "BtnCancel", dlg);
    ok->setDefault(true);
    // accept and reject are virtual: the click runs the override of the dialog passed in, such as
    // the port check of TFRPCConf or the editor's Ok in TfNetDlg.
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

} // namespace

// Replaces the whole set. An entry left empty in the new set is unset afterwards, even if it was
// filled before.
void SetNetworkDialogHooks(TNetworkDialogHooks hooks) { g_hooks = std::move(hooks); }

// ---- comm-server dialog ------------------------------------------------------------------------

TFRPCConf::TFRPCConf(TTavTable& networks, const QString& server, QWidget* parent)
    : QDialog(parent)
    , m_networks(networks)
{
    setObjectName(QStringLiteral("FRPCConf"));
    setWindowTitle(tr("TAVComm-Verbindung einrichten"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("TAVComm Server"), this));
    auto* serverRow = new QHBoxLayout;
    m_server = new QLineEdit(CommServerStartName(server), this);
    m_server->setObjectName(QStringLiteral("ESvr"));
    auto* browse = netButton("...", "BtnBrowse", this);
    serverRow->addWidget(m_server);
    serverRow->addWidget(browse);
    layout->addLayout(serverRow);
    layout->addWidget(new QLabel(tr("Serielle Schnitstelle"), this));
    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("CBoxPort"));
    layout->addWidget(m_port);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("LInfo"));
    layout->addWidget(m_info);
    layout->addLayout(okCancel(this));

    // Focus changes of the two fields reach eventFilter only through these filters. They start the
    // server check and the port query without a button.
    m_server->installEventFilter(this);
    m_port->installEventFilter(this);
    connect(browse, &QPushButton::clicked, this, [this]() {
        const QString name = BrowseForComputer(QStringLiteral("Auswahl TavComm Server"));
        if (!name.isEmpty())
            m_server->setText(name);
    });
}

QString TFRPCConf::Server() const { return m_server->text().trimmed(); }
QString TFRPCConf::Port() const { return m_port->currentText(); }

// Only gives a hint. The text and the focus stay as they are, and the name is not refused here.
void TFRPCConf::LeaveServer()
{
    if (IsLocalhostName(m_server->text()))
        ShowInfo(LocalhostHint(), GetComputerNameUpper());
}

bool TFRPCConf::FillPorts()
{
    // Emptied before the query, so that a server that does not answer leaves no ports of an
    // earlier one. With the box empty, accept() keeps the dialog open.
    m_port->clear();
    m_info->setText(tr("Suche TAVComm-Server") + QLatin1Char(' ') + Server());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList ports;
    const bool ok = QueryServerComPorts(Server(), ports);
    QApplication::restoreOverrideCursor();
    m_info->clear();
    if (!ok) {
        // Back to the server field, so the name can be corrected. Entering the port box again then
        // repeats the query.
        m_server->setFocus();
        return false;
    }
    // The first item added to the empty box becomes the current one, so a free port is
    // preselected. If the server answers but no port is free, the box stays empty and the result
    // is still true.
    m_port->addItems(FreeServerComPorts(m_networks, Server(), ports));
    return true;
}

bool TFRPCConf::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_server && event->type() == QEvent::FocusOut)
        LeaveServer();
    else if (watched == m_port && event->type() == QEvent::FocusIn)
        FillPorts();
    // The event is passed on to the base class and not swallowed, so the field still does its own
    // focus handling.
    return QDialog::eventFilter(watched, event);
}

void TFRPCConf::accept()
{
    if (Port().isEmpty())
        return; // a port is required
    QDialog::accept();
}

// The server goes in as the start value and comes out as the choice. After a cancel both strings
// are empty, so a caller that needs the old values must keep a copy.
bool ShowCommServerDialog(TTavTable& networks, QString& server, QString& port)
{
    TFRPCConf dlg(networks, server);
    if (dlg.exec() != QDialog::Accepted) {
        server.clear();
        port.clear();
        return false;
    }
    server = dlg.Server();
    port = dlg.Port();
    return true;
}

// ---- network editor ------------------------------------------------------------------------------

TfNetDlg::TfNetDlg(QWidget* parent)
    : QDialog(parent)
    , m_editor(*this)
{
    setObjectName(QStringLiteral("fNetDlg"));
    setWindowTitle(tr("Netzwerke"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("Lboxnet"));
    left->addWidget(m_list);
    auto* newModem = netButton("Neue DFÜ Verbindung", "BtnNewModem", this);
    auto* newDirect = netButton("Neue direkte Verbindung", "BtnNewDirect", this);
    auto* newComm = netButton("Neue TAVComm Verbindung", "BtnNewComm", this);
    auto* newZel = netButton("Neue ZEL Net Verbindung", "BtnNewZelNet", this);
    // Kept as a member because Open() enables it or not. The other three buttons for new
    // connections are always available.
    m_modem = newModem;
    m_edit = netButton("Bearbeiten..", "BtnEdit", this);
    m_delete = netButton("Löschen", "BtnDelete", this);
    for (QPushButton* b : {newModem, newDirect, newComm, newZel, m_edit, m_delete})
        left->addWidget(b);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    m_chooser = new Tlistmove(this);
    m_chooser->setObjectName(QStringLiteral("listmove"));
    m_chooser->setMinimumSize(600, 300);
    m_chooser->SetMultiCol(true);
    m_chooser->Loaded();
    m_chooser->AddSourceColumn(tr("Steuerungen verfügbar"), 200);
    m_chooser->AddSourceColumn(tr("Addresse"), 60);
    m_chooser->AddDestColumn(tr("Steuerungen vergeben"), 200);
    m_chooser->AddDestColumn(tr("Addresse"), 60);
    right->addWidget(m_chooser);
    auto* group = new QGroupBox(tr("Eigenschaften"), this);
    group->setObjectName(QStringLiteral("GBoxProperties"));
    auto* groupLayout = new QVBoxLayout(group);
    m_properties = new QLabel(group);
    m_properties->setObjectName(QStringLiteral("LProperties"));
    // Room for the longest description (four lines) before any network is chosen.
    m_properties->setMinimumHeight(4 * m_properties->fontMetrics().lineSpacing());
    // A label centres its text vertically by default. With room for four lines, a shorter
    // description would otherwise move up and down from network to network.
    m_properties->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    groupLayout->addWidget(m_properties);
    right->addWidget(group);
    right->addLayout(okCancel(this));
    layout->addLayout(right);

    // The network is looked up at the moment of the move, not when the callback is set, so the
    // controller goes to the one selected then. MoveOut needs no network, only the item.
    m_chooser->OnAddItem = [this](QString& item) { return m_editor.MoveIn(item, SelectedNetwork()); };
    m_chooser->OnDelItem = [this](QString& item) { return m_editor.MoveOut(item); };
    // The selection, not the current row, names the network: a mouse click makes the row current
    // before it selects it, the arrow keys do both at once.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this]() {
        // Clearing and filling the list can change the selection too. fillNetworks sets the flag
        // for that time and calls showNetwork once at the end.
        if (!m_filling)
            showNetwork();
    });
    connect(newModem, &QPushButton::clicked, this, [this]() { created(m_editor.NewModem()); });
    connect(newDirect, &QPushButton::clicked, this, [this]() { created(m_editor.NewDirect()); });
    connect(newComm, &QPushButton::clicked, this, [this]() { created(m_editor.NewCommServer()); });
    connect(newZel, &QPushButton::clicked, this, [this]() { created(m_editor.NewZelNet()); });
    connect(m_edit, &QPushButton::clicked, this, [this]() {
        // The name is taken before the refill, which drops the selection, and is used afterwards
        // to select the same network again.
        const QString net = SelectedNetwork();
        if (net.isEmpty())
            return;
        m_editor.Edit(net);
        fillNetworks();
        SelectNetwork(net);
    });
    // The list is refilled only if the editor deleted something. Afterwards no network is
    // selected, so Delete and Edit are disabled until the next choice.
    connect(m_delete, &QPushButton::clicked, this, [this]() {
        if (m_editor.Delete(SelectedNetwork()))
            fillNetworks();
    });
}

TfNetDlg::~TfNetDlg() = default;

// After false nothing has been filled and the dialog must not be run; ShowNetworkDialog then skips
// exec.
bool TfNetDlg::Open()
{
    if (!m_editor.Open())
        return false;
    m_modem->setEnabled(m_editor.ModemAllowed());
    fillNetworks();
    return true;
}

void TfNetDlg::fillNetworks()
{
    m_filling = true;
    m_list->clear();
    m_list->addItems(m_editor.NetworkNames());
    // No network is preselected: showNetwork below then empties the properties and disables the
    // chooser.
    m_list->setCurrentRow(-1);
    m_filling = false;
    showNetwork();
}

// An empty string means that no network is selected; showNetwork and the Edit button rely on this.
QString TfNetDlg::SelectedNetwork() const
{
    const QListWidgetItem* item = m_list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

void TfNetDlg::SelectNetwork(const QString& name)
{
    const auto found = m_list->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        m_list->setCurrentItem(found.first());
    // Called even if the selection did not change: selecting the item that is already current
    // sends no signal, yet its data may be new. An unknown name leaves the selection as it was.
    showNetwork();
}

void TfNetDlg::showNetwork()
{
    const QString net = SelectedNetwork();
    const bool selected = !net.isEmpty();
    m_chooser->setEnabled(selected);
    m_delete->setEnabled(selected);
    m_edit->setEnabled(selected);
    m_chooser->ClearSource();
    m_chooser->ClearDest();
    // The free controllers are listed without a selected network too, but the chooser is disabled
    // then and nothing can be moved.
    for (const QString& item : m_editor.Controllers(NoNet))
        m_chooser->AddSourceItem(item);
    if (selected)
        for (const QString& item : m_editor.Controllers(net))
            m_chooser->AddDestItem(item);
    m_properties->setText(selected ? m_editor.Properties(net).join(QLatin1Char('\n')) : QString());
}

// Common end of the four buttons for new connections. An empty name means that no network came
// about, and the lists stay untouched.
void TfNetDlg::created(const QString& name)
{
    if (name.isEmpty())
        return;
    fillNetworks();
    SelectNetwork(name);
}

// This and the other hook methods test the entry first, because calling an empty std::function
// throws.
bool TfNetDlg::EditDialEntry(const QString& name)
{
    return g_hooks.editDialEntry && g_hooks.editDialEntry(name);
}

bool TfNetDlg::ChooseComPortForNetwork(TTavTable& networks, QString& port)
{
    // The qualification is needed: without it the name would find this method itself and recurse
    // without end. The same holds for the comm-server dialog below.
    return tav::ChooseComPortForNetwork(networks, port);
}

bool TfNetDlg::ShowCommServerDialog(TTavTable& networks, QString& server, QString& port)
{
    return tav::ShowCommServerDialog(networks, server, port);
}

bool TfNetDlg::ChooseZelNet(TTavTable& networks, QString& server, QString& serial, QString& ip, bool showUsed,
                            bool& direct)
{
    return g_hooks.chooseZelNet && g_hooks.chooseZelNet(networks, server, serial, ip, showUsed, direct);
}

QByteArray TfNetDlg::QueryConfiguredIp(const QString& server, const QString& ip)
{
    // There is no success flag here, so an empty array is the answer without a hook.
    return g_hooks.queryConfiguredIp ? g_hooks.queryConfiguredIp(server, ip) : QByteArray();
}

bool TfNetDlg::QueryZelNetIp(const QString& server, const QString& serial, bool& dhcp, QString& ip)
{
    return g_hooks.queryZelNetIp && g_hooks.queryZelNetIp(server, serial, dhcp, ip);
}

void TfNetDlg::ShowZelNetConfig(const QString& network, const QString& server, const QString& serial,
                                QString& newIp, bool dhcp, const QString& ip)
{
    // Cleared first, so the caller gets no old address back when the hook is unset or does not
    // write one.
    newIp.clear();
    if (g_hooks.showZelNetConfig)
        g_hooks.showZelNetConfig(network, server, serial, newIp, dhcp, ip);
}

// If Ok() fails, the dialog closes as rejected and ShowNetworkDialog returns false. The base class
// is called directly, because the own reject() would also run the editor's Cancel().
void TfNetDlg::accept()
{
    if (m_editor.Ok())
        QDialog::accept();
    else
        QDialog::reject();
}

// Escape and the window's close button arrive here as well, so they cancel the editor just like
// the Cancel button.
void TfNetDlg::reject()
{
    m_editor.Cancel();
    QDialog::reject();
}

bool ShowNetworkDialog()
{
    const QString lock = QStringLiteral("Netzwerk");
    if (!LockDialog(lock))
        return false;
    bool ok = false;
    {
        // Covers construction and loading. It is taken back before exec, otherwise the user would
        // work under the wait cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TfNetDlg dlg;
        const bool opened = dlg.Open();
        QApplication::restoreOverrideCursor();
        if (opened)
            ok = dlg.exec() == QDialog::Accepted;
    }
    // The inner block has already destroyed the dialog and its editor, so the lock is given up
    // only when nothing of them is left.
    UnlockDialog(lock);
    return ok;
}

// ---- overview page ---------------------------------------------------------------------------

TfNetworkInfo::TfNetworkInfo(QWidget* parent)
    : TInfoPage(tr("Übersicht Netzwerke"), QStringLiteral("Verwaltung Steuerung"), parent)
{
    setObjectName(QStringLiteral("fNetworkInfo"));
    m_networks = AddList(tr("Netzwerke"), QStringLiteral("LBoxNetworks"));
    m_controllers = AddList(tr("Steuerungen"), QStringLiteral("LBoxControllers"));
    connect(m_networks, &QListWidget::currentRowChanged, this, [this]() { showControllers(); });
    // The page is read again whatever the result of the dialog, so the answer is not looked at.
    OnEdit = [this] {
        ShowNetworkDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void TfNetworkInfo::Activate()
{
    // If the networks cannot be read, controllers of an earlier network must not stay beside the
    // failed list.
    if (!FillList(m_networks, [this] { m_networks->addItems(NetworkZoneIds()); })) {
        m_controllers->clear();
        return;
    }
    showControllers();
}

void TfNetworkInfo::showControllers()
{
    // Cleared before the checks, so an empty network list or a line that is no network leaves no
    // controllers on show.
    m_controllers->clear();
    const QListWidgetItem* item = m_networks->currentItem();
    // The line that says the networks could not be read is no network.
    if (item && (item->flags() & Qt::ItemIsSelectable))
        FillList(m_controllers, [&] { m_controllers->addItems(NetworkControllerIds(item->text())); });
}

} // namespace tav
