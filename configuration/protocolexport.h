#pragma once
// The result of an event protocol query as HTML pages of 1000 records (data folder,
// print000.html, print001.html, ...) and as one spreadsheet in the XML Spreadsheet 2003 format
// (reports folder, PrintExcel.xml). Both read the query from its first row, one row at a time.
// Files are CP1252 text with CR LF line ends.
#include "configuration/protocolquery.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace tav {

constexpr int ProtocolRecordsPerPage = 1000;
extern const QString ProtocolExcelFileName; // "PrintExcel.xml"

// Line names by (zelid, lineno), read once from "select distinct zelid,lineno,linename from tblline".
using TLineNames = QHash<QPair<QString, int>, QString>;
TLineNames ReadLineNames();

// The file of page n: "print" + n with three digits + ".html".
QString ProtocolPageName(int page);
// The spreadsheet's path in the reports folder.
QString ProtocolExcelPath();

// Text for the pages: &, < and > escaped, control characters XML does not allow dropped.
QString HtmlText(const QString& text);
// Text for the spreadsheet: escaped by XmlEscape, every other character above 127 as a numeric
// reference, control characters XML does not allow dropped.
QString XmlAsciiText(const QString& text);

enum class TProtocolWrite { Written, NoData, Failed };

// The pages of a writing in progress as the preview shows them, so the operator reads the first
// page while the others are still written. A page is there once its file is complete, in page
// order. After every record the writer takes a turn: the viewer is called when a page was added
// since the last call or the turn interval has passed (it lets the window answer the operator), and
// the writer goes on unless the viewer stopped it. Without a stop every page is written; a stop
// ends the writing after the current record with the open page closed as a complete file.
class TProtocolPages {
public:
    static constexpr int DefaultTurnMs = 50;
    explicit TProtocolPages(int turnMs = DefaultTurnMs) : m_turnMs(turnMs) {}

    // Called on the writer's turns and once more when the writing has ended.
    std::function<void()> onTurn;

    // Writer side.
    void PageWritten(const QString& path);
    bool Turn(); // false: stop writing
    void Finish(TProtocolWrite result);

    // Viewer side.
    const QStringList& Pages() const { return m_pages; }
    bool Finished() const { return m_finished; }
    TProtocolWrite Result() const { return m_result; } // once finished
    void Stop() { m_stopped = true; }
    bool Stopped() const { return m_stopped; }

private:
    void call();
    const int m_turnMs;
    QStringList m_pages;
    qsizetype m_pagesCalled = 0;
    QElapsedTimer m_sinceCall;
    bool m_finished = false;
    bool m_stopped = false;
    TProtocolWrite m_result = TProtocolWrite::NoData;
};

// Deletes the pages an earlier run left in the data folder (only "print" + digits + ".html"),
// then writes the pages with progress in the info window. pages receives the written paths in
// page order. A file that cannot be deleted or created is warned ("Kann Datei % nicht
// öffnen.|%"): Failed. No record, or a read error (traced): NoData.
TProtocolWrite WriteProtocolHtml(const TProtocolQuery& query, const TLineNames& lines, QStringList* pages = nullptr);
// The same, handing every page to pages as soon as its file is complete and ending early when the
// viewer stops it (the pages written so far are complete; the result is then Written).
TProtocolWrite WriteProtocolPages(const TProtocolQuery& query, const TLineNames& lines, TProtocolPages& pages);

// Writes PrintExcel.xml (replacing only that file of the reports folder); Failed after the
// warning of a file that cannot be replaced or written.
TProtocolWrite WriteProtocolExcel(const TProtocolQuery& query, const TLineNames& lines);
// "Speichern": the spreadsheet written, then the question whether to open it; on yes the file is
// opened with the desktop's program for it. True when the file was written.
bool ExportProtocolExcel(const TProtocolQuery& query, const TLineNames& lines);

} // namespace tav
