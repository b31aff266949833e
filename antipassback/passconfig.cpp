/*
 * Turns the anti-passback tables into an XML document and stores it encrypted. BuildServiceConfig
 * has BuildServiceDocument query the database, loads the result back as a check and encrypts it
 * into the service's file; WriteBackServiceConfig takes a finished document and hands its
 * encrypted file to an upload. Within the document, rows sorted by pass are grouped into one
 * element per pass, and PassPersonWriter adds the persons when a pass is complete. Texts go
 * through XmlSafeText before they enter the document, and both cipher directions derive their key
 * in one place.
 */
#include "antipassback/passconfig.h"

#include "antipassback/passmodel.h"

#include "foundation/messages.h"
#include "foundation/tavcrypt.h"

#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QSet>

namespace tav {

const QString PassConfigPassword = QStringLiteral("k7@42tw");
const QString AntipassbackServiceName = QStringLiteral("AntipassbackService");
const QString NoPassText = QStringLiteral("Kein Antipassback gefunden");
const QString NoControllerText = QStringLiteral("Keine Steuerungen angegeben");
const QString NoPersonText = QStringLiteral("Keine Personen/Personengruppen angegeben");
const QString NoReaderText = QStringLiteral(
    "Es sind keine Leser eingerichtet: legen Sie zuerst Steuerungen mit Lesern an.");
const QString NoPassReaderText = QStringLiteral(
    "Kein Leser ist Kommen- oder Gehen-Leser: machen Sie in der Leserkonfiguration einen Leser durch Doppelklick "
    "zum Kommen- bzw. Gehen-Leser.");
const QChar XmlReplacementChar = QChar(0xFFFD);

namespace {
// Used both for deriving the key from the password and for cutting a key before use, so the two
// lengths agree.
constexpr int kPassKeyBytes = 10;

// Encryption and decryption both build their key here. They have to agree on the cut to 10 bytes
// and on the iv, or a written file could not be read back.
TavCipherKey configCipherKey(const QByteArray& key)
{
    return MakeCipherKey(key.left(kPassKeyBytes), DbServiceCipherKey().iv);
}

// Cleans the value itself, so callers pass raw database texts. Attributes do not come through
// here, which is why each setAttribute call with a database text applies XmlSafeText on its own.
QDomElement addText(QDomDocument& doc, QDomElement& parent, const QString& name, const QString& value)
{
    QDomElement e = doc.createElement(name);
    e.appendChild(doc.createTextNode(XmlSafeText(value)));
    parent.appendChild(e);
    return e;
}

// A controller element's four children (Control and AlarmControl).
void addControlChildren(QDomDocument& doc, QDomElement& e, const TQueryResult::Row& row)
{
    addText(doc, e, QStringLiteral("Address"), QString::number(row["address"].AsInteger()));
    addText(doc, e, QStringLiteral("RpcServer"), row["rpcserver"].AsString());
    addText(doc, e, QStringLiteral("Port"), row["port"].AsString());
    addText(doc, e, QStringLiteral("LocalPort"), QString::number(row["localport"].AsInteger()));
}

// Writes the persons of one pass with their key numbers: first those assigned directly, then, for
// types 1 and 3, members of assigned groups. It holds references to the document and the pass
// element, so it must not outlive them; a new writer is made for each pass.
class PassPersonWriter {
public:
    PassPersonWriter(TSqlTarget where, QDomDocument& doc, QDomElement& pass, int firstType)
        : m_where(where), m_doc(doc), m_pass(pass), m_firstType(firstType)
    {
    }

