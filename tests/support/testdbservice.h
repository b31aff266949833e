#pragma once
// The database-service stand-in (outside/dbservice) on a free loopback port for one test; the
// client is routed to it with a short wait.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tav::test {

class ScopedDbService {
public:
    // Extra arguments are the stand-in's fault switches. waitMs is the client's reply wait.
    explicit ScopedDbService(const QStringList& extraArgs = {}, const QString& password = QStringLiteral("masterkey"),
                             int waitMs = 1500);
    ~ScopedDbService(); // stops the stand-in and removes the route
    bool ok() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    // "CMD argument" for every request received so far.
    QStringList requests() const;
    // Writes [Service] key=value into the stand-in's settings file (read at every request).
    void setSetting(const QString& key, const QString& value);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace tav::test
