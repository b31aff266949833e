#include "configuration/textimport.h"

#include "configuration/persons.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

namespace tav {
namespace {

constexpr int MaxFieldLength = 255;
constexpr int TextFieldMax = 50;
constexpr int CodeMax = 12;
constexpr int HeadRuleWidth = 59;
constexpr int EndRuleWidth = 60;

// A refusal of a record while storing it: logged with the record's line, the record rolled back.
struct TRefusal {
    QString templ;
    QString args;
};

bool isHex(const QString& s)
{
    for (const QChar c : s)
        if (!c.isDigit() && !(c.toUpper() >= u'A' && c.toUpper() <= u'F'))
            return false;
    return true;
}

bool isDigits(const QString& s)
{
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QString nowText() { return QDateTime::currentDateTime().toString(DisplayDateTimeFormat()); }

// A line as text: UTF-8 when it is valid UTF-8, else CP1252.
QString decodeLine(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? FromCp1252(bytes) : text;
}

TDateTime parsedDate(const QString& text, const QString& format)
{
    TDateTime d;
    ParseImportDate(text, format, d);
    return d;
}

} // namespace

QString ImportFieldName(int field)
{
    static const char* const names[ImportFieldCount] = {"Personen-ID",     "Personen-Name", "Personen-Vorname",     "Eintrittsdatum",
                                                        "Austrittsdatum",  "Personengruppe", "Tastencode(1)",       "Tastencode(2)",
                                                        "Transponder-UID(hex)", "Familycode", "Reihenfolge",        "Füllbyte"};
    return field >= 0 && field < ImportFieldCount ? QString::fromUtf8(names[field]) : QString();
}

QStringList ImportDateFormats()
{
    return {QStringLiteral("dd.mm.yyyy"), QStringLiteral("dd.mm.yy"), QStringLiteral("d.m.yyyy"), QStringLiteral("d.m.yy"),
            QStringLiteral("yyyy.mm.dd"), QStringLiteral("yy.mm.dd"), QStringLiteral("yyyy.m.d"),  QStringLiteral("yy.m.d")};
}

QStringList SplitLine(const QString& line, QChar separator, QChar quote)
{
    QStringList fields = line.split(separator);
    if (fields.size() > ImportFieldCount)
        fields = fields.mid(0, ImportFieldCount);
    for (QString& f : fields) {
        f = f.left(MaxFieldLength);
        if (!quote.isNull() && !f.isEmpty()) {
            if (f.endsWith(quote))
                f.chop(1);
            if (f.startsWith(quote))
                f.remove(0, 1);
        }
    }
    return fields;
}

bool ParseImportDate(const QString& text, const QString& format, TDateTime& date)
{
    date = TDateTime();
    if (text.isEmpty())
        return true;
    int day = 0, month = 0, year = 0, yearDigits = 0;
    QChar last;
    qsizetype at = 0;
    // A digit where the format has a separator (or has ended) belongs to the day or month before.
    auto takeExtraDigits = [&]() {
        while (at < text.size() && text[at].isDigit() && (last == u'd' || last == u'm')) {
            (last == u'd' ? day : month) = (last == u'd' ? day : month) * 10 + text[at].digitValue();
            ++at;
        }
    };
    for (const QChar f : format) {
        const QChar letter = f.toLower();
        if (letter == u'd' || letter == u'm' || letter == u'y') {
            if (at >= text.size() || !text[at].isDigit())
                return false;
            const int digit = text[at++].digitValue();
            if (letter == u'd')
                day = day * 10 + digit;
            else if (letter == u'm')
                month = month * 10 + digit;
            else {
                year = year * 10 + digit;
                ++yearDigits;
            }
            last = letter;
            continue;
        }
        takeExtraDigits();
        if (at >= text.size() || text[at] != f)
            return false;
        ++at;
    }
    takeExtraDigits();
    if (at != text.size())
        return false;
    if (yearDigits <= 2)
        year += year < 50 ? 2000 : 1900;
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    date = TDateTime::encode(year, month, day);
    return true;
}

TFieldCheck CheckImportField(int field, const QString& text, const QString& dateFormat, bool uidGiven)
{
    TFieldCheck r;
    r.value = text;
    switch (field) {
    case ImpPersId:
    case ImpLastName:
    case ImpFirstName:
    case ImpGroup: {
        const int minimum = field == ImpPersId || field == ImpLastName ? 1 : 0;
        // A character the database cannot hold would be stored as "?".
        if (text.size() < minimum || !UnstorableTextArgs(text).isEmpty()) {
            r.ok = false;
            break;
        }
        if (text.size() > TextFieldMax) {
            r.value = text.left(TextFieldMax);
            r.cut = true;
        }
        break;
    }
    case ImpEntryDate:
    case ImpExitDate: {
        TDateTime d;
        r.ok = ParseImportDate(text, dateFormat, d);
        break;
    }
    case ImpCode1:
    case ImpCode2:
        r.ok = text.size() <= CodeMax && isDigits(text);
        break;
    case ImpUid:
        r.ok = text.size() <= CodeMax && isHex(text);
        r.value = text.toUpper();
        break;
    case ImpFamily:
    case ImpOrder:
    case ImpFill:
        if (!uidGiven) {
            r.value.clear();
            break;
        }
        r.ok = text.size() == (field == ImpFamily ? 2 : 1) && isHex(text);
        r.value = text.toUpper();
        break;
    default:
        r.ok = false;
    }
    if (!r.ok)
        r.value.clear();
    return r;
}

TTextImport::TTextImport() : m_ops(transspecial) {}

void TTextImport::logLine(const QString& templ, const QString& args)
{
    m_log << ExpandMessage(TranslateText(templ), args, true).split(QChar(13));
}

void TTextImport::openErrorBlock(int lineNo)
{
    if (m_blockLine == lineNo)
        return;
    m_blockLine = lineNo;
    m_log << QString();
    logLine(QStringLiteral("Fehler in Zeile %"), QString::number(lineNo));
    m_log << QString();
}

void TTextImport::logError(int lineNo, const QString& templ, const QString& args)
{
    openErrorBlock(lineNo);
    logLine(templ, args);
    m_runFailed = true;
}

bool TTextImport::checkRecord(int lineNo, const QStringList& split, const QString& dateFormat, imprec& rec)
{
    const bool uidGiven = !split.value(ImpUid).isEmpty();
    bool ok = true;
    for (int f = 0; f < ImportFieldCount; ++f) {
        const QString text = split.value(f);
        const TFieldCheck c = CheckImportField(f, text, dateFormat, uidGiven);
        if (!c.ok) {
            logError(lineNo, QStringLiteral("Fehler in Feld % eingelesener Wert %"), ImportFieldName(f) + u'|' + text);
            ok = false;
        } else if (c.cut) {
            logLine(QStringLiteral("Hinweis Zeile %: Feld % gekürzt, eingelesener Wert %"),
                    QString::number(lineNo) + u'|' + ImportFieldName(f) + u'|' + text);
        }
        rec.fields[f] = c.value;
    }
    return ok;
}

bool TTextImport::Run(const QString& fileName, bool test, const TTextImportOptions& options)
{
    if (options.separator.isNull()) {
        ShowInfo(QStringLiteral("Sie müssen ein Trennzeichen angeben"));
        return false;
    }
    if (options.dateFormat.isEmpty()) {
        ShowInfo(QStringLiteral("Sie müssen ein Datumsformat angeben"));
        return false;
    }
    m_runFailed = false;
    m_blockLine = -1;
    m_log.clear();
    m_log << QString(HeadRuleWidth, u'*') << TranslateText(test ? QStringLiteral("Test Import  ") : QStringLiteral("Import  ")) + nowText()
          << TranslateText(QStringLiteral("Datei ")) + fileName << QString(HeadRuleWidth, u'*');
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowInfo(QStringLiteral("Fehler beim Öffnen der Datei.|Die Datei ist vielleicht mit einem anderen Prgramm geöffnet."));
        return false;
    }
    QByteArray all = file.readAll();
    if (all.startsWith("\xEF\xBB\xBF"))
        all.remove(0, 3);
    QList<QByteArray> lines = all.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype firstFieldCount = -1;
    bool allValid = true;
    // The groups' area links do not change during a run: each is read once. The memberships
    // are read once and kept current by the run.
    m_ops.CacheGroupAreas(true);
    m_ops.CacheMemberships(!test);
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QByteArray bytes = lines[i];
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const QString line = decodeLine(bytes);
        bool valid = false;
        if (!line.contains(options.separator)) {
            logError(lineNo, QStringLiteral("Trennzeichen \"%\" nicht gefunden"), QString(options.separator));
        } else {
            const QStringList split = SplitLine(line, options.separator, options.quote);
            if (firstFieldCount < 0)
                firstFieldCount = split.size();
            if (split.size() < firstFieldCount) {
                logError(lineNo, QStringLiteral("Zeile % ist unvollständig"), QString::number(lineNo));
            } else {
                imprec rec;
                valid = checkRecord(lineNo, split, options.dateFormat, rec);
                if (valid && !test)
                    storeRecord(lineNo, rec, options);
            }
        }
        allValid = allValid && valid;
        if (test)
            break;
    }
    m_ops.CacheGroupAreas(false);
    m_ops.CacheMemberships(false);
    m_log << QString(EndRuleWidth, u'*')
          << TranslateText(m_runFailed ? QStringLiteral("Import mit Fehlern beendet ") : QStringLiteral("Import erfolgreich beendet ")) + nowText()
          << QString(EndRuleWidth, u'*');
    if (test) {
        // A test never clears the mark of an earlier import.
        if (allValid)
            ShowInfo(QStringLiteral("Keine Fehler"));
    } else {
        m_importFailed = m_runFailed;
    }
    return true;
}

