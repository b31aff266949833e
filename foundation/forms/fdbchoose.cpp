/*
 * Lets the user pick, add, create, delete, back up and restore databases and hands the chosen
 * location to the start-up. Tfdbchoose shows the stored connections as a tree of server, folder
 * and database; its actions read the current node and refill the tree when the list changes.
 * Adding and creating go through TFDbGet1, which takes a local file or, by way of
 * SelectDatabaseFile, the entries of Tfchoosedb. Each dialog overrides done, so an unsuitable
 * choice on OK leaves it open, while cancelling passes through.
 */
#include "foundation/forms/fdbchoose.h"

#include "foundation/infowindow.h"

#include "foundation/dbbackup.h"
#include "foundation/dbservice.h"
#include "foundation/database.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/startup.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tav {
namespace {

// A static inside the function is constructed on first use, so the hook can be set or read during
// the initialisation of other static objects too.
ServerTest& serverTestHook()
{
    static ServerTest test;
    return test;
}

bool testServer(const QString& server, QString& error)
{
    // An empty function object tests as false, so without an installed hook the real server test
    // below runs.
    if (serverTestHook())
        return serverTestHook()(server, error);
    return TestServer(server, error, DatabaseServerPort);
}

const QString kDatabaseFilter = QStringLiteral("Datenbank (*.fdb *.FDB)");

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(TranslateText(text), parent);
    b->setObjectName(name);
    return b;
}

QIcon nodeIcon(QStyle::StandardPixmap p) { return QApplication::style()->standardIcon(p); }

} // namespace

// Passing an empty function restores the real server test.
void SetSelectionServerTest(const ServerTest& test) { serverTestHook() = test; }

// --- selection dialog ----------------------------------------------------------------------

Tfdbchoose::Tfdbchoose(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fdbchoose"));
    setWindowTitle(QStringLiteral("Datenbankauswahl"));
    auto* main = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    tvDatabases = new TSTreeView(this);
    tvDatabases->setObjectName(QStringLiteral("tvDatabases"));
    tvDatabases->setHeaderHidden(true);
    row->addWidget(tvDatabases, 1);
    auto* buttons = new QVBoxLayout();
    btnAdd = makeButton(QStringLiteral("Vorhandene Datenbank zur Auswahl hinzufügen"), QStringLiteral("btnAdd"), this);
    btnCreate = makeButton(QStringLiteral("Neue Datenbank erzeugen"), QStringLiteral("btnCreate"), this);
    btnDelete = makeButton(QStringLiteral("Bestehende Datenbank löschen"), QStringLiteral("btnDelete"), this);
    btnRemove = makeButton(QStringLiteral("Datenbank aus der Auswahl entfernen"), QStringLiteral("btnRemove"), this);
    btnPassword = makeButton(QStringLiteral("Passwort für Datenbankauswahl"), QStringLiteral("btnPassword"), this);
    btnBackup = makeButton(QStringLiteral("Backup"), QStringLiteral("btnBackup"), this);
    btnRestore = makeButton(QStringLiteral("Restore"), QStringLiteral("btnRestore"), this);
    btnSend = makeButton(QStringLiteral("Daten versenden"), QStringLiteral("btnSend"), this);
    btnReceive = makeButton(QStringLiteral("Daten empfangen"), QStringLiteral("btnReceive"), this);
    for (QPushButton* b : {btnAdd, btnCreate, btnDelete, btnRemove, btnPassword, btnBackup, btnRestore, btnSend, btnReceive})
        buttons->addWidget(b);
    buttons->addStretch(1);
    row->addLayout(buttons);
    main->addLayout(row, 1);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);

    // Every button asks for the selection password first.
    const auto guarded = [this](QPushButton* b, std::function<void()> action) {
        // The action is moved into the click handler, which then owns it. The password is asked
        // for on every click, and a refusal simply leaves the action out.
        connect(b, &QPushButton::clicked, this, [action = std::move(action)] {
            if (CheckSelectionPassword())
                action();
        });
    };
    guarded(btnAdd, [this] { AddExisting(); });
    guarded(btnCreate, [this] { CreateDatabase(); });
    guarded(btnDelete, [this] { DeleteDatabase(); });
    guarded(btnRemove, [this] { RemoveEntry(); });
    guarded(btnPassword, [this] { ChangePassword(); });
    // The flag tells the paired buttons apart: false is the plain backup or restore, true the
    // variant for sending or receiving data.
    guarded(btnBackup, [this] { Backup(false); });
    guarded(btnRestore, [this] { Restore(false); });
    guarded(btnSend, [this] { Backup(true); });
    guarded(btnReceive, [this] { Restore(true); });
    connect(tvDatabases, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    // A double click takes the same path as OK, so done ignores it on a server or folder node.
    connect(tvDatabases, &QTreeWidget::itemDoubleClicked, this, [this] { done(QDialog::Accepted); });
    resize(620, 400);
    UpdateButtons();
}

