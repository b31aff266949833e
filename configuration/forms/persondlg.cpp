/*
 * Lets the user maintain persons with their keys and photos, and edits the master data of one
 * person in a smaller form. Selecting a row in the person list makes personSelected read that
 * person from m_editor and refill the details, the keys and the photo. Edits go to m_editor at
 * once, and the lists are then updated from the result. Loaded calls Begin before the first read;
 * OK calls Commit, and a close without OK calls Rollback, after a question if something was
 * changed. ShowPersonDialog holds the dialog lock meanwhile and reports success only for a
 * committed OK.
 */
#include "configuration/forms/persondlg.h"

#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/dialoghelpers.h"
#include "foundation/filehelpers.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

namespace tav {
namespace {

QLineEdit* readOnlyEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    return e;
}

TStdBtn* button(const QString& text, QWidget* parent, const char* name)
{
    auto* b = new TStdBtn(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// Asked before a close without OK drops what was entered.
const QString DiscardQuestion = QStringLiteral("Die Änderungen wurden nicht gespeichert.|Wollen Sie sie verwerfen?");

QString dateText(const TDateTime& d) { return d.date().toString(DisplayDateFormat()); }

// The placeholder shown for a person without photo, NOPIC.JPEG of the current folder in any
// letter case; empty when there is none.
QString placeholderPicture()
{
    const QDir dir(GetCurrentFolder());
    const QString name = QStringLiteral("NOPIC.JPEG");
    // The direct test spares the listing when the name matches as written. The loop below matters
    // on file systems that distinguish upper and lower case, where "nopic.jpeg" would otherwise be
    // missed.
    if (dir.exists(name))
        return dir.filePath(name);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

} // namespace

// ---------------------------------------------------------------- the person form

Tfpersinput::Tfpersinput(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fpersinput"));
    setWindowTitle(QStringLiteral("Person"));
    auto* main = new QVBoxLayout(this);

    auto* data = new TSGroupBox(QStringLiteral("Personenstammdaten"), this);
    auto* form = new QFormLayout(data);
    EdPersId = new QLineEdit(data);
    EdPersId->setObjectName(QStringLiteral("EdPersId"));
    // The limit also applies to text set by code: an ID of 40 characters passed to SetValues is
    // shown, and returned by Values, as its first 32.
    EdPersId->setMaxLength(32);
    EdFirstName = new QLineEdit(data);
    EdFirstName->setObjectName(QStringLiteral("EdFirstName"));
    EdFirstName->setMaxLength(50);
    EdLastName = new QLineEdit(data);
    EdLastName->setObjectName(QStringLiteral("EdLastName"));
    EdLastName->setMaxLength(50);
    EdRemark = new QLineEdit(data);
    EdRemark->setObjectName(QStringLiteral("EdRemark"));
    EdRemark->setMaxLength(255);
    form->addRow(new TSLabel(QStringLiteral("PersonenID"), data), EdPersId);
    form->addRow(new TSLabel(QStringLiteral("Vorname"), data), EdFirstName);
    form->addRow(new TSLabel(QStringLiteral("Nachname"), data), EdLastName);
    form->addRow(new TSLabel(QStringLiteral("Bemerkung"), data), EdRemark);
    main->addWidget(data);

    auto* dates = new TSGroupBox(QStringLiteral("Ein/Austrittsdatum"), this);
    auto* dateForm = new QFormLayout(dates);
    CbUseDates = new TSCheckBox(QStringLiteral("Ein/Austrittsdatum verwenden"), dates);
    CbUseDates->setObjectName(QStringLiteral("CbUseDates"));
    EdEntryDate = new TLongDateEdit(dates);
    EdEntryDate->setObjectName(QStringLiteral("EdEntryDate"));
    EdExitDate = new TLongDateEdit(dates);
    EdExitDate->setObjectName(QStringLiteral("EdExitDate"));
    dateForm->addRow(CbUseDates);
    dateForm->addRow(new TSLabel(QStringLiteral("Eintrittsdatum"), dates), EdEntryDate);
    dateForm->addRow(new TSLabel(QStringLiteral("Austrittsdatum"), dates), EdExitDate);
    main->addWidget(dates);

    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);
    // The click handler cannot keep the form open by itself, so it leaves the outcome of the check
    // in m_checkFailed. OnCloseQuery reads it when the form is about to close and refuses.
    OKPanel->ClickOK = [this](QObject*) { m_checkFailed = !CheckInput(); };
    OKPanel->ClickKO = [this](QObject*) { m_checkFailed = false; };
    // Decides about every attempt to close the form. A close without OK passes unasked when the
    // fields still equal m_shown; a close by OK passes unless the check before it failed.
    OnCloseQuery = [this] {
        // Cancel, Escape or the close box: what was typed is not dropped unasked.
        if (ModalResult() != QDialog::Accepted)
            return Values() == m_shown || AskQuestion(DiscardQuestion);
        if (!m_checkFailed)
            return true;
        m_checkFailed = false;
        return false;
    };
    connect(CbUseDates, &QCheckBox::toggled, this, [this] { showDates(); });
    resize(360, 300);
    showDates();
    // A first snapshot for a form that is used without SetValues, which takes its own. Without it
    // the comparison in OnCloseQuery would run against an empty record.
    m_shown = Values();
}

// Hides or shows the date fields together with their row labels, which belong to the form layout
// and would otherwise stay behind alone.
void Tfpersinput::showDates()
{
    const bool on = CbUseDates->isChecked();
    auto* form = qobject_cast<QFormLayout*>(EdEntryDate->parentWidget()->layout());
    for (QWidget* w : {static_cast<QWidget*>(EdEntryDate), static_cast<QWidget*>(EdExitDate)}) {
        w->setVisible(on);
        if (form)
            if (QWidget* label = form->labelForField(w))
                label->setVisible(on);
    }
}

void Tfpersinput::SetValues(const TPersonData& p)
{
    EdPersId->setText(p.persid);
    EdFirstName->setText(p.firstname);
    EdLastName->setText(p.lastname);
    EdRemark->setText(p.remark);
    CbUseDates->setChecked(p.usedates);
    // A date value of zero or less counts as not set and is shown as today, so that ticking
    // CbUseDates offers a usable date.
    EdEntryDate->SetValue(p.entrydate.value() <= 0 ? TDateTime::today() : p.entrydate);
    EdExitDate->SetValue(p.exitdate.value() <= 0 ? TDateTime::today() : p.exitdate);
    // Called directly because the box emits toggled only when its state changes: a person without
    // dates, loaded into an unticked form, would cause no signal.
    showDates();
    // The snapshot is read back from the controls instead of copied from p. Values that the
    // controls changed, such as shortened text or a date replaced by today, then do not look like
    // edits of the user.
    m_shown = Values();
}

TPersonData Tfpersinput::Values() const
{
    TPersonData p;
    p.persid = EdPersId->text();
    p.firstname = EdFirstName->text();
    p.lastname = EdLastName->text();
    p.remark = EdRemark->text();
    p.usedates = CbUseDates->isChecked();
    // With the tick off both dates keep their default value. Hidden dates therefore do not count
    // as a change, and the caller of EditPersonData gets default dates back instead of those it
    // passed in.
    if (p.usedates) {
        p.entrydate = EdEntryDate->GetValue();
        p.exitdate = EdExitDate->GetValue();
    }
    return p;
}

// Stops at the first problem, puts the focus on the field concerned and returns false, which keeps
// the form open. The checks run from the required fields over the storable text to the dates.
bool Tfpersinput::CheckInput()
{
    // Trimming serves the test only: an ID of blanks is refused, while blanks around a real ID
    // stay in the value.
    if (EdPersId->text().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("Bitte eine Personen-ID eingeben"));
        EdPersId->setFocus();
        return false;
    }
    if (EdLastName->text().trimmed().isEmpty()) {
        ShowWarning(QStringLiteral("Bitte einen Nachnamen eingeben"));
        EdLastName->setFocus();
        return false;
    }
    // The result names the field whose text was refused, so that the focus can go there; None lets
    // the checks continue.
    switch (RefuseUnstorablePersonText(Values())) {
    case TPersonField::None:
        break;
    case TPersonField::PersId:
        EdPersId->setFocus();
        return false;
    case TPersonField::FirstName:
        EdFirstName->setFocus();
        return false;
    case TPersonField::LastName:
        EdLastName->setFocus();
        return false;
    case TPersonField::Remark:
        EdRemark->setFocus();
        return false;
    }
    if (CbUseDates->isChecked()) {
        // Both dates must be readable before they can be compared. When both are invalid, the
        // entry date gets the focus.
        if (!EdEntryDate->IsValid() || !EdExitDate->IsValid()) {
            ShowWarning(QStringLiteral("ungültiges Datum"));
            (EdEntryDate->IsValid() ? EdExitDate : EdEntryDate)->setFocus();
            return false;
        }
        // Whole days are compared, so entry and exit on the same day are accepted whatever the
        // time of day.
        if (EdEntryDate->GetValue().dayNumber() > EdExitDate->GetValue().dayNumber()) {
            ShowWarning(QStringLiteral("Das Eintrittsdatum liegt nach dem Austrittsdatum"));
            EdEntryDate->setFocus();
            return false;
        }
    }
    return true;
}

bool EditPersonData(QString& PersId, QString& FirstName, QString& LastName, bool& UseDates, TDateTime& EntryDate,
                    TDateTime& ExitDate, QString& Remark)
{
    Tfpersinput form(QApplication::activeWindow());
    TPersonData p;
    p.persid = PersId;
    p.firstname = FirstName;
    p.lastname = LastName;
    p.usedates = UseDates;
    p.entrydate = EntryDate;
    p.exitdate = ExitDate;
    p.remark = Remark;
    form.SetValues(p);
    // On cancel the function returns before anything is written back, so the caller's variables
    // keep their values. After OK all seven are overwritten, the ID included.
    if (form.exec() != QDialog::Accepted)
        return false;
    p = form.Values();
    PersId = p.persid;
    FirstName = p.firstname;
    LastName = p.lastname;
    UseDates = p.usedates;
    EntryDate = p.entrydate;
    ExitDate = p.exitdate;
    Remark = p.remark;
    return true;
}

// ---------------------------------------------------------------- the person editor

Tfpersondlg::Tfpersondlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fpersondlg"));
    setWindowTitle(QStringLiteral("Personen"));
    HelpContext = 501;
    auto* main = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout();
    main->addLayout(columns, 1);

