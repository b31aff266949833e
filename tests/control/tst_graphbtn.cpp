// The port picture buttons: the strip cells per kind, state, disabled flag and press (as table
// and as pixels of a drawn button), the clamps of the written values, the next state of a click,
// the cut of a long name, and which clicks reach the handlers.
#include "control/forms/graphbtn.h"
#include "control/graphcells.h"

#include <QPainter>
#include <QTest>

using namespace tav;

Q_DECLARE_METATYPE(tav::GraphKind)

namespace {
// A strip whose cell k is filled with the colour (k * 20, 255 - k * 20, 77): each cell readable.
QColor CellColor(int k) { return QColor(k * 20, 255 - k * 20, 77); }
QPixmap Strip(int cellWidth, int cells) {
    QPixmap pm(cellWidth * cells, 32);
    QPainter p(&pm);
    for (int k = 0; k < cells; ++k)
        p.fillRect(k * cellWidth, 0, cellWidth, 32, CellColor(k));
    return pm;
}
std::unique_ptr<TImageGraph> Make(GraphKind kind) {
    std::unique_ptr<TImageGraph> g;
    if (kind == GraphKind::Image)
        g = std::make_unique<TImageGraph>();
    else if (kind == GraphKind::Button)
        g = std::make_unique<TButtonGraph>();
    else
        g = std::make_unique<TTriStateGraph>();
    g->SetImages(Strip(GraphStateCellWidth(kind), 8));
    g->SetAlarms(Strip(32, 8));
    g->SetColor(QColor(192, 192, 192));
    return g;
}
// The cell whose colour a pixel shows, -1 when none.
int CellOf(const QColor& c) {
    for (int k = 0; k < 8; ++k)
        if (c == CellColor(k))
            return k;
    return -1;
}
} // namespace

class GraphBtnTest : public QObject {
    Q_OBJECT
private slots:
    void cells_data() {
        QTest::addColumn<GraphKind>("kind");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<int>("cell");
        QTest::newRow("image on") << GraphKind::Image << 2 << false << false << 0;
        QTest::newRow("image off") << GraphKind::Image << 1 << false << false << 1;
        QTest::newRow("image disabled") << GraphKind::Image << 2 << true << false << 2;
        QTest::newRow("button on") << GraphKind::Button << 2 << false << false << 0;
        QTest::newRow("button off") << GraphKind::Button << 1 << false << false << 1;
        QTest::newRow("button on pressed") << GraphKind::Button << 2 << false << true << 3;
        QTest::newRow("button off pressed") << GraphKind::Button << 1 << false << true << 4;
        QTest::newRow("button disabled pressed") << GraphKind::Button << 1 << true << true << 2;
        QTest::newRow("tri off") << GraphKind::TriState << 1 << false << false << 0;
        QTest::newRow("tri on") << GraphKind::TriState << 2 << false << false << 1;
        QTest::newRow("tri neutral") << GraphKind::TriState << 0 << false << false << 2;
        QTest::newRow("tri disabled") << GraphKind::TriState << 0 << true << false << 3;
        QTest::newRow("tri off pressed") << GraphKind::TriState << 1 << false << true << 4;
        QTest::newRow("tri on pressed") << GraphKind::TriState << 2 << false << true << 5;
        QTest::newRow("tri neutral pressed") << GraphKind::TriState << 0 << false << true << 6;
    }
    void cells() {
        QFETCH(GraphKind, kind);
        QFETCH(int, state);
        QFETCH(bool, disabled);
        QFETCH(bool, pressed);
        QFETCH(int, cell);
        QCOMPARE(GraphStateCell(kind, quint8(state), disabled, pressed), cell);

        // The same cell read from the pixels of a drawn button (pressed by a mouse press held
        // on the state area; a display port has no pressed state).
        auto g = Make(kind);
        g->SetState(quint8(state));
        g->SetDisabled(disabled);
        g->show();
        if (pressed)
            QTest::mousePress(g.get(), Qt::LeftButton, {}, QPoint(60, 20));
        const QImage img = g->grab().toImage();
        const int shown = CellOf(img.pixelColor(GraphStateLeft + 5, GraphAreaTop + 5));
        QCOMPARE(shown, kind == GraphKind::Image ? GraphStateCell(kind, quint8(state), disabled, false) : cell);
        // The name strip is light yellow.
        QCOMPARE(img.pixelColor(2, g->height() - 3), QColor(255, 255, 128));
    }

