/*
 * Builds the key table file KTC.CFG of one controller from the database. WriteKeyTableFile
 * restores the controller's snc.sta, takes the sync id from it and lets a TKeyTableBuilder carry
 * the rows from a source to the file writer. The builder first numbers time models and holiday
 * days by their list position, then merges the rights from gates or areas into one entry per
 * person, and last writes persons, event functions, the sabotage key, time zones and lock days.
 * The records refer to those positions, so the numbering comes first and the lists must keep their
 * order afterwards.
 */
#include "controllers/keytable.h"

#include "controllers/filestore.h"
#include "controllers/keytablequery.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"

#include <QDate>
#include <QFile>

#include <cstring>
#include <optional>
#include <vector>

namespace tav {

// The placeholders are filled in order from "key number|person id", the form in which leftOut
// keeps its entries.
const char* const InvalidKeyNumberText = "Schlüsselnummer % der Person % ist ungültig";

// Without linked holidays a rule about holidays has no days to work on and becomes HoliUseAllDays.
// HoliUseOnlyOnHolidays is kept even then, since the change would turn a range meant for holidays
// into one for all days.
int KtcZoneRule(int holiUse, bool hasHolidays)
{
    const int rule = NormalizedHoliUse(holiUse);
    if (hasHolidays || rule == HoliUseOnlyOnHolidays)
        return rule;
    return HoliUseAllDays;
}

// ---------------------------------------------------------------- the build

namespace {

// Low byte first, whatever the host's byte order: 2024 (0x07E8) becomes E8 07. Bits above the
// sixteenth are dropped.
void put16(std::uint8_t* p, int v)
{
    p[0] = std::uint8_t(v & 0xff);
    p[1] = std::uint8_t((v >> 8) & 0xff);
}
void put32(std::uint8_t* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t((v >> (8 * i)) & 0xff);
}

// A line block holds the time model in byte 0 and eight 32-bit attributes from byte 4, so
// attribute index 7 starts at byte 32 of the block. Neither line (0 to 3) nor k (0 to 7) is
// checked here.
std::uint8_t* lineBlock(TKtcKeyRecord& rec, int line) { return rec.data() + KtcKeyLineOffset + KtcKeyLineSize * line; }
std::uint8_t* attribute(TKtcKeyRecord& rec, int line, int k) { return lineBlock(rec, line) + 4 + 4 * k; }
// Sets but never clears, so the record must start zeroed.
void orAttribute(TKtcKeyRecord& rec, int line, int k, bool value)
{
    if (value)
        put32(attribute(rec, line, k), 1);
}

// The name field's bytes of a name.
QByteArray nameBytes(const QString& name) { return ToCp1252(name).left(KtcKeyNameSize); }
// The field is zeroed first so that a shorter name leaves nothing of a longer one behind. The
// bytes must not exceed KtcKeyNameSize; nameBytes cuts them to that, and a name of the full size
// leaves no closing zero in the field.
void setName(TKtcKeyRecord& rec, const QByteArray& bytes)
{
    std::memset(rec.data() + KtcKeyNameOffset, 0, KtcKeyNameSize);
    std::memcpy(rec.data() + KtcKeyNameOffset, bytes.constData(), size_t(bytes.size()));
}
void setName(TKtcKeyRecord& rec, const QString& name) { setName(rec, nameBytes(name)); }

void putKey(TKtcKeyRecord& rec, int offset, const TKeyBytes& key) { std::memcpy(rec.data() + offset, key.data(), key.size()); }

// Puts the key number into the field; false (field untouched) when the text is no key number,
// which must never reach the controller as the all-zero key.
bool setKeyField(TKtcKeyRecord& rec, int offset, const QString& number)
{
    const std::optional<TKeyBytes> bytes = ParseKeyNumber(number);
    if (bytes)
        putKey(rec, offset, *bytes);
    return bytes.has_value();
}

void clearKeyFields(TKtcKeyRecord& rec) { std::memset(rec.data(), 0, 16); }

// Six bytes: year (two, low byte first), month, day, hour, minute; seconds are dropped. 31
// December 2024 18:30 becomes E8 07 0C 1F 12 1E.
void putDate(std::uint8_t* p, const TDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    put16(p, d.year());
    p[2] = std::uint8_t(d.month());
    p[3] = std::uint8_t(d.day());
    p[4] = std::uint8_t(tm.hour());
    p[5] = std::uint8_t(tm.minute());
}

void setDates(TKtcKeyRecord& rec, const TKtPersonDates& dates)
{
    // Clears from the flag to the end of the record, so whatever else is put there has to be
    // written after this call.
    std::memset(rec.data() + KtcKeyDatesFlagOffset, 0, KtcKeySize - KtcKeyDatesFlagOffset);
    rec[KtcKeyMarkOffset] = KtcKeyMark;
    // Without dates the flag and both date fields stay zero.
    if (!dates.useDates)
        return;
    rec[KtcKeyDatesFlagOffset] = 255;
    // Entry takes bytes 194 to 199, exit 200 to 205. A missing one stays zero while the flag is
    // still set.
    if (dates.hasEntry)
        putDate(rec.data() + 194, dates.entry);
    if (dates.hasExit)
        putDate(rec.data() + 200, dates.exit);
}

// One person's (or group's) rights at one gate: set 0 the key's functions and the time models,
// set 1 code 1, set 2 code 2.
struct LineRights {
    std::uint8_t timeModel = 0;
    TKtAttributes attributes{};
};
// Indexed by set, then line. Lives for one row of the source: setTimeModels and addFunction fill
// it, merge adds it to a person or to each member of a group.
struct Rights {
    std::array<std::array<LineRights, 4>, 3> sets{};
    // The line's time model names a model that no longer exists (it was deleted while in use):
    // the authorization gives nothing at that line, never the unlimited access of no model.
    std::array<bool, 4> closed{};
    // Zero is a real time model number, the first position in the list, so "no model" has to be
    // entered explicitly. The other two sets keep 0 because merge reads time models from set 0
    // alone.
    Rights()
    {
        for (LineRights& l : sets[0])
            l.timeModel = KtcNoTimeModel;
    }
};

// The attributes of a line as bits: bit k for attribute k + 1.
std::uint8_t attributeBits(const TKtAttributes& a)
{
    std::uint8_t bits = 0;
    for (int k = 0; k < 8; ++k)
        if (a[size_t(k)])
            bits |= std::uint8_t(1u << k);
    return bits;
}

} // namespace

// The build's own rows, in a named namespace: the data they are members of has external linkage.
namespace ktc {

// A person's two records while the rights are merged, kept small (a controller may hold tens of
// thousands of persons): the time model of each line, the same in both records, and the
// attributes of each line of each record; the records themselves are made when written.
struct OKey {
    QString persId;
    std::array<std::uint8_t, 4> timeModels{KtcNoTimeModel, KtcNoTimeModel, KtcNoTimeModel, KtcNoTimeModel};
    std::array<std::array<std::uint8_t, 4>, 2> attributes{}; // record 1, record 2
    bool merged = false; // a merge puts the dates into both records
    // With the value 2 merge also fills the attributes of record 2; otherwise they stay empty.
    int maxValid = 1;
    TKtPersonDates dates;

