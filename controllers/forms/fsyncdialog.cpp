/*
 * Shows the pending work for the controllers and runs the transfer, as one form with two variants
 * chosen by a flag. The decisions lie in a logic object: a handler passes the input to it and then
 * calls refresh, which writes the logic's state into the controls. The logic is opened in the
 * constructor and closed once, by done or, if that never ran, by the destructor. OK runs the
 * transfer while the dialog is still open, and until it ends the dialog can be neither confirmed
 * again nor closed.
 */
#include "controllers/forms/fsyncdialog.h"

#include "controllers/sysinfo.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

Tftododlg::Tftododlg(bool protocolDialog, QWidget* parent) : TSizeForm(parent), m_logic(protocolDialog)
{
    setObjectName(protocolDialog ? QStringLiteral("fProtDlg") : QStringLiteral("ftododlg"));
    setWindowTitle(QStringLiteral("Steuerungsabgleich")); // translated when the form is loaded
    auto* layout = new QVBoxLayout(this);
    auto* header = new QLabel(TranslateText(QStringLiteral("Abgleich Steuerungen")), this);
    header->setObjectName(QStringLiteral("Header"));
    layout->addWidget(header);
    auto* radioBox = new QGroupBox(this);
    radioBox->setObjectName(QStringLiteral("RadioGroup1"));
    auto* radioLayout = new QVBoxLayout(radioBox);
    m_group = new QButtonGroup(this);
    const char* items[3] = {"einzelne Steuerung", "einzelnes Netzwerk", "alle Steuerungen"};
    for (int i = 0; i < 3; ++i) {
        m_radio[i] = new QRadioButton(TranslateText(QString::fromUtf8(items[i])), radioBox);
        // The id is the number of the view: the handler casts it to View, and refresh uses the
        // view as index into m_radio. The order of the texts must therefore match the enumeration;
        // the third text, id 2, is the view of all controllers.
        m_group->addButton(m_radio[i], i);
        radioLayout->addWidget(m_radio[i]);
    }
    layout->addWidget(radioBox);
    m_choose = new QComboBox(this);
    m_choose->setObjectName(QStringLiteral("CBoxChoose"));
    layout->addWidget(m_choose);
    m_info = new QLabel(this);
    m_info->setObjectName(QStringLiteral("Info"));
    layout->addWidget(m_info);
    m_change = new QPushButton(TranslateText(QStringLiteral("Verbindung ändern...")), this);
    m_change->setObjectName(QStringLiteral("btnchange"));
    layout->addWidget(m_change);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("Lboxtodo"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({TranslateText(QStringLiteral("Steuerung")), TranslateText(QStringLiteral("Aktion")),
                             TranslateText(QStringLiteral("erstellt"))});
    // The controller and the time as wide as their texts, the action takes the rest.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    layout->addWidget(m_list, 1);
    m_options = new QGroupBox(TranslateText(QStringLiteral("Optionen")), this);
    m_options->setObjectName(QStringLiteral("GBoxOpt"));
    auto* optLayout = new QVBoxLayout(m_options);
    m_sync = new QCheckBox(TranslateText(QStringLiteral("PC-Zeit immer übertragen")), m_options);
    m_prot = new QCheckBox(TranslateText(QStringLiteral("Protokolle abholen")), m_options);
    m_serInit = new QCheckBox(TranslateText(QStringLiteral("Ersteinrichtung mit Seriennummer")), m_options);
    m_detail = new QCheckBox(TranslateText(QStringLiteral("Fehlerprotokoll detailiert")), m_options);
    for (QCheckBox* b : {m_sync, m_prot, m_serInit, m_detail})
        optLayout->addWidget(b);
    layout->addWidget(m_options);
    m_ok = new TOKPanel(this);
    m_ok->setObjectName(QStringLiteral("OKPanel1"));
    layout->addWidget(m_ok);
    resize(640, 560);

    // Must come before the first refresh, which reads the views, choices and rows from the logic.
    // The signals are connected only after that.
    m_logic.Open();
    m_options->setVisible(m_logic.IsSyncDialog());
    refresh();

    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_updating)
            return;
        m_logic.SetView(TSyncDialogLogic::View(id));
        refresh();
    });
    connect(m_choose, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updating)
            return;
        m_logic.Choose(index);
        refresh();
    });
    // When no port is chosen, an override set earlier stays in force.
    connect(m_change, &QPushButton::clicked, this, [this] {
        QString port;
        if (!ChooseComPort(port))
            return;
        m_logic.SetPortOverride(port);
        refresh();
    });
    // This option has its own handler because the logic has to know it at once: the refresh after
    // it reads the rows and the state of OK again.
    connect(m_prot, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updating)
            return;
        m_logic.SetFetchProtocols(on);
        refresh();
    });
}

// Reached with the logic still open when the form is destroyed without done having closed it, for
// example if it was never shown. It then counts as not confirmed.
Tftododlg::~Tftododlg()
{
    if (!m_closed) {
        fromControls();
        m_logic.Close(false);
    }
}

