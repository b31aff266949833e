/*
 * Starts the dbservice program with its settings and request log in a temporary folder, learns its
 * port from the first line it prints and routes the client there. The destructor takes the route
 * away and ends the process.
 */
#include "tests/support/testdbservice.h"

#include "tests/support/testfiles.h"

#include "foundation/dbservice.h"
#include "foundation/platform/inifile.h"

#include <QFile>

namespace tav::test {

ScopedDbService::ScopedDbService(const QStringList& extraArgs, const QString& password, int waitMs)
{
    setSetting(QStringLiteral("Password"), password);
    // Port 0 leaves the choice of a free port to the system, so the number is known only from the
    // READY line.
    QStringList args{QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--settings"), m_dir.filePath(QStringLiteral("dbservice.ini")), QStringLiteral("--log"),
                     m_dir.filePath(QStringLiteral("requests.log")), QStringLiteral("--lifetime"), QStringLiteral("120")};
    args << extraArgs;
    m_process.start(BinaryFolder() + QStringLiteral("/dbservice"), args);
    if (!m_process.waitForStarted(10000))
        return;
    QByteArray line;
    // The line may arrive in pieces; the wait ends when 10 seconds pass without output or the
    // process exits.
    while (!line.contains('\n') && m_process.waitForReadyRead(10000))
        line += m_process.readAllStandardOutput();
    // "READY 40123" gives 40123; anything unreadable gives 0, which leaves ok() false and sets no
    // route.
    if (line.startsWith("READY "))
        m_port = quint16(line.mid(6).trimmed().toUInt());
    if (m_port)
        SetDbServiceRoute(DbServiceRoute{QStringLiteral("127.0.0.1"), m_port, waitMs});
}

ScopedDbService::~ScopedDbService()
{
    SetDbServiceRoute(std::nullopt);
    if (m_process.state() != QProcess::NotRunning) {
        // Waiting here lets the process end before m_dir, destroyed after this body, removes its
        // files.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList ScopedDbService::requests() const
{
    QFile f(m_dir.filePath(QStringLiteral("requests.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void ScopedDbService::setSetting(const QString& key, const QString& value)
{
    TIniFile ini(m_dir.filePath(QStringLiteral("dbservice.ini")));
    ini.writeString(QStringLiteral("Service"), key, value);
    ini.updateFile();
}

} // namespace tav::test
