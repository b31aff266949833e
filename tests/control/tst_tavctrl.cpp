// The control centre's window offscreen on a fixture database: the tree follows tblnodes (a row
// that is its own parent left out), a folder shows its display and switchable ports in their
// grids, a reported state turns the button (inverted where set) and writes the state line, an
// alarm line lands in the list (the kit's list with its column titles, sorted by controller,
// the new line selected), and a narrow window still shows one column. Screenshot
// tavctrl.png.
#include "control/ctrlsettings.h"
#include "control/forms/graphbtn.h"
#include "control/forms/tavctrl.h"
#include "tests/control/nodefixture.h"
#include "tests/support/windowcheck.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <QHeaderView>
#include <QLabel>
#include <QAction>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {
// True when the icon shows the picture: every pixel but the picture's background (its
// bottom-left colour, left out of the icon) is the same.
bool Shows(const QIcon& icon, const QImage& picture, QIcon::Mode mode = QIcon::Normal) {
    const QImage shown = icon.pixmap(picture.size(), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb back = picture.pixel(0, picture.height() - 1);
    if (shown.size() != picture.size())
        return false;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != back && shown.pixel(x, y) != picture.pixel(x, y))
                return false;
    return true;
}
// A strip whose cell k is filled with the colour (k * 20, 200 - k * 20, 99).
QColor CellColor(int k) { return QColor(k * 20, 200 - k * 20, 99); }
QImage Strip(int cellWidth, int cells) {
    QImage img(cellWidth * cells, 32, QImage::Format_RGB32);
    QPainter p(&img);
    for (int k = 0; k < cells; ++k)
        p.fillRect(k * cellWidth, 0, cellWidth, 32, CellColor(k));
    return img;
}
} // namespace

class TavCtrlTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestDatabase> db;
    const QString startFolder = QDir::currentPath();

    void node(int id, int parent, const QString& text, int rectype) { test::AddNode(*db, id, parent, text, rectype); }
    void port(int id, int parent, int zelno, bool input, int portno, const QString& name, const QString& flags) {
        test::AddNodePort(*db, id, parent, zelno, input, portno);
        test::AddPortDef(*db, zelno, input, portno, name, flags);
    }

