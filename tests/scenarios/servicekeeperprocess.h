#pragma once
// Starts the service keeper (outside/servicekeeper) for a test on a free loopback port, with its
// certificate pair, log and upload roots in a folder of the test, and switches its faults through
// its control input ("fault noanswer", "fault reply ERR|x", "delay 300"). Header only.
#include "tests/scenarios/standinprocess.h"

#include <QDir>

namespace tavtest {

class ServiceKeeperProcess : public StandInProcess {
public:
    // Starts the server with its state in Dir (certificates in CertDir); true when it listens.
    bool start(const QString& dir, const QString& certDir, const QStringList& options = {})
    {
        m_dir = dir;
        return startProgram("servicekeeper", QStringList{"--port", "0", "--dir", dir, "--certdir", certDir} + options,
                            "servicekeeper listening on ");
    }

    QString logFile() const { return QDir(m_dir).filePath("erradd.log"); }
    QString progDir() const { return QDir(m_dir).filePath("progdir"); }
    QString allUserDir() const { return QDir(m_dir).filePath("alluser"); }

private:
    QString m_dir;
};

} // namespace tavtest
