/*
 * Edits the system parameters in a tabbed dialog and shows three of them on an information page.
 * Open loads the settings through m_logic into the controls, several handlers ask m_logic whether
 * a change may stand, and OK passes the edited values to its Accept, which decides whether the
 * dialog closes. While m_filling is set, those asking handlers do nothing, so code can set
 * controls without starting a rule. ShowParameterDialog puts the dialog lock around all this and
 * reports whether the navigation must be rebuilt; the page calls it and then rereads its labels.
 */
#include "configuration/forms/parameterdlg.h"

#include "configuration/forms/mainwindow.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <climits>

namespace tav {

namespace {

// The box gets a QVBoxLayout, and the static casts of box layouts in dayRow and in the constructor
// rely on that. Another layout type here would make those casts undefined.
TSGroupBox* group(const QString& title, QWidget* parent, QVBoxLayout* column)
{
    auto* box = new TSGroupBox(title, parent);
    box->setLayout(new QVBoxLayout);
    column->addWidget(box);
    return box;
}

// Replaces the caller's column with that of the new page. The constructor reuses one variable for
// all tabs, so the groups of a tab have to be added before the next call.
QWidget* tab(QTabWidget* tabs, const QString& caption, QVBoxLayout*& column)
{
    auto* page = new QWidget(tabs);
    column = new QVBoxLayout(page);
    tabs->addTab(page, caption);
    return page;
}

// A check box with a day field and "Tage" in one row of a group.
QSpinBox* dayRow(TSGroupBox* box, TSCheckBox*& check, const QString& caption, int maximum)
{
    auto* row = new QHBoxLayout;
    check = new TSCheckBox(caption, box);
    auto* days = new QSpinBox(box);
    // The spin box clamps whatever is set later: with a maximum of 1000, setting 1500 days leaves
    // 1000, and Edited then returns 1000 too.
    days->setRange(0, maximum);
    row->addWidget(check);
    row->addWidget(days);
    row->addWidget(new TSLabel(QStringLiteral("Tage"), box));
    row->addStretch();
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    return days;
}

} // namespace

Tfparameterdlg::Tfparameterdlg(QWidget* parent)
    : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fparameterdlg"));
    setWindowTitle(QStringLiteral("Parameter"));
    auto* main = new QVBoxLayout(this);
    main->addWidget(new TSHeader(QStringLiteral("Parameter ändern"), this));
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    main->addWidget(PageControl);
    QVBoxLayout* column = nullptr;

    QWidget* basics = tab(PageControl, QStringLiteral("Grundkonfiguration"), column);
    TSGroupBox* gb = group(QStringLiteral("Netzwerk"), basics, column);
    CbNetwork = new TSCheckBox(QStringLiteral("Steuerungsvernetzung"), gb);
    gb->layout()->addWidget(CbNetwork);
    gb->layout()->addWidget(new TSLabel(QStringLiteral("(RS485,TavComm,Lan,DFÜ)"), gb));
    LblSerial = new TSLabel(QStringLiteral("Serielle Schnittstelle"), gb);
    CbSerial = new QComboBox(gb);
    CbSerial->setObjectName(QStringLiteral("CbSerial"));
    // The entries run from "COM1:" to "COM8:". The text including the colon is the stored value,
    // as Open selects by it and Edited returns it.
    for (int port = 1; port <= 8; ++port)
        CbSerial->addItem(QStringLiteral("COM%1:").arg(port));
    gb->layout()->addWidget(LblSerial);
    gb->layout()->addWidget(CbSerial);
    gb = group(QStringLiteral("Zeitsteuerung"), basics, column);
    CbTimeControl = new TSCheckBox(QStringLiteral("Zeitsteuerung aktiv"), gb);
    gb->layout()->addWidget(CbTimeControl);
    gb = group(QStringLiteral("Raumzonen"), basics, column);
    CbArea = new TSCheckBox(QStringLiteral("Raumzonen verwenden"), gb);
    gb->layout()->addWidget(CbArea);
    gb = group(QStringLiteral("Anlagenpasswort"), basics, column);
    BtnNewPassword = new TStdBtn(QStringLiteral("Neu"), gb);
    BtnNewPassword->setObjectName(QStringLiteral("BtnNewPassword"));
    static_cast<QVBoxLayout*>(gb->layout())->addWidget(BtnNewPassword, 0, Qt::AlignHCenter);