private slots:
    void initTestCase() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        node(1, -1, "Werk Nord", 0);
        node(2, 1, "Halle 1", 0);
        node(3, 1, "Gruppe", 2);
        node(4, 4, "Schleife", 0);
        port(10, 1, 1, true, 0, "Haupttor", "FFF");
        port(11, 1, 1, true, 1, "Rauchmelder", "TFF");
        port(12, 3, 2, false, 3, "Licht Halle", "FFT");
        port(13, 1, 1, false, 0, "Ampel", "FTT");
        port(14, 2, 1, false, 1, "Hupe", "FFT");
    }
    void cleanupTestCase() { db.reset(); }
    void cleanup() { QDir::setCurrent(startFolder); }

    // The shipped pictures below the current folder: each folder shows its picture folder's
    // first picture (the next one when selected), else the node picture, and the blink picture
    // while marked; the logo stands above the tree. Screenshot tavctrl_pictures.png.
    void shippedPictures() {
        QVERIFY(QDir::setCurrent(QStringLiteral(TAV_BINARY_DIR "/bin")));
        db->exec("update tblnodes set nodeimagepath = 'bitmaps\\symbols\\gebaeude\\' where id = 1");
        TFTavCtrl w;
        w.LoadPictures();
        QCOMPARE(w.TreeImages().Count(), 10);
        w.BuildTree();
        QVERIFY(w.LoadSkin(DefaultSkin));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(1100, 700);
        QTRY_COMPARE(w.size(), QSize(1100, 700));
        QVERIFY(w.Logo->isVisible());
        QCOMPARE(w.Logo->pixmap().size(), QImage(LogoFile).size());
        QTreeWidgetItem* werk = w.TreeMain->topLevelItem(0);
        QTreeWidgetItem* halle = werk->child(0);
        QVERIFY(Shows(werk->icon(0), QImage("bitmaps/symbols/gebaeude/1.bmp")));
        QVERIFY(Shows(werk->icon(0), QImage("bitmaps/symbols/gebaeude/2.bmp"), QIcon::Selected));
        QVERIFY(Shows(halle->icon(0), QImage("bitmaps/ports/1ordner.bmp")));
        QVERIFY(!Shows(halle->icon(0), QImage("bitmaps/ports/0alarm.bmp")));
        // A marked node blinks between the blink picture and its own.
        w.SetTreeMark(2, true);
        for (int step = 0; step < 2; ++step) {
            w.Timer1Timer();
            QVERIFY(Shows(halle->icon(0), QImage(w.BlinkPhase() ? "bitmaps/ports/0alarm.bmp" : "bitmaps/ports/1ordner.bmp")));
        }
        if (!w.BlinkPhase())
            w.Timer1Timer();

        w.TreeMain->setCurrentItem(werk);
        // The grids have their columns after the relayout's pause; it makes the buttons anew.
        QTRY_VERIFY(w.InGrid->columnCount() > 1);
        const QString smoke = w.PortDefs()[1].Key();
        w.ShowPortState(smoke, 1);
        w.ShowPortState(w.PortDefs()[0].Key(), 2);
        w.Buttons().at(smoke)->SetAlarmState(2);
        w.AddAlarmLine("Z1|Hauptalarm|12.12.2026 10:00:00|Rauchmelder|ADMIN");
        // The buttons show the skin's strips.
        const QImage stateStrip(QDir(SkinsFolderName).filePath(DefaultSkin + "/" + SkinStateFile));
        const QPoint inState(GraphStateLeft + 5, GraphAreaTop + 16);
        QCOMPARE(w.Buttons().at(smoke)->grab().toImage().pixelColor(inState),
                 stateStrip.pixelColor(GraphStateCell(GraphKind::Image, 2, false, false) * 32 + 5, 16));
        QTest::qWait(50);
        w.grab().save(QStringLiteral(TAV_BINARY_DIR "/tavctrl_pictures.png"));
        db->exec("update tblnodes set nodeimagepath = null where id = 1");
    }

    // A skin's strips replace the drawn ones; a skin file that cannot be read keeps the
    // current picture; without picture folders and logo the window draws its own pictures.
    void skinAndMissingPictures() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkpath(SkinsFolderName + "/bunt"));
        QVERIFY(Strip(32, 5).save(dir.filePath(SkinsFolderName + "/bunt/" + SkinStateFile), "BMP"));
        QFile bad(dir.filePath(SkinsFolderName + "/bunt/" + SkinAlarmFile));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("BM not a picture");
        bad.close();
        QVERIFY(QDir::setCurrent(dir.path()));
        TFTavCtrl w;
        w.LoadPictures();
        QCOMPARE(w.TreeImages().Count(), 0);
        QVERIFY(w.Logo->isHidden());
        w.BuildTree();
        QVERIFY(Shows(w.TreeMain->topLevelItem(0)->icon(0), DefaultTreeNode()));
        w.TreeMain->setCurrentItem(w.TreeMain->topLevelItem(0));
        const QString gate = w.PortDefs()[0].Key();
        const QPoint inState(GraphStateLeft + 5, GraphAreaTop + 16);
        const QPoint inAlarm(16, GraphAreaTop + 16);
        w.Buttons().at(gate)->SetAlarmState(2);
        const QColor drawnAlarm = w.Buttons().at(gate)->grab().toImage().pixelColor(inAlarm);
        QCOMPARE(drawnAlarm, DefaultAlarmStrip().pixelColor(2 * GraphAlarmWidth + 16, 16));
        QVERIFY(w.LoadSkin("bunt"));
        TImageGraph* b = w.Buttons().at(gate);
        b->SetAlarmState(2);
        for (int state : {1, 2}) {
            b->SetState(quint8(state));
            QCOMPARE(b->grab().toImage().pixelColor(inState),
                     CellColor(GraphStateCell(GraphKind::Image, quint8(state), false, false)));
        }
        QCOMPARE(b->grab().toImage().pixelColor(inAlarm), drawnAlarm);
    }

    void window() {
        TFTavCtrl w;
        w.BuildTree();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // After the show: the form restores the geometry it stored last.
        w.resize(900, 650);
        QTRY_COMPARE(w.size(), QSize(900, 650));
        QCOMPARE(w.windowTitle(), QStringLiteral("TavControl"));
        QCOMPARE(w.TreeMain->topLevelItemCount(), 1);
        QCOMPARE(w.TreeMain->topLevelItem(0)->text(0), QStringLiteral("Werk Nord"));
        QCOMPARE(w.TreeMain->topLevelItem(0)->childCount(), 1);
        w.TreeMain->setCurrentItem(w.TreeMain->topLevelItem(0));
        QCOMPARE(w.HeaderPanel->text(), QStringLiteral("Werk Nord"));
        QCOMPARE(int(w.Buttons().size()), 4);
        // The column count follows the window's width after the relayout's pause.
        QTRY_VERIFY(qobject_cast<TTriStateGraph*>(w.OutGrid->cellWidget(0, 1)));
        QVERIFY(qobject_cast<TImageGraph*>(w.InGrid->cellWidget(0, 0)));
        QVERIFY(qobject_cast<TButtonGraph*>(w.OutGrid->cellWidget(0, 0)));
        // An inverted input reported OFF shows ON.
        const QString smoke = w.PortDefs()[1].Key();
        w.ShowPortState(smoke, 1);
        QCOMPARE(int(w.Buttons().at(smoke)->State()), 2);
        QCOMPARE(w.StateLine->text(), QStringLiteral("Rauchmelder = ON"));
        w.AddAlarmLine("Z1|Hauptalarm|12.12.2026 10:00:00|Rauchmelder|ADMIN");
        w.Buttons().at(smoke)->SetAlarmState(2);
        QCOMPARE(w.AlarmList->Rows().RowCount(), 1);
        QCOMPARE(TLboxModel::FieldOf(w.AlarmList->GetRowText(0), 3), QStringLiteral("Rauchmelder"));
        QCOMPARE(w.AlarmList->SelectedIx(), 0);
        // The list is the kit's, with the five column titles above it; the time is not cut.
        QHeaderView* header = w.AlarmList->Header();
        QVERIFY(header && header->isVisible());
        QCOMPARE(header->count(), 5);
        QStringList titles;
        for (int i = 0; i < header->count(); ++i)
            titles << header->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"Steuerung", "Typ", "Zeit", "Port", "Benutzer"}));
        QVERIFY(header->sectionSize(2) > w.AlarmList->fontMetrics().horizontalAdvance("28.12.2026 23:58:58"));
        QCOMPARE(header->geometry().bottom() + 1, w.AlarmList->geometry().top());
        // Sorted by the controller; a new line is selected wherever it lands.
        w.AddAlarmLine("Z0|Voralarm|12.12.2026 10:01:00|Tor|ADMIN");
        QCOMPARE(TLboxModel::FieldOf(w.AlarmList->GetRowText(0), 0), QStringLiteral("Z0"));
        QCOMPARE(w.AlarmList->SelectedIx(), 0);
        w.AddAlarmLine("Z1|Rücksetzen|12.12.2026 10:02:00|Rauchmelder|ADMIN");
        QCOMPARE(w.AlarmList->Rows().RowCount(), 3);
        QCOMPARE(w.AlarmList->SelectedIx(), 2);
        QCOMPARE(TLboxModel::FieldOf(w.AlarmList->GetRowText(2), 1), QStringLiteral("Rücksetzen"));
        QTest::qWait(50);
        w.grab().save(QStringLiteral(TAV_BINARY_DIR "/tavctrl.png"));
        QCOMPARE(tav::test::EnglishTexts(&w).join(QStringLiteral(" | ")), QString());
        // Recursive: the sub-folder's port joins.
        w.Recursive = true;
        w.TreeMainChange(w.TreeMain->topLevelItem(0));
        QCOMPARE(int(w.Buttons().size()), 5);
        // A narrow window still has one column.
        // (the relayout follows a resize after a short pause)
        w.resize(260, 500);
        QTRY_COMPARE(w.InGrid->columnCount(), 1);
    }

    // Without a running start: the blink of alarmed buttons and marked folders, the buttons of a
    // controller that is not there disabled, the menu settings, a skin outside the skins folder
    // refused, a dragged panel's height committed for the folder.
    void blinkMenusAndDrag() {
        TFTavCtrl w;
        w.BuildTree();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTreeWidgetItem* werk = w.TreeMain->topLevelItem(0);
        w.TreeMain->setCurrentItem(werk);
        const QString smoke = w.PortDefs()[1].Key();
        TImageGraph* b = w.Buttons().at(smoke);
        b->SetAlarmState(2);
        w.SetTreeMark(1, true);
        const qint64 plain = werk->icon(0).cacheKey();
        QImage shown[2];
        for (QImage& img : shown) {
            w.Timer1Timer();
            img = b->grab().toImage();
        }
        QVERIFY(shown[0] != shown[1]);
        if (!w.BlinkPhase())
            w.Timer1Timer();
        QVERIFY(werk->icon(0).cacheKey() != plain);
        w.Timer1Timer();
        QCOMPARE(werk->icon(0).cacheKey(), plain);
        w.SetTreeMark(1, false);
        QVERIFY(!w.NodeMarked(1));

        // A controller of the display that no connection holds: its buttons are disabled.
        w.EnableControllerButtons("Z1", false);
        QVERIFY(b->Disabled());
        w.EnableControllerButtons("Z1", true);
        QVERIFY(!b->Disabled());

        // The column dialog cancelled: automatic sizing stays checked.
        w.AskColumns = [] { return 0; };
        w.ToggleAutosize(false);
        QVERIFY(w.mSize->isChecked());
        w.AskColumns = [] { return 7; };
        w.ToggleAutosize(false);
        QVERIFY(!w.mSize->isChecked());
        QTRY_COMPARE(w.InGrid->columnCount(), 7);
        w.ToggleAutosize(true);
        QCOMPARE(db->rows("select valuefield from tbldefaults where keyfield = 'Autosize'"), QStringList{"0"});
        w.ToggleAlarmAction(1, true);
        w.ToggleAlarmAction(2, true);
        QVERIFY(!w.mWNorm->isChecked() && w.mWMax->isChecked());

        // A skin name that leaves the skins folder is not loaded and not stored.
        db->exec("delete from tbldefaults where keyfield = 'Skin'");
        w.ChooseSkin("../x");
        QVERIFY(db->rows("select valuefield from tbldefaults where keyfield = 'Skin'").isEmpty());

        // The control panel dragged to 150 pixels: the folder keeps it, committed.
        w.PanelDrag(true, 150);
        QCOMPARE(w.PanelControl->height(), 150);
        QCOMPARE(db->rows("select hctrl from tblnodes where id = 1"), QStringList{"150"});
        db->exec("update tblnodes set hctrl = 0 where id = 1");
    }
};

QTEST_MAIN(TavCtrlTest)
#include "tst_tavctrl.moc"
