#pragma once
// The database selection dialog with its tree of servers, folders and databases and its buttons,
// and the two small dialogs that pick a database file on this machine or on a server. The rules
// live in foundation/dbselect.h and foundation/dbbackup.h; these forms collect and show.
#include "foundation/dbselect.h"
#include "foundation/forms/formbases.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidgetItem;

namespace tav {

class TOKPanel;
class TSTreeView;

// How the dialogs test whether a server answers; empty restores TestServer on the server port.
void SetSelectionServerTest(const ServerTest& test);

class Tfdbchoose : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfdbchoose(QWidget* parent = nullptr);

    // Rebuilds the tree from connection.ini, opening the folder and selecting the database given.
    void FillDatabaseTree(const QString& server, const QString& dir, const QString& name);
    // The location of the selected database node; false when no database node is selected.
    bool SelectedDatabase(TDbLocation& location) const;
    // Enables the buttons that need a database: only while the selected node has no children.
    void UpdateButtons();

    void AddExisting();
    void CreateDatabase();
    void DeleteDatabase();
    void RemoveEntry();
    void ChangePassword();
    void Backup(bool forSend);
    void Restore(bool received);

    void done(int result) override;

    TSTreeView* tvDatabases;
    QPushButton* btnAdd;
    QPushButton* btnCreate;
    QPushButton* btnDelete;
    QPushButton* btnRemove;
    QPushButton* btnPassword;
    QPushButton* btnBackup;
    QPushButton* btnRestore;
    QPushButton* btnSend;
    QPushButton* btnReceive;
    TOKPanel* OKPanel;

protected:
    void changeEvent(QEvent* e) override;

private:
    QTreeWidgetItem* addNode(QTreeWidgetItem* parent, const TDbTreeNode& node, QTreeWidgetItem*& selected);
};

// "Datenbank anlegen" / "Datenbank öffnen": this machine or a server.
class TFDbGet1 : public TDlgForm {
    Q_OBJECT
public:
    TFDbGet1(bool create, QWidget* parent = nullptr);

    void ChooseLocal();
    void ChooseServer();
    bool HasChoice() const { return m_hasChoice; }
    TDbLocation Choice() const { return m_choice; }
    void SetChoice(const TDbLocation& choice);
    void done(int result) override;

    QPushButton* btnLocal;
    QPushButton* btnServer;
    QPushButton* btnCancel;

private:
    bool m_create;
    bool m_hasChoice = false;
    TDbLocation m_choice;
};

// "Wähle Datenbank": server name, data path and database file of a server. Browsing with a
// server named lists the database files of the data path on that server's host, as its database
// service sees them; a click on one takes it, a double click takes it and closes with OK. Without
// a server (or for LOCALHOST) browsing is the file dialog of this machine.
class Tfchoosedb : public TDlgForm {
    Q_OBJECT
public:
    Tfchoosedb(bool noBrowse, bool allowNew, QWidget* parent = nullptr);

    void Browse();
    // Fills the list with the server's files; false when the path is empty or the service failed.
    bool BrowseServer(const QString& server);
    // The OK check; puts the focus on the field that failed.
    bool CheckInput();
    TDbLocation Result() const { return m_result; }
    void done(int result) override;

    QLineEdit* edServer;
    QLineEdit* edPath;
    QLineEdit* edDatabase;
    QPushButton* btnBrowse;
    QListWidget* lbServerFiles; // hidden until a server's files are listed
    TOKPanel* OKPanel;

private:
    bool m_allowNew;
    bool m_checkFailed = false;
    TDbLocation m_result;
};

// The selection dialog; on OK the chosen location, remembered in the program ini. The server is
// handed out as the database layer names it (empty for this machine). The values passed in are
// not used.
bool ChooseDatabase(QString& server, QString& dir, QString& databaseName);
bool OpenOrCreateDatabaseDialog(QString& server, QString& dir, QString& name, bool create);
bool SelectDatabaseFile(QString& server, QString& dir, QString& name, bool noBrowse, bool allowNew);

// Makes the start-up use this selection dialog when the database location is incomplete, and
// shows a small window while a backup or restore runs.
void InstallDatabaseSelection();

} // namespace tav
