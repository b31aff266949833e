#include "foundation/dbengine.h"

#include "foundation/dbservice.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace tav {

using namespace dbengine;

TTavClientDatabase* ClientDatabase = nullptr;

namespace {
FatalExitHandler& fatalHandler()
{
    static FatalExitHandler h;
    return h;
}

// Ends an attachment; one the engine can no longer detach (its connection is gone) is released.
void detachOrRelease(Firebird::IAttachment*& attachment)
{
    try {
        Status st;
        attachment->detach(&st);
    } catch (const FbException&) {
        attachment->release();
    }
    attachment = nullptr;
}
} // namespace

void SetFatalExitHandler(FatalExitHandler handler) { fatalHandler() = std::move(handler); }

// --- base database -------------------------------------------------------------------------

TTavBaseDatabase::TTavBaseDatabase() = default;

TTavBaseDatabase::~TTavBaseDatabase()
{
    Close();
    for (TTavTransaction* t : m_transactions)
        t->m_database = nullptr;
}

QByteArray TTavBaseDatabase::ConnectionCharset()
{
    // Text columns are charset NONE; parameters are sent as NONE (see execute), so the
    // attachment's own character set only governs literals in SQL text, which must stay ASCII.
    return QByteArrayLiteral("ASCII");
}

void TTavBaseDatabase::attachTransaction(TTavTransaction* t) { m_transactions.push_back(t); }

void TTavBaseDatabase::FreeKeptStatements()
{
    for (TTavTransaction* t : m_transactions)
        t->freeKeptStatements();
}

void TTavBaseDatabase::detachTransaction(TTavTransaction* t)
{
    m_transactions.erase(std::remove(m_transactions.begin(), m_transactions.end(), t), m_transactions.end());
}

void TTavBaseDatabase::endTransactions(bool commit)
{
    for (TTavTransaction* t : m_transactions) {
        if (!t->InTransaction())
            continue;
        try {
            if (commit)
                t->Commit();
            else
                t->Rollback();
        } catch (const EDatabaseError&) {
            try {
                t->Rollback();
            } catch (const EDatabaseError&) {
                t->forget();
            }
        }
    }
}