    // --- persons
    auto* persons = new TSGroupBox(QStringLiteral("Personen"), this);
    auto* pl = new QVBoxLayout(persons);
    Lboxpers = new TLbox(persons);
    Lboxpers->setObjectName(QStringLiteral("Lboxpers"));
    Lboxpers->setToolTip(TranslateText(QStringLiteral("Zum Durchsuchen der Liste eine Spalte auswählen und Suchbegriff eintippen")));
    Lboxpers->SetMultiCol(true);
    Lboxpers->SetSortCol(true);
    // The column order is also the field order of the rows, "ID|first name|last name".
    // SelectedPerson and rowOfPerson rely on the ID being field 0.
    Lboxpers->AddColumn(TranslateText(QStringLiteral("Personen-ID")), 100);
    Lboxpers->AddColumn(TranslateText(QStringLiteral("Vorname")), 100);
    Lboxpers->AddColumn(TranslateText(QStringLiteral("Nachname")), 94);
    // The list's column header stands above it, inside the group: room for it below the title.
    pl->addSpacing(TLbox::HeaderHeight);
    pl->addWidget(Lboxpers, 1);
    auto* pb = new QHBoxLayout();
    BtnNew = button(QStringLiteral("Neu"), persons, "BtnNew");
    BtnEdit = button(QStringLiteral("Bearbeiten.."), persons, "BtnEdit");
    BtnDelete = button(QStringLiteral("Löschen"), persons, "BtnDelete");
    pb->addWidget(BtnNew);
    pb->addWidget(BtnEdit);
    pb->addWidget(BtnDelete);
    pb->addStretch();
    pl->addLayout(pb);