// Fetches the three options that have no handler of their own. It must run before Run and Close,
// which otherwise would not see the ticks.
void Tftododlg::fromControls()
{
    m_logic.alwaysSendClock = m_sync->isChecked();
    m_logic.serialInit = m_serInit->isChecked();
    m_logic.detailedLog = m_detail->isChecked();
}

// Puts the logic's state into the controls.
void Tftododlg::refresh()
{
    // Refilling the combo box and setting the ticks send the same signals as the user does.
    // Without the flag the handlers would take these for input, change the choice in the logic and
    // call refresh again from within itself.
    m_updating = true;
    const int view = int(m_logic.view());
    m_radio[view]->setChecked(true);
    for (QRadioButton* b : m_radio)
        b->setEnabled(m_logic.ViewEnabled());
    m_choose->clear();
    m_choose->addItems(m_logic.Choices());
    // Set after the filling, because a combo box selects its first entry by itself when items are
    // added to it while empty.
    m_choose->setCurrentIndex(m_logic.ChosenIndex());
    // With all controllers in view there is no single one or network to choose, so the choice, its
    // connection text and the button for changing it are hidden.
    const bool single = view != TSyncDialogLogic::AllControllers;
    m_choose->setVisible(single);
    m_info->setVisible(single);
    m_change->setVisible(single);
    m_sync->setChecked(m_logic.alwaysSendClock);
    m_prot->setChecked(m_logic.fetchProtocols);
    m_prot->setEnabled(m_logic.ProtocolOptionEnabled());
    m_serInit->setChecked(m_logic.serialInit);
    m_detail->setChecked(m_logic.detailedLog);
    const TConnectionText c = m_logic.Connection();
    m_info->setText(c.text);
    // Black is set explicitly, so that the red of an earlier choice does not remain.
    m_info->setStyleSheet(c.red ? QStringLiteral("color: red;") : QStringLiteral("color: black;"));
    m_change->setEnabled(c.changeEnabled);
    m_list->clear();
    for (const otodo& r : m_logic.Rows()) {
        // The row text holds the columns separated by a bar: "A|B|C" puts A under the controller,
        // B under the action and C under the time. A bar inside a field would shift the columns
        // after it.
        auto* item = new QTreeWidgetItem(m_list, TSyncDialogLogic::RowText(r).split(QLatin1Char('|')));
        if (TSyncDialogLogic::WrongVersion(r)) {
            // The colours belong to single cells, so all three columns are set to mark the whole
            // row.
            for (int col = 0; col < 3; ++col) {
                item->setBackground(col, Qt::red);
                item->setForeground(col, Qt::white);
            }
        }
    }
    m_ok->SetEnableOK(m_logic.OkEnabled());
    m_updating = false;
}

void Tftododlg::accept()
{
    // Events are processed during the run, so a second confirmation can arrive here before the
    // first has returned. It must not start another run.
    if (m_logic.Running())
        return;
    fromControls();
    // The run's windows process pending events: the dialog takes no input until it ends.
    const QList<QWidget*> controls = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Remembers just the controls that were enabled. Those that refresh had disabled, such as the
    // change button, thus stay disabled after the run. The direct children suffice, as disabling a
    // widget also disables what it contains.
    QList<QWidget*> disabled;
    for (QWidget* w : controls) {
        if (!w->isWindow() && w->isEnabled()) {
            w->setEnabled(false);
            disabled.append(w);
        }
    }
    m_logic.Run(runOptions, runUserId);
    for (QWidget* w : disabled)
        w->setEnabled(true);
    TSizeForm::accept();
}

void Tftododlg::done(int result)
{
    if (m_logic.Running()) // a close or Escape during the run: the run works in the dialog's transaction
        return;
    // The logic is closed once, with true only for OK. The flag keeps the destructor from closing
    // it again with false.
    if (!m_closed) {
        fromControls();
        m_logic.Close(result == QDialog::Accepted);
        m_closed = true;
    }
    TSizeForm::done(result);
}

namespace {

// False means cancelled, or that the lock is held and no dialog was shown; the caller cannot tell
// the two apart.
bool showTransferDialog(bool protocolDialog)
{
    const QString lock = QStringLiteral("Transfer");
    if (!LockDialog(lock))
        return false;
    bool ok = false;
    {
        // The constructor already opens the logic and fills the list, so the wait cursor covers it
        // and is gone before the dialog takes input.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        Tftododlg dlg(protocolDialog);
        QApplication::restoreOverrideCursor();
        ok = dlg.exec() == QDialog::Accepted;
    }
    // The form is destroyed at the end of the block above, so its destructor still runs under the
    // lock.
    UnlockDialog(lock);
    return ok;
}

} // namespace

bool ShowSyncDialog() { return showTransferDialog(false); }
bool ShowProtocolFetchDialog() { return showTransferDialog(true); }

} // namespace tav
