/*
 * Writes the rows of a protocol query to disk, either as a series of HTML pages or as one XML
 * spreadsheet. Both writers pull rows through query.ForEach, turn each into a TRecord and send
 * text through a TLineFile, which encodes, buffers and remembers write errors until it is closed.
 * The page writer first clears the pages of an earlier run, then reports each finished file to a
 * TProtocolPages and asks it after a record whether to go on. Line names come from a table that
 * the caller reads beforehand with ReadLineNames. Failures are shown as warnings and returned as a
 * TProtocolWrite; database errors thrown while reading are caught in the writers.
 */
#include "configuration/protocolexport.h"

#include "foundation/cmdline.h"
#include "foundation/datehelpers.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/shareddialogs.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>

namespace tav {

const QString ProtocolExcelFileName = QStringLiteral("PrintExcel.xml");

namespace {

// Takes two values that are passed as one string joined by '|': first the path, then the reason.
const QString kCannotOpen = QStringLiteral("Kann Datei % nicht öffnen.|%");
// The reason shown when a folder function returned an empty path, so that no QFile exists whose
// error text could be used.
const QString kNoFolder = QStringLiteral("No such directory");

// One record of the query as both writers need it.
struct TRecord {
    QString zelid;
    QString persid;
    // The persid of the joined tblkey row, in contrast to persid above, which the protocol row
    // itself holds.
    QString pid;
    QString firstname;
    QString lastname;
    QString remark;
    QString actionfield;
    TDateTime datefield;
    int linie = 0;
    // Keeps a null keytype apart from 0: null is shown as "---", while 0 is a real type shown as
    // "Key".
    bool hasKey = false;
    int keytype = 0;
};

QString field(TTavDataSet& row, const char* name)
{
    // A column the result does not have reads as empty text instead of failing.
    TTavField* f = row.FindField(QString::fromLatin1(name));
    return f ? f->AsString() : QString();
}

TRecord recordOf(TTavDataSet& row)
{
    TRecord r;
    r.zelid = field(row, "zelid");
    r.persid = field(row, "persid");
    r.pid = field(row, "pid");
    r.firstname = field(row, "firstname");
    r.lastname = field(row, "lastname");
    r.remark = field(row, "remark");
    r.actionfield = field(row, "actionfield");
    // datefield, linie and keytype are read without the missing-column check that field makes, so
    // the statement has to select all three.
    r.datefield = row.FieldByName(QStringLiteral("datefield")).AsDateTime();
    r.linie = row.FieldByName(QStringLiteral("linie")).AsInteger();
    const TTavField& key = row.FieldByName(QStringLiteral("keytype"));
    // The key table is joined with a left join, so a protocol row without a matching key arrives
    // here with a null keytype.
    r.hasKey = !key.IsNull();
    r.keytype = r.hasKey ? key.AsInteger() : 0;
    return r;
}

// persid; else the key's owner in double quotation marks; else empty.
QString personText(const TRecord& r)
{
    if (!r.persid.isEmpty())
        return r.persid;
    // The quotation marks tell the reader that the person was found through the key and was not
    // stored in the protocol row.
    if (!r.pid.isEmpty())
        return QLatin1Char('"') + r.pid + QLatin1Char('"');
    return QString();
}

QString keyTypeText(const TRecord& r)
{
    if (!r.hasKey)
        return QStringLiteral("---");
    return TranslateText(r.keytype != 0 ? QStringLiteral("Code") : QStringLiteral("Key"));
}

// A pair that is not in the table gives an empty name, so the cell stays blank and the record is
// still written.
QString lineName(const TLineNames& lines, const TRecord& r) { return lines.value(qMakePair(r.zelid, r.linie)); }

// A text file of CP1252 lines ended by CR LF.
class TLineFile {
public:
    // Only stores the path. The caller has to call open and check its result before the first
    // line.
    explicit TLineFile(const QString& path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    void line(const QString& text)
    {
        m_buffer += ToCp1252(text);
        m_buffer += "\r\n";
        // Collects about 64 KiB before writing, so a large protocol needs few write calls and the
        // buffer stays small. The rest below that limit reaches the file through close.
        if (m_buffer.size() > 1 << 16)
            flush();
    }
    // False when anything could not be written.
    bool close()
    {
        // The last lines are usually still in the buffer here and have to be written before the
        // file is closed.
        flush();
        m_file.close();
        // Both tests are needed: m_ok remembers a short write from any earlier flush, and the
        // file's own error state covers what fails during closing.
        return m_ok && m_file.error() == QFileDevice::NoError;
    }
    QString errorString() const { return m_file.errorString(); }

private:
    void flush()
    {
        // write returns the number of bytes taken or -1, so one comparison catches a full disk as
        // well as a plain error. Writing goes on after a failure, and the caller learns of it from
        // close.
        if (!m_buffer.isEmpty() && m_file.write(m_buffer) != m_buffer.size())
            m_ok = false;
        // Emptied after a failed write too, so a file that takes no more data does not make the
        // buffer grow.
        m_buffer.clear();
    }
    QFile m_file;
    // Encoded bytes not yet given to the file. No destructor flushes them, so an object dropped
    // without close loses them.
    QByteArray m_buffer;
    // Goes from true to false once and is never set back.
    bool m_ok = true;
};

// The characters XML 1.0 allows besides the surrogates: no control character but tab, line feed
// and carriage return, and neither U+FFFE nor U+FFFF. Both writers drop the others, so an XML
// reader takes their files.
bool XmlAllowsChar(uint code)
{
    if (code < 0x20)
        return code == 0x09 || code == 0x0A || code == 0x0D;
    // Surrogates pass this test because HtmlText checks single UTF-16 units and both halves of a
    // pair must get through. XmlAsciiText works on whole code points and adds its own surrogate
    // test.
    return code != 0xFFFE && code != 0xFFFF;
}

bool removeOwnFile(const QString& path)
{
    // A file that does not exist counts as removed.
    if (!QFile::exists(path) || QFile::remove(path))
        return true;
    ShowWarning(kCannotOpen, path + QLatin1Char('|') + QFile(path).errorString());
    return false;
}

// --- pages --------------------------------------------------------------------------------

const QStringList kPageHead = {
    QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"),
    QStringLiteral("<html>"),
    QStringLiteral("<head>"),
    QStringLiteral("<title>Protokoll</title>"),
    QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"),
    QStringLiteral("<style type=\"text/css\">"),
    QStringLiteral("html, body {"),
    QStringLiteral("  width:100%; height:100%;"),
    QStringLiteral("  margin:0; padding:0;"),
    QStringLiteral("  font:normal 13px Arial, Helvetica, Verdana, sans-serif;"),
    QStringLiteral("  background:#FFFFFF;"),
    QStringLiteral("}"),
    QStringLiteral("div {margin:20px;}"),
    QStringLiteral("h1 {font-size:17px; margin:10px 0;}"),
    QStringLiteral("table {margin:0; border-collapse:collapse;}"),
    QStringLiteral("th, td {padding:1px 6px; border:1px solid #000000;}"),
    QStringLiteral("th {text-align:left; background:#D4D0C8;}"),
    QStringLiteral("th.date {font-size:15px; background:#FFFFFF;}"),
    QStringLiteral("</style>"),
    QStringLiteral("</head>"),
    QStringLiteral("<body>"),
    QStringLiteral("<div>"),
};

// Eight headings, in the order in which WriteProtocolPages writes the cells of a record. The group
// heading spans the same width with one cell plus a colspan of 7, so a change in the number of
// columns touches all three places. The texts are keys that are translated when the page is
// written.
const QStringList kPageColumns = {QStringLiteral("PersId"),    QStringLiteral("Name"),  QStringLiteral("Datum/Zeit"),
                                  QStringLiteral("Aktion"),    QStringLiteral("Typ"),   QStringLiteral("Steuerung"),
                                  QStringLiteral("Leser"),     QStringLiteral("Bemerkung")};

// Escapes the text itself, so callers pass raw values; text already run through HtmlText would be
// escaped twice.
QString cell(const QString& text) { return QStringLiteral("<th>") + HtmlText(text) + QStringLiteral("</th>"); }

// The text of one grouping field of the current row.
QString groupFieldText(TTavDataSet& row, const QString& name)
{
    // The names come from splitting a comma list, so blanks around a comma are taken off before
    // the lookup.
    TTavField* f = row.FindField(name.trimmed());
    return f ? f->AsString() : QString();
}

// The own pages in the data folder: "print" + digits + ".html", ignoring case.
QStringList ownPages(const QString& dir)
{
    // Anchored at both ends: print000.html and print1000.html match, print.html and myprint1.html
    // do not, so other files in the folder are left alone.
    static const QRegularExpression own(QStringLiteral("^print[0-9]+\\.html$"), QRegularExpression::CaseInsensitiveOption);
    QStringList files;
    for (const QString& name : QDir(dir).entryList(QDir::Files))
        if (own.match(name).hasMatch())
            files << JoinPath(dir, name);
    return files;
}

} // namespace

// The names are read in one pass before the writing starts, so that no record needs a query of its
// own.
TLineNames ReadLineNames()
{
    TLineNames names;
    SqlForEach(transgetprot, QStringLiteral("select distinct zelid,lineno,linename from tblline"), {}, [&](TTavDataSet& row) {
        // If a pair occurs with two different names, the row read later replaces the earlier one.
        names.insert(qMakePair(row.FieldByName(QStringLiteral("zelid")).AsString(),
                               row.FieldByName(QStringLiteral("lineno")).AsInteger()),
                     row.FieldByName(QStringLiteral("linename")).AsString());
        return true;
    });
    return names;
}

// ownPages has to recognise whatever is built here, or the pages of an earlier run would stay in
// the folder.
QString ProtocolPageName(int page) { return QStringLiteral("print") + IntToStrZero(page, 3) + QStringLiteral(".html"); }

QString ProtocolExcelPath()
{
    // The result is a usable name even if the folder is missing, so that a warning can show it. A
    // non-empty path therefore does not prove that the folder exists; the writer asks
    // GetReportsDir separately.
    const QString dir = GetReportsDir();
    // A reports folder that cannot be made is named all the same, never the current folder.
    return JoinPath(dir.isEmpty() ? JoinPath(GetMyDocumentsDir(), QStringLiteral("Reports")) : dir, ProtocolExcelFileName);
}

QString HtmlText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the original text, so an ampersand that comes from a replacement is not
    // escaped again: "A&B" becomes "A&amp;B". Quotation marks stay as they are, which suits
    // element content but not attribute values.
    for (const QChar c : text) {
        if (!XmlAllowsChar(c.unicode()))
            continue;
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QString XmlAsciiText(const QString& text)
{
    // Escaping comes first, because the numeric references added below contain an ampersand of
    // their own that must not be escaped.
    const QString escaped = XmlEscape(text);
    QString out;
    out.reserve(escaped.size());
    // Whole code points are needed here: a character stored as a surrogate pair has to become one
    // reference, not two.
    for (const uint code : escaped.toUcs4()) {
        if (!XmlAllowsChar(code) || (code >= 0xD800 && code <= 0xDFFF))
            continue;
        // For example "ü", code 252, is written as &#252; and the file stays within the ASCII
        // encoding its first line declares.
        if (code > 127)
            out += QStringLiteral("&#%1;").arg(code);
        else
            out += QChar(char16_t(code));
    }
    return out;
}

// Does not call the viewer. The longer list makes the next Turn or Finish do so.
void TProtocolPages::PageWritten(const QString& path) { m_pages << path; }

bool TProtocolPages::Turn()
{
    // The timer is not valid before the first call, so the very first turn reaches the viewer at
    // once. After that, with the default of 50 ms, quick records pass without a call until the
    // interval is over or a page was added.
    if (m_pages.size() > m_pagesCalled || !m_sinceCall.isValid() || m_sinceCall.elapsed() >= m_turnMs)
        call();
    // Read after the call, so a Stop made inside onTurn takes effect on the same turn.
    return !m_stopped;
}

void TProtocolPages::Finish(TProtocolWrite result)
{
    // Result and flag are set before the call, so that the viewer's last onTurn already sees the
    // final state.
    m_result = result;
    m_finished = true;
    call();
}

void TProtocolPages::call()
{
    // Count and timer are renewed before the viewer runs. The time spent in the viewer therefore
    // counts toward the next interval.
    m_pagesCalled = m_pages.size();
    m_sinceCall.start();
    // Without a viewer, as in WriteProtocolHtml, the function is empty, and calling an empty
    // std::function would throw.
    if (onTurn)
        onTurn();
}

TProtocolWrite WriteProtocolHtml(const TProtocolQuery& query, const TLineNames& lines, QStringList* pages)
{
    TProtocolPages written;
    const TProtocolWrite result = WriteProtocolPages(query, lines, written);
    // The caller's list is replaced, not extended. It is filled after a failure as well, with the
    // pages that were completed before it.
    if (pages)
        *pages = written.Pages();
    return result;
}

TProtocolWrite WriteProtocolPages(const TProtocolQuery& query, const TLineNames& lines, TProtocolPages& pages)
{
    // All returns below go through here, so a viewer that waits for Finished is told of early
    // failures too.
    const auto finish = [&](TProtocolWrite result) {
        pages.Finish(result);
        return result;
    };
    const QString dir = GetDataDir();
    if (dir.isEmpty()) {
        ShowWarning(kCannotOpen, JoinPath(GetCompanyDir(), QStringLiteral("Data")) + QLatin1Char('|') + kNoFolder);
        return finish(TProtocolWrite::Failed);
    }
    // Old pages go first, because a shorter protocol would otherwise leave the higher page numbers
    // of the last run beside the new ones. The first file that cannot be deleted ends the writing
    // after its warning; those before it are already gone.
    for (const QString& old : ownPages(dir))
        if (!removeOwnFile(old))
            return finish(TProtocolWrite::Failed);

    const QStringList groupFields = query.groupFields.split(QLatin1Char(','));
    const QString heading = QStringLiteral("<h1>") + TranslateText(QStringLiteral("Protokoll")) + QLatin1Char(' ') +
                            DateToText(TDateTime::today()) + QStringLiteral("  Satz ");
    // Built once and reused, because the column headings are repeated under each group heading.
    QStringList columnLines{QStringLiteral("<tr>")};
    for (const QString& c : kPageColumns)
        columnLines << QStringLiteral("<th>") + HtmlText(TranslateText(c)) + QStringLiteral("</th>");
    columnLines << QStringLiteral("</tr>");

    // Null while no page is open; closePage and the end of the function rely on that.
    std::unique_ptr<TLineFile> page;
    QString pagePath;
    // The callback can answer ForEach just with false, which a stop by the viewer uses as well.
    // This flag keeps the two apart afterwards.
    bool failed = false;
    bool anyPage = false;
    // Records finished so far, which is also the zero-based number of the row being written.
    qint64 counter = 0;
    QString lastGroup;

    // Ends the open page; a complete file is handed to the viewer.
    auto closePage = [&]() {
        // Having nothing to close is a success, so the call after the loop does no harm when the
        // last record had just filled its page.
        if (!page)
            return true;
        page->line(QStringLiteral("</table>"));
        page->line(QStringLiteral("</div>"));
        page->line(QStringLiteral("</body>"));
        page->line(QStringLiteral("</html>"));
        const bool ok = page->close();
        // A page with a write error is not handed on, so Pages lists complete files.
        if (ok)
            pages.PageWritten(pagePath);
        else
            ShowWarning(kCannotOpen, pagePath + QLatin1Char('|') + page->errorString());
        // Comes after the warning, which still needs the page for its error text.
        page.reset();
        return ok;
    };

    ShowInfoWindow(QStringLiteral("Druckausgabe"));
    try {
        query.ForEach([&](TTavDataSet& row) {
            bool newPage = false;
            // True for the rows counted 0, 1000, 2000 and so on; row 2000 opens print002.html. As
            // the file is made when a row arrives, an empty result leaves no file, and exactly
            // 1000 records leave one page.
            if (counter % ProtocolRecordsPerPage == 0) {
                UpdateInfoWindow(QStringLiteral("Satz ") + QString::number(counter));
                pagePath = JoinPath(dir, ProtocolPageName(int(counter / ProtocolRecordsPerPage)));
                page = std::make_unique<TLineFile>(pagePath);
                if (!page->open()) {
                    ShowWarning(kCannotOpen, pagePath + QLatin1Char('|') + page->errorString());
                    page.reset();
                    failed = true;
                    return false;
                }
                anyPage = true;
                for (const QString& l : kPageHead)
                    page->line(l);
                // With counter at 1000 the heading reads 1001-2000. The end is the full range even
                // on a shorter last page, since the number of rows still to come is unknown here.
                // The 1000 goes with ProtocolRecordsPerPage.
                page->line(heading + QString::number(counter + 1) + QLatin1Char('-') + QString::number(counter + 1000) +
                           QStringLiteral("</h1>"));
                page->line(QStringLiteral("<table>"));
                newPage = true;
            }
            QStringList values;
            for (const QString& f : groupFields)
                values << groupFieldText(row, f);
            const QString group = values.join(QStringLiteral(", "));
            // A new page repeats the group heading even in the middle of a group, so it can be
            // read on its own. It also covers a first row whose group text is empty and therefore
            // equals the initial lastGroup.
            if (newPage || group != lastGroup) {
                page->line(QStringLiteral("<tr>"));
                page->line(QStringLiteral("<th>") + HtmlText(query.sortName) + QStringLiteral("</th>"));
                page->line(QStringLiteral("<th  colspan = \"7\">") + HtmlText(group) + QStringLiteral("</th>"));
                page->line(QStringLiteral("</tr>"));
                for (const QString& l : columnLines)
                    page->line(l);
            }
            lastGroup = group;

            const TRecord r = recordOf(row);
            page->line(QStringLiteral("<tr>"));
            page->line(cell(personText(r)));
            page->line(cell(r.firstname + QLatin1Char(' ') + r.lastname));
            page->line(cell(DateTimeToText(r.datefield)));
            page->line(cell(r.actionfield));
            page->line(cell(keyTypeText(r)));
            page->line(cell(r.zelid));
            page->line(cell(lineName(lines, r)));
            page->line(cell(r.remark));
            page->line(QStringLiteral("</tr>"));
            ++counter;
            // A full page is complete now, not only when the next record arrives.
            if (counter % ProtocolRecordsPerPage == 0 && !closePage()) {
                failed = true;
                return false;
            }
            // Runs after closePage, so a page filled by this record reaches the viewer on the same
            // turn.
            return pages.Turn();
        });
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Protokoll: %"), e.message());
        // The page that was open is still ended properly and handed over, so Pages may hold
        // entries although the result is NoData.
        closePage();
        CloseInfoWindow();
        return finish(TProtocolWrite::NoData);
    }
    CloseInfoWindow();
    if (!closePage())
        failed = true;
    if (failed)
        return finish(TProtocolWrite::Failed);
    // A stop by the viewer is not a failure: the page open at that moment was closed above and
    // counts as written.
    return finish(anyPage ? TProtocolWrite::Written : TProtocolWrite::NoData);
}

// --- spreadsheet --------------------------------------------------------------------------

namespace {

// The fixed beginning of the workbook, up to the opened table; the end of WriteProtocolExcel
// closes what is left open here. The style IDs are used by name in the cells, so each ID passed to
// excelCell has to be defined in this list.
const QStringList kExcelOpening = {
    QStringLiteral("<?xml version=\"1.0\" encoding=\"ASCII\"?>"),
    QStringLiteral("<?mso-application progid=\"Excel.Sheet\"?>"),
    QStringLiteral("<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                   "xmlns:c=\"urn:schemas-microsoft-com:office:component:spreadsheet\" "
                   "xmlns:html=\"http://www.w3.org/TR/REC-html40\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                   "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                   "xmlns:x2=\"http://schemas.microsoft.com/office/excel/2003/xml\" "
                   "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"),
    QStringLiteral("  <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">"),
    QStringLiteral("    <WindowHeight>9000</WindowHeight>"),
    QStringLiteral("    <WindowWidth>13860</WindowWidth>"),
    QStringLiteral("    <WindowTopX>240</WindowTopX>"),
    QStringLiteral("    <WindowTopY>75</WindowTopY>"),
    QStringLiteral("    <ProtectStructure>False</ProtectStructure>"),
    QStringLiteral("    <ProtectWindows>False</ProtectWindows>"),
    QStringLiteral("  </ExcelWorkbook>"),
    QStringLiteral("  <Styles>"),
    QStringLiteral("    <Style ss:ID=\"Default\" ss:Name=\"Default\" />"),
    QStringLiteral("    "),
    QStringLiteral("    <Style ss:ID=\"Heading\" ss:Name=\"Heading\">"),
    QStringLiteral("    <Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>      <Font ss:Bold=\"1\" "
                   "ss:Italic=\"1\" ss:Size=\"10\" />"),
    QStringLiteral("    </Style>"),
    QStringLiteral("  "),
    QStringLiteral("    <Style ss:ID=\"ce7\">"),
    QStringLiteral("      <Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\"/>      <NumberFormat "
                   "ss:Format=\"Long Date\" />"),
    QStringLiteral("    </Style>"),
    QStringLiteral("    "),
    QStringLiteral("    <Style ss:ID=\"ce8\">"),
    QStringLiteral("      <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\" />"),
    QStringLiteral("      <NumberFormat ss:Format=\"Short Time\" />"),
    QStringLiteral("    </Style>"),
    QStringLiteral("    "),
    QStringLiteral("    <Style ss:ID=\"ce5\">"),
    QStringLiteral("      <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\" />"),
    QStringLiteral("      <NumberFormat ss:Format=\"General\" />"),
    QStringLiteral("    </Style>"),
    QStringLiteral("    <Style ss:ID=\"fixed\">"),
    QStringLiteral("      <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\" />"),
    QStringLiteral("      <NumberFormat ss:Format=\"Fixed\" />"),
    QStringLiteral("    </Style>"),
    QStringLiteral("    <Style ss:ID=\"ce6\">"),
    QStringLiteral("      <Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\" />"),
    QStringLiteral("      <NumberFormat ss:Format=\"Fixed\" />"),
    QStringLiteral("    </Style>"),
    QStringLiteral("    "),
    QStringLiteral("  </Styles>"),
    QStringLiteral("  <ss:Worksheet ss:Name=\"Tavik Protokoll\">"),
    QStringLiteral("  <Table>"),
};

// Eleven headings, in the order of the cells in WriteProtocolExcel. Unlike the pages, the sheet
// numbers its records and splits the name and the time stamp into two columns each.
const QStringList kExcelColumns = {QStringLiteral("Nr."),       QStringLiteral("PersID"),  QStringLiteral("Vorname"),
                                   QStringLiteral("Nachname"),  QStringLiteral("Datum"),   QStringLiteral("Uhrzeit"),
                                   QStringLiteral("Aktion"),    QStringLiteral("Typ"),     QStringLiteral("Steuerung"),
                                   QStringLiteral("Leser"),     QStringLiteral("Bemerkung")};

// Writes value as it is. Numbers and dates need no escaping; other text has to come through
// stringCell.
void excelCell(TLineFile& f, const char* style, const char* type, const QString& value)
{
    f.line(QStringLiteral("<Cell ss:StyleID=\"%1\">").arg(QLatin1String(style)));
    // The value is appended after arg has filled in the type, so a "%1" inside a value is not
    // taken for a placeholder.
    f.line(QStringLiteral("<Data ss:Type = \"%1\">").arg(QLatin1String(type)) + value + QStringLiteral("</Data>"));
    f.line(QStringLiteral("</Cell>"));
}

void stringCell(TLineFile& f, const QString& value) { excelCell(f, "ce6", "String", XmlAsciiText(value)); }

} // namespace

TProtocolWrite WriteProtocolExcel(const TProtocolQuery& query, const TLineNames& lines)
{
    const QString path = ProtocolExcelPath();
    if (GetReportsDir().isEmpty()) {
        ShowWarning(kCannotOpen, path + QLatin1Char('|') + kNoFolder);
        return TProtocolWrite::Failed;
    }
    // The old file is deleted first, so one that another program holds open is noticed before the
    // query runs.
    if (QFile::exists(path) && !QFile::remove(path)) {
        ShowWarning(QStringLiteral("Kann bestehende Dateien nicht löschen.|Schließen Sie Excel."));
        return TProtocolWrite::Failed;
    }
    TLineFile f(path);
    if (!f.open()) {
        ShowWarning(kCannotOpen, path + QLatin1Char('|') + f.errorString());
        return TProtocolWrite::Failed;
    }
    // Inside the opening the lines are parted by a bare carriage return, which XML reads as a line
    // end; just the last one gets CR LF from line.
    f.line(kExcelOpening.join(QLatin1Char('\r')));
    f.line(QStringLiteral("   <Row>"));
    for (const QString& c : kExcelColumns)
        f.line(QStringLiteral("    <Cell ss:StyleID=\"Heading\"><Data ss:Type=\"String\">") +
               XmlAsciiText(TranslateText(c)) + QStringLiteral("</Data></Cell>"));
    f.line(QStringLiteral("   </Row>"));

    qint64 number = 0;
    try {
        query.ForEach([&](TTavDataSet& row) {
            const TRecord r = recordOf(row);
            // Date and time cells are both cut from this one value, so they belong to the same
            // moment.
            const QDateTime when = r.datefield.toWallClock();
            f.line(QStringLiteral("<Row>"));
            excelCell(f, "ce5", "Number", QString::number(++number));
            stringCell(f, personText(r));
            stringCell(f, r.firstname);
            stringCell(f, r.lastname);
            // The full time stamp is stored; style ce7 shows just the date.
            excelCell(f, "ce7", "DateTime", when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            // A time is stored on a fixed date, and style ce8 shows the time alone: 14:05:09
            // becomes 1899-12-31T14:05:09.000.
            excelCell(f, "ce8", "DateTime", QStringLiteral("1899-12-31T") + when.toString(QStringLiteral("HH:mm:ss.zzz")));
            stringCell(f, r.actionfield);
            stringCell(f, keyTypeText(r));
            stringCell(f, r.zelid);
            stringCell(f, lineName(lines, r));
            stringCell(f, r.remark);
            f.line(QStringLiteral("</Row>"));
            return true;
        });
    } catch (const EDatabaseError& e) {
        // The file stays as far as it was written, without its closing tags. Failed keeps
        // ExportProtocolExcel from offering to open it.
        f.close();
        ShowWarning(kCannotOpen, path + QLatin1Char('|') + e.message());
        return TProtocolWrite::Failed;
    }
    // Reached without any record as well: the sheet then holds just its headings and counts as
    // Written, where the pages would give NoData.
    f.line(QStringLiteral("  </Table>"));
    f.line(QStringLiteral("<x:WorksheetOptions/>"));
    f.line(QStringLiteral(" </ss:Worksheet>"));
    f.line(QStringLiteral("</Workbook>"));
    // Write errors from the whole run show up here, since line itself reports nothing.
    if (!f.close()) {
        ShowWarning(kCannotOpen, path + QLatin1Char('|') + f.errorString());
        return TProtocolWrite::Failed;
    }
    return TProtocolWrite::Written;
}

bool ExportProtocolExcel(const TProtocolQuery& query, const TLineNames& lines)
{
    if (WriteProtocolExcel(query, lines) != TProtocolWrite::Written)
        return false;
    const QString path = ProtocolExcelPath();
    if (AskQuestion(QStringLiteral("Wollen Sie die Datei % jetzt öffnen?|Sie benötigen ein Microsoft Excel kompatibles "
                                   "Programm."),
                    path)) {
        QString msg;
        int exitCode = 0;
        // Failing to open the file is warned about but does not change the result, which stands
        // for the writing.
        if (!ExecuteFile(path, QString(), GetReportsDir(), msg, exitCode, false))
            ShowWarning(QStringLiteral("Kann Datei % nicht anzeigen.|Excel ist nicht installiert."), path);
    }
    return true;
}

} // namespace tav
