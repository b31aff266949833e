/*
 * Turns a delimited text file into person records with their groups and keys, and logs what
 * happened to the lines. Run decodes the file, splits and checks each line and, outside a test,
 * stores the record under a savepoint of its own in the transaction transspecial, so a refused
 * record vanishes while the others stay. Run commits nothing: FinishTextImport must follow, and it
 * either commits the records together with the queued key tables or rolls everything back. The
 * methods share the log, the line whose error block is open, the failure mark of the run and
 * m_ops, which works in the same transaction.
 */
#include "configuration/textimport.h"

#include "configuration/persons.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

#include <QDate>
#include <QHash>
#include <QDateTime>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>

namespace tav {
namespace {

// SplitLine cuts to this length without a word; the shorter limit below is applied later by
// CheckImportField, which reports the cut in the log.
constexpr int MaxFieldLength = 255;
constexpr int TextFieldMax = 50;
// Counts the characters as written, for the two codes and for the UID, so leading zeros of a UID
// use up places too.
constexpr int CodeMax = 12;
constexpr int HeadRuleWidth = 59;
constexpr int QueueAttempts = 3;
constexpr int EndRuleWidth = 60;

// A refusal of a record while storing it: logged with the record's line, the record rolled back.
struct TRefusal {
    // The template has one % for args; storeRecord wraps args in a list and hands both to
    // logError.
    QString templ;
    QString args;
};

QString nowText() { return QDateTime::currentDateTime().toString(DisplayDateTimeFormat()); }

// A line as text: UTF-8 when it is valid UTF-8, else CP1252.
QString decodeLine(const QByteArray& bytes)
{
    // Stateless makes a sequence broken off at the end of the line an error; a decoder with state
    // would wait for the rest and the CP1252 fallback would be missed. A lone byte 0xFC, for
    // example, is no UTF-8 and so is read as "ü".
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? FromCp1252(bytes) : text;
}

// Splits the text at line feeds; a carriage return before one belongs to the line break, and a
// last line feed ends the last line.
QStringList splitLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    // "a\n\n" splits into "a" and two empty pieces; only the last is dropped, so the blank line
    // keeps its place and its number in the log. Empty text gives no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

// Where the first byte lies that is not part of a well-formed UTF-8 sequence (the lead byte
// of a broken sequence); -1 when the bytes are UTF-8.
qsizetype firstInvalidUtf8(const QByteArray& bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = b[i];
        int more = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
        // The lead byte decides how many continuation bytes follow. 0x80 to 0xC1 and 0xF5 upwards
        // match no branch and are refused: they are continuation bytes, leads of overlong forms or
        // leads of values beyond Unicode.
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong form
            high = c == 0xED ? 0x9F : 0xBF; // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            // 0xF0 with a smaller second byte would be an overlong form, and 0xF4 with a larger
            // one would lie above U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else
            return i;
        // i + more is the index of the last continuation byte; this check keeps the loop below
        // inside the array. With 3 bytes and a two-byte lead at index 2, 2 + 1 >= 3 reports the
        // lead as broken.
        if (i + more >= n && more > 0)
            return i;
        for (int k = 1; k <= more; ++k) {
            const unsigned char t = b[i + k];
            if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF))
                return i;
        }
        i += 1 + more;
    }
    return -1;
}

