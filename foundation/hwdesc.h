#pragma once
// The hardware description of a controller (HWJCSXML.xml in the configuration folder), read for
// one purpose: which gate depends on which other gate. A gate is an area or door-monitoring
// resource that contains a reader line; gates are numbered in document order from 0, and a gate
// nested inside another gate depends on it.
#include <QList>
#include <QString>

class QDomElement;

namespace tav {

// One gate of the description.
struct oresource {
    int Index = 0;        // the gate number, from 0 in document order
    int ParentIndex = -1; // the nearest enclosing gate, -1 when there is none
    QString Name;         // the resource's "awbezeichnung"
};

// One entry of the result: the gate number as decimal text and its resource.
struct TGateLevel {
    QString Text;
    oresource Resource;
};
using TGateLevelList = QList<TGateLevel>;

// The file the readers look at: the configuration folder + "HWJCSXML.xml" (an existing file of
// that name in any letter case is taken).
QString GateLevelFileName();

// Reads GateLevelFileName(). Never throws: a missing file, unreadable XML or any other failure
// gives an empty list.
TGateLevelList ReadGateLevels();
TGateLevelList ReadGateLevels(const QString& fileName);

// True when below element a child with restype "cR_LESER_LINIE" is reached through children
// that each carry a "restype" attribute.
bool HasReaderLine(const QDomElement& element);

} // namespace tav