    QWidget* dial = tab(PageControl, QStringLiteral("DFÜ"), column);
    GbModem = group(QStringLiteral("Modem"), dial, column);
    CbModem = new QComboBox(GbModem);
    CbModem->setObjectName(QStringLiteral("CbModem"));
    // The telephony layer has no configuration dialog of its own.
    BtnModemOptions = new TStdBtn(QStringLiteral("Optionen"), GbModem);
    BtnModemOptions->EvaluateRights = [](QObject*, std::uint8_t) { return false; };
    BtnModemOptions->setEnabled(false);
    GbModem->layout()->addWidget(CbModem);
    GbModem->layout()->addWidget(BtnModemOptions);
    GbCallback = group(QStringLiteral("Callback-Verfahren"), dial, column);
    CbCallback = new TSCheckBox(QStringLiteral("Callback aktiv"), GbCallback);
    LblCallbackNumber = new TSLabel(QStringLiteral("Callback-Telefonnummer"), GbCallback);
    EdCallbackNumber = new QLineEdit(GbCallback);
    EdCallbackNumber->setObjectName(QStringLiteral("EdCallbackNumber"));
    GbCallback->layout()->addWidget(CbCallback);
    GbCallback->layout()->addWidget(LblCallbackNumber);
    GbCallback->layout()->addWidget(EdCallbackNumber);
    LblNoModem = new TSHeader(QStringLiteral("Kein Modem installiert."), dial);
    LblNoModem->setObjectName(QStringLiteral("LblNoModem"));
    column->addWidget(LblNoModem);
    column->addStretch();

    QWidget* options = tab(PageControl, QStringLiteral("Optionen"), column);
    gb = group(QStringLiteral("Anmeldung"), options, column);
    auto* retryRow = new QHBoxLayout;
    SpRetry = new QSpinBox(gb);
    SpRetry->setRange(1, 100);
    retryRow->addWidget(new TSLabel(QStringLiteral("Anmeldeversuche"), gb));
    retryRow->addWidget(SpRetry);
    retryRow->addStretch();
    static_cast<QVBoxLayout*>(gb->layout())->addLayout(retryRow);
    gb = group(QStringLiteral("Automatisches Löschen"), options, column);
    SpAutoDel = dayRow(gb, CbAutoDel, QStringLiteral("Protokolle älter als"), 1000);
    SpAutoDel1 = dayRow(gb, CbAutoDel1, QStringLiteral("Anwesenheitsereignisse älter als "), INT_MAX);
    gb = group(QStringLiteral("Automatisches Backup"), options, column);
    CbBackup = new TSCheckBox(QStringLiteral("autom. Backup"), gb);
    gb->layout()->addWidget(CbBackup);
    GbSignal = group(QStringLiteral("Signalisierung"), options, column);
    CbSignal = new QComboBox(GbSignal);
    CbSignal->setObjectName(QStringLiteral("CbSignal"));
    GbSignal->layout()->addWidget(CbSignal);