    void alarmCells_data() {
        QTest::addColumn<int>("alarm");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<int>("cell");
        QTest::newRow("none") << 0 << false << 0;
        QTest::newRow("pre") << 1 << false << 1;
        QTest::newRow("main pressed") << 2 << true << 6;
        QTest::newRow("3") << 3 << false << 3;
        QTest::newRow("4 clamps to 0") << 4 << false << 0;
        QTest::newRow("200 clamps to 0") << 200 << false << 0;
    }
    void alarmCells() {
        QFETCH(int, alarm);
        QFETCH(bool, pressed);
        QFETCH(int, cell);
        auto g = Make(GraphKind::Button);
        g->SetAlarmState(quint8(alarm));
        g->show();
        if (pressed)
            QTest::mousePress(g.get(), Qt::LeftButton, {}, QPoint(10, 20));
        QCOMPARE(CellOf(g->grab().toImage().pixelColor(5, GraphAreaTop + 5)), cell);
        // Blinking off shows cell 0, on the current cell again.
        g->BlinkOff();
        QCOMPARE(CellOf(g->grab().toImage().pixelColor(5, GraphAreaTop + 5)), 0);
        g->BlinkOn();
        QCOMPARE(CellOf(g->grab().toImage().pixelColor(5, GraphAreaTop + 5)), cell);
    }

    void clampsAndNext_data() {
        QTest::addColumn<GraphKind>("kind");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("next");
        QTest::newRow("image 0") << GraphKind::Image << 0 << 1 << 2;
        QTest::newRow("image 2") << GraphKind::Image << 2 << 2 << 1;
        QTest::newRow("button 3") << GraphKind::Button << 3 << 1 << 2;
        QTest::newRow("button 1") << GraphKind::Button << 1 << 1 << 2;
        QTest::newRow("tri 0") << GraphKind::TriState << 0 << 0 << 1;
        QTest::newRow("tri 1") << GraphKind::TriState << 1 << 1 << 2;
        QTest::newRow("tri 2") << GraphKind::TriState << 2 << 2 << 0;
        QTest::newRow("tri 3") << GraphKind::TriState << 3 << 1 << 2;
    }
    void clampsAndNext() {
        QFETCH(GraphKind, kind);
        QFETCH(int, written);
        QFETCH(int, kept);
        QFETCH(int, next);
        auto g = Make(kind);
        g->SetState(quint8(written));
        QCOMPARE(int(g->State()), kept);
        QCOMPARE(int(g->NextState()), next);
    }

    void textCut_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        // One pixel per character: room is width - 10.
        QTest::newRow("fits") << "abcdef" << 16 << "abcdef";
        QTest::newRow("cut") << "abcdefghij" << 16 << "abcd...";
        QTest::newRow("narrow button") << "abcdef" << 8 << "...";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void textCut() {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, shown);
        QCOMPARE(CutGraphText(text, width, [](const QString& s) { return int(s.size()); }), shown);
    }
    void longNameEndsInDots() {
        auto g = Make(GraphKind::Image);
        g->SetText(QString(300, QChar('W')));
        QCOMPARE(g->Text().size(), 255);
        QVERIFY(g->ShownText().endsWith("..."));
        QVERIFY(g->fontMetrics().horizontalAdvance(g->ShownText()) <= g->width());
        // A door's usual name shows whole.
        g->SetText(QStringLiteral("Tür Haupteingang"));
        QCOMPARE(g->ShownText(), QStringLiteral("Tür Haupteingang"));
    }

    void clicks() {
        // A display port ignores its state area; its alarm area acknowledges.
        auto img = Make(GraphKind::Image);
        int alarmClicks = 0;
        img->On_AlarmClick = [&] { ++alarmClicks; };
        img->show();
        QTest::mouseClick(img.get(), Qt::LeftButton, {}, QPoint(60, 20));
        QTest::mouseClick(img.get(), Qt::LeftButton, {}, QPoint(10, 20));
        QCOMPARE(alarmClicks, 0); // no alarm: nothing to acknowledge
        img->SetAlarmState(2);
        QTest::mouseClick(img.get(), Qt::LeftButton, {}, QPoint(10, 20));
        QCOMPARE(alarmClicks, 1);

        // A disabled button ignores the state area but still acknowledges.
        TButtonGraph btn;
        btn.show();
        int clicks = 0;
        alarmClicks = 0;
        btn.On_Click = [&] { ++clicks; };
        btn.On_AlarmClick = [&] { ++alarmClicks; };
        btn.SetAlarmState(1);
        QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(60, 20));
        QCOMPARE(clicks, 1);
        btn.SetDisabled(true);
        QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(60, 20));
        QCOMPARE(clicks, 1);
        QTest::mouseClick(&btn, Qt::LeftButton, {}, QPoint(10, 20));
        QCOMPARE(alarmClicks, 1);
        // A press that leaves the area before the release is no click.
        btn.SetDisabled(false);
        QTest::mousePress(&btn, Qt::LeftButton, {}, QPoint(60, 20));
        QTest::mouseRelease(&btn, Qt::LeftButton, {}, QPoint(60, 50));
        QCOMPARE(clicks, 1);
    }
};

QTEST_MAIN(GraphBtnTest)
#include "tst_graphbtn.moc"