    // Record 1 (record == 0) or record 2, without name and keys.
    TKtcKeyRecord record(int record) const
    {
        TKtcKeyRecord rec{};
        for (int l = 0; l < 4; ++l) {
            *lineBlock(rec, l) = timeModels[size_t(l)];
            const std::uint8_t bits = attributes[size_t(record)][size_t(l)];
            for (int k = 0; k < 8; ++k)
                orAttribute(rec, l, k, (bits >> k) & 1u);
        }
        if (merged)
            setDates(rec, dates);
        return rec;
    }
};

// One calendar day of a holiday, number counting from 0 within it. Its position in Impl::days is
// the lock-day number that the time zone exclusions refer to.
struct HolidayDay {
    QString holidayId;
    int number = 0;
    QDate date;
};

} // namespace ktc

// The state of one build. Numbers written to the file are positions in shiftIds and days, so
// neither list may be sorted or shortened once prepareLists has run.
struct TKeyTableBuilder::Impl {
    // Source and writer are held by reference and must outlive the builder.
    IKeyTableSource& source;
    IKeyTableWriter& writer;
    QStringList shiftIds;
    QHash<QString, int> shiftIndex; // folded id -> first position
    QHash<QString, int> shiftExact; // id as asked -> modelNumber
    QList<ktc::HolidayDay> days;
    QHash<QString, int> dayIndex; // folded holiday id, number -> lock-day number
    std::vector<ktc::OKey> persons; // in order of first appearance
    // Positions rather than pointers, because persons may move its elements when it grows.
    QHash<QString, int> personIndex; // folded id -> position
    QHash<QString, int> personExact; // id as asked -> position: spares folding the same id again
    QStringList leftOut; // "key number|person id" of the keys that are no key numbers

    Impl(IKeyTableSource& s, IKeyTableWriter& w) : source(s), writer(w) {}

