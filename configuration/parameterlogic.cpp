/*
 * Loads, checks and stores the system-wide settings and carries out the deletions and controller
 * work that some changes bring along. Load must run before the change handlers and Accept, since a
 * change is recognised by comparing with the values it keeps in m_opened. The check box handlers
 * only decide the state of their box; Accept later deletes authorizations and stores the values.
 * The signalling choice goes its own way: SignallingChanged stores it at once and Accept does not
 * write it.
 */
#include "configuration/parameterlogic.h"

#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/shareddialogs.h"

#include <QDir>

#include <algorithm>

namespace tav {

namespace {

const QString SignallingPrefix = QStringLiteral("cmd[");
const QString SignallingSuffix = QStringLiteral("].cfg");

// The authorizations that only multiple membership creates or relies on.
const QStringList MultipleMembershipTables = {
    QStringLiteral("tblareapers"),      QStringLiteral("tblareapersfunc"), QStringLiteral("tblareapersshift"),
    QStringLiteral("tblgatepers"),      QStringLiteral("tblgatepersfunc"), QStringLiteral("tblgatepersshift"),
    QStringLiteral("tblpgrouppers"),
};
// The time-model rows of gates and areas.
const QStringList TimeControlTables = {QStringLiteral("tblgatepersshift"), QStringLiteral("tblareapersshift")};

// The text between "[" and "]" of a file name; empty when it has none.
QString bracketText(const QString& name)
{
    // For "cmd[x].cfg" open is 3 and close is 5, so mid(4, 1) gives "x". The closing bracket is
    // searched only after the opening one, so "a]b[" has no pair and gives an empty text, as does
    // "[]".
    const int open = name.indexOf(QLatin1Char('['));
    const int close = name.indexOf(QLatin1Char(']'), open + 1);
    if (open < 0 || close < 0)
        return QString();
    return name.mid(open + 1, close - open - 1);
}

} // namespace

TParameterValues LoadParameters()
{
    const TParameterValues d;
    TParameterValues v;
    v.networkAllowed = GetDefaultBool(QStringLiteral("Networkallowed"), d.networkAllowed);
    v.serialPort = GetDefault(QStringLiteral("SerialPort"), d.serialPort);
    v.timeControl = GetDefaultBool(QStringLiteral("TimeControl"), d.timeControl);
    v.useArea = GetDefaultBool(QStringLiteral("UseArea"), d.useArea);
    v.useMulti = GetDefaultBool(QStringLiteral("UseMulti"), d.useMulti);
    v.modemPort = GetDefaultInt(QStringLiteral("ModemPort"), d.modemPort);
    v.modemName = GetDefault(QStringLiteral("ModemName"), d.modemName);
    v.callBackAllowed = GetDefaultBool(QStringLiteral("CallBackAllowed"), d.callBackAllowed);
    v.callBackNumber = GetDefault(QStringLiteral("CallBackNumber"), d.callBackNumber);
    v.retryCount = GetDefaultInt(QStringLiteral("RetryCount"), d.retryCount);
    v.autoDel = GetDefaultInt(QStringLiteral("AutoDel"), d.autoDel);
    v.autoDel1 = GetDefaultInt(QStringLiteral("AutoDel1"), d.autoDel1);
    v.autoBck = GetDefaultBool(QStringLiteral("AutoBck"), d.autoBck);
    v.signal = GetDefault(QStringLiteral("Signal"), d.signal);
    return v;
}

TAutoDeleteField AutoDeleteField(int storedDays)
{
    if (storedDays < 0)
        return {false, 0};
    return {true, storedDays};
}

// Switching off drops the day count: an unchecked field of 30 days is stored as −1, and a stored
// −5 comes back as −1 after a round trip.
int AutoDeleteStored(const TAutoDeleteField& field)
{
    return field.checked ? field.days : -1;
}

bool CallbackNumberValid(const QString& number)
{
    // all_of is true for an empty range, so the empty number has to be refused first.
    if (number.isEmpty())
        return false;
    // The characters are compared with the ranges themselves because QChar::isDigit would also
    // accept digits of other scripts.
    return std::all_of(number.begin(), number.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#') || c == QLatin1Char('*');
    });
}

