/*
 * Turns a help context number into a page name and finds that page on disk. FindHelpFile gets the
 * name from HelpPageName, then descends from the current folder one name at a time, ignoring case,
 * and returns a path only if a file stands at its end.
 */
#include "configuration/helppages.h"

#include "foundation/filehelpers.h"

#include <QFileInfo>
#include <QHash>

namespace tav {

QString HelpPageName(int context)
{
    // Built once, on the first call. Contexts may share a page, as 800 and 900 do.
    static const QHash<int, QString> pages = {
        {100, "Benutzerverwaltung.htm"},
        {101, "Benutzer.htm"},
        {102, "Logbuch_Programm.htm"},
        {200, "Anlagenverwaltung.htm"},
        {201, "Organisation.htm"},
        {202, "Parameter.htm"},
        {203, "Datum_und_Zeit.htm"},
        {300, "Verwaltung_Steuerungen.htm"},
        {301, "Steuerungen.htm"},
        {302, "Netzwerk.htm"},
        {303, "Raumzonen.htm"},
        {400, "Zeitsteuerung.htm"},
        {401, "Feiertage_Ferien.htm"},
        {402, "Zeitmodelle.htm"},
        {500, "Personenverwaltung.htm"},
        {501, "Personen.htm"},
        {502, "Personengruppen.htm"},
        {600, "Funktionen.htm"},
        {601, "Verknuepfungen.htm"},
        {602, "Zeit-Ereignisfkt.htm"},
        {700, "Abgleich_Steuerungen.htm"},
        {701, QStringLiteral("Prüfung.htm")},
        {702, "abarbeiten.htm"},
        {800, "Listen.htm"},
        {801, "Berechtigungsliste.htm"},
        {802, "Steuerungsliste.htm"},
        {803, "Personengruppen_L.htm"},
        {900, "Listen.htm"},
        {901, "Protokolle.htm"},
        {902, "Alarme_Meldungen.htm"},
        {1000, "Import-Export.htm"},
        {1001, "Import_Text.htm"},
        {9999, "Hilfe.htm"},
    };
    return pages.value(context);
}

QString FindHelpFile(const QString& helpFolder, int context)
{
    const QString page = HelpPageName(context);
    // Without this return, the search would go on with an empty file name.
    if (page.isEmpty())
        return QString();
    QString path = GetCurrentFolderNoSlash();
    // Both slash styles work and empty parts are dropped: "Help\Config\" and "Help/Config" both
    // give "Help", then "Config".
    for (const QString& part : QString(helpFolder).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path = FindFileIgnoreCase(path, part);
    path = FindFileIgnoreCase(path, page);
    // Rules out a missing page as well as a folder of that name.
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace tav