    static QString fold(const QString& s) { return s.toCaseFolded(); }

    // The time model number of an id; MissingTimeModel when no model has the id.
    static constexpr int MissingTimeModel = -1;
    // Positions up to 254 are the number itself; from 255 on the result is KtcNoTimeModel, so
    // position 300 gives no model of its own. A missing id stays distinguishable as -1, which lets
    // callers refuse access instead of granting it without a time limit.
    int modelNumber(const QString& shiftId) const
    {
        const int pos = shiftIndex.value(fold(shiftId), MissingTimeModel);
        return pos == MissingTimeModel ? MissingTimeModel : pos > 254 ? KtcNoTimeModel : pos;
    }
    // Turns a missing model into KtcNoTimeModel as well. A caller for which that would mean too
    // much access has to ask modelNumber first, as writeEventFunctions does.
    std::uint8_t timeModel(const QString& shiftId) const
    {
        const int number = modelNumber(shiftId);
        return number == MissingTimeModel ? KtcNoTimeModel : std::uint8_t(number);
    }
    // modelNumber, remembered by the id as asked: spares folding the same id again.
    int modelAsked(const QString& shiftId)
    {
        const auto it = shiftExact.constFind(shiftId);
        if (it != shiftExact.cend())
            return *it;
        // A missing id is remembered too, so this may run only after prepareLists has filled
        // shiftIndex.
        return *shiftExact.insert(shiftId, modelNumber(shiftId));
    }

    // Fixes the numbers of the time models and lock days for the rest of the build.
    void prepareLists()
    {
        shiftIds = source.ShiftIds();
        for (const QString& id : shiftIds)
            DebugTrace(QStringLiteral("add %"), id);
        // Ids equal but for letter case: the first position counts.
        for (int i = int(shiftIds.size()) - 1; i >= 0; --i)
            shiftIndex.insert(fold(shiftIds[i]), i);
        for (const TKtHoliday& h : source.Holidays()) {
            if (!h.hasDates)
                continue;
            int number = 0;
            // Both ends count and the time of day is ignored: 24 to 26 December gives the numbers
            // 0, 1 and 2. A start after the end gives no day.
            for (QDate day = h.start.date(), last = h.end.date(); day <= last; day = day.addDays(1), ++number) {
                // A day is found by its holiday and its number, so that holiday "A" day 10 and
                // holiday "A1" day 0 stay apart.
                const QString key = ktc::k2(fold(h.id), ktc::n(number));
                // The size before the append is the position the day is about to get. When holiday
                // and number occur again, the first position stays the one that is found.
                if (!dayIndex.contains(key))
                    dayIndex.insert(key, int(days.size()));
                days << ktc::HolidayDay{h.id, number, day};
            }
        }
    }

    // Finds or creates the person's entry; ids that differ in letter case share one, under the
    // spelling met first. The reference holds until the next call that adds a person, since the
    // vector may then move.
    ktc::OKey& person(const QString& persId)
    {
        const auto exact = personExact.constFind(persId);
        if (exact != personExact.cend())
            return persons[size_t(*exact)];
        const QString key = fold(persId);
        auto it = personIndex.constFind(key);
        if (it != personIndex.cend()) {
            personExact.insert(persId, *it);
            return persons[size_t(*it)];
        }
        // Validity count and dates are read once, when the person first appears, not for each row.
        ktc::OKey o;
        o.persId = persId;
        o.maxValid = source.MaxValidNr(persId);
        o.dates = source.PersonDates(persId);
        personIndex.insert(key, int(persons.size()));
        personExact.insert(persId, int(persons.size()));
        persons.push_back(std::move(o));
        return persons.back();
    }

    // Adds one row's rights to what the person already has from other gates, areas or groups. Set
    // 0 goes into both records, set 1 into record 1, set 2 into record 2. With bits 0x01, 0x02 and
    // 0x04 in the three sets and maxValid 2, record 1 gets 0x03 and record 2 gets 0x05.
    void merge(ktc::OKey& o, const Rights& r)
    {
        for (size_t l = 0; l < 4; ++l) {
            // A closed line adds nothing, but rights that other rows gave at the same line remain.
            if (r.closed[l])
                continue;
            const std::uint8_t tm = r.sets[0][l].timeModel;
            // A row without a model does not lift a limit set by an earlier row; among several
            // models the last one merged counts.
            if (tm != KtcNoTimeModel)
                o.timeModels[l] = tm;
            const std::uint8_t any = attributeBits(r.sets[0][l].attributes);
            o.attributes[0][l] |= any | attributeBits(r.sets[1][l].attributes);
            if (o.maxValid == 2)
                o.attributes[1][l] |= any | attributeBits(r.sets[2][l].attributes);
        }
        o.merged = true;
    }

