/*
 * Turns the day tables of TTimeRecorder into two outputs: HTML pages for a report, and a
 * semicolon-separated text file in code page 1252. For the report, BuildTimeProtocol cuts a
 * person's days into pages and puts each together from PageHead, TitleRow and DayRow as a complete
 * HTML document. For the file, ExportTimes asks for the name, WriteTimeExport goes through the
 * persons and ExportLine forms the line of one day. A page shows a limited number of pairs per
 * day, while the export line carries all the day's intervals.
 */
#include "timerec/timeprotocol.h"

#include "foundation/cmdline.h"
#include "foundation/datehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/report.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"
#include "timerec/timerecdb.h"

#include <QFile>

namespace tav {

namespace {

QString Html(const QString& text) { return text.toHtmlEscaped(); }

// The text goes in as it is, so the caller escapes it with Html first where it may hold markup
// characters. attrs needs its own leading blank, as it follows "td" directly. Both values are
// filled in by one arg call, so a "%1" or "%2" inside the text stays as it is.
QString Cell(const QString& text, const QString& attrs = QString())
{
    return QStringLiteral("<td%1>%2</td>").arg(attrs, text);
}

// The column titles of the day lines.
QString TitleRow()
{
    // Fixed widths, so every page lines its columns up alike; "Gesamt" keeps a gap to "kommt1".
    QString row = QStringLiteral("<tr>") + Cell(QStringLiteral("<b>%1</b>").arg(Html(TranslateText(QStringLiteral("Tag")))), QStringLiteral(" width=\"12%\"")) +
                  Cell(QString(), QStringLiteral(" width=\"4%\"")) +
                  Cell(QStringLiteral("<b>%1</b>").arg(Html(TranslateText(QStringLiteral("Gesamt")))), QStringLiteral(" width=\"10%\" nowrap"));
    // The widths add up to the full line: 12 + 4 + 10 + 8 times 9 + 2 = 100 percent. Another
    // number of shown pairs needs new widths here.
    for (int i = 1; i <= TimeProtocolShownPairs; ++i) {
        row += Cell(QStringLiteral("<b>%1%2</b>").arg(Html(TranslateText(QStringLiteral("kommt")))).arg(i), QStringLiteral(" width=\"9%\" nowrap"));
        row += Cell(QStringLiteral("<b>%1%2</b>").arg(Html(TranslateText(QStringLiteral("geht")))).arg(i), QStringLiteral(" width=\"9%\" nowrap"));
    }
    return row + Cell(QString(), QStringLiteral(" width=\"2%\"")) + QStringLiteral("</tr>");
}

// Gives the same twelve cells as TitleRow, in the same order: three in front, two for each of the
// four pairs, one for the mark. The total is the day's own, so a day with six intervals shows four
// pairs, its whole total and the "X"; a day with exactly four has no mark.
QString DayRow(const TDayEntry& day)
{
    const Teventtime& t = day.Times;
    QString row = QStringLiteral("<tr>") + Cell(Html(DayText(day.Day))) +
                  Cell(Html(GermanShortDayName(DayOfWeek(TDateTime::fromDate(day.Day))))) + Cell(FormatHoursMinutes(t.Total()));
    for (int i = 0; i < TimeProtocolShownPairs; ++i) {
        // A pair the day does not have still gets its empty cells, otherwise the mark would slide
        // to the left.
        row += Cell(i < t.Count ? ClockText(t.Start[i]) : QString());
        row += Cell(i < t.Count ? ClockText(t.End[i]) : QString());
    }
    row += Cell(t.Count >= TimeProtocolMarkIntervals ? QStringLiteral("<b>X</b>") : QString());
    return row + QStringLiteral("</tr>");
}

struct TPersonHead {
    QString PersId, FirstName, LastName;
};

// The header of a page: the title band on the report's first page, else the page header with
// the page number counted per person.
QString PageHead(const TPersonHead& p, bool titleBand, int page, TDateTime until, TDateTime from, TDateTime printedAt)
{
    QString head = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\"><tr>");
    head += Cell(QStringLiteral("<b>%1</b> %2").arg(Html(TranslateText(QStringLiteral("Pers.ID"))), Html(p.PersId)));
    head += Cell(QStringLiteral("<b>%1</b> %2").arg(Html(TranslateText(QStringLiteral("Vorname:"))), Html(p.FirstName)));
    head += Cell(QStringLiteral("<b>%1</b> %2").arg(Html(TranslateText(QStringLiteral("Nachname:"))), Html(p.LastName)));
    if (titleBand)
        head += Cell(Html(DayText(printedAt.date()) + QLatin1Char(' ') + ClockTextSeconds(printedAt)), QStringLiteral(" align=\"right\""));
    else
        head += Cell(Html(TranslateText(QStringLiteral("Seite")) + QLatin1Char(' ') + QString::number(page)), QStringLiteral(" align=\"right\""));
    head += QStringLiteral("</tr></table>");
    // The parameters run until before from, the printed period the other way round.
    if (titleBand)
        head += QStringLiteral("<p>%1</p>").arg(Html(TranslateText(QStringLiteral("Zeitraum : ")) + DayText(from.date()) +
                                                     QLatin1Char('-') + DayText(until.date())));
    return head;
}

} // namespace

