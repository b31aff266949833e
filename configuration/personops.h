#pragma once
// The rules for persons and keys that the person editor, the person plug-in and the imports
// share: validity numbers, the key-taken check, key rows, group membership, the cascades of a
// person's deletion and of a changed id, the removal of second-code functions and the
// controllers whose key table a person's change touches.
//
// TPersonOps shows nothing and queues nothing: its statements run in the caller's transaction
// (transdlg for the editor and the plug-in, transspecial for the imports) and throw
// EDatabaseError; the caller turns outcomes into its own texts, commits, and queues the key
// table for the controllers it collected (before a deletion, while the authorizations still
// exist) only after the commit, so that no synchronisation uses up a queue row before the
// change it stands for is visible.
//
// TPersonModifierOps adds the seven operations handed to the person plug-in. Each starts,
// commits or rolls back transdlg itself, logs its refusals through the given log and answers
// true or false.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/platform/tavdatetime.h"
#include "foundation/strhelpers.h"

#include <functional>
#include <optional>
#include <utility>

namespace tav {

// The highest number of valid keys a person may hold per key type.
constexpr int MaxValidKeysOfType0 = 1;
constexpr int MaxValidCodes = 2;
// The longest person id the editor, the plug-in and the imports accept.
constexpr int MaxPersIdLength = 32;
// The group name that stands for "no group".
inline const QString NoGroupName = QStringLiteral("NoGroup");

// Why a person that an import or the person plug-in brings cannot be stored as it comes: an
// id that is empty or only blanks (the database compares ids without their trailing blanks), an
// id or name with a control character or a character the columns cannot hold (NameTextRefusal),
// a remark with a character its column cannot hold. The fields are named as the person editor
// labels them. Empty when the person can be stored.
TTextRefusal PersonTextRefusal(const QString& persId, const QString& firstName, const QString& lastName,
                               const QString& remark);

class TPersonOps {
public:
    explicit TPersonOps(int transaction);
    int Transaction() const { return m_transaction; }

    // The highest validity number of the person's (the group members') valid keys of the type;
    // 0 when there is none.
    int GetMaxValidNrOfPerson(const QString& persId, int keyType) const;
    int GetMaxValidNrOfGroup(const QString& groupId, int keyType) const;
    // The validity number a key of the type and state gets: 0 for a key that is not valid;
    // 1 for the person's only valid key of type 0; the next code number up to 2. False when the
    // person holds the most valid keys of the type already, or for an unknown type.
    bool NextValidNr(const QString& persId, int keyType, int keyState, int& validNr) const;
    // Numbers the person's valid keys 1, 2, … per key type and gives the others 0: keys that were
    // valid keep their order, a valid key without number comes after them. Only rows whose
    // number changes are written.
    void RenumberPersonKeys(const QString& persId);

    // The persid of the tblkey row that holds the number (empty for a key without owner);
    // with shortForm also the row under the key's short form (ShortKeyText). Nothing when free.
    std::optional<QString> KeyOwner(const QString& keyNr, bool shortForm) const;
    bool KeyTaken(const QString& keyNr, bool shortForm) const { return KeyOwner(keyNr, shortForm).has_value(); }
    struct TKeyInfo {
        QString persid;
        int keytype = 0;
        int keystate = 0;
        int validnr = 0;
    };
    std::optional<TKeyInfo> ReadKey(const QString& keyNr) const;
    void InsertKey(const QString& keyNr, const QString& persId, int keyType, int keyState, int validNr, const QString& originalKey);
    void DeleteKey(const QString& keyNr);
    // Deletes every key of the person; the number of keys deleted.
    int DeleteAllKeys(const QString& persId);

