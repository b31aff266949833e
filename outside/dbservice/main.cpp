// Stand-in for the database service: receives encrypted requests over UDP on a loopback address,
// hands out the SYSDBA password from its settings file, answers ODB with the path to open, LDB
// with the database files of a folder of this host and every other command with OK. Switches make it answer an error, answer nothing, answer late or
// answer too much, so the clients' failure paths can be exercised. See README.md.
#include "foundation/dbservice.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/inifile.h"
#include "foundation/tavcrypt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace tav;

namespace {

struct Options {
    QString address = QStringLiteral("127.0.0.1");
    int port = 41799;
    QString settings = QStringLiteral("dbservice.ini"); // in the current folder
    QString log;
    int lifetimeSeconds = 3600;
    QMap<QString, QString> fail;   // command or "*" -> error text
    QSet<QString> silent;          // commands answered with nothing
    QMap<QString, int> delayMs;    // command or "*" -> delay before the answer
    QSet<QString> longReply;       // commands answered with more than 1000 bytes
    QMap<QString, QString> raw;    // command or "*" -> the exact reply text
};

void usage()
{
    std::fprintf(stderr,
                 "usage: dbservice [--address 127.0.0.x] [--port N] [--settings FILE] [--log FILE]\n"
                 "                 [--lifetime SECONDS] [--fail CMD=TEXT] [--silent CMD] [--delay CMD=MS]\n"
                 "                 [--long-reply CMD] [--raw CMD=TEXT]   (CMD is GET, ODB, ... or * for all)\n");
}

bool parse(const QStringList& args, Options& o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&](QString& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("--address") && next(v)) {
            o.address = v;
        } else if (a == QLatin1String("--port") && next(v)) {
            o.port = v.toInt();
        } else if (a == QLatin1String("--settings") && next(v)) {
            o.settings = v;
        } else if (a == QLatin1String("--log") && next(v)) {
            o.log = v;
        } else if (a == QLatin1String("--lifetime") && next(v)) {
            o.lifetimeSeconds = v.toInt();
        } else if (a == QLatin1String("--fail") && next(v)) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            o.fail.insert(v.left(eq).toUpper(), eq < 0 ? QString() : v.mid(eq + 1));
        } else if (a == QLatin1String("--silent") && next(v)) {
            o.silent.insert(v.toUpper());
        } else if (a == QLatin1String("--delay") && next(v)) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            o.delayMs.insert(v.left(eq).toUpper(), v.mid(eq + 1).toInt());
        } else if (a == QLatin1String("--raw") && next(v)) {
            const qsizetype eq = v.indexOf(QLatin1Char('='));
            o.raw.insert(v.left(eq).toUpper(), eq < 0 ? QString() : v.mid(eq + 1));
        } else if (a == QLatin1String("--long-reply") && next(v)) {
            o.longReply.insert(v.toUpper());
        } else {
            return false;
        }
    }
    return o.port >= 0 && o.port < 65536 && o.lifetimeSeconds > 0;
}

template <class T>
bool lookup(const T& map, const QString& command)
{
    return map.contains(command) || map.contains(QStringLiteral("*"));
}

// "/C=#CMD#/D=#path#" or "/C=#GET#/U=#SYSDBA#": the text between the first two "#" and the
// text between the last two.
bool splitRequest(const QString& text, QString& command, QString& argument)
{
    const QStringList parts = text.split(QLatin1Char('#'));
    if (parts.size() != 5 || parts[0] != QLatin1String("/C="))
        return false;
    command = parts[1].toUpper();
    argument = parts[3];
    return parts[4].isEmpty();
}

