/*
 * Collects HTML, banded lists and plain text lines as documents in one ordered store and turns
 * them into painted pages, a PDF, HTML or plain text. TListDocument::Layout cuts a list into pages
 * of bands and hands each to a callback; counting, inspecting and painting all use it with the
 * same row measuring, so their page breaks agree. HTML and text go through a QTextDocument
 * measured on the target device. The device's page must be set up before counting or painting,
 * because line counts and widths are taken from it.
 */
#include "foundation/report.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextOption>
#include <QTextTable>

namespace tav {

namespace {
constexpr int kDefaultPointSize = 10;
constexpr qreal kMarginMm = 15;

// The inner part of an HTML body, or the whole text when it has no body element.
QString bodyOf(const QString& html)
{
    // The match is greedy and runs to the last closing body tag; the dot option lets it cross line
    // breaks. Being static, the expression is compiled once.
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = body.match(html);
    return m.hasMatch() ? m.captured(1) : html;
}

// The font with a size in points: a font given in pixels depends on the screen.
QFont sized(QFont font)
{
    // Qt reports -1 as the point size of a font that was set in pixels, so such a font gets the
    // default of 10 points.
    if (font.pointSizeF() <= 0)
        font.setPointSize(kDefaultPointSize);
    return font;
}
} // namespace

// One entry of the report. The readers test list first, then html, and take anything else as text
// lines, so an entry fills the fields of one kind only.
struct TReport::Document {
    bool html = false;
    std::shared_ptr<const TListDocument> list;
    QString source;     // html
    QStringList lines;  // text
    QFont font;
};

// --- banded lists ----------------------------------------------------------------------------

void TListDocument::ForEachRow(const std::function<void(const TListRow&)>& visit) const
{
    // Rows from the source come before the stored ones. Counting, painting and exporting each run
    // through the rows again, so the source has to deliver the same rows on every call, or a page
    // count will not match the pages painted.
    if (m_source)
        m_source(visit);
    for (const TListRow& row : m_rows)
        visit(row);
}

// Fills a page band by band, keeping in used the lines taken so far, and passes it to sink when
// the next row does not fit. The page handed over is reused for the next one, so a sink that keeps
// it must copy it. A list without rows still gives one page, with its header and title but no
// column titles. Returns the number of pages.
int TListDocument::Layout(int linesPerPage, const std::function<void(int number, const Page& page)>& sink, const RowLines& rowLines) const
{
    // At least 8 lines, so that a page has room for rows: with groups, 2 lines go to the page
    // header and blank and 2 to the group header and column titles, which leaves 4.
    linesPerPage = std::max(linesPerPage, 8);
    int number = 0;
    int used = 0;
    Page page;
    auto startPage = [&]() {
        page.clear();
        ++number;
        Band header;
        header.kind = Band::PageHeader;
        header.text = pageHeader + QLatin1Char(' ') + QString::number(number);
        page << header << Band{Band::Blank, {}, {}, -1};
        if (number == 1 && !title.isEmpty()) {
            for (int i = 0; i < title.size(); ++i)
                page << Band{Band::Title, title[i].text, {}, i};
            page << Band{Band::Blank, {}, {}, -1};
        }
        // Every band placed so far is one line high, so the number of bands is the number of lines
        // used.
        used = int(page.size());
    };
    auto groupHeader = [&](const QString& value) {
        if (groups) {
            QString text = groupLabel;
            if (!value.isEmpty())
                text += (text.isEmpty() ? QString() : QStringLiteral("  ")) + value;
            page << Band{Band::GroupHeader, text, {}, -1};
            ++used;
        }
        page << Band{Band::ColumnTitles, {}, {}, -1};
        ++used;
    };
    const int headerLines = groups ? 2 : 1;
    // What a page holds below its header line, the blank and the row's headers.
    const int mostLines = std::max(1, linesPerPage - 2 - headerLines);

    startPage();
    bool started = false;
    QString current;
    ForEachRow([&](const TListRow& row) {
        // Only neighbouring rows are compared, so rows must arrive sorted by group; a group that
        // comes back later gets a new header.
        const bool change = groups && (!started || row.group != current);
        const bool titlesNeeded = change || (!groups && !started);
        const int lines = rowLines ? std::clamp(rowLines(row.cells), 1, mostLines) : 1;
        // The headers are counted together with the row, so they are never left alone at the foot
        // of a page. With 10 lines a page and 9 used, another row of the same group needs 1 and
        // fits, while the first row of a new group needs 3 and moves to the next page.
        const int need = (titlesNeeded ? headerLines : 0) + lines;
        if (used + need > linesPerPage) {
            sink(number, page);
            startPage();
            // When the group changes at the break, its header is written further down instead;
            // writing one here too would put the old group's header on the page with no rows under
            // it.
            if (!change)
                groupHeader(current); // the group goes on, or the column titles of a list without groups
        } else if (titlesNeeded && !change) {
            // Reached for the first row of a list without groups. It is an alternative to the page
            // break because the break has already written the column titles.
            groupHeader(current);
        }
        if (change)
            groupHeader(row.group);
        Band detail;
        detail.kind = Band::Detail;
        detail.cells = row.cells;
        detail.lines = lines;
        page << detail;
        used += lines;
        current = row.group;
        started = true;
    });
    sink(number, page);
    return number;
}

QFont FixedPitchFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFontInfo tells which font the system really picked for the request. If that one is not
    // fixed pitch, columns made of spaces would not line up, so the system's own fixed font is
    // taken.
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Set last, since the system font brings a size of its own.
    font.setPointSize(kDefaultPointSize);
    return font;
}

