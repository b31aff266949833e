/*
 * Provides the navigation's pages for persons, person groups and the organisation, and the dialog
 * that edits the organisation. Each page sets OnActivate and OnEdit in its constructor; both end
 * in Activate(), which reads the database afresh, so a page keeps no data between visits. The
 * organisation page and its dialog share one field table, whose index ties together caption, data
 * member and widget. ShowOrganisationDialog() holds the dialog lock for the whole edit, and
 * RegisterInfoPages() has to run before the navigation can create these pages.
 */
#include "configuration/forms/infopages.h"

#include "configuration/forms/persondlg.h"
#include "foundation/database.h"
#include "foundation/forms/navtree.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/textvalidator.h"
#include "foundation/locks.h"
#include "foundation/messages.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {
namespace {
const QString kOrganisationLock = QStringLiteral("Organisation");

// The fields of the organisation on its page and in its dialog: caption, member, column length.
struct OrganisationField {
    const char* caption;
    QString OrganisationData::*value;
    int length;
};
// The order here is the row order on the page and in the dialog, and index i also selects
// m_values[i] and m_edits[i]. Both arrays and the loops are sized 5, so a further field means
// changing them together with this table.
const OrganisationField kFields[5] = {
    {"Name:", &OrganisationData::name, 50},   {"Strasse:", &OrganisationData::street, 50},
    {"PLZ:", &OrganisationData::zip, 10},     {"Ort:", &OrganisationData::city, 50},
    {"Land:", &OrganisationData::country, 50},
};

// Releases the dialog lock however the dialog ends.
struct DialogLock {
    explicit DialogLock(const QString& name) : name(name), held(LockDialog(name)) {}
    ~DialogLock()
    {
        // When the lock was refused it belongs to another holder, and releasing it here would take
        // it away from them.
        if (held)
            UnlockDialog(name);
    }
    QString name;
    bool held;
};
} // namespace

// ---- persons ---------------------------------------------------------------------------------