    static void orAttributes(TKtAttributes& to, const TKtAttributes& a)
    {
        for (int k = 0; k < 8; ++k)
            to[k] = to[k] || a[k];
    }

    // Adds what a function grants at one line of the gate; several attribute rows are combined, so
    // one that sets an attribute is enough.
    void addFunction(Rights& r, int set, int gate, int function, int line)
    {
        // The rights hold four lines, so any other number would index past the arrays.
        if (line < 0 || line > 3)
            return;
        const QList<TKtAttributes> rows = source.LineAttributes(gate, function, line);
        for (const TKtAttributes& a : rows)
            orAttributes(r.sets[set][line].attributes, a);
    }

    void setTimeModels(Rights& r, const QList<TKtShiftLine>& shifts)
    {
        const QString* last = nullptr; // a time model comes once for each line of the gate
        int model = KtcNoTimeModel;
        for (const TKtShiftLine& s : shifts) {
            if (s.lineNo < 0 || s.lineNo > 3)
                continue;
            // Consecutive rows with the same id reuse the number just found. The pointer leads
            // into shifts, which stays unchanged during the loop.
            if (!last || *last != s.shiftId) {
                last = &s.shiftId;
                model = modelAsked(s.shiftId);
            }
            // The last model of a line counts, a missing one as well.
            r.closed[size_t(s.lineNo)] = model == MissingTimeModel;
            r.sets[0][s.lineNo].timeModel = model == MissingTimeModel ? KtcNoTimeModel : std::uint8_t(model);
        }
    }

    // Takes the rights from the gates' own person and group rows, merging row by row into persons.
    void rightsByGate()
    {
        const QList<TKtGatePerson> rows = source.GatePersons();
        // Most rows name a person: room for as many at once.
        persons.reserve(size_t(rows.size()));
        personIndex.reserve(rows.size());
        personExact.reserve(rows.size());
        for (const TKtGatePerson& row : rows) {
            if (row.relType != KtcRelPerson && row.relType != KtcRelGroup)
                continue;
            Rights r;
            setTimeModels(r, source.GatePersonShifts(row.gateId, row.persId, row.relType));
            for (int set = 0; set < 3; ++set) {
                const QList<int> functions = source.GatePersonFunctions(row.gateId, row.relType, ktc::kKeyVals[set], row.persId);
                // The functions come without a line here, so each is tried at all four lines; a
                // line without attribute rows adds nothing.
                for (int function : functions)
                    for (int line = 0; line < 4; ++line)
                        addFunction(r, set, row.gateId, function, line);
            }
            if (row.relType == KtcRelPerson) {
                merge(person(row.persId), r);
            } else {
                // For a group row persId is the group's id. The rights are worked out once and
                // merged into each member, next to what the member has by other rows.
                const QStringList members = source.GroupMembers(row.persId);
                for (const QString& member : members)
                    merge(person(member), r);
            }
        }
        const QString trace = QStringLiteral("PersId % TZ1 % TZ2 % TZ3 % TZ4 %");
        QString args;
        for (const ktc::OKey& o : persons) {
            // The arguments in place: a line for every person of every controller.
            args.resize(0);
            args += o.persId;
            for (int l = 0; l < 4; ++l) {
                const int model = o.timeModels[size_t(l)];
                args += QLatin1Char('|');
                // Writes the number without leading zeros: 7 gives "7", 42 gives "42", 105 gives
                // "105".
                if (model >= 100)
                    args += QLatin1Char(char('0' + model / 100));
                if (model >= 10)
                    args += QLatin1Char(char('0' + model / 10 % 10));
                args += QLatin1Char(char('0' + model % 10));
            }
            DebugTrace(trace, args);
        }
    }

    // The counterpart of rightsByGate for areas, going through pairs of area and gate. Persons
    // alone are asked for, no groups, and the functions already name their line. A person in
    // several areas collects the rights of all of them through merge.
    void rightsByArea()
    {
        for (const auto& [area, gate] : source.AreaGates()) {
            const QStringList areaPersons = source.AreaPersons(area, KtcRelPerson);
            for (const QString& pers : areaPersons) {
                Rights r;
                setTimeModels(r, source.AreaPersonShifts(area, pers, KtcRelPerson, gate));
                for (int set = 0; set < 3; ++set)
                    for (const TKtFunctionLine& f : source.AreaPersonFunctions(area, pers, KtcRelPerson, gate, ktc::kKeyVals[set]))
                        addFunction(r, set, gate, f.functionId, f.lineNo);
                merge(person(pers), r);
            }
        }
    }