    auto* details = new QHBoxLayout();
    GbPerson = new TSGroupBox(QStringLiteral("Personen erfassen"), persons);
    GbPerson->setObjectName(QStringLiteral("GbPerson"));
    auto* form = new QFormLayout(GbPerson);
    EdPersId = readOnlyEdit(GbPerson, "EdPersId");
    EdFirstName = readOnlyEdit(GbPerson, "EdFirstName");
    EdLastName = readOnlyEdit(GbPerson, "EdLastName");
    EdEntryDate = readOnlyEdit(GbPerson, "EdEntryDate");
    EdExitDate = readOnlyEdit(GbPerson, "EdExitDate");
    EdRemark = readOnlyEdit(GbPerson, "EdRemark");
    CbGroups = new QComboBox(GbPerson);
    CbGroups->setObjectName(QStringLiteral("CbGroups"));
    LblEntryDate = new TSLabel(QStringLiteral("Eintrittsdatum"), GbPerson);
    LblExitDate = new TSLabel(QStringLiteral("Austrittsdatum"), GbPerson);
    form->addRow(new TSLabel(QStringLiteral("Personen ID"), GbPerson), EdPersId);
    form->addRow(new TSLabel(QStringLiteral("Vorname"), GbPerson), EdFirstName);
    form->addRow(new TSLabel(QStringLiteral("Nachname"), GbPerson), EdLastName);
    form->addRow(LblEntryDate, EdEntryDate);
    form->addRow(LblExitDate, EdExitDate);
    form->addRow(new TSLabel(QStringLiteral("Bemerkung"), GbPerson), EdRemark);
    form->addRow(new TSLabel(QStringLiteral("Personengruppen"), GbPerson), CbGroups);
    details->addWidget(GbPerson, 1);

    auto* photo = new TSGroupBox(QStringLiteral("Bild"), persons);
    auto* phl = new QVBoxLayout(photo);
    ImgPhoto = new QLabel(photo);
    ImgPhoto->setObjectName(QStringLiteral("ImgPhoto"));
    ImgPhoto->setFixedSize(120, 150);
    ImgPhoto->setAlignment(Qt::AlignCenter);
    phl->addWidget(ImgPhoto);
    BtnPhotoNew = button(QStringLiteral("Neu"), photo, "BtnPhotoNew");
    BtnPhotoDelete = button(QStringLiteral("Löschen"), photo, "BtnPhotoDelete");
    phl->addWidget(BtnPhotoNew);
    phl->addWidget(BtnPhotoDelete);
    details->addWidget(photo);
    pl->addLayout(details);
    columns->addWidget(persons, 3);