// The lines of the file. A byte order mark names the encoding (UTF-8, UTF-16 in either byte
// order); without one each line is UTF-8 when it is valid UTF-8, else CP1252. In a file marked
// as UTF-8 a line that is not UTF-8 is not guessed at: badUtf8 holds its index with the byte and
// its place in the line (the line itself stays empty). False with the template of the
// information that refuses the file (UTF-32, or UTF-16 that does not decode).
bool readImportLines(QByteArray all, QStringList& lines, QHash<int, QStringList>& badUtf8, QString& refusal)
{
    // Must come before the UTF-16 test, because the little-endian UTF-32 mark begins with the
    // UTF-16 mark FF FE. The length is given explicitly since the marks contain zero bytes, which
    // would otherwise end the literal.
    if (all.startsWith(QByteArray("\xFF\xFE\x00\x00", 4)) || all.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) {
        refusal = QStringLiteral("Die Datei % ist als UTF-32 gespeichert.|Speichern Sie sie als Text in UTF-8, UTF-16 oder Windows-1252.");
        return false;
    }
    const bool littleEndian = all.startsWith("\xFF\xFE");
    if (littleEndian || all.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = utf16(QByteArrayView(all).sliced(2));
        // The mark has two bytes and does not change the parity, so an odd size means that half a
        // code unit is left over at the end. This decoder keeps state and may hold such a byte
        // back without an error, hence the separate test.
        if (utf16.hasError() || all.size() % 2 != 0) {
            refusal = QStringLiteral("Die Datei % ist kein gültiger UTF-16-Text.");
            return false;
        }
        lines = splitLines(text);
        return true;
    }
    const bool markedUtf8 = all.startsWith("\xEF\xBB\xBF");
    if (markedUtf8)
        all.remove(0, 3);
    // Splitting the bytes before decoding lets each line choose its own encoding. It cannot tear a
    // character apart, since the byte of a line feed does not occur inside a longer UTF-8
    // sequence.
    QList<QByteArray> raw = all.split('\n');
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    lines.reserve(raw.size());
    for (QByteArray& bytes : raw) {
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        const qsizetype bad = markedUtf8 ? firstInvalidUtf8(bytes) : -1;
        if (bad >= 0) {
            // The key is the index the line is about to get, so this has to run before the line is
            // appended. The two strings fill the two % of the message in Run: byte 0xFC at index 4
            // becomes "0xFC" and "5".
            badUtf8.insert(int(lines.size()), {QStringLiteral("0x") + QString::number(uchar(bytes[bad]), 16).toUpper().rightJustified(2, u'0'),
                                               QString::number(bad + 1)});
            // The empty entry keeps the later indexes, and with them the line numbers of the log,
            // in step with the file.
            lines << QString();
            continue;
        }
        lines << decodeLine(bytes);
    }
    return true;
}

// The result of the parsing can be ignored: checkRecord has already accepted the text with the
// same format, and an empty text yields an empty date.
TDateTime parsedDate(const QString& text, const QString& format)
{
    TDateTime d;
    ParseImportDate(text, format, d);
    return d;
}

} // namespace

// The position in the table is the field number that also indexes the split line and the record,
// so the order here and that of the field constants must change together. A number out of range
// gives an empty name.
QString ImportFieldName(int field)
{
    static const char* const names[ImportFieldCount] = {"Personen-ID",     "Personen-Name", "Personen-Vorname",     "Eintrittsdatum",
                                                        "Austrittsdatum",  "Personengruppe", "Tastencode(1)",       "Tastencode(2)",
                                                        "Transponder-UID(hex)", "Familycode", "Reihenfolge",        "Füllbyte"};
    return field >= 0 && field < ImportFieldCount ? QString::fromUtf8(names[field]) : QString();
}

// Each entry must be readable by ParseImportDate, which knows only the letters d, m and y and
// takes any other character literally.
QStringList ImportDateFormats()
{
    return {QStringLiteral("dd.mm.yyyy"), QStringLiteral("dd.mm.yy"), QStringLiteral("d.m.yyyy"), QStringLiteral("d.m.yy"),
            QStringLiteral("yyyy.mm.dd"), QStringLiteral("yy.mm.dd"), QStringLiteral("yyyy.m.d"),  QStringLiteral("yy.m.d")};
}

// The line is split at each separator first, and the quote is taken off the pieces afterwards, at
// most one at either end. Surplus fields are dropped; a short line gives a short list, so callers
// have to read it with a default for missing fields.
QStringList SplitLine(const QString& line, QChar separator, QChar quote)
{
    QStringList fields = line.split(separator);
    if (fields.size() > ImportFieldCount)
        fields = fields.mid(0, ImportFieldCount);
    for (QString& f : fields) {
        f = f.left(MaxFieldLength);
        if (!quote.isNull() && !f.isEmpty()) {
            // The end goes first: a field that is a single quote becomes empty here, and the test
            // for the opening quote then finds nothing to remove.
            if (f.endsWith(quote))
                f.chop(1);
            if (f.startsWith(quote))
                f.remove(0, 1);
        }
    }
    return fields;
}

