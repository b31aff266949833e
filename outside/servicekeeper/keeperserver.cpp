/*
 * Serves a small HTTPS interface that starts, stops and reports on configured programs, appends
 * error entries to a log and stores uploaded files below two root folders. start loads the
 * certificate pair and listens; incomingConnection sets up TLS and an empty buffer, readRequest
 * gathers bytes until one request is whole, and handle passes it to command or upload. answer
 * sends the reply and closes, so a connection carries one request. m_buffers ties these steps
 * together: a socket without an entry is no longer read. While command waits for a program, the
 * event loop stands still and other connections wait too.
 */
#include "outside/servicekeeper/keeperserver.h"

#include "foundation/servicekeeper.h"
#include "foundation/strhelpers.h"
#include "outside/servicekeeper/certmaker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace servicekeeper {
namespace {

// The header limit applies while the blank line that ends the header is still awaited. The body
// limit, 67108864 bytes, is checked against the announced length, before the rest of the body is
// awaited.
constexpr qsizetype kMaxHeader = 16 * 1024;
constexpr qsizetype kMaxBody = 64 * 1024 * 1024;

// The key file is protected by the pass phrase; Qt gets it as plain PEM in memory.
QByteArray plainKey(const QString& path, const QString& passphrase)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray pem = file.readAll();
    const QByteArray pass = passphrase.toLatin1();
    // The BIO reads straight from pem without copying it, so pem must outlive the BIO.
    BIO* in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    // Without a callback OpenSSL takes the last argument as the null-terminated pass phrase. A
    // wrong one gives no key, and the caller gets an empty array.
    EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, const_cast<char*>(pass.constData()));
    BIO_free(in);
    if (!key)
        return QByteArray();
    BIO* out = BIO_new(BIO_s_mem());
    QByteArray result;
    // The null cipher makes the output unencrypted. The bytes are copied into result before
    // BIO_free releases them.
    if (PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(out, &data);
        result = QByteArray(data, size);
    }
    BIO_free(out);
    EVP_PKEY_free(key);
    return result;
}

// Each field is escaped on its own before joining, so the bars between the fields stay as they
// are.
QString reply(std::initializer_list<QString> fields)
{
    QStringList escaped;
    for (const QString& f : fields)
        escaped.append(tav::XmlEscape(f));
    return escaped.join(QLatin1Char('|'));
}

// Refused means the name itself is not accepted; the last two mean that the file system did not
// play along. upload gives each its own reply.
enum class WriteResult { Written, Refused, NoFolder, NotWritable };