    // --- keys
    auto* keys = new TSGroupBox(QStringLiteral("Berechtigung"), this);
    auto* kl = new QVBoxLayout(keys);
    Lboxkey = new TLbox(keys);
    Lboxkey->setObjectName(QStringLiteral("Lboxkey"));
    Lboxkey->SetMultiCol(true);
    Lboxkey->SetSortCol(false);
    // Only two columns are visible, but loadKeys writes three fields per row. The third, the key
    // number, has no column and identifies the key for SelectedKey and SelectKey.
    Lboxkey->AddColumn(TranslateText(QStringLiteral("Status")), 120);
    Lboxkey->AddColumn(TranslateText(QStringLiteral("Typ")), 120);
    kl->addSpacing(TLbox::HeaderHeight);
    kl->addWidget(Lboxkey, 1);
    BtnKeyDelete = button(QStringLiteral("Löschen"), keys, "BtnKeyDelete");
    kl->addWidget(BtnKeyDelete);
    RgKeyState = new TSRadioGroup(QStringLiteral("Berechtigungsstatus"), keys);
    RgKeyState->setObjectName(QStringLiteral("RgKeyState"));
    // The position of an entry is the key state itself: keySelected sets the index from the stored
    // state and StateClick stores the index. "gültig" is 0, "verloren" 1 and "gesperrt" 2, so
    // reordering the texts would change the meaning of stored keys.
    RgKeyState->SetItems({QStringLiteral("gültig"), QStringLiteral("verloren"), QStringLiteral("gesperrt")});
    kl->addWidget(RgKeyState);

    auto* input = new TSGroupBox(QStringLiteral("Art der Eingabe"), keys);
    auto* il = new QGridLayout(input);
    RbController = new TSRadioButton(QStringLiteral("Steuerung"), input);
    RbController->setObjectName(QStringLiteral("RbController"));
    RbDesktop = new TSRadioButton(QStringLiteral("PC-Lesegerät"), input);
    RbDesktop->setObjectName(QStringLiteral("RbDesktop"));
    RbKeyboard = new TSRadioButton(QStringLiteral("PC-Tastatur"), input);
    RbKeyboard->setObjectName(QStringLiteral("RbKeyboard"));
    BtnChoice = button(QStringLiteral("..."), input, "BtnChoice");
    BtnChoice->setToolTip(TranslateText(QStringLiteral("Ändern")));
    BtnChoice->setFixedWidth(25);
    // The radio buttons take rows 0 to 2 by input kind, and showInputKind moves BtnChoice into the
    // row with the number of the current kind.
    il->addWidget(RbController, 0, 0);
    il->addWidget(RbDesktop, 1, 0);
    il->addWidget(RbKeyboard, 2, 0);
    il->addWidget(BtnChoice, 0, 1);
    LblInfo1 = new QLabel(input);
    LblInfo1->setObjectName(QStringLiteral("LblInfo1"));
    LblInfo1->setAlignment(Qt::AlignCenter);
    LblInfo2 = new QLabel(input);
    LblInfo2->setObjectName(QStringLiteral("LblInfo2"));
    LblInfo2->setAlignment(Qt::AlignCenter);
    il->addWidget(LblInfo1, 3, 0, 1, 2);
    il->addWidget(LblInfo2, 4, 0, 1, 2);
    kl->addWidget(input);

    auto* capture = new TSGroupBox(QStringLiteral("Erfassung"), keys);
    auto* cl = new QHBoxLayout(capture);
    BtnCapture = button(QStringLiteral("Start Erfassung"), capture, "BtnCapture");
    BtnSearch = button(QStringLiteral("Suche Person"), capture, "BtnSearch");
    cl->addWidget(BtnCapture);
    cl->addWidget(BtnSearch);
    kl->addWidget(capture);
    columns->addWidget(keys, 2);

    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);
    OKPanel->ClickOK = [this](QObject*) { okClicked(); };

    connect(BtnNew, &QPushButton::clicked, this, [this] { NewPerson(); });
    connect(BtnEdit, &QPushButton::clicked, this, [this] { ChangePerson(); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { DeletePerson(); });
    connect(BtnKeyDelete, &QPushButton::clicked, this, [this] { DeleteKey(); });
    connect(BtnCapture, &QPushButton::clicked, this, [this] { CaptureKeyClick(); });
    connect(BtnSearch, &QPushButton::clicked, this, [this] { SearchPerson(); });
    connect(BtnPhotoNew, &QPushButton::clicked, this, [this] { NewPhoto(); });
    connect(BtnPhotoDelete, &QPushButton::clicked, this, [this] { DeletePhoto(); });
    connect(BtnChoice, &QPushButton::clicked, this, [this] { chooseInput(); });
    connect(RgKeyState, &TSRadioGroup::itemIndexChanged, this, [this](int index) { StateClick(index); });
    // These three use clicked, which a setChecked from code does not emit. showInputKind can thus
    // set a radio button without the setting being written again.
    connect(RbController, &QRadioButton::clicked, this, [this] { inputKindChosen(KeyInputController); });
    connect(RbDesktop, &QRadioButton::clicked, this, [this] { inputKindChosen(KeyInputDesktopReader); });
    connect(RbKeyboard, &QRadioButton::clicked, this, [this] { inputKindChosen(KeyInputKeyboard); });
    Lboxpers->OnSelChange = [this](QObject*) { personSelected(); };
    Lboxkey->OnSelChange = [this](QObject*) { keySelected(); };
    resize(900, 600);
}

