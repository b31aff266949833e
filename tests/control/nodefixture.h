#pragma once
// Rows of a node tree for the control centre's tests: folders and groups in tblnodes, port
// entries with their tblnodeport row, port definitions of controller Z1.
#include "tests/support/testdb.h"

namespace tav::test {

inline void AddNode(ScopedTestDatabase& db, int id, int parent, const QString& text, int rectype) {
    db.exec(QStringLiteral("insert into tblnodes (id, nodeparent, nodetext, rectype, hctrl, hinfo) values "
                           "(%1, %2, '%3', %4, 0, 0)").arg(id).arg(parent).arg(text).arg(rectype));
}
inline void AddNodePort(ScopedTestDatabase& db, int id, int parent, int zelno, bool input, int portno) {
    AddNode(db, id, parent, QStringLiteral("p"), 1);
    db.exec(QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) values (%1, 'Z1', %2, '%3', %4)")
                .arg(id).arg(zelno).arg(input ? "T" : "F").arg(portno));
}
// flags: inverse, tristate, canclick as "T"/"F" each.
inline void AddPortDef(ScopedTestDatabase& db, int zelno, bool input, int portno, const QString& name,
                       const QString& flags, int duration = 0) {
    db.exec(QStringLiteral("insert into tblportdef (zelid, zelno, input, portno, portname, inverse, tristate, "
                           "canclick, duration) values ('Z1', %1, '%2', %3, '%4', '%5', '%6', '%7', %8)")
                .arg(zelno).arg(input ? "T" : "F").arg(portno).arg(name)
                .arg(flags[0]).arg(flags[1]).arg(flags[2]).arg(duration));
}

} // namespace tav::test
