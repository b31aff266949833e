/*
 * Builds the dialogs of the time-recording program and its full-screen background in widget code.
 * IdentifyUser, AskPeriod and AskEvent each create a dialog on the stack, run it modally and read
 * its fields only after it was accepted; the last two write to their reference parameters only
 * then, so a cancel leaves the caller's values alone. The period and event dialogs do their checks
 * in accept() and stay open on bad input, so the values read afterwards have passed them. Child
 * widgets belong to their window through the Qt parent and need no delete.
 */
#include "timerec/forms/timerecdialogs.h"

#include "foundation/datehelpers.h"
#include "foundation/forms/dateedits.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "timerec/timerecdb.h"
#include "timerec/timerecsettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

namespace {

QDialogButtonBox* OkCancel(QDialog* dlg)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OKBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelBtn"));
    buttons->button(QDialogButtonBox::Cancel)->setText(TranslateText("Abbrechen"));
    // QDialog::accept is virtual, so this connection also reaches the overrides in TFDateEdit and
    // TFdatetime; their checks run on OK without a connection of their own.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    return buttons;
}

// The stored colour value 0x00BBGGRR.
QColor StoredColor(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

} // namespace

// --- TFpassword -----------------------------------------------------------------------------

TFpassword::TFpassword(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFpassword"));
    setWindowTitle(TranslateText("Passworteingabe"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(new QLabel(TranslateText("Geben Sie bitte  Ihre Berechtigung über "), this), 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel(TranslateText("Tastatur oder Lesegerät ein."), this), 0, Qt::AlignHCenter);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setMaximumWidth(300);
    layout->addWidget(m_edit, 0, Qt::AlignHCenter);
    m_admin = new QCheckBox(TranslateText("als Administrator anmelden"), this);
    m_admin->setObjectName(QStringLiteral("CheckBox1"));
    layout->addWidget(m_admin, 0, Qt::AlignHCenter);
    layout->addWidget(OkCancel(this), 0, Qt::AlignHCenter);
    layout->addStretch();
    // clicked comes only from the user, not from setChecked, so the reset in showEvent does not
    // run this. The focus goes back to the edit so that the next key or reader input lands there.
    connect(m_admin, &QCheckBox::clicked, m_edit, [this] { m_edit->setFocus(); });
    // A reader types its code and nothing else: a long text submits the dialog.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // With the limit of 15, the 15th character still waits for OK and the 16th accepts. The
        // clear() in showEvent also emits textChanged, but with length 0, and submits nothing.
        if (text.length() > TimeRecReaderCodeLength)
            accept();
    });
}

// Runs on each show, so a dialog shown again carries over neither the last code nor the
// administrator mark.
void TFpassword::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    m_admin->setChecked(false);
    m_edit->clear();
    m_edit->setFocus();
}

TIdentification IdentifyUser(const std::function<bool()>& login)
{
    TFpassword dlg;
    dlg.setWindowState(Qt::WindowMaximized);
    // The default result is Refused with WrongCode false, so RunSessions neither counts a cancel
    // as a wrong code nor waits after it.
    if (dlg.exec() != QDialog::Accepted)
        return TIdentification();
    // The dialog is already hidden here, but its widgets live until the function returns, so they
    // can still be read.
    return CheckIdentification(dlg.Edit()->text(), dlg.AdminBox()->isChecked(), login);
}

// --- TFDateEdit -----------------------------------------------------------------------------

TFDateEdit::TFDateEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFDateEdit"));
    setWindowTitle(TranslateText("Datumseingabe"));
    auto* form = new QFormLayout(this);
    m_from = new TLongDateEdit(this);
    m_from->setObjectName(QStringLiteral("DateFrom"));
    m_until = new TLongDateEdit(this);
    m_until->setObjectName(QStringLiteral("DateUntil"));
    m_from->Loaded();
    m_until->Loaded();
    form->addRow(TranslateText("Datum von"), m_from);
    form->addRow(TranslateText("Datum bis"), m_until);
    form->addRow(OkCancel(this));
}

