#pragma once
// Pages of a written PDF file, counted from its page objects ("/Type /Page"); -1 when the file
// cannot be read or is no PDF.
#include <QString>

namespace tav::test {
int PdfPageCount(const QString& fileName);
}
