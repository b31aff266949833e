#include "foundation/report.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextOption>

namespace tav {

namespace {
constexpr int kDefaultPointSize = 10;
constexpr qreal kMarginMm = 15;

// The inner part of an HTML body, or the whole text when it has no body element.
QString bodyOf(const QString& html)
{
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = body.match(html);
    return m.hasMatch() ? m.captured(1) : html;
}

// The font with a size in points: a font given in pixels depends on the screen.
QFont sized(QFont font)
{
    if (font.pointSizeF() <= 0)
        font.setPointSize(kDefaultPointSize);
    return font;
}
} // namespace

struct TReport::Document {
    bool html = false;
    QString source;     // html
    QStringList lines;  // text
    QFont font;
};

QFont FixedPitchFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(kDefaultPointSize);
    return font;
}

TReport::TReport() = default;
TReport::~TReport() = default;

void TReport::AddHtml(const QString& html)
{
    auto doc = std::make_unique<Document>();
    doc->html = true;
    doc->source = html;
    m_documents.push_back(std::move(doc));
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

std::unique_ptr<QTextDocument> TReport::layout(int index, QPagedPaintDevice& device) const
{
    const Document& d = *m_documents.at(size_t(index));
    auto doc = std::make_unique<QTextDocument>();
    // Measured at the device's resolution, so what is laid out is what is painted.
    doc->documentLayout()->setPaintDevice(&device);
    doc->setDocumentMargin(0);
    if (d.html) {
        QFont font = doc->defaultFont();
        font.setPointSize(kDefaultPointSize);
        doc->setDefaultFont(font);
        doc->setHtml(d.source);
    } else {
        doc->setDefaultFont(d.font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        doc->setDefaultTextOption(option);
        doc->setPlainText(d.lines.join(QLatin1Char('\n')));
    }
    doc->setPageSize(QSizeF(device.width(), device.height()));
    return doc;
}

int TReport::PageCount(int index, QPagedPaintDevice& device) const
{
    return layout(index, device)->pageCount();
}

int TReport::PaintDocument(int index, QPainter& painter, QPagedPaintDevice& device) const
{
    const std::unique_ptr<QTextDocument> doc = layout(index, device);
    const QSizeF page = doc->pageSize();
    const int pages = doc->pageCount();
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device.newPage();
        painter.save();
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
        if (i > 0)
            device.newPage();
        pages += PaintDocument(i, painter, device);
    }
    return pages;
}

int TReport::PrintJobs(QPagedPaintDevice& device, const std::function<void(int)>& beforeJob) const
{
    for (int i = 0; i < DocumentCount(); ++i) {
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
    writer.setResolution(300);
    SetupPage(writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    PaintAll(painter, writer);
    return painter.end();
}

QString TReport::ToHtml() const
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n<body>\n");
    for (int i = 0; i < DocumentCount(); ++i) {
        const Document& d = *m_documents.at(size_t(i));
        html += i == 0 ? QStringLiteral("<div>\n") : QStringLiteral("<div style=\"page-break-before: always\">\n");
        if (d.html)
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
    return file.commit();
}

bool TReport::beginJob(const QFont& font)
{
    m_job = std::make_unique<Document>();
    m_job->font = sized(font);
    return true;
}

void TReport::printLine(const QString& line)
{
    if (m_job)
        m_job->lines << line;
}

void TReport::endJob()
{
    if (m_job)
        m_documents.push_back(std::move(m_job));
}

} // namespace tav
