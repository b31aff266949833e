/*
 * Reads key numbers from a controller line or from a reader at the desk, and asks which line,
 * reader kind or code type to use. For both kinds of reading, a function outside these windows
 * runs the sequence and calls back for each prompt; the callback opens a capture window and
 * returns what it caught. The line window polls its TLineReader by timer, while the desk window
 * passes keystrokes and text to m_capture, which decides when the input is complete. The choosers
 * are modal dialogs; where a choice can be missing, a check on OK keeps them open.
 */
#include "configuration/forms/keyinput.h"

#include "configuration/persons.h"
#include "foundation/database.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {
namespace {

constexpr int PollIntervalMs = 10;
// Holds the packed gate and line number on the line nodes of the tree; controller nodes have
// nothing stored under it.
constexpr int LineNumberRole = Qt::UserRole;

QWidget* activeParent() { return QApplication::activeWindow(); }

// A capture window: borderless, on top, a panel with the prompt.
void makeCaptureWindow(TDlgForm* form, QLabel*& prompt)
{
    form->setWindowTitle(QStringLiteral("Schlüsseleingabe"));
    // Changing window flags hides a window that is already visible, so this belongs in
    // construction, before anything is shown.
    form->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(form);
    auto* panel = new QFrame(form);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    auto* inner = new QVBoxLayout(panel);
    prompt = new QLabel(panel);
    prompt->setObjectName(QStringLiteral("LblPrompt"));
    prompt->setAlignment(Qt::AlignCenter);
    inner->addWidget(prompt);
    // The form's own layout stays open for more: the constructors append their hint or input line
    // below this panel through layout().
    layout->addWidget(panel);
}

// Keeps a dialog open after OK while its check failed.
void keepOpenOnFailedCheck(TDlgForm* form, TOKPanel* panel, bool& failed, std::function<bool()> check)
{
    // The OK button runs the check and notes the outcome; the close query that follows reads it.
    // With no line chosen, OK sets failed to true, the query returns false, and the dialog stays.
    // The flag is captured by reference, so it has to live as long as the form; the callers pass a
    // member.
    panel->ClickOK = [&failed, check](QObject*) { failed = !check(); };
    panel->ClickKO = [&failed](QObject*) { failed = false; };
    form->OnCloseQuery = [form, &failed] {
        if (form->ModalResult() != QDialog::Accepted || !failed)
            return true;
        // Reset with the refusal, so that one failed OK blocks one attempt to close and not the
        // following ones.
        failed = false;
        return false;
    };
}

} // namespace

// ---------------------------------------------------------------- reading at a controller line

Tfkeyinput1::Tfkeyinput1(TLineReader& reader, QWidget* parent) : TDlgForm(parent), m_reader(reader)
{
    setObjectName(QStringLiteral("fkeyinput1"));
    makeCaptureWindow(this, LblPrompt);
    auto* esc = new TSLabel(QStringLiteral("Abbruch mit ESC"), this);
    esc->setAlignment(Qt::AlignCenter);
    layout()->addWidget(esc);
    resize(300, 110);
}

void Tfkeyinput1::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    TDlgForm::keyPressEvent(e);
}

void Tfkeyinput1::poll()
{
    // Once the window is closed, by ESC for instance, a timer shot may still be due; it ends here
    // without touching the reader and starts no further one.
    if (!isVisible())
        return;
    m_key = m_reader.Poll();
    if (m_key)
        accept();
    else
        QTimer::singleShot(PollIntervalMs, this, [this] { poll(); });
}

std::optional<TLineKey> Tfkeyinput1::Capture(const QString& prompt)
{
    LblPrompt->setText(prompt);
    // A key left from an earlier capture would otherwise be returned when this one is cancelled.
    m_key.reset();
    // Modal from the moment it shows: exec() below finds the window visible already and would
    // not make it modal any more, leaving the person editor open to clicks while a line is read.
    setWindowModality(Qt::ApplicationModal);
    show();
    // Start() runs in the window's own thread, before the event loop of exec(); handling the
    // waiting events here gives the prompt a chance to be painted first.
    QApplication::processEvents();
    if (!m_reader.Start()) {
        hide();
        return std::nullopt;
    }
    // Polling begins after a successful start. The first shot fires inside exec(), whose event
    // loop it needs.
    QTimer::singleShot(PollIntervalMs, this, [this] { poll(); });
    exec();
    // Reached after a key as well as after a cancel, so a started reader is stopped on both ways.
    // An empty optional tells the caller that no key came.
    m_reader.Stop();
    return m_key;
}

