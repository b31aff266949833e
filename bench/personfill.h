#pragma once
// The persons of a large installation, filled inside the engine by insert-select statements over
// a helper table of numbers (benchnumber), in the transaction transmain of ClientDatabase.
#include "foundation/database.h"

namespace tav::bench {

inline void BenchExec(const QString& sql, const TSqlParams& params = {}) { SqlExec(transmain, sql, params); }

// benchnumber holds the numbers 0 to count - 1 (at most 999,999).
inline void FillNumberTable(int count)
{
    BenchExec(QStringLiteral("create table benchdigit (i integer)"));
    BenchExec(QStringLiteral("create table benchnumber (i integer)"));
    ClientDatabase->Commit(transmain);
    for (int d = 0; d < 10; ++d)
        BenchExec(QStringLiteral("insert into benchdigit (i) values (:i)"), {{QStringLiteral("i"), d}});
    BenchExec(QStringLiteral("insert into benchnumber (i) select a.i + 10 * b.i + 100 * c.i + 1000 * d.i + 10000 * e.i + 100000 * f.i "
                             "from benchdigit a, benchdigit b, benchdigit c, benchdigit d, benchdigit e, benchdigit f "
                             "where f.i * 100000 < :count"),
              {{QStringLiteral("count"), count}});
    BenchExec(QStringLiteral("delete from benchnumber where i >= :count"), {{QStringLiteral("count"), count}});
}

// The text of person i in SQL over benchnumber ("P000042"), as the fills name them.
inline QString BenchPersonId() { return QStringLiteral("'P' || lpad(i, 6, '0')"); }

// groups groups "Gruppe000"...; persons persons with the keys "A"/"B" + their id; the first
// groupLinked persons in a group, the first twoGroups of them in a second one.
inline void FillPersonsAndGroups(int persons, int groups, int groupLinked, int twoGroups)
{
    const QString pers = BenchPersonId();
    const QString group = QStringLiteral("'Gruppe' || lpad(mod(i + :shift, :groups), 3, '0')");
    const TSqlParam groupCount{QStringLiteral("groups"), groups};
    const TSqlParam personCount{QStringLiteral("persons"), persons};
    BenchExec(QStringLiteral("insert into tblpgroup (pgroupid) select %1 from benchnumber where i < :groups").arg(group),
              {groupCount, {QStringLiteral("shift"), 0}});
    BenchExec(QStringLiteral("insert into tblperson (persid, firstname, lastname, usedates) select %1, 'Vorname' || i, "
                             "'Nachname' || i, 'F' from benchnumber where i < :persons").arg(pers),
              {personCount});
    for (const QString& prefix : {QStringLiteral("A"), QStringLiteral("B")})
        BenchExec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) select :prefix || %1, %1, 0, 0, 1 "
                                 "from benchnumber where i < :persons").arg(pers),
                  {personCount, {QStringLiteral("prefix"), prefix}});
    const QString member = QStringLiteral("insert into tblpgrouppers (pgroupid, persid) select %1, %2 from benchnumber where i < :count")
                               .arg(group, pers);
    BenchExec(member, {groupCount, {QStringLiteral("shift"), 0}, {QStringLiteral("count"), groupLinked}});
    BenchExec(member, {groupCount, {QStringLiteral("shift"), 1}, {QStringLiteral("count"), twoGroups}});
}

} // namespace tav::bench
