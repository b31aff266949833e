// The output command without a device: the output number of a port, the 12-byte record, and a
// controller that no connection holds.
#include "control/ctrlthread.h"
#include "control/outputswitch.h"

#include <QTest>

using namespace tav;

// Lets the record type be a column of a data table and be read back with QFETCH.
Q_DECLARE_METATYPE(TOutputRecord)

class OutputSwitchTest : public QObject {
    Q_OBJECT

private slots:
    void record_data() {
        QTest::addColumn<int>("zelNo");
        QTest::addColumn<int>("portNo");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("duration");
        QTest::addColumn<TOutputRecord>("record");
        QTest::newRow("unit 1 port 0 neutral") << 1 << 0 << 0 << 0 << TOutputRecord{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        // Each unit takes 14 numbers: unit 2 port 3 is 14 + 3 = 17, and port 13 of unit 1 is 13.
        // The state stands in byte 4.
        QTest::newRow("unit 2 port 3 on") << 2 << 3 << 2 << 0 << TOutputRecord{17, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
        // The duration fills bytes 8 and 9, low byte first: 0x1234 becomes 0x34, 0x12. The largest
        // value that fits is 65535.
        QTest::newRow("unit 2 port 13 off, duration") << 2 << 13 << 1 << 0x1234
                                                      << TOutputRecord{27, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0, 0};
        QTest::newRow("unit 1 port 13, longest duration") << 1 << 13 << 2 << 65535
                                                          << TOutputRecord{13, 0, 0, 0, 2, 0, 0, 0, 255, 255, 0, 0};
    }
    void record() {
        QFETCH(int, zelNo);
        QFETCH(int, portNo);
        QFETCH(int, state);
        QFETCH(int, duration);
        QFETCH(TOutputRecord, record);
        QCOMPARE(OutputRecord(zelNo, portNo, state, duration), record);
        QCOMPARE(OutputNumber(zelNo, portNo), int(record[0]));
    }

    // Nothing is sent for a controller of no connection.
    void unknownController() {
        // The container stays empty, so no controller can be found under any name.
        TCtrlContainer container(0);
        const TOutputSwitch sw(&container);
        QVERIFY(!sw.SwitchOutput("Z9", 1, 0, PortOn, 3));
        TPORTDEF port;
        port.ZelId = "Z9";
        port.ZelNo = 1;
        port.PortNo = 3;
        // The port is marked clickable, so that the refusal comes from the missing controller.
        port.CanClick = true;
        QVERIFY(!sw.Switch(port, PortOn).has_value());
    }
};

// Needs no display, since nothing here draws.
QTEST_GUILESS_MAIN(OutputSwitchTest)
#include "tst_outputswitch.moc"
