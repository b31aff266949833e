/*
 * Holds the table of overview pages and works out the two parts of a page that depend on the
 * current state: the rights line and the values of the info box. OverviewFrames builds the table
 * once and returns a reference to it; a frame from it goes to OverviewRightsLine and each of its
 * info rows to OverviewInfoValue. Nothing is cached, so each call asks for the right, setting or
 * database value anew.
 */
#include "configuration/overviewframes.h"

#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/rightshandler.h"
#include "foundation/shareddialogs.h"

namespace tav {

const QList<OverviewFrame>& OverviewFrames()
{
    using R = OverviewInfoRow;
    static const QString may = QStringLiteral("Sie können die Einstellungen vornehmen.");
    static const QString mayNot = QStringLiteral("Sie haben nicht das Recht die Einstellungen vorzunehmen.");
    // The values are matched to the members of OverviewFrame and OverviewInfoRow by position, so a
    // member added or moved there shifts them here. In the row "Netzwerk", true is the default of
    // the setting, 130 and 30 are left and width, and the last true aligns it left. An empty
    // caption with an empty row list gives a page without an info box. The list order does not
    // follow the help numbers: 700 stands before 500.
    static const QList<OverviewFrame> frames = {
        {"TFormBenutzerVw", 100, "Benutzerverwaltung",
         {"In diesem Bereich werden die Benutzerberechtigungen vergeben."}, "Benutzerverwaltung", may, mayNot,
         "Übersicht Benutzer",
         {{"Anzahl Benutzer:", R::Count, "select *  from tbluser", false, 210, 30, false}}},
        {"TFormSystemVw", 200, "Anlagenverwaltung",
         {"In diesem Bereich werden die anlagenweiten Einstellungen vorgenommen."}, "Anlagenverwaltung", may, mayNot,
         "Übersicht Anlage",
         {{"Name der Organisation", R::FirstText, "select name from tblorganisation", false, 130, 150, true},
          {"Zeitsteuerung", R::Setting, "TimeControl", false, 130, 30, true},
          {"Netzwerk", R::Setting, "Networkallowed", true, 130, 30, true}}},
        {"TFormGatesVw", 300, "Einstellungen Steuerungen",
         {"In diesem Bereich werden die Funktionen der Steuerung eingestellt und zugeordnet."}, "Verwaltung Steuerung",
         may, mayNot, "Übersicht Steuerungen",
         {{"Anzahl Steuerungen", R::Count, "select * from tblzel", false, 180, 30, false},
          {"Anzahl Netzwerke", R::Count, "select * from tblnetwork", false, 180, 30, false}}},
        {"TFormToDoVw", 700, "Steuerungsabgleich",
         {"In diesem Bereich erfolgt der Abgleich mit einzelnen oder allen Steuerungen."}, "Abgleich Steuerungen",
         "Sie können den Steuerungsabgleich vornehmen.", "Sie haben nicht das Recht den Steuerungsabgleich vorzunehmen.",
         {}, {}},
        {"TFormPersonsVw", 500, "Personenverwaltung",
         {"In diesem Bereich werden die Personen mit den zugehörigen Berechtigungen erfasst.",
          "Eine erfasste Person wird einer bestimmten Personengruppe zugeordnet."},
         "Personenverwaltung", may, mayNot, "Übersicht Personen",
         {{"Anzahl der Personen:", R::Count, "select * from tblperson", false, 180, 30, false},
          {"Anzahl der Personengruppen:", R::Count, "select * from tblpgroup", false, 180, 30, false},
          {"Anzahl der Berechtigungen:", R::Count, "select * from tblkey", false, 180, 30, false}}},
        {"TFormListVw", 900, "Listen", {"In diesem Bereich werden die Listen erstellt und gedruckt."}, "Listen",
         "Sie können die Listen erstellen.", "Sie haben nicht das Recht Listen zu erstellen.", {}, {}},
        {"TFormImpExpVw", 1000, "Import/Export", {"In diesem Bereich werden Daten früherer Programmversionen importiert."},
         "Import/Export", "Sie können die Daten importieren.", "Sie haben die Daten nicht importieren.", {}, {}},
    };
    return frames;
}

QString OverviewRightsLine(const OverviewFrame& frame)
{
    // The right has its own field because it can differ from the headline: "Einstellungen
    // Steuerungen" depends on the right "Verwaltung Steuerung".
    return CurrentUserHasRight(frame.right) ? frame.withRight : frame.withoutRight;
}

QString OverviewInfoValue(const OverviewInfoRow& row)
{
    switch (row.source) {
    case OverviewInfoRow::Count: return QString::number(QueryCount(row.text));
    // The row's default applies while the setting is not stored: Networkallowed then shows yes,
    // TimeControl no.
    case OverviewInfoRow::Setting: return BoolToJaNein(GetDefaultBool(row.text, row.settingDefault));
    case OverviewInfoRow::FirstText:
        try {
            // The transaction is declared before the query that uses it, so on leaving the block
            // the query is destroyed first, also when an error is thrown.
            TTavTransaction read(ClientDatabase, TTavTransaction::ReadOnly);
            read.StartTransaction();
            TTavQuery q;
            q.SetTransaction(&read);
            q.SetSQL(row.text);
            q.Open();
            // A statement without rows gives an empty text; the first field is read only when
            // there is a row.
            return q.Eof() ? QString() : q.Fields(0).AsString();
        }
        catch (const std::exception& e) {
            // The error goes only to the trace, with label and error text filling the two places;
            // the page shows an empty value instead.
            DebugTrace(QStringLiteral("%: %"), row.label + QLatin1Char('|') + ExceptionText(e));
        }
        break;
    }
    return QString();
}

} // namespace tav