// Closes a descriptor at the end of its scope.
struct Descriptor {
    // A negative value marks a failed open: callers test for it, and the destructor then closes
    // nothing.
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same descriptor twice.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// write may take fewer bytes than offered, so the loop goes on from done. An interrupted call is
// repeated, and a return of 0 counts as failure so that the loop cannot spin forever. Empty data
// succeeds at once.
bool writeAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes Data to the file that Parts (folders, then the file name) name below Root. Every folder
// is opened relative to the one before without following a link, and the file is made in the
// last one, so neither a link nor a folder swapped for a link while the upload runs leads the file
// out of the root. Missing folders are made; the file is replaced as a whole.
WriteResult writeBelow(const QString& root, const QStringList& parts, const QByteArray& data)
{
    // The root must exist already; start creates it. Unlike the folders below, it is opened
    // without O_NOFOLLOW and may itself be a link. The parts must not be empty, because the last
    // one is taken as the file name.
    auto dir = std::make_unique<Descriptor>(
        ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir->fd < 0)
        return WriteResult::NoFolder;
    // Stops before the last part: for a, b, f.txt it opens a and then b.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts.at(i));
        // An existing entry is fine at this point; whether it is a real folder shows in the openat
        // that follows.
        if (::mkdirat(dir->fd, name.constData(), 0777) != 0 && errno != EEXIST)
            return WriteResult::NoFolder;
        auto next = std::make_unique<Descriptor>(
            ::openat(dir->fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // ELOOP and ENOTDIR mean that the entry is a link or not a folder, so the name is refused;
        // other errors count as an unreachable folder.
        if (next->fd < 0)
            return errno == ELOOP || errno == ENOTDIR ? WriteResult::Refused : WriteResult::NoFolder;
        // The assignment closes the parent's descriptor and keeps the deeper one for the next
        // step.
        dir = std::move(next);
    }
    const QByteArray name = QFile::encodeName(parts.last());
    struct stat st{};
    // The rename at the end would replace a link, not follow it; an existing link is refused all
    // the same.
    if (::fstatat(dir->fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return WriteResult::Refused;
    // Process id and counter keep simultaneous uploads apart: the first upload of f.txt in process
    // 4711 goes to ".f.txt.upload-4711-1". O_EXCL makes a leftover of the same name an error
    // instead of reusing it.
    static std::atomic<unsigned> uploads{0};
    const QByteArray temp = "." + name + ".upload-" + QByteArray::number(QCoreApplication::applicationPid()) + "-"
                            + QByteArray::number(++uploads);
    bool written = false;
    {
        // The enclosing block closes the file before the rename.
        Descriptor file(
            ::openat(dir->fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.fd < 0)
            return WriteResult::NotWritable;
        // fsync comes before the rename, so the final name does not point to data that has not
        // been flushed yet.
        written = writeAll(file.fd, data) && ::fsync(file.fd) == 0;
    }
    // Both names lie in the same folder, so the rename swaps the file in one step and readers see
    // the old or the new content. On failure the temporary file is removed and the old file stays.
    if (!written || ::renameat(dir->fd, temp.constData(), dir->fd, name.constData()) != 0) {
        ::unlinkat(dir->fd, temp.constData(), 0);
        return WriteResult::NotWritable;
    }
    return WriteResult::Written;
}

// Tabs separate the columns of the error log and line feeds its entries, so inside a field they
// become blanks and an entry stays one line.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

} // namespace

// Upper and lower case do not matter. An unknown word returns false and leaves the caller's fault
// unchanged.
bool ParseFault(const QString& text, Fault& fault)
{
    static const QHash<QString, Fault> kinds{{"none", Fault::None},   {"noanswer", Fault::NoAnswer},
                                             {"refuse", Fault::Refuse}, {"error", Fault::Error},
                                             {"reply", Fault::Reply}};
    const auto it = kinds.find(text.toLower());
    if (it == kinds.end())
        return false;
    fault = it.value();
    return true;
}

KeeperServer::KeeperServer(const Options& options) : m_options(options)
{
}

KeeperServer::~KeeperServer()
{
    // Done while the members still exist, because the finished handler writes to the service log
    // named in m_options. Each program gets two seconds to end by itself before it is killed, one
    // after the other.
    for (auto& [name, process] : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
}

// Listening comes last, so no connection can arrive before the certificate and key are loaded. On
// failure the error text names the step that went wrong.
bool KeeperServer::start(QString& error)
{
    const QString pass = tav::ServiceKeeperKeyPassphrase();
    if (!EnsureCertificate(m_options.certDir, pass, error))
        return false;
    const QDir dir(m_options.certDir);
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(dir.filePath(QStringLiteral("server.crt")));
    const QByteArray key = plainKey(dir.filePath(QStringLiteral("server.key")), pass);
    if (certs.isEmpty() || key.isEmpty()) {
        error = QStringLiteral("cannot read server.crt / server.key in %1").arg(m_options.certDir);
        return false;
    }
    m_cert = certs.first();
    // QSslKey has to be told the kind of key; taking it from the certificate keeps the two in
    // step.
    m_key = QSslKey(key, m_cert.publicKey().algorithm(), QSsl::Pem);
    if (m_key.isNull()) {
        error = QStringLiteral("unusable key in %1").arg(m_options.certDir);
        return false;
    }
    // writeBelow opens these folders but does not make them.
    for (const QString& root : {m_options.progDir, m_options.allUserDir})
        QDir().mkpath(root);
    if (!listen(m_options.bindAddress, m_options.port)) {
        error = errorString();
        return false;
    }
    return true;
}

// The fault is looked up when a connection arrives and again when its request is complete, so a
// change also reaches connections that are already open. The text matters for Fault::Reply alone.
void KeeperServer::setFault(Fault fault, const QString& replyText)
{
    m_fault = fault;
    m_replyText = replyText;
}

void KeeperServer::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // The TCP connection has been accepted by now; it is dropped before TLS begins.
    if (m_fault == Fault::Refuse) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Only a client that shows the installation's certificate is served.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_cert);
    config.setPrivateKey(m_key);
    // Replaces the system's list of authorities, so a certificate from a public one does not count
    // here.
    config.setCaCertificates({m_cert});
    // The default mode would merely ask a client for a certificate on the server side; this one
    // demands it.
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(config);
    // The entry must be there before data arrives, since readRequest ignores a socket without one.
    m_buffers[socket] = QByteArray();
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequest(socket); });
    // answer or readRequest may have removed the entry already; erasing a missing key has no
    // effect.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        m_buffers.erase(socket);
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::sslErrors, this, [socket](const QList<QSslError>&) { socket->abort(); });
    // A client that does not finish the handshake in time is dropped, so connections that never
    // say anything do not pile up.
    auto* handshake = new QTimer(socket);
    // The timer is a child of the socket and goes away with it, so it cannot fire for a deleted
    // socket.
    handshake->setSingleShot(true);
    connect(handshake, &QTimer::timeout, this, [this, socket] {
        m_buffers.erase(socket);
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QSslSocket::encrypted, handshake, &QTimer::stop);
    handshake->start(m_options.handshakeTimeoutMs);
    socket->startServerEncryption();
}

// Runs for each arriving piece and parses the gathered bytes from the start every time; it returns
// without an answer while the request is incomplete.
void KeeperServer::readRequest(QSslSocket* socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    QByteArray& buffer = it->second;
    buffer.append(socket->readAll());
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeader)
            answer(socket, 431, "header too large");
        return;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    // A complete line such as "POST / HTTP/1.1" gives three parts. An empty one gives fewer and is
    // answered with 400 below.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype length = 0;
    bool expectContinue = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            length = value.toLongLong();
        else if (name == "expect" && value.toLower() == "100-continue")
            expectContinue = true;
    }
    if (requestLine.size() < 3 || length < 0 || length > kMaxBody) {
        answer(socket, 400, "bad request");
        return;
    }
    // The 4 stands for the blank line's bytes: with the header ending at 100 and 150 bytes
    // gathered, 46 belong to the body.
    const qsizetype have = buffer.size() - headerEnd - 4;
    if (have < length) {
        // This point is reached again with every further piece, so a property on the socket
        // remembers that the interim answer was sent.
        if (expectContinue && !socket->property("continued").toBool()) {
            socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            socket->setProperty("continued", true);
        }
        return;
    }
    const QByteArray method = requestLine.at(0);
    const QByteArray path = requestLine.at(1);
    const QByteArray body = buffer.mid(headerEnd + 4, length);
    // buffer refers to the entry erased here, so method, path and body had to be copied before.
    // Disconnecting readyRead keeps later bytes from starting another request.
    m_buffers.erase(it);
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    // Apart from Refuse, faults take effect only once the whole request has been received.
    switch (m_fault) {
    case Fault::NoAnswer:
        return; // the connection stays open until the client gives up
    case Fault::Error:
        answer(socket, 500, "Internal Server Error");
        return;
    case Fault::Reply:
        answer(socket, 200, m_replyText.toUtf8());
        return;
    default:
        break;
    }
    if (m_delayMs > 0) {
        // With the socket as context the call is dropped if the client leaves and the socket is
        // deleted during the delay.
        QTimer::singleShot(m_delayMs, socket, [this, socket, method, path, body] { handle(socket, method, path, body); });
        return;
    }
    handle(socket, method, path, body);
}

