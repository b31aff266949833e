#pragma once
// The group editor "Personengruppen": a thin form over configuration/groups.h on the two-list
// chooser.
#include "configuration/groups.h"
#include "foundation/forms/formbases.h"

class QListWidget;

namespace tav {

class TOKPanel;
class Tlistmove;
class TStdBtn;

class Tfgroupdlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfgroupdlg(QWidget* parent = nullptr);
    TGroupEditor& Editor() { return m_editor; }

    QListWidget* ListGroups = nullptr;
    Tlistmove* ListMove = nullptr;
    TStdBtn* BtnEdit = nullptr;
    TStdBtn* BtnDelete = nullptr;
    TOKPanel* OKPanel = nullptr;

    QString CurrentGroup() const;
    void SelectGroup(const QString& group);
    void NewGroup();
    void RenameGroup();
    void DeleteGroup();

private:
    void fillGroups(const QString& select);
    void fillLists();

    TGroupEditor m_editor;
    QString m_shown;
};

// Takes the lock "Personengruppen", shows the editor; OK saves and commits. True after OK.
bool ShowGroupDialog();

} // namespace tav
