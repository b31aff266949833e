/*
 * Turns an XML tree into a flat list of gates, each with the number of the gate that encloses it.
 * ReadGateLevels opens and parses the file, then walk visits the elements depth first and asks
 * HasReaderLine about each candidate.
 */
#include "foundation/hwdesc.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>

#include <exception>

namespace tav {
namespace {

const char* const kRestype = "restype";
const char* const kName = "awbezeichnung";
const char* const kReaderLine = "cR_LESER_LINIE";

bool isGateType(const QString& restype)
{
    return restype == "cR_BEREICH_SE" || restype == "cR_BEREICH_ZK" || restype == "cR_TUERUEBERWACHUNG";
}

// The counter is shared by the whole recursion, while parent is passed by value and so holds for
// one branch only. A gate is appended before its children are visited, so its place in the list
// equals its Index. Gate A containing gate B, followed by gate C, gives the numbers 0, 1, 2 with
// the parents -1, 0, -1.
void walk(const QDomElement& element, int parent, int& counter, TGateLevelList& result)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.hasAttribute(kName) && child.hasAttribute(kRestype) && isGateType(child.attribute(kRestype)) &&
            HasReaderLine(child)) {
            ++counter;
            TGateLevel entry;
            entry.Text = QString::number(counter);
            entry.Resource.Index = counter;
            entry.Resource.ParentIndex = parent;
            entry.Resource.Name = child.attribute(kName);
            result.append(entry);
            DebugTrace(child.attribute(kRestype) + " " + entry.Resource.Name);
            walk(child, counter, counter, result);
        }
        else {
            // An element that is no gate hands on its own parent, so a gate deeper down is still
            // tied to the nearest enclosing gate.
            walk(child, parent, counter, result);
        }
    }
}

} // namespace

QString GateLevelFileName()
{
    return FindFileIgnoreCase(GetConfigDir(), "HWJCSXML.xml");
}

bool HasReaderLine(const QDomElement& element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (!child.hasAttribute(kRestype))
            continue; // its subtree is not searched
        if (child.attribute(kRestype) == kReaderLine)
            return true;
        if (HasReaderLine(child))
            return true;
    }
    return false;
}

TGateLevelList ReadGateLevels()
{
    return ReadGateLevels(GateLevelFileName());
}

TGateLevelList ReadGateLevels(const QString& fileName)
{
    TGateLevelList result;
    try {
        QFile file(fileName);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return result;
        QDomDocument doc;
        if (!doc.setContent(&file))
            return {};
        // The counter is raised before use, so the first gate gets 0. The root element itself is
        // not tested, only what lies below it.
        int counter = -1;
        walk(doc.documentElement(), -1, counter, result);
    }
    catch (const std::exception&) {
        return {};
    }
    catch (...) {
        return {};
    }
    return result;
}

} // namespace tav