    // True when at least one person was written.
    bool write(const QString& passId)
    {
        // Typefield 5 marks rows whose persid is a person, 6 those whose persid is a group. The
        // conditions on person and key in the where clause drop unmatched rows despite the left
        // joins, so a person without a key in keystate 0 does not appear. Sorting by persid keeps
        // the keys of one person adjacent, which addRow relies on.
        static const QString direct = QStringLiteral(
            "select tblperson.persid,firstname,lastname,keynr from tblpasspers "
            "left join tblperson on (tblperson.persid = tblpasspers.persid) "
            "left join tblkey on (tblkey.persid=tblperson.persid) "
            "where passid = :pass and typefield = 5 and tblperson.persid <>'' and keynr <> '' and keystate = 0 "
            "order by tblperson.persid,keynr");
        static const QString members = QStringLiteral(
            "select distinct tblperson.persid,firstname,lastname,keynr from tblpasspers "
            "left join tblpgrouppers on (tblpgrouppers.pgroupid = tblpasspers.persid) "
            "left join tblperson on (tblpgrouppers.persid = tblperson.persid) "
            "left join tblkey on (tblkey.persid=tblperson.persid) "
            "where passid = :pass and typefield = 6 and tblperson.persid <>'' and keynr <> '' and keystate = 0 "
            "order by tblperson.persid,keynr");
        // Filled for type 1 only, to keep a person who is assigned directly and also belongs to an
        // assigned group from being written twice.
        QSet<QString> directIds;
        for (const auto& row : SqlQuery(m_where, direct, {{QStringLiteral("pass"), passId}})) {
            addRow(row);
            if (m_firstType == 1)
                directIds.insert(row["persid"].AsString());
        }
        // The first group member must open its own Person element instead of continuing the last
        // direct one.
        m_lastPerson.clear();
        if (m_firstType == 1 || m_firstType == 3) {
            // A member with several keys comes back in several rows; the cache limits the lookup
            // to one query per person.
            QHash<QString, bool> assignedAnywhere; // type 3: person directly assigned to any pass
            for (const auto& row : SqlQuery(m_where, members, {{QStringLiteral("pass"), passId}})) {
                const QString id = row["persid"].AsString();
                bool counts = false;
                if (m_firstType == 1) {
                    // For type 1 only a direct assignment to this same pass excludes the member.
                    counts = !directIds.contains(id);
                }
                else {
                    auto it = assignedAnywhere.find(id);
                    if (it == assignedAnywhere.end())
                        it = assignedAnywhere.insert(
                            id, !SqlQuery(m_where,
                                          QStringLiteral("select persid from tblpasspers where persid = :pers and "
                                                         "typefield = :typ"),
                                          {{QStringLiteral("pers"), id}, {QStringLiteral("typ"), 5}})
                                     .IsEmpty());
                    // For type 3 a direct assignment to any pass, not just this one, takes
                    // precedence over membership in a group.
                    counts = !*it;
                }
                if (counts)
                    addRow(row);
            }
        }
        return m_written;
    }

private:
    void addRow(const TQueryResult::Row& row)
    {
        // Created with the first person, so a pass without persons gets no empty Persons element.
        if (m_persons.isNull()) {
            m_persons = m_doc.createElement(QStringLiteral("Persons"));
            m_pass.appendChild(m_persons);
        }
        const QString id = row["persid"].AsString();
        // A change of id opens a new Person; otherwise the key joins the current one. Rows (P1,
        // 100), (P1, 101), (P2, 200) give two Person elements, the first with two KeyNo children.
        if (m_person.isNull() || id != m_lastPerson) {
            m_person = m_doc.createElement(QStringLiteral("Person"));
            m_person.setAttribute(QStringLiteral("PersId"), XmlSafeText(id));
            m_person.setAttribute(QStringLiteral("Firstname"), XmlSafeText(row["firstname"].AsString()));
            m_person.setAttribute(QStringLiteral("Lastname"), XmlSafeText(row["lastname"].AsString()));
            m_persons.appendChild(m_person);
            m_lastPerson = id;
            m_written = true;
        }
        addText(m_doc, m_person, QStringLiteral("KeyNo"), row["keynr"].AsString());
    }

