#pragma once
// What the info pages of persons, person groups and the organisation read and write.
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace tav {

class TTavTable;

// One row per person, in persid order: names and group, "Div." for a person in several groups.
struct PersonPageRow {
    QString persid;
    QString firstname;
    QString lastname;
    QString group;
    bool operator==(const PersonPageRow&) const = default;
};
} // namespace tav
Q_DECLARE_TYPEINFO(tav::PersonPageRow, Q_RELOCATABLE_TYPE);
namespace tav {
inline const QString SeveralGroupsText = QStringLiteral("Div.");
QList<PersonPageRow> PersonPageRows();

// Every person group id in order.
QStringList PersonGroupIds();
// The members of a group as shown: "A. Meier", or "Meier" without first name; ordered by first
// and last name.
QStringList GroupMemberNames(const QString& groupId);
QString MemberName(const QString& firstname, const QString& lastname);

// The organisation operating the installation: the first row of tblorganisation.
struct OrganisationData {
    QString name;
    QString street;
    QString zip;
    QString city;
    QString country;
    bool operator==(const OrganisationData&) const = default;
};
// Empty values when the table has no row; a failed read throws EDatabaseError.
OrganisationData ReadOrganisation();

// The organisation dialog's edit in transaction 1: the first row, or a new one in an empty
// table (the table has no key; rows are found by RDB$DB_KEY). Database errors are thrown.
class TOrganisationEdit {
public:
    TOrganisationEdit();
    ~TOrganisationEdit(); // rolls back an edit still open
    TOrganisationEdit(const TOrganisationEdit&) = delete;
    TOrganisationEdit& operator=(const TOrganisationEdit&) = delete;

    // Starts transaction 1 and puts the first row (or a new one) in edit.
    void Open();
    const OrganisationData& Data() const { return m_data; }
    // Writes the values, posts the row and commits.
    void Post(const OrganisationData& data);
    // Discards the edit and rolls back.
    void Cancel();

private:
    std::unique_ptr<TTavTable> m_table;
    OrganisationData m_data;
    bool m_open = false; // transaction 1 started and neither committed nor rolled back
};

} // namespace tav
