/*
 * Previews a report, prints it or saves it as PDF; text documents and plain lines are first turned
 * into a report and then take the same ways. Printing runs through PrintReport, which decides
 * between one job per document and a single job for a file. Two handlers can be installed, one for
 * the preview and one for document printing: a set handler receives the finished report and no
 * window or dialog opens.
 */
#include "foundation/forms/reportpreview.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>

namespace tav {

namespace {
// A static inside a function exists from its first use, whatever the order in which other files
// initialise. An empty handler means the window is shown.
ReportPreviewHandler& previewHandler()
{
    static ReportPreviewHandler handler;
    return handler;
}

// The hourglass while the object lives.
struct WaitCursor {
    // Override cursors stack, so each one set needs exactly one restore; the destructor gives it
    // on every return path.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};
} // namespace

// The dialog keeps a reference to the report and paints from it whenever asked, so the report must
// outlive the dialog.
TReportPreview::TReportPreview(const TReport& report, QWidget* parent) : QPrintPreviewDialog(parent), m_report(report)
{
    setObjectName(QStringLiteral("ReportPreview"));
    TReport::SetupPage(*printer());
    // Qt asks again whenever the preview has to be rebuilt, for example after a changed page
    // format; the whole report is painted each time.
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) {
        QPainter painter(p);
        m_report.PaintAll(painter, *p);
    });

    // The dialog's own print action would print the whole report as one job: it is taken over,
    // so that every document becomes a job of its own.
    const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    // The action is recognised by its text in Qt's own translation context, so the search works in
    // the language loaded. Without a match m_printAction stays null.
    for (QAction* action : findChildren<QAction*>()) {
        if (action->text() == printText) {
            m_printAction = action;
            // Cuts the action's connections to this dialog; otherwise one click would run Qt's
            // printing as well as printWithDialog.
            action->disconnect(this);
            connect(action, &QAction::triggered, this, [this] { printWithDialog(); });
            break;
        }
    }
    m_pdfAction = new QAction(TranslateText(QStringLiteral("PDF speichern")), this);
    m_pdfAction->setObjectName(QStringLiteral("ActionPdf"));
    connect(m_pdfAction, &QAction::triggered, this, [this] { SavePdf(); });
    if (QToolBar* bar = findChild<QToolBar*>())
        bar->addAction(m_pdfAction);
}

int TReportPreview::PrintTo(QPrinter& printer)
{
    WaitCursor wait;
    return PrintReport(m_report, printer);
}

int PrintReport(const TReport& report, QPrinter& printer)
{
    if (printer.outputFileName().isEmpty())
        return report.PrintJobs(printer);
    QPainter painter;
    // Fails for instance when the file cannot be written; 0 jobs tells the caller that nothing was
    // printed.
    if (!painter.begin(&printer))
        return 0;
    report.PaintAll(painter, printer);
    return painter.end() ? 1 : 0;
}

bool TReportPreview::SavePdf()
{
    const QString name =
        Ui().saveFileName(TranslateText(QStringLiteral("PDF speichern")), GetMyDocumentsDir(), QStringLiteral("PDF (*.pdf)"));
    // An empty name is a cancel, so no warning follows; only a failed write gets one.
    if (name.isEmpty())
        return false;
    WaitCursor wait;
    if (m_report.WritePdf(name))
        return true;
    ShowWarning(QStringLiteral("Kann Datei % nicht schreiben"), name);
    return false;
}

void TReportPreview::printWithDialog()
{
    QPrintDialog dialog(printer(), this);
    OfferFileInDocuments(dialog);
    // After a cancel the preview stays open; after printing it closes with accept. The print
    // dialog works on the preview's own printer, so the choices made there hold for PrintTo.
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintTo(*printer());
    accept();
}

void OfferFileInDocuments(QPrintDialog& dialog)
{
    // The dialog's field for printing into a file; its file name is kept, its folder replaced.
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    const QString documents = GetMyDocumentsDir();
    if (!field || documents.isEmpty())
        return;
    // With the documents folder "/home/u/Documents", "/home/u/list.pdf" becomes "list.pdf" in that
    // folder. An empty name or one such as "list.ps" becomes "print.pdf".
    const QString offered = QFileInfo(field->text()).fileName();
    field->setText(JoinPath(documents, offered.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ? offered : QStringLiteral("print.pdf")));
}

namespace {
DocumentPrintHandler& documentPrintHandler()
{
    static DocumentPrintHandler handler;
    return handler;
}
} // namespace

void SetDocumentPrintHandler(DocumentPrintHandler handler) { documentPrintHandler() = std::move(handler); }

TDocumentPrint PrintTextDocument(const QTextDocument& document, QWidget* parent)
{
    TReport report;
    report.AddHtml(PrintableHtml(document));
    // Asked before a printer is created, so a handler also works on a machine without one.
    if (documentPrintHandler())
        return documentPrintHandler()(report);
    QPrinter printer(QPrinter::HighResolution);
    if (!printer.isValid())
        return TDocumentPrint::Unavailable;
    // Set before the dialog opens, so that the dialog starts from the report's page and the
    // operator's changes to it remain.
    TReport::SetupPage(printer);
    QPrintDialog dialog(&printer, parent);
    OfferFileInDocuments(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return TDocumentPrint::Cancelled;
    WaitCursor wait;
    if (PrintReport(report, printer) == 0)
        return TDocumentPrint::Failed;
    // Jobs may have been started and the printer still have ended in an error; that counts as
    // failed too.
    return printer.printerState() == QPrinter::Error ? TDocumentPrint::Failed : TDocumentPrint::Printed;
}

void SetReportPreviewHandler(ReportPreviewHandler handler)
{
    previewHandler() = std::move(handler);
}

void ShowReportPreview(const TReport& report, QWidget* parent)
{
    if (previewHandler()) {
        previewHandler()(report);
        return;
    }
    // The preview is modal, so the caller's report lives as long as the dialog refers to it.
    TReportPreview preview(report, parent);
    preview.exec();
}

int PreviewTextLines(const QStringList& lines, const QFont& font, QWidget* parent)
{
    TReport report;
    int jobs = 0;
    {
        // The block ends the hourglass before the preview opens; it would otherwise stay on for as
        // long as the window is shown.
        WaitCursor wait;
        jobs = PrintTextLines(lines, font, report);
    }
    ShowReportPreview(report, parent);
    return jobs;
}

} // namespace tav
