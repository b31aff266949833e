// The tray program's list box: the starred search column, the growing search text, previous and
// next searches with their menu items' state, and keys typed into the widget.
#include "foundation/forms/passlbox.h"
#include "foundation/passlboxmodel.h"

#include <QAction>
#include <QTest>

using namespace tav;

// Checks the incremental search of a list box, first on the plain model and then through the
// widget that wraps it. The model tests need no window: they put rows into a TPassLboxModel, type
// characters and compare the selected row, the search text and the enabled flags. widgetKeys sends
// key events to a TPassLbox and looks at the same state through Rows() and the actions. Each test
// builds its own model, so none depends on another.
class TestPassLbox : public QObject {
    Q_OBJECT
private slots:
    void searchColumnIsStarred();
    void typingAndSearching();
    void failedTypingClears();
    void hints();
    void widgetKeys();
};

namespace {
void fill(TPassLboxModel& m)
{
    m.SetMultiCol(true);
    m.AddColumn("Name");
    m.AddColumn("Ort");
    for (const char* t : {"Meier|Bonn", "Adam|Mainz", "Maier|Berlin", "Mayer|Bremen"})
        m.AddItem(t);
}
} // namespace

void TestPassLbox::searchColumnIsStarred()
{
    TPassLboxModel m;
    fill(m);
    QCOMPARE(m.ColumnCaption(0), QString("* Name"));
    QCOMPARE(m.ColumnCaption(1), QString("Ort"));
    m.SectionClick(1);
    QCOMPARE(m.ColumnCaption(0), QString("Name"));
    QCOMPARE(m.ColumnCaption(1), QString("* Ort"));
    m.TypeChar('b');
    QCOMPARE(m.SelectedIx(), 0); // Bonn
    // The text is now "br", matched against the start of the Ort column: Bonn drops out and Bremen
    // in row 3 is the first hit.
    m.TypeChar('r');
    QCOMPARE(m.SelectedIx(), 3); // Bremen
}

void TestPassLbox::typingAndSearching()
{
    TPassLboxModel m;
    fill(m);
    QVERIFY(!m.NextEnabled());
    m.TypeChar('m');
    QCOMPARE(m.SelectedIx(), 0);
    QVERIFY(m.NextEnabled());
    QVERIFY(!m.PreviousEnabled());
    QCOMPARE(m.SearchCaption(), QString("Suche nach  \"m\""));
    m.TypeChar('a'); // no time limit: "ma"
    QCOMPARE(m.SearchText(), QString("ma"));
    // Meier in row 0 fitted "m" but not "ma", so the selection moves on to Maier.
    QCOMPARE(m.SelectedIx(), 2);
    QVERIFY(m.FindNext());
    QCOMPARE(m.SelectedIx(), 3);
    QVERIFY(m.PreviousEnabled());
    QVERIFY(!m.FindNext()); // none after Mayer: only "next" goes off
    QVERIFY(!m.NextEnabled());
    QVERIFY(m.PreviousEnabled());
    QCOMPARE(m.SelectedIx(), 3);
    QVERIFY(m.FindPrevious());
    QCOMPARE(m.SelectedIx(), 2);
    QVERIFY(m.NextEnabled());
    QVERIFY(!m.FindPrevious());
    QVERIFY(!m.PreviousEnabled());

    // One Backspace empties the whole text, not just its last letter: "ma" becomes "" and the
    // selection returns to row 0.
    m.Backspace();
    QCOMPARE(m.SearchText(), QString());
    QCOMPARE(m.SelectedIx(), 0);
    QVERIFY(!m.NextEnabled());
    QVERIFY(!m.PreviousEnabled());
    QCOMPARE(m.SearchCaption(), QString("Suche nach  \"\""));
}

void TestPassLbox::failedTypingClears()
{
    TPassLboxModel m;
    fill(m);
    m.TypeChar('m');
    // No name begins with "mx", so the whole text is dropped, including the "m" that had matched.
    m.TypeChar('x');
    QCOMPARE(m.SearchText(), QString());
    QCOMPARE(m.SelectedIx(), 0);
    QVERIFY(!m.NextEnabled());
    TPassLboxModel empty;
    empty.TypeChar('a');
    // -1 means no selection, the only possible result without rows.
    QCOMPARE(empty.SelectedIx(), -1);
}

void TestPassLbox::hints()
{
    TPassLboxModel m;
    QCOMPARE(m.Hint(), QString("Zum Durchsuchen der Liste den Suchbegriff eintippen"));
    m.SetMultiCol(true);
    QCOMPARE(m.Hint(), QString("Zum Durchsuchen der Liste eine Spalte auswählen und Suchbegriff eintippen\n"
                               "Die zu durchsuchende Spalte erkennen Sie an dem Stern(*)"));
}

void TestPassLbox::widgetKeys()
{
    QWidget form;
    auto* box = new TPassLbox(&form);
    box->setGeometry(10, 30, 200, 120);
    box->Rows().SetMultiCol(true);
    box->Loaded();
    box->AddColumn("Name", 100);
    box->AddColumn("Ort", 0);
    for (const char* t : {"Meier|Bonn", "Adam|Mainz", "Maier|Berlin"})
        box->Rows().AddItem(t);
    form.show();
    QVERIFY(box->Header());
    QCOMPARE(box->Header()->model()->headerData(0, Qt::Horizontal).toString(), QString("* Name"));
    box->setFocus();
    QTest::keyClicks(box, "ma");
    QCOMPARE(box->Rows().SelectedIx(), 2);
    // Next is enabled although Maier is the only "ma" row here: a successful search turns it on
    // without looking ahead for another match.
    QVERIFY(box->NextAction()->isEnabled());
    QCOMPARE(box->SearchAction()->text(), QString("Suche nach  \"ma\""));
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->Rows().SearchText(), QString());
    QVERIFY(!box->NextAction()->isEnabled());
    QVERIFY(!box->PreviousAction()->isEnabled());
}

QTEST_MAIN(TestPassLbox)
#include "tst_passlbox.moc"