// The path "/" carries a command, every other path names an upload target. Failures of either
// travel as an ERR text under code 200; other codes concern the HTTP request itself.
void KeeperServer::handle(QSslSocket* socket, const QByteArray& method, const QByteArray& path, const QByteArray& body)
{
    if (method != "POST") {
        answer(socket, 405, "only POST");
        return;
    }
    if (path == "/") {
        QStringList lines;
        // Splitting comes before decoding, so an encoded separator stays in its field:
        // "ERRADD&a%26b&x+y" gives ERRADD, "a&b" and "x y". The plus signs are replaced first, so
        // that "%2B" still ends up as a plus.
        for (QByteArray field : body.split('&')) {
            field.replace('+', ' ');
            lines.append(QString::fromUtf8(QByteArray::fromPercentEncoding(field)));
        }
        answer(socket, 200, command(lines).toUtf8());
        return;
    }
    // Drops the leading slash, so "/$PROGDIR/a.txt" becomes "$PROGDIR/a.txt". A plus sign stays as
    // it is here, unlike in commands.
    const QString target = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(1)));
    answer(socket, 200, upload(target, body).toUtf8());
}

void KeeperServer::answer(QSslSocket* socket, int code, const QByteArray& body)
{
    static const QHash<int, QByteArray> reasons{{200, "OK"}, {400, "Bad Request"}, {405, "Method Not Allowed"},
                                                {431, "Request Header Fields Too Large"},
                                                {500, "Internal Server Error"}};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasons.value(code, "Error") + "\r\n";
    head += "Content-Type: text/plain; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // From here on, references into the buffer are invalid, so callers return right after
    // answering.
    m_buffers.erase(socket);
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    socket->write(head + body);
    // Closes once the pending bytes are sent; the disconnected handler then deletes the socket.
    socket->disconnectFromHost();
}