QString ExportLine(const TDayEntry& day, const QString& firstName, const QString& lastName)
{
    // The person's texts are the operator's: a ";" or a line break in them would move the
    // columns or start a line of its own.
    constexpr QChar separator = u';';
    QStringList fields{DayText(day.Day), ExportField(day.PersId, separator), ExportField(firstName, separator),
                       ExportField(lastName, separator), FormatHoursMinutes(day.Times.Total())};
    // The number of fields varies with the day: five without an interval, nine with two.
    for (int i = 0; i < day.Times.Count; ++i)
        fields << ClockText(day.Times.Start[i]) << ClockText(day.Times.End[i]);
    return fields.join(separator);
}

bool WriteTimeExport(const QString& fileName, TDateTime until, TDateTime from)
{
    QFile file(fileName);
    // Truncate empties an existing file here, before the first person is read. Without the Text
    // flag the lines end in a bare line feed on Windows too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const TTimeRecorder::TPersonRow& p : TTimeRecorder::Persons()) {
        // A new table for each person: BuildDayTable appends, so a shared one would write the
        // earlier persons' days again under the next name.
        TDayTable days;
        // BuildDayTable takes until before from, unlike ReadEvents and PersonTimes. Both have the
        // same type, so the compiler does not notice a swap.
        TTimeRecorder::BuildDayTable(days, p.PersId, until, from);
        for (const TDayEntry& day : days)
            file.write(ToCp1252(ExportLine(day, p.FirstName, p.LastName)) + '\n');
    }
    return file.error() == QFileDevice::NoError;
}

bool ExportTimes(TDateTime until, TDateTime from)
{
    const QString fileName = Ui().saveFileName(TranslateText(QStringLiteral("Speichere Exportdatei")),
                                               JoinPath(GetMyDocumentsDir(), QStringLiteral("Export.txt")),
                                               TranslateText(QStringLiteral("Exportdatei")) + QStringLiteral(" (*.txt)"));
    // An empty name is the cancelled dialog and ends without a message. A failed write returns the
    // same false, but its warning has been shown by then.
    if (fileName.isEmpty())
        return false;
    if (!WriteTimeExport(fileName, until, from)) {
        ShowWarning(QStringLiteral("Datei % wurde nicht angelegt"), fileName);
        return false;
    }
    ShowInfo(QStringLiteral("Datei % wurde erfolgreich angelegt"), fileName);
    return true;
}

void BuildTimeProtocol(TReport& report, const QStringList& persIds, TDateTime until, TDateTime from, TDateTime printedAt)
{
    // Lives across all persons, whereas page starts again for each. The title band therefore comes
    // once per report, and the second person's first page is headed "Seite 1".
    bool firstPage = true;
    for (const QString& persId : persIds) {
        TTimeRecorder::TPersonRow row;
        // The result is not needed: for an unknown id FindPerson leaves the row untouched, and the
        // page shows the id with empty names.
        TTimeRecorder::FindPerson(persId, row);
        const TPersonHead person{persId, row.FirstName, row.LastName};
        TDayTable days;
        TTimeRecorder::BuildDayTable(days, persId, until, from);
        // Runs on over all pages of the person, so it must not be reset inside the page loop.
        double total = 0.0;
        int page = 0;
        // With 120 days start takes the values 0, 50 and 100, and the last page has 20 lines. The
        // second half of the condition lets an empty table through once, so a person without days
        // still gets a page with header, titles and total.
        for (int start = 0; start < days.size() || (start == 0 && days.isEmpty()); start += TimeProtocolDaysPerPage) {
            ++page;
            QString html = QStringLiteral("<html><body style=\"font-size:9pt\">") +
                           PageHead(person, firstPage, page, until, from, printedAt) +
                           QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">") + TitleRow();
            firstPage = false;
            const int end = std::min<int>(int(days.size()), start + TimeProtocolDaysPerPage);
            for (int i = start; i < end; ++i) {
                html += DayRow(days[i]);
                total += days[i].Times.Total();
            }
            html += QStringLiteral("</table>");
            // True on the person's last page only. With exactly 50 days end is 50 on the first
            // page, which carries the total, and no empty second page follows.
            if (end >= days.size())
                html += QStringLiteral("<p><b>%1</b> %2</p>").arg(Html(TranslateText(QStringLiteral("Gesamt"))), FormatHoursMinutes(total));
            report.AddHtml(html + QStringLiteral("</body></html>"));
            if (days.isEmpty())
                break;
        }
    }
}

} // namespace tav