    // A refused record is traced and the build goes on with the next one.
    void addKey(const TKtcKeyRecord& rec)
    {
        if (!writer.AddKey(rec))
            DebugTrace(QStringLiteral("Error addkey %"), writer.ErrorText());
    }

    // Turns each merged person into records. With a transponder, a code of validNr 1 and a code of
    // validNr 2, record 1 carries the transponder and the first code, record 2 the transponder and
    // the second code; record 2 is added before record 1. A person without keys gets no record.
    void writePersons()
    {
        for (const ktc::OKey& o : persons) {
            const QList<TKtKey> keys = source.Keys(o.persId);
            if (keys.isEmpty())
                continue;
            TKtcKeyRecord a = o.record(0);
            TKtcKeyRecord b = o.record(1);
            const QByteArray name = nameBytes(o.persId);
            setName(a, name);
            setName(b, name);
            clearKeyFields(a);
            clearKeyFields(b);
            bool writeA = false;
            bool writeB = false;
            for (const TKtKey& k : keys) {
                const std::optional<TKeyBytes> number = ParseKeyNumber(k.keyNr);
                if (!number) {
                    // Not a key number: left out of the table, with a line in the event log; the
                    // engine names it in the transfer log.
                    const QString args = k.keyNr + QLatin1Char('|') + o.persId;
                    LogEventError(GetAppName(), ExpandMessage(QString::fromUtf8(InvalidKeyNumberText), args, false));
                    leftOut << args;
                    continue;
                }
                // Each blocked key gets a record of its own and never touches a and b, so the
                // person's other keys keep their rights.
                if (k.keyState != 0) {
                    // A blocked or lost key: known to the controller, with no rights.
                    TKtcKeyRecord blocked = o.record(0);
                    setName(blocked, name);
                    clearKeyFields(blocked);
                    // Clears time models and attributes of all four lines together; name and dates
                    // stay as in record 1.
                    std::memset(blocked.data() + KtcKeyLineOffset, 0, 4 * KtcKeyLineSize);
                    if (k.keyType == 1)
                        putKey(blocked, KtcKeyCodeOffset, *number);
                    else if (k.keyType == 0)
                        putKey(blocked, KtcKeyTransponderOffset, *number);
                    addKey(blocked);
                } else if (k.keyType == 0) {
                    // The transponder goes into both records, so it is present whichever code
                    // record is written.
                    putKey(a, KtcKeyTransponderOffset, *number);
                    putKey(b, KtcKeyTransponderOffset, *number);
                    writeA = true;
                } else if (k.keyType == 1) {
                    if (k.validNr == 1) {
                        putKey(a, KtcKeyCodeOffset, *number);
                    } else if (k.validNr == 2) {
                        putKey(b, KtcKeyCodeOffset, *number);
                        writeB = true;
                    }
                    writeA = true;
                }
            }
            if (writeB)
                addKey(b);
            if (writeA)
                addKey(a);
        }
    }

    // Writes a record for each time function, with its key code and its model at all four lines.
    // The step catches its own database errors: they are shown as a warning, and Build goes on and
    // can still succeed.
    void writeEventFunctions()
    {
        try {
            for (const TKtEventFunction& e : source.EventFunctions()) {
                // A function without a model is passed over, except with typeField 3, which needs
                // none and is written with KtcNoTimeModel.
                if (!e.hasShift && e.typeField != 3)
                    continue;
                // A time function whose model no longer exists runs at no time: without a
                // model its record would run it around the clock.
                if (e.hasShift && e.typeField != 3 && modelNumber(e.shiftId) == MissingTimeModel) {
                    DebugTrace(QStringLiteral("Zeitfunktion % ohne Zeitmodell %"), e.functionName + QLatin1Char('|') + e.shiftId);
                    continue;
                }
                TKtcKeyRecord rec{};
                // An invalid key code ends this step after the warning; functions later in the
                // list are not written, while the build continues.
                if (!setKeyField(rec, KtcKeyCodeOffset, e.keyCode)) {
                    ShowWarning(QStringLiteral("Fehler writetmeevtfunc |%"),
                                ExpandMessage(QStringLiteral("Ungültige Schlüsselnummer % der Funktion %"),
                                              e.keyCode + QLatin1Char('|') + e.functionName, false));
                    return;
                }
                setName(rec, e.functionName);
                const std::uint8_t tm = e.hasShift ? timeModel(e.shiftId) : KtcNoTimeModel;
                for (int l = 0; l < 4; ++l)
                    *lineBlock(rec, l) = tm;
                rec[KtcKeyMarkOffset] = KtcKeyMark;
                if (!writer.AddKey(rec)) {
                    ShowWarning(QStringLiteral("Fehler writetmeevtfunc |%"), writer.ErrorText());
                    return;
                }
            }
        } catch (const EDatabaseError& e) {
            ShowWarning(QStringLiteral("Fehler writetmeevtfunc |%"), e.message());
        }
    }

