// The window arithmetic of the control centre: panel heights, the split in thirds, the heights a
// folder keeps, the panel drag, the button columns (at least one in a narrow grid) and the
// alarm list's columns.
#include "control/ctrllayout.h"

#include <QTest>

using namespace tav;

class CtrlLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void panelHeights_data() {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("info");
        QTest::addColumn<int>("client");
        QTest::addColumn<int>("wantControl");
        QTest::addColumn<int>("wantInfo");
        // header 30, state line 20: 550 of 600 for the panels; 445 for control and display.
        QTest::newRow("fits") << 200 << 100 << 600 << 200 << 100;
        QTest::newRow("exactly the room") << 300 << 145 << 600 << 300 << 145;
        QTest::newRow("too high: halves") << 300 << 146 << 600 << 222 << 222;
        QTest::newRow("tiny window: none") << 50 << 50 << 100 << 0 << 0;
    }
    void panelHeights() {
        QFETCH(int, control);
        QFETCH(int, info);
        QFETCH(int, client);
        QFETCH(int, wantControl);
        QFETCH(int, wantInfo);
        const TPanelLayout l = SetPanelHeights(control, info, client, 30, 20);
        QCOMPARE(l.ControlHeight, wantControl);
        QCOMPARE(l.InfoHeight, wantInfo);
        QCOMPARE(l.ControlTop, 31);
        QCOMPARE(l.InfoTop, 31 + wantControl);
        QCOMPARE(l.AlarmTop, 31 + wantControl + wantInfo);
        if (client >= 600) {
            QCOMPARE(l.AlarmHeight, client - 20 - l.AlarmTop - 6);
            QVERIFY(!PanelsOverflow(l, client, 20));
        }
    }
    void splitInThirds() {
        const TPanelLayout l = SplitPanels(650, 30, 20);
        QCOMPARE(l.ControlHeight, 200);
        QCOMPARE(l.InfoHeight, 200);
        QCOMPARE(l.AlarmTop, 431);
        QCOMPARE(l.AlarmHeight, 650 - 20 - 431 - 6);
    }
    void folderHeights() {
        QVERIFY(!FolderPanelHeights(0, 0, 180, 190));
        QVERIFY(!FolderPanelHeights(-1, 0, 180, 190));
        // hctrl 0 with hinfo 120 keeps the control height.
        auto h = FolderPanelHeights(0, 120, 180, 190);
        QVERIFY(h);
        QCOMPARE(h->Control, 180);
        QCOMPARE(h->Info, 120);
        h = FolderPanelHeights(150, 0, 180, 190);
        QCOMPARE(h->Control, 150);
        QCOMPARE(h->Info, 190);
    }
    void drag() {
        QCOMPARE(PanelDragHeight(100, 20, 400), 100);
        QCOMPARE(PanelDragHeight(3, 20, 400), 25);
        QCOMPARE(PanelDragHeight(900, 20, 400), 395);
        QCOMPARE(PanelDragHeight(50, 20, 10), 25); // no room: the header stays visible
    }
    void columns_data() {
        QTest::addColumn<int>("autosize");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("500 automatic") << 0 << 500 << 5;
        QTest::newRow("60 automatic") << 0 << 60 << 1;
        QTest::newRow("0 wide") << 0 << 0 << 1;
        QTest::newRow("fixed 7") << 7 << 60 << 7;
    }
    void columns() {
        QFETCH(int, autosize);
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(ButtonColumns(autosize, width), columns);
    }
    // The alarm list's columns: the time column grows with its text, "Benutzer" takes the rest.
    void alarmListColumns_data() {
        QTest::addColumn<int>("listWidth");
        QTest::addColumn<int>("timeText");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("time fits 130") << 900 << 110 << QList<int>{150, 200, 130, 130, 290};
        QTest::newRow("wide time text") << 900 << 150 << QList<int>{150, 200, 158, 130, 262};
        QTest::newRow("narrow list") << 400 << 110 << QList<int>{150, 200, 130, 130, 50};
    }
    void alarmListColumns() {
        QFETCH(int, listWidth);
        QFETCH(int, timeText);
        QFETCH(QList<int>, widths);
        QStringList captions;
        QList<int> got;
        for (const TAlarmListColumn& c : AlarmListColumns(listWidth, timeText)) {
            captions << QString::fromLatin1(c.Caption);
            got << c.Width;
        }
        QCOMPARE(captions, (QStringList{"Steuerung", "Typ", "Zeit", "Port", "Benutzer"}));
        QCOMPARE(got, widths);
    }
};

QTEST_MAIN(CtrlLayoutTest)
#include "tst_ctrllayout.moc"
