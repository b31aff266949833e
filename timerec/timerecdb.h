#pragma once
// Time recording on the database: stamping into tblevent, the last event and the presence of
// persons, a person's events, balance and day table over a period, deleting stamps, and the
// identification of a person by a typed key code.
//
// Stamps are written in transaction 1 and committed one by one; reads use transaction 8.
#include "timerec/timecore.h"

#include <QList>
#include <QString>

namespace tav {

// One line of the presence list.
struct Tanwesend {
    QString PersId;
    QString LastName;
    QString FirstName;
    bool Present = false;
    bool operator==(const Tanwesend&) const = default;
};

struct TPresence {
    QList<Tanwesend> Persons; // every person in persid order
    int PresentCount = 0;
};

// Everything ShowPersonTimes shows for one person and period.
struct TPersonTimes {
    TPairing Pairing;
    QList<TStampRecord> Events; // parallel to Pairing.EventLines
    TDayTable Days;
};

// A reader line and the event it books (0 none, 1 come, 2 go).
struct TReaderLine {
    QString ZelId;
    QString LineName;
    int Event = 0;
};

// The windows, in days before now, in which the presence list looks for each person's latest
// stamp, narrowest first: one query over every person asks the first, the persons without a
// stamp in it are asked the next ones one by one, then without bound. Each window is twice the
// one before: the engine reads every stamp inside the window that finds one, so a person away
// for some weeks costs the stamps of about as many weeks again, not of the months a wider step
// would take in (an empty window costs one look into the key).
constexpr double PresenceLookBackDays[] = {4.0, 8.0, 16.0, 32.0, 64.0, 128.0, 256.0, 512.0};

class TTimeRecorder {
public:
    // Inserts (persid, when, event, remark, autogen false) and commits; on error the information
    // "Kann Kommt/Geht Ereignis nicht schreiben|%", a rollback and false. A second stamp at the
    // same instant collides on the key and is refused that way; the first stays.
    static bool AddEvent(const QString& persId, int event, const QString& remark, TDateTime when);

    // The event of the person's latest stamp; Event is EventGo and the result false when the
    // person has no stamp or several at that instant.
    static bool LastEvent(const QString& persId, int& event);

    // The person's events in [from, until], in time order.
    static QList<TStampRecord> ReadEvents(const QString& persId, TDateTime from, TDateTime until);

    // Pairing walk, balance and day table of the person over the period.
    static TPersonTimes PersonTimes(const QString& persId, TDateTime from, TDateTime until);

    // The day table of one person over the period, appended to list (one entry per day).
    static void BuildDayTable(TDayTable& list, const QString& persId, TDateTime until, TDateTime from);

    // Every person in persid order, present when LastEvent gives EventCome.
    static TPresence RefreshPresence();
    // The same list from one query over the stamps of the first window of PresenceLookBackDays
    // before now; a person without a stamp in it is asked with LastEventSince (large
    // installations).
    static TPresence RefreshPresenceRecent(TDateTime now);
    // LastEvent for a person without a stamp in the first window before now: the wider windows
    // first, then LastEvent itself.
    static bool LastEventSince(const QString& persId, TDateTime now, int& event);

    // Persons as persid, firstname, lastname (persid order); one person when persId is given.
    struct TPersonRow {
        QString PersId, FirstName, LastName;
    };
    static QList<TPersonRow> Persons();
    static bool FindPerson(const QString& persId, TPersonRow& row);

    // Deletes the person's stamp at exactly this instant (milliseconds included). The rows
    // deleted, or -1 after the warning "Kann Kommt/Geht Stempelung nicht löschen|%" and a rollback.
    static int DeleteEvent(const QString& persId, TDateTime when);
    // Deletes the stamps of every person in [from, until]; as DeleteEvent.
    static int DeleteEventsBetween(TDateTime from, TDateTime until);

    // Every reader line in controller and line order.
    static QList<TReaderLine> ReaderLines();

    // The person of a typed key code: first as a PIN (only a code IsPinCode accepts), then as a
    // hexadecimal reader code; empty when no key in use has that number (a lost or blocked key
    // identifies nobody).
    static QString FindPersonByCode(const QString& code);
};

// After a delete: none deleted is a warning, else the count as information; false for a failed
// delete (its warning was shown).
bool ReportDeletedRows(int rows);

} // namespace tav
