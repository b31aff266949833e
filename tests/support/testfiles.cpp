/*
 * File helpers for tests, the lookup of the folder with the built programs, and the environment
 * for programs a test starts.
 */
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tav::test {

QString BinaryFolder()
{
    const QString bin = qEnvironmentVariable("TAV_BIN");
    // An empty TAV_BIN counts as unset.
    return bin.isEmpty() ? QStringLiteral(TAV_BINARY_DIR "/bin") : bin;
}

bool WriteTestFile(const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile f(path);
    // The flush hands buffered bytes to the system, so a write error shows in the result and is
    // not lost when the file closes.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size() && f.flush();
}

QByteArray ReadTestFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QProcessEnvironment ProgramEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    // With these left in, a child could pick up the engine folders that PrepareTestEngine set for
    // the test process.
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    env.remove(QStringLiteral("TAV_TEST_ENGINE"));
    return env;
}

} // namespace tav::test
