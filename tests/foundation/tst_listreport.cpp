// The banded list of the report renderer: which bands land on which page for row counts and group
// changes, the page header with its number, the group header repeated on a continued page, the
// PDF's page count and the escaped HTML.
#include "foundation/report.h"
#include "tests/support/pdfpages.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

namespace {

// rows: the group of each row, one letter per row ("aaab": three rows of a, one of b).
std::shared_ptr<TListDocument> listOf(const QString& groups, bool withTitle = true)
{
    auto doc = std::make_shared<TListDocument>();
    if (withTitle)
        doc->title << TListTitleLine{QStringLiteral("Protokoll"), true, true, true} << TListTitleLine{QStringLiteral("Firma :  X")};
    doc->groupLabel = QStringLiteral("Steuerung");
    doc->columns = {{QStringLiteral("A"), 40, Qt::AlignLeft}, {QStringLiteral("B"), 40, Qt::AlignRight}};
    int n = 0;
    for (const QChar g : groups)
        doc->AddRow(QString(g), {QString::number(++n), QStringLiteral("x")});
    return doc;
}

// A page in short: H page header, T title, _ blank, G group header (with its value), C column
// titles, digits for detail rows ("G:a C 1 2").
QString shortPage(const TListDocument::Page& page)
{
    QStringList parts;
    for (const TListDocument::Band& b : page) {
        switch (b.kind) {
        case TListDocument::Band::PageHeader:
            parts << QStringLiteral("[") + b.text + QStringLiteral("]");
            break;
        case TListDocument::Band::Title:
            parts << QStringLiteral("T");
            break;
        case TListDocument::Band::Blank:
            parts << QStringLiteral("_");
            break;
        case TListDocument::Band::GroupHeader:
            parts << QStringLiteral("G:") + b.text.section(QStringLiteral("  "), 1);
            break;
        case TListDocument::Band::ColumnTitles:
            parts << QStringLiteral("C");
            break;
        case TListDocument::Band::Detail:
            parts << b.cells.value(0);
            break;
        }
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestListReport : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void tallRows_data();
    void tallRows();
    void pdfPageCount();
    void html();
};

void TestListReport::layout_data()
{
    QTest::addColumn<QString>("groups");
    QTest::addColumn<int>("linesPerPage");
    QTest::addColumn<QStringList>("pages");

    QTest::newRow("empty") << QString() << 10 << QStringList{QStringLiteral("[Seite : 1] _ T T _")};
    QTest::newRow("one group fits") << QStringLiteral("aaa") << 12
                                    << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2 3")};
    QTest::newRow("group change") << QStringLiteral("aab") << 14
                                  << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2 G:b C 3")};
    QTest::newRow("continued group repeats its header")
        << QStringLiteral("aaaaaa") << 9
        << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2"), QStringLiteral("[Seite : 2] _ G:a C 3 4 5 6")};
    QTest::newRow("no orphan group header")
        << QStringLiteral("aab") << 10
        << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2"), QStringLiteral("[Seite : 2] _ G:b C 3")};
    QTest::newRow("exactly full") << QStringLiteral("aaaaa") << 12
                                  << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2 3 4 5")};
    QTest::newRow("one more than full") << QStringLiteral("aaaaaa") << 12
                                        << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2 3 4 5"),
                                                       QStringLiteral("[Seite : 2] _ G:a C 6")};
}

void TestListReport::layout()
{
    QFETCH(QString, groups);
    QFETCH(int, linesPerPage);
    QFETCH(QStringList, pages);
    QStringList got;
    int numbers = 0;
    const int count = listOf(groups)->Layout(linesPerPage, [&](int number, const TListDocument::Page& page) {
        QCOMPARE(number, ++numbers);
        QVERIFY(page.size() <= linesPerPage);
        got << shortPage(page);
    });
    QCOMPARE(got, pages);
    QCOMPARE(count, pages.size());
}

// Rows of several lines (a wrapping column): a row never breaks over a page, and one taller than
// a page takes what an empty page holds below its headers.
void TestListReport::tallRows_data()
{
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("lines"); // the lines of each row, one digit per row
    QTest::addColumn<int>("linesPerPage");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("fits") << QStringLiteral("aa") << QStringLiteral("21") << 10
                          << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1 2")};
    QTest::newRow("moves to the next page whole")
        << QStringLiteral("aaa") << QStringLiteral("131") << 9
        << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1"), QStringLiteral("[Seite : 2] _ G:a C 2 3")};
    QTest::newRow("taller than a page") << QStringLiteral("ab") << QStringLiteral("19") << 8
                                        << QStringList{QStringLiteral("[Seite : 1] _ T T _ G:a C 1"), QStringLiteral("[Seite : 2] _ G:b C 2")};
}

void TestListReport::tallRows()
{
    QFETCH(QString, groups);
    QFETCH(QString, lines);
    QFETCH(int, linesPerPage);
    QFETCH(QStringList, pages);
    QStringList got;
    const auto rowLines = [&](const QStringList& cells) { return lines.at(cells.value(0).toInt() - 1).digitValue(); };
    listOf(groups)->Layout(
        linesPerPage,
        [&](int, const TListDocument::Page& page) {
            int used = 0;
            for (const TListDocument::Band& b : page)
                used += b.kind == TListDocument::Band::Detail ? b.lines : 1;
            QVERIFY2(used <= linesPerPage, qPrintable(QString::number(used)));
            got << shortPage(page);
        },
        rowLines);
    QCOMPARE(got, pages);
}

void TestListReport::pdfPageCount()
{
    // 200 rows in 4 groups on A4: the report's page count is the PDF's, the layout's rows all there.
    QString groups;
    for (int i = 0; i < 200; ++i)
        groups += QChar(u'a' + i / 50);
    TReport report;
    report.AddList(listOf(groups));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("list.pdf"));
    QVERIFY(report.WritePdf(pdf));
    QPdfWriter writer(dir.filePath(QStringLiteral("probe.pdf")));
    writer.setResolution(300);
    TReport::SetupPage(writer);
    const int pages = report.PageCount(0, writer);
    QVERIFY2(pages >= 3 && pages <= 6, qPrintable(QString::number(pages)));
    QCOMPARE(tav::test::PdfPageCount(pdf), pages);
    int details = 0;
    for (const TListDocument::Page& page : report.ListPages(0, writer))
        for (const TListDocument::Band& b : page)
            details += b.kind == TListDocument::Band::Detail;
    QCOMPARE(details, 200);
}

void TestListReport::html()
{
    auto doc = std::make_shared<TListDocument>();
    doc->title << TListTitleLine{QStringLiteral("Firma :  A & <B>"), true, true};
    doc->groupLabel = QStringLiteral("Datum");
    doc->columns = {{QStringLiteral("Alarm"), 40, Qt::AlignLeft}};
    doc->AddRow(QStringLiteral("1.3.2026"), {QStringLiteral("Tür <&> offen")});
    TReport report;
    report.AddList(doc);
    const QString html = report.ToHtml();
    QVERIFY(html.contains(QStringLiteral("<u><b>Firma :  A &amp; &lt;B&gt;</b></u>")));
    QVERIFY(html.contains(QStringLiteral("<td>Tür &lt;&amp;&gt; offen</td>")));
    QVERIFY(html.contains(QStringLiteral("Datum  1.3.2026")));
    QVERIFY(!html.contains(QStringLiteral("<&>")));
}

QTEST_MAIN(TestListReport)
#include "tst_listreport.moc"
