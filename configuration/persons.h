#pragma once
// Persons, their keys and codes, groups and photo, as the person editor changes them.
//
// Every change runs in the dialog transaction (1) and becomes visible to others only when the
// editor commits it on OK; Cancel rolls everything back. A change that controllers must know
// queues the key-table action for every controller on which the person or one of its groups
// holds an authorization. Those queue rows are committed at once in the queue's own
// transaction, so they are queued again after the OK commit: a synchronisation that ran in
// between may already have consumed the earlier rows without seeing the change.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "configuration/personops.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/tavdatetime.h"

#include <functional>
#include <optional>

namespace tav {

// What the editor reads of one tblkey row.
struct keyval {
    QString persid;
    int keystate = 0;
    int keytype = 0;
    int validnr = 0;
};

struct TKeyRow {
    QString keynr;
    keyval value;
    QString originalkey;
};

struct TPersonData {
    QString persid;
    QString firstname;
    QString lastname;
    bool usedates = false;
    TDateTime entrydate;
    TDateTime exitdate;
    QString remark;
    bool operator==(const TPersonData&) const = default;
};

// The person's fields in the order they are checked.
enum class TPersonField { None, PersId, FirstName, LastName, Remark };
// Refuses texts that the database cannot hold and ids or names with a control character
// (NameTextRefusal): shows the warning that names the first such character (and, for a control
// character, the field) and gives its field; None (and no warning) when every text can be stored.
TPersonField RefuseUnstorablePersonText(const TPersonData& person);

// Translated names of the key types ("Key", "Code") and states ("gültig", "verloren", "gesperrt").
QString KeyTypeName(int keyType);
QString KeyStateName(int keyState);
// The type column of the key list: the type name, with "[2]" for a validity number above 1.
QString KeyTypeColumn(int keyType, int validNr);
// The text under which older databases kept a key: "001", the card number, "255255255255".
// Empty when the key number is not a key-number text.
QString ShortKeyText(const QString& keyNr);

// The code typed at the keyboard -> key number and type. codeType 1: a PIN code of 1 to 14
// characters 0-9 or A-F (type 1); codeType 2: exactly 8 ASCII hexadecimal digits of a reader
// code (type 0). False for no key.
bool KeyboardEntryToKey(const QString& entry, int codeType, QString& keyNr, int& keyType);

// What the person editor takes from the key-input unit and the person plug-in. Installed by
// those units; without them nothing is read at a controller line or a desktop reader, the
// "..." choosers are off and persons and keys are managed by the editor itself.
struct TPersonEditorServices {
    // (Double, plant password, zelid, line, out keyNr, out keyType)
    std::function<bool(bool, int, const QString&, int, QString&, int&)> readAtLine;
    // (reader kind 1 to 7, Double, out keyNr, out raw text, out keyType)
    std::function<bool(int, bool, QString&, QString&, int&)> readDesktop;
    // (out zelid, out line number): the line chooser
    std::function<bool(QString&, int&)> chooseLine;
    // The reader kind chooser: 1 to 7, 0 when cancelled.
    std::function<int()> chooseReaderKind;
    // The code type chooser: 1 or 2, 0 when cancelled.
    std::function<int()> chooseCodeType;
    // (out persons managed, out keys managed) by the person plug-in
    std::function<void(bool&, bool&)> managedByPlugin;
};
void SetPersonEditorServices(const TPersonEditorServices& services);
const TPersonEditorServices& PersonEditorServices();

// The two info lines of a desktop reader kind and the name of a code type.
QStringList ReaderKindCaption(int kind);
QString CodeTypeName(int codeType);

// Key input kinds of the person editor (setting KeyInput).
enum TKeyInputKind : int { KeyInputController = 0, KeyInputDesktopReader = 1, KeyInputKeyboard = 2 };

// Reads a key by the given input kind with the stored settings (Inputgate, Inputline,
// Inputtype, Codetype). plantPassword is asked for ("Anlagenpasswort eingeben") when it is -1
// and the controller line is used; it stays set for the caller's next reading. At the keyboard
// a refused entry is reported here with what the code type takes (and two different entries
// with "Codes stimmen nicht überein"); a cancelled entry is not reported.
bool CaptureKey(int inputKind, bool Double, int& plantPassword, QString& KeyNr, QString& OriginalKey, int& KeyType);

// The name of a controller line (tblline); nothing when there is no such line.
std::optional<QString> ReadLineName(const QString& zelId, int lineNo);

// The plant password from the start parameter USRID; -1 when absent, not an integer or negative.
int PlantPasswordFromCommandLine();
// Asks "Anlagenpasswort eingeben"; true with a number of 0 or more.
bool AskPlantPassword(int& plantPassword);

class TPersonEditor {
public:
    TPersonEditor();
    // Rolls back what was not committed.
    ~TPersonEditor();
    TPersonEditor(const TPersonEditor&) = delete;
    TPersonEditor& operator=(const TPersonEditor&) = delete;