// Adds the node and, by recursion, everything below it; a null parent makes a top-level item. The
// selected reference is passed through all levels, so the caller learns which item to make current
// once the tree is complete.
QTreeWidgetItem* Tfdbchoose::addNode(QTreeWidgetItem* parent, const TDbTreeNode& node, QTreeWidgetItem*& selected)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvDatabases);
    item->setText(0, node.text);
    // SelectedDatabase and RemoveEntry read this value back to tell the node types apart, since
    // the visible text does not reveal them.
    item->setData(0, Qt::UserRole, node.data);
    switch (node.kind) {
    case TDbTreeNode::Server:
        item->setIcon(0, nodeIcon(node.data == TDbTreeNode::ReachableServer ? QStyle::SP_DriveNetIcon
                                                                            : QStyle::SP_MessageBoxCritical));
        break;
    case TDbTreeNode::Folder:
        item->setIcon(0, nodeIcon(QStyle::SP_DirIcon));
        break;
    case TDbTreeNode::Database:
        item->setIcon(0, nodeIcon(QStyle::SP_FileIcon));
        break;
    }
    for (const TDbTreeNode& child : node.children)
        addNode(item, child, selected);
    // An expanded node also opens its direct parent, but nothing above that; higher levels depend
    // on their own flags or on another child.
    if (node.expanded) {
        item->setExpanded(true);
        if (parent)
            parent->setExpanded(true);
    }
    // Set after the children have been visited, so if several nodes are marked the last one
    // assigned wins, a parent over its own child.
    if (node.selected)
        selected = item;
    return item;
}

// Rebuilds the whole tree from the stored connections; server, dir and name say which entry to
// look for, and empty strings are passed when there is none. Clearing deletes the old items, so
// item pointers taken before this call must not be used after it.
void Tfdbchoose::FillDatabaseTree(const QString& server, const QString& dir, const QString& name)
{
    tvDatabases->clear();
    QTreeWidgetItem* selected = nullptr;
    for (const TDbTreeNode& node : BuildDatabaseTree(LoadConnections(), server, dir, name, testServer))
        addNode(nullptr, node, selected);
    if (selected)
        tvDatabases->setCurrentItem(selected);
    // Called explicitly because the buttons must also be right when no node was selected and no
    // change signal arrives.
    UpdateButtons();
}

bool Tfdbchoose::SelectedDatabase(TDbLocation& location) const
{
    const QTreeWidgetItem* item = tvDatabases->currentItem();
    // The stored type is tested first, then the two levels above, because the location is
    // assembled from three texts: the grandparent is the server, the parent the folder and the
    // item itself the database.
    if (!item || item->data(0, Qt::UserRole).toInt() != TDbTreeNode::DatabaseNode || !item->parent() ||
        !item->parent()->parent())
        return false;
    location = TDbLocation{item->parent()->parent()->text(0), item->parent()->text(0), item->text(0)};
    return true;
}

// Enables the actions for any node without children, not just for databases. That is what keeps
// btnRemove usable on a childless unreachable server, which RemoveEntry handles; the other actions
// check for a database themselves.
void Tfdbchoose::UpdateButtons()
{
    const QTreeWidgetItem* item = tvDatabases->currentItem();
    const bool leaf = item && item->childCount() == 0;
    for (QPushButton* b : {btnBackup, btnRestore, btnSend, btnReceive, btnDelete, btnRemove})
        b->setEnabled(leaf);
}

void Tfdbchoose::changeEvent(QEvent* e)
{
    TDlgForm::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        UpdateButtons();
}

// Changes nothing when the dialog is cancelled. After adding, the tree is refilled with the new
// location as the entry to select.
void Tfdbchoose::AddExisting()
{
    QString server, dir, name;
    if (!OpenOrCreateDatabaseDialog(server, dir, name, false))
        return;
    AddConnection(server, dir, name);
    FillDatabaseTree(server, dir, name);
}

