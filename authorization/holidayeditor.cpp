/*
 * Keeps edits to holidays as an ordered change list beside a map of marked days, and turns the
 * list into table rows at the end. Load and SetRegion fill both afresh; MarkSpan appends one
 * change and updates the map at once, leaving earlier changes as they are. Overlaps are settled in
 * Resolve, which Apply runs before it asks about links, asks for names and writes. The order of
 * the list carries meaning, since a later change takes days from earlier ones.
 */
#include "authorization/holidayeditor.h"

#include "authorization/holidays.h"
#include "authorization/timemodels.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/messages.h"
#include "foundation/shareddialogs.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace tav {

const QString HolidayDialogLock = QStringLiteral("Feiertage");
const char* const HolidayLinksDroppedText =
    "Die Feiertage % werden geteilt. Zeitbereiche und Zeitmodelle verlieren ihre Verknüpfung mit ihnen.|Wollen Sie fortfahren?";

namespace {

// Whole runs of consecutive days.
QList<QPair<QDate, QDate>> runs(const QList<QDate>& days)
{
    // The days must be in ascending order, because each is compared only with the end of the last
    // run. Days 1, 2, 3, 7, 8 give 1-3 and 7-8; no days give no runs.
    QList<QPair<QDate, QDate>> out;
    for (const QDate& d : days) {
        if (!out.isEmpty() && out.last().second.addDays(1) == d)
            out.last().second = d;
        else
            out << qMakePair(d, d);
    }
    return out;
}

} // namespace

QString HolidayNamePrompt(QDate start, QDate end)
{
    return QStringLiteral("Feiertag von %1 bis %2").arg(DateToText(TDateTime::fromDate(start)), DateToText(TDateTime::fromDate(end)));
}

THolidayEditor::THolidayEditor(int year) : m_year(year) {}

QString THolidayEditor::keyFor(QDate start, const QString& name) const
{
    // The year and the blank count towards the limit: with a four-digit year 45 characters of the
    // name remain, and names that differ only after that get the same key.
    return (QString::number(start.year()) + QLatin1Char(' ') + name).left(MaxHolidayIdLength);
}

