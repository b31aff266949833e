// TavPass's tray window offscreen: the icons from the current folder, the menu, the refused start
// while another collector runs, the quit entry; a picture of the menu and the icons in the build
// folder.
#include "antipassback/forms/taskbarform.h"
#include "foundation/platform/uiservices.h"
#include "tests/antipassback/trayfixture.h"

#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTest>

using namespace tav;
using namespace tav::test;

class TestTaskBarForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareTestEngine(); }

    void refusedStartAndMenu()
    {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        QVERIFY(UpgradeDatabase(PassSchemaVersion));
        ScopedScriptedUi ui;
        tlock other;
        QVERIFY(other.Lock(tlock::Pass));
        const QString before = QDir::currentPath();
        QDir::setCurrent(QStringLiteral(TAV_BINARY_DIR "/bin"));
        TFTaskBar form;
        QDir::setCurrent(before);

        QVERIFY(!form.Started());
        QCOMPARE(ui.texts("warning").size(), 1);
        QVERIFY(form.isHidden());
        QVERIFY(!form.TrayIcon()->icon().isNull());
        QCOMPARE(form.Tip(), QString("TavPass"));
        QStringList entries;
        for (QAction* a : form.PopupMenu()->actions())
            entries << a->text();
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0], QString("Mandant wählen"));
        QCOMPARE(entries[1], db.db()->ConnectionString());
        QCOMPARE(entries.mid(2), (QStringList{"Über", "Beenden"}));

        // The icon kinds, side by side with the menu, for a look.
        QImage picture(420, 120, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        {
            QPainter p(&picture);
            for (int kind = 0; kind < 3; ++kind) {
                form.ShowIndication(TrayIconKind(kind), QString());
                p.drawPixmap(10, 10 + 36 * kind, form.TrayIcon()->icon().pixmap(32, 32));
            }
            form.PopupMenu()->adjustSize();
            p.drawPixmap(60, 10, form.PopupMenu()->grab());
        }
        QVERIFY(picture.save(QStringLiteral(TAV_BINARY_DIR "/taskbar.png")));

        form.QuitClick();
        QCOMPARE(form.PopupMenu()->actions().last()->text(), QString("wird beendet"));
        QCOMPARE(form.Tip(), QString("Programm wird beendet"));
    }
};

QTEST_MAIN(TestTaskBarForm)
#include "tst_taskbarform.moc"