void TTavBaseDatabase::Open(const QString& connectionString, const QString& password)
{
    Close();
    const QByteArray dpb = buildDpb(password, 0);
    const QByteArray name = fileNameBytes(connectionString);
    // The engine makes each of its lock files (fb_...) for its own user first and opens it to the
    // group a moment later: another user's program that starts in that moment is refused the file.
    // Such an attach is tried again a few times before the refusal stands.
    for (int attempt = 1;; ++attempt) {
        try {
            guarded([&]() {
                Status st;
                m_attachment = master()->getDispatcher()->attachDatabase(
                    &st, name.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
            });
            break;
        } catch (const EDatabaseError& e) {
            if (attempt == 5 || e.gdsCode() != isc_io_error || !e.message().contains(QLatin1String("/fb_")))
                throw;
            QThread::msleep(50 * attempt);
        }
    }
    m_attachmentSerial = nextAttachmentSerial();
    m_connectionString = connectionString;
    m_password = password;
}

bool TTavBaseDatabase::NoteConnectionError(const EDatabaseError& e)
{
    if (!e.isConnectionLost())
        return false;
    if (!m_attachment)
        return true; // dropped already
    DebugTrace(QStringLiteral("Verbindung zur Datenbank verloren: %"), e.message());
    for (TTavTransaction* t : m_transactions)
        t->lose();
    detachOrRelease(m_attachment);
    m_lost = true;
    return true;
}

bool TTavBaseDatabase::Reattach()
{
    if (m_attachment)
        return true;
    if (!m_lost)
        return false;
    try {
        Open(m_connectionString, m_password);
    } catch (const EDatabaseError& e) {
        m_lost = true;
        DebugTrace(QStringLiteral("Keine Verbindung zur Datenbank: %"), e.message());
        return false;
    }
    DebugTrace(QStringLiteral("Verbindung zur Datenbank wiederhergestellt: %"), m_connectionString);
    return true;
}

bool DatabaseReachable() { return ClientDatabase && ClientDatabase->Connected(); }

bool ReattachDatabase() { return ClientDatabase && ClientDatabase->Reattach(); }

void TTavBaseDatabase::Close()
{
    m_lost = false;
    if (!m_attachment)
        return;
    endTransactions(false);
    detachOrRelease(m_attachment);
}

void TTavBaseDatabase::CreateDatabase(const QString& connectionString, const QString& password, int pageSize)
{
    // "#" separates the fields of a database-service request: a file with it in its path could
    // never be opened, protected or dropped through the service, so it is not made at all.
    if (connectionString.contains(QLatin1Char('#')))
        throw EDatabaseError(QStringLiteral("Der Pfad darf kein \"#\" enthalten: ") + connectionString);
    Close();
    const QByteArray dpb = buildDpb(password, pageSize);
    const QByteArray name = fileNameBytes(connectionString);
    guarded([&]() {
        Status st;
        m_attachment = master()->getDispatcher()->createDatabase(
            &st, name.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    });
    m_attachmentSerial = nextAttachmentSerial();
    m_connectionString = connectionString;
    m_password = password;
}

void TTavBaseDatabase::DropDatabase()
{
    if (!m_attachment)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    endTransactions(false);
    guarded([&]() {
        Status st;
        m_attachment->dropDatabase(&st); // releases the attachment on success
        m_attachment = nullptr;
    });
}

bool TTavBaseDatabase::Connect(const QString& server, const QString& dir, const QString& fileName, bool fatal)
{
    const QString password = GetSysdbaPassword(server);
    if (password.isEmpty())
        return false;
    QString path = JoinPath(dir, fileName);
    if (!OpenDatabaseFile(server, path))
        return false;
    Server = server;
    DataDir = dir;
    DatabaseName = fileName;
    // The service may answer another folder or file than asked for: the connection uses its
    // answer, the object keeps what was asked for the later CDB.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString connection = slash < 0 ? MakeConnectionString(server, path, DatabaseServerPort)
                                         : MakeDatabaseName(server, path.left(slash), path.mid(slash + 1), DatabaseServerPort);
    try {
        Open(connection, password);
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datenbankverbindung zu Datenbank % nicht möglich.|%"),
                    fileName + QLatin1Char('|') + e.message());
        if (fatal) {
            ShowWarning(QStringLiteral("Programm wird abgebrochen."));
            // Ending the program is asked for, not forced here: the caller still shows its own
            // box and frees what it made (the client database closes the file at the service),
            // and every program block ends on the false result.
            if (fatalHandler())
                fatalHandler()();
            else if (QCoreApplication::instance())
                QCoreApplication::exit(1);
        }
        return false;
    }
    return true;
}

// --- client database -----------------------------------------------------------------------

TTavClientDatabase::TTavClientDatabase()
{
    try {
        for (auto& t : m_trans)
            t = std::make_unique<TTavTransaction>(this, TTavTransaction::Wait);
    } catch (const std::exception&) {
        DebugTrace(QStringLiteral("Cannot create database"));
    }
}

TTavClientDatabase::~TTavClientDatabase()
{
    // The numbered transactions are committed; any other one (a row lock) is rolled back by Close.
    for (auto& t : m_trans) {
        if (!t || !t->InTransaction())
            continue;
        try {
            t->Commit();
        } catch (const EDatabaseError&) {
            try {
                t->Rollback();
            } catch (const EDatabaseError&) {
            }
        }
    }
    Close();
    for (auto& t : m_trans)
        t.reset();
    if (!DatabaseName.isEmpty())
        CloseDatabaseFile(Server, JoinPath(DataDir, DatabaseName));
    if (ClientDatabase == this)
        ClientDatabase = nullptr;
}

TTavTransaction* TTavClientDatabase::Transaction(int index) const
{
    if (index < 0 || index >= TransactionCount)
        return nullptr;
    return m_trans[index].get();
}

bool TTavClientDatabase::InTransaction(int index) const
{
    TTavTransaction* t = Transaction(index);
    return t && t->InTransaction();
}

} // namespace tav
