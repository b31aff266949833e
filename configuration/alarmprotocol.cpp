/*
 * Turns the selection made in the protocol dialog into one SQL statement over the alarm or message
 * table and lays its rows out as a list. A selection goes through CheckAlarmSelection first,
 * because BuildAlarmQuery joins the chosen conditions without testing them. The finished query
 * then goes to AlarmListDocument, which reads the rows through ForEach when the list asks for
 * them. Kind 1 means alarms, and every other number is treated as messages.
 */
#include "configuration/alarmprotocol.h"

#include "foundation/datehelpers.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

namespace tav {

const QString AlarmDialogLock = QStringLiteral("Alarme");

namespace {
const QString kDatum = QStringLiteral("Datum");
const QString kSteuerung = QStringLiteral("Steuerung");
} // namespace

QString AlarmCaption(int kind) { return kind == 1 ? QStringLiteral("Alarme") : QStringLiteral("Meldungen"); }

QString AlarmTable(int kind) { return kind == 1 ? QStringLiteral("tblalarmprot2") : QStringLiteral("tblalarmprot"); }

void TAlarmSortList::SetTicked(const QString& entry, bool ticked)
{
    const int i = int(m_entries.indexOf(entry));
    if (ticked && i < 0) {
        m_entries << entry;
    } else if (!ticked && i >= 0) {
        m_entries.removeAt(i);
        // Removing an entry moves the later ones down, so the choice moves with its text: with
        // Datum and Steuerung listed and index 1 chosen, removing Datum leaves index 0, still
        // Steuerung. If the chosen entry itself goes, ensureChoice picks the first remaining one.
        if (m_chosen == i)
            m_chosen = -1;
        else if (m_chosen > i)
            --m_chosen;
    }
    ensureChoice();
}

void TAlarmSortList::Choose(int index)
{
    m_chosen = index >= 0 && index < m_entries.size() ? index : -1;
    ensureChoice();
}

// Leaves m_chosen at -1 only while the list is empty; an index that Choose rejects therefore ends
// up as entry 0.
void TAlarmSortList::ensureChoice()
{
    if (m_chosen < 0 && !m_entries.isEmpty())
        m_chosen = 0;
}

TAlarmCheck CheckAlarmSelection(const TAlarmSelection& s)
{
    // Whole days are compared, so the same day in both fields passes even when the time in von is
    // later than in bis. A wrong span is reported before a missing controller.
    if (s.zeit && StartOfDay(s.von) > EndOfDay(s.bis))
        return TAlarmCheck::BadSpan;
    if (s.steuerung && s.controllers.isEmpty())
        return TAlarmCheck::NoController;
    if (!s.zeit && !s.steuerung)
        return TAlarmCheck::NoChoice;
    return TAlarmCheck::Ok;
}

QString AlarmCheckText(TAlarmCheck check)
{
    switch (check) {
    case TAlarmCheck::Ok:
        return QString();
    case TAlarmCheck::BadSpan:
        return QStringLiteral("falsches Datum");
    case TAlarmCheck::NoController:
        return QStringLiteral("keine Steuerung gewählt");
    case TAlarmCheck::NoChoice:
        return QStringLiteral("keine Auswahl getroffen");
    }
    return QString();
}

TAlarmQuery BuildAlarmQuery(int kind, const TAlarmSelection& s)
{
    TAlarmQuery q;
    q.kind = kind == 1 ? 1 : 0;
    const QString table = AlarmTable(q.kind);
    // The day of each entry for the grouping by date, computed as the event protocol query does.
    q.lines << QStringLiteral("select ") + table +
                   QStringLiteral(".*, extract(day from datefield)||'.'||extract(month from datefield)||'.'||"
                                  "extract(year from datefield) as sdate  from ") +
                   table + QStringLiteral(" where");
    // Both conditions draw from one counter, so no parameter name occurs twice: two controllers
    // take p0 and p1, and the date span then gets p2 and p3.
    int n = 0;
    auto name = [&]() { return QStringLiteral("p%1").arg(n++); };
    if (s.steuerung) {
        q.lines << QStringLiteral("(");
        for (int i = 0; i < s.controllers.size(); ++i) {
            const QString p = name();
            q.params << TSqlParam(p, s.controllers[i]);
            q.lines << (i == 0 ? QString() : QStringLiteral(" or ")) + QStringLiteral("(zelid = :") + p + QLatin1Char(')');
        }
        q.lines << QStringLiteral(")");
    }
    if (s.zeit) {
        // The span needs a leading "and" only when the controller condition stands before it.
        q.lines << (s.steuerung ? QStringLiteral("and (") : QStringLiteral("("));
        const QString from = name();
        const QString to = name();
        q.params << TSqlParam(from, StartOfDay(s.von)) << TSqlParam(to, EndOfDay(s.bis));
        q.lines << QStringLiteral("(datefield >= :") + from + QLatin1Char(')');
        q.lines << QStringLiteral("and (datefield <= :") + to + QLatin1Char(')');
        q.lines << QStringLiteral(")");
    }
    // The order keeps the rows of one group together. By date it uses datefield and not the text
    // sdate, whose days have no leading zero: as text, 10.1.2024 would come before 2.1.2024.
    if (s.sortEntry == kSteuerung) {
        q.sortName = kSteuerung;
        q.groupField = QStringLiteral("zelid");
        q.lines << QStringLiteral("order by zelid, datefield");
    } else {
        q.sortName = kDatum;
        q.groupField = QStringLiteral("sdate");
        q.lines << QStringLiteral("order by datefield");
    }
    return q;
}

qint64 TAlarmQuery::ForEach(const std::function<bool(TTavDataSet& row)>& visit) const
{
    return SqlForEach(transdlg, sql(), params, visit);
}

QStringList ReadAlarmControllers(int kind)
{
    QStringList list;
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select distinct zelid from ") + AlarmTable(kind) +
                                                  QStringLiteral(" order by zelid")))
        list << row[QStringLiteral("zelid")].AsString();
    return list;
}