    // Starts the dialog transaction.
    bool Begin();
    // OK: commits; a failure is rolled back with one warning "Datensatz nicht gespeichert" (and
    // why, for a lost connection or another workstation's change). After a commit
    // the key-table action is queued again for every controller touched while editing.
    bool Commit();
    // Cancel: everything since Begin is undone; queued actions stay.
    void Rollback();

    struct ListRow {
        QString persid;
        QString firstname;
        QString lastname;
    };
    QList<ListRow> ListPersons() const;
    // The person when exactly one row has the id.
    std::optional<TPersonData> ReadPerson(const QString& persId) const;
    bool PersonExists(const QString& persId) const;
    // Key rows in the order read; read errors end the list where they happen.
    QList<TKeyRow> ReadKeys(const QString& persId) const;
    QStringList ReadGroups(const QString& persId) const;
    std::optional<QByteArray> ReadPhoto(const QString& persId) const;

    // "Neu": refuses an existing id and texts the database cannot hold; no controller action.
    bool CreatePerson(const TPersonData& person);
    // "Bearbeiten..": texts the database cannot hold are refused; same id updates the data; a
    // new id that exists changes nothing; a new id moves every reference (keys, gate, pass,
    // availability, area, group rows and the photo).
    bool ChangePerson(const QString& oldId, const TPersonData& person);
    // "Löschen": asks, deletes keys after a second question, then every reference, the photo
    // and the person. False when the user said No or it failed (then nothing is changed).
    bool DeletePerson(const QString& persId);

    // A captured key for the person: checks the number of valid keys of the type, asks for a
    // second code, refuses a key number that is taken (also in its short form) and inserts it.
    bool AddKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyType);
    // Sets the state of a key; "gültig" beyond the allowed number of valid keys is refused.
    bool SetKeyState(const QString& persId, const QString& keyNr, int newState);
    // Deletes a key after the question; one of two valid codes deletes both after a second Yes.
    bool DeleteKey(const QString& persId, const QString& keyNr);
    // The owner of a key number (or of its short form) that exists in tblperson.
    std::optional<QString> FindKeyOwner(const QString& keyNr) const;

    bool StorePhoto(const QString& persId, const QByteArray& jpeg);
    bool DeletePhoto(const QString& persId);

    // Queues the key-table action for every controller of the person's authorizations.
    void ScheduleKeyTableForPerson(const QString& persId);

    // Controllers for which the key-table action was queued since Begin.
    QStringList TouchedControllers() const;
    // Something was changed since Begin that a rollback would undo.
    bool HasChanges() const { return m_changed; }

private:
    // These throw EDatabaseError; the public operations catch it.
    // Refuses (with the warning) a valid key beyond the person's limit for the type.
    bool refuseValidKey(const QString& persId, int keyType, int& validNr) const;
    void scheduleKeyTable(const QString& persId);
    TPersonOps m_ops;
    QSet<QString> m_touched;
    bool m_changed = false;
};

} // namespace tav
