/*
 * Builds the anti-passback model from a configuration document and answers lookups on it. LoadFile
 * and LoadDocument lead into loadDocument, which checks the raw bytes, then the nesting, then
 * parses into m_doc and lets load() fill the lists. load() also edits m_doc while reading, so that
 * WriteBackDocument can later return it without the start values. Passes, lines, persons and keys
 * refer to each other by text id, and FindKeyAtLine joins them from a key to a common pass. Apart
 * from Lock itself no method here takes the lock, so callers sharing a model hold it around their
 * use.
 */
#include "antipassback/passmodel.h"

#include "antipassback/passconfig.h"
#include "foundation/messages.h"

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace tav {

namespace {
// Carries a load failure out of the nested loops of load(). loadDocument catches it as
// std::exception and turns the UTF-8 text back into a QString for ErrorText().
class LoadError : public std::runtime_error {
public:
    explicit LoadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

void trace(const QString& text)
{
    // The finished text goes in as the value for the placeholder, not as the format, because it
    // contains names from the document.
    DebugTrace(QStringLiteral("%"), text);
}

int toInteger(const QString& text)
{
    // Blanks around the number are accepted, so " 12 " gives 12. Empty text, other characters and
    // values outside the int range clear ok and end the load; the message quotes the text
    // untrimmed.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        throw LoadError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// The integer value of the named child; missing or not a number fails the load.
int childInteger(const QDomElement& parent, const QString& name)
{
    return toInteger(parent.firstChildElement(name).text());
}

// A missing child gives an empty string here, where childInteger would end the load. Use it only
// for fields that may be blank.
QString childText(const QDomElement& parent, const QString& name)
{
    return parent.firstChildElement(name).text();
}

// Serves both the entries of Controls and the AlarmControl element. LocalPort and Address must be
// numbers or the load fails; the texts may be empty.
std::unique_ptr<tcontrol> readControl(const QDomElement& e)
{
    auto c = std::make_unique<tcontrol>();
    c->Name = e.attribute(QStringLiteral("Name"));
    c->RpcServer = childText(e, QStringLiteral("RpcServer"));
    c->Port = childText(e, QStringLiteral("Port"));
    c->LocalPort = childInteger(e, QStringLiteral("LocalPort"));
    c->Address = childInteger(e, QStringLiteral("Address"));
    return c;
}

// The key under which m_lines holds a line: "Door" and 2 give "Door2". load() builds it from ZelId
// and LineNo, the lookups from controller name and line index, so a line is found only if its
// ZelId equals the controller's name. Both sides must go on using this function.
QString lineKey(const QString& controlName, int lineIndex)
{
    return controlName + QString::number(lineIndex);
}

// Where in the bytes an offset is, as "line:column" (both from 1).
QString position(const QByteArray& xml, qsizetype offset)
{
    const qsizetype lineStart = xml.lastIndexOf('\n', offset - 1) + 1;
    return QStringLiteral("%1:%2").arg(xml.left(offset).count('\n') + 1).arg(offset - lineStart + 1);
}

// What the byte pass refuses, and where.
struct TByteRefusal {
    qsizetype offset = -1; // -1: nothing refused
    QString what;
};

// One pass over the bytes, before any reader sees them. Refused: a markup declaration (a document
// type with its internal subset, an element, attribute list, entity or notation declaration:
// the document needs none, and the readers would apply what they declare to every element),
// and a start tag with more than MaxPassElementAttributes attributes. Comments, CDATA sections
// and processing instructions are passed over; in a tag every '=' outside a quoted value starts
// an attribute.
TByteRefusal refusedMarkup(const QByteArray& xml)
{
    const qsizetype n = xml.size();
    // Gives the offset just behind the end mark. Without an end mark it gives n, which ends the
    // scan and leaves the unterminated section for the XML reader to report.
    const auto skipTo = [&](qsizetype from, const char* end) {
        const qsizetype at = xml.indexOf(end, from);
        return at < 0 ? n : at + qsizetype(std::strlen(end));
    };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = xml.indexOf('<', i);
        if (open < 0)
            break;
        const QByteArrayView rest = QByteArrayView(xml).sliced(open);
        // Comments and CDATA sections also begin with "<!", so they must be tested before the
        // declaration check below, which would refuse them.
        if (rest.startsWith("<!--")) {
            i = skipTo(open + 4, "-->");
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            i = skipTo(open + 9, "]]>");
            continue;
        }
        if (rest.startsWith("<?")) {
            i = skipTo(open + 2, "?>");
            continue;
        }
        if (rest.startsWith("<!")) {
            qsizetype nameEnd = 2;
            // Collects the letters after "<!" for the message, at most ten of them. For "<!DOCTYPE
            // x" nameEnd stops at 9 and the slice from 2 with length 7 is "DOCTYPE". The cast is
            // needed because isalpha is undefined for negative char values.
            while (nameEnd < rest.size() && nameEnd < 12 && std::isalpha(static_cast<unsigned char>(rest[nameEnd])))
                ++nameEnd;
            return {open, QStringLiteral("markup declaration %1 not allowed")
                              .arg(QString::fromLatin1(rest.sliced(2, nameEnd - 2)))};
        }
        int attributes = 0;
        // Holds the quote character that opened the current value, or 0 outside one. Only the same
        // character closes it, so a '>' or '=' within a value neither ends the tag nor counts as
        // an attribute.
        char quote = 0;
        qsizetype j = open + 1;
        for (; j < n; ++j) {
            const char c = xml[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'') {
                quote = c;
            }
            else if (c == '>') {
                break;
            }
            else if (c == '=' && ++attributes > MaxPassElementAttributes) {
                // With a limit of 32 the 33rd '=' ends the scan. The offset reported is that of
                // the tag's '<', not of the attribute.
                return {open, QStringLiteral("element with more than %1 attributes").arg(MaxPassElementAttributes)};
            }
        }
        // Continues behind the '>'. If the tag was never closed, j is n and the outer loop ends.
        i = j + 1;
    }
    return {};
}
} // namespace

QString DirectionTraceName(int direction)
{
    switch (direction) {
    case DirectionUndefined: return QStringLiteral("UNDEFINED");
    case DirectionCome: return QStringLiteral("IN");
    case DirectionGo: return QStringLiteral("OUT");
    default: return QString::number(direction);
    }
}

void talarm::Trace() const
{
    trace(QStringLiteral("TALRAM ZelId %1 Port %2 AlarmState %3").arg(ZelId).arg(Port).arg(AlarmState));
}

void tpass::Trace() const
{
    trace(QStringLiteral("TPASS PassId %1 AccessCount %2 Actual %3").arg(PassId).arg(AccessCount).arg(Actual));
    // Alarm is null for a pass whose element has no Alarm child.
    if (Alarm)
        Alarm->Trace();
}

void tlineparam::Trace() const
{
    trace(QStringLiteral("TLINEPARAM Event %1 Duration %2").arg(Event).arg(Duration));
}

void tline::Trace() const
{
    trace(QStringLiteral("TLINE ZelId %1 LineNo %2").arg(ZelId).arg(LineNo));
    for (int i = 0; i < Passes.Count(); ++i)
        Passes.At(i)->Trace();
}

void tkey::Trace() const
{
    // The record knows only its person; the key text is the list's name for it and does not appear
    // in the trace.
    trace(QStringLiteral("TKEY Persid %1").arg(PersId));
}

void tpersparam::Trace() const
{
    trace(QStringLiteral("TPERSPARAM Sync %1 Status %2")
              .arg(Sync.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))
              .arg(DirectionTraceName(Status)));
}

void tpers::Trace() const
{
    // The three texts are filled in by one arg call, so a name that itself contains "%1" is not
    // taken for a placeholder.
    trace(QStringLiteral("TPERS Persid %1 %2 %3").arg(PersId, Firstname, Lastname));
    for (int i = 0; i < Passes.Count(); ++i)
        Passes.At(i)->Trace();
}

void tcontrol::Trace() const
{
    trace(QStringLiteral("TCONTROL Name %1 RpcServer %2 Port %3 LocalPort %4 Address %5")
              .arg(Name, RpcServer, Port)
              .arg(LocalPort)
              .arg(Address));
}

bool tpassdb::LoadFile(const QString& path)
{
    // Clearing first means that a file that cannot be read leaves an empty model and not the
    // previous one.
    clear();
    QByteArray xml;
    // A file that exists but cannot be decrypted is reported with the same message as a missing
    // one.
    if (!QFile::exists(path) || !DecryptConfigFile(path, xml, PassKeyFromPassword(PassConfigPassword))) {
        m_error = QStringLiteral("PASSDB file ") + path + QStringLiteral(" not found");
        return false;
    }
    return LoadDocument(xml);
}

bool tpassdb::LoadDocument(const QByteArray& xml)
{
    return loadDocument(xml, true);
}

// The checks run from cheap to costly, and each later one relies on the limits set by those before
// it. checkWriteBack is true for a document from outside and false for the trial load of its own
// write-back, which keeps the recursion to one level.
bool tpassdb::loadDocument(const QByteArray& xml, bool checkWriteBack)
{
    clear();
    // Bounded before anything is built: a document far beyond any installation's size, nested
    // deeper than its own elements go, with an element of countless attributes or with a
    // declaration, is refused as it stands.
    if (xml.size() > MaxPassDocumentBytes) {
        m_error = QStringLiteral("PASSDB document larger than %1 bytes").arg(MaxPassDocumentBytes);
        return false;
    }
    if (const TByteRefusal refused = refusedMarkup(xml); refused.offset >= 0) {
        m_error = QStringLiteral("PASSDB XML %1 (%2)").arg(refused.what, position(xml, refused.offset));
        return false;
    }
    {
        // The stream reader builds no tree, so the depth is known before QDomDocument creates
        // nodes. The root counts as level 1; with a limit of 8 a ninth nested start tag is
        // refused.
        QXmlStreamReader reader(xml);
        int depth = 0;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement && ++depth > MaxPassDocumentDepth) {
                m_error = QStringLiteral("PASSDB XML nested deeper than %1 levels (%2:%3)")
                              .arg(MaxPassDocumentDepth)
                              .arg(reader.lineNumber())
                              .arg(reader.columnNumber());
                return false;
            }
            // The reader reports an end for an empty element such as <a/> too, so the depth
            // returns to its value before the element.
            if (token == QXmlStreamReader::EndElement)
                --depth;
        }
        if (reader.hasError()) {
            m_error = QStringLiteral("PASSDB XML %1 (%2:%3)")
                          .arg(reader.errorString())
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber());
            return false;
        }
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!m_doc.setContent(xml, &message, &line, &column)) {
        m_error = QStringLiteral("PASSDB XML %1 (%2:%3)").arg(message).arg(line).arg(column);
        m_doc.clear();
        return false;
    }
    try {
        load();
    }
    catch (const std::exception& e) {
        // The text is kept in a local and m_error is set only after clear(), because clear()
        // empties m_error. The write-back branch below follows the same order.
        const QString text = QString::fromUtf8(e.what());
        clear();
        m_error = QStringLiteral("PASSDB ") + text;
        return false;
    }
    // The write-back replaces the file and becomes the last good configuration: it must load as
    // this document did (the reader takes some things its writer cannot give back).
    if (checkWriteBack) {
        // A second model takes the trial load, so this one keeps its values. Only success counts:
        // the two may differ, since the write-back has InitValues FALSE and no start counters.
        tpassdb again;
        if (!again.loadDocument(WriteBackDocument(), false)) {
            // Strips the prefix the trial load put there, so that the final message carries
            // "PASSDB " once.
            const QString error = again.ErrorText().mid(QStringLiteral("PASSDB ").size());
            clear();
            m_error = QStringLiteral("PASSDB write-back does not load: ") + error;
            return false;
        }
    }
    // Set as the last step; every earlier return leaves the false from clear().
    m_loaded = true;
    return true;
}

