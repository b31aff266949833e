/*
 * Looks for gaps in the controller and person data with a series of database queries and lets the
 * operator decide whether a transfer may start. RunPreSyncCheck drives it: PreSyncFindings runs
 * the queries and returns a bit mask, and a mask of 0 leads to a plain yes/no question. Otherwise
 * PreSyncReport turns the mask into text lines for the viewer. That viewer sits in a variable
 * shared by the whole file, so it has to be installed before a check that may have findings.
 */
#include "controllers/presynccheck.h"

#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

namespace tav {

namespace {

PreSyncReportViewer g_viewer;

// Opens the statement and tests the result for emptiness, so the selected columns do not matter.
// The callback bind runs between SetSQL and Open, because the parameters must have their values
// before the query is opened.
bool hasRows(const QString& sql, const std::function<void(TTavQuery&)>& bind = {})
{
    TTavQuery q;
    q.SetSQL(sql);
    if (bind)
        bind(q);
    q.Open();
    return !q.IsEmpty();
}

// A person without a link of its own none of whose groups has one either. Every group counts,
// whatever the order of the membership rows.
bool personWithoutLink(bool useArea)
{
    // Table and column names cannot be bound as parameters, so they are put into the text with
    // arg. Both come from the fixed literals here, and no outside text enters the statement.
    const QString table = useArea ? QStringLiteral("tblareapers") : QStringLiteral("tblgatepers");
    const QString link = useArea ? QStringLiteral("areaid") : QStringLiteral("gateid");
    return hasRows(QStringLiteral("select p.persid from tblperson p "
                                  "where not exists (select l.persid from %1 l where l.persid = p.persid and l.reltype = :own "
                                  "and l.%2 is not null) "
                                  "and not exists (select m.persid from tblpgrouppers m join %1 g on (g.persid = m.pgroupid "
                                  "and g.reltype = :grp) where m.persid = p.persid and g.%2 is not null)")
                       .arg(table, link),
                   [](TTavQuery& q) {
                       // Persons and groups share the link table and are told apart by reltype.
                       // For a group row the persid column holds the group's id, which is why the
                       // join compares it with pgroupid.
                       q.ParamByName(QStringLiteral("own")).SetInteger(KtcRelPerson);
                       q.ParamByName(QStringLiteral("grp")).SetInteger(KtcRelGroup);
                   });
}

// Runs one lookup in tblzeleventsshift per row of tblzelevents and stops at the first row without
// a match. An empty tblzelevents gives false, which means no finding.
bool eventFunctionWithoutTimeModel()
{
    TTavQuery events;
    events.SetSQL(QStringLiteral("select * from tblzelevents"));
    events.Open();
    for (events.First(); !events.Eof(); events.Next()) {
        const bool found = hasRows(QStringLiteral("select * from tblzeleventsshift where (zelid = :p1) and (functionfield = :p2) "
                                                  "and (typefield = :p3)"),
                                   [&](TTavQuery& q) {
                                       q.ParamByName(QStringLiteral("p1")).SetValue(events.FieldByName(QStringLiteral("zelid")).Value());
                                       q.ParamByName(QStringLiteral("p2"))
                                           .SetValue(events.FieldByName(QStringLiteral("functionfield")).Value());
                                       q.ParamByName(QStringLiteral("p3"))
                                           .SetValue(events.FieldByName(QStringLiteral("typefield")).Value());
                                   });
        if (!found)
            return true;
    }
    return false;
}

} // namespace

int PreSyncFindings()
{
    int bits = 0;
    if (hasRows(QStringLiteral("select * from tblzelnotready")))
        bits |= FindingControllerNotReady;
    // A missing setting counts as true, so the network check runs unless it is switched off. With
    // false the && stops before the query.
    if (GetDefaultBool(QStringLiteral("Networkallowed"), true) &&
        hasRows(QStringLiteral("select * from tblzel where zoneid = :p1"),
                [](TTavQuery& q) { q.ParamByName(QStringLiteral("p1")).SetString(QStringLiteral("NoNet")); }))
        bits |= FindingControllerWithoutNetwork;
    // The left join keeps persons without a key and gives them a null tblkey.persid, which the
    // where clause then picks out.
    if (hasRows(QStringLiteral("select tblperson.persid from tblperson left join tblkey on (tblperson.persid = tblkey.persid) "
                               "where tblkey.persid is null")))
        bits |= FindingPersonWithoutKey;
    // Persons whose keys are all blocked: a blocked key next to a valid one is no finding.
    if (hasRows(QStringLiteral("select k.persid from tblkey k join tblperson p on (p.persid = k.persid) where k.keystate <> 0 "
                               "and not exists (select v.persid from tblkey v where v.persid = k.persid and v.keystate = 0)")))
        bits |= FindingPersonWithoutValidKey;
    // UseArea selects where links are looked up: tblareapers when true, tblgatepers when false or
    // not set.
    if (personWithoutLink(GetDefaultBool(QStringLiteral("UseArea"), false)))
        bits |= FindingPersonWithoutLink;
    if (eventFunctionWithoutTimeModel())
        bits |= FindingEventFunctionWithoutTimeModel;
    return bits;
}

QStringList PreSyncReport(int findings, const QDateTime& when)
{
    // The order of this table is the order of the report. A finding bit without an entry here adds
    // no lines, so a new finding needs a row as well.
    static const struct {
        int bit;
        const char* title;
        const char* hint;
    } table[] = {
        {FindingControllerNotReady, "Steuerungen ohne vollständige Konfiguration gefunden",
         "  Überprüfen Sie Ihre Einstellungen im Menuepunkt <Verwaltung Steuerung/Steuerung>"},
        {FindingControllerWithoutNetwork, "Steuerungen sind keinem  Netzwerk zugeorndnet",
         "  Überprüfen Sie Ihre Einstellungen im Menuepunkt <Verwaltung Steuerung/Netzwerk>"},
        {FindingPersonWithoutKey, "Personen ohne Schlüssel gefunden",
         "  Überprüfen Sie Ihre Einstellungen im Menuepunkt <Personenverwaltung/Personen>"},
        {FindingPersonWithoutValidKey, "Personen ohne gültigen Schlüssel gefunden",
         "  Überprüfen Sie Ihre Einstellungen im Menuepunkt <Personenverwaltung/Personen>"},
        {FindingPersonWithoutLink, "Personen ohne Verknüpfung gefunden",
         "  Überprüfen Sie Ihre Einstellungen im Menuepunkt <Funktionen/Verknüpfungen>"},
        {FindingEventFunctionWithoutTimeModel, "Zeit/Ereignisfunktion ohne Zeitmodellverknüpfung gefunden",
         "  Überprüfen Sie Ihre Einstellungen im Menuepunkt <Funktionen/Zeit-Ereignisfkt>"},
    };
    QStringList lines;
    lines << QString() << TranslateText(QStringLiteral("Überprüfung vor Steuerungsabgleich  ")) + when.toString(DisplayDateTimeFormat())
          << QString() << QString();
    // Findings 5, for example, is 1 + 4: the blocks for controllers not ready and for persons
    // without a key follow the four heading lines, ten lines in all.
    for (const auto& f : table)
        if (findings & f.bit)
            lines << TranslateText(QString::fromUtf8(f.title)) << TranslateText(QString::fromUtf8(f.hint)) << QString();
    return lines;
}

void SetPreSyncReportViewer(PreSyncReportViewer viewer) { g_viewer = std::move(viewer); }

bool RunPreSyncCheck()
{
    // Declared outside the block, because the value is needed after the info window's scope has
    // ended and before the question or report appears.
    int findings = 0;
    {
        TInfoWindowScope info(QStringLiteral("Überprüfe Daten.."));
        try {
            findings = PreSyncFindings();
        } catch (const std::exception& e) {
            // Closed by hand here, since the warning comes up while the scope is still alive and
            // the info window would otherwise stay open beside it.
            info.Close();
            Ui().warning(QString(), ExceptionText(e));
            return false;
        }
    }
    if (findings == 0)
        return Ui().question(QString(), TranslateText(QStringLiteral("Es wurden keine Fehler festgestellt.|Wollen Sie die Übertragung starten?")));
    return g_viewer ? g_viewer(PreSyncReport(findings, CurrentDateTime())) : false;
}

} // namespace tav
