#pragma once
// The alarm and message protocol: kind 0 "Meldungen" (tblalarmprot), kind 1 "Alarme"
// (tblalarmprot2). The checks, the statement, the sort list and the printed list of the query
// dialog, without widgets.
#include "foundation/database.h"
#include "foundation/report.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tav {

extern const QString AlarmDialogLock; // "Alarme"

// Caption and table of a kind (0 or 1; any other value is taken as 0).
QString AlarmCaption(int kind);
QString AlarmTable(int kind);

// The sort list: ticking "Zeit" adds "Datum", ticking "Steuerung" adds "Steuerung" (untranslated);
// clearing removes it. Whenever nothing is chosen but there are entries, the first is chosen.
class TAlarmSortList {
public:
    void SetTicked(const QString& entry, bool ticked);
    void Choose(int index);
    const QStringList& Entries() const { return m_entries; }
    int Chosen() const { return m_chosen; }
    QString ChosenText() const { return m_chosen >= 0 ? m_entries.at(m_chosen) : QString(); }

private:
    void ensureChoice();
    QStringList m_entries;
    int m_chosen = -1;
};

struct TAlarmSelection {
    bool zeit = false;
    bool steuerung = false;
    QStringList controllers; // selected zelids
    TDateTime von; // the day counts from its start
    TDateTime bis; // the day counts to its end
    QString sortEntry; // "Steuerung" or anything else (date)
};

enum class TAlarmCheck { Ok, BadSpan, NoController, NoChoice };
TAlarmCheck CheckAlarmSelection(const TAlarmSelection& selection);
QString AlarmCheckText(TAlarmCheck check); // "falsches Datum", ...

struct TAlarmQuery {
    int kind = 0;
    QStringList lines;
    TSqlParams params;
    QString groupField; // "zelid" or "sdate"
    QString sortName;   // "Steuerung" or "Datum"
    QString sql() const { return lines.join(QLatin1Char('\n')); }
    qint64 ForEach(const std::function<bool(TTavDataSet& row)>& visit) const;
};
TAlarmQuery BuildAlarmQuery(int kind, const TAlarmSelection& selection);

// The controllers of a kind's table, each once, in order.
QStringList ReadAlarmControllers(int kind);

// The lines of a mask: "1, " ... "4, " for bits 0 to 3 in order, "--" for 0.
QString AlarmLineText(int mask);
// The name in tblorganisation (empty without a row).
QString OrganisationName();

// The list `Tfalarmlst` over the query (rows read when it is laid out or painted).
std::shared_ptr<TListDocument> AlarmListDocument(const TAlarmQuery& query);

} // namespace tav