// Destroys every record, so pointers obtained from the Find and Get methods or held in a
// TKeyAtLine are dangling afterwards. The lock is not taken here.
void tpassdb::clear()
{
    m_passes = {};
    m_keys = {};
    m_lines = {};
    m_persons = {};
    m_controls = {};
    m_alarmControl.reset();
    m_userId = 0;
    m_passtype = 0;
    m_initValues = false;
    m_loaded = false;
    m_error.clear();
    m_doc.clear();
}

// Walks the children of the root once, in document order, filling the lists and preparing m_doc
// for the write-back at the same time. It throws at the first error and leaves a half-filled
// model, which loadDocument clears.
void tpassdb::load()
{
    QDomElement root = m_doc.documentElement();
    if (root.tagName() != QLatin1String("Configuration"))
        throw LoadError(QStringLiteral("no Configuration"));
    // Collected here and removed after the walk: a removed node no longer has a next sibling, so
    // removing it at once would end the loop early.
    QList<QDomElement> unknown;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString name = e.tagName();
        if (name == QLatin1String("Passtype")) {
            m_passtype = toInteger(e.text());
        }
        else if (name == QLatin1String("UserId")) {
            m_userId = toInteger(e.text());
        }
        else if (name == QLatin1String("InitValues")) {
            // Only the exact text "TRUE" counts. The flag keeps the value read, while the element
            // is rewritten to FALSE, so that start values are applied from a document once and not
            // again after it is stored.
            m_initValues = e.text() == QLatin1String("TRUE");
            while (e.hasChildNodes())
                e.removeChild(e.firstChild());
            e.appendChild(m_doc.createTextNode(QStringLiteral("FALSE")));
        }
        else if (name == QLatin1String("Antipassback")) {
            auto pass = std::make_unique<tpass>();
            pass->PassId = e.attribute(QStringLiteral("PassId"));
            QDomElement actualElement;
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                const QString cn = c.tagName();
                if (cn == QLatin1String("Accesscount")) {
                    // The current count starts at the full contingent, and an Actual element that
                    // follows replaces it. Accesscount 5 alone gives 5 and 5; with Actual 3 after
                    // it, AccessCount is 5 and Actual 3.
                    pass->AccessCount = pass->Actual = toInteger(c.text());
                }
                else if (cn == QLatin1String("Actual")) {
                    pass->Actual = toInteger(c.text());
                    // Only remembered, as the loop still needs it to reach the next sibling; it is
                    // removed from the document after the loop.
                    actualElement = c;
                }
                else if (cn == QLatin1String("Alarm")) {
                    auto alarm = std::make_unique<talarm>();
                    alarm->ZelId = childText(c, QStringLiteral("ZelId"));
                    alarm->Port = childInteger(c, QStringLiteral("Port"));
                    alarm->AlarmState = childInteger(c, QStringLiteral("AlarmState"));
                    pass->Alarm = std::move(alarm);
                }
                else if (cn == QLatin1String("Lines")) {
                    for (QDomElement l = c.firstChildElement(QStringLiteral("Line")); !l.isNull();
                         l = l.nextSiblingElement(QStringLiteral("Line"))) {
                        auto param = std::make_unique<tlineparam>();
                        param->Event = childInteger(l, QStringLiteral("Event"));
                        param->Duration = childInteger(l, QStringLiteral("Duration"));
                        const QString zel = childText(l, QStringLiteral("ZelId"));
                        const int lineNo = childInteger(l, QStringLiteral("LineNo"));
                        const QString key = lineKey(zel, lineNo);
                        // A line used by several passes is one tline with an entry per pass. The
                        // first pass that names it creates the record, later ones add their own
                        // Event and Duration.
                        tline* line = m_lines.Find(key);
                        if (!line) {
                            auto created = std::make_unique<tline>();
                            created->ZelId = zel;
                            created->LineNo = lineNo;
                            line = m_lines.Add(key, std::move(created));
                        }
                        // Add returns null if the line already holds this pass id, so listing the
                        // same line twice within one pass fails the load.
                        if (!line->Passes.Add(pass->PassId, std::move(param)))
                            throw LoadError(QStringLiteral("duplicate passid"));
                    }
                }
                else if (cn != QLatin1String("Persons")) {
                    unknown.append(c);
                }
                if (cn == QLatin1String("Persons")) {
                    // Each child element is taken as a person whatever its tag, unlike Lines,
                    // where only Line elements are read.
                    for (QDomElement p = c.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
                        const QString id = p.attribute(QStringLiteral("PersId"));
                        // Inserts at the sorted place and skips an id already there. With "1" and
                        // "3" present, "2" goes between them. The order is that of text, so "10"
                        // comes before "2".
                        const auto at = std::lower_bound(pass->Persons.begin(), pass->Persons.end(), id);
                        if (at == pass->Persons.end() || *at != id)
                            pass->Persons.insert(at, id);
                        // A person is one record across all passes. The names come from the first
                        // entry for the id; later entries add only a new state, still undefined,
                        // for their pass.
                        tpers* pers = m_persons.Find(id);
                        if (!pers) {
                            auto created = std::make_unique<tpers>();
                            created->PersId = id;
                            created->Firstname = p.attribute(QStringLiteral("Firstname"));
                            created->Lastname = p.attribute(QStringLiteral("Lastname"));
                            pers = m_persons.Add(id, std::move(created));
                        }
                        if (!pers->Passes.Add(pass->PassId, std::make_unique<tpersparam>()))
                            throw LoadError(QStringLiteral("duplicate passid"));
                        for (QDomElement k = p.firstChildElement(); !k.isNull(); k = k.nextSiblingElement()) {
                            // The text of each child is a key. A person listed in several passes
                            // can repeat his keys, and Add then drops the repeats without an
                            // error.
                            auto key = std::make_unique<tkey>();
                            key->PersId = id;
                            m_keys.Add(k.text(), std::move(key)); // the first person keeps a shared key
                        }
                    }
                }
            }
            if (!actualElement.isNull())
                e.removeChild(actualElement);
            // Copied before the move: the order in which arguments are evaluated is not fixed, so
            // pass could already be empty when its PassId is read. The control name below is
            // copied for the same reason.
            const QString passId = pass->PassId;
            m_passes.Add(passId, std::move(pass));
        }
        else if (name == QLatin1String("Controls")) {
            for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
                auto control = readControl(c);
                const QString controlName = control->Name;
                if (!m_controls.Add(controlName, std::move(control)))
                    throw LoadError(QStringLiteral("duplicate control"));
            }
        }
        else if (name == QLatin1String("AlarmControl")) {
            // With an empty Name the element is skipped unread, so its number fields may be blank,
            // and GetAlarmControl() returns null.
            if (!e.attribute(QStringLiteral("Name")).isEmpty())
                m_alarmControl = readControl(e);
        }
        else if (name != QLatin1String("Database")) {
            // Database is exempt: it is not read, but it stays in the write-back.
            unknown.append(e);
        }
    }
    // What the service does not know is not carried into the write-back.
    for (QDomElement& e : unknown)
        e.parentNode().removeChild(e);
}