void Tfdbchoose::CreateDatabase()
{
    QString server, dir, name;
    if (!OpenOrCreateDatabaseDialog(server, dir, name, true))
        return;
    // Creates the file and its tables; a file it made is dropped again when the tables fail.
    if (!CreateNewDatabase(EngineServer(server), dir, name))
        return;
    AddConnection(server, dir, name);
    FillDatabaseTree(server, dir, name);
}

void Tfdbchoose::DeleteDatabase()
{
    TDbLocation l;
    if (!SelectedDatabase(l)) {
        ShowInfo(QStringLiteral("Keine Datenbank gewählt"));
        return;
    }
    if (!AskQuestion(QStringLiteral("Wollen Sie die Datenbank % wirklich löschen?"), l.name))
        return;
    // The list entry goes only after the database has been dropped, so a failed deletion leaves it
    // available for another try.
    if (!DropDatabase(EngineServer(l.server), l.dir, l.name))
        return;
    RemoveConnection(l.server, l.dir, l.name);
    FillDatabaseTree(QString(), QString(), QString());
}

void Tfdbchoose::RemoveEntry()
{
    const QTreeWidgetItem* item = tvDatabases->currentItem();
    if (!item)
        return;
    TDbLocation l;
    if (SelectedDatabase(l)) {
        RemoveConnection(l.server, l.dir, l.name);
        // Server and folder are passed without a name, since the removed database can no longer be
        // selected.
        FillDatabaseTree(l.server, l.dir, QString());
    } else if (!item->parent() && item->data(0, Qt::UserRole).toInt() == TDbTreeNode::UnreachableServer) {
        // The name is copied out of the item because refilling the tree deletes the item.
        const QString server = item->text(0);
        if (AskQuestion(QStringLiteral("Wollen Sie den Datenbankserver % löschen?"), server)) {
            RemoveServerConnections(server);
            FillDatabaseTree(QString(), QString(), QString());
        }
    }
}

void Tfdbchoose::ChangePassword() { ChangeSelectionPassword(); }

// Does nothing without a selected database, which can happen because UpdateButtons enables the
// button for any childless node. Restore below works the same way.
void Tfdbchoose::Backup(bool forSend)
{
    TDbLocation l;
    if (SelectedDatabase(l))
        BackupDatabase(l.server, l.dir, l.name, forSend);
}

void Tfdbchoose::Restore(bool received)
{
    TDbLocation l;
    if (SelectedDatabase(l))
        RestoreDatabase(l.server, l.dir, l.name, received);
}

// Holds back an Accepted result while the current node is not a database, so OK on a server or
// folder has no effect. Any other result passes unchecked.
void Tfdbchoose::done(int result)
{
    TDbLocation l;
    if (result == QDialog::Accepted && !SelectedDatabase(l))
        return; // only a database can be chosen
    TDlgForm::done(result);
}

// --- open or create ------------------------------------------------------------------------

