// The simulator's state file: whatever a control command or a device operation changed is in the
// file, whole, when the change is answered (tests read it then), the other controllers' entries
// stay as they were, and a simulator started again on the same folder goes on from it.
#include "controllers/deviceapi.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTest>

using namespace tav;

class ZelSimStateTest : public QObject {
    Q_OBJECT

    tavtest::ZelSim m_sim;
    QString m_ip, m_first, m_second;

    // The state file as it is now: the two controllers' entries, empty when it is no whole document.
    QJsonArray controllers()
    {
        QFile f(m_sim.dir() + QStringLiteral("/zelsim.json"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            return {};
        return doc.object().value("interfaces").toArray().first().toObject().value("controllers").toArray();
    }

private slots:
    void initTestCase()
    {
        m_ip = tavtest::ZelSim::LoopbackAddress(90);
        m_first = m_ip + QStringLiteral("/1");
        m_second = m_ip + QStringLiteral("/2");
        QVERIFY(m_sim.start(QJsonObject{
            {"interfaces", QJsonArray{tavtest::ZelSim::Interface(
                               m_ip, 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}})}}}));
        QCOMPARE(m_sim.control(QStringLiteral("userid %1 4711").arg(m_second)), QStringLiteral("OK"));
    }

    // Each row's command changes the first controller; the file then holds its user id and the
    // second controller's entry untouched. The entries grow and shrink, so a shorter state is
    // written over a longer one.
    void controlCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("userId");
        QTest::addColumn<int>("events");
        QTest::addColumn<QString>("answer");
        QTest::newRow("long user id") << QStringLiteral("userid %1 1234567") << 1234567 << 0 << "OK";
        QTest::newRow("another long one") << QStringLiteral("userid %1 7654321") << 7654321 << 0 << "OK";
        QTest::newRow("short over long") << QStringLiteral("userid %1 1") << 1 << 0 << "OK";
        QTest::newRow("an entry") << QStringLiteral("event %1 32 Neustart") << 1 << 1 << "OK";
        QTest::newRow("a key decided at once") << QStringLiteral("key %1 1 0000000000000001 grant") << 1 << 2 << "OK granted";
        QTest::newRow("a line that asks") << QStringLiteral("permitmode %1 2 on") << 1 << 2 << "OK";
        QTest::newRow("a key waiting for its permit") << QStringLiteral("key %1 2 0000000000000002") << 1 << 2
                                                      << "OK waiting for a permit";
        QTest::newRow("back to the factory id") << QStringLiteral("userid %1 0") << 0 << 2 << "OK";
    }
    void controlCommands()
    {
        QFETCH(QString, command);
        QFETCH(int, userId);
        QFETCH(int, events);
        QFETCH(QString, answer);
        QCOMPARE(m_sim.control(command.arg(m_first)), answer);
        const QJsonArray entries = controllers();
        QCOMPARE(entries.size(), 2);
        const QJsonObject first = entries.at(0).toObject(), second = entries.at(1).toObject();
        QCOMPARE(first.value("userId").toInt(), userId);
        QCOMPARE(first.value("events").toArray().size(), events);
        QCOMPARE(second.value("address").toInt(), 2);
        QCOMPARE(second.value("userId").toInt(), 4711);
    }

    // A device operation's change is in the file when its answer arrives.
    void deviceOperation()
    {
        qputenv("TAVSIM_DIR", m_sim.dir().toLocal8Bit());
        TTavikApi::SetLibraryPath(tavtest::ZelSim::BinDir() + QStringLiteral("/libtavapinet.so"));
        TTavikApi api(0, false, false, true, true);
        QVERIFY(api.Connect(QString(), m_ip, KindNet, 1));
        api.SetController(QStringLiteral("Z"), 1);
        const int year = QDate::currentDate().year() + 2;
        QVERIFY(api.SetRtc(0, quint16(year), 1, 1, 12, 0, 0));
        const double dayMs = 24.0 * 3600 * 1000;
        QVERIFY(controllers().at(0).toObject().value("wallClockOffset").toDouble() > 300 * dayMs);
        QCOMPARE(controllers().at(1).toObject().value("wallClockOffset").toDouble(), 0.0);
        api.Disconnect();
    }

    // Started again on its folder, the simulator has what the file held.
    void startAgain()
    {
        m_sim.stop();
        QVERIFY(m_sim.launch());
        QCOMPARE(m_sim.control(QStringLiteral("get %1 userid").arg(m_second)), QStringLiteral("OK 4711"));
        QCOMPARE(m_sim.control(QStringLiteral("get %1 userid").arg(m_first)), QStringLiteral("OK 0"));
        const QString year = QString::number(QDate::currentDate().year() + 2);
        QVERIFY(m_sim.control(QStringLiteral("get %1 clock").arg(m_first)).contains(year));
        QCOMPARE(controllers().at(0).toObject().value("events").toArray().size(), 2);
    }
};

QTEST_GUILESS_MAIN(ZelSimStateTest)
#include "tst_zelsim_state.moc"
