// The network library's serial connect opens a port only when its name leads to a character
// device under /dev: names that reach a plain file, through "..", a link or the simulator's
// folder, are refused and the file stays as it was.
#include "outside/tavapinet/tavapinet.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const QByteArray kContent = "unchanged\n";

bool writeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(kContent) == kContent.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Removes what a case made below /dev.
struct RemovedAtEnd {
    QStringList paths;
    ~RemovedAtEnd()
    {
        for (const QString& p : paths)
            QFile::remove(p);
    }
};

// The controlling side of a pseudo terminal; its other side is a real character device.
struct PseudoTerminal {
    int master = -1;
    QString device;
    PseudoTerminal()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            device = QString::fromLocal8Bit(::ptsname(master));
    }
    ~PseudoTerminal()
    {
        if (master >= 0)
            ::close(master);
    }
    // What the library sent on the line (waits generously for the first bytes).
    QByteArray received() const
    {
        QByteArray got;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, got.isEmpty() ? 5000 : 0) > 0) {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
};

} // namespace

class TestTavApiNetPorts : public QObject {
    Q_OBJECT

    QLibrary library;
    decltype(&TavConnect8Bit) connect8Bit = nullptr;

private slots:
    void initTestCase()
    {
        const QString bin = qEnvironmentVariable("TAV_BIN", QCoreApplication::applicationDirPath());
        library.setFileName(bin + "/libtavapinet.so");
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        connect8Bit = reinterpret_cast<decltype(connect8Bit)>(library.resolve("TavConnect8Bit"));
        QVERIFY(connect8Bit);
    }

    void cleanupTestCase() { qunsetenv("TAVSIM_DIR"); }

    void onlyCharacterDevicesUnderDev_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opened");

        QTest::newRow("up from /dev into another folder") << "parent" << false;
        QTest::newRow("a regular file") << "file" << false;
        QTest::newRow("a regular file under /dev") << "file under dev" << false;
        QTest::newRow("a link under /dev to a regular file") << "link under dev" << false;
        QTest::newRow("a simulator line that is a regular file") << "simulator file" << false;
        QTest::newRow("a pseudo terminal") << "pty" << true;
        QTest::newRow("a simulator line linked to a pseudo terminal") << "simulator pty" << true;
    }

    void onlyCharacterDevicesUnderDev()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opened);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        qputenv("TAVSIM_DIR", dir.path().toLocal8Bit());
        const QString target = dir.filePath("target");
        QVERIFY(writeFile(target));
        RemovedAtEnd underDev;
        const QString devName = QStringLiteral("/dev/shm/tavapinet-test-%1").arg(QCoreApplication::applicationPid());
        PseudoTerminal pty;
        QString port;
        QString watched = target; // the file that must stay as it was
        if (kind == "parent") {
            port = "/dev/.." + target;
        } else if (kind == "file") {
            port = target;
        } else if (kind == "file under dev") {
            if (!writeFile(devName))
                QSKIP("no writable folder below /dev");
            underDev.paths << devName;
            port = watched = devName;
        } else if (kind == "link under dev") {
            if (!QFile::link(target, devName))
                QSKIP("no writable folder below /dev");
            underDev.paths << devName;
            port = devName;
        } else if (kind == "simulator file") {
            QVERIFY(QFile::link(target, dir.filePath("COM7")));
            port = "COM7:";
        } else if (kind == "pty") {
            QVERIFY(!pty.device.isEmpty());
            port = pty.device;
        } else if (kind == "simulator pty") {
            QVERIFY(!pty.device.isEmpty());
            QVERIFY(QFile::link(pty.device, dir.filePath("COM7")));
            port = "COM7:";
        }

        // Nobody answers on any of them, so even an opened line gives "connect failed"; what
        // counts is where the library's first request went.
        qint32 handle = 0;
        QCOMPARE(connect8Bit(3, 4, port.toLocal8Bit().constData(), 0, 100, 100, &handle), TAV_STATUS_CONNECT_FAILED);
        QCOMPARE(handle, 0);
        QCOMPARE(readFile(watched), kContent);
        if (opened)
            QVERIFY(pty.received().startsWith("ZQ"));
    }
};

QTEST_GUILESS_MAIN(TestTavApiNetPorts)
#include "tst_tavapinet_ports.moc"
