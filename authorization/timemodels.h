#pragma once
// Time models (tblshift) and their time ranges (tbltimezone): the editor's rules without
// widgets. Every change runs in transaction 1 (transdlg) and becomes visible to others when the
// dialog commits it. Models are referred to everywhere by their name; the key table numbers
// them ignoring case, so two names that differ only in case are refused.
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/platform/tavdatetime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace tav {

using TWeekdays = std::array<bool, 7>; // Monday first, as wd1 .. wd7

constexpr int MaxTimeModelsMulti = 5;
constexpr int MaxTimeModels = 255;
constexpr int MaxTimeModelNameLength = 50;

// The dialog lock of the time-model editor.
extern const QString TimeModelDialogLock;

// Runs a change of several statements in transaction 1 under one savepoint: all of it or, on
// a database error, nothing; the error is warned ("Fehler %") and the result is false.
bool RunUnderSavepoint(const std::function<void()>& change);

// The names of all time models, ordered, read where given; throws EDatabaseError.
QStringList TimeModelNames(TSqlTarget where);

// Deviation flags of a range from its model.
enum TRangeDeviation : int {
    DeviationHolidays = 1, // the holiday list differs
    DeviationHoliUse = 2,  // the holiday rule is not "nicht an Feiertagen"
    DeviationWeekdays = 4, // the weekdays differ
};

// The flags of a range: existing lists the holiday ids of tblholiday; only they count.
int RangeDeviationFlags(const TWeekdays& modelDays, const QStringList& modelHolidays, const TWeekdays& rangeDays,
                        const QStringList& rangeHolidays, int holiUse, const QStringList& existing);
// The header text above the range list for the flags.
QString DeviationHeader(int flags);

struct TTimeModel {
    QString name;
    TWeekdays weekdays{};
    QStringList holidays; // tblshiftholiday, ordered by id
};

struct TTimeRange {
    int id = 0;
    QString model;
    TDateTime start; // a time on day 0
    TDateTime end;
    TWeekdays weekdays{};
    int holiUse = HoliUseNotOnHolidays; // as shown: a stored value outside 1 .. 3 reads as 2
    QStringList holidays;               // tbltimezoneholiday, ordered by id
    int flags = 0;                      // TRangeDeviation
};

// The three input dialogs; the forms install the real ones, tests script them.
struct TTimeModelDialogs {
    // (weekdays, holidays, name): the name form. False for Cancel.
    std::function<bool(TWeekdays&, QStringList&, QString&)> editName;
    // (weekdays, holidays, start, end, holiUse): the range form. False for Cancel.
    std::function<bool(TWeekdays&, QStringList&, TDateTime&, TDateTime&, int&)> editRange;
    // (start, end): the time-span form. False for Cancel.
    std::function<bool(TDateTime&, TDateTime&)> inputSpan;
};

class TTimeModelEditor {
public:
    explicit TTimeModelEditor(TTimeModelDialogs dialogs);

    // 5 with the setting UseMulti, else 255.
    static int MaxModelCount();

    QStringList Models() const; // by name
    std::optional<TTimeModel> Model(const QString& name) const;
    QList<TTimeRange> Ranges(const QString& model) const; // by timezoneid, with their flags
    QStringList HolidayIds() const;                       // every tblholiday row, by id

    // Another model has the name, compared ignoring case (the key table numbers models so).
    // own is the model being renamed: its own name in another case stays allowed.
    bool NameTaken(const QString& name, const QString& own) const;

    // "Neu": asks the name; the new model's name, or empty when nothing was made.
    QString NewModel();
    // "Bearbeiten..": the model's name afterwards (the old one when cancelled or failed).
    QString EditModel(const QString& name);
    // Who uses the model, one line each: area links, gate authorizations (persons and groups)
    // and time functions of controllers. Throws EDatabaseError.
    QStringList ModelUsers(const QString& name) const;
    // "Löschen": a model in use is deleted only after the question that names its users (the
    // first ten, the rest counted); its users keep the name and admit at no time until another
    // model is chosen for them. False when nothing was deleted.
    bool DeleteModel(const QString& name);
    // Range "Neu": the new range's id, or nothing.
    std::optional<int> NewRange(const QString& model);
    bool EditRange(const QString& model, std::optional<int> rangeId);
    bool DeleteRange(std::optional<int> rangeId);

    // The close check of OK: warns about models without ranges; false keeps the editor open.
    bool CheckClose();

private:
    bool askName(TTimeModel& m, const QString& own);
    bool editAndCheckRange(TTimeRange& r);
    TTimeModelDialogs m_dialogs;
};

// What OK and Cancel of an editor on transaction 1 do: OK queues the action for all controllers,
// commits transaction 1 and queues the action again, since a synchronisation that ran in between
// built from the data before the commit. Cancel rolls back. True when committed.
bool FinishDialogTransaction(bool ok, int action);

} // namespace tav