// Walks through format and text side by side, at being the place in the text. An empty text is
// valid and means no date; on failure date is left empty, because it is cleared first and set only
// at the end. With "d.m.yy", "5.12.49" gives 5 December 2049 and "5.12.50" the year 1950.
bool ParseImportDate(const QString& text, const QString& format, TDateTime& date)
{
    date = TDateTime();
    if (text.isEmpty())
        return true;
    int day = 0, month = 0, year = 0, yearDigits = 0;
    qsizetype at = 0;
    for (qsizetype f = 0; f < format.size();) {
        const QChar letter = format[f].toLower();
        if (letter != u'd' && letter != u'm' && letter != u'y') {
            if (at >= text.size() || text[at] != format[f])
                return false;
            ++at;
            ++f;
            continue;
        }
        // A field of the format: "d" and "m" take one or two digits, "dd", "mm", "yy" and
        // "yyyy" exactly as many as they have letters; a further digit is refused.
        qsizetype letters = 0;
        // Takes the whole run of equal letters, so that its length can set the digit limits.
        while (f < format.size() && format[f].toLower() == letter) {
            ++letters;
            ++f;
        }
        const int minDigits = int(letters);
        const int maxDigits = letters == 1 && letter != u'y' ? 2 : int(letters);
        int value = 0;
        const qsizetype start = at;
        // Moves at past the digits it has read, which is why start is saved before it.
        if (!ReadBoundedNumber(text, at, minDigits, maxDigits, value))
            return false;
        if (letter == u'd')
            day = value;
        else if (letter == u'm')
            month = value;
        else {
            year = value;
            yearDigits = int(at - start);
        }
    }
    // Text left over after the format is used up is refused, so "05.03.2024 10:00" does not pass
    // as "dd.mm.yyyy".
    if (at != text.size())
        return false;
    if (yearDigits <= 2)
        year += year < 50 ? 2000 : 1900;
    // The digit limits alone would let 31.02. through; QDate checks the day against month and
    // year.
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    date = TDateTime::encode(year, month, day);
    return true;
}

// Checks one field and gives back the value to store, which may differ from the text: shortened,
// in upper case or emptied. uidGiven tells whether the line has a UID, since the family code,
// order and fill byte count only with one.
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
        if (text.size() < minimum) {
            r.ok = false;
            break;
        }
        // The database compares ids without their trailing blanks: one of blanks only is no id.
        if (field == ImpPersId && std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' '; })) {
            r.ok = false;
            r.reason = QStringLiteral("Die Personen-ID besteht nur aus Leerzeichen.");
            break;
        }
        // A control character or one the database cannot hold (it would be stored as "?").
        const TTextRefusal refusal = NameTextRefusal(text, ImportFieldName(field));
        // Tested on the full text before it is shortened, so a refused character beyond the
        // fiftieth place still refuses the field.
        if (refusal.refused()) {
            r.ok = false;
            r.reason = refusal.templ;
            r.reasonArgs = refusal.args;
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
        // Only the verdict is kept; the value stays the text as read, and storeRecord parses it
        // again with the same format.
        r.ok = ParseImportDate(text, dateFormat, d);
        break;
    }
    case ImpCode1:
    case ImpCode2:
        r.ok = text.size() <= CodeMax && IsAsciiDigits(text);
        break;
    case ImpUid:
        r.ok = text.size() <= CodeMax && IsAsciiHexDigits(text);
        r.value = text.toUpper();
        // Bytes 1 to 4 of the key hold eight digits: a longer UID is stored whole only when
        // nothing but zeros stands in front of them, else it is refused, never cut.
        if (r.ok && !r.value.isEmpty() && !FitHexCode(r.value)) {
            r.ok = false;
            r.reason = QStringLiteral("Die Transponder-UID % hat mehr als % Stellen (ohne führende Nullen) und kann nicht gespeichert werden.");
            r.reasonArgs = QStringList{text, QString::number(HexCodeDigits)};
        }
        break;
    case ImpFamily:
    case ImpOrder:
    case ImpFill:
        // Without a UID the content of these fields is dropped unchecked, so leftovers in them do
        // not refuse the line.
        if (!uidGiven) {
            r.value.clear();
            break;
        }
        // The family code is exactly two hexadecimal digits, the order and the fill byte one each;
        // empty is an error here, as a UID is given.
        r.ok = text.size() == (field == ImpFamily ? 2 : 1) && IsAsciiHexDigits(text);
        r.value = text.toUpper();
        break;
    default:
        r.ok = false;
    }
    // A refused value must not reach the record, not even in part.
    if (!r.ok)
        r.value.clear();
    return r;
}