    // Adds one record named "Sabo" when at least one gate has the sabotage function. Like the
    // event functions, it warns about its own errors and does not stop the build.
    void writeSabotage()
    {
        try {
            const QList<int> gates = source.FunctionGates(KtcSabotageFunction);
            if (gates.isEmpty())
                return;
            TKtcKeyRecord rec{};
            const std::uint8_t code[8] = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xFF, 0xFF};
            std::memcpy(rec.data(), code, 8);
            setName(rec, QStringLiteral("Sabo"));
            rec[KtcKeyMarkOffset] = KtcKeyMark;
            for (int l = 0; l < 4; ++l) {
                // The attributes come from the first gate in the list, whichever others have the
                // function.
                const QList<TKtAttributes> rows = source.LineAttributes(gates.first(), KtcSabotageFunction, l);
                // A line counts only with exactly one attribute row; with none or several its
                // block stays zero, without attributes.
                if (rows.size() != 1)
                    continue;
                *lineBlock(rec, l) = KtcNoTimeModel;
                for (int k = 0; k < 8; ++k)
                    orAttribute(rec, l, k, rows.first()[k]);
            }
            if (!writer.AddKey(rec))
                ShowWarning(QStringLiteral("Fehler Lesersabotage |%"), writer.ErrorText());
        } catch (const EDatabaseError& e) {
            ShowWarning(QStringLiteral("Fehler Lesersabotage |%"), e.message());
        }
    }

    // Links the range's holidays to the entry, then adds it; false when the entry failed.
    bool addZoneEntry(int& entryNo, const QStringList& holidays, const TKtTimeZone& z, int mark, std::uint8_t model,
                      int startMin, int endMin)
    {
        // prepareLists numbers a holiday's days without gaps from 0, so the first number not found
        // ends it: a holiday of three days is found at 0, 1 and 2 and stops at 3. The exclusions
        // carry the number the entry is about to get.
        for (const QString& h : holidays) {
            for (int day = 0;; ++day) {
                const int lockDay = dayIndex.value(ktc::k2(fold(h), ktc::n(day)), -1);
                if (lockDay < 0)
                    break;
                if (!writer.AddLockDayExclusion(entryNo, lockDay, std::uint16_t(day)))
                    DebugTrace(QStringLiteral("Error addlockdayexclusion %"), writer.ErrorText());
            }
        }
        // Bytes 0 and 1 hold the entry number, 4 to 7 the mark, 8 the model, 12 to 15 the holiday
        // rule, 16 the weekdays, 17 to 20 start and end. The remaining bytes stay zero.
        TKtcTimeZoneRecord rec{};
        put16(rec.data(), entryNo);
        put32(rec.data() + 4, quint32(mark));
        rec[8] = model;
        put32(rec.data() + 12, quint32(KtcZoneRule(z.holiUse, !holidays.isEmpty())));
        // Bit d stands for weekdays[d]: days 0 and 4 give 0x11.
        std::uint8_t mask = 0;
        for (int d = 0; d < 7; ++d)
            if (z.weekdays[d])
                mask |= std::uint8_t(1u << d);
        rec[16] = mask;
        rec[17] = std::uint8_t(startMin / 60);
        rec[18] = std::uint8_t(startMin % 60);
        // An end at midnight is written as 0:00, whether given as 0 or as 1440. 17:30 arrives as
        // 1050 and becomes 17 and 30.
        rec[19] = std::uint8_t((endMin / 60) % 24);
        rec[20] = std::uint8_t(endMin % 60);
        // Entries are numbered over the file; a failed one keeps its number, so the exclusions
        // already linked to it never attach to the next entry.
        ++entryNo;
        return writer.AddTimeZoneEntry(rec);
    }