bool THolidayEditor::keyTaken(const QString& key) const
{
    // Unmarked and dropped entries hold no name. Case is ignored, so "2025 ostern" is refused
    // while "2025 Ostern" is marked.
    for (const THolidayChange& c : m_changes)
        if (c.kind == 1 && !c.dropped && c.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void THolidayEditor::setMarks(QDate first, QDate last, bool marked, const QString& name)
{
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        if (marked)
            m_marks[d] = name;
        else
            m_marks.remove(d);
    }
}

void THolidayEditor::Load()
{
    // Cleared before the query, so after an EDatabaseError the editor is empty rather than showing
    // old entries.
    m_changes.clear();
    m_marks.clear();
    // Finds a holiday that merely reaches into the three years, such as 30 December to 2 January.
    // It is loaded whole, so Marks() can hold days outside them.
    for (const auto& row : SqlQuery(transdlg,
                                    QStringLiteral("select * from tblholiday where enddate >= :dfirst and startdate <= :dlast order by startdate"),
                                    {{QStringLiteral("dfirst"), TDateTime::fromDate(FirstDay())},
                                     {QStringLiteral("dlast"), TDateTime::fromDate(LastDay())}})) {
        THolidayChange c;
        c.key = row[QStringLiteral("holidayid")].AsString();
        c.start = row[QStringLiteral("startdate")].AsDateTime().date();
        c.end = row[QStringLiteral("enddate")].AsDateTime().date();
        c.kind = 1;
        m_changes << c;
        setMarks(c.start, c.end, true, c.key);
    }
}

bool THolidayEditor::MarkSpan(bool marked, QDate first, QDate last)
{
    if (!first.isValid() || !last.isValid())
        return false;
    // A span may arrive backwards; the day loops run from start to end and would find no day in
    // it.
    if (last < first)
        std::swap(first, last);
    THolidayChange c;
    c.start = first;
    c.end = last;
    c.kind = marked ? 1 : 0;
    if (marked) {
        QString name;
        // Nothing has changed yet, so a cancelled question or a taken name leaves the list and the
        // marks as they were.
        if (!InputText(HolidayNamePrompt(first, last), name))
            return false;
        c.key = keyFor(first, name);
        if (keyTaken(c.key)) {
            ShowInfo(QStringLiteral("Feiertag % existiert bereits"), c.key);
            return false;
        }
    } else {
        // Resolve goes by kind and dates, so this key of year and blank merely labels the entry,
        // for instance in WriteLog.
        c.key = keyFor(first, QString());
    }
    m_changes << c;
    setMarks(first, last, marked, c.key);
    return true;
}

bool THolidayEditor::SetRegion(int region)
{
    // Checked before the lists are cleared, so a missing choice costs no edits.
    if (region < 0 || region >= RegionCount) {
        ShowInfo(QStringLiteral("kein Bundesland gewählt"));
        return false;
    }
    m_changes.clear();
    m_marks.clear();
    THolidays h;
    h.SetRegion(TRegion(region));
    for (QDate d = FirstDay(); d <= LastDay(); d = d.addDays(1)) {
        h.SetDate(TDateTime::fromDate(d));
        if (h.HolidayName().isEmpty())
            continue;
        THolidayChange c;
        // No keyTaken check is needed: the names in THolidays differ and each falls on one day a
        // year, so year and name are unique together.
        c.key = keyFor(d, h.HolidayName());
        c.start = c.end = d;
        m_changes << c;
        m_marks[d] = c.key;
    }
    return true;
}

// In list order, skipping dropped entries; no entry acts on a later one: a marked or unmarked
// span takes its days out of every earlier marked entry it overlaps, so every day belongs to one
// holiday at most, the one the calendar shows. An entry with no day left is dropped, otherwise
// its remaining runs take its place as unnamed pieces; an unmarked entry is dropped itself.
void THolidayEditor::Resolve()
{
    for (int i = 0; i < m_changes.size(); ++i) {
        if (m_changes[i].dropped)
            continue;
        // A copy, because the inserts below move the entries and a reference would dangle.
        const THolidayChange cur = m_changes[i];
        if (cur.kind != 1)
            m_changes[i].dropped = true;
        for (int j = 0; j < i; ++j) {
            THolidayChange& e = m_changes[j];
            if (e.dropped || e.kind != 1 || e.end < cur.start || e.start > cur.end)
                continue;
            QList<QDate> left;
            for (QDate d = e.start; d <= e.end; d = d.addDays(1))
                if (d < cur.start || d > cur.end)
                    left << d;
            e.dropped = true;
            // Read before the inserts invalidate e. A piece that is cut again has no key and hands
            // on its origin, which Apply needs to look up links.
            const QString origin = e.key.isEmpty() ? e.origin : e.key;
            QList<THolidayChange> pieces;
            for (const auto& r : runs(left)) {
                THolidayChange p;
                p.start = r.first;
                p.end = r.second;
                p.kind = 1;
                p.origin = origin;
                pieces << p;
            }
            for (int k = 0; k < pieces.size(); ++k)
                m_changes.insert(j + 1 + k, pieces[k]);
            // Both indexes step over the new pieces, so i still points at the current change. With
            // 1-10 marked at index 0 and 4-6 unmarked at 1, the pieces 1-3 and 7-10 go to 1 and 2,
            // i becomes 3, j becomes 2 and the inner loop ends.
            i += int(pieces.size());
            j += int(pieces.size());
        }
    }
}

bool THolidayEditor::Apply()
{
    // May run again after an Apply that returned false: the entries still live share no days, so a
    // second pass cuts nothing further.
    Resolve();
    // Pieces get new names: the links of the holiday they were cut from would go unasked.
    QStringList cut;
    for (const THolidayChange& c : std::as_const(m_changes))
        if (!c.dropped && c.kind == 1 && c.key.isEmpty() && !c.origin.isEmpty() && !cut.contains(c.origin))
            cut << c.origin;
    QStringList linked;
    // These lookups run outside the savepoint, so a database error has to be turned into the
    // warning and false here.
    try {
        for (const QString& id : std::as_const(cut))
            for (const char* table : {"tbltimezoneholiday", "tblshiftholiday"})
                if (!linked.contains(id) &&
                    !SqlQuery(transdlg, QStringLiteral("select holidayid from %1 where holidayid = :id").arg(QLatin1String(table)),
                              {{QStringLiteral("id"), id}})
                         .IsEmpty())
                    linked << id;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
        return false;
    }
    // Asked before the first write, so No leaves the tables alone; the change list stays resolved.
    if (!linked.isEmpty() && !AskQuestion(QString::fromUtf8(HolidayLinksDroppedText), linked.join(QStringLiteral(", "))))
        return false;
    return RunUnderSavepoint([this] {
        SqlExec(transdlg, QStringLiteral("delete from tblholiday"));
        QStringList stored;
        // Looks at the keys stored in this run. keyTaken would not do here: it searches m_changes
        // and would find the entry itself.
        const auto taken = [&](const QString& key) {
            for (const QString& s : stored)
                if (s.compare(key, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        for (THolidayChange& c : m_changes) {
            if (c.dropped || c.kind != 1)
                continue;
            if (c.key.isEmpty()) {
                // A piece: asked until its name is free or the question is cancelled.
                for (;;) {
                    QString name;
                    if (!InputText(HolidayNamePrompt(c.start, c.end), name))
                        break;
                    // The year is that of the piece: if 30 December 2024 to 5 January 2025 loses
                    // its days up to 1 January, the rest gets a key starting with 2025.
                    const QString key = keyFor(c.start, name);
                    if (!taken(key)) {
                        c.key = key;
                        break;
                    }
                    ShowInfo(QStringLiteral("Feiertag % bereits vorhanden"), key);
                }
                // After a cancel the piece gets no row.
                if (c.key.isEmpty())
                    continue;
            } else if (taken(c.key)) {
                ShowInfo(QStringLiteral("Feiertag % bereits vorhanden"), c.key);
                continue;
            }
            SqlExec(transdlg, QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values (:id, :st, :en)"),
                    {{QStringLiteral("id"), c.key},
                     {QStringLiteral("st"), TDateTime::fromDate(c.start)},
                     {QStringLiteral("en"), TDateTime::fromDate(c.end)}});
            stored << c.key;
        }
        // Must follow the inserts: links to a key that was stored again survive, whereas with
        // tblholiday still empty every link would go.
        for (const char* table : {"tbltimezoneholiday", "tblshiftholiday"})
            SqlExec(transdlg,
                    QStringLiteral("delete from %1 where holidayid not in (select holidayid from tblholiday)").arg(QLatin1String(table)));
    });
}

bool THolidayEditor::WriteLog() const
{
    QFile f(QDir(GetLogDir()).filePath(QStringLiteral("holidays.txt")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&f);
    // Dropped entries are written too; an unmarked span shows as its year and a blank, an unnamed
    // piece as an empty line.
    for (const THolidayChange& c : m_changes)
        out << c.key << '\n';
    return true;
}

} // namespace tav