// Ends the import that Run left open. True means that records and queued key tables are committed;
// in all other cases nothing of the import is kept, including when save is false.
bool FinishTextImport(bool save)
{
    if (!ClientDatabase)
        return false;
    TScopedTransaction t(transspecial); // the import's transaction
    if (!save)
        return false; // rolled back
    // The key tables are queued in the transaction of the data: committed together, or neither,
    // so that no replaced key stays in a controller because its table was never queued. A
    // synchronisation that changed a queue row meanwhile makes the attempt fail with a conflict;
    // the next attempt sees its work.
    // The attempts show nothing; the one warning at the end gives the last reason.
    bool queued = false;
    QString reason;
    for (int attempt = 0; attempt < QueueAttempts && !queued; ++attempt) {
        reason.clear();
        try {
            // The savepoint confines a failed attempt to its own queue rows; the imported records
            // in the surrounding transaction survive for the next attempt.
            TSavepoint sp(transspecial);
            queued = AddTodoForAllControllersInTransaction(TodoKeyTable, transspecial, &reason);
            if (queued)
                sp.Release();
            else
                sp.Rollback();
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("FinishTextImport|%"), e.message());
            reason = e.message();
            queued = false;
        }
    }
    // A failed commit ends in the same rollback as failed queuing, but with queued true it gets
    // the general warning without a reason.
    if (queued && t.Commit())
        return true;
    t.Rollback();
    // The reason is put into a template in which the bar has a meaning of its own, so bars in it
    // become slashes and its line breaks become blanks.
    if (!queued && !reason.isEmpty())
        ShowWarning(QStringLiteral("Der Import wurde nicht gespeichert.|Die Schlüsseltabellen der Steuerungen konnten nicht "
                                   "vorgemerkt werden:|%|Die Importdatei bleibt erhalten."),
                    reason.simplified().replace(u'|', u'/'));
    else
        ShowWarning(QStringLiteral("Der Import wurde nicht gespeichert.|Die Importdatei bleibt erhalten."));
    return false;
}

TTextImport::TTextImport() : m_ops(transspecial) {}

// Only the template is translated, before the values go in. The expanded text may have several
// lines, separated by character 13, and each becomes an entry of the log.
void TTextImport::logLine(const QString& templ, const QStringList& args)
{
    m_log << ExpandMessageArgs(TranslateText(templ), args, true).split(QChar(13));
}

void TTextImport::openErrorBlock(int lineNo)
{
    if (m_blockLine == lineNo)
        return;
    m_blockLine = lineNo;
    m_log << QString();
    logLine(QStringLiteral("Fehler in Zeile %"), {QString::number(lineNo)});
    m_log << QString();
}

// Marks the whole run as failed. Notices go through logLine instead and leave the run successful.
void TTextImport::logError(int lineNo, const QString& templ, const QStringList& args)
{
    openErrorBlock(lineNo);
    logLine(templ, args);
    m_runFailed = true;
}

// Goes on after a bad field, so that the log names all errors of the line in one run. Fields
// missing at the end of the line are checked as empty ones.
bool TTextImport::checkRecord(int lineNo, const QStringList& split, const QString& dateFormat, imprec& rec)
{
    const bool uidGiven = !split.value(ImpUid).isEmpty();
    bool ok = true;
    for (int f = 0; f < ImportFieldCount; ++f) {
        const QString text = split.value(f);
        const TFieldCheck c = CheckImportField(f, text, dateFormat, uidGiven);
        if (!c.ok) {
            logError(lineNo, QStringLiteral("Fehler in Feld % eingelesener Wert %"), {ImportFieldName(f), VisibleText(text)});
            if (!c.reason.isEmpty())
                logLine(c.reason, c.reasonArgs);
            ok = false;
        } else if (c.cut) {
            // A shortened field is a notice only: no error block is opened and the record is still
            // stored with the shortened value.
            logLine(QStringLiteral("Hinweis Zeile %: Feld % gekürzt, eingelesener Wert %"),
                    {QString::number(lineNo), ImportFieldName(f), text});
        }
        rec.fields[f] = c.value;
    }
    return ok;
}

