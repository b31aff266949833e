#pragma once
// A written PDF file looked at as a reader would: its pages, its text and where each word stands.
#include <QList>
#include <QRectF>
#include <QString>

namespace tav::test {

// Pages counted from the page objects ("/Type /Page"); -1 when the file cannot be read or is no
// PDF.
int PdfPageCount(const QString& fileName);

// The text of the pages (pdftotext, the layout kept; page 0: every page); empty when the file
// cannot be read or pdftotext is missing.
QString PdfText(const QString& fileName, int page = 0);

// The words of a PDF file with their boxes in points from the page's top left (pdftotext -bbox);
// the box's height is about the font size.
struct PdfWord {
    int page = 0; // from 1
    QString text;
    QRectF box;
};
struct PdfWords {
    bool ok = false; // false: pdftotext missing or the file unreadable
    QSizeF pageSize; // of the first page, in points
    QList<PdfWord> words;
};
PdfWords ReadPdfWords(const QString& fileName);

} // namespace tav::test
