/*
 * Manages the list of database connections in connection.ini, the scrambled password stored beside
 * it, and the splitting and checking of database paths. LoadConnections delivers sorted entries
 * without repeats, and BuildDatabaseTree relies on that order because it groups neighbouring
 * entries. Picked, browsed and typed files all end up as a TDbLocation, which AcceptDatabaseChoice
 * can test against the server. No state is held in memory between calls: the functions that need
 * an ini file open it anew, so a change counts for the next call once updateFile has written it.
 * The last choice is kept apart, in the program ini.
 */
#include "foundation/dbselect.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QFileInfo>

#include <algorithm>

namespace tav {
namespace {

// The keys of the stored selection password. Changing them makes every stored password invalid.
constexpr quint16 kStartKey = 0x5A3C;
constexpr quint16 kMultKey = 0x7E15;
constexpr quint16 kAddKey = 0x3B91;

// This section lies in connection.ini beside the connections, while kDefaultSection belongs to the
// program ini.
const QString kDatabaseSection = QStringLiteral("Database");
const QString kDefaultSection = QStringLiteral("DefaultDatabase");

QString sectionName(int n) { return QStringLiteral("Connection") + QString::number(n); }

bool sameText(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString programIniName() { return FindFileIgnoreCase(GetIniDir(), GetProgramIniName()); }

// A running 16-bit key changes with each byte. The byte is XORed with the key's high half, so a
// key of 0x1200 turns 'A' (0x41) into 0x41 ^ 0x12 = 0x53. Text and result are converted through
// CP1252 so that the work is done on single bytes.
QString scramble(const QString& text, quint16 startKey, quint16 multKey, quint16 addKey, bool forward)
{
    const QByteArray in = ToCp1252(text);
    QByteArray out(in.size(), '\0');
    quint16 k = startKey;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        const auto o = static_cast<unsigned char>(c ^ (k >> 8));
        out[i] = static_cast<char>(o);
        // Both directions must feed the same byte into the key, or the key streams part after the
        // first character. Scrambling has just produced that byte (o), unscrambling has just read
        // it (c).
        const unsigned x = forward ? o : c; // the scrambled byte in both directions
        // The unsigned x makes the whole sum and product unsigned, so an overflow wraps in a
        // defined way, and the cast keeps the low 16 bits.
        k = static_cast<quint16>((k + x) * multKey + addKey);
    }
    return FromCp1252(out);
}

// An ini value is read back trimmed and a line break ends it: a scrambled text with a break, a
// NUL or white space at either end would come back as another password.
bool survivesIniLine(const QString& value)
{
    // Scrambling can turn ordinary letters into any byte value, so the scrambled text has to be
    // tested, not the password as typed.
    return !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n')) &&
           !value.contains(QChar(0)) && value == value.trimmed();
}

// Clearing first keeps an earlier entry from showing up in the box or staying behind as the
// result. False means the input was not confirmed.
bool readPassword(const QString& prompt, QString& value)
{
    value.clear();
    return Ui().inputText(TranslateText(QStringLiteral("Passwort")), TranslateText(prompt), value, true);
}

} // namespace

const QString& LocalServerName()
{
    static const QString name = QStringLiteral("LOCALHOST");
    return name;
}

// The comparison ignores case, so "localhost" also gives the empty name; other names pass
// unchanged.
QString EngineServer(const QString& server) { return sameText(server, LocalServerName()) ? QString() : server; }

QString ConnectionIniName() { return FindFileIgnoreCase(GetIniDir(), QStringLiteral("connection.ini")); }

QList<oconn> LoadConnections()
{
    const TIniFile ini(ConnectionIniName());
    QList<oconn> list;
    for (int n = 0; n <= MaxConnectionSection; ++n) {
        const QString section = sectionName(n);
        // A section without a true Valid counts as free, whatever else it holds; AddConnection
        // uses the same test to find room.
        if (!ini.readBool(section, QStringLiteral("Valid"), false))
            continue;
        oconn c;
        c.section = n;
        c.server = ini.readString(section, QStringLiteral("Server"));
        c.dir = ini.readString(section, QStringLiteral("Datadir"));
        c.name = ini.readString(section, QStringLiteral("Databasename"));
        list << c;
    }
    // The stable sort leaves entries with equal keys in section order. The erase below keeps the
    // first of each such group, so the entry that remains carries the lowest section number.
    // unique only compares neighbours and therefore needs the sorted list.
    std::stable_sort(list.begin(), list.end(), [](const oconn& a, const oconn& b) {
        return a.key().compare(b.key(), Qt::CaseInsensitive) < 0;
    });
    list.erase(std::unique(list.begin(), list.end(), [](const oconn& a, const oconn& b) { return sameText(a.key(), b.key()); }),
               list.end());
    return list;
}

// Gaps are filled first: with sections 0 and 2 valid, the new entry goes into 1. Equal entries are
// not looked for here; LoadConnections folds them together when reading.
bool AddConnection(const QString& server, const QString& dir, const QString& name)
{
    TIniFile ini(ConnectionIniName());
    for (int n = 0; n <= MaxConnectionSection; ++n) {
        const QString section = sectionName(n);
        if (ini.readBool(section, QStringLiteral("Valid"), false))
            continue;
        ini.writeString(section, QStringLiteral("Server"), server.toUpper());
        ini.writeString(section, QStringLiteral("Datadir"), dir);
        ini.writeString(section, QStringLiteral("Databasename"), name);
        // Valid makes the section count as an entry, so it must be written along with the three
        // values; a stale false from earlier use is replaced here.
        ini.writeBool(section, QStringLiteral("Valid"), true);
        return ini.updateFile();
    }
    return false;
}

// Looks the entry up through LoadConnections, whose section number tells which section to erase.
// The first match ends the search, so one call erases one section.
bool RemoveConnection(const QString& server, const QString& dir, const QString& name)
{
    const QString key = server + dir + name;
    for (const oconn& c : LoadConnections()) {
        if (!sameText(c.key(), key))
            continue;
        TIniFile ini(ConnectionIniName());
        ini.eraseSection(sectionName(c.section));
        return ini.updateFile();
    }
    return false;
}

bool RemoveServerConnections(const QString& server)
{
    TIniFile ini(ConnectionIniName());
    for (int n = 0; n <= MaxConnectionSection; ++n) {
        const QString section = sectionName(n);
        // Tests for the section itself and not for Valid, so leftover entries of the server marked
        // invalid go too. When nothing matches, the result is still that of updateFile.
        if (ini.sectionExists(section) && sameText(ini.readString(section, QStringLiteral("Server")), server))
            ini.eraseSection(section);
    }
    return ini.updateFile();
}

QString ScrambleText(const QString& text, quint16 startKey, quint16 multKey, quint16 addKey)
{
    return scramble(text, startKey, multKey, addKey, true);
}

QString UnscrambleText(const QString& text, quint16 startKey, quint16 multKey, quint16 addKey)
{
    return scramble(text, startKey, multKey, addKey, false);
}

QString ScramblePassword(const QString& text) { return ScrambleText(text, kStartKey, kMultKey, kAddKey); }
QString UnscramblePassword(const QString& text) { return UnscrambleText(text, kStartKey, kMultKey, kAddKey); }

bool CheckSelectionPassword()
{
    const TIniFile ini(ConnectionIniName());
    const QString stored = ini.readString(kDatabaseSection, QStringLiteral("Password"));
    // Nothing stored means no protection, so no box appears. ChangeSelectionPassword reaches this
    // state by storing an empty password, whose scrambled form is empty as well.
    if (stored.isEmpty())
        return true;
    QString entry;
    // A cancelled box and a wrong entry end alike, with the message and false. The comparison is
    // exact and respects case.
    if (readPassword(QStringLiteral("Zugangsschutz"), entry) && entry == UnscramblePassword(stored))
        return true;
    ShowInfo(QStringLiteral("Passwort ist nicht gültig"));
    return false;
}

bool ChangeSelectionPassword()
{
    QString first, second;
    if (!readPassword(QStringLiteral("Geben Sie das neue Passwort ein"), first))
        return false;
    if (!readPassword(QStringLiteral("Geben Sie das Passwort erneut ein"), second))
        return false;
    if (first != second) {
        ShowInfo(QStringLiteral("Passworte stimmen nicht überein"));
        return false;
    }
    // Scrambled before the ini file is opened, so a password that cannot be stored leaves the old
    // one in place.
    const QString scrambled = ScramblePassword(first);
    if (!survivesIniLine(scrambled)) {
        ShowInfo(QStringLiteral("Dieses Passwort kann nicht gespeichert werden.|Bitte wählen Sie ein anderes Passwort."));
        return false;
    }
    TIniFile ini(ConnectionIniName());
    ini.writeString(kDatabaseSection, QStringLiteral("Password"), scrambled);
    return ini.updateFile();
}

// Walks the entries once and opens a new server or folder node when the text differs from the
// current one. Entries SRV /a X, SRV /a Y and SRV /b X give one server, tested once, with folder
// /a holding two databases and /b holding one. Unsorted entries would give repeated nodes and
// repeated tests.
QList<TDbTreeNode> BuildDatabaseTree(const QList<oconn>& connections, const QString& server, const QString& dir,
                                     const QString& name, const ServerTest& test)
{
    QList<TDbTreeNode> tree;
    TDbTreeNode* serverNode = nullptr;
    TDbTreeNode* folderNode = nullptr;
    for (const oconn& c : connections) {
        if (!serverNode || !sameText(serverNode->text, c.server)) {
            TDbTreeNode node;
            node.kind = TDbTreeNode::Server;
            node.text = c.server;
            QString error;
            // Without a test function the server counts as unreachable.
            node.data = test && test(c.server, error) ? TDbTreeNode::ReachableServer : TDbTreeNode::UnreachableServer;
            tree << node;
            // Appending may move the list's elements, so the pointer is taken again after each
            // append. The same holds for folderNode below.
            serverNode = &tree.last();
            // A new server starts its own folders, even when the folder text repeats.
            folderNode = nullptr;
        }
        // serverNode stays set for an unreachable server, so its further entries are skipped here
        // without another test.
        if (serverNode->data != TDbTreeNode::ReachableServer)
            continue;
        if (!folderNode || !sameText(folderNode->text, c.dir)) {
            TDbTreeNode node;
            node.kind = TDbTreeNode::Folder;
            node.text = c.dir;
            node.expanded = sameText(c.server, server) && sameText(c.dir, dir);
            serverNode->children << node;
            folderNode = &serverNode->children.last();
        }
        TDbTreeNode node;
        node.kind = TDbTreeNode::Database;
        node.text = c.name;
        node.data = TDbTreeNode::DatabaseNode;
        // Requiring the expanded folder keeps a database of the same name in another folder from
        // being selected too.
        node.selected = folderNode->expanded && sameText(c.name, name);
        folderNode->children << node;
    }
    return tree;
}

// An existing ".fdb" in any case is kept as spelled. Otherwise the part after the last dot is
// replaced: "sales.gdb" has 9 characters, the suffix 3, so "sales." remains and "FDB" is added
// without a dot of its own.
QString WithDatabaseExtension(const QString& fileName)
{
    if (fileName.toUpper().endsWith(QStringLiteral(".FDB")))
        return fileName;
    const QFileInfo info(fileName);
    if (info.suffix().isEmpty())
        return fileName + QStringLiteral(".FDB");
    return fileName.left(fileName.size() - info.suffix().size()) + QStringLiteral("FDB");
}

// For "C:\data\x.gdb" the last slash is at index 7, which gives folder "C:/data" and name "x.FDB".
TDbLocation LocalDatabaseChoice(const QString& filePath)
{
    const QString path = QString(filePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    TDbLocation l;
    l.server = LocalServerName();
    // A file directly under the root has its slash at 0; left(0) would lose the root, so "/" is
    // set. Without a slash the folder is empty and the whole text is the name.
    l.dir = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    l.name = WithDatabaseExtension(path.mid(slash + 1));
    return l;
}

TDbLocation SplitBrowsedDatabaseFile(const QString& filePath)
{
    TDbLocation l;
    QString path = filePath;
    // Network paths keep their backslashes, since the folder belongs to the server; the branch
    // after this one turns them into "/".
    if (path.startsWith(QStringLiteral("\\\\"))) {
        const QString rest = path.mid(2);
        const int serverEnd = int(rest.indexOf(QLatin1Char('\\')));
        l.server = serverEnd < 0 ? rest : rest.left(serverEnd);
        const int shareEnd = serverEnd < 0 ? -1 : int(rest.indexOf(QLatin1Char('\\'), serverEnd + 1));
        // Cutting at the backslash after the share keeps it as the start of the folder. For
        // "SRV\SHARE\DATA\X.FDB" it is at 9 and leaves "\DATA\X.FDB". A path with no part after
        // the share leaves folder and name empty.
        path = shareEnd < 0 ? QString() : rest.mid(shareEnd);
        const int last = int(path.lastIndexOf(QLatin1Char('\\')));
        if (last >= 0) {
            l.dir = last == 0 ? QStringLiteral("\\") : path.left(last);
            l.name = path.mid(last + 1);
        }
        return l;
    }
    const QString normal = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    const int last = int(normal.lastIndexOf(QLatin1Char('/')));
    l.dir = last < 0 ? QString() : (last == 0 ? QStringLiteral("/") : normal.left(last));
    l.name = normal.mid(last + 1);
    return l;
}

// Checks file, path and server in that order and reports the first that fails. A name without an
// extension gets ".FDB", so " demo " becomes "demo.FDB"; a different extension is refused here,
// whereas WithDatabaseExtension replaces it.
TDbFileEntryCheck CheckDatabaseFileEntry(const QString& server, const QString& path, const QString& name)
{
    TDbFileEntryCheck check;
    QString file = name.trimmed();
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".FDB");
    if (file.isEmpty() || QFileInfo(file).suffix().toUpper() != QStringLiteral("FDB")) {
        check.failed = TDbFileEntryCheck::Database;
        return check;
    }
    if (path.trimmed().isEmpty()) {
        check.failed = TDbFileEntryCheck::Path;
        return check;
    }
    if (server.trimmed().isEmpty()) {
        check.failed = TDbFileEntryCheck::Server;
        return check;
    }
    check.result = TDbLocation{server.trimmed(), path.trimmed(), file};
    return check;
}

// The server is tested before the characters, so an unreachable server is reported first. A
// missing test function counts as no answer, with an empty error text.
bool AcceptDatabaseChoice(const TDbLocation& choice, const ServerTest& test)
{
    QString error;
    if (!test || !test(choice.server, error)) {
        if (sameText(choice.server, LocalServerName()))
            ShowInfo(QStringLiteral("Keine Verbindung zu Firebird Datenbank|Mögliche Ursachen:|"
                                    "Die Firebird Datenbank wurde auf Ihrem Rechner noch nicht installiert.|"
                                    "Der Firebird Dienst läuft nicht auf Ihrem Rechner.|Original Fehlermeldung : |%"),
                     error);
        else
            ShowInfo(QStringLiteral("Keine Verbindung zu Server %|Mögliche Ursachen:|"
                                    "Die Firebird Datenbank wurde auf dem Server noch nicht installiert.|"
                                    "Der Firebird Dienst läuft nicht auf dem Server.|"
                                    "Eine Firewall verhindert die Kommunikation mit dem Server.|Original Fehlermeldung : |%"),
                     choice.server + QLatin1Char('|') + error);
        return false;
    }
    // "#" encloses the path in requests to the database service, which refuses to send such a
    // path.
    const QChar hash(QLatin1Char('#'));
    if (choice.server.contains(hash) || choice.dir.contains(hash) || choice.name.contains(hash)) {
        ShowInfo(QStringLiteral("Das Zeichen # ist nicht erlaubt"));
        return false;
    }
    return true;
}

TDbLocation ReadDefaultDatabase()
{
    const TIniFile ini(programIniName());
    return TDbLocation{ini.readString(kDefaultSection, QStringLiteral("Server")),
                       ini.readString(kDefaultSection, QStringLiteral("DataDir")),
                       ini.readString(kDefaultSection, QStringLiteral("Databasename"))};
}

// Section and key names must stay the same as in ReadDefaultDatabase, or the choice is not found
// again.
void WriteDefaultDatabase(const TDbLocation& location)
{
    TIniFile ini(programIniName());
    ini.writeString(kDefaultSection, QStringLiteral("Server"), location.server);
    ini.writeString(kDefaultSection, QStringLiteral("DataDir"), location.dir);
    ini.writeString(kDefaultSection, QStringLiteral("Databasename"), location.name);
    ini.updateFile();
}

} // namespace tav