// LDB: "folder/after" gives the database files of the folder whose names sort after "after",
// each followed by "/", as many as the client's reply buffer takes; an empty page ends the list.
// Names a request cannot carry back ("#", characters outside CP1252) are left out.
QString listPage(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("ERKein Ordner: ") + path;
    const QString folder = path.left(slash + 1);
    const QString after = path.mid(slash + 1);
    const QDir dir(folder);
    if (!QDir::isAbsolutePath(folder) || !dir.exists())
        return QStringLiteral("EROrdner nicht gefunden: ") + folder;
    QStringList names;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Readable)) {
        const QString name = file.fileName();
        if (file.suffix().compare(QLatin1String("fdb"), Qt::CaseInsensitive) == 0 && name > after &&
            !name.contains(QLatin1Char('#')) && FromCp1252(ToCp1252(name)) == name)
            names << name;
    }
    std::sort(names.begin(), names.end());
    QString page;
    for (const QString& name : names) {
        const QString longer = page + name + QLatin1Char('/');
        if (2 + EncryptText(longer).size() > DbServiceReplyBufferSize)
            break;
        page = longer;
    }
    if (page.isEmpty() && !names.isEmpty())
        return QStringLiteral("ERName zu lang: ") + names.first();
    return QStringLiteral("OK") + EncryptText(page);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!parse(app.arguments(), o)) {
        usage();
        return 2;
    }
    in_addr addr{};
    if (::inet_pton(AF_INET, o.address.toLatin1().constData(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "dbservice: only loopback addresses (127.x.x.x) are served\n");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = addr;
    local.sin_port = htons(quint16(o.port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::perror("dbservice: bind");
        return 1;
    }
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    std::printf("READY %d\n", int(ntohs(local.sin_port)));
    std::fflush(stdout);

    FILE* log = o.log.isEmpty() ? nullptr : std::fopen(o.log.toLocal8Bit().constData(), "a");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.lifetimeSeconds);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerLen);
        if (got <= 0)
            continue;
        const QString request = DecryptText(QString::fromLatin1(buffer, got));
        QString command, argument;
        QString reply;
        if (!splitRequest(request, command, argument)) {
            reply = QStringLiteral("ERUnbekannte Anfrage");
            command = QStringLiteral("?");
        } else if (lookup(o.fail, command)) {
            reply = QStringLiteral("ER") + o.fail.value(command, o.fail.value(QStringLiteral("*")));
        } else if (command == QLatin1String("GET")) {
            // The settings file is read at every request, so a test can change the password.
            const TIniFile ini(o.settings);
            const QString password = ini.readString(QStringLiteral("Service"), QStringLiteral("Password"));
            reply = password.isEmpty() ? QStringLiteral("ERKein Passwort eingerichtet")
                                       : QStringLiteral("OK") + EncryptText(password);
        } else if (command == QLatin1String("ODB")) {
            const TIniFile ini(o.settings);
            const QString answer = ini.readString(QStringLiteral("Service"), QStringLiteral("OpenPath"), argument);
            reply = QStringLiteral("OK") + EncryptText(answer);
        } else if (command == QLatin1String("LDB")) {
            reply = listPage(argument);
        } else if (QStringList{"CDB", "DDB", "CRT", "CRF", "DRF", "SND", "RCV"}.contains(command)) {
            reply = QStringLiteral("OK");
        } else {
            reply = QStringLiteral("ERUnbekanntes Kommando ") + command;
        }
        if (log) {
            std::fprintf(log, "%s %s\n", command.toLocal8Bit().constData(), argument.toLocal8Bit().constData());
            std::fflush(log);
        }
        if (lookup(o.silent, command))
            continue;
        if (lookup(o.raw, command))
            reply = o.raw.value(command, o.raw.value(QStringLiteral("*")));
        if (lookup(o.longReply, command))
            reply = QStringLiteral("OK") + QString(1200, QLatin1Char('7'));
        const int delay = o.delayMs.value(command, o.delayMs.value(QStringLiteral("*"), 0));
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const QByteArray out = ToCp1252(reply);
        ::sendto(fd, out.constData(), size_t(out.size()), 0, reinterpret_cast<sockaddr*>(&peer), peerLen);
    }
    if (log)
        std::fclose(log);
    ::close(fd);
    return 0;
}