QByteArray tpassdb::WriteBackDocument() const
{
    return m_doc.toByteArray(2);
}

// Needs the key, its person and the line to be known and a pass common to both; otherwise it
// returns false and leaves hit as it was. The pointers in hit belong to the model, so changes
// through them alter the stored state.
bool tpassdb::FindKeyAtLine(const QString& keyText, const QString& controlName, int lineIndex, TKeyAtLine& hit) const
{
    const tkey* key = m_keys.Find(keyText);
    if (!key)
        return false;
    const tpers* pers = m_persons.Find(key->PersId);
    const tline* line = m_lines.Find(lineKey(controlName, lineIndex));
    if (!pers || !line)
        return false;
    // The person's passes in his order, then the line's: the first pass both hold.
    for (int i = 0; i < pers->Passes.Count(); ++i) {
        // The person's order decides. If he holds P1, P2 and P3 and the line lists P3 and P2, the
        // hit is P2.
        const QString passId = pers->Passes.NameAt(i);
        if (tlineparam* lp = line->Passes.Find(passId)) {
            hit.PersParam = pers->Passes.At(i);
            hit.LineParam = lp;
            hit.PersId = pers->PersId;
            hit.PassId = passId;
            return true;
        }
    }
    return false;
}

void tpassdb::SetPersonState(tpersparam& state, int event, TDateTime time, bool sameTimeWins)
{
    // With Sync at 10:00:05, an access of 10:00:04 is ignored and one of 10:00:05 counts only with
    // sameTimeWins. Status and Sync change together, so the time always belongs to the direction.
    if (time > state.Sync || (sameTimeWins && time == state.Sync)) {
        state.Status = event;
        state.Sync = time;
    }
}