    QWidget* multi = tab(PageControl, QStringLiteral("Mehrfachzuordnung"), column);
    auto* explanation = new TSLabel(
        QStringLiteral("Mehrfachzuordnung ist die Zuordnung von einzelnen Personen zu mehreren Personengruppen. "
                       "Mehrfachzuordnung ist nur bei deaktivierter Zeitstuerung möglich.Wollen Sie die "
                       "Mehrfachzuordung aktivieren?"),
        multi);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    CbMulti = new TSCheckBox(QStringLiteral("Mehrfachzuordnung verwenden"), multi);
    column->addWidget(CbMulti);
    column->addStretch();

    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);
    resize(460, 420);

    // The object name comes from the first word of the caption, not from the member: CbAutoDel
    // with "Protokolle älter als" becomes "CbProtokolle". Changing a caption therefore changes the
    // name by which the box is found.
    for (TSCheckBox* box : {CbNetwork, CbTimeControl, CbArea, CbCallback, CbAutoDel, CbAutoDel1, CbBackup, CbMulti})
        box->setObjectName(QStringLiteral("Cb") + box->text().section(QLatin1Char(' '), 0, 0));

    // The box already shows the new state when the logic is asked, so its answer is written back
    // and may undo the click. The modem groups follow afterwards, because they depend on the state
    // that finally stands.
    connect(CbNetwork, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling)
            return;
        setChecked(CbNetwork, m_logic.NetworkingChanged(on));
        showModemGroups();
    });
    // By the explanation on this tab, multiple membership needs time control to be off. This
    // handler and the next one therefore each tell the logic how the other box stands.
    connect(CbMulti, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            setChecked(CbMulti, m_logic.MultipleMembershipChanged(on, CbTimeControl->isChecked()));
    });
    connect(CbTimeControl, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_filling)
            setChecked(CbTimeControl, m_logic.TimeControlChanged(on, CbMulti->isChecked()));
    });
    // Not guarded by m_filling, so it also runs while Open fills the controls. Switching callback
    // off empties the number, and switching it on again does not bring it back.
    connect(CbCallback, &QCheckBox::toggled, this, [this](bool on) {
        LblCallbackNumber->setVisible(on);
        EdCallbackNumber->setVisible(on);
        if (!on)
            EdCallbackNumber->clear();
    });
    // These handlers run during filling as well. Unticking sets the days to 0, so a day count must
    // be set after the tick, as Open does.
    for (auto [box, days] : {std::pair{CbAutoDel, SpAutoDel}, std::pair{CbAutoDel1, SpAutoDel1}}) {
        connect(box, &QCheckBox::toggled, this, [days](bool on) {
            days->setEnabled(on);
            if (!on)
                days->setValue(0);
        });
    }
    connect(CbSignal, &QComboBox::currentTextChanged, this, [this](const QString& choice) {
        if (m_filling)
            return;
        // The logic may answer with another text than the one chosen. Showing it changes the combo
        // box again, and m_filling keeps that change from asking the logic a second time.
        const QString shown = m_logic.SignallingChanged(choice);
        m_filling = true;
        CbSignal->setCurrentText(shown);
        m_filling = false;
    });
    connect(BtnNewPassword, &QPushButton::clicked, this, [this] { m_logic.NewPlantPassword(); });
    CloseOnlyWhenAccepted(*this, *OKPanel, [this] { return okClicked(); });
}

// Sets a box without its handler asking the logic. The earlier flag is put back instead of being
// cleared, so a call in the middle of a fill would not end the fill early.
void Tfparameterdlg::setChecked(TSCheckBox* box, bool checked)
{
    const bool filling = m_filling;
    m_filling = true;
    box->setChecked(checked);
    m_filling = filling;
}

// The modem groups need networking and at least one modem, the serial port needs networking to be
// off. With networking on and no modem only LblNoModem remains; with networking off it appears
// beside the serial port, as it depends on the modem groups alone.
void Tfparameterdlg::showModemGroups()
{
    const bool network = CbNetwork->isChecked();
    const bool modems = network && !m_modems.isEmpty();
    GbModem->setVisible(modems);
    GbCallback->setVisible(modems);
    LblNoModem->setVisible(!modems);
    LblSerial->setVisible(!network);
    CbSerial->setVisible(!network);
}

