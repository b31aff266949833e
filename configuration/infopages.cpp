/*
 * Supplies the data for the person, group and organisation pages and edits the organisation
 * record. The reading functions return plain lists or structs built from SqlRead.
 * TOrganisationEdit works in the dialog transaction instead: Open starts it, then Post commits or
 * Cancel rolls back, and the destructor cancels what is still open.
 */
#include "configuration/infopages.h"

#include "foundation/database.h"
#include "foundation/messages.h"

#include <QHash>

namespace tav {
namespace {
// Column name in the table of the organisation, value in the data.
struct OrganisationField {
    const char* column;
    QString OrganisationData::*value;
};
// This table drives reading and writing alike. A further column also has to go into the select of
// ReadOrganisation, which names its columns itself.
const OrganisationField kOrganisationFields[] = {
    {"NAME", &OrganisationData::name}, {"STREET", &OrganisationData::street}, {"ZIP", &OrganisationData::zip},
    {"CITY", &OrganisationData::city}, {"COUNTRY", &OrganisationData::country},
};
} // namespace

QList<PersonPageRow> PersonPageRows()
{
    // Group membership lives in tblpgrouppers, keyed by group first: a join per person would scan
    // the whole table for each one, so the memberships are read once and matched here.
    QHash<QString, QString> groupOf;
    for (const auto& row : SqlRead(QStringLiteral("select persid,pgroupid from tblpgrouppers"))) {
        const QString persid = row[QStringLiteral("persid")].AsString();
        const auto found = groupOf.constFind(persid);
        // The first row of a person stores the group id, a second one replaces it with
        // SeveralGroupsText, and further rows leave that text in place.
        groupOf.insert(persid, found == groupOf.cend() ? row[QStringLiteral("pgroupid")].AsString() : SeveralGroupsText);
    }
    const TQueryResult persons = SqlRead(QStringLiteral("select persid,firstname,lastname from tblperson order by persid,lastname"));
    // Room for every row at once: growing the list row by row would move the rows made so far
    // again and again.
    QList<PersonPageRow> rows;
    rows.reserve(persons.Count());
    for (const auto& row : persons) {
        QString persid = row[QStringLiteral("persid")].AsString();
        // A person without a membership gets an empty group. The lookup has to come before persid
        // is moved into the row.
        QString group = groupOf.value(persid);
        rows.append({std::move(persid), row[QStringLiteral("firstname")].AsString(), row[QStringLiteral("lastname")].AsString(),
                     std::move(group)});
    }
    return rows;
}

QStringList PersonGroupIds()
{
    QStringList ids;
    for (const auto& row : SqlRead(QStringLiteral("select pgroupid from tblpgroup order by pgroupid")))
        ids << row[QStringLiteral("pgroupid")].AsString();
    return ids;
}

QString MemberName(const QString& firstname, const QString& lastname)
{
    // Without this case, an empty first name would leave a stray ". " before the last name.
    if (firstname.isEmpty())
        return lastname;
    return firstname.left(1) + QStringLiteral(". ") + lastname;
}

QStringList GroupMemberNames(const QString& groupId)
{
    QStringList names;
    for (const auto& row : SqlRead(QStringLiteral("select lastname,firstname from tblpgrouppers left join tblperson on "
                                                 "(tblperson.persid = tblpgrouppers.persid) where "
                                                 "tblpgrouppers.pgroupid = :id order by firstname,lastname"),
                                   {{QStringLiteral("id"), groupId}}))
        names << MemberName(row[QStringLiteral("firstname")].AsString(), row[QStringLiteral("lastname")].AsString());
    return names;
}

OrganisationData ReadOrganisation()
{
    OrganisationData data;
    const TQueryResult rows = SqlRead(QStringLiteral("select first 1 name, street, zip, city, country from tblorganisation"));
    if (!rows.IsEmpty()) {
        // With an empty table, the loop is skipped and the fields keep their initial values.
        for (const OrganisationField& field : kOrganisationFields)
            data.*field.value = rows.First()[QString::fromLatin1(field.column)].AsString();
    }
    return data;
}

TOrganisationEdit::TOrganisationEdit() = default;

TOrganisationEdit::~TOrganisationEdit()
{
    // An exception leaving a destructor would end the program, so a failing rollback is swallowed
    // here.
    try {
        if (m_open)
            Cancel();
    }
    catch (const std::exception&) {
    }
}

void TOrganisationEdit::Open()
{
    if (!ClientDatabase)
        throw EDatabaseError(QStringLiteral("Keine Datenbankverbindung"));
    // Set before the first database step, so that if a later one throws, the destructor still
    // calls Cancel and rolls back.
    m_open = true;
    // A transaction already running is joined, and Post or Cancel then ends that one too.
    if (!ClientDatabase->InTransaction(transdlg))
        ClientDatabase->StartTransaction(transdlg);
    m_table = std::make_unique<TTavTable>();
    m_table->SetTransactionIndex(transdlg);
    m_table->SetTableName(QStringLiteral("TBLORGANISATION"));
    m_table->Open();
    m_data = {};
    m_table->First();
    if (m_table->IsEmpty()) {
        // With no record yet, Post will insert the first one; otherwise it changes the existing
        // one. In both cases the table is left ready to take field values.
        m_table->Insert();
        return;
    }
    for (const OrganisationField& f : kOrganisationFields)
        m_data.*f.value = m_table->FieldByName(QString::fromLatin1(f.column)).AsString();
    m_table->Edit();
}

void TOrganisationEdit::Post(const OrganisationData& data)
{
    for (const OrganisationField& f : kOrganisationFields)
        m_table->FieldByName(QString::fromLatin1(f.column)).SetString(data.*f.value);
    m_table->Post();
    m_table->Close();
    ClientDatabase->Transaction(transdlg)->Commit();
    // Cleared only after the commit. If a step above throws, the edit still counts as open, and
    // m_data keeps the old values.
    m_open = false;
    m_data = data;
}

void TOrganisationEdit::Cancel()
{
    // Cleared first, so the destructor does not try again if a step below throws.
    m_open = false;
    if (m_table && m_table->Active()) {
        // Outside browse state an insert or edit is still under way and is dropped before closing.
        if (m_table->state() != TTavDataSet::dsBrowse)
            m_table->Cancel();
        m_table->Close();
    }
    if (ClientDatabase && ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
}

} // namespace tav
