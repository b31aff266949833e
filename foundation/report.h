#pragma once
// The report renderer: a report is a list of documents, each one print job. A document is HTML or
// text lines in a fixed-pitch font; it is laid out on A4 pages and written as PDF (every document
// from a new page) or as one HTML file, or painted document by document on a print device.
//
// As an ITextPrinter it collects what PrintTextLines sends: every job becomes one text document,
// so a form-feed line starts the next document.
#include "foundation/transferlog.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QTextDocument;

namespace tav {

// A banded list: title lines (first page only), a page header with the page number on every
// page, a group header (label, group value and the column titles) at each change of the group
// value and at the top of a page that continues a group, and one detail line per row in columns
// of fixed width and alignment. Rows come from a row source that is read once per layout or
// paint, so the rows need not sit in memory. A text wider than its column is cut with "…", or
// in a wrapping column goes on in the lines below (the row then takes as many lines as its
// longest cell, all on one page).
struct TListColumn {
    QString title;
    double widthMm = 30;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool wrap = false;
};
struct TListTitleLine {
    QString text;
    bool bold = false;
    bool underline = false;
    bool large = false;
};
struct TListRow {
    QString group; // the group value; rows of one group follow each other
    QStringList cells;
};
// Hands every row to visit, in order.
using TListRowSource = std::function<void(const std::function<void(const TListRow&)>& visit)>;

class TListDocument {
public:
    QList<TListTitleLine> title;
    QString pageTitle;  // left in the page header line of every page (may be empty)
    QString pageHeader = QStringLiteral("Seite :"); // right in that line; the page number follows after a blank
    QString groupLabel;  // translated, bold, before the group value; no group headers when both are empty
    bool groups = true;
    QList<TListColumn> columns; // titles translated

    // The rows: a source, or rows added here (kept in memory).
    void SetRowSource(TListRowSource source) { m_source = std::move(source); }
    void AddRow(const QString& group, const QStringList& cells) { m_rows.append(TListRow{group, cells}); }
    void ForEachRow(const std::function<void(const TListRow&)>& visit) const;

    // One line of a laid-out page (a detail of a wrapping row: lines lines).
    struct Band {
        enum Kind { Title, Blank, PageHeader, GroupHeader, ColumnTitles, Detail } kind = Detail;
        QString text;     // title text, page header with number, group label and value
        QStringList cells; // detail cells
        int titleIndex = -1;
        int lines = 1;
    };
    using Page = QList<Band>;
    // The lines a row's cells take (at least 1).
    using RowLines = std::function<int(const QStringList& cells)>;
    // The pages for a page of linesPerPage lines (at least 8), handed to sink one by one
    // (number from 1); the number of pages. An empty list gives one page with the title. Without
    // rowLines every row takes one line; a row never takes more lines than an empty page holds.
    int Layout(int linesPerPage, const std::function<void(int number, const Page& page)>& sink, const RowLines& rowLines = {}) const;

private:
    TListRowSource m_source;
    QList<TListRow> m_rows;
};

// Courier New, or the system's fixed-pitch font when that is missing.
QFont FixedPitchFont();

// The HTML of a document shown on screen as it is to be printed: font sizes given in pixels
// (meant for a screen, tiny at a printer's resolution) become points, tables span the page.
QString PrintableHtml(const QTextDocument& document);

class TReport : public ITextPrinter {
public:
    TReport();
    ~TReport() override;
    TReport(const TReport&) = delete;
    TReport& operator=(const TReport&) = delete;

    // Text of an HTML document wraps between words only, never inside one.
    void AddHtml(const QString& html);
    void AddList(std::shared_ptr<const TListDocument> list);
    // The lines a page of a list holds on the device, and its pages laid out for it.
    static int ListLinesPerPage(QPagedPaintDevice& device);
    QList<TListDocument::Page> ListPages(int index, QPagedPaintDevice& device) const;
    // Lines shown exactly (blanks kept), wrapped only where a line is wider than the page. A font
    // without a size is printed at 10 points.
    void AddTextLines(const QStringList& lines, const QFont& font = FixedPitchFont());

    int DocumentCount() const { return int(m_documents.size()); }
    bool IsEmpty() const { return m_documents.empty(); }
    // The plain text of a document (tests and the HTML output of text documents).
    QString DocumentText(int index) const;

    // A4 portrait with 15 mm margins on the device (its resolution is kept).
    static void SetupPage(QPagedPaintDevice& device);
    // Pages the document takes on the device as it is set up.
    int PageCount(int index, QPagedPaintDevice& device) const;
    // Paints the document from the painter's current page on, a new page before every further
    // one; the painter is active on the device. Returns the number of pages painted.
    int PaintDocument(int index, QPainter& painter, QPagedPaintDevice& device) const;
    // Every document in one painter session, each from a new page (previews, PDF).
    int PaintAll(QPainter& painter, QPagedPaintDevice& device) const;
    // Every document as a print job of its own: beforeJob(index) may adjust the device (a file
    // name per job, for example), then a painter is opened, the document painted and the job
    // closed. Stops at a device that cannot be opened; returns the number of jobs printed.
    int PrintJobs(QPagedPaintDevice& device, const std::function<void(int)>& beforeJob = {}) const;

    // False when the file cannot be written.
    bool WritePdf(const QString& fileName) const;
    bool WriteHtml(const QString& fileName) const;
    QString ToHtml() const;

    // ITextPrinter: every job is one text document.
    bool beginJob(const QFont& font) override;
    void printLine(const QString& line) override;
    void endJob() override;

private:
    struct Document;
    std::unique_ptr<QTextDocument> layout(int index, QPagedPaintDevice& device) const;
    int paintList(const TListDocument& list, QPainter& painter, QPagedPaintDevice& device) const;

    std::vector<std::unique_ptr<Document>> m_documents;
    std::unique_ptr<Document> m_job;
};

} // namespace tav