QList<TModemChoice> ModemChoices(const QList<TLineDevCaps>& devices, int modemPort, const QString& modemName,
                                 int& selected)
{
    QList<TModemChoice> choices;
    selected = -1;
    for (const TLineDevCaps& caps : devices) {
        // The id is kept as the 32 bits of a signed setting.
        TModemChoice choice{static_cast<int>(caps.PermanentLineId), caps.LineName};
        // −1 stands for no modem. A line id of 0xFFFFFFFF also becomes −1 in the cast, so without
        // the second test it would be selected when nothing is stored.
        if (choice.lineId == modemPort && modemPort != -1) {
            choice.name = modemName;
            selected = int(choices.size());
        }
        choices << choice;
    }
    return choices;
}

QList<TLineDevCaps> InstalledModems()
{
    QList<TLineDevCaps> devices;
    TTapi tapi;
    if (!tapi.Create(QStringLiteral("TavConfigPro")))
        return devices;
    // A device whose capabilities cannot be read is left out, so positions in the result need not
    // match the device numbers of the telephony layer.
    for (int i = 0; i < tapi.NumDevs(); ++i)
        if (const auto caps = tapi.GetDevCaps(i))
            devices << *caps;
    return devices;
}

QStringList SignallingChoices()
{
    QStringList choices;
    for (const QString& file : QDir(SignallingPath()).entryList(QDir::Files)) {
        // Only the files a stored value can name ("cmd[...].cfg", any case).
        if (!file.startsWith(SignallingPrefix, Qt::CaseInsensitive) || !file.endsWith(SignallingSuffix, Qt::CaseInsensitive))
            continue;
        const QString choice = bracketText(file);
        // Prefix and suffix match in any case, so on a case-sensitive file system "cmd[a].cfg" and
        // "CMD[a].cfg" can both exist; they give one choice.
        if (!choices.contains(choice))
            choices << choice;
    }
    choices.sort(Qt::CaseInsensitive);
    return choices;
}

QString SignallingChoiceOf(const QString& storedValue)
{
    // Both separators are accepted by turning backslashes into slashes first; section with −1 then
    // takes the last part, so "signal\cmd[x].cfg" becomes "cmd[x].cfg".
    const QString name = QString(storedValue).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    return bracketText(name);
}

QString SignallingStoredValue(const QString& choice)
{
    const QString value = QStringLiteral("signal\\") + SignallingPrefix + choice + SignallingSuffix;
    return SignallingPath(value).isEmpty() ? QString() : value;
}

// Also forgets an accepted signalling change, so that the next one is asked about again.
void TParameterLogic::Load()
{
    m_opened = LoadParameters();
    m_openedSignalChoice = SignallingChoiceOf(m_opened.signal);
    m_signalAccepted = false;
}

bool TParameterLogic::NetworkingChanged(bool checked)
{
    if (!checked && QueryCount(QStringLiteral("select * from tblnetwork")) > 0) {
        ShowWarning(QStringLiteral("Es sind noch Netzwerke eingerichtet|Löschen Sie bitte alle Netzwerke"));
        return true;
    }
    return checked;
}

bool TParameterLogic::MultipleMembershipChanged(bool checked, bool timeControlChecked)
{
    if (checked && timeControlChecked) {
        ShowWarning(QStringLiteral("Sie haben die Zeitstuerung aktiviert.|Mehrfachzuordnung nicht möglich."));
        return false;
    }
    // The answer is inverted: Yes leaves the box cleared (false), No checks it again (true).
    // Nothing is deleted yet; that happens in Accept, which asks once more when the setting was on
    // at opening.
    if (!checked)
        return !AskQuestion(QStringLiteral("Sie haben Mehrfachzuordnung gelöscht.|Sollen alle Verknüpfungen und "
                                           "Personengruppenzuordnungen unwiederbringlich gelöscht werden?"));
    return true;
}

bool TParameterLogic::TimeControlChanged(bool checked, bool multipleMembershipChecked)
{
    if (checked && multipleMembershipChecked) {
        ShowInfo(QStringLiteral("Sie haben díe Mehrfachzuordnung aktiviert.|Deaktivieren Sie zuerst die Mehrfachzuordung."));
        return false;
    }
    return checked;
}