void Tfparameterdlg::Open(const QList<TLineDevCaps>& devices)
{
    m_filling = true;
    for (int i = 0; i < PageControl->count(); ++i)
        PageControl->setTabText(i, TranslateText(PageControl->tabText(i)));
    // Load has to come before Opened, which supplies the values for the controls here and the
    // starting point for Edited.
    m_logic.Load();
    const TParameterValues& v = m_logic.Opened();
    int selected = -1;
    // Selected stays -1 unless ModemChoices sets it, and an index of -1 leaves the combo box
    // without a choice. The entries are added in the order of m_modems, because Edited uses the
    // combo index to look up the modem there.
    m_modems = ModemChoices(devices, v.modemPort, v.modemName, selected);
    CbModem->clear();
    for (const TModemChoice& m : m_modems)
        CbModem->addItem(m.name);
    CbModem->setCurrentIndex(selected);
    CbNetwork->setChecked(v.networkAllowed);
    // The list is not editable, so a stored port that is not among its entries leaves the
    // selection as it was.
    CbSerial->setCurrentText(v.serialPort);
    CbMulti->setChecked(v.useMulti);
    CbTimeControl->setChecked(v.timeControl);
    CbCallback->setChecked(!v.callBackAllowed); // so the toggle below always runs
    CbCallback->setChecked(v.callBackAllowed);
    // Set after the toggles, since switching callback off clears the field. A number stored with
    // callback off is thus kept in the hidden field and returned unchanged by Edited.
    EdCallbackNumber->setText(v.callBackNumber);
    SpRetry->setValue(v.retryCount);
    CbBackup->setChecked(v.autoBck);
    CbArea->setChecked(v.useArea);
    // Setting the opposite state first makes the toggle handler run in either case. Without it, a
    // new box that is to stay unticked would emit nothing and its day field would remain enabled.
    // The days come last because unticking zeroes them.
    for (auto [box, days, stored] : {std::tuple{CbAutoDel, SpAutoDel, v.autoDel}, std::tuple{CbAutoDel1, SpAutoDel1, v.autoDel1}}) {
        const TAutoDeleteField field = AutoDeleteField(stored);
        box->setChecked(!field.checked);
        box->setChecked(field.checked);
        days->setValue(field.days);
    }
    CbSignal->clear();
    CbSignal->addItems(SignallingChoices());
    CbSignal->setCurrentText(SignallingChoiceOf(v.signal));
    // Without any signalling choice the whole group disappears instead of showing an empty list.
    GbSignal->setVisible(CbSignal->count() > 0);
    showModemGroups();
    m_filling = false;
}

TParameterValues Tfparameterdlg::Edited() const
{
    // Starts from the values as loaded, so that fields not read from a control below keep their
    // content. The signalling choice is one of them: its handler passes each change straight to
    // the logic.
    TParameterValues v = m_logic.Opened();
    const int modem = CbModem->currentIndex();
    // Repeats the condition of showModemGroups instead of asking for visibility, because a widget
    // on a tab that is not in front counts as invisible. Where the modem group does not apply, the
    // port becomes -1 and the name empty.
    const bool modemShown = CbNetwork->isChecked() && !m_modems.isEmpty();
    v.modemPort = modemShown && modem >= 0 ? m_modems[modem].lineId : -1;
    v.modemName = modemShown && modem >= 0 ? m_modems[modem].name : QString();
    v.networkAllowed = CbNetwork->isChecked();
    v.serialPort = CbSerial->currentText();
    v.timeControl = CbTimeControl->isChecked();
    v.useArea = CbArea->isChecked();
    v.useMulti = CbMulti->isChecked();
    v.callBackAllowed = CbCallback->isChecked();
    v.callBackNumber = EdCallbackNumber->text();
    v.retryCount = SpRetry->value();
    // Tick and day count are packed into one stored value, the reverse of AutoDeleteField in Open.
    v.autoDel = AutoDeleteStored({CbAutoDel->isChecked(), SpAutoDel->value()});
    v.autoDel1 = AutoDeleteStored({CbAutoDel1->isChecked(), SpAutoDel1->value()});
    v.autoBck = CbBackup->isChecked();
    return v;
}