TFDbGet1::TFDbGet1(bool create, QWidget* parent) : TDlgForm(parent), m_create(create)
{
    setObjectName(QStringLiteral("FDbGet1"));
    setWindowTitle(create ? QStringLiteral("Datenbank anlegen") : QStringLiteral("Datenbank öffnen"));
    auto* main = new QVBoxLayout(this);
    btnLocal = makeButton(create ? QStringLiteral("Lokale Datenbank anlegen") : QStringLiteral("Lokale Datenbank öffnen"),
                          QStringLiteral("btnLocal"), this);
    btnServer = makeButton(create ? QStringLiteral("Datenbank auf einem Windows Server anlegen")
                                  : QStringLiteral("Datenbank auf einem Windows Server öffnen"),
                           QStringLiteral("btnServer"), this);
    btnCancel = makeButton(QStringLiteral("Abbrechen"), QStringLiteral("btnCancel"), this);
    main->addWidget(btnLocal);
    main->addWidget(btnServer);
    main->addStretch(1);
    main->addWidget(btnCancel, 0, Qt::AlignRight);
    connect(btnLocal, &QPushButton::clicked, this, [this] { ChooseLocal(); });
    connect(btnServer, &QPushButton::clicked, this, [this] { ChooseServer(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    resize(380, 180);
}

// The location is kept together with a flag, so an unset choice can be told from one with empty
// fields; done and the caller rely on the flag.
void TFDbGet1::SetChoice(const TDbLocation& choice)
{
    m_choice = choice;
    m_hasChoice = true;
}

void TFDbGet1::ChooseLocal()
{
    const QString caption = windowTitle();
    const QString file = m_create ? Ui().saveFileName(caption, QString(), kDatabaseFilter)
                                  : Ui().openFileName(caption, QString(), kDatabaseFilter);
    // An empty name means the file dialog was cancelled; this dialog then stays open for another
    // try.
    if (file.isEmpty())
        return;
    SetChoice(LocalDatabaseChoice(file));
    done(QDialog::Accepted);
}

void TFDbGet1::ChooseServer()
{
    QString server, dir, name;
    // Browsing stays enabled here, and m_create decides whether the browse dialog may name a file
    // that does not exist yet.
    if (!SelectDatabaseFile(server, dir, name, false, m_create))
        return;
    SetChoice(TDbLocation{server, dir, name});
    done(QDialog::Accepted);
}

void TFDbGet1::done(int result)
{
    // The flag is tested first, so AcceptDatabaseChoice is not called without a choice. It
    // receives testServer, so a replaced test applies here as well.
    if (result == QDialog::Accepted && (!m_hasChoice || !AcceptDatabaseChoice(m_choice, testServer)))
        return; // the dialog stays open for another choice
    TDlgForm::done(result);
}

// --- server database file ------------------------------------------------------------------

Tfchoosedb::Tfchoosedb(bool noBrowse, bool allowNew, QWidget* parent) : TDlgForm(parent), m_allowNew(allowNew)
{
    setObjectName(QStringLiteral("fchoosedb"));
    setWindowTitle(QStringLiteral("Wähle Datenbank"));
    auto* main = new QVBoxLayout(this);
    // Builds one captioned row and stores the new line edit through the reference, so the member
    // is valid as soon as the call returns. The calls below must therefore come before any use of
    // these edits.
    const auto group = [&](const QString& caption, QLineEdit*& edit, const QString& name, QPushButton* extra) {
        auto* box = new TSGroupBox(caption, this);
        auto* row = new QHBoxLayout(box);
        edit = new QLineEdit(box);
        edit->setObjectName(name);
        row->addWidget(edit, 1);
        if (extra)
            row->addWidget(extra);
        main->addWidget(box);
    };
    // Created before the rows because the last one takes it as its extra widget; the layout there
    // then makes it a child of the group box.
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    btnBrowse->setEnabled(!noBrowse);
    group(QStringLiteral("Servername"), edServer, QStringLiteral("edServer"), nullptr);
    edServer->setText(LocalServerName()); // what an empty server name stands for
    group(QStringLiteral("Datenpfad"), edPath, QStringLiteral("edPath"), nullptr);
    group(QStringLiteral("Datenbank"), edDatabase, QStringLiteral("edDatabase"), btnBrowse);
    lbServerFiles = new QListWidget(this);
    lbServerFiles->setObjectName(QStringLiteral("lbServerFiles"));
    lbServerFiles->setVisible(false);
    main->addWidget(lbServerFiles, 1);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);
    // The panel callback does not stop the close itself. It records the outcome in m_checkFailed,
    // and done reads it, so ClickOK has to run before done(Accepted).
    OKPanel->ClickOK = [this](QObject*) { m_checkFailed = !CheckInput(); };
    OKPanel->ClickKO = [this](QObject*) { m_checkFailed = false; };
    connect(btnBrowse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(lbServerFiles, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        // Clearing the list reports an empty current text; without this test a new browse would
        // wipe the name already typed.
        if (!name.isEmpty())
            edDatabase->setText(name);
    });
    // Clicking the OK button instead of calling done makes the double click run CheckInput as
    // well.
    connect(lbServerFiles, &QListWidget::itemDoubleClicked, this, [this] { OKPanel->OKButton()->click(); });
    resize(400, 260);
}

// An engine server name that is not empty leads to the file list of that server; an empty one
// means the local machine, where the ordinary file dialog is used.
void Tfchoosedb::Browse()
{
    if (const QString server = EngineServer(edServer->text().trimmed()); !server.isEmpty()) {
        BrowseServer(server);
        return;
    }
    const QString caption = TranslateText(QStringLiteral("Datenbank"));
    const QString file = m_allowNew ? Ui().saveFileName(caption, edPath->text(), kDatabaseFilter)
                                    : Ui().openFileName(caption, edPath->text(), kDatabaseFilter);
    if (file.isEmpty())
        return;
    const TDbLocation l = SplitBrowsedDatabaseFile(file);
    edDatabase->setText(l.name);
    edPath->setText(l.dir);
    // The typed server stays when the chosen file yields none, whereas name and path are replaced
    // in either case.
    if (!l.server.isEmpty())
        edServer->setText(l.server);
}

bool Tfchoosedb::BrowseServer(const QString& server)
{
    lbServerFiles->clear();
    const QString folder = edPath->text().trimmed();
    // The server needs a folder to list, so the focus goes to the path edit instead of sending a
    // request.
    if (folder.isEmpty()) {
        edPath->setFocus();
        return false;
    }
    QStringList names;
    if (!ListDatabaseFiles(server, folder, names)) // the service client has said why
        return false;
    lbServerFiles->addItems(names);
    // True just for the first successful listing. The window then grows by 160, from the initial
    // 260 to 420, and later listings reuse the space without growing it again.
    if (lbServerFiles->isHidden()) {
        lbServerFiles->setVisible(true);
        resize(width(), height() + 160);
    }
    // MatchFixedString compares the whole text without regard to case, so a typed test.fdb finds
    // TEST.FDB. Making it current also triggers the handler from the constructor, which writes the
    // listed spelling into the edit.
    const QList<QListWidgetItem*> current = lbServerFiles->findItems(edDatabase->text(), Qt::MatchFixedString);
    if (!current.isEmpty())
        lbServerFiles->setCurrentItem(current.first());
    return true;
}

// Keeps the checked location in m_result and shows its name in the edit, as the check may return
// it in another form than typed. On failure the focus moves to the entry at fault and m_result
// stays as it was.
bool Tfchoosedb::CheckInput()
{
    const TDbFileEntryCheck check = CheckDatabaseFileEntry(edServer->text(), edPath->text(), edDatabase->text());
    switch (check.failed) {
    case TDbFileEntryCheck::None:
        m_result = check.result;
        edDatabase->setText(check.result.name);
        return true;
    case TDbFileEntryCheck::Database:
        edDatabase->setFocus();
        break;
    case TDbFileEntryCheck::Path:
        edPath->setFocus();
        break;
    case TDbFileEntryCheck::Server:
        edServer->setFocus();
        break;
    }
    return false;
}

void Tfchoosedb::done(int result)
{
    if (result == QDialog::Accepted && m_checkFailed) {
        // Reset after one refusal, so the flag describes just the latest click on OK.
        m_checkFailed = false;
        return;
    }
    TDlgForm::done(result);
}

// --- entry points --------------------------------------------------------------------------

bool ChooseDatabase(QString& server, QString& dir, QString& databaseName)
{
    Tfdbchoose dialog(QApplication::activeWindow());
    const TDbLocation last = ReadDefaultDatabase();
    dialog.FillDatabaseTree(last.server, last.dir, last.name);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    TDbLocation chosen;
    // Read from the dialog after it has closed; this works because the object and its tree live
    // until the function returns.
    if (!dialog.SelectedDatabase(chosen))
        return false;
    // The default keeps the server name as shown in the tree, so the next call can find the node
    // again; the caller gets the converted engine name instead. On cancel neither the default nor
    // the three outputs change.
    WriteDefaultDatabase(chosen);
    server = EngineServer(chosen.server);
    dir = chosen.dir;
    databaseName = chosen.name;
    return true;
}

bool OpenOrCreateDatabaseDialog(QString& server, QString& dir, QString& name, bool create)
{
    TFDbGet1 dialog(create, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || !dialog.HasChoice())
        return false;
    // The server is returned as chosen, without conversion, so a caller that talks to the engine
    // has to apply EngineServer itself, as CreateDatabase does.
    const TDbLocation l = dialog.Choice();
    server = l.server;
    dir = l.dir;
    name = l.name;
    return true;
}

bool SelectDatabaseFile(QString& server, QString& dir, QString& name, bool noBrowse, bool allowNew)
{
    Tfchoosedb dialog(noBrowse, allowNew, QApplication::activeWindow());
    // The outputs are written only after an accepted dialog, so the caller's values survive a
    // cancel.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const TDbLocation l = dialog.Result();
    server = l.server;
    dir = l.dir;
    name = l.name;
    return true;
}

namespace {
// The info window says a backup or restore is running; an empty text closes it.
void showRunningWindow(const QString& text)
{
    if (text.isEmpty())
        CloseInfoWindow();
    else
        ShowInfoWindow(text);
}
} // namespace

void InstallDatabaseSelection()
{
    // Both assignments just register functions; no dialog or window opens until the start-up or a
    // backup calls them.
    Startup().chooseDatabase = ChooseDatabase;
    SetBackupInfoWindow(showRunningWindow);
}

} // namespace tav