// The lists are child widgets and are destroyed only after this body, when the members of the
// dialog are already gone. Clearing the handlers keeps a late selection change from calling into
// them.
Tfpersondlg::~Tfpersondlg()
{
    Lboxpers->OnSelChange = nullptr;
    Lboxkey->OnSelChange = nullptr;
}

void Tfpersondlg::Loaded()
{
    TDlgForm::Loaded();
    // Without this hook both flags keep their initial values. They are settled before the first
    // use of the buttons, because personSelected and keySelected combine them with the selection.
    if (PersonEditorServices().managedByPlugin)
        PersonEditorServices().managedByPlugin(m_personsManaged, m_keysManaged);
    if (m_personsManaged && m_keysManaged)
        ShowInfo(QStringLiteral("Personen und Berechtigungen werden von einem Fremdprogramm verwaltet"));
    else if (m_personsManaged)
        ShowInfo(QStringLiteral("Personen werden von einem Fremdprogramm verwaltet"));
    else if (m_keysManaged)
        ShowInfo(QStringLiteral("Berechtigungen werden von einem Fremdprogramm verwaltet"));
    GbPerson->setEnabled(!m_personsManaged);
    BtnNew->setEnabled(!m_personsManaged);
    m_plantPassword = PlantPasswordFromCommandLine();
    // Begin comes before fillPersons and the later reads, so that everything the dialog reads and
    // changes lies between it and Commit or Rollback.
    m_editor.Begin();
    showInputKind();
    fillPersons();
    // Called directly so that details and buttons match the list even if filling it raised no
    // selection event. With nothing selected it disables the buttons and shows the placeholder.
    personSelected();
}

// Returning without the base call keeps the dialog open, which is how a "no" to the question takes
// effect.
void Tfpersondlg::done(int result)
{
    // Every close without OK (Cancel, Escape, the window's close box) undoes what was entered:
    // asked first when there is something.
    if (result != QDialog::Accepted) {
        if (m_editor.HasChanges() && !AskQuestion(DiscardQuestion))
            return;
        // Also reached when nothing was changed, so that the Begin in Loaded has its counterpart
        // on this path too.
        m_editor.Rollback();
    }
    TDlgForm::done(result);
}

// The outcome is kept apart from the dialog result, because the dialog can close as accepted
// although Commit returned false. ShowPersonDialog therefore checks both.
void Tfpersondlg::okClicked() { m_committed = m_editor.Commit(); }

bool Tfpersondlg::Committed() const { return m_committed; }

void Tfpersondlg::fillPersons()
{
    Lboxpers->ClearItems();
    for (const auto& row : m_editor.ListPersons())
        Lboxpers->AddItem(row.persid + u'|' + row.firstname + u'|' + row.lastname);
}

// Finds the row by its ID field, with upper and lower case distinguished, and returns -1 when
// there is none. The position is searched anew at each call, since a sorted list may place a row
// anywhere.
int Tfpersondlg::rowOfPerson(const QString& persId) const
{
    const TLboxModel& rows = Lboxpers->Rows();
    for (int r = 0; r < rows.RowCount(); ++r)
        if (TLboxModel::FieldOf(rows.GetRowText(r), 0) == persId)
            return r;
    return -1;
}

// An empty string stands for no selection. The methods that act on a person test for it and return
// without doing anything.
QString Tfpersondlg::SelectedPerson() const
{
    if (Lboxpers->SelectedIx() < 0)
        return QString();
    return Lboxpers->GetSelectedColumn(0);
}

QString Tfpersondlg::SelectedKey() const
{
    if (Lboxkey->SelectedIx() < 0)
        return QString();
    return Lboxkey->GetSelectedColumn(2);
}

bool Tfpersondlg::SelectPerson(const QString& persId)
{
    const int row = rowOfPerson(persId);
    if (row < 0)
        return false;
    Lboxpers->SetSelectedIx(row); // shows the person through the list's selection handler
    // Reads the selection back, so that true means the list really shows the wanted person and not
    // just that a row was found.
    return SelectedPerson() == persId;
}

bool Tfpersondlg::SelectKey(const QString& keyNr)
{
    const TLboxModel& rows = Lboxkey->Rows();
    for (int r = 0; r < rows.RowCount(); ++r)
        if (TLboxModel::FieldOf(rows.GetRowText(r), 2) == keyNr) {
            Lboxkey->SetSelectedIx(r);
            return true;
        }
    return false;
}