// Both fields are checked before they are compared, because the comparison needs two valid dates.
// Each failure puts the focus on a field and returns without QDialog::accept, which keeps the
// dialog open.
void TFDateEdit::accept()
{
    for (TDateEdit* e : {m_from, m_until}) {
        if (!e->IsValid()) {
            e->setFocus();
            return;
        }
    }
    // Only the calendar days are compared, so the same day in both fields passes and gives a
    // period of one day.
    if (m_from->GetValue().date() > m_until->GetValue().date()) {
        m_from->setFocus();
        return;
    }
    QDialog::accept();
}

bool AskPeriod(TDateTime& from, TDateTime& until, QWidget* parent)
{
    TFDateEdit dlg(parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The period takes in both days whole: the 3rd to the 3rd runs from 00:00:00.000 to
    // 23:59:59.999 of that day.
    from = StartOfDay(dlg.FromEdit()->GetValue());
    until = EndOfDay(dlg.UntilEdit()->GetValue());
    return true;
}

// --- TFdatetime -----------------------------------------------------------------------------

TFdatetime::TFdatetime(TDateTime start, int event, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFdatetime"));
    setWindowTitle(TranslateText("Zeiteingabe"));
    auto* form = new QFormLayout(this);
    m_date = new TLongDateEdit(this);
    m_date->setObjectName(QStringLiteral("DateEdit"));
    m_time = new TTimeEdit(this);
    m_time->setObjectName(QStringLiteral("TimeEdit"));
    m_date->Loaded();
    m_time->Loaded();
    // Both fields get the full start value; Value() later takes only the day from one and only the
    // clock time from the other.
    m_date->SetValue(start);
    m_time->SetValue(start);
    form->addRow(TranslateText("Datum"), m_date);
    form->addRow(TranslateText("Uhrzeit"), m_time);
    auto* group = new QGroupBox(TranslateText("Stempelung"), this);
    auto* gl = new QVBoxLayout(group);
    // Radio buttons with the same parent exclude each other, so Event() has to ask only one of
    // them. A start event other than 2 preselects "Kommt".
    m_come = new QRadioButton(TranslateText("Kommt"), group);
    m_go = new QRadioButton(TranslateText("Geht"), group);
    gl->addWidget(m_come);
    gl->addWidget(m_go);
    (event == 2 ? m_go : m_come)->setChecked(true);
    form->addRow(group);
    m_remark = new QLineEdit(this);
    m_remark->setObjectName(QStringLiteral("Remark"));
    form->addRow(TranslateText("Bemerkung"), m_remark);
    form->addRow(OkCancel(this));
}

void TFdatetime::accept()
{
    // The casts give both entries the one type a braced list needs. Unlike in TFDateEdit, a field
    // that does not parse is also emptied before it gets the focus.
    for (TDateEdit* e : {static_cast<TDateEdit*>(m_date), static_cast<TDateEdit*>(m_time)}) {
        if (!e->IsValid()) {
            e->clear();
            e->setFocus();
            return;
        }
    }
    QDialog::accept();
}

// Joins day and clock time as day number plus fraction: 06:00:00 is 21600000 ms of 86400000, so
// 0.25 is added to the start of the day. Rebuilding the time from hour, minute and second drops
// milliseconds, which the start value may have brought along.
TDateTime TFdatetime::Value() const
{
    const QTime t = m_time->GetValue().time();
    return StartOfDay(m_date->GetValue()) + double(QTime(t.hour(), t.minute(), t.second()).msecsSinceStartOfDay()) / 86400000.0;
}

// The numbers are those of EventGo and EventCome in timecore.h and have to stay equal to them.
int TFdatetime::Event() const { return m_go->isChecked() ? 2 : 1; }

QString TFdatetime::Remark() const { return m_remark->text(); }

// when and event are both preset and result. remark is only a result: the field starts empty,
// whatever the caller passes in.
bool AskEvent(TDateTime& when, int& event, QString& remark, QWidget* parent)
{
    TFdatetime dlg(when, event, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    when = dlg.Value();
    event = dlg.Event();
    remark = dlg.Remark();
    return true;
}

// --- TFerror --------------------------------------------------------------------------------

TFerror::TFerror(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFerror"));
    setWindowTitle(TranslateText("Fehlerprotokoll"));
    auto* layout = new QVBoxLayout(this);
    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    layout->addWidget(m_memo);
    resize(520, 300);
}

// Replaces the whole text, so an empty list clears the protocol. Read-only stops the user's
// typing, not this call.
void TFerror::SetLines(const QStringList& lines) { m_memo->setPlainText(lines.join(QLatin1Char('\n'))); }

// --- Tfdspline -----------------------------------------------------------------------------

namespace {

// The picture of a line's event: grey (none), green (come), red (go).
QIcon LineEventIcon(int event)
{
    // A new QPixmap has undefined content until it is filled. Every event other than 1 and 2 gets
    // the grey picture.
    QPixmap pixmap(12, 12);
    pixmap.fill(event == 1 ? QColor(Qt::green) : event == 2 ? QColor(Qt::red) : QColor(Qt::lightGray));
    return QIcon(pixmap);
}

} // namespace

Tfdspline::Tfdspline(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Tfdspline"));
    setWindowTitle(TranslateText("Kommt/Geht Leser "));
    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    layout->addWidget(m_tree, 1);
    QTreeWidgetItem* controller = nullptr;
    for (const TReaderLine& line : TTimeRecorder::ReaderLines()) {
        // Compares with the latest controller node only, so the lines of one controller must
        // follow each other: A, A, B gives two nodes, but A, B, A would give three.
        if (!controller || controller->text(0) != line.ZelId)
            controller = new QTreeWidgetItem(m_tree, {line.ZelId});
        auto* item = new QTreeWidgetItem(controller, {line.LineName});
        item->setIcon(0, LineEventIcon(line.Event));
        // Keeps the event number on the item, since it cannot be read back from the icon.
        item->setData(0, Qt::UserRole, line.Event);
    }
    m_tree->expandAll();
    auto* close = new QPushButton(TranslateText("Schliessen"), this);
    close->setObjectName(QStringLiteral("CloseBtn"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(320, 400);
}

// --- TFMain ---------------------------------------------------------------------------------

TFMain::TFMain(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("TFMain"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
    const QColor color = StoredColor(ReadDesktopColor());
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    m_heading = new QLabel(ReadHeader(), this);
    m_heading->setObjectName(QStringLiteral("Header"));
    QFont f = m_heading->font();
    f.setPointSize(28);
    f.setBold(true);
    m_heading->setFont(f);
    m_heading->setAlignment(Qt::AlignCenter);
    QPalette hp = m_heading->palette();
    // Keeps the heading readable on the chosen colour. Lightness is the mean of the largest and
    // smallest channel: a grey of 192 gives 192 and black text, pure blue about 127 and white
    // text.
    hp.setColor(QPalette::WindowText, color.lightness() > 128 ? Qt::black : Qt::white);
    m_heading->setPalette(hp);
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("Logo"));
    const QString logo = ReadLogo();
    // No configured logo is a normal case and stays silent; only a path that fails to load is
    // reported. In both cases m_logoLoaded stays false and Arrange leaves the full width to the
    // heading.
    if (!logo.isEmpty()) {
        QPixmap pixmap;
        if (pixmap.load(logo)) {
            m_logo->setPixmap(pixmap);
            m_logo->resize(pixmap.size());
            m_logoLoaded = true;
        } else {
            ShowInfo(QStringLiteral("Bitmap % kann nicht geladen werden"), logo);
        }
    }
    m_logo->setVisible(m_logoLoaded);
    // Without a screen primaryScreen() is null and the window keeps its default size.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    // Qt holds back the resize event of a hidden window until it is shown, so the first layout is
    // made here.
    Arrange();
}

// Logo first, because the heading ends 15 pixels before it. At width 1920 with a logo 200 wide,
// the logo sits at x 1710 and the heading runs from 15 to 1695. The lower bound of 0 covers a
// window narrower than logo and margins.
void TFMain::Arrange()
{
    int right = width();
    if (m_logoLoaded) {
        m_logo->move(width() - 10 - m_logo->width(), 10);
        right = m_logo->x();
    }
    m_heading->setGeometry(15, 10, std::max(0, right - 15 - 15), std::max(60, m_heading->sizeHint().height()));
}

void TFMain::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Arrange();
}

} // namespace tav
