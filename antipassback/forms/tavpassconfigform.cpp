/*
 * Edits the passes through one TPassEditor, m_editor, whose changes stay pending until the main
 * window closes: closeQuery hands them to Ok() after a click on OK and otherwise rolls them back.
 * The main window keeps the selected pass in m_pass; passSelected sets it and then refills the
 * contingent fields, the line tree and the person lists from the editor. User actions go straight
 * to the editor under that name. Two small dialogs, one for a new pass and one for its alarm
 * output, check their input with the editor's rules before they close.
 */
#include "antipassback/forms/tavpassconfigform.h"

#include "foundation/cmdline.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tav {

namespace {
QString tr_(const char* text)
{
    return TranslateText(QString::fromUtf8(text));
}

// The tree's ten images: 0/1 suitable controller, 2..7 lines (undetermined, come, go; each with
// its selected form), 8/9 unsuitable controller.
QIcon treeImage(int index)
{
    // Indexed by image number, in pairs of plain and selected form, so the order must match the
    // numbers used by lineImage, the legend and fillTree.
    static const QColor colors[] = {Qt::darkGreen, Qt::darkGreen, Qt::gray,  Qt::gray,  Qt::blue,
                                    Qt::blue,      Qt::red,       Qt::red,   Qt::black, Qt::black};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colors[index]);
    // An odd index is the selected form and gets the yellow outline. Squares stand for
    // controllers, circles for lines.
    p.setPen(index % 2 ? Qt::yellow : Qt::black);
    if (index < 2 || index > 7)
        p.drawRect(2, 2, 11, 11);
    else
        p.drawEllipse(2, 2, 11, 11);
    return QIcon(pm);
}

// Gives the plain image of a line: direction 0 becomes 2 (gray), 1 becomes 4 (blue), 2 becomes 6
// (red). The direction must stay within 0 to 2, as 3 would already give a controller's square.
int lineImage(int direction)
{
    return 2 * direction + 2;
}
} // namespace

Tfnewpass::Tfnewpass(int configurationType, QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("Tfnewpass"));
    setWindowTitle(QStringLiteral("Anlegen"));
    ename = new QLineEdit(this);
    ename->setObjectName(QStringLiteral("ename"));
    auto* gtype = new QGroupBox(tr_("Typ"), this);
    rbPass = new QRadioButton(tr_("Antipassback"), gtype);
    rbTimed = new QRadioButton(tr_("zeitgesteuertes Antipassback"), gtype);
    rbCont = new QRadioButton(tr_("Kontingent"), gtype);
    // Type 2 cannot be picked by hand; it is only shown as checked when the configuration already
    // has it.
    rbTimed->setEnabled(false);
    SpinCont = new QSpinBox(gtype);
    SpinCont->setObjectName(QStringLiteral("SpinCont"));
    SpinDuration = new QSpinBox(gtype);
    SpinDuration->setObjectName(QStringLiteral("SpinDuration"));
    for (QSpinBox* s : {SpinCont, SpinDuration}) {
        s->setRange(1, 3000);
        s->setValue(1);
        s->setVisible(false);
    }
    auto* tl = new QGridLayout(gtype);
    tl->addWidget(rbPass, 0, 0);
    tl->addWidget(rbTimed, 1, 0);
    tl->addWidget(SpinDuration, 1, 1);
    tl->addWidget(rbCont, 2, 0);
    tl->addWidget(SpinCont, 2, 1);
    // Type 0 means the configuration has no type yet and the user chooses. Any other type is
    // preselected and all three buttons are locked, so a new pass takes the type of the existing
    // ones.
    if (configurationType != 0) {
        rbPass->setChecked(configurationType == 1);
        rbTimed->setChecked(configurationType == 2);
        rbCont->setChecked(configurationType == 3);
        for (QRadioButton* r : {rbPass, rbTimed, rbCont})
            r->setEnabled(false);
    }
    for (QRadioButton* r : {rbPass, rbTimed, rbCont})
        connect(r, &QRadioButton::toggled, this, &Tfnewpass::typeChanged);
    // The preselection above happened before the signals were connected, so the matching spin box
    // has to be shown by this direct call.
    typeChanged();
    okpanel = new TOKPanel(this);
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr_("Name"), this));
    nameRow->addWidget(ename);
    layout->addLayout(nameRow);
    layout->addWidget(gtype);
    layout->addStretch();
    okpanel->setMinimumHeight(45);
    layout->addWidget(okpanel);
    resize(380, 240);
    // Only an accepted close goes through Check(); Cancel passes even with an empty name. The
    // query depends on result() being set before it is asked.
    OnCloseQuery = [this] { return result() != QDialog::Accepted || Check(); };
}