// Resets everything first and fills it afterwards, so that nothing of the previous person remains
// when no row is selected or the person cannot be read. The date fields start hidden and reappear
// at the end only for a person who uses dates.
void Tfpersondlg::personSelected()
{
    for (QWidget* w : {static_cast<QWidget*>(LblEntryDate), static_cast<QWidget*>(EdEntryDate),
                       static_cast<QWidget*>(LblExitDate), static_cast<QWidget*>(EdExitDate)})
        w->setVisible(false);
    const QString id = SelectedPerson();
    const bool selected = !id.isEmpty();
    // Persons and keys can each be managed elsewhere, so their buttons follow separate flags. The
    // photo buttons need only a selection.
    GbPerson->setEnabled(selected && !m_personsManaged);
    BtnEdit->setEnabled(selected && !m_personsManaged);
    BtnDelete->setEnabled(selected && !m_personsManaged);
    BtnKeyDelete->setEnabled(selected && !m_keysManaged);
    BtnCapture->setEnabled(selected && !m_keysManaged);
    BtnPhotoNew->setEnabled(selected);
    BtnPhotoDelete->setEnabled(selected);
    // Locked until a key is selected, because a state can only be given to a key. keySelected
    // opens it.
    RgKeyState->setEnabled(false);
    for (QLineEdit* e : {EdPersId, EdFirstName, EdLastName, EdEntryDate, EdExitDate, EdRemark})
        e->clear();
    CbGroups->clear();
    Lboxkey->ClearItems();
    if (!selected) {
        // An empty ID leads to the placeholder picture and hides BtnPhotoDelete.
        loadPhoto(QString());
        return;
    }
    const auto person = m_editor.ReadPerson(id);
    if (!person)
        return;
    EdPersId->setText(person->persid);
    EdFirstName->setText(person->firstname);
    EdLastName->setText(person->lastname);
    EdRemark->setText(person->remark);
    EdEntryDate->setText(dateText(person->entrydate));
    EdExitDate->setText(dateText(person->exitdate));
    loadKeys(id);
    CbGroups->addItems(m_editor.ReadGroups(id));
    if (CbGroups->count() > 0)
        CbGroups->setCurrentIndex(0);
    loadPhoto(id);
    if (person->usedates)
        for (QWidget* w : {static_cast<QWidget*>(LblEntryDate), static_cast<QWidget*>(EdEntryDate),
                           static_cast<QWidget*>(LblExitDate), static_cast<QWidget*>(EdExitDate)})
            w->setVisible(true);
}

// Refilling drops the selection and locks the state group. A caller that wants a key to stay
// selected has to call SelectKey afterwards, as CaptureKeyClick and StateClick do.
void Tfpersondlg::loadKeys(const QString& persId)
{
    Lboxkey->ClearItems();
    for (const TKeyRow& k : m_editor.ReadKeys(persId))
        Lboxkey->AddItem(KeyStateName(k.value.keystate) + u'|' + KeyTypeColumn(k.value.keytype, k.value.validnr) + u'|' + k.keynr);
    RgKeyState->setEnabled(false);
}

void Tfpersondlg::keySelected()
{
    const QString keyNr = SelectedKey();
    if (keyNr.isEmpty()) {
        RgKeyState->setEnabled(false);
        return;
    }
    // The state is read from m_editor again, as the row holds only its name as text.
    for (const TKeyRow& k : m_editor.ReadKeys(SelectedPerson()))
        if (k.keynr == keyNr) {
            // The flag tells StateClick that the index was set by code. Without it, merely
            // selecting a key would store its state again and reload the list in the middle of the
            // selection.
            m_settingState = true;
            RgKeyState->SetItemIndex(k.value.keystate);
            m_settingState = false;
        }
    RgKeyState->setEnabled(!m_keysManaged);
    BtnKeyDelete->setEnabled(!m_keysManaged);
}

