// The picture window offscreen: the person of a line event with the photo drawn proportionally
// and centred, NOPIC.JPEG for a key without a person, the timer of "TAVControlTimeout", the
// previous picture kept when the new one cannot be read. Screenshot personimg.png.
#include "control/forms/personimg.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "tests/control/jpegbytes.h"
#include "tests/support/testdb.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QTest>

using namespace tav;
using tav::test::JpegBytes;
using tav::test::ScopedTestDatabase;

namespace {

const QColor PhotoColour(200, 40, 40);

// A landscape photo: a red field with a white face.
QByteArray Photo() {
    QImage img(600, 400, QImage::Format_RGB32);
    img.fill(PhotoColour);
    QPainter p(&img);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(300, 160), 80, 100);
    p.end();
    return JpegBytes(img);
}

TLineEvent Event(bool withPhoto) {
    TLineEvent ev;
    ev.ZelId = "Z1";
    ev.Line = 1;
    ev.Time = TDateTime::encode(2026, 3, 2, 8, 15, 30, 999);
    ev.Caption = "ZUTRITT";
    if (withPhoto) {
        ev.PersId = "P1";
        ev.Name = "Anna Berg";
        ev.LineName = "Eingang Nord";
        ev.HasPhoto = true;
        ev.Photo = Photo();
    }
    return ev;
}

bool Near(QColor a, QColor b) {
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

} // namespace

class PersonImgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> db;
    QTemporaryDir iniDir;
    QString startDir;

private slots:
    void initTestCase() {
        SetCommandLine({"INIDIR=" + iniDir.path()});
        startDir = QDir::currentPath();
    }
    void cleanupTestCase() { ResetCommandLine(); }
    void init() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        QVERIFY(QDir::setCurrent(QStringLiteral(TAV_BINARY_DIR "/bin"))); // NOPIC.JPEG ships there
    }
    void cleanup() {
        QDir::setCurrent(startDir);
        db.reset();
    }

    // The person with the photo, shrunk to the area and centred; the window stays on top.
    void photo() {
        TFImg w;
        w.resize(320, 420);
        w.ShowEvent(Event(true));
        QVERIFY(w.isVisible());
        QVERIFY(w.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w.windowTitle(), QString("ZUTRITT"));
        QCOMPARE(w.LZelValue->text(), QString("Z1"));
        QCOMPARE(w.LLineValue->text(), QString("Eingang Nord"));
        QCOMPARE(w.LDateValue->text(), QString("02.03.2026 08:15:30"));
        QCOMPARE(w.LNameValue->text(), QString("Anna Berg"));
        QCOMPARE(w.BClose->text(), QString("Schließen"));
        QCOMPARE(w.Image->Picture().size(), QSize(600, 400));

        const QImage shot = w.grab().toImage();
        shot.save(QStringLiteral(TAV_BINARY_DIR "/personimg.png"));
        const QRect area = w.Image->geometry();
        const QRect bounds = w.Image->PictureBounds().translated(area.topLeft());
        // Proportional: 3:2 kept, as wide as the area, centred vertically.
        QCOMPARE(bounds.width(), area.width());
        QVERIFY(qAbs(bounds.height() * 3 - bounds.width() * 2) <= 3);
        QVERIFY(qAbs((bounds.top() - area.top()) - (area.bottom() - bounds.bottom())) <= 1);
        QVERIFY(Near(shot.pixelColor(bounds.left() + 5, bounds.top() + 5), PhotoColour));
        QVERIFY(!Near(shot.pixelColor(area.left() + 5, area.top() + 2), PhotoColour));

        // "Schließen" closes it.
        w.BClose->click();
        QVERIFY(!w.isVisible());
    }

    // A key without a person: NOPIC.JPEG, empty name and line; a picture that cannot be read
    // keeps the previous one.
    void noPerson() {
        TFImg w;
        w.ShowEvent(Event(true));
        w.ShowEvent(Event(false));
        QCOMPARE(w.LNameValue->text(), QString());
        QCOMPARE(w.LLineValue->text(), QString());
        QImage nopic(QStringLiteral(TAV_BINARY_DIR "/bin/NOPIC.JPEG"));
        QVERIFY(!nopic.isNull());
        QCOMPARE(w.Image->Picture().size(), nopic.size());

        TLineEvent broken = Event(true);
        broken.Photo = "no jpeg";
        w.ShowEvent(broken);
        QCOMPARE(w.Image->Picture().size(), nopic.size());
        QCOMPARE(w.LNameValue->text(), QString("Anna Berg"));
    }

    // "TAVControlTimeout" above 0 closes the window after that many seconds; 0 keeps it open.
    void timeout_data() {
        QTest::addColumn<int>("seconds");
        QTest::newRow("off") << 0;
        QTest::newRow("5 s") << 5;
    }
    void timeout() {
        QFETCH(int, seconds);
        SetDefaultInt(QString::fromLatin1(PictureTimeoutKey), seconds);
        TFImg w;
        w.ShowEvent(Event(true));
        QCOMPARE(w.Timer->isActive(), seconds > 0);
        if (seconds == 0)
            return;
        QCOMPARE(w.Timer->interval(), seconds * 1000);
        w.Timer->start(1); // what its end does, without waiting the seconds
        QTRY_VERIFY(!w.isVisible());
        // The next event starts it again.
        w.ShowEvent(Event(false));
        QVERIFY(w.isVisible());
        QVERIFY(w.Timer->isActive());
    }
};

QTEST_MAIN(PersonImgTest)
#include "tst_personimg.moc"
