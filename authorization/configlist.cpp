/*
 * Builds the authorization list in two steps: the rows are read and resolved to plain texts, then
 * turned into one HTML table for the report. Lookup maps for functions and gates are filled before
 * the main query, so that no row needs a query of its own. The area flag picks the link tables,
 * and the mode picks both the sort order and the value that becomes the group. Sort order and
 * report belong together, because a new band starts whenever the group differs from the row
 * before. Database errors are not caught here and end the whole build.
 */
#include "authorization/configlist.h"

#include "foundation/database.h"
#include "foundation/report.h"
#include "foundation/translate.h"

#include <QHash>
#include <QMap>
#include <QSet>

namespace tav {

namespace {

// The separator keeps the two parts apart: controller A1 with gate 2 and controller A with gate 12
// would otherwise both give A12.
QString gateKey(const QString& zelid, int gateid) { return zelid + u'\x1f' + QString::number(gateid); }

} // namespace

TCfgListHeadings ConfigurationListHeadings(bool useArea, int mode)
{
    if (useArea)
        return {TranslateText(mode == 1 ? QStringLiteral("Bereich") : QStringLiteral("Raumzone")), QString()};
    // Without areas both detail columns are filled: gate and person in mode 1, controller and gate
    // in mode 2.
    if (mode == 1)
        return {TranslateText(QStringLiteral("Bereich")), TranslateText(QStringLiteral("Person"))};
    return {TranslateText(QStringLiteral("Steuerung")), TranslateText(QStringLiteral("Bereich"))};
}

QList<TCfgListRow> ConfigurationListRows(bool useArea, int mode, int transaction)
{
    QList<TCfgListRow> rows;
    // Names read once: a function number with its names (with areas one name prints only when
    // the number has exactly one), the functions of each gate, the gate names.
    QHash<int, QSet<QString>> functionNames;
    QHash<QString, QString> gateFunctionName; // gate key + function number
    for (const auto& row : SqlQuery(transaction, QStringLiteral("select zelid, gateid, functionid, functionfield from tblfunction"))) {
        const int id = row[QStringLiteral("functionid")].AsInteger();
        const QString name = row[QStringLiteral("functionfield")].AsString();
        // A set, so the same name at many gates counts once; two different names for one number
        // make it ambiguous, and the area rows then print none.
        functionNames[id].insert(name);
        gateFunctionName.insert(gateKey(row[QStringLiteral("zelid")].AsString(), row[QStringLiteral("gateid")].AsInteger()) + u'\x1f' +
                                    QString::number(id),
                                name);
    }
    QHash<QString, QString> gateNames;
    for (const auto& row : SqlQuery(transaction, QStringLiteral("select zelid, gateid, gatename from tblgate")))
        gateNames.insert(gateKey(row[QStringLiteral("zelid")].AsString(), row[QStringLiteral("gateid")].AsInteger()),
                         row[QStringLiteral("gatename")].AsString());

    QString sql;
    if (useArea) {
        // The person join also demands the relation type passed as rel, so rows of other types
        // come back with null names instead of those of a person who happens to have the same id.
        // The left joins keep links that have no time model or no person row.
        sql = QStringLiteral("select distinct tblareapersfunc.areaid,tblareapersfunc.persid,tblareapersfunc.reltype,tblareapersfunc.functionid,"
                             "shiftid,firstname,lastname from tblareapersfunc left join tblareapersshift on (tblareapersshift.areaid = "
                             "tblareapersfunc.areaid and tblareapersshift.persid = tblareapersfunc.persid and tblareapersshift.reltype = "
                             "tblareapersfunc.reltype) left join tblperson on(tblareapersfunc.persid = tblperson.persid and "
                             "tblareapersfunc.reltype = :rel)\n");
        // Mode 1 sorts by area first and mode 2 by relation type and person, which keeps the rows
        // of one band together for the report.
        sql += mode == 1 ? QStringLiteral("order by areaid,reltype,persid,functionid") : QStringLiteral("order by reltype,persid,areaid,functionid");
    } else {
        sql = QStringLiteral("select tblgatepersfunc.zelid,tblgatepersfunc.gateid,tblgatepersfunc.persid,tblgatepersfunc.reltype,"
                             "tblgatepersfunc.functionid,shiftid,firstname,lastname from tblgatepersfunc\nleft join tblgatepersshift on "
                             "(tblgatepersshift.zelid = tblgatepersfunc.zelid and tblgatepersshift.gateid = tblgatepersfunc.gateid and "
                             "tblgatepersshift.persid = tblgatepersfunc.persid and tblgatepersshift.reltype = tblgatepersfunc.reltype)\n"
                             "left join tblperson on(tblgatepersfunc.persid = tblperson.persid and tblgatepersfunc.reltype = :rel)\n");
        sql += mode == 1 ? QStringLiteral("order by zelid,gateid,reltype,persid,keyval,functionid") : QStringLiteral("order by reltype,persid,zelid,gateid,keyval,functionid");
    }
    for (const auto& row : SqlQuery(transaction, sql, {{QStringLiteral("rel"), 5}})) {
        TCfgListRow r;
        const QString persid = row[QStringLiteral("persid")].AsString();
        const int func = row[QStringLiteral("functionid")].AsInteger();
        r.l4 = row[QStringLiteral("shiftid")].AsString();
        if (mode == 2) {
            r.group = persid;
            r.groupText = persid;
            const QString last = row[QStringLiteral("lastname")].AsString();
            const QString first = row[QStringLiteral("firstname")].AsString();
            // Id 17 with last name L and first name F prints as "17 L, F"; an id without names
            // stands alone.
            if (!last.isEmpty() || !first.isEmpty())
                r.groupText += u' ' + last + (first.isEmpty() ? QString() : QStringLiteral(", ") + first);
        }
        if (useArea) {
            const QString area = row[QStringLiteral("areaid")].AsString();
            const QSet<QString> names = functionNames.value(func);
            // An unknown number yields an empty set and so an empty text, the same as an ambiguous
            // one.
            r.l3 = names.size() == 1 ? *names.begin() : QString();
            if (mode == 1) {
                r.group = r.groupText = area;
                r.l1 = persid;
            } else {
                r.l1 = area;
            }
        } else {
            const QString zel = row[QStringLiteral("zelid")].AsString();
            const QString gate = gateKey(zel, row[QStringLiteral("gateid")].AsInteger());
            // Here the name comes from this very gate, so one number may print differently at two
            // gates; a function the gate lacks prints empty.
            r.l3 = gateFunctionName.value(gate + u'\x1f' + QString::number(func));
            if (mode == 1) {
                r.group = r.groupText = zel;
                r.l1 = gateNames.value(gate);
                r.l2 = persid;
            } else {
                r.l1 = zel;
                r.l2 = gateNames.value(gate);
            }
        }
        rows.append(r);
    }
    return rows;
}

void BuildConfigurationListReport(TReport& report, bool useArea, int mode, int transaction)
{
    const QList<TCfgListRow> rows = ConfigurationListRows(useArea, mode, transaction);
    const TCfgListHeadings h = ConfigurationListHeadings(useArea, mode);
    QString company;
    // Without an organisation row the page header prints the label alone.
    const TQueryResult org = SqlQuery(transaction, QStringLiteral("select name from tblorganisation"));
    if (!org.IsEmpty())
        company = org.First()[QStringLiteral("name")].AsString();
    // Names from the database may hold characters such as an ampersand that HTML would read as
    // markup.
    auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    QString html = QStringLiteral("<html><body style=\"font-family:Arial; font-size:10pt\">"
                                  "<table width=\"100%\" cellspacing=\"0\"><tr><td><b style=\"font-size:16pt\">%1</b></td>"
                                  "<td align=\"right\">%2</td></tr></table><hr/>")
                       .arg(esc(TranslateText(QStringLiteral("Konfiguration"))), esc(TranslateText(QStringLiteral("Firma : ")) + company));
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">");
    QString group;
    bool first = true;
    for (const TCfgListRow& r : rows) {
        // The flag gives the first row its band even when its group is empty, since the empty
        // start value of group would otherwise match it.
        if (first || r.group != group) {
            group = r.group;
            first = false;
            html += QStringLiteral("<tr><td colspan=\"4\" style=\"background-color:#dcdcdc\"><b>%1</b></td></tr>").arg(esc(r.groupText));
            html += QStringLiteral("<tr><td width=\"25%\"><i>%1</i></td><td width=\"25%\"><i>%2</i></td><td width=\"25%\"><i>%3</i></td>"
                                   "<td width=\"25%\"><i>%4</i></td></tr>")
                        .arg(esc(h.heading1), esc(h.heading2), esc(TranslateText(QStringLiteral("Funktion"))),
                             esc(TranslateText(QStringLiteral("Zeitmodell"))));
        }
        // One call with all four texts fills the places in a single pass; chained calls would also
        // replace a %2 that stands inside a name.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>").arg(esc(r.l1), esc(r.l2), esc(r.l3), esc(r.l4));
    }
    html += QStringLiteral("</table></body></html>");
    report.AddHtml(html);
}

} // namespace tav
