/*
 * Lets the administrator move users between those who hold one right and those who do not.
 * TUserRightsLogic opens the transaction and reads both lists in its constructor, writes each move
 * through setEnabled, and ends the transaction in Finish. The TFUsers form only connects the
 * two-list chooser to that logic. ShowUserRightsDialog checks the user, runs the form and passes
 * its result to Finish, so the transaction stays open for as long as the dialog is shown.
 */
#include "control/rights/userrightsdlg.h"

#include "foundation/database.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QVBoxLayout>

namespace tav {

namespace {
const QString kUserCol = QStringLiteral("username");
const QString kEnabledCol = QStringLiteral("enabled");
} // namespace

// rightIndex counts from 1 and the list from 0, so right 10 is entry 9.
TUserRightsLogic::TUserRightsLogic(int rightIndex)
    : m_right(UserRightNames().value(rightIndex - 1))
{
    // Stays open after the constructor: the moves made later are written in this same transaction.
    ClientDatabase->StartTransaction(transdlg);
    const TQueryResult rows = SqlQuery(transdlg,
                                       QStringLiteral("select tbluser.username, tbluserrights.enabled from tbluser "
                                                      "join tbluserrights on tbluserrights.username = tbluser.username "
                                                      "where tbluserrights.rightfield = :rightname order by tbluser.username"),
                                       {{QStringLiteral("rightname"), m_right}});
    for (const auto& row : rows) {
        const QString user = row[kUserCol].AsString();
        (row[kEnabledCol].AsBoolean() ? m_assigned : m_unassigned) << user;
    }
}

TUserRightsLogic::~TUserRightsLogic()
{
    // Covers an object that is destroyed without a call of Finish, so that its moves are not left
    // pending.
    if (!m_finished)
        Finish(false);
}

bool TUserRightsLogic::setEnabled(const QString& user, bool enabled)
{
    try {
        // Success means exactly one row was changed; a user without a row for this right gives 0
        // and therefore false.
        return SqlExec(transdlg,
                       QStringLiteral("update tbluserrights set enabled = :enabled where username = :username "
                                      "and rightfield = :rightname"),
                       {{QStringLiteral("enabled"), TTavQuery::BoolText(enabled)},
                        {kUserCol, user},
                        {QStringLiteral("rightname"), m_right}}) == 1;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return false;
    }
}

bool TUserRightsLogic::Assign(const QString& user)
{
    // The lists change only after the row was written, so they match what the transaction holds. A
    // moved user goes to the end of the list, which from then on need not be in name order.
    if (!setEnabled(user, true))
        return false;
    m_unassigned.removeAll(user);
    m_assigned << user;
    return true;
}

bool TUserRightsLogic::Unassign(const QString& user)
{
    // Checked before the write, so a refusal leaves both the row and the lists untouched.
    if (IsAdminUser(user)) {
        ShowInfo(QStringLiteral("Benutzer % kann nicht entfernt werden"), AdminUserName);
        return false;
    }
    if (!setEnabled(user, false))
        return false;
    m_assigned.removeAll(user);
    m_unassigned << user;
    return true;
}

bool TUserRightsLogic::Finish(bool ok)
{
    // Set first, whatever the outcome, so the destructor does not try to end the transaction a
    // second time.
    m_finished = true;
    // With no transaction left, OK has failed because there is nothing to commit, while Cancel has
    // nothing to undo and succeeds.
    if (!ClientDatabase->InTransaction(transdlg))
        return !ok;
    if (!ok) {
        ClientDatabase->Rollback(transdlg);
        return true;
    }
    ClientDatabase->Commit(transdlg);
    // A refused commit leaves the transaction open: nothing was stored.
    if (ClientDatabase->InTransaction(transdlg)) {
        ClientDatabase->Rollback(transdlg);
        return false;
    }
    return true;
}

namespace {

class TFUsers : public TDlgForm {
public:
    TFUsers(const QString& caption, int rightIndex, QWidget* parent)
        : TDlgForm(parent)
        , m_logic(rightIndex)
    {
        setObjectName(QStringLiteral("FUsers"));
        setWindowTitle(TranslateText(caption));
        auto* layout = new QVBoxLayout(this);
        m_chooser = new Tlistmove(this);
        m_chooser->setObjectName(QStringLiteral("listmove"));
        m_chooser->setMinimumSize(480, 300);
        m_chooser->SetMultiCol(true);
        m_chooser->Loaded();
        m_chooser->AddSourceColumn(TranslateText(QStringLiteral("nicht zugeordete Benutzer")), 200);
        m_chooser->AddDestColumn(TranslateText(QStringLiteral("zugeordete Benutzer")), 200);
        for (const QString& user : m_logic.Unassigned())
            m_chooser->AddSourceItem(user);
        for (const QString& user : m_logic.Assigned())
            m_chooser->AddDestItem(user);
        // Set after both lists are filled, so the filling cannot write to the database through
        // these handlers. A false result tells the chooser that the move was refused.
        m_chooser->OnAddItem = [this](QString& user) { return m_logic.Assign(user); };
        m_chooser->OnDelItem = [this](QString& user) { return m_logic.Unassign(user); };
        layout->addWidget(m_chooser);
        auto* panel = new TOKPanel(this);
        layout->addWidget(panel);
        Loaded();
    }
    TUserRightsLogic& Logic() { return m_logic; }

private:
    TUserRightsLogic m_logic;
    Tlistmove* m_chooser = nullptr;
};

} // namespace

bool ShowUserRightsDialog(const QString& caption, int rightIndex, QWidget* parent)
{
    // Comes before the form is built, because building it already starts the transaction.
    if (!UserRights || !IsAdminUser(UserRights->GetCurrentUser())) {
        ShowInfo(QStringLiteral("Nur der Benutzer ADMIN darf Benutzerrechte vergeben."));
        return false;
    }
    TFUsers dlg(caption, rightIndex, parent);
    const bool ok = dlg.exec() == QDialog::Accepted;
    // Finish runs in both cases, since Cancel must roll back. It returns true for a successful
    // rollback, so ok is needed as well to make Cancel give false.
    return dlg.Logic().Finish(ok) && ok;
}

} // namespace tav