bool ReadKeyAtLine(bool Double, int plantPassword, const QString& zelId, int line, QString& KeyNr, int& KeyType)
{
    TLineReader reader;
    // The reader is prepared once and then shared by the captures of this call, while each prompt
    // gets a window of its own. If preparing fails, no window appears and the output arguments
    // stay untouched.
    if (!reader.Prepare(plantPassword, zelId, line, true))
        return false;
    return ReadKeyAtLineWith(reader, Double, KeyNr, KeyType, [](TLineReader& r, const QString& prompt) {
        Tfkeyinput1 window(r, activeParent());
        return window.Capture(prompt);
    });
}

// ---------------------------------------------------------------- desktop readers

Tfkeyinput2::Tfkeyinput2(int kind, QWidget* parent) : TDlgForm(parent), m_capture(ReaderMode(kind))
{
    setObjectName(QStringLiteral("fkeyinput2"));
    makeCaptureWindow(this, LblPrompt);
    EdKey = new QLineEdit(this);
    EdKey->setObjectName(QStringLiteral("EdKey"));
    layout()->addWidget(EdKey);
    // The filter sees key presses before the edit does, so m_capture can end the input without the
    // key reaching the text.
    EdKey->installEventFilter(this);
    // Second way to finish: the text itself may complete the input, without any closing key.
    connect(EdKey, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_capture.TextChanged(text))
            accept();
    });
    resize(300, 110);
}

bool Tfkeyinput2::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == EdKey && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // True means that this key ended the input, either as a cancel or as its completion. Other
        // keys go on to the edit and come back through textChanged.
        if (m_capture.KeyPressed(key)) {
            if (m_capture.Cancelled())
                reject();
            else
                accept();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true; // the dialog's default button must not take it
    }
    return TDlgForm::eventFilter(watched, e);
}

QString Tfkeyinput2::Capture(const QString& prompt)
{
    LblPrompt->setText(prompt);
    EdKey->setFocus();
    exec();
    // Taken from m_capture and not from the edit, whichever way the dialog was closed; the result
    // of exec() is not evaluated.
    return m_capture.Text();
}

bool ReadDesktopReader(int kind, bool Double, QString& KeyNr, QString& RawText, int& KeyType)
{
    return ReadDesktopReaderWith(kind, Double, KeyNr, RawText, KeyType, [kind](const QString& prompt) {
        Tfkeyinput2 window(kind, activeParent());
        return window.Capture(prompt);
    });
}

// ---------------------------------------------------------------- line chooser

Tfchline::Tfchline(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fchline"));
    setWindowTitle(QStringLiteral("Auswahl Linie"));
    auto* layout = new QVBoxLayout(this);
    TvLines = new QTreeWidget(this);
    TvLines->setObjectName(QStringLiteral("TvLines"));
    TvLines->setHeaderHidden(true);
    layout->addWidget(TvLines);
    OKPanel = new TOKPanel(this);
    layout->addWidget(OKPanel);
    // Controller nodes can be selected too, but they have no parent item; requiring one makes sure
    // that OK is accepted for a line and not for a whole controller.
    keepOpenOnFailedCheck(this, OKPanel, m_checkFailed, [this] {
        const QTreeWidgetItem* item = TvLines->currentItem();
        if (item && item->parent())
            return true;
        ShowInfo(QStringLiteral("Sie müssen eine einzelne Linie auswählen"));
        return false;
    });
    try {
        QTreeWidgetItem* zel = nullptr;
        for (const auto& row :
             SqlQuery(transdlg, QStringLiteral("select zelid, gateid, lineno, linename from tblline order by zelid, lineno"))) {
            const QString zelId = row[QStringLiteral("zelid")].AsString();
            // A new controller node starts where zelid differs from the previous row. This needs
            // the query's order by zelid: rows A, A, B give two nodes, whereas A, B, A would give
            // three.
            if (!zel || zel->text(0) != zelId)
                zel = new QTreeWidgetItem(TvLines, {zelId});
            auto* line = new QTreeWidgetItem(zel, {row[QStringLiteral("linename")].AsString()});
            // Gate and line number are packed into one integer, so a node carries both under a
            // single role; Chosen() unpacks them again.
            line->setData(0, LineNumberRole,
                          LineNodeNumber(row[QStringLiteral("gateid")].AsInteger(), row[QStringLiteral("lineno")].AsInteger()));
        }
    } catch (const EDatabaseError& e) {
        // A read error is traced and does not stop the dialog from opening. With an empty tree the
        // check on OK cannot succeed, which leaves cancelling.
        DebugTrace(QStringLiteral("Tfchline|%"), e.message());
    }
    TvLines->expandAll();
    resize(300, 360);
}

