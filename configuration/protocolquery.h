#pragma once
// The event protocol query: the sort table, the sort box and the checks of the query dialog, the
// statement built from the operator's choices, the lists the dialog offers, and the deletion of
// old entries (shared with the alarm and message protocol).
#include "foundation/database.h"
#include "foundation/platform/tavdatetime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tav {

// The dialog lock of the query dialog, and the setting that keeps the month count of deletions.
extern const QString ProtocolDialogLock;  // "Protokoll"
extern const QString MonthCountKey;       // "Anzahl_Monate"

// One entry of the sort table: the name (German, shown translated), the grouping fields handed to
// the pages and the columns of the order clause.
struct TProtocolSortDef {
    QString name;
    QString groupFields;
    QString orderColumns;
};
const QList<TProtocolSortDef>& ProtocolSortTable();
// The entry whose translated name is text; nullptr for none.
const TProtocolSortDef* FindProtocolSortByText(const QString& text);

// An entry of the controller list: a whole controller (line -1) or one line of it.
struct ozel {
    QString zelid;
    int line = -1;
    QString text;
};
// An entry of the person list.
struct opid {
    QString persid;
    QString text;
};

// The four filter boxes of the dialog.
enum class TProtocolBox { Zeit, Aktion, Person, Steuerung };

// The sort name a box adds: "Datum", "Aktion", "PersId"/"Name" after the person radio group,
// "Steuerung"/"Linie" after the controller radio group (alternative: by name / by line).
QString ProtocolSortNameOf(TProtocolBox box, bool alternative);

// The sort box: ticking a box adds its (translated) sort name and chooses the first entry;
// clearing removes it and chooses the first remaining one (none when empty); a radio change
// replaces the box's name where it stands.
class TProtocolSortBox {
public:
    void Tick(TProtocolBox box, bool alternative);
    void Untick(TProtocolBox box);
    void RadioChange(TProtocolBox box, bool alternative);

    const QStringList& Entries() const { return m_entries; }
    int Chosen() const { return m_chosen; } // -1 for none
    QString ChosenText() const { return m_chosen >= 0 ? m_entries.at(m_chosen) : QString(); }
    void Choose(int index) { m_chosen = index >= 0 && index < m_entries.size() ? index : -1; }

private:
    int indexOf(TProtocolBox box) const;
    QStringList m_entries;
    QList<TProtocolBox> m_boxes; // the box of each entry
    int m_chosen = -1;
};

// What the operator chose in the dialog.
struct TProtocolSelection {
    bool zeit = false;
    bool aktion = false;
    bool person = false;
    bool steuerung = false;
    QList<ozel> controllers; // the selected entries
    QStringList persons;     // persids of the selected entries
    QStringList actions;
    TDateTime von;
    TDateTime bis; // as the picker shows it (whole seconds); the query covers that whole second
    QString sortText; // the chosen entry of the sort box (translated)
};

// The checks of OK in their order.
enum class TProtocolCheck { Ok, NoSort, BadSpan, NoAction, NoPerson, NoController };
TProtocolCheck CheckProtocolSelection(const TProtocolSelection& selection);
// The warning of a failed check ("keine Sortierung angegeben", ...); empty for Ok.
QString ProtocolCheckText(TProtocolCheck check);

// The built query: the statement line by line, its values :p0, :p1, ... in order, the grouping
// fields and the untranslated sort name.
struct TProtocolQuery {
    QStringList lines;
    TSqlParams params;
    QString groupFields;
    QString sortName;
    QString sql() const { return lines.join(QLatin1Char('\n')); }
    // The rows from the first, one at a time (transaction 9); visit returns false to stop.
    qint64 ForEach(const std::function<bool(TTavDataSet& row)>& visit) const;
};
TProtocolQuery BuildProtocolQuery(const TProtocolSelection& selection);

// The last millisecond of the second that value shows.
TDateTime EndOfSecond(TDateTime value);

// The lists of the dialog (transaction 9).
QList<ozel> ReadProtocolControllers(bool byLine);
QList<opid> ReadProtocolPersons(bool byName);
QStringList ReadProtocolActions();
// A list filled afresh on a later activation keeps the operator's selection: the indexes in fresh
// of the entries that were selected in before (the indexes selected), matched by controller and
// line, by persid or by text. Entries that are gone drop out, new ones stay unselected.
QList<int> KeptSelection(const QList<ozel>& before, const QList<int>& selected, const QList<ozel>& fresh);
QList<int> KeptSelection(const QList<opid>& before, const QList<int>& selected, const QList<opid>& fresh);
QList<int> KeptSelection(const QStringList& before, const QList<int>& selected, const QStringList& fresh);
// The first and last datefield of a protocol table, read as minimum and maximum; false when the
// table is empty.
bool ReadProtocolSpan(const QString& table, TDateTime& first, TDateTime& last);

// --- deletion of old entries (event, alarm and message protocol) -------------------------------

// The month count: the stored integer, 0 for a text that is none, never below 0.
int ReadMonthCount();
void WriteMonthCount(int months);
// The end of the day months back from today: the same day number, or the target month's last day
// when it has fewer days, at 23:59:59.999.
TDateTime ProtocolCutoff(TDateTime today, int months);
// Asks both questions; on two yes deletes every entry of the table (one of the protocol tables)
// up to the cutoff of the month count in transaction 1. The rows deleted, -1 when not asked for
// or refused, -2 when the deletion failed (warned).
int AskAndDeleteOldEntries(const QString& table, int months);

} // namespace tav
