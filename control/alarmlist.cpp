#include "control/alarmlist.h"

#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/report.h"
#include "foundation/translate.h"

namespace tav {

namespace {
QString Cell(const QString& text, const QString& attrs = QString()) {
    return QStringLiteral("<td%1>%2</td>").arg(attrs, text.toHtmlEscaped());
}
QString TitleCell(const QString& title, int percent) {
    return QStringLiteral("<td width=\"%1%\"><b>%2</b></td>").arg(percent).arg(TranslateText(title).toHtmlEscaped());
}
} // namespace

TAlarmRange AlarmRangeOfDays(TDateTime fromDay, TDateTime untilDay) {
    return {StartOfDay(fromDay), EndOfDay(untilDay)};
}

std::vector<TAlarmListRow> QueryAlarmList(const TAlarmRange& range) {
    std::vector<TAlarmListRow> rows;
    const TQueryResult r = SqlQuery(
        0,
        "select tblalarm.zelid,tblalarm.zelno,tblalarm.input,tblalarm.portno,tblalarm.alarmtime,"
        "tblalarm.actionfield,tblalarm.userid,tblalarm.station,tblportdef.portname from tblalarm left join "
        "tblportdef on ((tblalarm.zelid=tblportdef.zelid) and (tblalarm.zelno=tblportdef.zelno) and "
        "(tblalarm.input=tblportdef.input) and (tblalarm.portno=tblportdef.portno)) where alarmtime >= :p1 and "
        "alarmtime <= :p2 order by alarmtime",
        {TSqlParam("p1", range.From), TSqlParam("p2", range.Until)});
    for (const auto& row : r)
        rows.push_back({row["alarmtime"].AsDateTime(), row["zelid"].AsString(), row["actionfield"].AsString(),
                        row["portname"].AsString(), row["userid"].AsString(), row["station"].AsString()});
    return rows;
}

void BuildAlarmReport(TReport& report, const std::vector<TAlarmListRow>& rows) {
    QString html = QStringLiteral("<html><body style=\"font-size:9pt\"><h3>%1</h3>")
                       .arg(TranslateText(QStringLiteral("Alarme")).toHtmlEscaped());
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"1\">");
    QDate lastDay;
    for (const TAlarmListRow& row : rows) {
        const QDateTime at = row.AlarmTime.toWallClock();
        if (at.date() != lastDay) {
            lastDay = at.date();
            html += QStringLiteral("<tr><td colspan=\"6\"><br><b>%1</b></td></tr>")
                        .arg(at.date().toString(DisplayDateFormat()));
            html += QStringLiteral("<tr>") + TitleCell(QStringLiteral("Uhrzeit"), 10) +
                    TitleCell(QStringLiteral("Steuerung"), 15) + TitleCell(QStringLiteral("Aktion"), 30) +
                    TitleCell(QStringLiteral("Port"), 17) + TitleCell(QStringLiteral("Benutzer"), 14) +
                    TitleCell(QStringLiteral("Rechner"), 14) + QStringLiteral("</tr>");
        }
        html += QStringLiteral("<tr>") + Cell(at.time().toString(QStringLiteral("hh:mm:ss"))) + Cell(row.ZelId) +
                Cell(row.Action) + Cell(row.PortName) + Cell(row.UserId) + Cell(row.Station) + QStringLiteral("</tr>");
    }
    report.AddHtml(html + QStringLiteral("</table></body></html>"));
}

int PurgeAlarmsUpTo(TDateTime day) {
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    const int n = SqlExec(t, "delete from tblalarm where alarmtime <= :p1", {TSqlParam("p1", EndOfDay(day))});
    t.Commit();
    return n;
}

} // namespace tav
