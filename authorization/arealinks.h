#pragma once
// Area links: which functions of an area's gates a person or group may use, with which time
// model, for the key and for each code. One area at a time as a matrix of rows (groups, persons
// and their code rows) and function columns; the edits mark change records that a save writes to
// tblareapers, tblareapersfunc and tblareapersshift in transaction 1.
//
// The key-table builder reads only persons' rows: a group's values reach the controllers through
// its members' rows, into which the matrix copies them while the member has no link of its own.
#include "configuration/dialogtransaction.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

namespace tav {

// The dialog lock shared by the area-link editor and the gate-authorization editor.
extern const QString ConfigurationDialogLock; // "Konfiguration"

constexpr int KeyRowKeyval = -1; // keyval of the key row; 1 and 2 for the code rows

struct TAreaLinkColumn { // ofunc
    int functionid = 0;
    QString name;
    std::array<int, 16> exclusions{};
};

// True when a non-zero exclusion number of one function equals one of the other's.
bool FunctionsExclude(const TAreaLinkColumn& a, const TAreaLinkColumn& b);

struct TAreaLinkRow { // olink
    bool active = false;
    bool severalGroups = false; // a person in no group or in more than one (takes over from all)
    QString persid;
    QString firstname;
    QString lastname;
    int reltype = 5;
    QVector<bool> functions; // one per column
    QString shiftid;
    int keyval = KeyRowKeyval;
    QString key() const; // reltype, persid and keyval one after the other
};

struct TAreaLinkChange { // ochange
    bool link = false;
    bool functions = false;
    bool shift = false;
};

// The time model a key row shows: the one its keys get, the row's own or, for a row without a
// link of its own, the one taken over from its groups (TakeOverFromGroups; of several groups the
// last one's), which is stored for the person and read by the key table. Empty for code rows and
// for none.
QString ShownTimeModel(const TAreaLinkRow& row);

// What the time-model side window shows for a row.
struct TShiftWindowState {
    QString caption;        // "Zeitmodell" + the model, or "Zeitmodell" alone without one
    QString model;          // the model whose ranges the bars show; empty for none
    bool enabled = false;   // the bars are enabled
    bool wholeDay = false;  // one range 00:00 to 00:00 instead of the model's
};
TShiftWindowState ShiftWindowState(const TAreaLinkRow& row);

// What the "Verknüpfung" side window shows for a row: the functions of tblfunction as columns
// (one per number), the editor's area with the row's current cells and model, then every other
// area where the person or group has stored functions (key and codes together).
struct TLinkOverviewRow {
    QString area;
    QVector<bool> functions;
    QString shiftid;
};
struct TLinkOverview {
    QStringList header; // persid, last name, first name; or "Personengruppe" and the id
    QList<int> functionIds;
    QStringList functionNames;
    QList<TLinkOverviewRow> rows;
};
class TAreaLinkMatrix;
TLinkOverview AreaLinkOverview(const TAreaLinkMatrix& matrix, int row, int transaction = 1);

class TAreaLinkMatrix {
public:
    // Loads the columns and rows of the area (transaction 1 unless told); the change list is emptied.
    bool Load(const QString& area, int transaction = 1);
    // One function query per row, the way it was first built; kept for the benchmark's comparison.
    bool LoadQueryPerRow(const QString& area);

    QString Area() const { return m_area; }
    const QList<TAreaLinkColumn>& Columns() const { return m_columns; }
    const QList<TAreaLinkRow>& Rows() const { return m_rows; }
    int RowOf(const QString& key) const { return m_index.value(key, -1); }
    int ColumnOf(int functionid) const;
    bool HasChanges() const { return !m_changeOrder.isEmpty(); }
    QStringList ChangedKeys() const { return m_changeOrder; }
    TAreaLinkChange Change(const QString& key) const { return m_changes.value(key); }

    // The standard time model of the database (FindStandardTimeModel), when tblshift has one.
    QString StandardModel() const { return m_standardModel; }
    bool StandardModelExists() const { return m_standardExists; }
    QStringList ShiftNames() const { return m_shiftNames; }

    // The function box on the selected rows. A conflict in any row that would change refuses
    // every row with "Funktion % steht im Wiederspruch zu Funktion %."; false then.
    bool SetFunction(const QList<int>& rows, int column, bool state);
    // The time-model choice on the selected key rows; empty = "---".
    void SetShift(const QList<int>& rows, const QString& shiftid);
    // The "aktiv" box on the selected rows.
    void SetActive(const QList<int>& rows, bool state);

    // Writes the change records of the shown area; each record under a savepoint, a failing one
    // rolled back with "Datensatz nicht gespeichert|%". With changes, queues action 1 for every
    // controller of the area (through the dialog's transaction when one is set). True when there
    // were changes.
    bool Save();
    TDialogTransaction* Dialog = nullptr;

private:
    bool load(const QString& area, bool queryPerRow, int transaction);
    void mark(int row, bool link, bool functions, bool shift);
    QList<int> membersOf(const QString& group) const;   // key rows of the members
    int rowWithKeyval(int keyRow, int keyval) const;     // the row of the same person, or -1
    QList<int> rowsOf(int keyRow) const;                 // key row and its code rows
    // A person row without a link of its own: its model and cells afresh from all its groups.
    void takeOverFromGroups(int personRow);
    bool conflicts(int row, int column, QString& other) const;
    void writeRecord(int row, const TAreaLinkChange& change); // throws EDatabaseError

    QString m_area;
    QList<TAreaLinkColumn> m_columns;
    QList<TAreaLinkRow> m_rows;
    QList<QVector<bool>> m_stored; // the function cells as stored, per row
    QHash<QString, int> m_index;
    QHash<QString, QStringList> m_members;     // group -> persons, ordered by persid
    QHash<QString, QStringList> m_groupsOf;    // person -> groups, ordered by group id
    QHash<QString, TAreaLinkChange> m_changes;
    QStringList m_changeOrder;
    QString m_standardModel;
    bool m_standardExists = false;
    QStringList m_shiftNames;
};

// The editor's run: transaction 1 from Begin to Commit or Rollback; switching the area saves the
// area shown before.
class TAreaLinkEditor {
public:
    TAreaLinkEditor() { m_matrix.Dialog = &m_dlg; }
    TAreaLinkEditor(const TAreaLinkEditor&) = delete;
    TAreaLinkEditor& operator=(const TAreaLinkEditor&) = delete;

    bool Begin();
    QStringList Areas() const;
    // Saves the shown area's changes, then loads the area.
    bool ShowArea(const QString& area);
    // Saves the shown area, commits and queues again what the saves queued.
    bool Commit();
    void Rollback();
    TAreaLinkMatrix& Matrix() { return m_matrix; }

private:
    TDialogTransaction m_dlg; // rolls back what was not committed
    TAreaLinkMatrix m_matrix;
};

} // namespace tav
