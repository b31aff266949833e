#pragma once
// The current user's alarm e-mail settings (tblemail), edited in transaction 1: a missing row is
// created with blanks, a single blank is shown empty, and the change is committed only after a
// successful store.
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

    explicit TEmailSettings(const QString& userName);
    ~TEmailSettings(); // rolls back what was not committed

    // Starts the transaction and reads the user's row, inserting the default row when missing.
    bool Begin();
    const TEmailValues& Values() const { return m_values; }
    QString UserName() const { return m_user; }
    // Stores the values (user and password " " when no login is required) and commits; false,
    // with nothing committed, when a value cannot be stored (a port that is no number, a sender
    // or recipient with a control character, "<" or ">").
    bool Save(const TEmailValues& values);
    // Deletes the row in the transaction (Save commits it, Cancel keeps the row).
    void Delete();
    bool Deleted() const { return m_deleted; }
    void Cancel();

    // A single blank is shown as empty; an empty field is stored as a single blank.
    static QString Shown(const QString& stored);
    static QString Stored(const QString& shown);

private:
    QString m_user;
    TEmailValues m_values;
    bool m_deleted = false;
};

} // namespace tav