// True means that the file was read, not that its lines were free of errors; those are in the log
// and in the failure mark. False comes back when an option is missing or the file cannot be opened
// or decoded, before any record is touched. A test checks the first line only and stores nothing.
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
    // Without this reset, a second run whose first error falls on the same line number would show
    // no heading for it.
    m_blockLine = -1;
    m_log.clear();
    m_log << QString(HeadRuleWidth, u'*') << TranslateText(test ? QStringLiteral("Test Import  ") : QStringLiteral("Import  ")) + nowText()
          << TranslateText(QStringLiteral("Datei ")) + fileName << QString(HeadRuleWidth, u'*');
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowInfo(QStringLiteral("Fehler beim Öffnen der Datei.|Die Datei ist vielleicht mit einem anderen Prgramm geöffnet."));
        return false;
    }
    QStringList lines;
    QHash<int, QStringList> badUtf8;
    QString refusal;
    if (!readImportLines(file.readAll(), lines, badUtf8, refusal)) {
        ShowInfo(refusal, fileName);
        return false;
    }
    // The first line that contains the separator sets the least number of fields. After a first
    // line with 8 fields, one with 6 is incomplete and one with 9 goes on to the checks.
    qsizetype firstFieldCount = -1;
    bool allValid = true;
    // The groups' area links do not change during a run: each is read once. The memberships
    // are read once and kept current by the run.
    m_ops.CacheGroupAreas(true);
    m_ops.CacheMemberships(!test);
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        const QString& line = lines[i];
        bool valid = false;
        // Has to come before the separator test: the line is held as empty text and would
        // otherwise be reported as lacking its separator.
        if (const auto bad = badUtf8.constFind(i); bad != badUtf8.constEnd()) {
            logError(lineNo, QStringLiteral("Das Byte % an Stelle % der Zeile ist kein gültiges UTF-8, obwohl die Datei als UTF-8 "
                                            "gekennzeichnet ist. Die Zeile wurde nicht eingelesen."),
                     *bad);
        } else if (!line.contains(options.separator)) {
            logError(lineNo, QStringLiteral("Trennzeichen \"%\" nicht gefunden"), {QString(options.separator)});
        } else {
            const QStringList split = SplitLine(line, options.separator, options.quote);
            if (firstFieldCount < 0)
                firstFieldCount = split.size();
            if (split.size() < firstFieldCount) {
                logError(lineNo, QStringLiteral("Zeile % ist unvollständig"), {QString::number(lineNo)});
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

// Creates or updates the person, then the group membership, then the keys, as one unit. The outer
// handler takes database errors, the inner one refusals by our own rules; either way the record is
// undone, the error logged, and Run goes on with the next line.
void TTextImport::storeRecord(int lineNo, const imprec& rec, const TTextImportOptions& options)
{
    const QString persId = rec.fields[ImpPersId];
    const QString group = rec.fields[ImpGroup];
    // The name that stands for no group counts like an empty field, so no group is created under
    // it.
    const bool hasGroup = !group.isEmpty() && group != NoGroupName;
    const QString& format = options.dateFormat;
    // One given date is enough to switch on the use of dates; the other is then stored empty.
    const bool useDates = !rec.fields[ImpEntryDate].isEmpty() || !rec.fields[ImpExitDate].isEmpty();
    const TSqlParams data{{"pid", persId},
                          {"first", rec.fields[ImpFirstName]},
                          {"last", rec.fields[ImpLastName]},
                          {"denter", parsedDate(rec.fields[ImpEntryDate], format)},
                          {"dexit", parsedDate(rec.fields[ImpExitDate], format)},
                          {"rem", ImportRemark},
                          {"duse", useDates}};
    try {
        // Declared outside the inner try block so that the handler for refusals can still roll it
        // back.
        TSavepoint sp(transspecial);
        try {
            // The group has to exist before a membership refers to it; an unknown one is created
            // with its name alone.
            if (hasGroup && !m_ops.GroupExists(group))
                SqlExec(transspecial, QStringLiteral("insert into tblpgroup (pgroupid) values (:pg)"), {{"pg", group}});
            const TQueryResult stored =
                SqlQuery(transspecial, QStringLiteral("select persid from tblperson where persid = :pid"), {{"pid", persId}});
            if (!stored.IsEmpty()) {
                // "U1 " finds "U1": say which person the line changes.
                const QString storedId = stored.First()["persid"].AsString();
                if (storedId != persId)
                    logLine(QStringLiteral("Hinweis Zeile %: Die Personen-ID \"%\" gilt in der Datenbank als dieselbe wie \"%\" "
                                           "(Leerzeichen am Ende zählen nicht); die Angaben der Person \"%\" werden überschrieben."),
                            {QString::number(lineNo), persId, storedId, storedId});
                SqlExec(transspecial,
                        QStringLiteral("update tblperson set firstname = :first, lastname = :last, entrydate = :denter, "
                                       "exitdate = :dexit, remark = :rem, usedates = :duse where persid = :pid"),
                        data);
                // With useMulti the group is added to those the person has. Without it the outcome
                // depends on the present groups: none, the group is added; exactly one other, it
                // is replaced and the change logged; the same one, nothing happens; several, they
                // stay as they are and the log says so.
                if (hasGroup && options.useMulti) {
                    m_ops.AddMembership(group, persId);
                } else if (hasGroup) {
                    const QStringList groups = m_ops.GroupsOf(persId);
                    if (groups.isEmpty()) {
                        m_ops.AddMembership(group, persId);
                    } else if (groups.size() == 1 && groups.first() != group) {
                        logLine(QStringLiteral("******H I N W E I S******"));
                        logLine(QStringLiteral("Person % hat die Gruppe gewechselt:"), {persId});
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
                // Only a new person takes over the area links of the group; for an existing one
                // that changes groups, the log asks the operator to check the links.
                if (hasGroup) {
                    m_ops.AddMembership(group, persId);
                    m_ops.CopyGroupAreasToMember(group, persId);
                }
            }
            // Comes after the person's row is written, and inside the savepoint: a refused key
            // also takes back the person and the membership.
            storeKeys(rec, options);
            m_ops.RenumberPersonKeys(persId);
            sp.Release();
        } catch (const TRefusal& r) {
            sp.Rollback();
            // The memberships kept in memory may already include what was just rolled back, and a
            // later line for the same person would be judged by them.
            m_ops.ReadMembershipsAgain(persId);
            logError(lineNo, r.templ, {r.args});
        }
    } catch (const EDatabaseError& e) {
        // The savepoint undid the record: its memberships as well.
        m_ops.ReadMembershipsAgain(persId);
        logError(lineNo, QStringLiteral("Fehler beim Speichern!|%"), {e.message()});
    }
}

// Stores the codes first, then the key made from the UID. A refusal is thrown rather than
// returned, so that storeRecord undoes the whole record, including codes already inserted here.
void TTextImport::storeKeys(const imprec& rec, const TTextImportOptions& options)
{
    const QString persId = rec.fields[ImpPersId];
    QStringList codes;
    // The second code counts only together with a first one.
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
    // Multiplying by 0x11 doubles the digit: "A" is 10, and 10 * 17 = 170 = 0xAA.
    const auto fill = std::uint8_t(rec.fields[ImpFill].toUInt(nullptr, 16) * 0x11);
    const QString keyNr = FormatKeyNumber(HexCodeToKey(family, uid, fill, rec.fields[ImpOrder] == QLatin1String("1")));
    if (m_ops.KeyTaken(keyNr, false))
        throw TRefusal{QStringLiteral("Schlüssel zu Personen % existiert bereits"), persId};
    const TSqlParams validKeys{{"pid", persId}, {"kstate", int(KeyStateValid)}, {"ktype", int(KeyTypeKey)}};
    // Removes the person's valid keys of this type only; codes and keys in another state stay. It
    // must precede the search for a free number, where the old keys would still count, and a
    // refusal there brings them back through the savepoint.
    if (options.overwriteKeys)
        SqlExec(transspecial, QStringLiteral("delete from tblkey where persid = :pid and keystate = :kstate and keytype = :ktype"), validKeys);
    int validNr = 0;
    if (!m_ops.NextValidNr(persId, KeyTypeKey, KeyStateValid, validNr))
        throw TRefusal{QStringLiteral("Personen % hat bereits einen gültigen Schlüssel"), persId};
    m_ops.InsertKey(keyNr, persId, KeyTypeKey, KeyStateValid, validNr, keyNr);
}

} // namespace tav