    TSqlTarget m_where;
    QDomDocument& m_doc;
    QDomElement& m_pass;
    int m_firstType;
    QDomElement m_persons;
    QDomElement m_person;
    QString m_lastPerson;
    bool m_written = false;
};
} // namespace

QString XmlSafeText(const QString& text)
{
    const auto allowed = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0x10FFFF);
    };
    QString out;
    out.reserve(text.size());
    bool changed = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied whole and the index moves past its second half. The check below
        // sees single 16-bit units and would replace both halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        // One unit is replaced by one character, so the length stays the same: "A", U+0001, "B"
        // becomes "A", U+FFFD, "B".
        if (c.isSurrogate() || !allowed(c.unicode())) {
            out += XmlReplacementChar;
            changed = true;
            continue;
        }
        out += c;
    }
    return changed ? out : text;
}

QString ServiceConfigFileName(const QString& serviceName)
{
    return serviceName + QStringLiteral(".cfg");
}

// Takes the low byte of each character. "AB" gives 0x41, 0x42 and eight zero bytes; characters
// after the tenth have no effect on the key.
QByteArray PassKeyFromPassword(const QString& password)
{
    QByteArray key(kPassKeyBytes, '\0');
    for (int i = 0; i < password.size() && i < kPassKeyBytes; ++i)
        key[i] = char(password.at(i).unicode() & 0xFF);
    return key;
}

bool EncryptConfigFile(const QByteArray& plain, const QString& target, const QByteArray& key)
{
    // Unbuffered: a full disk fails the write itself; a buffered one went unnoticed at the
    // commit and left an empty file in place of the old one.
    QSaveFile file(target);
    const QByteArray data = CipherEncrypt(configCipherKey(key), plain);
    // The order matters: commit runs only after every byte was written. If a step fails, QSaveFile
    // drops its temporary file and the previous target stays as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(data) != data.size() ||
        !file.commit()) {
        DebugTrace(QStringLiteral("Error encrypting file % %"), target + QLatin1Char('|') + file.errorString());
        return false;
    }
    return true;
}

bool DecryptConfigFile(const QString& source, QByteArray& plain, const QByteArray& key)
{
    // When the file cannot be opened, plain keeps its old content.
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    plain = CipherDecrypt(configCipherKey(key), file.readAll());
    return true;
}