    // Writes the ranges of each model with marks that tell their place in it: a single range gets
    // base, the first 1, middle ones 2, the last base | 3. Three ranges of the last model get 1, 2
    // and 0xF3; in any earlier model the third gets 3.
    void writeTimeZones()
    {
        int entryNo = 0;
        for (int m = 0; m < shiftIds.size(); ++m) {
            DebugTrace(QStringLiteral("process shift %"), shiftIds[m]);
            const int base = m == shiftIds.size() - 1 ? 0xF0 : 0;
            // The same limit as in modelNumber. Both must change together, or persons and ranges
            // would name different models.
            const std::uint8_t model = m > 254 ? KtcNoTimeModel : std::uint8_t(m);
            const QList<TKtTimeZone> zones = source.TimeZones(shiftIds[m]);
            for (int i = 0; i < zones.size(); ++i) {
                DebugTrace(QStringLiteral("found zone"));
                const TKtTimeZone& z = zones[i];
                const int pos = zones.size() == 1 ? 0 : i == 0 ? 1 : i == zones.size() - 1 ? 3 : 2;
                const QTime st = z.start.time();
                const QTime et = z.end.time();
                const int start = st.hour() * 60 + st.minute();
                const int endRaw = et.hour() * 60 + et.minute();
                // An end at 0:00 counts as the end of the day, so 18:00 to 0:00 compares as 1080
                // to 1440 and stays one entry. The record still receives endRaw.
                const int end = endRaw == 0 ? 1440 : endRaw;
                const QStringList holidays = source.TimeZoneHolidays(z.id);
                bool ok = true;
                if (end >= start) {
                    const int mark = pos == 0 ? base : pos == 1 ? 1 : pos == 2 ? 2 : (base | 3);
                    ok = addZoneEntry(entryNo, holidays, z, mark, model, start, endRaw);
                } else {
                    // A range over midnight becomes two entries, and their marks treat them as two
                    // ranges. A single 22:00 to 6:00 in the last model gives 22:00 to 0:00 with
                    // mark 1 and 0:00 to 6:00 with 0xF3. As the second of two ranges it gives 2
                    // and 0xF3.
                    if (start != 0)
                        ok = addZoneEntry(entryNo, holidays, z, pos <= 1 ? 1 : 2, model, start, 0);
                    if (ok && endRaw != 0)
                        ok = addZoneEntry(entryNo, holidays, z, pos == 0 || pos == 3 ? (base | 3) : 2, model, 0, endRaw);
                }
                // A failed entry ends the ranges of this model; the next model is still written.
                if (!ok) {
                    ShowWarning(QStringLiteral("Fehler ktc.addtimezoneentry"));
                    DebugTrace(QStringLiteral("Error writezone %"), writer.ErrorText());
                    break;
                }
            }
        }
    }

    // Adds the days in the order of the list, since the exclusions already written refer to them
    // by position.
    void writeLockDays()
    {
        for (const ktc::HolidayDay& d : days)
            if (!writer.AddLockDay(d.date.year(), d.date.month(), d.date.day()))
                DebugTrace(QStringLiteral("Error addlockday %"), writer.ErrorText());
    }
};