QString AlarmLineText(int mask)
{
    // Only the lowest four bits count. Mask 5 has bits 0 and 2 set and gives "1, 3, " with the
    // trailing separator kept, while mask 16 gives an empty text and not the dashes.
    if (mask == 0)
        return QStringLiteral("--");
    QString text;
    for (int bit = 0; bit < 4; ++bit)
        if (mask & (1 << bit))
            text += QString::number(bit + 1) + QStringLiteral(", ");
    return text;
}

QString OrganisationName()
{
    // A database error costs only the name: the list is still built, with an empty one.
    try {
        const auto result = SqlRead(QStringLiteral("select first 1 name from tblorganisation"));
        return result.IsEmpty() ? QString() : result.First()[QStringLiteral("name")].AsString();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("tblorganisation: %"), e.message());
        return QString();
    }
}

std::shared_ptr<TListDocument> AlarmListDocument(const TAlarmQuery& query)
{
    auto doc = std::make_shared<TListDocument>();
    const TDateTime now = TDateTime::now();
    doc->title << TListTitleLine{TranslateText(QStringLiteral("Protokoll")), true, true, true}
               << TListTitleLine{DateToText(now) + QStringLiteral("  ") + now.time().toString(QStringLiteral("HH:mm:ss"))}
               << TListTitleLine{TranslateText(QStringLiteral("Firma :  ")) + OrganisationName()};
    doc->pageHeader = TranslateText(QStringLiteral("Seite :"));
    doc->groupLabel = TranslateText(query.sortName);
    const bool alarms = query.kind == 1;
    // Both kinds keep five columns, so each row supplies five cells; messages leave the third and
    // fifth headings blank and give the fifth no width.
    doc->columns = {
        {TranslateText(QStringLiteral("Datum/Uhrzeit")), 48, Qt::AlignLeft},
        {TranslateText(QStringLiteral("Steuerung")), 28, Qt::AlignLeft},
        {alarms ? TranslateText(QStringLiteral("Linie")) : QString(), 24, Qt::AlignLeft},
        {TranslateText(QStringLiteral("Alarm")), alarms ? 44.0 : 104.0, Qt::AlignLeft},
        {alarms ? TranslateText(QStringLiteral("Aktion")) : QString(), alarms ? 36.0 : 0.0, Qt::AlignLeft},
    };
    // The row source can run after this function has returned, so it captures its own copy of the
    // query and not the caller's reference. Each run executes the statement anew.
    const TAlarmQuery q = query;
    doc->SetRowSource([q, alarms](const std::function<void(const TListRow&)>& visit) {
        q.ForEach([&](TTavDataSet& row) {
            const TDateTime when = row.FieldByName(QStringLiteral("datefield")).AsDateTime();
            TListRow r;
            r.group = row.FieldByName(q.groupField).AsString();
            r.cells << DateToText(when) + QStringLiteral("  ") + when.time().toString(QStringLiteral("HH:mm:ss"))
                    << row.FieldByName(QStringLiteral("zelid")).AsString();
            if (alarms)
                r.cells << AlarmLineText(row.FieldByName(QStringLiteral("line")).AsInteger())
                        << row.FieldByName(QStringLiteral("alarmname")).AsString()
                        << row.FieldByName(QStringLiteral("alarmfunction")).AsString();
            else
                r.cells << QString() << row.FieldByName(QStringLiteral("text")).AsString() << QString();
            visit(r);
            return true;
        });
    });
    return doc;
}

} // namespace tav