bool Tfchline::Chosen(QString& zelId, QString& lineName, int& gateNr, int& lineNr) const
{
    const QTreeWidgetItem* item = TvLines->currentItem();
    // The same test as on OK, repeated because this method can also be called when nothing, or a
    // controller, is selected; the output arguments are then left alone.
    if (!item || !item->parent())
        return false;
    const int number = item->data(0, LineNumberRole).toInt();
    zelId = item->parent()->text(0);
    lineName = item->text(0);
    gateNr = GateOfLineNode(number);
    lineNr = LineOfLineNode(number);
    return true;
}

bool ChooseLine(QString& zelId, int& lineNr)
{
    Tfchline form(activeParent());
    if (form.exec() != QDialog::Accepted)
        return false;
    QString lineName;
    int gateNr = 0;
    // The gate number and the line name are read but not passed on; callers receive the controller
    // and the line number.
    return form.Chosen(zelId, lineName, gateNr, lineNr);
}

// ---------------------------------------------------------------- reader kind chooser

TFChooseKeybInputNew::TFChooseKeybInputNew(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("FChooseKeybInputNew"));
    setWindowTitle(QStringLiteral("Eingabegerät"));
    auto* layout = new QVBoxLayout(this);
    // The reader kinds and the Mifare modes are two separate exclusive groups, so choosing a mode
    // further down does not clear the chosen reader kind.
    auto* families = new QButtonGroup(this);
    auto radio = [&](const char* text, const char* name) {
        auto* b = new TSRadioButton(QString::fromUtf8(text), this);
        b->setObjectName(QLatin1String(name));
        families->addButton(b);
        layout->addWidget(b);
        return b;
    };
    RbPs2Contact = radio("PS2-Eingabesystem Kontaktschlüssel", "RbPs2Contact");
    RbPs2Em = radio("PS2-Eingabesystem für EM4102/EM4200", "RbPs2Em");
    RbUsbEm = radio("USB-Eingabesystem für EM4102/EM4200", "RbUsbEm");
    RbUsbSpecial = radio("USB-Eingabesystem mit Sonderprog.", "RbUsbSpecial");
    RbUsbMifare = radio("USB-Eingabesystem Mifare", "RbUsbMifare");

    GbMifare = new TSGroupBox(QStringLiteral("Mifare Einstellungen"), this);
    GbMifare->setObjectName(QStringLiteral("GbMifare"));
    auto* mifare = new QVBoxLayout(GbMifare);
    auto* text = new TSLabel(QStringLiteral("An einem betriebsbereiten Leser kann getestet werden, ob Mifare-Transponder mit oder ohne "
                                            "Verschlüsselung verwendet werden. Dazu ist der Test-Button zu betätigen und der Leser "
                                            "auszuwählen."),
                             GbMifare);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    // Reserves four text lines for the wrapped label; at a line spacing of 16 pixels that is 64.
    text->setMinimumHeight(text->fontMetrics().lineSpacing() * 4);
    mifare->addWidget(text);
    auto* modes = new QButtonGroup(this);
    RbUnencrypted = new TSRadioButton(QStringLiteral("Unverschlüsselt"), GbMifare);
    RbUnencrypted->setObjectName(QStringLiteral("RbUnencrypted"));
    RbEncrypted = new TSRadioButton(QStringLiteral("Verschlüsselt"), GbMifare);
    RbEncrypted->setObjectName(QStringLiteral("RbEncrypted"));
    modes->addButton(RbUnencrypted);
    modes->addButton(RbEncrypted);
    mifare->addWidget(RbUnencrypted);
    mifare->addWidget(RbEncrypted);
    BtnMifareTest = new TStdBtn(QStringLiteral("Test der Mifare-Betriebsart"), GbMifare);
    BtnMifareTest->setObjectName(QStringLiteral("BtnMifareTest"));
    mifare->addWidget(BtnMifareTest);
    layout->addWidget(GbMifare);
    GbMifare->hide();

    OKPanel = new TOKPanel(this);
    layout->addWidget(OKPanel);
    keepOpenOnFailedCheck(this, OKPanel, m_checkFailed, [this] {
        // Kind() is 0 while nothing usable is chosen. ChooseReaderKind() returns the same 0 for a
        // cancel, so OK must not get through with it.
        if (Kind() != 0)
            return true;
        ShowInfo(QStringLiteral("Sie müssen eine Eingabesytem auswählen"));
        return false;
    });
    // Switching between two buttons signals twice, once for each button. Reading the state of
    // RbUsbMifare, and not the signal's arguments, gives the right visibility both times; the
    // window is then resized to fit.
    connect(families, &QButtonGroup::buttonToggled, this, [this] {
        GbMifare->setVisible(RbUsbMifare->isChecked());
        adjustSize();
    });
    connect(BtnMifareTest, &QPushButton::clicked, this, [this] { MifareTest(); });
    resize(380, 200);
}