void Tfpersondlg::loadPhoto(const QString& persId)
{
    QPixmap picture;
    // A stored photo comes first, then the placeholder, and without either the label stays empty.
    const auto jpeg = persId.isEmpty() ? std::nullopt : m_editor.ReadPhoto(persId);
    if (jpeg)
        picture.loadFromData(*jpeg, "JPEG");
    else if (const QString placeholder = placeholderPicture(); !placeholder.isEmpty())
        picture.load(placeholder, "JPEG");
    if (!picture.isNull())
        picture = picture.scaled(ImgPhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImgPhoto->setPixmap(picture);
    // Depends on stored data being present, not on whether it could be decoded, so a photo that
    // cannot be shown can still be deleted. Scaling above keeps the proportions: 600 x 600 pixels
    // become 120 x 120 in the label of 120 x 150.
    BtnPhotoDelete->setVisible(jpeg.has_value());
}

// The setting is stored as text. Anything that is not a number, such as "abc", or lies outside the
// known kinds counts as KeyInputController, so callers get one of the three kinds.
int Tfpersondlg::inputKind() const
{
    bool ok = false;
    const int kind = GetDefault(QStringLiteral("KeyInput"), QStringLiteral("0")).toInt(&ok);
    return ok && kind >= KeyInputController && kind <= KeyInputKeyboard ? kind : KeyInputController;
}

void Tfpersondlg::showInputKind()
{
    const int kind = inputKind();
    TSRadioButton* radio = kind == KeyInputDesktopReader ? RbDesktop : kind == KeyInputKeyboard ? RbKeyboard : RbController;
    radio->setChecked(true);
    // The button is taken out of its old cell first, otherwise the grid would keep a second entry
    // for it. Column 1 stays the same; only the row changes.
    if (auto* grid = qobject_cast<QGridLayout*>(BtnChoice->parentWidget()->layout())) {
        grid->removeWidget(BtnChoice);
        grid->addWidget(BtnChoice, kind, 1);
    }
    const TPersonEditorServices& services = PersonEditorServices();
    switch (kind) {
    case KeyInputDesktopReader: {
        // Asking the list by value returns an empty text for a missing entry, so a caption of one
        // line clears the second label.
        const QStringList lines = ReaderKindCaption(GetDefaultInt(QStringLiteral("Inputtype"), 1));
        LblInfo1->setText(lines.value(0));
        LblInfo2->setText(lines.value(1));
        // In each case the button is enabled only if the matching chooser has been registered;
        // chooseInput tests the same hook again before calling it.
        BtnChoice->setEnabled(bool(services.chooseReaderKind));
        break;
    }
    case KeyInputKeyboard:
        LblInfo1->setText(CodeTypeName(GetDefaultInt(QStringLiteral("Codetype"), 1)));
        LblInfo2->clear();
        BtnChoice->setEnabled(bool(services.chooseCodeType));
        break;
    default: {
        const QString zelId = GetDefault(QStringLiteral("Inputgate"), QString());
        // When no line is found, both labels show "unbekannt", even if a controller ID is stored:
        // the ID appears only together with a line that exists.
        const auto line = ReadLineName(zelId, GetDefaultInt(QStringLiteral("Inputline"), -1));
        const QString unknown = TranslateText(QStringLiteral("unbekannt"));
        LblInfo1->setText(ExpandMessage(TranslateText(QStringLiteral("Steuerung: %")), line ? zelId : unknown, false));
        LblInfo2->setText(ExpandMessage(TranslateText(QStringLiteral("Linie: %")), line ? *line : unknown, false));
        BtnChoice->setEnabled(bool(services.chooseLine));
        break;
    }
    }
}

void Tfpersondlg::inputKindChosen(int kind)
{
    // Stored before the display is refreshed, because showInputKind reads the kind back from the
    // setting.
    SetDefault(QStringLiteral("KeyInput"), QString::number(kind));
    showInputKind();
}

// Opens the chooser that belongs to the current input kind and stores what it returns. A result of
// 0 or less from the first two choosers leaves the setting as it was.
void Tfpersondlg::chooseInput()
{
    const TPersonEditorServices& services = PersonEditorServices();
    switch (inputKind()) {
    case KeyInputDesktopReader:
        if (services.chooseReaderKind)
            if (const int kind = services.chooseReaderKind(); kind > 0)
                SetDefaultInt(QStringLiteral("Inputtype"), kind);
        break;
    case KeyInputKeyboard:
        if (services.chooseCodeType)
            if (const int type = services.chooseCodeType(); type > 0)
                SetDefaultInt(QStringLiteral("Codetype"), type);
        break;
    default: {
        QString zelId;
        int line = -1;
        // Controller and line belong together and are stored only when the chooser returns true;
        // otherwise the values it may have written are dropped.
        if (services.chooseLine && services.chooseLine(zelId, line)) {
            SetDefault(QStringLiteral("Inputgate"), zelId);
            SetDefaultInt(QStringLiteral("Inputline"), line);
        }
        break;
    }
    }
    // Refreshes the captions after each path, including those on which nothing was stored.
    showInputKind();
}

void Tfpersondlg::NewPerson()
{
    QString id, first, last, remark;
    bool useDates = false;
    // Today is only what the form offers at first. If the dates stay switched off, EditPersonData
    // overwrites both variables with default dates.
    TDateTime entry = TDateTime::today();
    TDateTime exit = TDateTime::today();
    if (!EditPersonData(id, first, last, useDates, entry, exit, remark))
        return;
    // The values follow the member order of TPersonData. First and last name are both strings, so
    // a swap would compile unnoticed.
    TPersonData p{id, first, last, useDates, entry, exit, remark};
    if (!m_editor.CreatePerson(p))
        return;
    // The row is added only after CreatePerson has succeeded. Selecting it then fills the details
    // through the list's selection handler.
    Lboxpers->AddItem(id + u'|' + first + u'|' + last);
    SelectPerson(id);
}

void Tfpersondlg::ChangePerson()
{
    // The old ID is kept because the form can change the ID itself; m_editor and the list still
    // know the person by the old one.
    const QString oldId = SelectedPerson();
    if (oldId.isEmpty())
        return;
    const auto person = m_editor.ReadPerson(oldId);
    if (!person)
        return;
    TPersonData p = *person;
    if (!EditPersonData(p.persid, p.firstname, p.lastname, p.usedates, p.entrydate, p.exitdate, p.remark))
        return;
    if (m_editor.ChangePerson(oldId, p)) {
        // The old row is removed and a new one added, because any of its three fields may have
        // changed. SelectPerson has to use the new ID from here on.
        const int row = rowOfPerson(oldId);
        if (row >= 0)
            Lboxpers->DeleteRow(row);
        Lboxpers->AddItem(p.persid + u'|' + p.firstname + u'|' + p.lastname);
        SelectPerson(p.persid);
    }
    // Runs after a refusal too, so the details show what is stored and not what was typed.
    personSelected();
}

void Tfpersondlg::DeletePerson()
{
    const QString id = SelectedPerson();
    if (id.isEmpty())
        return;
    if (!m_editor.DeletePerson(id))
        return;
    const int row = rowOfPerson(id);
    if (row >= 0)
        Lboxpers->DeleteRow(row);
    // Cleared explicitly, so that no neighbouring row counts as selected after the deletion.
    // personSelected then empties the details and disables the buttons.
    Lboxpers->SetSelectedIx(-1);
    personSelected();
}

void Tfpersondlg::CaptureKeyClick()
{
    // Taken before the reading starts, so the key goes to the person who was selected at the
    // click.
    const QString id = SelectedPerson();
    if (id.isEmpty()) {
        ShowWarning(QStringLiteral("keine Person gewählt"));
        return;
    }
    QString keyNr, original;
    int keyType = 0;
    // The window is disabled while the key is read, which keeps the user from changing the
    // selection or starting a second capture. Cursor and window are restored before a failure is
    // reported, so that the warning appears over a usable dialog.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool read = CaptureKey(inputKind(), true, m_plantPassword, keyNr, original, keyType);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    if (!read) {
        keyNotRead();
        return;
    }
    // The list is reloaded only if the key was accepted; selecting the new key then also unlocks
    // its state, unless keys are managed elsewhere.
    if (m_editor.AddKey(id, keyNr, original, keyType)) {
        loadKeys(id);
        SelectKey(keyNr);
    }
}

