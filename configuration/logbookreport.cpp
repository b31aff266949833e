/*
 * Turns rows of tbllog and tblpgrouppers into list documents and deletes old logbook entries. Both
 * document functions fill in titles and columns at once but put the query into a row source, which
 * reads through transmain when it is called and hands over one TListRow per database row.
 * LogbookEventName and LogbookActionText turn the stored numbers of an entry into the texts of its
 * last two columns. ConfirmLogbookRange supplies the span for the logbook list, and deletion runs
 * apart from the lists in transspecial.
 */
#include "configuration/logbookreport.h"

#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/logbook.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <iterator>

namespace tav {

const QString LogbookDialogLock = QStringLiteral("Logbuch");
// RunStartupChecks of the main window reads the same key as a literal, so both spellings must stay
// equal.
const QString FailAccessKey = QStringLiteral("Failaccess");
// The left join keeps a membership whose person is not in tblperson; its persid, names and dates
// are then NULL. A group without members has no row in tblpgrouppers and does not appear. The
// order keeps the rows of one group together but sets none within it.
const QString GroupListQuery = QStringLiteral(
    "select pgroupid,tblperson.persid,firstname,lastname,entrydate,exitdate from tblpgrouppers left join tblperson on "
    "(tblpgrouppers.persid = tblperson.persid)  order by pgroupid");

QString LogbookEventName(int evttype)
{
    static const char* const names[] = {"Anmeldung", "Abmeldung", "Todo erzeugen", "Todo löschen", "EMail nicht gesendet"};
    static_assert(std::size(names) == LogbookMailNotSent);
    if (evttype < 1 || evttype > int(std::size(names)))
        return QString();
    return TranslateText(QString::fromUtf8(names[evttype - 1]));
}

QString LogbookActionText(int evttype, int actionfield, const QString& zelid)
{
    if (evttype == 1 || evttype == 2)
        return actionfield == 1 ? QStringLiteral("OK") : TranslateText(QStringLiteral("ungültig"));
    if (evttype == 3 || evttype == 4) {
        QString name;
        // The name starts empty, so an action that yields no name shows as zelid and the colon
        // alone.
        GetTodoActionName(actionfield, name);
        return zelid + QLatin1Char(':') + name;
    }
    // The row's text names the port and the reason.
    if (evttype == LogbookMailNotSent)
        return zelid;
    return QString();
}

TLogbookRange ConfirmLogbookRange(TDateTime fromDay, TDateTime toDay)
{
    // The start-up reminder of refused logins appears as long as this flag is set, so confirming a
    // span is what ends it.
    SetDefaultBool(FailAccessKey, false);
    // Both days count in full, so the same day given twice spans that whole day. The days are not
    // swapped: a first day after the last gives a span that matches no row.
    return TLogbookRange{StartOfDay(fromDay), EndOfDay(toDay)};
}

int DeleteLogbookUpTo(TDateTime day)
{
    // Stays -1 when the statement throws, which tells a failure from 0, a deletion that matched no
    // row.
    int n = -1;
    try {
        n = SqlExec(transspecial, QStringLiteral("delete from tbllog where datefield <= :p1"),
                    {TSqlParam(QStringLiteral("p1"), EndOfDay(day))});
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
    }
    ClientDatabase->Commit(transspecial);
    return n;
}

std::shared_ptr<TListDocument> LogbookListDocument(const TLogbookRange& range)
{
    // The widths of the four columns add up to 180 (18 + 25 + 39 + 98), as do those of the group
    // list, so a wider column needs a narrower one beside it to keep the total.
    auto doc = std::make_shared<TListDocument>();
    doc->pageTitle = TranslateText(QStringLiteral("Logbuch"));
    doc->pageHeader = TranslateText(QStringLiteral("Seite :"));
    // "Eigenschaften" holds a whole text of the logbook's action column (50 characters).
    doc->columns = {{TranslateText(QStringLiteral("Uhrzeit")), 18, Qt::AlignLeft},
                    {TranslateText(QStringLiteral("Benutzer")), 25, Qt::AlignLeft},
                    {TranslateText(QStringLiteral("Aktion")), 39, Qt::AlignLeft},
                    {TranslateText(QStringLiteral("Eigenschaften")), 98, Qt::AlignLeft}};
    // The span is captured by value because the document keeps the row source after this function
    // has returned; a reference to the parameter could dangle by then.
    doc->SetRowSource([range](const std::function<void(const TListRow&)>& visit) {
        SqlForEach(transmain,
                   QStringLiteral("select * from tbllog where datefield >= :p1 and datefield <= :p2 order by datefield"),
                   {TSqlParam(QStringLiteral("p1"), range.start), TSqlParam(QStringLiteral("p2"), range.end)},
                   [&](TTavDataSet& row) {
                       const TDateTime when = row.FieldByName(QStringLiteral("datefield")).AsDateTime();
                       const int type = row.FieldByName(QStringLiteral("evttype")).AsInteger();
                       // The day's text comes first as the group of the row, and the cells follow
                       // in the order of the columns. The query sorts by datefield, which keeps
                       // the entries of one day together.
                       visit(TListRow{DateToText(when),
                                      {when.time().toString(QStringLiteral("HH:mm:ss")),
                                       row.FieldByName(QStringLiteral("username")).AsString(), LogbookEventName(type),
                                       LogbookActionText(type, row.FieldByName(QStringLiteral("actionfield")).AsInteger(),
                                                         row.FieldByName(QStringLiteral("zelid")).AsString())}});
                       return true;
                   });
    });
    return doc;
}

std::shared_ptr<TListDocument> GroupListDocument()
{
    auto doc = std::make_shared<TListDocument>();
    doc->pageTitle = TranslateText(QStringLiteral("Personengruppen"));
    doc->pageHeader = TranslateText(QStringLiteral("Seite :"));
    doc->columns = {{TranslateText(QStringLiteral("PersId")), 28, Qt::AlignLeft},
                    {TranslateText(QStringLiteral("Vorname")), 38, Qt::AlignLeft},
                    {TranslateText(QStringLiteral("Nachname")), 44, Qt::AlignLeft},
                    {TranslateText(QStringLiteral("Eintrittsdatum")), 35, Qt::AlignRight},
                    {TranslateText(QStringLiteral("Austrittsdatum")), 35, Qt::AlignRight}};
    doc->SetRowSource([](const std::function<void(const TListRow&)>& visit) {
        SqlForEach(transmain, GroupListQuery, {}, [&](TTavDataSet& row) {
            const QString first = row.FieldByName(QStringLiteral("firstname")).AsString();
            visit(TListRow{row.FieldByName(QStringLiteral("pgroupid")).AsString(),
                           {row.FieldByName(QStringLiteral("persid")).AsString(), first.isEmpty() ? QStringLiteral(" ") : first,
                            row.FieldByName(QStringLiteral("lastname")).AsString(),
                            DateToText(row.FieldByName(QStringLiteral("entrydate")).AsDateTime()),
                            DateToText(row.FieldByName(QStringLiteral("exitdate")).AsDateTime())}});
            return true;
        });
    });
    return doc;
}

} // namespace tav
