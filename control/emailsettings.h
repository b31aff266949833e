#pragma once
// The current user's alarm e-mail settings (tblemail), edited in transaction 1: a missing row is
// created with blanks, a single blank is shown empty, and the change is committed only after a
// successful store. A text that its column cannot hold whole, or that would change the commands
// and headers of an alarm mail, is refused with the field it stands in, never cut or stored.
#include "foundation/strhelpers.h"

#include <QHash>
#include <QString>

namespace tav {

struct TEmailValues {
    QString server;
    QString port;
    bool login = false;
    QString user;
    QString password;
    QString sender;
    QString mailTo;
};

class TEmailSettings {
public:
    static constexpr int DefaultPort = 25;
    static constexpr int MinPort = 1;
    static constexpr int MaxPort = 65535;

    explicit TEmailSettings(const QString& userName);
    ~TEmailSettings(); // rolls back what was not committed

    // Starts the transaction and reads the user's row, inserting the default row when missing.
    bool Begin();
    const TEmailValues& Values() const { return m_values; }
    QString UserName() const { return m_user; }
    // Stores the values (user and password " " when no login is required) and commits; false,
    // with nothing committed, when a value cannot be stored. Refusal() then says why, naming the
    // field: a text longer than its column (with the number of characters that fit), a control
    // character or one the database cannot hold, "<" or ">" in the sender or the recipients, a
    // port that is no number from MinPort to MaxPort. An empty port leaves Refusal() empty.
    bool Save(const TEmailValues& values);
    const TTextRefusal& Refusal() const { return m_refusal; }
    // Deletes the row in the transaction (Save commits it, Cancel keeps the row).
    void Delete();
    bool Deleted() const { return m_deleted; }
    void Cancel();

    // A single blank is shown as empty; an empty field is stored as a single blank.
    static QString Shown(const QString& stored);
    static QString Stored(const QString& shown);

private:
    // Why a text cannot go into the column of the field named fieldName (as the dialog labels it):
    // width is the column's length in characters (0: not known); address: it goes into the mail's
    // commands and headers.
    static TTextRefusal TextRefusal(const QString& text, const QString& fieldName, int width, bool address);
    TTextRefusal refusalOf(const TEmailValues& values) const;
    QString m_user;
    // The declared length of each text column, as the database reports it.
    QHash<QString, int> m_widths;
    TTextRefusal m_refusal;
    TEmailValues m_values;
    bool m_deleted = false;
};

} // namespace tav
