// The system information against the real comm server and simulator on loopback: a reachable
// server lists the simulator's serial lines and the computer's cards, an unreachable one "NEIN".
#include "controllers/remotecall.h"
#include "controllers/sysinfo.h"
#include "foundation/database.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

// Builds the system-information tree through TApiSysInfoSource, with a simulator and a separate
// tavcomm process behind it. The order in initTestCase matters: the simulator starts first, its
// folder gets the card file and goes into TAVSIM_DIR, and only then does the comm server start,
// which inherits that variable. The client factory then directs each host name to the running
// server or to a closed port, and the test reads the tree for one name of each kind.
class TestSysInfoLive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));

        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(ZelSim::LoopbackAddress(9), 41796, QJsonArray{})};
        cfg["lines"] = QJsonArray{QJsonObject{{"name", "COM7"}, {"controllers", QJsonArray{}}}};
        QVERIFY(m_sim.start(cfg));
        QFile cards(m_sim.dir() + QStringLiteral("/adapters"));
        QVERIFY(cards.open(QIODevice::WriteOnly));
        cards.write("|eth0|00-aa-bb-cc-dd-ee|10.0.0.2|255.255.255.0|10.0.0.1|10.0.0.1|0.0.0.0|");
        cards.close();
        // Must come before m_comm.start(): a child process receives the environment as it is at
        // its start, so a later change would not reach it.
        qputenv("TAVSIM_DIR", m_sim.dir().toLocal8Bit());

        // Error output goes straight to the test's own, which leaves standard output with the line
        // that announces the port.
        m_comm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 lets the system pick a free port, so the actual number has to be read from the
        // server's output.
        m_comm.start(ZelSim::BinDir() + "/tavcomm", {"--port", "0", "--bind", "127.0.0.1"});
        QVERIFY(m_comm.waitForStarted(5000));
        // Data can arrive in pieces, so this waits for a whole line; each wait without new data
        // for five seconds fails the test.
        while (!m_comm.canReadLine())
            QVERIFY(m_comm.waitForReadyRead(5000));
        const QByteArray line = m_comm.readLine().trimmed();
        QVERIFY2(line.startsWith("tavcomm listening on "), line.constData());
        // "tavcomm listening on " is 21 characters long, so the port number starts at index 21.
        const quint16 port = quint16(line.mid(21).toUInt());
        // "SIMSRV" is the comm server; every other name reaches a closed port.
        TTavikApi::SetClientFactory([port](const QString& host) {
            // The port is captured by value because the factory outlives this function. The
            // comparison respects letter case: the table says 'simsrv', and the connection works
            // only because the name arrives in upper case.
            return std::make_unique<TClient>(QStringLiteral("127.0.0.1"), host == QLatin1String("SIMSRV") ? port : 1,
                                             1500);
        });
    }

    void cleanupTestCase()
    {
        TTavikApi::SetClientFactory(nullptr);
        m_comm.closeWriteChannel(); // the end of its input stops the comm server
        if (!m_comm.waitForFinished(5000))
            m_comm.kill();
        m_db.reset();
    }

    void reachableAndUnreachableServers()
    {
        m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', 2, 'COM7:', 'simsrv')"));
        m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('B', 2, 'COM1:', 'GONE')"));
        TApiSysInfoSource source;
        const QList<TInfoNode> tree = BuildSystemInfo(source, QStringLiteral("1"), QStringLiteral("2"));
        QCOMPARE(tree.size(), 3);
        const TInfoNode& servers = tree.at(2);
        QCOMPARE(servers.children.size(), 2);

        // GONE was inserted second but comes first, since the servers are sorted by name.
        const TInfoNode& gone = servers.children.at(0);
        QCOMPARE(gone.text, QStringLiteral("GONE"));
        QCOMPARE(gone.children.size(), 1);
        QCOMPARE(gone.children.at(0).text, QStringLiteral("Comm-Server erreichbar : NEIN"));

        const TInfoNode& sim = servers.children.at(1);
        QCOMPARE(sim.text, QStringLiteral("SIMSRV"));
        QCOMPARE(sim.children.size(), 3); // no ZEL-Net search installed here
        QCOMPARE(sim.children.at(0).text, QStringLiteral("Comm-Server erreichbar : JA"));
        const TInfoNode& ports = sim.children.at(1);
        QCOMPARE(ports.text, QStringLiteral("Comm Ports : "));
        QStringList portNames;
        for (const TInfoNode& p : ports.children)
            portNames << p.text;
        // Only the bare name is looked for, so the test does not depend on the exact form of the
        // entry, such as a closing colon.
        QVERIFY2(portNames.join(u' ').contains(QStringLiteral("COM7")), qPrintable(portNames.join(u' ')));
        const TInfoNode& cards = sim.children.at(2);
        QCOMPARE(cards.children.size(), 1);
        QCOMPARE(cards.children.at(0).text, QStringLiteral("eth0"));
        QCOMPARE(cards.children.at(0).children.at(0).text, QStringLiteral("MAC-Adresse : 00-AA-BB-CC-DD-EE"));
        QCOMPARE(cards.children.at(0).children.at(1).text, QStringLiteral("IP-Adresse : 10.0.0.2"));
    }

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Members are destroyed in reverse order, so the process object goes before the simulator it
    // was started against.
    ZelSim m_sim;
    QProcess m_comm;
};

QTEST_MAIN(TestSysInfoLive)
#include "tst_sysinfo_live.moc"
