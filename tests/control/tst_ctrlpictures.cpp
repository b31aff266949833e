// The control centre's pictures: the shipped tree pictures are all found (blink picture first,
// each symbol folder registered with its first picture, found case-insensitively with either
// separator), the shipped skin's strips hold every cell the buttons can choose, a missing
// folder or an unreadable file falls back to the drawn pictures, and a picture that cannot be
// written is named.
#include "control/alarms.h"
#include "control/alarmsound.h"
#include "control/ctrlpictures.h"
#include "control/ctrlsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace tav;

namespace {
const QString Bin = QStringLiteral(TAV_BINARY_DIR "/bin");

QImage Rgb(const QImage& img) { return img.convertToFormat(QImage::Format_RGB32); }

// The default picture shipped under that path.
QImage Shipped(const QString& path) {
    for (const auto& [file, image] : DefaultPictureFiles())
        if (file == path)
            return Rgb(image);
    return {};
}

QImage Cell(const QImage& strip, int cell, int width) { return strip.copy(cell * width, 0, width, GraphAreaHeight); }
} // namespace

class CtrlPicturesTest : public QObject {
    Q_OBJECT
    QString m_oldCurrent;

private slots:
    void initTestCase() {
        m_oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(Bin)); // the programs look for their pictures below the current folder
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCurrent); }

    void shippedTreePictures() {
        TTreeImages images;
        QCOMPARE(images.LoadImages(QDir::current().filePath(PortPicturesFolder)), 2);
        QCOMPARE(images.LoadImages(QDir::current().filePath(SymbolPicturesFolder)), 8);
        int shipped = 0;
        for (const auto& entry : DefaultPictureFiles())
            shipped += entry.first.startsWith(QStringLiteral("bitmaps/")) ? 1 : 0;
        QCOMPARE(images.Count(), shipped);
        // The blink picture first, the node picture second.
        QCOMPARE(Rgb(images.Picture(TTreeImages::BlinkImage)), Rgb(DefaultTreeBlink()));
        QCOMPARE(Rgb(images.Picture(TTreeImages::NodeImage)), Rgb(DefaultTreeNode()));
    }

    // The sound every alarm plays by default lies where the program looks for it, and is a
    // wave file a player takes: PCM, its chunk sizes matching, audible, without a click at its ends.
    void shippedAlarmSound() {
        QCOMPARE(DefaultAlarmSound(), QDir::current().filePath(QStringLiteral("alarm.wav")));
        QFile file(DefaultAlarmSound());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wave = file.readAll();
        QCOMPARE(wave, DefaultAlarmWave());
        QVERIFY(wave.size() > 44);
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wave.constData() + at); };
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wave.constData() + at); };
        QCOMPARE(wave.left(4), QByteArray("RIFF"));
        QCOMPARE(u32(4), quint32(wave.size() - 8));
        QCOMPARE(wave.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32(16), 16u);
        QCOMPARE(u16(20), 1);  // PCM
        QCOMPARE(u16(22), 1);  // mono
        const quint32 rate = u32(24);
        QCOMPARE(u32(28), rate * 2);
        QCOMPARE(u16(32), 2);
        QCOMPARE(u16(34), 16);
        QCOMPARE(wave.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32(40), quint32(wave.size() - 44));
        const int samples = (wave.size() - 44) / 2;
        QVERIFY(samples > int(rate) / 2); // at least half a second
        int peak = 0;
        for (int i = 0; i < samples; ++i)
            peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wave.constData() + 44 + 2 * i))));
        QVERIFY(peak > 16000);
        QCOMPARE(qFromLittleEndian<qint16>(wave.constData() + 44), qint16(0));
        QVERIFY(std::abs(int(qFromLittleEndian<qint16>(wave.constData() + wave.size() - 2))) < 500);
    }

    void folderLookup_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("picture"); // the shipped picture of the node, empty: the node picture
        QTest::addColumn<QString>("selected");
        QTest::newRow("relative") << "bitmaps/symbols/tuer" << "bitmaps/symbols/tuer/1.bmp"
                                  << "bitmaps/symbols/tuer/2.bmp";
        QTest::newRow("backslashes, case, closing separator")
            << "BITMAPS\\Symbols\\Gebaeude\\" << "bitmaps/symbols/gebaeude/1.bmp" << "bitmaps/symbols/gebaeude/2.bmp";
        QTest::newRow("absolute") << Bin + "/bitmaps/symbols/raum/" << "bitmaps/symbols/raum/1.bmp"
                                  << "bitmaps/symbols/raum/2.bmp";
        QTest::newRow("the ports folder itself") << "bitmaps/ports" << "bitmaps/ports/0alarm.bmp"
                                                 << "bitmaps/ports/1ordner.bmp";
        QTest::newRow("a folder without pictures of its own") << "bitmaps/symbols" << "" << "";
        QTest::newRow("unknown") << "bitmaps/symbols/keller" << "" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("outside") << "bitmaps/symbols/tuer/../../../.." << "" << "";
    }
    void folderLookup() {
        QFETCH(QString, path);
        QFETCH(QString, picture);
        QFETCH(QString, selected);
        TTreeImages images;
        images.LoadImages(QDir::current().filePath(PortPicturesFolder));
        images.LoadImages(QDir::current().filePath(SymbolPicturesFolder));
        const auto [image, selectedImage] = images.NodeImages(path);
        QCOMPARE(images.FolderIndex(path).has_value(), !picture.isEmpty());
        if (picture.isEmpty()) {
            QCOMPARE(image, int(TTreeImages::NodeImage));
            QCOMPARE(selectedImage, int(TTreeImages::NodeImage));
            return;
        }
        QCOMPARE(Rgb(images.Picture(image)), Shipped(picture));
        QCOMPARE(Rgb(images.Picture(selectedImage)), Shipped(selected));
    }

    // Every cell the buttons can choose lies inside the shipped strips, and what a button shows
    // differs between ON and OFF, and between no alarm and an alarm.
    void shippedSkinStrips() {
        const auto skin = FindSkin(QDir::current().filePath(SkinsFolderName), DefaultSkin);
        QVERIFY(skin);
        const std::pair<GraphKind, QString> kinds[] = {
            {GraphKind::Image, skin->State}, {GraphKind::Button, skin->Button}, {GraphKind::TriState, skin->TriState}};
        for (const auto& [kind, file] : kinds) {
            const QImage strip(file);
            QVERIFY2(!strip.isNull(), qPrintable(file));
            QCOMPARE(strip.height(), GraphAreaHeight);
            const int width = GraphStateCellWidth(kind);
            for (int state = 0; state <= 3; ++state)
                for (bool disabled : {false, true})
                    for (bool pressed : {false, true})
                        QVERIFY((GraphStateCell(kind, quint8(state), disabled, pressed) + 1) * width <= strip.width());
            const auto shown = [&](int state, bool disabled) {
                return Cell(strip, GraphStateCell(kind, quint8(state), disabled, false), width);
            };
            QVERIFY(shown(2, false) != shown(1, false));
            QVERIFY(shown(1, true) != shown(1, false));
            QCOMPARE(Rgb(strip), Shipped(SkinsFolderName + "/" + DefaultSkin + "/" + QFileInfo(file).fileName()));
        }
        const QImage alarms(skin->Alarm);
        QCOMPARE(alarms.height(), GraphAreaHeight);
        for (int alarm = 0; alarm <= 3; ++alarm)
            QVERIFY((GraphAlarmCell(quint8(alarm), true) + 1) * GraphAlarmWidth <= alarms.width());
        for (int alarm = 1; alarm <= 3; ++alarm) {
            QVERIFY(Cell(alarms, alarm, GraphAlarmWidth) != Cell(alarms, 0, GraphAlarmWidth));
            QVERIFY(Cell(alarms, alarm, GraphAlarmWidth) != Cell(alarms, GraphAlarmCell(quint8(alarm), true),
                                                                 GraphAlarmWidth));
        }
        QVERIFY(!QImage(QDir::current().filePath(LogoFile)).isNull());
    }

    void missingFolderFallsBack() {
        TTreeImages images;
        QCOMPARE(images.LoadImages(QDir::current().filePath("no/such/folder")), 0);
        QCOMPARE(images.Count(), 0);
        QCOMPARE(Rgb(images.Picture(TTreeImages::BlinkImage)), Rgb(DefaultTreeBlink()));
        QCOMPARE(Rgb(images.Picture(TTreeImages::NodeImage)), Rgb(DefaultTreeNode()));
        QCOMPARE(Rgb(images.Picture(7)), Rgb(DefaultTreeNode()));
        QCOMPARE(images.NodeImages("no/such/folder"), (std::pair<int, int>{1, 1}));
    }

    // A file that is no picture is left out: the folder's first readable picture registers it.
    void unreadableFileLeftOut() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath("a") && QDir(dir.path()).mkpath("b"));
        QFile bad(dir.filePath("a/0bad.bmp"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("BM no picture here");
        bad.close();
        QVERIFY(DefaultTreeNode().save(dir.filePath("a/1good.BMP"), "BMP"));
        QVERIFY(DefaultTreeNode().save(dir.filePath("a/2note.txt"), "BMP"));
        QVERIFY(DefaultTreeBlink().save(dir.filePath("b/1.bmp"), "BMP"));
        TTreeImages images;
        QCOMPARE(images.LoadImages(dir.path()), 2);
        QCOMPARE(images.FolderIndex(dir.filePath("a")), std::optional<int>(0));
        QCOMPARE(images.FolderIndex(dir.filePath("b")), std::optional<int>(1));
        QCOMPARE(Rgb(images.Picture(1)), Rgb(DefaultTreeBlink()));
    }

    void writeFailureNamed() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // A file where the folder should be.
        QFile blocker(dir.filePath("bitmaps"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(WriteDefaultPictures(dir.path()), dir.filePath(DefaultPictureFiles().front().first));
        QVERIFY(WriteDefaultPictures(dir.filePath("fresh")).isEmpty());
        QVERIFY(QFileInfo::exists(dir.filePath("fresh/" + LogoFile)));
    }
};

QTEST_MAIN(CtrlPicturesTest)
#include "tst_ctrlpictures.moc"
