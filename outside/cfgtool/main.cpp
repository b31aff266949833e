// The stand-in of the Java runtime that runs the configuration tool and its property tool:
// "javaw -jar <jar> <arguments>". See README.md beside this file.
#include "outside/cfgtool/hwinfwriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

namespace {

// Ceiling for the script's waitMs: 90000 waits 60000 ms, a missing or negative value does not
// wait.
constexpr int LongestRunMs = 60000;

// Appends one compact JSON object per call, so the log of several runs can be read line by line. A
// log that cannot be opened is passed over and leaves the exit code alone.
void logCall(const QStringList& args)
{
    const QString logName = qEnvironmentVariable("TAV_CFGTOOL_LOG");
    if (logName.isEmpty())
        return;
    QFile log(logName);
    if (!log.open(QIODevice::Append))
        return;
    const QJsonObject line{{QStringLiteral("args"), QJsonArray::fromStringList(args)},
                           {QStringLiteral("dir"), QDir::currentPath()}};
    log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write keeps the
// old file and a reader does not meet half a file.
bool writeFile(const QString& name, const QByteArray& content)
{
    QSaveFile f(QDir::current().filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit();
}

// Bytes of a file of the configuration folder replaced at an offset (the file grows when needed).
bool patchFile(const QJsonObject& patch)
{
    QFile f(QDir::current().filePath(patch.value(QStringLiteral("file")).toString()));
    // ReadWrite does not truncate: offset 4 with hex "0aff" changes bytes 4 and 5 and keeps the
    // rest. A missing file is created.
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = QByteArray::fromHex(patch.value(QStringLiteral("hex")).toString().toLatin1());
    return f.seek(patch.value(QStringLiteral("offset")).toInteger()) && f.write(bytes) == bytes.size();
}

// Without a script the tool answers as an operator who accepts the default controller: the
// files of a new configuration, result 0.
int runDefault(const QString& controllerName)
{
    QString error;
    if (!cfgtool::WriteDefaultConfiguration(QDir::currentPath(), controllerName.toLatin1(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        // The outcome of this write is not looked at, because the exit code is 1 either way.
        writeFile(QStringLiteral("jex.sta"), "2\r\n"); // no change
        return 1;
    }
    return writeFile(QStringLiteral("jex.sta"), "0\r\n") ? 0 : 1;
}

// Plays the script's steps in a fixed order. A failed step sets the exit code to 1 but the later
// ones still run. A script that cannot be read or parsed stays an empty object, so no file is
// written and the code is 0.
int runConfigTool(const QStringList& args)
{
    QJsonObject script;
    const QString scriptName = qEnvironmentVariable("TAV_CFGTOOL_SCRIPT");
    if (scriptName.isEmpty())
        return runDefault(args.value(3)); // -jar <jar> <folder> <controller> 0
    {
        QFile f(scriptName);
        if (f.open(QIODevice::ReadOnly))
            script = QJsonDocument::fromJson(f.readAll()).object();
    }
    const int waitMs = qBound(0, script.value(QStringLiteral("waitMs")).toInt(), LongestRunMs);
    QThread::msleep(ulong(waitMs));
    int rc = 0;
    if (script.contains(QStringLiteral("hwinf"))) {
        QString error;
        const QString name = script.value(QStringLiteral("hwinfName")).toString(QStringLiteral("hw.inf"));
        if (!cfgtool::WriteHwInf(QDir::current().filePath(name),
                                 cfgtool::HwInfFromJson(script.value(QStringLiteral("hwinf")).toObject()), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            rc = 1;
        }
    }
    // Patches follow the writing of hw.inf, so they can alter the file just made.
    for (const QJsonValue& p : script.value(QStringLiteral("patches")).toArray())
        if (!patchFile(p.toObject()))
            rc = 1;
    // An unfinished configuration: the named files are renamed to their "$" names.
    for (const QJsonValue& n : script.value(QStringLiteral("unfinished")).toArray()) {
        const QString name = n.toString();
        // QFile::rename does not overwrite, so a "$" file left by an earlier run has to go first.
        QFile::remove(QDir::current().filePath(QLatin1Char('$') + name));
        QFile::rename(QDir::current().filePath(name), QDir::current().filePath(QLatin1Char('$') + name));
    }
    // Written last, once the other files are in place. Only a JSON string counts: "0" writes
    // jex.sta, the number 0 does not.
    const QJsonValue result = script.value(QStringLiteral("result"));
    if (result.isString() && !writeFile(QStringLiteral("jex.sta"), result.toString().toLatin1() + "\r\n"))
        rc = 1;
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Logged before the arguments are checked, so that wrong calls show up in the log too.
    logCall(args);
    if (args.size() < 2 || args.at(0) != QLatin1String("-jar")) {
        std::fprintf(stderr, "usage: javaw -jar <jar> <arguments>\n");
        return 2;
    }
    const QString jar = QFileInfo(args.at(1)).fileName();
    if (jar == QLatin1String("CFGJAR-PROPERTIES-INFO.jar")) {
        // A variable that is set but empty gives an empty flag line; "S" stands in only when it is
        // not set.
        const QByteArray flag = qEnvironmentVariableIsSet("TAV_CFGTOOL_FLAG") ? qgetenv("TAV_CFGTOOL_FLAG") : QByteArray("S");
        return writeFile(QStringLiteral("jex.sta"), flag + "\r\n") ? 0 : 1;
    }
    if (jar == QLatin1String("cfg.jar"))
        return runConfigTool(args);
    std::fprintf(stderr, "unknown jar %s\n", qPrintable(jar));
    return 2;
}
