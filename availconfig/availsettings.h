#pragma once
// The settings of the availability display (TavAvail.ini in the ini folder) and the person group
// it shows (table tblavail), written when the dialog closes with OK.
#include <QString>
#include <QStringList>

namespace tav {

class TIniFile;

inline const QString AvailIniName = QStringLiteral("TavAvail.ini");
inline const QString AvailPictureName = QStringLiteral("avail.bmp");
inline const QString AvailSortPersId = QStringLiteral("PERSID");
inline const QString AvailSortName = QStringLiteral("NAME");
constexpr int AvailNoGroup = -1;

// TavAvail.ini in the ini folder.
QString AvailIniFileName();

struct TAvailSettings {
    QString Sort = AvailSortPersId; // "PERSID" or "NAME"
    bool SplashEnabled = true;
    bool FullScreen = true;
    int Columns = 3;  // 2..8
    int Splash = 15;  // seconds 1..120
    QString Head1, Head2;
    int GroupId = AvailNoGroup;
    bool AutoGo = false;
    // Server, Datadir and Databasename are written empty: the display asks for its database.
    bool ChooseDatabase = false;

    void Read(const TIniFile& ini);
    void Write(TIniFile& ini) const; // everything but GroupId and AutoGo
    void WriteGroup(TIniFile& ini) const; // GroupId and AutoGo
};

// The combo value of a stored sort key: "PERSID" (any case) stays, anything else is "NAME".
QString AvailSortChoice(const QString& stored);

// Copies the picture to the data folder as avail.bmp (an older one is replaced). An empty name
// or a missing file copies nothing and is no failure; a failed copy shows "Datei % wurde nicht
// kopiert" and gives false.
bool CopyAvailPicture(const QString& fileName);

// A list item: person id, "|", the upper-case first letter of the first name, "." and the last
// name, or only the last name without a first name.
QString AvailPersonItem(const QString& persId, const QString& firstName, const QString& lastName);

// The display group: read in short read-only transactions while the dialog is open; the moves
// and a deleted grouping are remembered and written by Save in one short transaction of its
// own, so Cancel (or destroying it without Save) leaves the table as it was.
class TAvailGroup {
public:
    explicit TAvailGroup(int groupId);
    ~TAvailGroup();
    TAvailGroup(const TAvailGroup&) = delete;
    TAvailGroup& operator=(const TAvailGroup&) = delete;

    int GroupId() const { return m_groupId; }
    bool HasGroup() const { return m_groupId != AvailNoGroup; }

    // The group's persons and the other persons, as list items.
    QStringList AssignedItems();
    QStringList AvailableItems();

    // Moves are remembered, nothing is written yet.
    void MoveIn(const QString& persId);
    void MoveOut(const QString& persId);
    const QStringList& Added() const { return m_added; }
    const QStringList& Removed() const { return m_removed; }

    // A new group: the highest availid + 1 (1 in an empty table).
    int CreateGroup();
    // The group's rows are deleted by Save; the group id becomes -1.
    void DeleteGroup();

    // Deletes the rows of a deleted grouping, writes the moves (removed first, then added ones
    // the group does not hold) and commits; a failure is shown and nothing is written.
    bool Save();
    // Forgets everything since the creation.
    void Cancel();

private:
    int m_groupId;
    QStringList m_added;
    QStringList m_removed;
    int m_deletedGroup = AvailNoGroup; // the grouping deleted in the dialog
    bool m_done = false;
};

} // namespace tav