void TTextImport::storeRecord(int lineNo, const imprec& rec, const TTextImportOptions& options)
{
    const QString persId = rec.fields[ImpPersId];
    const QString group = rec.fields[ImpGroup];
    const bool hasGroup = !group.isEmpty() && group != NoGroupName;
    const QString& format = options.dateFormat;
    const bool useDates = !rec.fields[ImpEntryDate].isEmpty() || !rec.fields[ImpExitDate].isEmpty();
    const TSqlParams data{{"pid", persId},
                          {"first", rec.fields[ImpFirstName]},
                          {"last", rec.fields[ImpLastName]},
                          {"denter", parsedDate(rec.fields[ImpEntryDate], format)},
                          {"dexit", parsedDate(rec.fields[ImpExitDate], format)},
                          {"rem", ImportRemark},
                          {"duse", useDates}};
    try {
        TSavepoint sp(transspecial);
        try {
            if (hasGroup && !m_ops.GroupExists(group))
                SqlExec(transspecial, QStringLiteral("insert into tblpgroup (pgroupid) values (:pg)"), {{"pg", group}});
            if (m_ops.PersonExists(persId)) {
                SqlExec(transspecial,
                        QStringLiteral("update tblperson set firstname = :first, lastname = :last, entrydate = :denter, "
                                       "exitdate = :dexit, remark = :rem, usedates = :duse where persid = :pid"),
                        data);
                if (hasGroup && options.useMulti) {
                    m_ops.AddMembership(group, persId);
                } else if (hasGroup) {
                    const QStringList groups = m_ops.GroupsOf(persId);
                    if (groups.isEmpty()) {
                        m_ops.AddMembership(group, persId);
                    } else if (groups.size() == 1 && groups.first() != group) {
                        logLine(QStringLiteral("******H I N W E I S******"));
                        logLine(QStringLiteral("Person % hat die Gruppe gewechselt:"), persId);
                        m_log << groups.first() + QStringLiteral(" -> ") + group;
                        logLine(QStringLiteral("Überprüfen Sie die Verknüpfungen"));
                        m_log << QString();
                        m_ops.SetSingleMembership(group, persId);
                    } else if (groups.size() > 1) {
                        logLine(QStringLiteral("Mehrere Personengruppen gefunden"));
                    }
                }
            } else {
                SqlExec(transspecial,
                        QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate, exitdate, remark, usedates) "
                                       "values (:pid, :first, :last, :denter, :dexit, :rem, :duse)"),
                        data);
                if (hasGroup) {
                    m_ops.AddMembership(group, persId);
                    m_ops.CopyGroupAreasToMember(group, persId);
                }
            }
            storeKeys(rec, options);
            m_ops.RenumberPersonKeys(persId);
            sp.Release();
        } catch (const TRefusal& r) {
            sp.Rollback();
            m_ops.ReadMembershipsAgain(persId);
            logError(lineNo, r.templ, r.args);
        }
    } catch (const EDatabaseError& e) {
        // The savepoint undid the record: its memberships as well.
        m_ops.ReadMembershipsAgain(persId);
        logError(lineNo, QStringLiteral("Fehler beim Speichern!|%"), e.message());
    }
}