// Gives 0 while no button is checked; Check() passes that on to CheckNewPass as it is.
int Tfnewpass::SelectedType() const
{
    return rbPass->isChecked() ? 1 : rbTimed->isChecked() ? 2 : rbCont->isChecked() ? 3 : 0;
}

void Tfnewpass::typeChanged()
{
    SpinCont->setVisible(rbCont->isChecked());
    SpinDuration->setVisible(rbTimed->isChecked());
}

bool Tfnewpass::Check()
{
    // A blank name only gets the focus back, without a message; the refusals further down are
    // shown to the user.
    if (ename->text().trimmed().isEmpty()) {
        ename->setFocus();
        return false;
    }
    // A name too long is refused, not cut: the edit takes any length.
    const TTextRefusal refusal = TPassEditor::CheckNewPass(ename->text(), SelectedType());
    if (refusal.refused()) {
        ShowInfo(refusal.templ, refusal.args.join(u'|'));
        return false;
    }
    return true;
}

// The result is written only after OK, so a cancelled dialog leaves the caller's request
// untouched.
bool NewPassDialog(int configurationType, TNewPass& result, QWidget* parent)
{
    Tfnewpass dlg(configurationType, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    result.name = dlg.ename->text().trimmed();
    result.type = dlg.SelectedType();
    // The spin box holds at least 1 even while hidden, so its value is taken for type 3 only; a
    // plain antipassback gets 0.
    result.count = result.type == 3 ? dlg.SpinCont->value() : 0;
    return true;
}

Tfportdef::Tfportdef(TPassEditor& editor, const QString& pass, QWidget* parent)
    : TDlgForm(parent), m_editor(editor), m_pass(pass)
{
    setObjectName(QStringLiteral("Tfportdef"));
    setWindowTitle(QStringLiteral("Auswahl Alarmport"));
    czel = new QComboBox(this);
    czel->setObjectName(QStringLiteral("czel"));
    czel->addItems(editor.ControllerIds());
    // Index -1 shows an empty box, so a controller nobody chose is not mistaken for the first in
    // the list. The state box below starts the same way.
    czel->setCurrentIndex(-1);
    auto* goutputs = new QGroupBox(tr_("Ausgänge"), this);
    auto* ol = new QGridLayout(goutputs);
    for (int i = 0; i < AlarmOutputNames.size(); ++i) {
        auto* r = new QRadioButton(AlarmOutputNames[i], goutputs);
        routputs << r;
        // Fills column by column, four outputs each: the sixth output (i = 5) lands in row 1,
        // column 1.
        ol->addWidget(r, i % 4, i / 4);
    }
    auto* gstate = new QGroupBox(tr_("Zustand"), this);
    cstate = new QComboBox(gstate);
    cstate->addItems({tr_("ein"), tr_("aus")});
    cstate->setCurrentIndex(-1);
    auto* sl = new QHBoxLayout(gstate);
    sl->addWidget(new QLabel(tr_("Normalzustand"), gstate));
    sl->addWidget(cstate, 1);
    okpanel = new TOKPanel(this);
    okpanel->setMinimumHeight(45);
    bdelete = new QPushButton(tr_("Löschen"), okpanel);
    bdelete->setGeometry(10, 10, 90, 25);
    connect(bdelete, &QPushButton::clicked, this, [this] {
        // Leaves as Rejected so that Check() is skipped and a deletion needs no valid port.
        // DeleteChosen is what lets AlarmPortDialog tell it from Cancel.
        DeleteChosen = true;
        done(QDialog::Rejected);
    });
    auto* layout = new QVBoxLayout(this);
    auto* zelRow = new QHBoxLayout;
    zelRow->addWidget(new QLabel(tr_("Steuerung"), this));
    zelRow->addWidget(czel, 1);
    layout->addLayout(zelRow);
    layout->addWidget(goutputs);
    layout->addWidget(gstate);
    layout->addStretch();
    layout->addWidget(okpanel);
    OnCloseQuery = [this] { return result() != QDialog::Accepted || Check(); };
}

void Tfportdef::Preset(const std::optional<TAlarmChoice>& choice)
{
    if (!choice)
        return;
    // A stored controller that is no longer listed gives findText's -1, and the box stays empty.
    czel->setCurrentIndex(czel->findText(choice->zelId));
    if (choice->port >= 1 && choice->port <= routputs.size())
        routputs[choice->port - 1]->setChecked(true);
    // The stored state runs against the list order: 2 is "ein" at index 0, 1 is "aus" at index 1,
    // and any other value leaves the box empty. Check() maps back the same way.
    cstate->setCurrentIndex(choice->state == 2 ? 0 : choice->state == 1 ? 1 : -1);
}

bool Tfportdef::Check()
{
    // Cleared first, so a refused attempt leaves no earlier choice behind. The port counts from 1,
    // and 0 tells CheckAlarmPort that no output is checked.
    Result.reset();
    int port = 0;
    for (int i = 0; i < routputs.size(); ++i)
        if (routputs[i]->isChecked())
            port = i + 1;
    const QString message = m_editor.CheckAlarmPort(m_pass, czel->currentText(), port);
    if (!message.isEmpty()) {
        ShowInfo(QStringLiteral("%"), message);
        return false;
    }
    const int state = cstate->currentIndex() == 0 ? 2 : cstate->currentIndex() == 1 ? 1 : -1;
    Result = TAlarmChoice{czel->currentText(), port, state};
    return true;
}

// OK stores the choice, the delete button removes the stored alarm, and Cancel changes nothing.
void AlarmPortDialog(TPassEditor& editor, const QString& pass, QWidget* parent)
{
    Tfportdef dlg(editor, pass, parent);
    dlg.Preset(editor.Alarm(pass));
    const int result = dlg.exec();
    if (result == QDialog::Accepted && dlg.Result)
        editor.SetAlarm(pass, *dlg.Result);
    else if (dlg.DeleteChosen)
        editor.DeleteAlarm(pass);
}

TFTavPassConfig::TFTavPassConfig(QWidget* parent) : TSizeForm(parent)
{
    setObjectName(QStringLiteral("TFTavPassConfig"));
    setWindowTitle(QStringLiteral("TavPassConfig"));
    // Both questions sit behind replaceable callables; NewPass and the alarm button test that they
    // are set before calling them.
    AskNewPass = [this](int type, TNewPass& result) { return NewPassDialog(type, result, this); };
    AskAlarm = [this](const QString& pass) { AlarmPortDialog(m_editor, pass, this); };

    Lboxpass = new QListWidget(this);
    Lboxpass->setObjectName(QStringLiteral("Lboxpass"));
    bnew = new QPushButton(tr_("Neu"), this);
    bdelete = new QPushButton(tr_("Löschen"), this);
    gcontingent = new QGroupBox(tr_("Optionen Kontingent"), this);
    cbstartvalues = new QCheckBox(tr_("Startwerte verwenden"), gcontingent);
    cbstartvalues->setChecked(true);
    balarm = new QPushButton(tr_("Alarm"), gcontingent);
    editgesamt = new QSpinBox(gcontingent);
    editgesamt->setObjectName(QStringLiteral("editgesamt"));
    editgesamt->setRange(0, 3000);
    editbelegt = new QSpinBox(gcontingent);
    editbelegt->setObjectName(QStringLiteral("editbelegt"));
    lgesamt = new QLabel(tr_("Gesamt :"), gcontingent);
    lbelegt = new QLabel(tr_("Belegt :"), gcontingent);
    auto* cl = new QGridLayout(gcontingent);
    cl->addWidget(cbstartvalues, 0, 0, 1, 2);
    cl->addWidget(lgesamt, 1, 0);
    cl->addWidget(editgesamt, 1, 1);
    cl->addWidget(lbelegt, 2, 0);
    cl->addWidget(editbelegt, 2, 1);
    cl->addWidget(balarm, 3, 0, 1, 2);
    auto* gpwd = new QGroupBox(tr_("Anlagenpasswort"), this);
    epwd = new QLineEdit(gpwd);
    epwd->setObjectName(QStringLiteral("epwd"));
    epwd->setEchoMode(QLineEdit::Password);
    (new QVBoxLayout(gpwd))->addWidget(epwd);

    auto* pages = new QTabWidget(this);
    auto* linePage = new QWidget;
    treeline = new TSTreeView(linePage);
    treeline->setObjectName(QStringLiteral("treeline"));
    treeline->setHeaderHidden(true);
    treeline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* legend = new QHBoxLayout;
    legend->addWidget(new QLabel(tr_("Legende:"), linePage));
    for (int i : {2, 4, 6}) {
        auto* icon = new QLabel(linePage);
        icon->setPixmap(treeImage(i).pixmap(16, 16));
        legend->addWidget(icon);
        legend->addWidget(new QLabel(i == 2 ? tr_("Leser unbestimmt") : i == 4 ? tr_("Kommen Leser") : tr_("Gehen Leser"), linePage));
    }
    legend->addStretch();
    auto* hint = new QLabel(tr_("Durch Doppelklick auf einen Leser machen Sie ihn zum Kommen bzw. Gehen Leser."), linePage);
    hint->setWordWrap(true);
    auto* note = new QLabel(tr_("Steuerung für Antipassback nicht geeignet.     Zur Verwendung mit Anitpassback  muss "
                                "mindestens Firmware Version 4.37 bzw 5.37 installiert sein. "),
                            linePage);
    note->setWordWrap(true);
    auto* ll = new QVBoxLayout(linePage);
    ll->addWidget(treeline, 1);
    ll->addLayout(legend);
    ll->addWidget(hint);
    ll->addWidget(note);
    pages->addTab(linePage, tr_("Leserkonfiguration"));
    auto* personPage = new QWidget;
    listmoveperson = new Tpicturemove(personPage);
    listmoveperson->setObjectName(QStringLiteral("listmoveperson"));
    auto* pl = new QVBoxLayout(personPage);
    auto* captions = new QHBoxLayout;
    captions->addWidget(new QLabel(tr_("Personen verfügbar"), personPage));
    captions->addStretch();
    captions->addWidget(new QLabel(tr_("Personen vergeben"), personPage));
    pl->addLayout(captions);
    pl->addWidget(listmoveperson, 1);
    pages->addTab(personPage, tr_("Personenzuordung"));

    lInfo = new QLabel(this);
    lInfo->setObjectName(QStringLiteral("lInfo"));
    QFont bold = lInfo->font();
    bold.setBold(true);
    lInfo->setFont(bold);
    okpanel = new TOKPanel(this);
    lblinfo = new QLabel(okpanel);
    lblinfo->setObjectName(QStringLiteral("lblinfo"));
    lblinfo->setGeometry(10, 10, 400, 25);

    auto* left = new QVBoxLayout;
    left->addWidget(Lboxpass, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bnew);
    buttons->addWidget(bdelete);
    left->addLayout(buttons);
    left->addWidget(gcontingent);
    left->addWidget(gpwd);
    auto* right = new QVBoxLayout;
    right->addWidget(lInfo);
    right->addWidget(pages, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    okpanel->setMinimumHeight(45);
    layout->addWidget(okpanel);
    resize(900, 560);

    // Form creation.
    int plant = -1;
    // Without a numeric USRID the password field stays empty, and a negative number is ignored
    // too. The number is written back from the integer, so "007" fills in 7.
    bool isNumber = false;
    plant = GetParamValue(QStringLiteral("USRID")).toInt(&isNumber);
    if (isNumber && plant >= 0)
        epwd->setText(QString::number(plant));
    // Must come before showType and fillPasses, which already read from the editor.
    m_editor.Begin();
    showType();
    // The alarm button works for the administrator only, whatever the case of the name; without
    // UserRights it stays disabled.
    balarm->setEnabled(UserRights && UserRights->GetCurrentUser().compare(AdminUserName, Qt::CaseInsensitive) == 0);
    listmoveperson->SetMultiCol(true);
    listmoveperson->AddSourceColumn(QStringLiteral("PersId"), 100);
    listmoveperson->AddSourceColumn(QStringLiteral("Name"), 150);
    listmoveperson->AddDestColumn(QStringLiteral("PersId"), 100);
    listmoveperson->AddDestColumn(QStringLiteral("Name"), 150);

    connect(Lboxpass, &QListWidget::currentTextChanged, this, [this] { passSelected(); });
    connect(bnew, &QPushButton::clicked, this, &TFTavPassConfig::NewPass);
    connect(bdelete, &QPushButton::clicked, this, &TFTavPassConfig::DeletePass);
    connect(balarm, &QPushButton::clicked, this, [this] {
        if (AskAlarm && !m_pass.isEmpty())
            AskAlarm(m_pass);
    });
    connect(treeline, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { LineDoubleClicked(item); });
    // editingFinished, unlike valueChanged, is not raised by setValue, so the values
    // showContingent loads are not written back as edits. The new total also caps the other field:
    // lowering it from 20 to 10 turns a displayed 15 into 10.
    connect(editgesamt, &QSpinBox::editingFinished, this, [this] {
        m_editor.SetTotal(m_pass, editgesamt->value());
        editbelegt->setMaximum(editgesamt->value());
    });
    connect(editbelegt, &QSpinBox::editingFinished, this,
            [this] { m_editor.SetOccupied(m_pass, editgesamt->value(), editbelegt->value()); });
    connect(cbstartvalues, &QCheckBox::clicked, this, [this](bool on) {
        m_editor.SetUseStartValues(on);
        showContingent();
    });
    // Rebuilds a member from a list row of the form "id|name". Column 0 is the id, the name stays
    // empty, and any tag other than PassGroupType counts as a person.
    const auto member = [this](const QString& item) {
        return TPassMember{Tlistmove::GetColumnText(item, 0), QString(),
                           listmoveperson->ItemTag() == PassGroupType ? PassGroupType : PassPersonType};
    };
    // m_pass is read when the row is moved, so the assignment goes to the pass selected at that
    // moment. The editor's answer is returned to the list.
    listmoveperson->Logic().OnAddItem = [this, member](QString& item) { return m_editor.Assign(m_pass, member(item)); };
    listmoveperson->Logic().OnDelItem = [this, member](QString& item) { return m_editor.Unassign(m_pass, member(item)); };
    okpanel->ClickOK = [this](QObject*) { m_okClicked = true; };
    OnCloseQuery = [this] { return closeQuery(); };
    // Comes after the connections, and selects the first pass so that the window opens with its
    // data filled in.
    fillPasses(QString());
}

// Also covers a window destroyed without closeQuery, as when the program is told to terminate. It
// runs after a successful Ok() or an earlier Rollback() as well, so Rollback() has to tolerate
// both.
TFTavPassConfig::~TFTavPassConfig()
{
    m_editor.Rollback();
}

bool TFTavPassConfig::closeQuery()
{
    if (!m_okClicked) {
        m_editor.Rollback();
        return true;
    }
    // Taken back before Ok() runs: if Ok() refuses and the window stays open, a later close by the
    // frame counts as a cancel again and rolls back.
    m_okClicked = false;
    TPassEditor::OkContext ctx = OkSettings;
    ctx.plantPassword = epwd->text();
    ctx.useStartValues = cbstartvalues->isChecked();
    ctx.status = [this](const QString& text) {
        lblinfo->setText(text);
        // Draws the status at once; an ordinary update would wait for the event loop, which is
        // held up while Ok() works.
        lblinfo->repaint();
    };
    ctx.focusPassword = [this] { epwd->setFocus(); };
    return m_editor.Ok(ctx);
}

// Called again after a pass is added or deleted, since either may change the type the editor
// reports. The contingent options show for type 3 only.
void TFTavPassConfig::showType()
{
    lInfo->setText(tr_("Typ: ") + PassTypeName(m_editor.PassType()));
    gcontingent->setVisible(m_editor.PassType() == 3);
}

QString TFTavPassConfig::SelectedPass() const
{
    return m_pass;
}

// Needs the exact name; an unknown one leaves the selection as it is.
void TFTavPassConfig::SelectPass(const QString& pass)
{
    const auto found = Lboxpass->findItems(pass, Qt::MatchExactly);
    if (!found.isEmpty())
        Lboxpass->setCurrentItem(found.first());
}

void TFTavPassConfig::fillPasses(const QString& select)
{
    Lboxpass->clear();
    Lboxpass->addItems(m_editor.Passes());
    if (!select.isEmpty())
        SelectPass(select);
    else if (Lboxpass->count() > 0)
        Lboxpass->setCurrentRow(0);
    // Called directly because the signal cannot be relied on here: an empty list that is cleared
    // and stays empty reports no change, yet m_pass and the views must still be reset.
    passSelected();
}

void TFTavPassConfig::passSelected()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set before the three fill methods, which all read it. With no current item it becomes empty,
    // and the tree and the person lists are then only cleared.
    m_pass = Lboxpass->currentItem() ? Lboxpass->currentItem()->text() : QString();
    showContingent();
    fillTree();
    fillPersons();
    QApplication::restoreOverrideCursor();
}

void TFTavPassConfig::showContingent()
{
    if (m_editor.PassType() != 3 || m_pass.isEmpty())
        return;
    const TContingentValues v = m_editor.Contingent(m_pass);
    editgesamt->setValue(v.accessCount);
    const bool start = cbstartvalues->isChecked();
    lbelegt->setVisible(start);
    editbelegt->setVisible(start);
    // The maximum has to be set before the value, because setValue clamps to the current limit.
    // With a spin box's initial maximum of 99, 120 occupied of 200 would otherwise show as 99.
    editbelegt->setMaximum(v.accessCount);
    editbelegt->setValue(v.occupied());
}

void TFTavPassConfig::fillTree()
{
    treeline->clear();
    if (m_pass.isEmpty())
        return;
    for (const TPassController& c : m_editor.LineTree(m_pass)) {
        auto* top = new QTreeWidgetItem(treeline, QStringList{c.zelId});
        // Controllers carry -1 here. Lines carry their number in this role and their direction in
        // the next one, and LineDoubleClicked reads both back.
        top->setData(0, Qt::UserRole, -1);
        top->setIcon(0, treeImage(c.suitable ? 0 : 9));
        for (const TPassLine& l : c.lines) {
            auto* node = new QTreeWidgetItem(top, QStringList{l.name});
            node->setData(0, Qt::UserRole, l.lineNo);
            node->setData(0, Qt::UserRole + 1, l.direction);
            node->setIcon(0, treeImage(lineImage(l.direction)));
        }
    }
    treeline->expandAll();
}

// A node without a parent is a controller and has no direction to change. The editor decides the
// next direction, and only this node's data and icon are updated, so the tree keeps its selection
// and scroll position and the next double click starts from the new value.
void TFTavPassConfig::LineDoubleClicked(QTreeWidgetItem* item)
{
    if (!item || !item->parent() || m_pass.isEmpty())
        return;
    const int direction = m_editor.CycleDirection(m_pass, item->parent()->text(0), item->data(0, Qt::UserRole).toInt(),
                                                  item->data(0, Qt::UserRole + 1).toInt());
    item->setData(0, Qt::UserRole + 1, direction);
    item->setIcon(0, treeImage(lineImage(direction)));
}

// Rows are built as "id|name" to fit the two columns set up in the constructor; the move callbacks
// take the id back out of column 0.
void TFTavPassConfig::fillPersons()
{
    listmoveperson->ClearSource();
    listmoveperson->ClearDest();
    if (m_pass.isEmpty())
        return;
    for (const TPassMember& m : m_editor.Assigned(m_pass))
        listmoveperson->AddDestPictureItem(m.id + QLatin1Char('|') + m.name, m.picture(), m.picture(), m.type, m.key());
    for (const TPassMember& m : m_editor.Available(m_pass))
        listmoveperson->AddSourcePictureItem(m.id + QLatin1Char('|') + m.name, m.picture(), m.picture(), m.type, m.key());
}

void TFTavPassConfig::NewPass()
{
    TNewPass request;
    if (!AskNewPass || !AskNewPass(m_editor.PassType(), request))
        return;
    // The type is refreshed whether or not the pass was added, but the list is rebuilt only on
    // success, so a refused pass leaves the current selection in place.
    const bool added = m_editor.AddPass(request);
    showType();
    if (added)
        fillPasses(request.name);
}

void TFTavPassConfig::DeletePass()
{
    if (m_pass.isEmpty())
        return;
    m_editor.DeletePass(m_pass);
    showType();
    // The empty name makes fillPasses select the first remaining pass, or clear the views when
    // none is left.
    fillPasses(QString());
}

} // namespace tav
