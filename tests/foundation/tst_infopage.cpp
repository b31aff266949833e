// The info page base: where header, panel and "Bearbeiten.." go, the button's right asked on
// every show, and the edit handler guarded by that right.
#include "foundation/forms/infopage.h"
#include "foundation/rightshandler.h"

#include <QListWidget>
#include <QSet>
#include <QTest>

using namespace tav;

namespace {
struct Rights : IRightsProvider {
    QSet<QString> granted;
    bool HasRight(const QString& name) const override { return granted.contains(name); }
};
} // namespace

class TestInfoPage : public QObject {
    Q_OBJECT
private slots:
    void layoutAndRights()
    {
        Rights rights;
        SetRightsProvider(&rights);
        TInfoPage page("Personen", "Personenverwaltung");
        QListWidget* list = page.AddList("Vorname", "LbFirst");
        page.Panel()->resize(369, 300);
        int edits = 0;
        page.OnEdit = [&edits] { ++edits; };
        page.resize(565, 464);
        page.show();
        QCOMPARE(page.Header()->pos(), QPoint(30, 15));
        QCOMPARE(page.Panel()->pos(), QPoint(30, 50));
        QCOMPARE(page.EditButton()->pos(), QPoint(30 + 369 - 60, 50 + 300 + 70));
        QCOMPARE(page.EditButton()->text(), QString("Bearbeiten.."));
        QCOMPARE(list->palette().color(QPalette::Base), QColor(192, 254, 229));

        QVERIFY(!page.EditButton()->isEnabled());
        page.Edit(); // without the right nothing opens
        QCOMPARE(edits, 0);
        rights.granted << "Personenverwaltung";
        page.hide();
        page.show();
        QVERIFY(page.EditButton()->isEnabled());
        QTest::mouseClick(page.EditButton(), Qt::LeftButton);
        QCOMPARE(edits, 1);
        SetRightsProvider(nullptr);
    }
};

QTEST_MAIN(TestInfoPage)
#include "tst_infopage.moc"
