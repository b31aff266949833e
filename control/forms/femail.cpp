/*
 * Lets the current user edit the alarm mail settings inside one database transaction. Begin opens
 * that transaction and fills the fields, and it has to succeed before the dialog is run. Closing
 * goes through done: accepting stores and commits the fields, while any other result cancels the
 * transaction. A store that is refused keeps the dialog open with the typed texts in place.
 */
#include "control/forms/femail.h"

#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

namespace {
QLineEdit* Edit(const char* name, QWidget* parent, bool password = false) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}
} // namespace

// Builds the widgets only. The fields stay empty and the settings are not read until Begin is
// called.
TFEmail::TFEmail(const QString& userName, QWidget* parent) : TDlgForm(parent), m_settings(userName) {
    setObjectName(QStringLiteral("FEmail"));
    setWindowTitle(QStringLiteral("EMail Parameter"));
    auto* main = new QVBoxLayout(this);

    auto* server = new TSGroupBox(QStringLiteral("Server"), this);
    auto* serverForm = new QFormLayout(server);
    EServer = Edit("EServer", this);
    EPort = Edit("EPort", this);
    serverForm->addRow(new TSLabel(QStringLiteral("Server"), this), EServer);
    serverForm->addRow(new TSLabel(QStringLiteral("Port"), this), EPort);
    main->addWidget(server);

    auto* login = new TSGroupBox(QStringLiteral("Anmeldung"), this);
    auto* loginForm = new QFormLayout(login);
    CBLogin = new TSCheckBox(QStringLiteral("Passwort erforderlich"), this);
    CBLogin->setObjectName(QStringLiteral("CBLogin"));
    loginForm->addRow(CBLogin);
    LUser = new TSLabel(QStringLiteral("Benutzername"), this);
    EUser = Edit("EUser", this);
    LPassword = new TSLabel(QStringLiteral("Password"), this);
    EPassword = Edit("EPassword", this, true);
    loginForm->addRow(LUser, EUser);
    loginForm->addRow(LPassword, EPassword);
    main->addWidget(login);

    auto* sender = new TSGroupBox(QStringLiteral("Absender E-Mail Adresse"), this);
    ESender = Edit("ESender", this);
    (new QVBoxLayout(sender))->addWidget(ESender);
    main->addWidget(sender);
    auto* mailTo = new TSGroupBox(QStringLiteral("Empfänger E-Mail Adresse"), this);
    EMailTo = Edit("EMailTo", this);
    (new QVBoxLayout(mailTo))->addWidget(EMailTo);
    main->addWidget(mailTo);

    auto* bottom = new QHBoxLayout();
    BDelete = new QPushButton(TranslateText(QStringLiteral("Löschen")), this);
    BDelete->setObjectName(QStringLiteral("BDelete"));
    bottom->addWidget(BDelete);
    bottom->addStretch();
    main->addLayout(bottom);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);

    connect(CBLogin, &QCheckBox::toggled, this, [this] { showLogin(); });
    // The row is deleted inside the open transaction and the dialog stays open. The deletion
    // becomes final only with OK; Cancel keeps the row.
    connect(BDelete, &QPushButton::clicked, this, [this] {
        if (AskQuestion(QStringLiteral("Wollen Sie den EMail Eintrag wirklich löschen?")))
            m_settings.Delete();
    });
    resize(360, 420);
}

TFEmail::~TFEmail() = default; // the settings roll back what was not stored

bool TFEmail::Begin() {
    if (!m_settings.Begin())
        return false;
    const TEmailValues& v = m_settings.Values();
    EServer->setText(v.server);
    EPort->setText(v.port);
    CBLogin->setChecked(v.login);
    EUser->setText(v.user);
    EPassword->setText(v.password);
    ESender->setText(v.sender);
    EMailTo->setText(v.mailTo);
    setWindowTitle(TranslateText(QStringLiteral("EMail Parameter")) + QStringLiteral("[") + m_settings.UserName() +
                   QStringLiteral("]"));
    // setChecked sends toggled only when the mark changes. For a user without login the box was
    // already unchecked, so without this call the user and password fields would stay enabled.
    showLogin();
    return true;
}

// The fields are only disabled, not cleared, so their texts come back unchanged when the box is
// checked again.
void TFEmail::showLogin() {
    const bool on = CBLogin->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(LUser), static_cast<QWidget*>(EUser), static_cast<QWidget*>(LPassword),
                       static_cast<QWidget*>(EPassword)})
        w->setEnabled(on);
}

// Hands out the texts as typed; checking them and turning empty fields into blanks is left to the
// settings' Save.
TEmailValues TFEmail::Values() const {
    TEmailValues v;
    v.server = EServer->text();
    v.port = EPort->text();
    v.login = CBLogin->isChecked();
    v.user = EUser->text();
    v.password = EPassword->text();
    v.sender = ESender->text();
    v.mailTo = EMailTo->text();
    return v;
}

// QDialog sends accept, reject and the window's close button through done, so storing and rolling
// back are decided in this one place.
void TFEmail::done(int result) {
    if (result == QDialog::Accepted) {
        // Returning without calling the base class keeps exec running, so the user can correct the
        // field and press OK again.
        if (!m_settings.Save(Values())) {
            // A refused text names its field and why; anything else is the general message.
            const TTextRefusal& refusal = m_settings.Refusal();
            if (refusal.refused())
                ShowInfo(refusal.templ, refusal.args.join(u'|'));
            else
                ShowInfo(QStringLiteral("Es wurden nicht alle Felder ausgefüllt"));
            return; // the dialog stays open
        }
    } else {
        m_settings.Cancel();
    }
    TDlgForm::done(result);
}

bool ShowEmailSettings() {
    // Without a rights object the user name is empty, and the settings are then opened under that
    // empty name.
    TFEmail form(UserRights ? UserRights->GetCurrentUser() : QString(), QApplication::activeWindow());
    if (!form.Begin())
        return false;
    return form.exec() == QDialog::Accepted;
}

} // namespace tav
