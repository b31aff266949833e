#pragma once
// The info pages of persons, person groups and the organisation, and the organisation dialog.
#include "configuration/infopages.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

class QLineEdit;
class QListWidget;
class QTreeWidget;

namespace tav {

class TOKPanel;

// "Personen": first name, last name and group of every person; "Bearbeiten.." opens the person
// editor and then refills the list.
class Tfpersoninfo : public TInfoPage {
    Q_OBJECT
public:
    explicit Tfpersoninfo(QWidget* parent = nullptr);
    void Activate();
    QTreeWidget* ListPersons;
};

// "Personengruppen": the groups and the members of the selected one.
class TfGroupInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TfGroupInfo(QWidget* parent = nullptr);
    void Activate();
    QListWidget* ListGroups;
    QListWidget* ListMembers;

private:
    void showMembers();
};

// "Organisation": the values of the organisation's row.
class TforgInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TforgInfo(QWidget* parent = nullptr);
    void Activate();
    QLabel* Value(int i) const { return m_values[i]; }

private:
    QLabel* m_values[5];
};

class TforgDlg : public TDlgForm {
    Q_OBJECT
public:
    explicit TforgDlg(const OrganisationData& data, QWidget* parent = nullptr);
    OrganisationData Data() const;
    QLineEdit* Edit(int i) const { return m_edits[i]; }
    TOKPanel* OKPanel;

private:
    QLineEdit* m_edits[5];
};

// Takes the dialog lock "Organisation" (not opened while it is held elsewhere), edits the first
// row in transaction 1, commits on OK and rolls back otherwise; the lock is released on every
// way out. True after OK.
bool ShowOrganisationDialog();

// Registers the three pages with the navigation.
void RegisterInfoPages();

} // namespace tav
