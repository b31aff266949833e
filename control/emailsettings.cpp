/*
 * Edits one user's alarm mail settings inside a database transaction that stays open from Begin
 * until Save commits it or Cancel rolls it back. Begin loads the row, creating it when there is
 * none, and notes the column widths that Save later checks the texts against. Delete only removes
 * the row within that transaction, so a following Save makes the removal permanent and Cancel
 * undoes it. Database errors are traced and not passed on to the caller.
 */
#include "control/emailsettings.h"

#include "control/alarmmail.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

namespace tav {

namespace {

// The text fields of the settings: the value, its column and the label it carries in the dialog.
struct TEmailTextField {
    // A member pointer, so that one loop can check any of the texts in a TEmailValues.
    QString TEmailValues::*value;
    const char* column;
    const char* label;
    bool address; // goes into the mail's commands and headers
    bool login;   // stored only when a login is required
};
const TEmailTextField EmailTextFields[] = {
    {&TEmailValues::server, "server", "Server", false, false},
    {&TEmailValues::user, "emailuser", "Benutzername", false, true},
    {&TEmailValues::password, "emailpassword", "Password", false, true},
    {&TEmailValues::sender, "sender", "Absender E-Mail Adresse", true, false},
    {&TEmailValues::mailTo, "mailto", "Empfänger E-Mail Adresse", true, false},
};

} // namespace

TEmailSettings::TEmailSettings(const QString& userName) : m_user(userName) {}

// Without a successful Save the open changes are rolled back here; after one no transaction is
// open and nothing happens.
TEmailSettings::~TEmailSettings() { Cancel(); }

QString TEmailSettings::Shown(const QString& stored) { return stored == QLatin1String(" ") ? QString() : stored; }

// An empty text is kept in the table as one blank, which Shown turns back into an empty text. Only
// exactly one blank is converted: two blanks are shown as they are.
QString TEmailSettings::Stored(const QString& shown) { return shown.isEmpty() ? QStringLiteral(" ") : shown; }

bool TEmailSettings::Begin() {
    try {
        if (!ClientDatabase)
            return false;
        // A transaction already open on transdlg is joined, so Commit and Rollback here also
        // decide over the work done in it before.
        if (!ClientDatabase->InTransaction(transdlg))
            ClientDatabase->StartTransaction(transdlg);
        TQueryResult r = SqlQuery(transdlg, "select * from tblemail where username = :usr", {{"usr", m_user}});
        if (r.IsEmpty()) {
            // The new row belongs to the open transaction: Cancel removes it again. The row is
            // then read back, so both cases continue with the same columns and widths.
            SqlExec(transdlg,
                    "insert into tblemail (username, server, port, login, emailuser, emailpassword, sender, mailto) "
                    "values (:usr, ' ', :port, 'F', ' ', ' ', ' ', ' ')",
                    {{"usr", m_user}, {"port", DefaultPort}});
            r = SqlQuery(transdlg, "select * from tblemail where username = :usr", {{"usr", m_user}});
        }
        const auto row = r.First();
        for (const TEmailTextField& f : EmailTextFields)
            m_widths.insert(QLatin1String(f.column), row[QLatin1String(f.column)].Size());
        m_values.server = Shown(row["server"].AsString());
        // A null port is shown as an empty field, which Save refuses until a number is entered.
        m_values.port = row["port"].IsNull() ? QString() : QString::number(row["port"].AsInteger());
        m_values.login = row["login"].AsBoolean();
        m_values.user = Shown(row["emailuser"].AsString());
        m_values.password = Shown(row["emailpassword"].AsString());
        m_values.sender = Shown(row["sender"].AsString());
        m_values.mailTo = Shown(row["mailto"].AsString());
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("TFEmail %"), e.message());
        return false;
    }
}

// The checks run from general to specific and the first refusal wins. For an address the
// characters are tried singly, so that the message can name the first one that is not allowed.
TTextRefusal TEmailSettings::TextRefusal(const QString& text, const QString& fieldName, int width, bool address) {
    TTextRefusal refusal = NameTextRefusal(text, fieldName);
    if (refusal.refused())
        return refusal;
    // Sender and recipients go into the commands and headers of every alarm mail.
    if (address && !TSSLEmail::AddressAllowed(text)) {
        for (const QChar c : text)
            if (!TSSLEmail::AddressAllowed(QString(c)))
                return {QStringLiteral("Das Feld \"%\" enthält das Zeichen \"%\", das in einer E-Mail-Adresse nicht stehen darf."),
                        {fieldName, QString(c)}};
    }
    // A width of 0, as for a column Begin has not measured, turns the length check off.
    return width > 0 ? TooLongTextRefusal(text, fieldName, width) : TTextRefusal{};
}

TTextRefusal TEmailSettings::refusalOf(const TEmailValues& values) const {
    for (const TEmailTextField& f : EmailTextFields) {
        if (f.login && !values.login)
            continue; // stored as a blank
        const TTextRefusal refusal = TextRefusal(values.*f.value, TranslateText(QString::fromUtf8(f.label)),
                                                 m_widths.value(QLatin1String(f.column)), f.address);
        if (refusal.refused())
            return refusal;
    }
    return {};
}

// On false the transaction stays open, so the values can be corrected and saved again. Refusal()
// has a text only for a bad port or a refused field; it stays empty when the database fails.
bool TEmailSettings::Save(const TEmailValues& values) {
    m_refusal = {};
    try {
        if (!m_deleted) {
            // An empty port is a field not filled in (Refusal() stays empty); anything else must be
            // a port number, or every alarm mail would fail.
            const QString portText = values.port.trimmed();
            if (portText.isEmpty())
                return false;
            bool ok = false;
            const int port = portText.toInt(&ok);
            if (!ok || port < MinPort || port > MaxPort) {
                m_refusal = {QStringLiteral("Das Feld \"%\" muss eine Zahl von % bis % sein."),
                             {TranslateText(QStringLiteral("Port")), QString::number(MinPort), QString::number(MaxPort)}};
                return false;
            }
            m_refusal = refusalOf(values);
            if (m_refusal.refused())
                return false;
            // Without a login, user and password are overwritten with a blank, so switching the
            // login off and saving discards the earlier ones.
            const int n = SqlExec(transdlg,
                                  "update tblemail set server = :server, port = :port, login = :login, emailuser = :user, "
                                  "emailpassword = :password, sender = :sender, mailto = :mailto where username = :usr",
                                  {{"server", Stored(values.server)},
                                   {"port", port},
                                   {"login", values.login},
                                   {"user", values.login ? Stored(values.user) : QStringLiteral(" ")},
                                   {"password", values.login ? Stored(values.password) : QStringLiteral(" ")},
                                   {"sender", Stored(values.sender)},
                                   {"mailto", Stored(values.mailTo)},
                                   {"usr", m_user}});
            // Exactly one row must be hit; 0 means the user's row is gone, and nothing is
            // committed.
            if (n != 1)
                return false;
        }
        ClientDatabase->Commit(transdlg);
        // A transaction still open after the commit counts as a failed save.
        return !ClientDatabase->InTransaction(transdlg);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("TFEmail %"), e.message());
        return false;
    }
}

void TEmailSettings::Delete() {
    try {
        SqlExec(transdlg, "delete from tblemail where username = :usr", {{"usr", m_user}});
        // Set only once the delete has succeeded; Save then skips checks and update and just
        // commits.
        m_deleted = true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("TFEmail %"), e.message());
    }
}

void TEmailSettings::Cancel() {
    if (ClientDatabase && ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    // The rollback brings a deleted row back, so a later Save must update it again.
    m_deleted = false;
}

} // namespace tav
