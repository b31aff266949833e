#pragma once
// The result of an event protocol query as HTML pages of 1000 records (data folder,
// print000.html, print001.html, ...) and as one spreadsheet in the XML Spreadsheet 2003 format
// (reports folder, PrintExcel.xml). Both read the query from its first row, one row at a time.
// Files are CP1252 text with CR LF line ends.
#include "configuration/protocolquery.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>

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

// Deletes the pages an earlier run left in the data folder (only "print" + digits + ".html"),
// then writes the pages with progress in the info window. pages receives the written paths in
// page order. A file that cannot be deleted or created is warned ("Kann Datei % nicht
// öffnen.|%"): Failed. No record, or a read error (traced): NoData.
TProtocolWrite WriteProtocolHtml(const TProtocolQuery& query, const TLineNames& lines, QStringList* pages = nullptr);

// Writes PrintExcel.xml (replacing only that file of the reports folder); Failed after the
// warning of a file that cannot be replaced or written.
TProtocolWrite WriteProtocolExcel(const TProtocolQuery& query, const TLineNames& lines);
// "Speichern": the spreadsheet written, then the question whether to open it; on yes the file is
// opened with the desktop's program for it. True when the file was written.
bool ExportProtocolExcel(const TProtocolQuery& query, const TLineNames& lines);

} // namespace tav
