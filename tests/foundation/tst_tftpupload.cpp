/*
 * Uploads files with TftpUploadFile to the system's TFTP server, started as a child process on a
 * loopback port, or to ports where no server answers. The successful cases write generated bytes
 * to a temporary file, send it and compare it with the file "AU" that appears in the served
 * folder. The failing cases expect false, and some also check what reached the socket. A server
 * object has to report ready() before its port is used, and without the server program or root
 * rights the whole class is skipped.
 */
#include "foundation/tftpupload.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <thread>
#include <unistd.h>

using namespace tav;
using tav::test::ReadTestFile;

namespace {
const QString kServerProgram = QStringLiteral("/usr/sbin/in.tftpd");

// A UDP port on loopback that nothing listens on right now.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    // Port 0 lets the system choose a free port. The socket is destroyed on return, which releases
    // the port for the server; 0 as the result means that the bind failed.
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

// The system's TFTP server in the foreground on a loopback port, serving one folder.
class TftpServer {
public:
    TftpServer(const QString& folder, bool allowCreate)
    {
        m_port = freeUdpPort();
        // -L keeps the server in the foreground, so it stays our child and can be killed; -s makes
        // the folder its root, so the name "AU" lands there.
        QStringList args{"-L", "-a", QStringLiteral("127.0.0.1:%1").arg(m_port), "-u", "root", "-s", folder};
        if (allowCreate)
            args << "-c" << "-p";
        m_process.setProgram(kServerProgram);
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        // Ready once the port is taken.
        for (int i = 0; i < 250 && m_process.state() == QProcess::Running; ++i) {
            // A failed bind shows that the server holds the port. With 250 tries and 20 ms between
            // them the wait ends after about 5 seconds, or earlier if the server exits; m_ready
            // then stays false.
            QUdpSocket probe;
            if (!probe.bind(QHostAddress::LocalHost, m_port)) {
                m_ready = true;
                return;
            }
            // Released before the pause, or the probe itself would keep the server off the port.
            probe.close();
            QThread::msleep(20);
        }
    }
    ~TftpServer()
    {
        // The tests declare the server after its folder, so it is stopped here before the folder
        // is removed.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool ready() const { return m_ready; }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    bool m_ready = false;
};

QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    // The same size gives the same bytes in every run. The unsigned arithmetic wraps at 32 bits,
    // and size 0 gives an empty array.
    quint32 x = 0x12345678u + quint32(size);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24); // every byte value, CR and LF included: octet mode must not touch them
    }
    return data;
}

// Returns an empty path when the file could not be opened or fully written. On success the file is
// closed on return, so its buffered bytes are on disk before the upload reads them.
QString writeLocal(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath("local.bin");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return {};
    return path;
}


// The second value counts repeats: with 2 the request goes out three times, as peerNeverAnswers
// checks.
const TftpTiming kShort{200, 2};
} // namespace

class TestTftpUpload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(kServerProgram))
            QSKIP("the TFTP server of the system is not installed");
        if (::geteuid() != 0)
            QSKIP("the TFTP server needs root to serve a folder of its own");
    }

    // Sizes around the block size: the last block is shorter than 512 bytes, and a multiple of
    // 512 (also 0) ends with an empty block.
    void uploadsByteForByte_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << 0;
        QTest::newRow("one byte") << 1;
        QTest::newRow("one short block") << 511;
        QTest::newRow("exactly one block") << 512;
        QTest::newRow("one block and a byte") << 513;
        QTest::newRow("three blocks exactly") << 1536;
        // 390 full blocks (199680 bytes) and a last one of 320.
        QTest::newRow("firmware sized") << 200000;
    }
    void uploadsByteForByte()
    {
        QFETCH(int, size);
        QTemporaryDir local, served;
        TftpServer server(served.path(), true);
        QVERIFY(server.ready());
        const QByteArray content = pattern(size);
        const QString file = writeLocal(local, content);
        QVERIFY(TftpUploadFile("127.0.0.1", file, server.port()));
        // Polls, because the server may still be finishing the file when the upload returns.
        QTRY_COMPARE(ReadTestFile(served.filePath("AU")), content);
    }

    void blockNumbersWrapAround()
    {
        // More than 65535 blocks: the block number runs from 65535 on to 0.
        QTemporaryDir local, served;
        TftpServer server(served.path(), true);
        QVERIFY(server.ready());
        // 33555132 bytes make 65538 blocks: the 65536th carries number 0, and the last one, with
        // 188 bytes, number 2.
        const QByteArray content = pattern(65536 * 512 + 700);
        QVERIFY(TftpUploadFile("localhost", writeLocal(local, content), server.port()));
        QTRY_COMPARE(ReadTestFile(served.filePath("AU")).size(), content.size());
        QVERIFY(ReadTestFile(served.filePath("AU")) == content);
    }

    void uploadsFromAnotherThread()
    {
        QTemporaryDir local, served;
        TftpServer server(served.path(), true);
        QVERIFY(server.ready());
        const QByteArray content = pattern(3000);
        const QString file = writeLocal(local, content);
        bool ok = false;
        // The main thread blocks in join(), so the upload can't lean on its event loop. After the
        // join, ok can be read without a lock.
        std::thread worker([&] { ok = TftpUploadFile("127.0.0.1", file, server.port()); });
        worker.join();
        QVERIFY(ok);
        QTRY_COMPARE(ReadTestFile(served.filePath("AU")), content);
    }

    void serverRefusesTheFile()
    {
        // Without permission to create files the server answers the request with an error packet.
        QTemporaryDir local, served;
        TftpServer server(served.path(), false);
        QVERIFY(server.ready());
        QVERIFY(!TftpUploadFile("127.0.0.1", writeLocal(local, pattern(100)), server.port(), kShort));
        QVERIFY(!QFile::exists(served.filePath("AU")));
    }

    void nothingListens()
    {
        QTemporaryDir local;
        const quint16 port = freeUdpPort();
        QVERIFY(port != 0);
        QVERIFY(!TftpUploadFile("127.0.0.1", writeLocal(local, pattern(100)), port, kShort));
    }

    void peerNeverAnswers()
    {
        // A socket that reads nothing: the request is sent again after each time-out, then the
        // upload gives up.
        QTemporaryDir local;
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        QVERIFY(!TftpUploadFile("127.0.0.1", writeLocal(local, pattern(100)), silent.localPort(), {30, 2}));
        int requests = 0;
        while (silent.hasPendingDatagrams()) {
            const QByteArray datagram = silent.receiveDatagram().data();
            // A write request: opcode 2, file name, mode. The length 11 is given because the zero
            // bytes would end a plain C string, and the literal is split because "A" would
            // otherwise be read as part of the hex escape.
            QCOMPARE(datagram, QByteArray("\x00\x02" "AU\x00octet\x00", 11));
            ++requests;
        }
        QCOMPARE(requests, 3);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("missing local file") << "127.0.0.1" << false;
        QTest::newRow("empty host") << "" << true;
    }
    void badInput()
    {
        QFETCH(QString, host);
        QFETCH(bool, fileExists);
        QTemporaryDir local;
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        const QString file = fileExists ? writeLocal(local, pattern(10)) : local.filePath("missing.rom");
        QVERIFY(!TftpUploadFile(host, file, silent.localPort(), kShort));
        // A request sent before the input was checked would be waiting here.
        QVERIFY(!silent.hasPendingDatagrams()); // nothing was sent
    }
};

QTEST_GUILESS_MAIN(TestTftpUpload)
#include "tst_tftpupload.moc"
