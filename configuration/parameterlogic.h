#pragma once
// The system parameters dialog's logic without widgets: the installation-wide switches of
// tbldefaults, the rules between them while the dialog is open, the signalling choice, the
// callback number check and storing at OK, with the authorization deletions and the work queued
// for every controller that some switches bring along.
#include "controllers/modem.h"
#include "controllers/signalling.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tav {

// The fourteen settings the dialog edits, as stored (−1 in AutoDel/AutoDel1: deletion off).
struct TParameterValues {
    bool networkAllowed = true;
    QString serialPort = QStringLiteral("COM1:");
    bool timeControl = false;
    bool useArea = false;
    bool useMulti = false;
    int modemPort = -1;
    QString modemName;
    bool callBackAllowed = false;
    QString callBackNumber;
    int retryCount = 3;
    int autoDel = -1;
    int autoDel1 = -1;
    bool autoBck = true;
    QString signal = QString::fromLatin1(DefaultSignallingFile);
};

// Reads the fourteen keys (a missing key stores its default).
TParameterValues LoadParameters();

// An automatic deletion as the dialog shows it: a negative age unchecks the box and shows 0.
struct TAutoDeleteField {
    bool checked = false;
    int days = 0;
};
TAutoDeleteField AutoDeleteField(int storedDays);
int AutoDeleteStored(const TAutoDeleteField& field); // the days when checked, else −1

// A callback number: not empty, only the digits and "#" and "*".
bool CallbackNumberValid(const QString& number);

// One telephony device the dialog offers.
struct TModemChoice {
    int lineId = -1;
    QString name;
};
// The devices offered, in device order; the one whose id is modemPort carries modemName and
// is the selection (index into the result, −1 when none is).
QList<TModemChoice> ModemChoices(const QList<TLineDevCaps>& devices, int modemPort, const QString& modemName,
                                 int& selected);
// The telephony devices of the system, read through the telephony layer.
QList<TLineDevCaps> InstalledModems();

// The signalling choices, one per file "cmd[...].cfg" (any case) of the signalling folder: the
// text between the brackets, sorted.
QStringList SignallingChoices();
// The choice a stored Signal value names ("signal\cmd[x].cfg" or "cmd[x].cfg" give "x"); empty
// when it names none.
QString SignallingChoiceOf(const QString& storedValue);
// The value stored for a choice: "signal\cmd[" + choice + "].cfg" when that file exists, else
// empty.
QString SignallingStoredValue(const QString& choice);

class TParameterLogic {
public:
    // Reads the settings; they are the values "at opening" for the rules below.
    void Load();
    const TParameterValues& Opened() const { return m_opened; }

    // The interplay rules: each shows its box when it applies and returns the state the
    // check box is to have afterwards.
    // Unchecking networking while networks exist is refused.
    bool NetworkingChanged(bool checked);
    // Multiple membership is refused while time control is checked; unchecking it asks, No
    // checks it again.
    bool MultipleMembershipChanged(bool checked, bool timeControlChecked);
    // Time control is refused while multiple membership is checked.
    bool TimeControlChanged(bool checked, bool multipleMembershipChecked);

    // A new signalling choice. Until a change was accepted in this dialog it asks; Yes queues
    // the signalling for every controller, No gives back the choice found at opening. An
    // accepted choice is stored at once (even when the dialog is cancelled later). Returns the
    // choice the combo is to show.
    QString SignallingChanged(const QString& choice);

    // "Neu" of the plant password: queues the new password for every controller.
    bool NewPlantPassword();

    // OK: checks, deletes and stores in the dialog's order.
    struct TAcceptResult {
        bool close = false;         // false: the dialog stays open
        bool focusCallback = false; // the callback number was refused
        bool rebuildTree = false;   // networking, time control or areas changed
    };
    // The edited values; modemPort/modemName as the form found them (−1 and empty when the
    // modem groups are hidden or nothing is selected).
    TAcceptResult Accept(const TParameterValues& edited);

private:
    bool deleteRows(const QStringList& tables);

    TParameterValues m_opened;
    QString m_openedSignalChoice;
    bool m_signalAccepted = false;
};

} // namespace tav
