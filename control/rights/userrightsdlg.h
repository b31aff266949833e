#pragma once
// "Benutzerberechtigungen": which database users may use one program. The users are assigned to
// one named right by switching its enabled flag in tbluserrights, in transaction 1 (transdlg):
// every move is written at once, OK commits them all, Cancel rolls all of them back. Only ADMIN
// may assign, and ADMIN is never taken off a right. The control centre and the time recording
// both link this library.
#include <QString>
#include <QStringList>

class QWidget;

namespace tav {

// The positions (1-based) of the programs' rights in UserRightNames().
enum ProgramRight : int {
    RightTavControl = 10,
    RightTavControlConfig = 11,
    RightTavTimeRec = 12,
};

class TUserRightsLogic {
public:
    // The right at the 1-based position of UserRightNames(); starts transaction 1.
    explicit TUserRightsLogic(int rightIndex);
    ~TUserRightsLogic(); // rolls back what Finish did not commit

    const QString& RightName() const { return m_right; }
    // The users holding the right (enabled row) and those that could get it (disabled row),
    // in key order; users without a row for the right are in neither.
    const QStringList& Assigned() const { return m_assigned; }
    const QStringList& Unassigned() const { return m_unassigned; }

    // A user moved to the assigned list: the row enabled; false (the user stays) without a row.
    bool Assign(const QString& user);
    // A user moved back: refused for ADMIN ("Benutzer % kann nicht entfernt werden"), else the
    // row disabled; false without a row.
    bool Unassign(const QString& user);
    // OK commits every move, Cancel rolls them back; false when the commit failed.
    bool Finish(bool ok);

private:
    bool setEnabled(const QString& user, bool enabled);

    QString m_right;
    QStringList m_assigned;
    QStringList m_unassigned;
    bool m_finished = false;
};

// Only for the user ADMIN ("Nur der Benutzer ADMIN darf Benutzerrechte vergeben."); shows the
// dialog with the translated caption. False when it was not shown or ended with Cancel.
bool ShowUserRightsDialog(const QString& caption, int rightIndex, QWidget* parent = nullptr);

} // namespace tav
