/*
 * Moves the display's settings between an ini object and a plain struct, and collects changes to
 * one person group until they are stored in tblavail. Read, Write and WriteGroup work on the ini
 * object and leave saving the file to the caller. The group's lists come straight from the table,
 * while moves and a deletion wait in memory until Save applies them in one transaction. One flag
 * makes the first Save or Cancel final.
 */
#include "availconfig/availsettings.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"

#include <QFile>
#include <QFileInfo>

namespace tav {

namespace {

const QString SecSort = QStringLiteral("Sort");
const QString SecDisplay = QStringLiteral("Display");
const QString SecTimer = QStringLiteral("Timer");
const QString SecHeader = QStringLiteral("Header");
const QString SecDatabase = QStringLiteral("Database");
const QString SecAutomatic = QStringLiteral("Automatic");
const QString KeySort = QStringLiteral("Sort by (PERSID,NAME)");
const QString KeyColumns = QStringLiteral("Columns(2..8)");
const QString KeySplash = QStringLiteral("Splash(1..120)");

} // namespace

QString AvailIniFileName() { return JoinPath(GetIniDir(), AvailIniName); }

QString AvailSortChoice(const QString& stored)
{
    return stored.compare(AvailSortPersId, Qt::CaseInsensitive) == 0 ? AvailSortPersId : AvailSortName;
}

// The fallbacks for missing keys match the member defaults of the struct, so change both together.
// Numbers are not limited here: a stored 12 for the columns stays 12 until the dialog's spin box
// cuts it to 8.
void TAvailSettings::Read(const TIniFile& ini)
{
    Sort = AvailSortChoice(ini.readString(SecSort, KeySort, AvailSortPersId));
    SplashEnabled = ini.readBool(SecDisplay, QStringLiteral("SplashEnabled"), true);
    FullScreen = ini.readBool(SecDisplay, QStringLiteral("FullScreen"), true);
    Columns = ini.readInteger(SecDisplay, KeyColumns, 3);
    Splash = ini.readInteger(SecTimer, KeySplash, 15);
    Head1 = ini.readString(SecHeader, QStringLiteral("Head1"));
    Head2 = ini.readString(SecHeader, QStringLiteral("Head2"));
    GroupId = ini.readInteger(SecDatabase, QStringLiteral("GroupId"), AvailNoGroup);
    AutoGo = ini.readBool(SecAutomatic, QStringLiteral("AutoGo"), false);
}

void TAvailSettings::Write(TIniFile& ini) const
{
    ini.writeString(SecSort, KeySort, Sort);
    ini.writeBool(SecDisplay, QStringLiteral("SplashEnabled"), SplashEnabled);
    ini.writeBool(SecDisplay, QStringLiteral("FullScreen"), FullScreen);
    ini.writeInteger(SecDisplay, KeyColumns, Columns);
    ini.writeInteger(SecTimer, KeySplash, Splash);
    ini.writeString(SecHeader, QStringLiteral("Head1"), Head1);
    ini.writeString(SecHeader, QStringLiteral("Head2"), Head2);
    // Without this choice the three keys keep what the ini object already holds.
    if (ChooseDatabase) {
        ini.writeString(SecDatabase, QStringLiteral("Server"), QString());
        ini.writeString(SecDatabase, QStringLiteral("Datadir"), QString());
        ini.writeString(SecDatabase, QStringLiteral("Databasename"), QString());
    }
}

void TAvailSettings::WriteGroup(TIniFile& ini) const
{
    ini.writeInteger(SecDatabase, QStringLiteral("GroupId"), GroupId);
    ini.writeBool(SecAutomatic, QStringLiteral("AutoGo"), AutoGo);
}

bool CopyAvailPicture(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return true;
    const QString target = JoinPath(GetDataDir(), AvailPictureName);
    ForceFolder(GetDataDir());
    // The installed picture itself may be chosen; without this exit the removal below would delete
    // the source. The removal is needed because QFile::copy does not overwrite.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath())
        return true;
    QFile::remove(target);
    if (!QFile::copy(fileName, target)) {
        ShowInfo(QStringLiteral("Datei % wurde nicht kopiert"), fileName);
        return false;
    }
    return true;
}

QString AvailPersonItem(const QString& persId, const QString& firstName, const QString& lastName)
{
    // Person 17, "anna", "Berg" gives "17|A.Berg". The dialog takes the id back from column 0, so
    // it must stay first.
    const QString name = firstName.isEmpty() ? lastName : firstName.left(1).toUpper() + QLatin1Char('.') + lastName;
    return persId + QLatin1Char('|') + name;
}

TAvailGroup::TAvailGroup(int groupId) : m_groupId(groupId) {}

TAvailGroup::~TAvailGroup() = default;

QStringList TAvailGroup::AssignedItems()
{
    QStringList items;
    if (!HasGroup())
        return items;
    const QString sql = QStringLiteral(
        "select tblperson.persid,tblperson.firstname,tblperson.lastname from tblavail left join tblperson on "
        "tblperson.persid = tblavail.persid where tblavail.availid = :guid order by tblperson.persid");
    for (const auto& row : SqlRead(sql, {{"guid", m_groupId}}))
        if (!row["persid"].IsNull()) // a group row whose person is gone
            items << AvailPersonItem(row["persid"].AsString(), row["firstname"].AsString(), row["lastname"].AsString());
    return items;
}

QStringList TAvailGroup::AvailableItems()
{
    const QStringList assigned = AssignedItems();
    QStringList items;
    for (const auto& row : SqlRead(QStringLiteral("select tblperson.persid,tblperson.firstname,tblperson.lastname from "
                                                  "tblperson order by tblperson.persid"))) {
        // Built by the same function as the assigned items, so whole strings can be compared; the
        // id keeps namesakes apart.
        const QString item = AvailPersonItem(row["persid"].AsString(), row["firstname"].AsString(), row["lastname"].AsString());
        if (!assigned.contains(item))
            items << item;
    }
    return items;
}

void TAvailGroup::MoveIn(const QString& persId)
{
    // An id is in at most one list and the last move wins: 17 moved in, then out, ends in
    // m_removed.
    m_removed.removeAll(persId);
    if (!m_added.contains(persId))
        m_added << persId;
}

void TAvailGroup::MoveOut(const QString& persId)
{
    m_added.removeAll(persId);
    if (!m_removed.contains(persId))
        m_removed << persId;
}

int TAvailGroup::CreateGroup()
{
    // max() yields one row even for an empty table, then with null. A group deleted in this dialog
    // keeps its rows until Save, so if it was 4, the highest, its replacement gets 5.
    const TQueryResult r = SqlRead(QStringLiteral("select max(availid) as maxid from tblavail"));
    m_groupId = r.First()["maxid"].IsNull() ? 1 : r.First()["maxid"].AsInteger() + 1;
    m_added.clear();
    m_removed.clear();
    return m_groupId;
}

void TAvailGroup::DeleteGroup()
{
    // The first deletion is the one kept, since it can be the stored group; a group created later
    // in the dialog has no rows before Save.
    if (HasGroup() && m_deletedGroup == AvailNoGroup)
        m_deletedGroup = m_groupId;
    m_groupId = AvailNoGroup;
    m_added.clear();
    m_removed.clear();
}

bool TAvailGroup::Save()
{
    if (m_done)
        return true;
    // Set before the work: a further Save returns true at once and writes nothing.
    m_done = true;
    // No transaction is opened without a database, or when there is neither a deleted grouping nor
    // a move to write.
    if (!ClientDatabase || (m_deletedGroup == AvailNoGroup && (!HasGroup() || (m_added.isEmpty() && m_removed.isEmpty()))))
        return true;
    try {
        // One short transaction of its own: nothing is held while the dialog waits for the user.
        TTavTransaction t(ClientDatabase);
        t.StartTransaction();
        // Must run before the inserts: a group created as 5, dropped and created again before Save
        // is 5 once more, and a later delete would take its new rows too.
        if (m_deletedGroup != AvailNoGroup)
            SqlExec(t, QStringLiteral("delete from tblavail where availid = :guid"), {{"guid", m_deletedGroup}});
        if (HasGroup()) {
            for (const QString& id : m_removed)
                SqlExec(t, QStringLiteral("delete from tblavail where availid = :guid and persid = :pers"),
                        {{"guid", m_groupId}, {"pers", id}});
            for (const QString& id : m_added) {
                // A person of the group moved out and back in is in m_added although the row was
                // never deleted; this check prevents a second row.
                const bool held = !SqlQuery(t, QStringLiteral("select persid from tblavail where availid = :guid and persid = :pers"),
                                            {{"guid", m_groupId}, {"pers", id}})
                                       .IsEmpty();
                if (!held)
                    SqlExec(t, QStringLiteral("insert into tblavail (availid, persid) values (:guid, :pers)"),
                            {{"guid", m_groupId}, {"pers", id}});
            }
        }
        t.Commit();
        m_added.clear();
        m_removed.clear();
        m_deletedGroup = AvailNoGroup;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Speichern der Gruppe|%"), e.message());
        return false;
    }
}

void TAvailGroup::Cancel() { m_done = true; }

} // namespace tav
