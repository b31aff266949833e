// The report renderer: documents from text lines and HTML, pagination on A4, PDF with every
// document from a new page, HTML output, one print job per document, and the print preview.
#include "foundation/forms/reportpreview.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/report.h"
#include "foundation/transferlog.h"
#include "tests/support/pdfpages.h"
#include "tests/support/scopedhook.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrintPreviewWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::PdfPageCount;
using tav::test::PdfText;
using tav::test::PdfWord;
using tav::test::PdfWords;
using tav::test::ReadPdfWords;
using tav::test::ScopedHook;

namespace {
QStringList numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Zeile %1").arg(i);
    return lines;
}
} // namespace

class TestReport : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Text sent through PrintTextLines: one document per job; the PDF starts every document on a
    // new page and holds exactly the pages the layout counted.
    void textDocuments_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("documents");
        QTest::addColumn<int>("minPages");
        QTest::newRow("one short document") << QStringList({"a", "b"}) << 1 << 1;
        QTest::newRow("form feed: two documents") << QStringList({"a", "\f", "b"}) << 2 << 2;
        QTest::newRow("200 lines: several pages") << numberedLines(200) << 1 << 3;
        QTest::newRow("200 lines, form feed, one line") << numberedLines(200) + QStringList({"\f", "Ende"}) << 2 << 4;
    }
    void textDocuments()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, documents);
        QFETCH(int, minPages);
        TReport report;
        QCOMPARE(PrintTextLines(lines, FixedPitchFont(), report), documents);
        QCOMPARE(report.DocumentCount(), documents);
        QVERIFY(report.DocumentText(0).startsWith(QStringLiteral("    ")));

        // Left in the build folder to be looked at (the last row: two documents, five pages).
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/report-text.pdf");
        QVERIFY(report.WritePdf(pdf));
        QPdfWriter device(m_dir.filePath(QStringLiteral("measure.pdf")));
        device.setResolution(300);
        TReport::SetupPage(device);
        int pages = 0;
        for (int i = 0; i < documents; ++i)
            pages += report.PageCount(i, device);
        QVERIFY2(pages >= minPages, qPrintable(QString::number(pages)));
        QCOMPARE(PdfPageCount(pdf), pages);
    }

    // An HTML document next to a text document; both in the PDF and in the HTML file.
    void htmlAndTextDocuments()
    {
        TReport report;
        QString html = QStringLiteral("<html><body><h1>Liste &amp; Co</h1>");
        for (int i = 0; i < 150; ++i)
            html += QStringLiteral("<p>Absatz %1</p>").arg(i);
        html += QStringLiteral("</body></html>");
        report.AddHtml(html);
        report.AddTextLines({QStringLiteral("  <eingerückt>")});
        QVERIFY(report.DocumentText(0).startsWith(QStringLiteral("Liste & Co")));

        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/report-mixed.pdf");
        QVERIFY(report.WritePdf(pdf));
        QVERIFY(PdfPageCount(pdf) >= 3);

        const QString htmlFile = m_dir.filePath(QStringLiteral("mixed.html"));
        QVERIFY(report.WriteHtml(htmlFile));
        QFile file(htmlFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(file.readAll());
        QCOMPARE(written.count(QStringLiteral("<body")), 1);
        QVERIFY(written.contains(QStringLiteral("<h1>Liste &amp; Co</h1>")));
        QVERIFY(written.contains(QStringLiteral("  &lt;eingerückt&gt;</pre>")));
        QCOMPARE(written.count(QStringLiteral("page-break-before: always")), 1);

        QVERIFY(!report.WritePdf(m_dir.filePath(QStringLiteral("missing/x.pdf"))));
        QVERIFY(!report.WriteHtml(m_dir.filePath(QStringLiteral("missing/x.html"))));
    }

    // Every document is a print job of its own on the printer; the preview shows all pages.
    void previewPrintsOneJobPerDocument()
    {
        TReport report;
        PrintTextLines(numberedLines(200) + QStringList({"\f", "zweiter Auftrag"}), FixedPitchFont(), report);
        TReportPreview preview(report);
        QVERIFY(preview.PrintAction());
        QVERIFY(preview.PdfAction());

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        TReport::SetupPage(printer);
        QStringList files;
        QCOMPARE(report.PrintJobs(printer, [&](int job) {
            files << m_dir.filePath(QStringLiteral("job%1.pdf").arg(job));
            printer.setOutputFileName(files.last());
        }), 2);
        QVERIFY(PdfPageCount(files.at(0)) >= 3);
        QCOMPARE(PdfPageCount(files.at(1)), 1);

        preview.show();
        auto* widget = preview.findChild<QPrintPreviewWidget*>();
        QVERIFY(widget);
        QTRY_COMPARE(widget->pageCount(), PdfPageCount(files.at(0)) + 1);
        QVERIFY(preview.grab().save(QStringLiteral(TAV_BINARY_DIR "/report-preview.png")));
    }

    // A report of several documents printed into a file ("In PDF-Datei drucken"): every page of
    // the preview in the file, each document from a new page, in order; on a real printer each
    // document stays a job of its own.
    void printIntoFileKeepsEveryPage()
    {
        TReport report;
        report.AddTextLines(QStringList{QStringLiteral("Person Adam")} + numberedLines(150));
        report.AddHtml(QStringLiteral("<html><body><h2>Person Özdemir</h2><p>Zeitraum</p></body></html>"));
        report.AddTextLines({QStringLiteral("Person Weiß")});
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/report-print-file.pdf");
        QFile::remove(pdf);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        TReport::SetupPage(printer);
        int pages = 0;
        QList<int> firstPages; // where each document starts, from 1
        for (int i = 0; i < report.DocumentCount(); ++i) {
            firstPages << pages + 1;
            pages += report.PageCount(i, printer);
        }
        QVERIFY(pages >= 4);
        QCOMPARE(PrintReport(report, printer), 1);
        QCOMPARE(PdfPageCount(pdf), pages);
        if (PdfText(pdf).isEmpty())
            QSKIP("pdftotext is not installed");
        const QStringList persons{QStringLiteral("Person Adam"), QStringLiteral("Person Özdemir"), QStringLiteral("Person Weiß")};
        for (int i = 0; i < persons.size(); ++i)
            QVERIFY2(PdfText(pdf, firstPages[i]).contains(persons[i]), qPrintable(persons[i]));
        QVERIFY(PdfText(pdf, firstPages[1]).contains(QStringLiteral("Zeitraum")));
        QVERIFY(PdfText(pdf, firstPages[1] - 1).contains(QStringLiteral("Zeile 150")));
    }

    // Pixel sizes meant for a screen print at their size in points, tables span the page, and
    // words are never broken inside.
    void printableHtmlReadable()
    {
        QTextDocument screen;
        screen.setHtml(QStringLiteral("<html><head><style>body {font:normal 13px Arial;} h1 {font-size:17px;}"
                                      " th {padding:1px 6px; border:1px solid #000000;}</style></head><body>"
                                      "<h1>Titel</h1><table><tr><th>Kurz</th><th>Haupteingang Verwaltungsgebaeude</th></tr>"
                                      "</table></body></html>"));
        TReport report;
        report.AddHtml(PrintableHtml(screen));
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/report-printable-html.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        TReport::SetupPage(printer);
        QCOMPARE(PrintReport(report, printer), 1);
        const PdfWords printed = ReadPdfWords(pdf);
        if (!printed.ok)
            QSKIP("pdftotext is not installed");
        QMap<QString, QRectF> boxes;
        for (const PdfWord& w : printed.words)
            boxes.insert(w.text, w.box);
        QCOMPARE(boxes.keys(), (QStringList{"Haupteingang", "Kurz", "Titel", "Verwaltungsgebaeude"}));
        QVERIFY2(boxes["Titel"].height() > 11 && boxes["Titel"].height() < 18, qPrintable(QString::number(boxes["Titel"].height())));
        for (const char* word : {"Kurz", "Haupteingang", "Verwaltungsgebaeude"})
            QVERIFY2(boxes[word].height() > 8 && boxes[word].height() < 14, qPrintable(word));
        // The second column starts past the middle of a table as wide as the printable width.
        const qreal mm = 72 / 25.4;
        QVERIFY2(boxes["Haupteingang"].left() > printed.pageSize.width() / 2 - 20 * mm,
                 qPrintable(QString::number(boxes["Haupteingang"].left() / mm)));
    }

    // The preview's print action asks for the printer once: the dialog's own handler, which would
    // print the report as one job, is no longer connected. A file to print into is offered in
    // the user's documents folder.
    void previewPrintActionAsksOnce()
    {
        const QString documents = m_dir.filePath(QStringLiteral("Dokumente"));
        ScopedHook docs(SetSpecialFolder, SpecialFolder::MyDocuments, documents);
        TReport report;
        report.AddTextLines({QStringLiteral("eins")});
        TReportPreview preview(report);
        preview.show();
        int asked = 0;
        QString offered;
        QTimer closer;
        connect(&closer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
                ++asked;
                if (const auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                    offered = field->text();
                dialog->reject();
            }
        });
        closer.start(10);
        preview.PrintAction()->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(preview.isVisible());
        QCOMPARE(QFileInfo(offered).path(), documents);
        QVERIFY2(offered.endsWith(QStringLiteral(".pdf")), qPrintable(offered));
    }

    void previewSavesPdf()
    {
        TReport report;
        report.AddTextLines({QStringLiteral("eins")});
        TReportPreview preview(report);
        ScopedScriptedUi ui;
        const QString documents = m_dir.filePath(QStringLiteral("Dokumente"));
        ScopedHook docs(SetSpecialFolder, SpecialFolder::MyDocuments, documents);
        QVERIFY(!preview.SavePdf()); // cancelled
        QCOMPARE(ui.shown().constLast().folder, documents); // not the program's folder
        const QString pdf = m_dir.filePath(QStringLiteral("saved.pdf"));
        ui.pushAnswer(pdf);
        QVERIFY(preview.SavePdf());
        QCOMPARE(PdfPageCount(pdf), 1);
        ui.pushAnswer(m_dir.filePath(QStringLiteral("missing/saved.pdf")));
        QVERIFY(!preview.SavePdf());
        QCOMPARE(ui.texts(QStringLiteral("warning")).size(), 1);
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