bool Tfparameterdlg::okClicked()
{
    const TParameterLogic::TAcceptResult result = m_logic.Accept(Edited());
    // Kept even when the dialog stays open; a later OK overwrites it, and ShowParameterDialog uses
    // it only after an accepted close.
    m_rebuild = result.rebuildTree;
    if (result.focusCallback) {
        // The tab comes to the front first, as the number field could not show the focus on a
        // hidden page. The parent of GbCallback is that tab page.
        PageControl->setCurrentWidget(GbCallback->parentWidget());
        EdCallbackNumber->setFocus();
    }
    return result.close;
}

bool ShowParameterDialog(bool* rebuildTree)
{
    const QString lock = QStringLiteral("Parameter");
    // Without the lock the function returns before touching rebuildTree, so the caller has to
    // initialise its variable.
    if (!LockDialog(lock))
        return false;
    bool ok = false;
    bool rebuild = false;
    {
        // The inner block destroys the dialog before the lock is released, so nobody else can take
        // the lock while this one still exists.
        Tfparameterdlg dlg(QApplication::activeWindow());
        dlg.Open(InstalledModems());
        ok = dlg.exec() == QDialog::Accepted;
        rebuild = dlg.RebuildTree();
    }
    UnlockDialog(lock);
    if (rebuildTree)
        *rebuildTree = ok && rebuild;
    return ok;
}

TfParameterInfo::TfParameterInfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Parameter"), QStringLiteral("Anlagenverwaltung"), parent)
{
    setObjectName(QStringLiteral("fParameterInfo"));
    HelpContext = 202;
    auto* box = new TSGroupBox(QStringLiteral("Anlagenparameter"), Panel());
    auto* form = new QFormLayout(box);
    // The pairs hold the addresses of the members, so one loop can create each label and store it
    // in its member. The captions are read as Latin-1 and also form the object names, such as
    // "LblRaumzonen".
    for (auto [label, caption] : {std::pair{&LblTimeControl, "Zeitsteuerung"}, std::pair{&LblNetwork, "Steuerungsvernetzung"},
                                  std::pair{&LblArea, "Raumzonen"}}) {
        *label = new QLabel(box);
        (*label)->setObjectName(QStringLiteral("Lbl") + QString::fromLatin1(caption));
        PaintInfoColour(*label);
        form->addRow(new TSLabel(QString::fromLatin1(caption), box), *label);
    }
    Panel()->layout()->addWidget(box);
    OnEdit = [this] {
        // Starts as false because ShowParameterDialog leaves it alone when the lock is taken. The
        // labels are reread after any outcome, cancel included.
        bool rebuild = false;
        ShowParameterDialog(&rebuild);
        Activate();
        // The tree is rebuilt after this click has ended: rebuilding replaces this page.
        if (rebuild)
            if (QPointer<Tftavik> mainWindow = qobject_cast<Tftavik*>(window()))
                QMetaObject::invokeMethod(mainWindow, [mainWindow] { if (mainWindow) mainWindow->BuildTree(); },
                                          Qt::QueuedConnection);
    };
    OnActivate = [this](QObject*) { Activate(); };
}

// Each switch has its own fallback when no setting exists: without any stored values the page
// shows "Nein" for time control, "Ja" for networking and "Nein" for areas.
void TfParameterInfo::Activate()
{
    LblTimeControl->setText(BoolToJaNein(GetDefaultBool(QStringLiteral("TimeControl"), false)));
    LblNetwork->setText(BoolToJaNein(GetDefaultBool(QStringLiteral("Networkallowed"), true)));
    LblArea->setText(BoolToJaNein(GetDefaultBool(QStringLiteral("UseArea"), false)));
}

} // namespace tav