bool tpassdb::SetControllerSync(const QString& controlName, TDateTime time)
{
    tcontrol* c = m_controls.Find(controlName);
    if (!c)
        return false;
    // The position only moves forward. An older time changes nothing and still returns true, since
    // the result tells only whether the controller is known.
    if (time > c->LastSync)
        c->LastSync = time;
    return true;
}

tpers* tpassdb::FindPersonByKey(const QString& keyText) const
{
    const tkey* key = m_keys.Find(keyText);
    return key ? m_persons.Find(key->PersId) : nullptr;
}

tline* tpassdb::FindLine(const QString& controlName, int lineIndex) const
{
    return m_lines.Find(lineKey(controlName, lineIndex));
}

void tpassdb::TraceAll() const
{
    for (int i = 0; i < m_passes.Count(); ++i)
        m_passes.At(i)->Trace();
    for (int i = 0; i < m_lines.Count(); ++i)
        m_lines.At(i)->Trace();
    for (int i = 0; i < m_keys.Count(); ++i)
        m_keys.At(i)->Trace();
    for (int i = 0; i < m_persons.Count(); ++i)
        m_persons.At(i)->Trace();
    for (int i = 0; i < m_controls.Count(); ++i)
        m_controls.At(i)->Trace();
    // The alarm controller is kept apart from m_controls, so the loop above does not reach it.
    if (m_alarmControl)
        m_alarmControl->Trace();
}

} // namespace tav
