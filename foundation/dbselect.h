#pragma once
// The databases known to this workstation and the rules of the selection dialog without its
// widgets: connection.ini in the ini folder ([Connection0] .. [Connection100], [Database]
// Password, [Backup] Directory), the scrambled selection password, the tree of servers, folders
// and databases, and the checks of the two small dialogs that pick a database file.
//
// "LOCALHOST" is this machine. Its databases are opened by the embedded engine, which the
// database layer and the database service name by an empty server (EngineServer).
#include <QList>
#include <QString>

#include <functional>

namespace tav {

// One entry of connection.ini.
struct oconn {
    int section = 0; // n of [Connection<n>]
    QString server;
    QString dir;
    QString name;
    QString key() const { return server + dir + name; } // the sort and look-up text
};

constexpr int MaxConnectionSection = 100;
const QString& LocalServerName(); // "LOCALHOST"

// The server name the database layer and the database service take: empty for LOCALHOST.
QString EngineServer(const QString& server);

// connection.ini in the ini folder (found ignoring case).
QString ConnectionIniName();

// Every valid entry of sections 0..100, sorted by server + folder + name ignoring case; an entry
// whose text equals an earlier one is left out.
QList<oconn> LoadConnections();
// Writes the entry into the first section without a true Valid; false when there is none or the
// file cannot be written. The server is stored upper case; folder and file keep their spelling
// because the file system tells case apart.
bool AddConnection(const QString& server, const QString& dir, const QString& name);
// Erases the section of the entry (compared ignoring case); false when it is not listed.
bool RemoveConnection(const QString& server, const QString& dir, const QString& name);
// Erases every section of the server; false when the file cannot be written.
bool RemoveServerConnections(const QString& server);

// The byte-wise scrambler of the stored selection password. Text travels as CP1252 bytes.
QString ScrambleText(const QString& text, quint16 startKey, quint16 multKey, quint16 addKey);
QString UnscrambleText(const QString& text, quint16 startKey, quint16 multKey, quint16 addKey);
// The program's keys.
QString ScramblePassword(const QString& text);
QString UnscramblePassword(const QString& text);

// Asks for the password when one is set ("Zugangsschutz"); true when none is set or the entry
// equals it, otherwise "Passwort ist nicht gültig" and false.
bool CheckSelectionPassword();
// Asks for the new password twice and stores it scrambled (an empty one switches the protection
// off). False when cancelled, when the entries differ ("Passworte stimmen nicht überein") or when
// the scrambled form would not survive an ini line.
bool ChangeSelectionPassword();

// Tests whether a database server answers; errorText receives why not.
using ServerTest = std::function<bool(const QString& server, QString& errorText)>;

// One node of the selection tree.
struct TDbTreeNode {
    enum Kind { Server, Folder, Database };
    static constexpr int ReachableServer = 100;
    static constexpr int UnreachableServer = 101;
    static constexpr int DatabaseNode = 102;

    Kind kind = Server;
    QString text;
    int data = 0; // 100, 101, 102 or 0 for a folder
    bool expanded = false;
    bool selected = false;
    QList<TDbTreeNode> children;
};

// The tree for the sorted entries: every server tested once; an unreachable server gets no
// children. A folder equal to dir is expanded, a database equal to name (in that folder) is
// selected; the comparison ignores case.
QList<TDbTreeNode> BuildDatabaseTree(const QList<oconn>& connections, const QString& server, const QString& dir,
                                     const QString& name, const ServerTest& test);

// The name a chosen database file gets: ".FDB" appended when its extension is not ".FDB".
QString WithDatabaseExtension(const QString& fileName);

// The result of choosing a local file: LOCALHOST, the file's folder and its name.
struct TDbLocation {
    QString server;
    QString dir;
    QString name;
};
TDbLocation LocalDatabaseChoice(const QString& filePath);

// A file browsed to in the server dialog: "\\SRV\SHARE\DATA\X.FDB" gives server SRV, folder
// "\DATA" and name X.FDB (the share is dropped); other paths give their folder and name and
// leave the server empty.
TDbLocation SplitBrowsedDatabaseFile(const QString& filePath);

// The check when the server dialog closes with OK.
struct TDbFileEntryCheck {
    enum Field { None, Database, Path, Server };
    Field failed = None; // the field that gets the focus when the check failed
    TDbLocation result;  // on success: server, path, name with ".FDB"
};
TDbFileEntryCheck CheckDatabaseFileEntry(const QString& server, const QString& path, const QString& name);

// The check when the open-or-create dialog closes with OK after a choice: the server must answer
// and no part may contain "#". Shows the box of a failure; true when the dialog may close.
bool AcceptDatabaseChoice(const TDbLocation& choice, const ServerTest& test);

// The last database chosen, from [DefaultDatabase] of the program ini, and writing it back.
TDbLocation ReadDefaultDatabase();
void WriteDefaultDatabase(const TDbLocation& location);

} // namespace tav
