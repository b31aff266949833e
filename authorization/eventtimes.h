#pragma once
// Event-time functions: the time-driven functions of the controllers (tblzelevents) and the
// time model each one is switched by (tblzeleventsshift). The editor's rules without widgets.
#include "authorization/timemodels.h"

#include <QList>
#include <QSet>
#include <QString>

namespace tav {

extern const QString EventTimeDialogLock;

// Kinds of tblzelevents.typefield.
enum TEventKind : int {
    EventTimeEntry = 1,    // "Zeitfunktion (Eintritt)"
    EventTimeExit = 2,     // "Zeitfunktion (Austritt)"
    EventHidden = 3,       // not shown
    EventFunction = 4,     // "Ereignisfunktion"
    EventTimeInterval = 5, // "Zeitintervallfunktion"
};
QString EventKindCaption(int typeField);
// Functions of kinds 1, 2 and 5 take a time model.
bool EventKindTakesModel(int typeField);
// At most this many ranges of a model are shown on the event-time bars.
constexpr int MaxEventBarRanges = 51;

struct TEventTimeRow {
    QString zelId;
    QString functionName;
    int functionField = 0;
    QString keyCode;
    int typeField = 0;
    QString shiftId; // empty: no model
};

class TEventTimeEditor {
public:
    // The tree's rows (kind 3 left out) in the numbered transaction; throws EDatabaseError.
    static QList<TEventTimeRow> Rows(int transaction);
    // The ranges of a model for the bars, in tbltimezone order, at most 51.
    static QList<TTimeRange> ModelRanges(int transaction, const QString& shiftId);

    // Assigns the model to the function in transaction 1 and queues action 1 for its controller.
    // A function of a kind without models is refused; an error restores the previous model,
    // warns and gives false.
    bool Assign(const TEventTimeRow& function, const QString& shiftId);
    bool Remove(const TEventTimeRow& function);
    // After transaction 1 committed: the controllers' rows queued again.
    void RequeueAfterCommit();
    const QSet<QString>& TouchedControllers() const { return m_touched; }

private:
    // After a stored change: the controller queued for its configuration.
    bool changed(const TEventTimeRow& function, bool ok);
    QSet<QString> m_touched;
};

} // namespace tav
