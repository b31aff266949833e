// The progress sinks and their window: when a bar is shown and a cancel counts, the picture
// mode of the protocol-status variant, and the window's layout rules.
#include "controllers/apiinfo.h"
#include "controllers/forms/fapiinfo.h"
#include "tests/support/scopedhook.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;

// Drives each sink through Start, Progress and Finish and reads the outcome from the window's
// child widgets, which are found by object name. The sinks take the window as a unique_ptr, so the
// raw pointer a test keeps is valid only while its sink lives. Tests that need just the layout
// build the window alone, on the stack.
class ApiInfoTest : public QObject {
    Q_OBJECT

private slots:
    void smallTransfersShowNoBarAndCannotBeCancelled() {
        auto* window = new Tfapiinfo(true);
        Tstdapiinfo sink{std::unique_ptr<IApiInfoWindow>(window)};
        auto* bar = window->findChild<QProgressBar*>("Gauge");
        auto* cancel = window->findChild<QPushButton*>("BtnCancel");
        QVERIFY(bar && cancel);

        // 500 is the largest size still handled without a bar. The window accepts the click on its
        // cancel button, but Progress goes on returning true.
        sink.Start(500, 0);
        QVERIFY(!sink.Active());
        QCOMPARE(bar->x(), Tfapiinfo::OutOfSight);
        cancel->click();
        QVERIFY(sink.Progress(100)); // nothing to cancel below 501 bytes
        sink.Finish();

        // One byte more crosses the limit. The click made during the small transfer must not count
        // here, or the first Progress would already return false.
        sink.Start(501, 1);
        QVERIFY(sink.Active());
        QVERIFY(bar->x() >= 0);
        QVERIFY(cancel->x() >= 0);
        QVERIFY(sink.Progress(56));
        // The bar counts in the units of the transfer: its maximum is the size given to Start and
        // its value the number given to Progress, unscaled.
        QCOMPARE(bar->maximum(), 501);
        QCOMPARE(bar->value(), 56);
        cancel->click();
        QVERIFY(!sink.Progress(112));
        QVERIFY(!sink.Progress(168)); // stays cancelled ...
        QCOMPARE(window->findChild<QLabel*>("pinfo")->text(), QString("Übertragung wird beendet"));
        sink.Finish();
        sink.Start(1000, 0);
        QVERIFY(sink.Progress(56)); // ... until the next transfer starts
    }

    void windowWidthFollowsTheText() {
        Tfapiinfo window(true);
        window.SetText("kurz");
        QCOMPARE(window.width(), 300);
        // 80 wide letters exceed the minimum of 300. The expected width comes from the window's
        // own font metrics plus a margin of 30, so the test holds for whatever font is installed.
        const QString longText(80, QChar('W'));
        window.SetText(longText);
        QCOMPARE(window.width(), window.fontMetrics().horizontalAdvance(longText) + 30);
        QVERIFY(window.width() > 300);
        QCOMPARE(window.findChild<QLabel*>("pinfo")->text(), longText);
    }

    // Picture mode: the moving picture's place after n steps, reading and writing.
    void animation_data() {
        // A round has 30 steps of 6 pixels. Reading runs from +90 to the left, so step 4 gives 90
        // - 24 = 66; writing runs from -90 to the right. The top climbs by 5 a step from 40 to 15
        // at step 5, stays level, and sinks again near the end: 20 at step 26, 35 at step 29.
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("dx"); // left minus half the width
        QTest::addColumn<int>("top");
        QTest::newRow("read, step 1 rises") << 0 << 1 << 84 << 35;
        QTest::newRow("read, step 4") << 0 << 4 << 66 << 20;
        QTest::newRow("read, step 5 level") << 0 << 5 << 60 << 15;
        QTest::newRow("read, step 26 sinks") << 0 << 26 << -66 << 20;
        QTest::newRow("read, step 29") << 0 << 29 << -84 << 35;
        QTest::newRow("read, wraps to step 0") << 0 << 30 << 90 << 40;
        QTest::newRow("write, step 1") << 1 << 1 << -84 << 35;
        QTest::newRow("write, step 15") << 1 << 15 << 0 << 15;
    }
    void animation() {
        QFETCH(int, direction);
        QFETCH(int, steps);
        QFETCH(int, dx);
        QFETCH(int, top);
        auto* window = new Tfapiinfo(false);
        Tapiinfoevtsta sink{std::unique_ptr<IApiInfoWindow>(window)};
        QCOMPARE(window->findChild<QLabel*>("pinfo")->text(), QString("Lese Protokollstatus.."));
        QCOMPARE(window->findChild<QProgressBar*>("Gauge")->x(), Tfapiinfo::OutOfSight);
        auto* cancel = window->findChild<QPushButton*>("BtnCancel");
        QCOMPARE(cancel->x(), (window->width() - cancel->width()) / 2);
        sink.Start(0, quint8(direction));
        window->StartProgress(quint8(direction));
        // This sink keeps its fixed text, so a text passed to it leaves the label unchanged.
        sink.ShowText("ignored");
        QCOMPARE(window->findChild<QLabel*>("pinfo")->text(), QString("Lese Protokollstatus.."));
        for (int i = 0; i < steps; ++i)
            QVERIFY(sink.Progress(i));
        auto* picture = window->findChild<QLabel*>("Image3");
        QCOMPARE(picture->x() - window->width() / 2, dx);
        QCOMPARE(picture->y(), top);
    }

    void endPicturesInPictureMode() {
        Tfapiinfo window(false);
        // The two end pictures stand 90 either side of the middle at height 40, which is where the
        // moving picture starts its round.
        const int half = window.width() / 2;
        QCOMPARE(window.findChild<QLabel*>("Image1")->pos(), QPoint(half - 90, 40));
        QCOMPARE(window.findChild<QLabel*>("Image2")->pos(), QPoint(half + 90, 40));
        window.SetBarMode(true);
        QCOMPARE(window.findChild<QLabel*>("Image1")->x(), Tfapiinfo::OutOfSight);
        QCOMPARE(window.findChild<QProgressBar*>("Gauge")->maximum(), 100);
    }

    void headlessSinkWithoutFactory() {
        // Without a factory the sink falls back to the headless window, and Progress returns true
        // even for a size far above the limit. The factory must be installed before the sink that
        // should get a real window is constructed.
        ScopedHook factory(SetApiInfoWindowFactory, nullptr);
        Tstdapiinfo sink("Info");
        QVERIFY(dynamic_cast<HeadlessApiInfoWindow*>(sink.Window()));
        sink.Start(10000, 0);
        QVERIFY(sink.Progress(10));
        InstallApiInfoWindow();
        Tstdapiinfo withWindow("Info");
        QVERIFY(dynamic_cast<Tfapiinfo*>(withWindow.Window()));
    }
};

QTEST_MAIN(ApiInfoTest)
#include "tst_apiinfo.moc"