QString TParameterLogic::SignallingChanged(const QString& choice)
{
    // Asked until a change was accepted: a change stored without the signalling queued would
    // never reach the controllers.
    if (!m_signalAccepted) {
        if (!AskQuestion(QStringLiteral("Die Änderung der Signalisierung zieht eine Neukonfiguration aller Steuerungen "
                                        "nach sich.|Wollen Sie die Signalisierung wirklich ändern?")))
            return m_openedSignalChoice;
        // Later choices in the same dialog are then stored without a question and without queueing
        // the work a second time.
        m_signalAccepted = true;
        AddTodoForAllControllers(TodoSignalling);
    }
    SetDefault(QStringLiteral("Signal"), SignallingStoredValue(choice));
    return choice;
}

bool TParameterLogic::NewPlantPassword()
{
    if (!AddTodoForAllControllers(TodoPlantPassword))
        return false;
    ShowInfo(QStringLiteral("neues Anlagenpasswort wird angelegt"));
    return true;
}

// The tables are emptied in one transaction, so a failure at the third table also keeps the rows
// of the first two. The names are joined into the SQL text and must therefore come from the
// constant lists above.
bool TParameterLogic::deleteRows(const QStringList& tables)
{
    try {
        TScopedTransaction transaction(transspecial);
        for (const QString& table : tables)
            SqlExec(transaction, QStringLiteral("delete from ") + table);
        return transaction.Commit();
    }
    catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Kann Verknüpfunen nicht löschen!|%"), ExceptionText(e));
        return false;
    }
}

// Each early return happens with close still false and before the first setting is stored, so the
// dialog stays open and the stored settings are unchanged.
TParameterLogic::TAcceptResult TParameterLogic::Accept(const TParameterValues& edited)
{
    TAcceptResult result;
    if (edited.callBackAllowed && !CallbackNumberValid(edited.callBackNumber)) {
        result.focusCallback = true;
        return result;
    }
    // The deletion is committed before any setting is written, so multiple membership is not
    // stored as off while its authorizations could not be removed.
    if (m_opened.useMulti && !edited.useMulti) {
        if (!AskQuestion(QStringLiteral("Sie haben Mehrfachverknüpfung abgewählt. Sollen alle Verknüpfungen jetzt "
                                        "unwiederbringlich gelöscht werden?")))
            return result;
        if (!deleteRows(MultipleMembershipTables))
            return result;
        // The controllers still hold the deleted authorizations in their key tables.
        AddTodoForAllControllers(TodoKeyTable);
    }

    SetDefaultInt(QStringLiteral("ModemPort"), edited.modemPort);
    SetDefault(QStringLiteral("ModemName"), edited.modemPort == -1 ? QString() : edited.modemName);
    if (edited.networkAllowed != m_opened.networkAllowed) {
        SetDefaultBool(QStringLiteral("Networkallowed"), edited.networkAllowed);
        result.rebuildTree = true;
    }
    SetDefaultInt(QStringLiteral("AutoDel"), edited.autoDel);
    SetDefaultInt(QStringLiteral("AutoDel1"), edited.autoDel1);
    // Compared with the opening value, so that the tree is rebuilt and the time models are deleted
    // only on a real change. The key tables are queued only when that deletion was committed.
    if (edited.timeControl != m_opened.timeControl) {
        SetDefaultBool(QStringLiteral("TimeControl"), edited.timeControl);
        result.rebuildTree = true;
        if (!edited.timeControl && deleteRows(TimeControlTables))
            AddTodoForAllControllers(TodoKeyTable);
    }
    SetDefaultBool(QStringLiteral("CallBackAllowed"), edited.callBackAllowed);
    SetDefault(QStringLiteral("CallBackNumber"), edited.callBackNumber);
    SetDefault(QStringLiteral("SerialPort"), edited.serialPort);
    SetDefaultInt(QStringLiteral("RetryCount"), edited.retryCount);
    SetDefaultBool(QStringLiteral("AutoBck"), edited.autoBck);
    if (edited.useArea != m_opened.useArea) {
        SetDefaultBool(QStringLiteral("UseArea"), edited.useArea);
        result.rebuildTree = true;
    }
    SetDefaultBool(QStringLiteral("UseMulti"), edited.useMulti);
    result.close = true;
    return result;
}

} // namespace tav