namespace {
// Points per pixel of a screen page (96 pixels an inch).
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

// Tables across the page: its margins are the page's own, and the cells keep a narrow gap to
// their borders, so the columns have room for their words.
constexpr qreal kCellPaddingPx = 3;
// Walks the frames recursively, so tables nested in cells or in other frames are widened too. A
// cell padding already below 3 pixels is kept.
void spanTables(QTextFrame* frame)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            QTextTableFormat format = table->format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setLeftMargin(0);
            format.setRightMargin(0);
            table->setFormat(format);
            for (int r = 0; r < table->rows(); ++r)
                for (int c = 0; c < table->columns(); ++c) {
                    QTextTableCell cell = table->cellAt(r, c);
                    // For a position covered by a span, cellAt returns the spanning cell, whose
                    // row and column are those of its top left corner.
                    if (cell.row() != r || cell.column() != c)
                        continue; // a spanned cell is set once
                    QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
                    cellFormat.setLeftPadding(std::min(cellFormat.leftPadding(), kCellPaddingPx));
                    cellFormat.setRightPadding(std::min(cellFormat.rightPadding(), kCellPaddingPx));
                    cell.setFormat(cellFormat);
                }
        }
        spanTables(child);
    }
}
} // namespace

// Works on a clone, so the document on the screen keeps its formats. Pixel sizes become points at
// 96 pixels an inch: 16 pixels give 12 points.
QString PrintableHtml(const QTextDocument& document)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    QTextCursor cursor(copy.get());
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        // A heading would take its size from its level again once the HTML is read back: it
        // becomes a paragraph that keeps the size and weight its text was given.
        if (QTextBlockFormat heading = block.blockFormat(); heading.headingLevel() > 0) {
            heading.setHeadingLevel(0);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(heading);
        }
        // The block's fragments are read first: a changed format may split or merge them.
        struct Sized {
            int position, length;
            QTextCharFormat format;
        };
        QList<Sized> sized;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::FontPixelSize))
                continue;
            const int pixels = format.intProperty(QTextFormat::FontPixelSize);
            format.clearProperty(QTextFormat::FontPixelSize);
            // The relative size goes as well, leaving the point size as the only one in the
            // format.
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setFontPointSize(pixels * kPointsPerPixel);
            sized.append({fragment.position(), fragment.length(), format});
        }
        for (const Sized& f : sized) {
            // Positions collected earlier still hold here, because changing a format moves no
            // characters.
            cursor.setPosition(f.position);
            cursor.setPosition(f.position + f.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(f.format);
        }
    }
    spanTables(copy->rootFrame());
    return copy->toHtml();
}

