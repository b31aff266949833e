#pragma once
// The rules of the configuration program: every edit of passes, lines, persons and alarm outputs
// runs in one numbered transaction that the program keeps open for the form's life; OK checks the
// line directions, builds the service document from that transaction, hands it to the service
// through the service keeper and commits.
#include "foundation/database.h"
#include "foundation/servicekeeper.h"
#include "foundation/strhelpers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tav {

// A controller can take part when its firmware is at least 4.37 (or 5.37, or any major above 5).
// A missing "." or a part that is not a number reads as 65535.
bool FirmwareSuitable(const QString& version);

// The alarm outputs in the order of their port numbers 1..7.
extern const QStringList AlarmOutputNames; // "X3" ... "X8"
QString AlarmOutputName(int port); // empty outside 1..7
int AlarmPortOfOutput(const QString& name); // 0 when unknown

// Directions of a line: 0 undetermined, 1 come, 2 go.
int NextLineDirection(int direction);
QString PassTypeName(int type); // translated; 0 "unbestimmt" for anything unknown

// Person and group rows of the two lists.
constexpr int PassPersonType = 5;
constexpr int PassGroupType = 6;
struct TPassMember {
    QString id;
    QString name; // "H. Meier" for a person, empty for a group
    int type = PassPersonType;
    QString key() const; // "P" + id or "G" + id
    int picture() const { return type == PassGroupType ? 2 : 0; }
};
// "H. Meier"; only the last name without a first name.
QString PassMemberName(const QString& firstName, const QString& lastName);

struct TPassLine {
    int lineNo = 0;
    QString name;
    int direction = 0;
};
struct TPassController {
    QString zelId;
    bool suitable = false;
    QList<TPassLine> lines; // empty for an unsuitable controller
};

struct TContingentValues {
    int accessCount = 0;
    int actual = 0;
    int occupied() const { return accessCount - actual; }
};

struct TAlarmChoice {
    QString zelId;
    int port = 0;   // 1..7
    int state = -1; // 1 off, 2 on, -1 unset
};

// The request of the new-pass dialog.
struct TNewPass {
    QString name;
    int type = 0;
    int count = 0;
};

// The service keeper as OK uses it (the program's one talks to "localhost").
class IPassServiceKeeper {
public:
    virtual ~IPassServiceKeeper() = default;
    virtual int ServiceStatus(const QString& name) = 0; // 0 running, 1 stopped, else unknown
    virtual bool StopService(const QString& name) = 0;
    virtual bool StartService(const QString& name) = 0;
    virtual bool UploadFile(const QString& localFile, const QString& target) = 0;
    virtual QString GetLastError() const = 0;
};
// The keeper on the host (the program's is "localhost" with the default options).
std::unique_ptr<IPassServiceKeeper> MakePassServiceKeeper(const QString& host,
                                                          const tservicekeeper::Options& options = {});

// The service descriptors registered by the services' installation.
struct TSvcDesc {
    QString Name;
    QString ConfigFile;
    QString Type;
};
class TSvcList : public QStringList {
public:
    TSvcList(); // reads the registry
    const TSvcDesc* FindByType(const QString& type) const; // ignoring case; nullptr when none
    const QList<TSvcDesc>& Descriptors() const { return m_descs; }

private:
    QList<TSvcDesc> m_descs;
};

// Texts of the rules (shown through the message boxes).
extern const QString PassExistsText;        // "% existiert bereits"
extern const QString ChooseTypeText;        // "Sie müssen den Typ auswählen"
extern const QString ChooseOutputText;      // "Sie müssen einen Ausgang wählen"
extern const QString PortInUseText;         // "Steuerung % Port % wird bereits verwendet"
extern const QString LineConflictText;      // "Steurung % Linie %|Konflikt zwischen % % und % % "
extern const QString CannotStopText;        // "Kann AntipassbackService nicht stoppen.|%"
extern const QString StopTimeoutText;       // the reason given when the service did not stop in time
extern const QString CopyFailedText;        // "Kopieren der Konfigurationdatei fehlgeschlagen."
extern const QString CannotStartText;       // "Kann AntipassbackService nicht starten.|%"

class TPassEditor {
public:
    explicit TPassEditor(int transaction = 0);

    int Transaction() const { return m_transaction; }

    // Form creation: every pass starts with all places free, the transaction is started and the
    // configuration's type derived.
    void Begin();
    // Commits or rolls back the transaction (closing the form).
    bool Commit();
    void Rollback();

    int PassType() const { return m_type; }
    void SetPassType(int type) { m_type = type >= 0 && type <= 3 ? type : 0; }
    int DerivePassType(); // the one type of all passes, else 0
    QStringList Passes() const;

    // Contingent options.
    TContingentValues Contingent(const QString& pass) const;
    void SetTotal(const QString& pass, int total);
    void SetOccupied(const QString& pass, int total, int occupied);
    void SetUseStartValues(bool use);

    // The line tree of a pass.
    QList<TPassController> LineTree(const QString& pass) const;
    // Stores the direction; database errors are shown. False on error.
    bool StoreDirection(const QString& pass, const QString& zelId, int lineNo, int direction);
    // A double click: the next direction, stored; the new direction (the old one on error).
    int CycleDirection(const QString& pass, const QString& zelId, int lineNo, int direction);

    QList<TPassMember> Assigned(const QString& pass) const;
    QList<TPassMember> Available(const QString& pass) const;
    bool Assign(const QString& pass, const TPassMember& member);
    bool Unassign(const QString& pass, const TPassMember& member);

    // The longest pass name (tblpass.passid).
    static constexpr int MaxPassNameLength = 50;
    // The new-pass dialog's check of the (trimmed) name and the type: a name too long for its
    // column or with a character it cannot hold is refused naming the field "Name", as is a
    // missing type (ChooseTypeText); nothing refused when the input can be confirmed. An empty
    // name is left to the dialog, which moves the focus to it.
    static TTextRefusal CheckNewPass(const QString& name, int type);
    bool AddPass(const TNewPass& request);
    bool DeletePass(const QString& pass);

    QStringList ControllerIds() const; // every controller, ordered
    std::optional<TAlarmChoice> Alarm(const QString& pass) const;
    // The alarm dialog's check: empty when the port may be used by this pass.
    QString CheckAlarmPort(const QString& pass, const QString& zelId, int port) const;
    bool SetAlarm(const QString& pass, const TAlarmChoice& choice);
    bool DeleteAlarm(const QString& pass);

    // The closing check: false (with the warning shown) when a line has two directions.
    bool CheckLineDirections() const;

    // OK. False keeps the form open (answer no, a line conflict, a bad plant password, an
    // incomplete configuration); true means the form closes and the transaction was committed.
    struct OkContext {
        QString plantPassword;
        bool useStartValues = true;
        QString configFolder;             // empty: the Config folder
        IPassServiceKeeper* keeper = nullptr; // nullptr: the local keeper
        std::function<void(int ms)> sleep;    // empty: the thread sleeps
        std::function<void(const QString&)> status;
        std::function<void()> focusPassword;
    };
    bool Ok(const OkContext& context);

    static QString ServiceName(); // the first "Antipassback" descriptor, else the default

private:
    void deploy(const OkContext& context, IPassServiceKeeper& keeper, const QString& serviceName);
    int m_transaction;
    int m_type = 0;
};

} // namespace tav
