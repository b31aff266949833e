#include "control/alarmlist.h"

#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/report.h"
#include "foundation/translate.h"

namespace tav {

TAlarmRange AlarmRangeOfDays(TDateTime fromDay, TDateTime untilDay) {
    return {StartOfDay(fromDay), EndOfDay(untilDay)};
}

std::vector<TAlarmListRow> QueryAlarmList(const TAlarmRange& range) {
    std::vector<TAlarmListRow> rows;
    const TQueryResult r = SqlRead(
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
    // A banded list, so the page header "Alarme" stands on every page; the date band with the
    // column titles opens each day (and a page that goes on with it).
    auto doc = std::make_shared<TListDocument>();
    doc->pageTitle = TranslateText(QStringLiteral("Alarme"));
    doc->pageHeader = TranslateText(doc->pageHeader);
    // Widths of the 180 mm between the margins; a computer's name (one word, often long) gets as
    // much room as the action. Every text prints whole: the columns after the time go on in
    // further lines where a text is wider (a mail failure reason in "Aktion", a long computer
    // name).
    constexpr bool wrap = true;
    doc->columns = {{TranslateText(QStringLiteral("Uhrzeit")), 18},
                    {TranslateText(QStringLiteral("Steuerung")), 26, Qt::AlignLeft, wrap},
                    {TranslateText(QStringLiteral("Aktion")), 44, Qt::AlignLeft, wrap},
                    {TranslateText(QStringLiteral("Port")), 25, Qt::AlignLeft, wrap},
                    {TranslateText(QStringLiteral("Benutzer")), 22, Qt::AlignLeft, wrap},
                    {TranslateText(QStringLiteral("Rechner")), 45, Qt::AlignLeft, wrap}};
    for (const TAlarmListRow& row : rows) {
        const QDateTime at = row.AlarmTime.toWallClock();
        doc->AddRow(at.date().toString(DisplayDateFormat()),
                    {at.time().toString(QStringLiteral("hh:mm:ss")), row.ZelId, row.Action, row.PortName, row.UserId,
                     row.Station});
    }
    report.AddList(doc);
}

int PurgeAlarmsUpTo(TDateTime day) {
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    const int n = SqlExec(t, "delete from tblalarm where alarmtime <= :p1", {TSqlParam("p1", EndOfDay(day))});
    t.Commit();
    return n;
}

} // namespace tav
