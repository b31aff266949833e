#pragma once
// The holiday editor's rules without widgets: the holidays of three years shown as marked days,
// the change list of every mark and unmark, "Setzen" for a federal state, and OK, which resolves
// the change list so that the stored holidays equal the marked days, replaces tblholiday and
// removes links to holidays that no longer exist. Works in transaction 1 (transdlg).
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

namespace tav {

constexpr int MaxHolidayIdLength = 50;
extern const QString HolidayDialogLock;

// One action of the calendar: kind 1 marked, 0 unmarked. A piece that a later mark or unmark
// cut out of a holiday has an empty key and gets its name at OK.
struct THolidayChange {
    QString key;
    QDate start;
    QDate end;
    int kind = 1;
    bool dropped = false;
    QString origin; // a piece: the key of the holiday it was cut from
};

// The question before OK drops the links of holidays that were cut into pieces.
extern const char* const HolidayLinksDroppedText;

struct THolidaySpan {
    QString id;
    QDate start;
    QDate end;
    bool operator==(const THolidaySpan&) const = default;
};

class THolidayEditor {
public:
    explicit THolidayEditor(int year); // the first of the three years

    int FirstYear() const { return m_year; }
    QDate FirstDay() const { return QDate(m_year, 1, 1); }
    QDate LastDay() const { return QDate(m_year + 2, 12, 31); }

    // Reads the holidays overlapping the three years; throws EDatabaseError.
    void Load();
    // The marked days and their names, as the calendar shows them.
    const QMap<QDate, QString>& Marks() const { return m_marks; }
    const QList<THolidayChange>& Changes() const { return m_changes; }

    // The calendar reports a span marked or unmarked. A marked span asks for its name; false
    // when it was cancelled or the name is taken: the calendar then shows Marks() again.
    bool MarkSpan(bool marked, QDate first, QDate last);
    // "Setzen": the holidays of the region (TRegion value; -1 for none chosen) for the three years.
    bool SetRegion(int region);

    // Resolves the change list in list order (see holidayeditor.cpp).
    void Resolve();
    // OK: resolves; when a holiday that time ranges or time models name was cut into pieces,
    // asks whether its links may go (No: false, nothing written); asks the names of pieces,
    // replaces tblholiday and removes stale links, all under one savepoint. False after a
    // database error (warned; nothing written).
    bool Apply();
    // Writes holidays.txt into the log folder: one key per change, in list order.
    bool WriteLog() const;

private:
    QString keyFor(QDate start, const QString& name) const;
    bool keyTaken(const QString& key) const;
    void setMarks(QDate first, QDate last, bool marked, const QString& name);

    int m_year;
    QList<THolidayChange> m_changes;
    QMap<QDate, QString> m_marks;
};

// The caption that asks for a holiday's name: "Feiertag von <start> bis <end>".
QString HolidayNamePrompt(QDate start, QDate end);

} // namespace tav
