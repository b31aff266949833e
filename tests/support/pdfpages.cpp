/*
 * Examines a finished PDF in two independent ways. The page count comes from searching the raw
 * bytes, so it needs no outside tool, while the text and the word boxes come from running
 * pdftotext and reading its standard output. A missing tool, a timeout and a failed run all arrive
 * as empty output.
 */
#include "tests/support/pdfpages.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace tav::test {

int PdfPageCount(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    if (!data.startsWith("%PDF-"))
        return -1;
    // The lookahead keeps page tree nodes out: "/Type /Page /Parent" counts, "/Type /Pages" does
    // not.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![A-Za-z])"));
    return int(QString::fromLatin1(data).count(page));
}

namespace {
// pdftotext's standard output for the arguments; empty when it is missing or failed.
QByteArray pdftotext(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (program.isEmpty())
        return {};
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}
} // namespace

QString PdfText(const QString& fileName, int page)
{
    QStringList arguments{QStringLiteral("-layout")};
    // Page 3 becomes "-f 3 -l 3"; zero or a negative number sets no range, so the whole document
    // is converted.
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return QString::fromUtf8(pdftotext(arguments << fileName << QStringLiteral("-")));
}

PdfWords ReadPdfWords(const QString& fileName)
{
    PdfWords result;
    const QByteArray xhtml = pdftotext({QStringLiteral("-bbox"), fileName, QStringLiteral("-")});
    if (xhtml.isEmpty())
        return result;
    QXmlStreamReader xml(xhtml);
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        const auto number = [&](const char* name) { return a.value(QLatin1String(name)).toDouble(); };
        if (xml.name() == QLatin1String("page")) {
            // Every page start raises the counter, so the words that follow carry its number,
            // counted from 1.
            if (++page == 1)
                result.pageSize = QSizeF(number("width"), number("height"));
        } else if (xml.name() == QLatin1String("word")) {
            const QRectF box(QPointF(number("xMin"), number("yMin")), QPointF(number("xMax"), number("yMax")));
            result.words << PdfWord{page, xml.readElementText(), box};
        }
    }
    // A page without words is still ok; broken XML is not, though words read before the error stay
    // in the list.
    result.ok = !xml.hasError() && page > 0;
    return result;
}

} // namespace tav::test