// Walks the joined rows once and starts a new pass element whenever the pass id changes. Rows (A,
// Z1, 1), (A, Z1, 2), (B, null, null) give two Antipassback elements: A with two Line children, B
// without a Lines element. The document is returned even when errorText is set, so callers must
// look at the text.
QByteArray BuildServiceDocument(TSqlTarget where, int userId, bool useStartValues, QString& errorText)
{
    errorText.clear();
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                    QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    QDomElement root = doc.createElement(QStringLiteral("Configuration"));
    doc.appendChild(root);

    QString currentPass;
    QString alarmControl;
    bool havePass = false;
    bool personsFound = false;
    // Taken from the first row and used for the whole document, including the choice of persons in
    // every pass.
    int firstType = -1;
    QDomElement pass;
    QDomElement lines;
    // Completes the current pass. The null check makes the call before the first pass do nothing.
    const auto writePersons = [&]() {
        if (!pass.isNull() && PassPersonWriter(where, doc, pass, firstType).write(currentPass))
            personsFound = true;
    };
    // The left joins keep passes that have no alarm or no lines; their columns are then null and
    // tested below. Ordering by passid is required, since a pass whose rows were scattered would
    // be written as several elements.
    static const QString passSql = QStringLiteral(
        "select tblpass.passid, passtype, accesscount, actual, tblpassalarm.zelid as alarmzel, port, alarmstate, "
        "tblpassline.zelid as zel, lineno, event, duration from tblpass "
        "left join tblpassalarm on tblpass.passid = tblpassalarm.passid "
        "left join tblpassline on tblpass.passid = tblpassline.passid "
        " order by tblpass.passid, zel, lineno");
    for (const auto& row : SqlQuery(where, passSql)) {
        const QString passId = row["passid"].AsString();
        DebugTrace(QStringLiteral("% % %"),
                   passId + QLatin1Char('|') + row["zel"].AsString() + QLatin1Char('|') + row["lineno"].AsString());
        // The flag is needed besides the comparison because currentPass starts empty and so cannot
        // mark the first row by itself.
        if (!havePass || passId != currentPass) {
            // The header elements are written once, ahead of the first pass. With no pass at all,
            // the root holds only an empty or filled Controls element.
            if (!havePass) {
                firstType = row["passtype"].AsInteger();
                addText(doc, root, QStringLiteral("Passtype"), QString::number(firstType));
                addText(doc, root, QStringLiteral("UserId"), QString::number(userId));
                addText(doc, root, QStringLiteral("InitValues"),
                        useStartValues ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                QDomElement db = doc.createElement(QStringLiteral("Database"));
                root.appendChild(db);
                // Without a client database the three elements are still written, with empty
                // texts.
                addText(doc, db, QStringLiteral("Server"), ClientDatabase ? ClientDatabase->Server : QString());
                addText(doc, db, QStringLiteral("Directory"), ClientDatabase ? ClientDatabase->DataDir : QString());
                addText(doc, db, QStringLiteral("DBName"), ClientDatabase ? ClientDatabase->DatabaseName : QString());
                havePass = true;
            }
            // Must run before currentPass and pass are replaced, because the writer uses both for
            // the pass that has just ended.
            writePersons();
            currentPass = passId;
            pass = doc.createElement(QStringLiteral("Antipassback"));
            pass.setAttribute(QStringLiteral("PassId"), XmlSafeText(passId));
            root.appendChild(pass);
            // A null count leaves the element out instead of writing a number.
            if (!row["accesscount"].IsNull())
                addText(doc, pass, QStringLiteral("Accesscount"), QString::number(row["accesscount"].AsInteger()));
            if (useStartValues && !row["actual"].IsNull())
                addText(doc, pass, QStringLiteral("Actual"), QString::number(row["actual"].AsInteger()));
            if (!row["alarmzel"].IsNull()) {
                alarmControl = row["alarmzel"].AsString();
                QDomElement alarm = doc.createElement(QStringLiteral("Alarm"));
                pass.appendChild(alarm);
                addText(doc, alarm, QStringLiteral("ZelId"), alarmControl);
                addText(doc, alarm, QStringLiteral("Port"), QString::number(row["port"].AsInteger()));
                addText(doc, alarm, QStringLiteral("AlarmState"), QString::number(row["alarmstate"].AsInteger()));
            }
            // Reset for each pass, so that lines can never be appended to the element of the
            // previous one.
            lines = QDomElement();
            if (!row["zel"].IsNull()) {
                lines = doc.createElement(QStringLiteral("Lines"));
                pass.appendChild(lines);
            }
        }
        if (!row["zel"].IsNull() && !lines.isNull()) {
            QDomElement line = doc.createElement(QStringLiteral("Line"));
            lines.appendChild(line);
            addText(doc, line, QStringLiteral("ZelId"), row["zel"].AsString());
            addText(doc, line, QStringLiteral("LineNo"), QString::number(row["lineno"].AsInteger()));
            addText(doc, line, QStringLiteral("Event"), QString::number(row["event"].AsInteger()));
            addText(doc, line, QStringLiteral("Duration"), QString::number(row["duration"].AsInteger()));
        }
    }
    // No later row closes the last pass, so its persons are written here.
    writePersons();

    QDomElement controls = doc.createElement(QStringLiteral("Controls"));
    root.appendChild(controls);
    // Distinct because a controller with several lines in the passes should be listed once. The
    // inner joins leave out controllers whose zone has no row in tblnetwork.
    const TQueryResult controlRows = SqlQuery(
        where, QStringLiteral("select distinct tblpassline.zelid, address, rpcserver,localport,port from "
                              "tblpassline,tblzel,tblnetwork where (tblzel.zelid = tblpassline.zelid) and "
                              "(tblzel.zoneid = tblnetwork.zoneid) order by tblnetwork.zoneid,zelid"));
    for (const auto& row : controlRows) {
        QDomElement c = doc.createElement(QStringLiteral("Control"));
        c.setAttribute(QStringLiteral("Name"), XmlSafeText(row["zelid"].AsString()));
        controls.appendChild(c);
        addControlChildren(doc, c, row);
    }
    if (!alarmControl.isEmpty()) {
        const TQueryResult alarmRows =
            SqlQuery(where,
                     QStringLiteral("select zelid, address, rpcserver,localport,port from tblzel,tblnetwork where "
                                    "(tblzel.zelid = :alarm) and (tblzel.zoneid = tblnetwork.zoneid) order by "
                                    "tblnetwork.zoneid,zelid"),
                     {{QStringLiteral("alarm"), alarmControl}});
        for (const auto& row : alarmRows) {
            QDomElement c = doc.createElement(QStringLiteral("AlarmControl"));
            c.setAttribute(QStringLiteral("Name"), XmlSafeText(row["zelid"].AsString()));
            root.appendChild(c);
            addControlChildren(doc, c, row);
        }
    }

    // Only the first problem found is reported: no pass, then no controller, then no person.
    if (!havePass) {
        errorText = NoPassText;
    }
    else if (controlRows.IsEmpty()) {
        // Say what is missing: readers at all, or a come or go reader in a pass.
        const bool anyReader =
            !SqlQuery(where, QStringLiteral("select first 1 zelid from tblline")).IsEmpty();
        errorText = NoControllerText + QLatin1Char('\n') + (anyReader ? NoPassReaderText : NoReaderText);
    }
    else if (!personsFound) {
        errorText = NoPersonText;
    }
    return doc.toByteArray(2);
}

// Only a document without an error text is loaded back, and if that fails nothing is written. An
// incomplete configuration is still encrypted into the target file, but the result is false and
// errorText says what is missing.
bool BuildServiceConfig(TSqlTarget where, const QString& folder, int userId, bool useStartValues, QString& errorText)
{
    const QByteArray xml = BuildServiceDocument(where, userId, useStartValues, errorText);
    // The service must be able to read what is deployed: the document is loaded back first.
    if (errorText.isEmpty()) {
        // Serves only as a trial load and is discarded; the bytes encrypted below are the ones
        // built above.
        tpassdb check;
        if (!check.LoadDocument(xml)) {
            errorText = check.ErrorText();
            return false;
        }
    }
    const QString target = folder + QLatin1Char('/') + ServiceConfigFileName(AntipassbackServiceName);
    // The previous file must never pass for the new one: a file that cannot be written fails the build.
    if (!EncryptConfigFile(xml, target, PassKeyFromPassword(PassConfigPassword))) {
        // A text already set by the build is kept, as it names the earlier problem.
        if (errorText.isEmpty())
            errorText = ExpandMessage(QStringLiteral("Kann Datei % nicht schreiben"), target, false);
        return false;
    }
    return errorText.isEmpty();
}

void WriteBackServiceConfig(const QByteArray& xml, const QString& tempFolder, const QString& target,
                            const ConfigUploadFunction& upload)
{
    // The name is fixed, so calls that share a temp folder must not overlap.
    const QString local = tempFolder + QStringLiteral("/AntipassbackServiceChange.cfg");
    DebugTrace(QStringLiteral("encrypt"));
    if (!EncryptConfigFile(xml, local, PassKeyFromPassword(PassConfigPassword)))
        DebugTrace(QStringLiteral("Error encrypting file"));
    else if (!upload || !upload(local, target))
        DebugTrace(QStringLiteral("Error copying file"));
    // Runs on every path, so the local file does not stay behind after a failed upload. The upload
    // must therefore be finished with the file when it returns.
    QFile::remove(local);
}

} // namespace tav
