// The info page base: where header, panel and "Bearbeiten.." go, the button's right asked on
// every show, and the edit handler guarded by that right.
#include "foundation/cmdline.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/scrollrange.h"
#include "foundation/rightshandler.h"

#include <QLayout>
#include <QListWidget>
#include <QSet>
#include <QTemporaryDir>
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
    QTemporaryDir m_iniDir; // the pages' stored geometry

private slots:
    void initTestCase() { SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()}); }
    void cleanupTestCase() { ResetCommandLine(); }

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
        // The panel spans the page up to 30 pixels right of the button, which reaches 30 pixels
        // past it, and down to 70 pixels above the button, 10 above the page's bottom.
        const int panelHeight = 464 - 50 - 70 - page.EditButton()->height() - 10;
        QCOMPARE(page.Panel()->geometry(), QRect(30, 50, 565 - 30 - 30 - 30, panelHeight));
        QCOMPARE(page.EditButton()->pos(), QPoint(30 + 475 - 60, 50 + panelHeight + 70));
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

    // The page's host decides its size: the panel takes the height down to the button, and gives
    // it up down to what its contents need, so the button stays on the page; a page too small
    // even for that scrolls.
    void panelFollowsThePage_data()
    {
        QTest::addColumn<QSize>("pageSize");
        QTest::addColumn<QSize>("panelSize");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("the designed page") << QSize(565, 464) << QSize(475, 464 - 50 - 70 - 25 - 10) << false;
        QTest::newRow("wider page, wider panel") << QSize(800, 464) << QSize(710, 464 - 50 - 70 - 25 - 10) << false;
        QTest::newRow("higher page, higher panel") << QSize(565, 700) << QSize(475, 700 - 50 - 70 - 25 - 10) << false;
        QTest::newRow("lower page, lower panel") << QSize(565, 380) << QSize(475, 380 - 50 - 70 - 25 - 10) << false;
        QTest::newRow("too low for the contents") << QSize(565, 300) << QSize(475, 200) << true;
    }
    void panelFollowsThePage()
    {
        QFETCH(QSize, pageSize);
        QFETCH(QSize, panelSize);
        QFETCH(bool, scrolls);
        Rights rights;
        SetRightsProvider(&rights);
        TInfoPage page("Zeitmodelle", "Zeitsteuerung");
        auto* content = new QWidget(page.Panel());
        content->setMinimumSize(300, 200);
        page.Panel()->layout()->setContentsMargins(0, 0, 0, 0);
        page.Panel()->layout()->addWidget(content);
        page.Panel()->resize(420, 300);
        page.FinishCreate();
        page.resize(pageSize);
        page.show();
        const TScrollRange* range = TScrollRange::Of(&page);
        QVERIFY(range);
        const bool scrollBar = range->VertScrollBar() && range->VertScrollBar()->isVisible();
        QCOMPARE(scrollBar, scrolls);
        // The scroll bar takes its width from the page.
        QCOMPARE(page.Panel()->size(), panelSize - QSize(scrollBar ? range->VertScrollBar()->width() : 0, 0));
        const QRect panel = page.Panel()->geometry();
        QCOMPARE(page.EditButton()->pos(), QPoint(panel.right() + 1 - 60, panel.bottom() + 1 + 70));
        if (!scrolls)
            QVERIFY(page.rect().contains(page.EditButton()->geometry()));
        SetRightsProvider(nullptr);
    }
};

QTEST_MAIN(TestInfoPage)
#include "tst_infopage.moc"