// Constructor and destructor are defined here, where Document is a complete type, as destroying it
// through a unique_ptr requires.
TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::AddHtml(const QString& html)
{
    auto doc = std::make_unique<Document>();
    doc->html = true;
    doc->source = html;
    m_documents.push_back(std::move(doc));
}

// The list is shared, not copied, and its rows are read only when the report is counted, painted
// or exported. Whatever a row source refers to must still exist then.
void TReport::AddList(std::shared_ptr<const TListDocument> list)
{
    auto doc = std::make_unique<Document>();
    doc->list = std::move(list);
    m_documents.push_back(std::move(doc));
}

namespace {
QFont listFont(bool bold = false, bool underline = false, int pointSize = kDefaultPointSize)
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}
} // namespace

// A line takes 1.25 times the line spacing of the list font as measured on the device. With a
// height of 3030 units and a spacing of 48, a line takes 60 and 50 whole lines fit.
int TReport::ListLinesPerPage(QPagedPaintDevice& device)
{
    const QFontMetricsF metrics(listFont(), &device);
    return int(device.height() / (metrics.lineSpacing() * 1.25));
}

namespace {

// Device units per millimetre of the page's printable width.
qreal unitsPerMm(QPagedPaintDevice& device)
{
    const qreal pageWidthMm = device.pageLayout().paintRect(QPageLayout::Millimeter).width();
    // The fallback of 180 mm is the width of A4, 210 mm, less the two margins of 15 mm.
    return device.width() / (pageWidthMm > 0 ? pageWidthMm : 180.0);
}

// The room a cell's text has in its column, the gap to the next column taken off.
constexpr qreal kCellGapMm = 1.5;
qreal cellWidth(const TListColumn& column, qreal perMm) { return (column.widthMm - kCellGapMm) * perMm; }

// The lines of a wrapping cell: broken at word boundaries, inside a word where one word is wider
// than the column.
QStringList wrappedLines(const QString& text, const QFont& font, QPaintDevice* device, qreal width)
{
    // Text that fits is returned without a layout, which spares most short cells the cost. An
    // empty text takes this path too and counts as one line.
    if (QFontMetricsF(font, device).horizontalAdvance(text) <= width)
        return {text};
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line has no extent until its width is set, so the width must come before textStart
        // and textLength are read. Trimming drops the space at which the line was broken.
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// The lines a row takes on the device: one, or the most lines of its wrapping cells.
TListDocument::RowLines rowLinesOn(const TListDocument& list, QPagedPaintDevice& device)
{
    bool wraps = false;
    for (const TListColumn& col : list.columns)
        wraps = wraps || col.wrap;
    // With no wrapping column the function stays empty, and Layout then counts one line for each
    // row without measuring.
    if (!wraps)
        return {};
    const qreal perMm = unitsPerMm(device);
    // The function holds references to the list and the device and must not outlive either. It
    // measures with the same font and width that paintList uses for detail rows; if they differed,
    // rows would be cut or leave gaps.
    return [&list, &device, perMm](const QStringList& cells) {
        int lines = 1;
        for (int c = 0; c < list.columns.size(); ++c)
            if (list.columns[c].wrap)
                lines = std::max(lines, int(wrappedLines(cells.value(c), listFont(), &device, cellWidth(list.columns[c], perMm)).size()));
        return lines;
    };
}

} // namespace

// Gives the pages as bands, without painting, broken as they would be on this device. A document
// that is not a list gives an empty result.
QList<TListDocument::Page> TReport::ListPages(int index, QPagedPaintDevice& device) const
{
    QList<TListDocument::Page> pages;
    const Document& d = *m_documents.at(size_t(index));
    if (d.list)
        d.list->Layout(ListLinesPerPage(device), [&](int, const TListDocument::Page& page) { pages << page; }, rowLinesOn(*d.list, device));
    return pages;
}

// Paints from the top of the current page and starts a new one before every page but the first, so
// a caller with something already on the page must call newPage itself.
int TReport::paintList(const TListDocument& list, QPainter& painter, QPagedPaintDevice& device) const
{
    // The height is divided by the whole number of lines, so the remainder is spread over them:
    // 3030 units and 50 lines give 60.6 each.
    const qreal lineHeight = device.height() / qreal(ListLinesPerPage(device));
    const qreal perMm = unitsPerMm(device);
    auto drawCells = [&](qreal y, const QStringList& cells, const QFont& font, int lines) {
        painter.setFont(font);
        qreal x = 0;
        for (int c = 0; c < list.columns.size(); ++c) {
            const TListColumn& col = list.columns[c];
            const qreal w = cellWidth(col, perMm);
            QStringList shown = col.wrap ? wrappedLines(cells.value(c), font, &device, w) : QStringList{cells.value(c)};
            // What does not fit in the row's lines is cut.
            if (shown.size() > lines) {
                shown[lines - 1] = QStringList(shown.mid(lines - 1)).join(QLatin1Char(' '));
                shown = shown.mid(0, lines);
            }
            for (int l = 0; l < shown.size(); ++l)
                painter.drawText(QRectF(x, y + l * lineHeight, w, lineHeight), int(col.alignment | Qt::AlignVCenter),
                                 painter.fontMetrics().elidedText(shown[l], Qt::ElideRight, int(w)));
            // The step is the full column width, while the text was given the width less the gap;
            // that difference keeps neighbouring columns apart.
            x += col.widthMm * perMm;
        }
    };
    QStringList titles;
    for (const TListColumn& col : list.columns)
        titles << col.title;
    return list.Layout(ListLinesPerPage(device), [&](int number, const TListDocument::Page& page) {
        if (number > 1)
            device.newPage();
        qreal y = 0;
        for (const TListDocument::Band& band : page) {
            switch (band.kind) {
            case TListDocument::Band::PageHeader:
                // The page title and the page number share this one band, at the left and the
                // right, because Layout counts a single line for it.
                if (!list.pageTitle.isEmpty()) {
                    painter.setFont(listFont(true, false, 12));
                    painter.drawText(QRectF(0, y, device.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                     list.pageTitle);
                }
                painter.setFont(listFont());
                painter.drawText(QRectF(0, y, device.width(), lineHeight), Qt::AlignRight | Qt::AlignVCenter, band.text);
                break;
            case TListDocument::Band::Title: {
                const TListTitleLine& t = list.title[band.titleIndex];
                painter.setFont(listFont(t.bold, t.underline, t.large ? 14 : kDefaultPointSize));
                painter.drawText(QRectF(0, y, device.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, band.text);
                break;
            }
            case TListDocument::Band::GroupHeader:
                painter.setFont(listFont(true));
                painter.drawText(QRectF(0, y, device.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, band.text);
                break;
            case TListDocument::Band::ColumnTitles:
                drawCells(y, titles, listFont(true), 1);
                painter.drawLine(QPointF(0, y + lineHeight * 0.95), QPointF(device.width(), y + lineHeight * 0.95));
                break;
            case TListDocument::Band::Detail:
                drawCells(y, band.cells, listFont(), band.lines);
                break;
            case TListDocument::Band::Blank:
                break;
            }
            // This must advance by what Layout counted: a detail row by its own lines, any other
            // band by one. Otherwise the last rows would run off the page.
            y += lineHeight * (band.kind == TListDocument::Band::Detail ? band.lines : 1);
        }
    }, rowLinesOn(list, device));
}

void TReport::AddTextLines(const QStringList& lines, const QFont& font)
{
    auto doc = std::make_unique<Document>();
    doc->lines = lines;
    doc->font = sized(font);
    m_documents.push_back(std::move(doc));
}

QString TReport::DocumentText(int index) const
{
    const Document& d = *m_documents.at(size_t(index));
    if (d.list) {
        QStringList lines;
        if (!d.list->pageTitle.isEmpty())
            lines << d.list->pageTitle;
        for (const TListTitleLine& t : d.list->title)
            lines << t.text;
        // Each row becomes its group and its cells separated by tabs; the group field is there
        // even when it is empty. Page headers and column titles are left out.
        d.list->ForEachRow([&](const TListRow& row) { lines << row.group + QLatin1Char('\t') + row.cells.join(QLatin1Char('\t')); });
        return lines.join(QLatin1Char('\n'));
    }
    if (!d.html)
        return d.lines.join(QLatin1Char('\n'));
    QTextDocument doc;
    doc.setHtml(d.source);
    return doc.toPlainText();
}

void TReport::SetupPage(QPagedPaintDevice& device)
{
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
}

// Makes the document that both PageCount and PaintDocument use, so they see the same page breaks.
// The result refers to the device, which must outlive it.
std::unique_ptr<QTextDocument> TReport::layout(int index, QPagedPaintDevice& device) const
{
    const Document& d = *m_documents.at(size_t(index));
    auto doc = std::make_unique<QTextDocument>();
    // Measured at the device's resolution, so what is laid out is what is painted.
    doc->documentLayout()->setPaintDevice(&device);
    // The device's page layout already has the margins; the document's own would add to them.
    doc->setDocumentMargin(0);
    if (d.html) {
        QFont font = doc->defaultFont();
        font.setPointSize(kDefaultPointSize);
        doc->setDefaultFont(font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        doc->setDefaultTextOption(option);
        doc->setHtml(d.source);
    } else {
        doc->setDefaultFont(d.font);
        QTextOption option;
        // Text lines may also break inside a word, so a long unbroken line stays within the page.
        // HTML above breaks between words only.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc->setDefaultTextOption(option);
        doc->setPlainText(d.lines.join(QLatin1Char('\n')));
    }
    doc->setPageSize(QSizeF(device.width(), device.height()));
    return doc;
}

int TReport::PageCount(int index, QPagedPaintDevice& device) const
{
    // Runs the full layout with a sink that ignores the pages; the measuring function is the one
    // used for painting, so the count is the same.
    if (const auto& list = m_documents.at(size_t(index))->list)
        return list->Layout(ListLinesPerPage(device), [](int, const TListDocument::Page&) {}, rowLinesOn(*list, device));
    return layout(index, device)->pageCount();
}

int TReport::PaintDocument(int index, QPainter& painter, QPagedPaintDevice& device) const
{
    if (const auto& list = m_documents.at(size_t(index))->list)
        return paintList(*list, painter, device);
    const std::unique_ptr<QTextDocument> doc = layout(index, device);
    const QSizeF page = doc->pageSize();
    const int pages = doc->pageCount();
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device.newPage();
        painter.save();
        // The pages lie below each other in the document, so the painter is shifted up to bring
        // page p to the top. With a height of 3000, page index 2 covers 6000 to 9000 and is moved
        // up by 6000. The save and restore around it keep the shifts from adding up.
        painter.translate(0, -p * page.height());
        doc->drawContents(&painter, QRectF(0, p * page.height(), page.width(), page.height()));
        painter.restore();
    }
    return pages;
}

int TReport::PaintAll(QPainter& painter, QPagedPaintDevice& device) const
{
    int pages = 0;
    for (int i = 0; i < DocumentCount(); ++i) {
        // PaintDocument starts no page for its own first one, so the break between two documents
        // is made here. A report without documents paints nothing and gives 0.
        if (i > 0)
            device.newPage();
        pages += PaintDocument(i, painter, device);
    }
    return pages;
}

// Gives each document its own painter, so that each begin and end makes a separate job. Returns
// how many documents were painted: if the third cannot begin, the result is 2, although beforeJob
// has been called for it.
int TReport::PrintJobs(QPagedPaintDevice& device, const std::function<void(int)>& beforeJob) const
{
    for (int i = 0; i < DocumentCount(); ++i) {
        // Called while no painter is active, so it can still change settings of the device that
        // are fixed once painting begins.
        if (beforeJob)
            beforeJob(i);
        QPainter painter;
        if (!painter.begin(&device))
            return i;
        PaintDocument(i, painter, device);
        painter.end();
    }
    return DocumentCount();
}

bool TReport::WritePdf(const QString& fileName) const
{
    QPdfWriter writer(fileName);
    // Resolution and page are set before the painter begins, so the first page has them too. At
    // 300 dots an inch, the printable 180 mm are about 2126 units wide.
    writer.setResolution(300);
    SetupPage(writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    PaintAll(painter, writer);
    return painter.end();
}

namespace {
// A list as one table: title lines, then per group its header row, the column titles and rows.
QString listHtml(const TListDocument& list)
{
    QString html;
    if (!list.pageTitle.isEmpty())
        html += QStringLiteral("<h3>") + list.pageTitle.toHtmlEscaped() + QStringLiteral("</h3>\n");
    for (const TListTitleLine& t : list.title) {
        QString text = t.text.toHtmlEscaped();
        if (t.bold)
            text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        if (t.underline)
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
        html += QStringLiteral("<p>") + text + QStringLiteral("</p>\n");
    }
    QString titles = QStringLiteral("<tr>");
    for (const TListColumn& col : list.columns)
        titles += QStringLiteral("<th>") + col.title.toHtmlEscaped() + QStringLiteral("</th>");
    titles += QStringLiteral("</tr>\n");
    html += QStringLiteral("<table>\n");
    bool started = false;
    QString current;
    list.ForEachRow([&](const TListRow& row) {
        // Column titles come once in a list without groups, and again under every group header in
        // a list with groups. A list without rows gets an empty table.
        if (!started || (list.groups && row.group != current)) {
            // Label and group go into one arg call, which replaces both places in a single pass,
            // so a "%3" inside the label stays as it is.
            if (list.groups)
                html += QStringLiteral("<tr><th colspan=\"%1\">%2  %3</th></tr>\n")
                            .arg(list.columns.size())
                            .arg(list.groupLabel.toHtmlEscaped(), row.group.toHtmlEscaped());
            html += titles;
        }
        html += QStringLiteral("<tr>");
        for (const QString& cell : row.cells)
            html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
        current = row.group;
        started = true;
    });
    html += QStringLiteral("</table>");
    return html;
}
} // namespace

QString TReport::ToHtml() const
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n<body>\n");
    for (int i = 0; i < DocumentCount(); ++i) {
        const Document& d = *m_documents.at(size_t(i));
        // Every document but the first asks for a page break, so a printed HTML file starts each
        // on a new page.
        html += i == 0 ? QStringLiteral("<div>\n") : QStringLiteral("<div style=\"page-break-before: always\">\n");
        // HTML sources lose their outer elements, since this page already has its own. Text is
        // escaped and keeps its line breaks.
        if (d.list)
            html += listHtml(*d.list);
        else if (d.html)
            html += bodyOf(d.source);
        else
            html += QStringLiteral("<pre style=\"font-family: '%1', monospace\">%2</pre>")
                        .arg(d.font.family().toHtmlEscaped(), d.lines.join(QLatin1Char('\n')).toHtmlEscaped());
        html += QStringLiteral("\n</div>\n");
    }
    html += QStringLiteral("</body>\n</html>\n");
    return html;
}

bool TReport::WriteHtml(const QString& fileName) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(ToHtml().toUtf8());
    // QSaveFile writes to a temporary file and replaces the target only here. An earlier failed
    // write makes commit return false, so the result of write needs no check, and the old file
    // then stays as it was.
    return file.commit();
}

// Opens a text document that is filled line by line. It joins the report only at endJob, so
// exports made before then do not contain it. A job still open is dropped together with its lines.
bool TReport::beginJob(const QFont& font)
{
    m_job = std::make_unique<Document>();
    m_job->font = sized(font);
    return true;
}

void TReport::printLine(const QString& line)
{
    // Lines printed while no job is open are ignored.
    if (m_job)
        m_job->lines << line;
}

void TReport::endJob()
{
    // The move leaves m_job empty, so a second call adds nothing. A job without lines still
    // becomes a document.
    if (m_job)
        m_documents.push_back(std::move(m_job));
}

} // namespace tav