    bool PersonExists(const QString& persId) const;
    bool GroupExists(const QString& groupId) const;
    QStringList GroupsOf(const QString& persId) const;
    // Adds the membership unless it exists.
    void AddMembership(const QString& groupId, const QString& persId);
    // The membership of a changed person: a person without groups joins the group, one in
    // exactly one other group moves to it, one in several groups keeps them.
    void SetSingleMembership(const QString& groupId, const QString& persId);
    // While on, the memberships are read once and kept current by this object's own changes,
    // so GroupsOf asks no query: for a run that looks up many persons' groups (the memberships
    // are found by person only through a scan of the table). A caller that undoes changes of
    // this object (a savepoint rolled back) names the person whose groups are read again.
    void CacheMemberships(bool on);
    void ReadMembershipsAgain(const QString& persId);

    // A new member of a group joins the group's areas itself, with the group's time models and
    // functions there (a failing copy is only traced).
    void CopyGroupAreasToMember(const QString& groupId, const QString& persId);
    // While on, each group's area links are read once and copied to new members from memory:
    // for a run that adds many members while the groups' own links stay as they are.
    void CacheGroupAreas(bool on);

    // Deletes the person and every reference to it: gate and pass authorizations, the group
    // code functions no member needs any more, availability, areas, memberships and the photo;
    // its keys only with deleteKeys.
    void DeletePersonCascade(const QString& persId, bool deleteKeys);
    // Moves every reference from the old id to the new one (the person row itself excluded).
    void MovePersonReferences(const QString& oldId, const QString& newId);
    // Drops gate functions for second codes where no key of the person (of a group's members)
    // carries a number above 1 any more.
    void RemoveSecondCodeFunctions(const QString& persId);

    // The controllers that hold an authorization of the person or of one of its groups (with
    // UseArea through the areas), each once, in the order found.
    QStringList KeyTableControllers(const QString& persId) const;

private:
    // One area of a group with its time models and functions (keyval, functionid).
    struct TGroupArea {
        QString area;
        QStringList shifts;
        QList<std::pair<int, int>> functions;
    };
    QList<TGroupArea> groupAreas(const QString& groupId, const QString& persId);

    int m_transaction;
    std::optional<QHash<QString, QList<TGroupArea>>> m_groupAreas;
    // Person id (as the database compares it) -> groups, in the order of GroupsOf.
    std::optional<QHash<QString, QStringList>> m_memberships;
};

// Queues the key-table action for each controller (after the caller's commit).
void QueueKeyTable(const QStringList& controllers);

// The behaviour flags the person plug-in reports.
struct TPluginFlags {
    bool pGroupExists = true;
    bool autoDelKey = true;
    bool persMustExist = true;
};

class TPersonModifierOps {
public:
    // log(template, arguments) receives every refusal and error; the template is untranslated,
    // its arguments are separated by "|".
    using TLog = std::function<void(const QString&, const QString&)>;
    TPersonModifierOps(const TPluginFlags& flags, TLog log);

    bool AddPerson(const QString& group, const QString& persId, const QString& firstName, const QString& lastName,
                   const QString& remark, const TDateTime& entryDate, const TDateTime& exitDate);
    bool ChangePerson(const QString& group, const QString& persId, const QString& firstName, const QString& lastName,
                      const QString& remark, const TDateTime& entryDate, const TDateTime& exitDate);
    bool DeletePerson(const QString& persId);
    bool AddKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyType, int keyState);
    bool DeleteKey(const QString& persId, const QString& keyNr);
    bool ChangeKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyState);
    bool DeleteAllKeys(const QString& persId);

private:
    // The group a person operation names: empty for none ("NoGroup", or an empty name
    // when the plug-in does not require groups to exist).
    bool groupMeansNone(const QString& group) const;
    // Logs and answers true when the person's texts cannot be stored (PersonTextRefusal).
    bool refuseTexts(const QString& head, const QString& persId, const QString& firstName, const QString& lastName,
                     const QString& remark) const;
    void log(const QString& templ, const QString& args) const;
    TPluginFlags m_flags;
    TLog m_log;
    TPersonOps m_ops;
};

} // namespace tav