void Tfpersondlg::keyNotRead()
{
    // The keyboard entry has said why itself (or was cancelled).
    if (inputKind() != KeyInputKeyboard)
        ShowWarning(QStringLiteral("ungültige Eingabe oder keine Verbindung"));
}

// Needs no selected person: the key read decides who gets selected. If the key has no owner, the
// present selection stays.
void Tfpersondlg::SearchPerson()
{
    QString keyNr, original;
    int keyType = 0;
    if (!CaptureKey(inputKind(), false, m_plantPassword, keyNr, original, keyType)) {
        keyNotRead();
        return;
    }
    if (const auto owner = m_editor.FindKeyOwner(keyNr))
        SelectPerson(*owner);
}

void Tfpersondlg::DeleteKey()
{
    const QString id = SelectedPerson();
    if (id.isEmpty())
        return;
    if (m_editor.DeleteKey(id, SelectedKey()))
        loadKeys(id);
}

// Stores a state chosen by the user for the selected key. Changes of the index made by keySelected
// are filtered out through m_settingState.
void Tfpersondlg::StateClick(int state)
{
    if (m_settingState)
        return;
    // Both IDs are copied before loadKeys runs, since clearing the list loses the selected key.
    const QString id = SelectedPerson();
    const QString keyNr = SelectedKey();
    if (id.isEmpty() || keyNr.isEmpty())
        return;
    m_editor.SetKeyState(id, keyNr, state);
    // Shows what is stored now: the new state, or the old one when it was refused.
    loadKeys(id);
    // Selects the key again after the refill, which brings the stored state back into the radio
    // group through keySelected.
    SelectKey(keyNr);
}

void Tfpersondlg::NewPhoto()
{
    const QString id = SelectedPerson();
    if (id.isEmpty())
        return;
    QString fileName;
    if (!OpenFileDialog(QStringLiteral("Lade Bilddateien"), QStringLiteral("JEPEG-Dateien|*.jpg;*.jpeg"), fileName,
                        GetCurrentFolder()))
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowWarning(QStringLiteral("Datei % kann nicht gelesen werden"), fileName);
        return;
    }
    // The file content is handed over as read, without decoding it here. loadPhoto then decodes
    // what was stored, so the picture shown is the one the next selection of this person will
    // show.
    if (m_editor.StorePhoto(id, file.readAll()))
        loadPhoto(id);
}

void Tfpersondlg::DeletePhoto()
{
    const QString id = SelectedPerson();
    if (id.isEmpty())
        return;
    // Reloading brings back the placeholder and hides the delete button, since no photo is stored
    // any more.
    if (m_editor.DeletePhoto(id))
        loadPhoto(id);
}

// False can mean that the lock was not available, that the dialog was cancelled or that Commit
// failed; the caller cannot tell these apart.
bool ShowPersonDialog()
{
    if (!LockDialog(QStringLiteral("Person")))
        return false;
    bool result = false;
    {
        // The inner block ends the dialog, and with it the use of m_editor, before the lock is
        // released to others.
        Tfpersondlg dlg(QApplication::activeWindow());
        result = dlg.exec() == QDialog::Accepted && dlg.Committed();
    }
    UnlockDialog(QStringLiteral("Person"));
    return result;
}

} // namespace tav