TKeyTableBuilder::TKeyTableBuilder(IKeyTableSource& source, IKeyTableWriter& writer)
    : d(std::make_unique<Impl>(source, writer))
{
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
TKeyTableBuilder::~TKeyTableBuilder() = default;

// Has numbers to give once Build has read the model list; before that every id yields
// KtcNoTimeModel.
std::uint8_t TKeyTableBuilder::TimeModelNumber(const QString& shiftId) const { return d->timeModel(shiftId); }

// Refers to the builder's own list, which the next Build clears; copy it to keep it longer.
const QStringList& TKeyTableBuilder::LeftOutKeys() const { return d->leftOut; }

// False when a database error reaches this level, as from reading lists, rights or keys. Records
// the writer refuses are traced or warned about and do not change the result, so true does not
// mean that each record was accepted.
bool TKeyTableBuilder::Build(const std::uint8_t* syncId, bool useArea)
{
    d->leftOut.clear();
    try {
        d->prepareLists();
        if (!d->writer.SetFileSyncID(syncId))
            DebugTrace(QStringLiteral("Error setfilesyncid %"), d->writer.ErrorText());
        if (useArea)
            d->rightsByArea();
        else
            d->rightsByGate();
        d->writePersons();
        d->writeEventFunctions();
        d->writeSabotage();
        d->writeTimeZones();
        d->writeLockDays();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Error keytable %"), e.message());
        return false;
    }
}

// ---------------------------------------------------------------- one controller

namespace {

// Restores the controller's SNC.STA from tblzelfiles into the folder and reads its record; a
// failure names its reason in the report.
bool readSyncStatus(const QString& zelId, const QString& folder, int transaction, std::uint8_t* record,
                    TKeyTableReport& report)
{
    const QString name = QStringLiteral("snc.sta");
    const QString path = JoinPath(folder, name);
    // Fills the report and returns false, so that each failing step can end the function in one
    // statement.
    const auto fail = [&](const char* templ, const QString& args) {
        report.failure = QString::fromUtf8(templ);
        report.failureArgs = args;
        return false;
    };
    try {
        ktc::Query sel(transaction, QStringLiteral("select thefile from tblzelfiles where zelid = :zel and filename = :name"));
        sel.str("zel", zelId).str("name", name);
        TTavQuery& q = sel.open();
        if (q.Eof())
            return fail(ControllerFileNotStoredText, name + QLatin1Char('|') + zelId);
        const QByteArray bytes = q.FieldByName(QStringLiteral("thefile")).AsBytes();
        QFile f(path);
        // An old file is removed first, and a short write counts as a failure, so a stale or
        // partial status is not read below.
        if ((QFile::exists(path) && !QFile::remove(path)) || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return fail("Fehler beim Schreiben der Datei %", path);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Error snc.sta %"), e.message());
        // The database text is passed as the argument of a bare placeholder, not as the template
        // itself.
        return fail("%", e.message());
    }
    // The QFile went out of scope with the try block and is closed by now, so the stored bytes are
    // in the file before it is read.
    TSNCSTAFILE snc(path);
    if (!snc.IsOk() || !snc.GetStatus(record))
        return fail(ControllerFileUnreadableText, name + QLatin1Char('|') + zelId);
    return true;
}

} // namespace

bool WriteKeyTableFile(const QString& zelId, const QString& folder, int transaction, TKeyTableMethod method,
                       TKeyTableReport* report, const std::shared_ptr<TKeyTableShared>& shared)
{
    // Stands in when the caller wants no report, so the code below can write the reason without
    // checking for null.
    TKeyTableReport local;
    TKeyTableReport& out = report ? *report : local;
    out = TKeyTableReport();
    const bool useArea = GetDefaultBool(QStringLiteral("UseArea"), false);
    // The one failure that leaves the report empty.
    if (!ClientDatabase)
        return false;
    // Joins a transaction that is already running; otherwise starts one here.
    if (!ClientDatabase->InTransaction(transaction))
        ClientDatabase->StartTransaction(transaction);
    bool ok = false;
    std::uint8_t snc[SncStaSize] = {};
    const QString ktcPath = JoinPath(folder, QStringLiteral("KTC.CFG"));
    if (readSyncStatus(zelId, folder, transaction, snc, out)) {
        // The writer is created only once the sync status has been read, so a failure there does
        // not open KTC.CFG.
        TKtcFileWriter file(ktcPath);
        if (!file.IsOpen()) {
            out.failure = QStringLiteral("Fehler beim Schreiben der Datei %");
            out.failureArgs = ktcPath;
        } else {
            std::unique_ptr<IKeyTableSource> source;
            // Both sources serve the same builder; shared is used by the cached one alone.
            if (method == TKeyTableMethod::Cached)
                source = std::make_unique<TKeyTableCachedSource>(zelId, transaction, shared);
            else
                source = std::make_unique<TKeyTableQuerySource>(zelId, transaction);
            TKeyTableBuilder builder(*source, file);
            ok = builder.Build(snc + SncStaSyncIdOffset, useArea);
            // Taken over even when the build failed, so the keys passed over up to then are still
            // reported.
            out.leftOut = builder.LeftOutKeys();
            if (!ok) {
                out.failure = QStringLiteral("Die Daten der Schlüsseltabelle konnten nicht gelesen werden");
                out.failureArgs.clear();
            }
            // The file is only written when it is closed: a failed close leaves no key table.
            if (!file.Close()) {
                DebugTrace(QStringLiteral("Error close ktc.cfg %"), file.ErrorText());
                // Replaces the reason of a failed build, if there was one: the report holds one
                // failure, the last.
                out.failure = QStringLiteral("Fehler beim Schreiben der Datei %");
                out.failureArgs = ktcPath;
                ok = false;
            }
        }
    }
    // Runs on success and failure alike, also for a transaction the caller had started; changes
    // pending in it are committed too.
    ClientDatabase->Commit(transaction);
    return ok;
}

// Under major 4 and 5 the minor number decides: 4.36 and 5.10 give false, 4.37 and 5.37 true. From
// 6.0 on it is true for any minor number, below 4 false.
bool FirmwareKnowsKtc1116(int major, int minor) { return major > 5 || ((major == 4 || major == 5) && minor >= 37); }

} // namespace tav
