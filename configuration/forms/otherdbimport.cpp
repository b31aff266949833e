/*
 * Copies persons and their keys from another database chosen by the user into the client database.
 * Everything is first read into memory from the source, then handed to ImportOtherPersons in one
 * call, with errors going to the protocol. A failure while reading ends the run before anything is
 * imported.
 */
#include "configuration/forms/otherdbimport.h"

#include "configuration/legacyimport.h"
#include "foundation/database.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/infowindow.h"
#include "foundation/transferlog.h"

#include <QHash>

namespace tav {

bool ImportFromOtherDatabase()
{
    QString server, dir, name;
    // The client database is tested first, so without one the chooser does not even open.
    if (!ClientDatabase || !ChooseDatabase(server, dir, name))
        return false;
    TInfoWindowScope info(QStringLiteral("Import läuft"));
    TTavBaseDatabase source;
    // A source that cannot be opened has said so; the log would call the run error-free.
    if (!source.Connect(server, dir, name, false))
        return false;
    TProtokoll protocol;
    QList<TOtherPerson> persons;
    try {
        TTavTransaction read(&source);
        // Columns by name: an older schema may lack some.
        auto text = [](const TQueryResult::Row& row, const char* column) {
            // A missing column yields an empty text here, an empty date or 0 in the two helpers
            // below, instead of ending the import.
            const TTavField* f = row.Find(QLatin1String(column));
            return f ? f->AsString() : QString();
        };
        auto date = [](const TQueryResult::Row& row, const char* column) {
            const TTavField* f = row.Find(QLatin1String(column));
            return f && !f->IsNull() ? f->AsDateTime() : TDateTime();
        };
        auto number = [](const TQueryResult::Row& row, const char* column) {
            const TTavField* f = row.Find(QLatin1String(column));
            return f ? f->AsInteger() : 0;
        };
        // Maps persid to the position in persons. Positions stay valid while the list grows;
        // pointers to its elements might not. Should a persid occur twice, the later row replaces
        // the earlier position and receives the keys.
        QHash<QString, int> at;
        for (const auto& row : SqlQuery(read, QStringLiteral("select * from tblperson"))) {
            TOtherPerson p;
            p.person.persid = text(row, "persid");
            p.person.firstname = text(row, "firstname");
            p.person.lastname = text(row, "lastname");
            p.person.remark = text(row, "remark");
            p.person.entrydate = date(row, "entrydate");
            p.person.exitdate = date(row, "exitdate");
            at.insert(p.person.persid, int(persons.size()));
            persons << p;
        }
        for (const auto& row : SqlQuery(read, QStringLiteral("select * from tblkey"))) {
            const auto it = at.constFind(text(row, "persid"));
            // Keys whose persid matches no person read above are left out without a message.
            if (it != at.constEnd())
                persons[*it].keys << TOtherKey{text(row, "keynr"), number(row, "keytype"), number(row, "keystate"), number(row, "validnr")};
        }
    } catch (const EDatabaseError& e) {
        protocol.AddError(QStringLiteral("%"), e.message());
        return false;
    }
    try {
        ImportOtherPersons(persons, [&protocol](const QString& templ, const QString& args) { protocol.AddError(templ, args); });
    } catch (const EDatabaseError& e) {
        protocol.AddError(QStringLiteral("%"), e.message());
    }
    ClientDatabase->Commit(transspecial);
    return true;
}

} // namespace tav