Tfpersoninfo::Tfpersoninfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Personen"), QStringLiteral("Personenverwaltung"), parent)
{
    setObjectName(QStringLiteral("fpersoninfo"));
    HelpContext = 501;
    ListPersons = new QTreeWidget(Panel());
    ListPersons->setObjectName(QStringLiteral("ListPersons"));
    ListPersons->setRootIsDecorated(false);
    ListPersons->setColumnCount(3);
    ListPersons->setHeaderLabels({TranslateText(QStringLiteral("Vorname")), TranslateText(QStringLiteral("Nachname")),
                                  TranslateText(QStringLiteral("Personengruppe"))});
    for (int c = 0; c < 3; ++c)
        ListPersons->setColumnWidth(c, 123);
    PaintInfoColour(ListPersons);
    Panel()->layout()->addWidget(ListPersons);
    // The width is that of the three columns plus 24 pixels: 3 * 123 + 24 = 393.
    Panel()->resize(3 * 123 + 24, 300);
    // The list is refilled however the editor was closed, since its result is not looked at.
    OnEdit = [this] {
        ShowPersonDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void Tfpersoninfo::Activate()
{
    FillList(ListPersons, [this] {
        // Constructing an item with the tree as parent appends it, and the tree then owns and
        // deletes it.
        for (const PersonPageRow& row : PersonPageRows())
            new QTreeWidgetItem(ListPersons, {row.firstname, row.lastname, row.group});
    });
}

// ---- person groups ---------------------------------------------------------------------------

TfGroupInfo::TfGroupInfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Personengruppen"), QStringLiteral("Personenverwaltung"), parent)
{
    setObjectName(QStringLiteral("fGroupInfo"));
    HelpContext = 502;
    ListGroups = AddList(QStringLiteral("Personengruppen"), QStringLiteral("ListGroups"));
    ListMembers = AddList(QStringLiteral("Personen"), QStringLiteral("ListMembers"));
    connect(ListGroups, &QListWidget::currentRowChanged, this, [this] { showMembers(); });
    // The group editor is not part of this program yet.
    OnEdit = [this] {
        ShowInfo(NotAvailableText);
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void TfGroupInfo::Activate()
{
    // If the groups cannot be read, the members on display would belong to a group that is no
    // longer listed, so they are cleared too.
    if (!FillList(ListGroups, [this] { ListGroups->addItems(PersonGroupIds()); })) {
        ListMembers->clear();
        return;
    }
    if (ListGroups->count() > 0)
        ListGroups->setCurrentRow(0);
    // Called directly as well as through currentRowChanged: with no groups there is no row to
    // select, and the member list still has to be emptied.
    showMembers();
}

void TfGroupInfo::showMembers()
{
    // Cleared before the test for a group, so that having no selection leaves an empty list and
    // not the members of the previous one.
    ListMembers->clear();
    const QListWidgetItem* group = ListGroups->currentItem();
    if (!group)
        return;
    FillList(ListMembers, [&] { ListMembers->addItems(GroupMemberNames(group->text())); });
}

// ---- organisation ----------------------------------------------------------------------------

TforgInfo::TforgInfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Organisation"), QStringLiteral("Anlagenverwaltung"), parent)
{
    setObjectName(QStringLiteral("forgInfo"));
    HelpContext = 201;
    auto* grid = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new TSLabel(QString::fromUtf8(kFields[i].caption), Panel()), i, 0);
        m_values[i] = new QLabel(Panel());
        m_values[i]->setObjectName(QStringLiteral("Value%1").arg(i + 1));
        m_values[i]->setMinimumWidth(250);
        PaintInfoColour(m_values[i]);
        grid->addWidget(m_values[i], i, 1);
    }
    grid->setRowStretch(5, 1);
    // QLayout itself has no addLayout(), so the cast relies on the panel's layout being a
    // QBoxLayout.
    static_cast<QBoxLayout*>(Panel()->layout())->addLayout(grid);
    OnEdit = [this] {
        ShowOrganisationDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void TforgInfo::Activate()
{
    OrganisationData data;
    // Reading goes through ReadForPage, which reports failure as false; data is then left out of
    // the display, and the first value field carries the message.
    if (!ReadForPage([&] { data = ReadOrganisation(); })) {
        // Not empty values as if no organisation were entered.
        for (QLabel* value : m_values)
            value->clear();
        m_values[0]->setText(TranslateText(ReadFailedText));
        return;
    }
    for (int i = 0; i < 5; ++i)
        m_values[i]->setText(data.*kFields[i].value);
}

TforgDlg::TforgDlg(const OrganisationData& data, QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("forgDlg"));
    setWindowTitle(QStringLiteral("Organisation"));
    HelpContext = 201;
    auto* layout = new QVBoxLayout(this);
    auto* header = new TSHeader(QStringLiteral("Organisation"), this);
    layout->addWidget(header);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(new TSLabel(QString::fromUtf8(kFields[i].caption), this), i, 0);
        m_edits[i] = new QLineEdit(data.*kFields[i].value, this);
        m_edits[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        // The input is limited to the length in the field table, for example 10 characters for
        // "PLZ:" and 50 for "Ort:".
        LimitToDatabaseText(m_edits[i], kFields[i].length);
        grid->addWidget(m_edits[i], i, 1);
    }
    layout->addLayout(grid);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    layout->addWidget(OKPanel);
    resize(380, 260);
}

OrganisationData TforgDlg::Data() const
{
    // The result holds just the five edited fields; anything else in OrganisationData keeps its
    // default value.
    OrganisationData data;
    for (int i = 0; i < 5; ++i)
        data.*kFields[i].value = m_edits[i]->text();
    return data;
}

bool ShowOrganisationDialog()
{
    // Declared outside the try block, so the lock outlives the edit object: the edit is finished
    // or rolled back before the lock is released, also when an exception is thrown.
    DialogLock lock(kOrganisationLock);
    if (!lock.held)
        return false;
    try {
        TOrganisationEdit edit;
        edit.Open();
        // The dialog works on a copy of the data. Nothing is written until Post() receives the
        // dialog's values after OK.
        TforgDlg dlg(edit.Data(), QApplication::activeWindow());
        if (dlg.exec() != QDialog::Accepted) {
            edit.Cancel();
            return false;
        }
        edit.Post(dlg.Data());
        return true;
    }
    catch (const std::exception& e) {
        // The edit rolled back on its way out.
        ShowWarning(QStringLiteral("%"), ExceptionText(e));
    }
    return false;
}

void RegisterInfoPages()
{
    // Only factories are registered, under the name of the class; no page is built and no data
    // read until the navigation calls one.
    RegisterNavigationPage(QStringLiteral("Tfpersoninfo"), [](QWidget* parent) { return new Tfpersoninfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfGroupInfo"), [](QWidget* parent) { return new TfGroupInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TforgInfo"), [](QWidget* parent) { return new TforgInfo(parent); });
}

} // namespace tav