void TTextImport::storeKeys(const imprec& rec, const TTextImportOptions& options)
{
    const QString persId = rec.fields[ImpPersId];
    QStringList codes;
    if (!rec.fields[ImpCode1].isEmpty()) {
        codes << rec.fields[ImpCode1];
        if (!rec.fields[ImpCode2].isEmpty())
            codes << rec.fields[ImpCode2];
    }
    for (const QString& code : std::as_const(codes)) {
        const QString keyNr = FormatKeyNumber(PinToKeyNumber(code));
        if (m_ops.KeyTaken(keyNr, false))
            throw TRefusal{QStringLiteral("Code Berechtigung zu Personen % existiert bereits"), persId};
        int validNr = 0;
        if (!m_ops.NextValidNr(persId, KeyTypeCode, KeyStateValid, validNr))
            throw TRefusal{QStringLiteral("Berechtigung für \"%\" hinzufügen:|Es kann keine weitere Berechtigung angelegt werden"), persId};
        m_ops.InsertKey(keyNr, persId, KeyTypeCode, KeyStateValid, validNr, keyNr);
    }
    const QString uid = rec.fields[ImpUid];
    if (uid.isEmpty())
        return;
    // The fill byte is its hexadecimal digit twice ("F" fills with 0xFF).
    const auto family = std::uint8_t(rec.fields[ImpFamily].toUInt(nullptr, 16));
    const auto fill = std::uint8_t(rec.fields[ImpFill].toUInt(nullptr, 16) * 0x11);
    const QString keyNr = FormatKeyNumber(HexCodeToKey(family, uid, fill, rec.fields[ImpOrder] == QLatin1String("1")));
    if (m_ops.KeyTaken(keyNr, false))
        throw TRefusal{QStringLiteral("Schlüssel zu Personen % existiert bereits"), persId};
    const TSqlParams validKeys{{"pid", persId}, {"kstate", int(KeyStateValid)}, {"ktype", int(KeyTypeKey)}};
    if (options.overwriteKeys)
        SqlExec(transspecial, QStringLiteral("delete from tblkey where persid = :pid and keystate = :kstate and keytype = :ktype"), validKeys);
    int validNr = 0;
    if (!m_ops.NextValidNr(persId, KeyTypeKey, KeyStateValid, validNr))
        throw TRefusal{QStringLiteral("Personen % hat bereits einen gültigen Schlüssel"), persId};
    m_ops.InsertKey(keyNr, persId, KeyTypeKey, KeyStateValid, validNr, keyNr);
}

} // namespace tav
