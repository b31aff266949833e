#pragma once
// The print preview of a report (foundation/report.h): the pages of every document, each from a
// new page. Printing asks for the printer and prints every document as a print job of its own
// (into a file: the whole report as one job); "PDF speichern" writes the whole report as one PDF
// file.
#include "foundation/report.h"

#include <QPrintPreviewDialog>
#include <functional>

class QAction;
class QPrintDialog;
class QPrinter;
class QTextDocument;

namespace tav {

class TReportPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    explicit TReportPreview(const TReport& report, QWidget* parent = nullptr);

    // The toolbar's print action (asks for the printer, then PrintTo) and "PDF speichern".
    QAction* PrintAction() const { return m_printAction; }
    QAction* PdfAction() const { return m_pdfAction; }

    // PrintReport with the hourglass cursor.
    int PrintTo(QPrinter& printer);
    // Asks for a file name, starting in the user's documents folder, and writes the report as
    // PDF; false when cancelled or not written.
    bool SavePdf();

private:
    void printWithDialog();

    const TReport& m_report;
    QAction* m_printAction = nullptr;
    QAction* m_pdfAction = nullptr;
};

// Every document of the report as its own job on a printer; on a printer that writes a file
// (print to PDF) the whole report as one job, since each job would write the file anew. The
// number of jobs printed.
int PrintReport(const TReport& report, QPrinter& printer);

// A print dialog's file to print into lies in the user's documents folder (the dialog would
// offer the home or the working folder).
void OfferFileInDocuments(QPrintDialog& dialog);

// Shows the preview modally, or hands the report to the handler installed (tests).
using ReportPreviewHandler = std::function<void(const TReport&)>;
void SetReportPreviewHandler(ReportPreviewHandler handler); // empty: the preview window
void ShowReportPreview(const TReport& report, QWidget* parent = nullptr);

// Printing a QTextDocument (an HTML page shown in a browser) with the print dialog; the dialog can
// also print to a PDF file. The document is printed as PrintableHtml makes it, through a report.
// Tests install a handler that takes that report instead of the dialog.
enum class TDocumentPrint { Printed, Cancelled, Unavailable, Failed };
using DocumentPrintHandler = std::function<TDocumentPrint(const TReport&)>;
void SetDocumentPrintHandler(DocumentPrintHandler handler); // empty: the print dialog
TDocumentPrint PrintTextDocument(const QTextDocument& document, QWidget* parent = nullptr);

// "Drucken" of a text window: the lines through PrintTextLines (four leading blanks, a form-feed
// line starting the next print job) into a report, shown in the preview; the number of jobs.
int PreviewTextLines(const QStringList& lines, const QFont& font, QWidget* parent = nullptr);

} // namespace tav
