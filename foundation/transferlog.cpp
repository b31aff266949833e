/*
 * Collects the message lines of a transfer, and shows, reads and prints lists of text lines.
 * TProtokoll gathers translated lines and reports once, when it is destroyed. Lines to be shown
 * pass through ShowTextLines, which gives them to the registered viewer or, without one, to the
 * debug trace. The viewer pointer is the only state shared between calls.
 */
#include "foundation/transferlog.h"

#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/translate.h"

#include <QFile>
#include <QStringDecoder>
#include <atomic>

namespace tav {
namespace {
// Not owned: nothing here deletes the viewer, so it must be replaced or set to null before it is
// destroyed. The atomic protects the pointer, not the object.
std::atomic<ITextViewer*> g_viewer{nullptr};

QString messageLine(const QString& templ, const QString& args)
{
    return ExpandMessage(TranslateText(templ), args, false);
}
} // namespace

QString ErrorBannerLine()
{
    // 33 + 6 + 34 characters make 73 before translation, as wide as the closing line.
    return TranslateText(QString(33, QLatin1Char('*')) + QStringLiteral("FEHLER") + QString(34, QLatin1Char('*')));
}

QString ErrorClosingLine()
{
    return TranslateText(QString(73, QLatin1Char('*')));
}

TProtokoll::~TProtokoll()
{
    // After an error-free run the collected lines are dropped and only the short message appears.
    if (m_errorFree)
        ShowInfo(QStringLiteral("Übertragung fehlerfrei abgeschlossen"));
    else
        ShowTextLines(m_lines);
}

void TProtokoll::AddLine(const QString& templ, const QString& args)
{
    m_lines.append(messageLine(templ, args));
}

void TProtokoll::AddError(const QString& templ, const QString& args)
{
    m_lines.append(QString());
    m_lines.append(ErrorBannerLine());
    m_lines.append(messageLine(templ, args));
    m_lines.append(ErrorClosingLine());
    m_lines.append(QString());
    m_errorFree = false;
}

void SetTextViewer(ITextViewer* viewer)
{
    g_viewer = viewer;
}

ITextViewer* GetTextViewer()
{
    return g_viewer;
}

void ShowTextLines(const QStringList& lines)
{
    // Loaded once, so that the test and the call use the same pointer even if another thread
    // changes it in between.
    if (ITextViewer* viewer = g_viewer.load()) {
        viewer->showLines(lines);
        return;
    }
    for (const QString& line : lines)
        DebugTrace(QStringLiteral("%"), line);
}

bool ReadTextFileLines(const QString& fileName, QStringList& lines)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // A single invalid UTF-8 sequence makes the whole file be decoded again as CP1252 from the raw
    // bytes.
    if (utf8.hasError())
        text = FromCp1252(bytes);
    // The pairs must go first; otherwise "\r\n" would become two line breaks and add an empty
    // line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

void ShowTextFile(const QString& fileName)
{
    QStringList lines;
    if (!ReadTextFileLines(fileName, lines)) {
        ShowWarning(QStringLiteral("Kann Datei % nicht öffnen"), fileName);
        return;
    }
    ShowTextLines(lines);
}

// Returns the number of jobs begun, 0 if the first could not start. A line holding only a form
// feed separates jobs: "A", "\f", "B" give 2.
int PrintTextLines(const QStringList& lines, const QFont& font, ITextPrinter& printer)
{
    if (!printer.beginJob(font))
        return 0;
    int jobs = 1;
    for (const QString& line : lines) {
        if (line == QStringLiteral("\f")) {
            printer.endJob();
            // The previous job is already ended here, so nothing is left open on this return.
            if (!printer.beginJob(font))
                return jobs;
            ++jobs;
            continue;
        }
        printer.printLine(QStringLiteral("    ") + line);
    }
    printer.endJob();
    return jobs;
}

} // namespace tav