// Ends the program at once, without the polite request that STOP makes first. False means that it
// was not running or did not end within five seconds. Its entry stays in m_processes and START
// replaces it later.
bool KeeperServer::killService(const QString& name)
{
    if (!running(name.toUpper()))
        return false;
    QProcess* process = m_processes[name.toUpper()].get();
    process->kill();
    return process->waitForFinished(5000);
}

// Expects the name in upper case, as command stores it. find is used because operator[] would add
// an empty pointer for an unknown name.
bool KeeperServer::running(const QString& name) const
{
    const auto it = m_processes.find(name);
    return it != m_processes.end() && it->second->state() != QProcess::NotRunning;
}

QString KeeperServer::command(const QStringList& lines)
{
    const QString word = lines.value(0).trimmed().toUpper();
    if (word == QLatin1String("ERRADD")) {
        if (lines.size() < 3)
            return reply({QStringLiteral("ERR"), QStringLiteral("Parameter fehlt")});
        QFile log(m_options.logFile);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
            return reply({QStringLiteral("ERR"), QStringLiteral("Protokoll nicht beschreibbar")});
        // The fields are kept as they arrived (escaped by the client).
        const QString entry = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char('\t')
                              + oneLine(lines.at(1)) + QLatin1Char('\t') + oneLine(lines.at(2)) + QLatin1Char('\n');
        log.write(entry.toUtf8());
        return reply({QStringLiteral("OK")});
    }
    if (word != QLatin1String("START") && word != QLatin1String("STOP") && word != QLatin1String("STATUS"))
        return reply({QStringLiteral("ERR"), QStringLiteral("Unbekannter Befehl")});
    // The keys of m_options.services must be in upper case to be found, since the name is
    // converted first.
    const QString name = lines.value(1).trimmed().toUpper();
    const auto service = m_options.services.constFind(name);
    if (service == m_options.services.constEnd()) {
        if (word == QLatin1String("STATUS"))
            return reply({QStringLiteral("NA")});
        return reply({QStringLiteral("ERR"), QStringLiteral("Dienst"), QStringLiteral("nicht gefunden")});
    }
    if (word == QLatin1String("STATUS"))
        return reply({running(name) ? QStringLiteral("RUN") : QStringLiteral("STOP")});
    if (word == QLatin1String("START")) {
        // Starting a running service succeeds without a second process.
        if (running(name))
            return reply({QStringLiteral("OK")});
        // Quotes keep blanks together: "/opt/a b/x" -d, quoted like this, gives the program /opt/a
        // b/x and the argument -d.
        QStringList args = QProcess::splitCommand(service.value());
        if (args.isEmpty())
            return reply({QStringLiteral("ERR"), QStringLiteral("Dienst"), QStringLiteral("ohne Programm")});
        auto process = std::make_unique<QProcess>();
        // Error output goes to the keeper's own; output and input use the null device, so no pipe
        // can fill up and stall the daemon.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardInputFile(QProcess::nullDevice());
        const QString program = args.takeFirst();
        // A STOP may come while the daemon's loader still maps its libraries, before it could
        // set its handler: it starts with SIGTERM blocked, so the signal waits until the daemon
        // unblocks it with its handler in place.
        process->setChildProcessModifier([] {
            // Runs in the child between fork and exec. A blocked signal stays blocked across exec,
            // whereas a handler would not survive it.
            sigset_t terminate;
            sigemptyset(&terminate);
            sigaddset(&terminate, SIGTERM);
            sigprocmask(SIG_BLOCK, &terminate, nullptr);
        });
        // Every end of a daemon is written down: whether it ended by itself and with which code.
        QObject::connect(process.get(), &QProcess::finished, this,
                         [this, name](int exitCode, QProcess::ExitStatus status) {
                             // A line reads like "NAME, exit, 0" with tabs between. A daemon that
                             // had to be killed is written as crash.
                             QFile log(m_options.serviceLog);
                             if (!log.open(QIODevice::WriteOnly | QIODevice::Append))
                                 return;
                             const QString how = status == QProcess::NormalExit ? QStringLiteral("exit")
                                                                                : QStringLiteral("crash");
                             log.write((name + QLatin1Char('\t') + how + QLatin1Char('\t') +
                                        QString::number(exitCode) + QLatin1Char('\n'))
                                           .toUtf8());
                         });
        process->start(program, args);
        // On failure the local pointer destroys the process object, and m_processes stays as it
        // was.
        if (!process->waitForStarted(5000))
            return reply({QStringLiteral("ERR"), QStringLiteral("Dienst"), QStringLiteral("startet nicht")});
        // Replaces the ended process of an earlier start, if there is one; a running one has been
        // ruled out above.
        m_processes[name] = std::move(process);
        return reply({QStringLiteral("OK")});
    }
    // STOP
    if (running(name)) {
        QProcess* process = m_processes[name].get();
        process->terminate();
        if (!process->waitForFinished(m_options.stopTimeoutMs)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    return reply({QStringLiteral("OK")});
}

// Turns a target into a root and path parts: "$progdir\sub/./a.txt" gives progDir with sub and
// a.txt. The prefix matches in any case, both slashes separate, and empty parts are skipped.
bool KeeperServer::splitTarget(const QString& target, QString& root, QStringList& parts) const
{
    root.clear();
    parts.clear();
    QString rest;
    const QString upper = target.toUpper();
    for (const auto& [prefix, dir] : {std::pair{QStringLiteral("$PROGDIR"), m_options.progDir},
                                      std::pair{QStringLiteral("$ALLUSER"), m_options.allUserDir}}) {
        if (upper.startsWith(prefix)) {
            root = dir;
            rest = target.mid(prefix.size());
            break;
        }
    }
    // A slash must follow the prefix directly, so "$PROGDIRX/a" is refused.
    if (root.isEmpty() || rest.isEmpty() || (rest.at(0) != QLatin1Char('\\') && rest.at(0) != QLatin1Char('/')))
        return false;
    for (const QString& part : rest.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // ".." is refused, not resolved. A zero character would cut the name short in the system
        // calls.
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':')) || part.contains(QChar(0)))
            return false;
        parts.append(part);
    }
    return !parts.isEmpty();
}

// Only a target that splitTarget accepts reaches the disk; a rejected one gets the same reply as a
// link met on the way.
QString KeeperServer::upload(const QString& target, const QByteArray& data)
{
    QString root;
    QStringList parts;
    const WriteResult result =
        splitTarget(target, root, parts) ? writeBelow(root, parts, data) : WriteResult::Refused;
    switch (result) {
    case WriteResult::Written:
        return reply({QStringLiteral("OK")});
    case WriteResult::Refused:
        return reply({QStringLiteral("ERR"), QStringLiteral("Ungültiger Dateiname")});
    case WriteResult::NoFolder:
        return reply({QStringLiteral("ERR"), QStringLiteral("Ordner nicht anlegbar")});
    case WriteResult::NotWritable:
        break;
    }
    return reply({QStringLiteral("ERR"), QStringLiteral("Datei nicht schreibbar")});
}

} // namespace servicekeeper