TReaderChoice TFChooseKeybInputNew::Choice() const
{
    TReaderChoice c;
    c.ps2Contact = RbPs2Contact->isChecked();
    c.ps2Em = RbPs2Em->isChecked();
    c.usbEm = RbUsbEm->isChecked();
    c.usbSpecial = RbUsbSpecial->isChecked();
    c.usbMifare = RbUsbMifare->isChecked();
    c.mifareUnencrypted = RbUnencrypted->isChecked();
    c.mifareEncrypted = RbEncrypted->isChecked();
    return c;
}

// Finds out the Mifare mode by reading a transponder at a line the user picks, then ticks the
// matching button. Giving up at any step leaves the buttons as they were.
void TFChooseKeybInputNew::MifareTest()
{
    QString zelId;
    int line = -1;
    if (!ChooseLine(zelId, line))
        return;
    int plantPassword = PlantPasswordFromCommandLine();
    // A negative value means that the command line supplied no password; just then is the user
    // asked for it.
    if (plantPassword < 0 && !AskPlantPassword(plantPassword))
        return;
    TLineReader reader;
    if (!reader.Prepare(plantPassword, zelId, line, false))
        return;
    QString keyNr;
    int keyType = 0;
    if (!ReadKeyAtLineWith(reader, false, keyNr, keyType, [this](TLineReader& r, const QString& prompt) {
            // The capture window gets this dialog as its parent, not the active window as in
            // ReadKeyAtLine().
            Tfkeyinput1 window(r, this);
            return window.Capture(prompt);
        }))
        return;
    // The kind is derived from the key number that was read: 5 ticks "Unverschlüsselt", 7 ticks
    // "Verschlüsselt", and any other kind changes nothing.
    const int kind = MifareKindOfKey(keyNr);
    if (kind == 5)
        RbUnencrypted->setChecked(true);
    else if (kind == 7)
        RbEncrypted->setChecked(true);
}

int ChooseReaderKind()
{
    TFChooseKeybInputNew form(activeParent());
    return form.exec() == QDialog::Accepted ? form.Kind() : 0;
}

// ---------------------------------------------------------------- code type chooser

TFChooseCodeInput::TFChooseCodeInput(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("FChooseCodeInput"));
    setWindowTitle(QStringLiteral("Eingabegerät"));
    auto* layout = new QVBoxLayout(this);
    RgCodeType = new TSRadioGroup(QString(), this);
    RgCodeType->setObjectName(QStringLiteral("RgCodeType"));
    RgCodeType->SetItems({QStringLiteral("Tastaturcode"), QStringLiteral("Lesercode")});
    // One entry is preselected, so OK has a choice to return and this chooser needs no check like
    // the two above.
    RgCodeType->SetItemIndex(0);
    layout->addWidget(RgCodeType);
    OKPanel = new TOKPanel(this);
    layout->addWidget(OKPanel);
    resize(260, 140);
}

int ChooseCodeType()
{
    TFChooseCodeInput form(activeParent());
    // The index is shifted by one to keep 0 free for a cancel: "Tastaturcode" has index 0 and
    // returns 1, "Lesercode" has index 1 and returns 2.
    return form.exec() == QDialog::Accepted ? form.RgCodeType->ItemIndex() + 1 : 0;
}

} // namespace tav
