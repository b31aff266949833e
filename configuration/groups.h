#pragma once
// Person groups: create, rename and delete groups and move persons in and out of them. A person
// who joins or leaves a group takes over afresh, in every area where it has no link of its own,
// the time model and functions of the groups it belongs to (the key-table builder reads only
// persons' area rows). Everything runs in transaction 1 until Commit.
#include "configuration/dialogtransaction.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tav {

extern const QString GroupDialogLock; // "Personengruppen"
extern const QString NoGroupId;       // "NoGroup", never listed

// The highest validity number among the keys of a group's members; -1 without keys.
int GroupMaxValidNr(const QString& groupId, int transaction);
// Deletes the group's gate functions for codes while no member holds a second code.
void RemoveGroupCodeFunctions(const QString& groupId, int transaction);

// What a group grants in one area: its time model and its functions per keyval.
struct TGroupGrant {
    QString shift;
    QMap<int, QList<int>> functions; // keyval -> function ids
};
// What a person without a link of its own in an area takes over from its groups, given in the
// order of their ids: the time model of the last group that has one, and per keyval the
// functions of all of them (in number order). A member of several groups thus gets a time model
// too, and a function goes only when no group of the person grants it any more.
TGroupGrant TakeOverFromGroups(const QList<TGroupGrant>& groups);

struct TGroupPerson {
    QString persid;
    QString firstname;
    QString lastname;
    // id "|" first letter ". " last name, or id "|" last name without a first name.
    QString text() const;
};

class TGroupEditor {
public:
    TGroupEditor() = default;
    TGroupEditor(const TGroupEditor&) = delete;
    TGroupEditor& operator=(const TGroupEditor&) = delete;

    // Reads UseMulti and UseArea, starts transaction 1.
    bool Begin();
    // Saves the pending changes, removes group code functions nobody can use, commits and
    // queues again what was queued while editing. A failure rolls back with
    // "Datensatz nicht gespeichert|%".
    bool Commit();
    void Rollback();

    QStringList Groups() const;
    QList<TGroupPerson> Members(const QString& group) const;
    // With UseMulti every person not in the group, else every person in no group.
    QList<TGroupPerson> Available(const QString& group) const;

    // Moves between the lists: pending until saved. The group becomes the pending changes' group.
    void Add(const QString& group, const QStringList& persids);
    void Remove(const QString& group, const QStringList& persids);
    QStringList PendingAdded() const { return m_added; }
    QStringList PendingRemoved() const { return m_removed; }
    // Saves the pending changes (on a change of group and on OK). Throws nothing.
    bool SavePending();

    bool NewGroup(const QString& id);                              // "Personengruppe % existiert bereits"
    bool RenameGroup(const QString& oldId, const QString& newId);  // no controller action
    // Asks, removes the members first (saved), then the group's rows; queues action 2 for all.
    bool DeleteGroup(const QString& id);

    QStringList TouchedControllers() const;

private:
    void savePending(); // throws EDatabaseError
    void queue(const QString& zelId);

    TDialogTransaction m_dlg; // rolls back what was not committed
    bool m_useMulti = false;
    bool m_useArea = false;
    QString m_group;
    QStringList m_added;
    QStringList m_removed;
};

} // namespace tav
