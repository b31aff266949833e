/*
 * Turns the files the configuration tool leaves in the configuration folder into database rows,
 * and the rows into the editor's tree and panels. EditController runs the tool, stores its files
 * through m_files and picks a path: UpdateHwInf while the gate layout is unchanged, otherwise
 * DeleteControllerData followed by ImportHwInf. Both read HW.INF with the same record helpers and
 * end in CreateDefaultPorts, which depends on the single flag written before it. The editor writes
 * in transdlg without committing it here; SetControllerAddressInDb commits a transaction of its
 * own.
 */
#include "controllers/gateeditor.h"

#include "controllers/configtool.h"
#include "controllers/fileapi.h"
#include "controllers/filestore.h"
#include "controllers/todo.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/hwdesc.h"
#include "foundation/keynumbers.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/translate.h"
#include "foundation/datehelpers.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <array>

namespace tav {

// The % takes the controller id. The text is shared by the import and by EditController, and is
// converted with QString::fromUtf8 at each use.
const char* const HwInfUnreadableText = "Die Hardwarebeschreibung der Steuerung % kann nicht gelesen werden.";

namespace {

// These sizes fix the record offsets below and the number of columns in the insert statements.
// SectorCount also bounds the gate numbers in the tree: gates are 1 to 8 there, so a line number,
// which starts at 10, cannot be mistaken for one.
constexpr int SectorCount = 8;
constexpr int LineCount = 4;
constexpr int AttributeCount = 8;
constexpr int ExclusionCount = 16;

// Position of a file in ControllerFileNames, the form in which RestoreControllerFile wants it; a
// name missing from that list gives -1.
int fileIndex(const char* name) { return int(ControllerFileNames().indexOf(QLatin1String(name))); }
QString hwInfName() { return QStringLiteral("hw.inf"); }

// Assembles the value byte by byte, lowest first, so it depends neither on alignment nor on the
// machine's byte order: the bytes 01 02 00 00 give 1 + 2 * 256 = 513. The caller must make sure
// that offset + 3 lies inside the record.
quint32 u32(const QByteArray& rec, int offset)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(rec[offset + i])) << (8 * i);
    return v;
}

// Reads a fixed-width Windows-1252 field. The text ends at the first NUL; a field filled to its
// last byte has none and is then taken whole.
QString text(const QByteArray& rec, int offset, int size)
{
    const QByteArray field = rec.mid(offset, size);
    const qsizetype end = field.indexOf('\0');
    return FromCp1252(end < 0 ? field : field.left(end));
}

QString errorText(const std::exception& e) { return ExceptionText(e); }

// One sector of HW.INF; false when it is absent (no record, or its present field is not 1).
struct TSector {
    // An empty string in lines means the sector has no line at that position; both import paths
    // then write no tblline row for it.
    QString name;
    std::array<QString, LineCount> lines;
};
// Record layout: presence flag at 0, gate name at 4, then four line names of 32 bytes at 36, 68,
// 100 and 132. The sector is left untouched when false is returned.
bool readSector(THWINFFile& file, int index, TSector& sector)
{
    QByteArray rec(HwInfSectorSize, '\0');
    if (!file.GetSector(index, rec.data()) || u32(rec, 0) != 1)
        return false;
    sector.name = text(rec, 4, 32);
    for (int l = 0; l < LineCount; ++l)
        sector.lines[size_t(l)] = text(rec, 36 + 32 * l, 32);
    return true;
}

// attributes is indexed by line first, then by attribute. The indexes count from 0 while the
// database columns count from 1, so attributes[2][0] ends up in attrib1 of the row with lineid 2.
struct TKeyFunction {
    QString name;
    int id = 0;
    std::array<int, ExclusionCount> exclusions{};
    std::array<std::array<bool, AttributeCount>, LineCount> attributes{};
};
// Reads the functions of one sector in file order. A record that cannot be read is skipped and the
// rest still count; if the number itself cannot be read the list is empty, which UpdateHwInf
// treats like a sector without functions.
QList<TKeyFunction> readKeyFunctions(THWINFFile& file, int sector)
{
    QList<TKeyFunction> result;
    quint16 count = 0;
    if (!file.GetKeyFunctionNumber(sector, count))
        return result;
    for (int i = 0; i < count; ++i) {
        QByteArray rec(HwInfKeyFunctionSize, '\0');
        if (!file.GetKeyFunction(sector, i, rec.data()))
            continue;
        TKeyFunction f;
        f.name = text(rec, 0, 32);
        // The function id is a 16-bit value with the low byte first: bytes 2C 01 give 44 + 256 =
        // 300. The sixteen one-byte exclusions follow it directly at 34 to 49.
        f.id = quint8(rec[32]) | (quint8(rec[33]) << 8);
        for (int e = 0; e < ExclusionCount; ++e)
            f.exclusions[size_t(e)] = quint8(rec[34 + e]);
        // Each attribute is a 32-bit value; only its low byte counts.
        for (int l = 0; l < LineCount; ++l)
            for (int a = 0; a < AttributeCount; ++a)
                f.attributes[size_t(l)][size_t(a)] = quint8(rec[52 + 32 * l + 4 * a]) != 0;
        result.append(f);
    }
    return result;
}

// Writes one tblfunction row, building the sixteen exclusion columns and their parameters in the
// same loop so that they stay paired. A failing row is only traced, so one bad function does not
// stop the import of the others.
void insertFunction(const QString& zelId, int gate, const TKeyFunction& f)
{
    try {
        QString columns, values;
        TSqlParams params{{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gate},
                          {QStringLiteral("func"), f.id}, {QStringLiteral("name"), f.name}};
        for (int e = 0; e < ExclusionCount; ++e) {
            columns += QStringLiteral(", exlusion%1").arg(e + 1);
            values += QStringLiteral(", :ex%1").arg(e + 1);
            params.append({QStringLiteral("ex%1").arg(e + 1), f.exclusions[size_t(e)]});
        }
        // The two-string form of arg fills %1 and %2 in one pass. The column list must come first
        // and the value list second, in the same order.
        SqlExec(transdlg,
                QStringLiteral("insert into tblfunction (zelid, gateid, functionid, functionfield%1) values "
                               "(:zel, :gate, :func, :name%2)")
                    .arg(columns, values),
                params);
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("Append function ") + zelId + QLatin1Char(' ') + f.name + QLatin1Char(' ') + errorText(e));
    }
}

// Writes one row per line, including lines without a name and attributes that are all false. The
// try block sits inside the loop, so a failure on one line still lets the remaining lines be
// written. The statement is a plain insert, which is why UpdateHwInf calls deleteAttributes first.
void insertAttributes(const QString& zelId, int gate, const TKeyFunction& f)
{
    for (int l = 0; l < LineCount; ++l) {
        try {
            QString columns, values;
            TSqlParams params{{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gate},
                              {QStringLiteral("func"), f.id}, {QStringLiteral("line"), l}};
            for (int a = 0; a < AttributeCount; ++a) {
                columns += QStringLiteral(", attrib%1").arg(a + 1);
                values += QStringLiteral(", :a%1").arg(a + 1);
                params.append({QStringLiteral("a%1").arg(a + 1), f.attributes[size_t(l)][size_t(a)]});
            }
            SqlExec(transdlg,
                    QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid%1) values "
                                   "(:zel, :gate, :func, :line%2)")
                        .arg(columns, values),
                    params);
        }
        catch (const std::exception& e) {
            DebugTrace(QStringLiteral("Append attrib ") + zelId + QLatin1Char(' ') + QString::number(l) + QLatin1Char(' ') +
                       errorText(e));
        }
    }
}

// Unlike the insert helpers this one catches nothing: an exception reaches the caller and ends the
// whole update.
void deleteAttributes(const QString& zelId, int gate, int function)
{
    SqlExec(transdlg,
            QStringLiteral("delete from tblgatelineattrib where zelid = :zel and gateid = :gate and functionid = :func"),
            {{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gate}, {QStringLiteral("func"), function}});
}

// An empty driver is stored as NULL, which ReadLineState shows as the factory setting. UpdateHwInf
// passes the old event and driver here so that they survive the rewritten row.
void insertLine(const QString& zelId, int gate, int line, const QString& name, int event, const QString& driver)
{
    try {
        SqlExec(transdlg,
                QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event, driver) values "
                               "(:zel, :gate, :line, :name, :event, :drv)"),
                {{QStringLiteral("zel"), zelId},
                 {QStringLiteral("gate"), gate},
                 {QStringLiteral("line"), line},
                 {QStringLiteral("name"), name},
                 {QStringLiteral("event"), event},
                 {QStringLiteral("drv"), driver.isEmpty() ? QVariant() : QVariant(driver)}});
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("Append line ") + zelId + QLatin1Char(' ') + name + QLatin1Char(' ') + errorText(e));
    }
}

bool rowExists(int transaction, const QString& sql, const TSqlParams& params)
{
    return !SqlQuery(transaction, sql, params).IsEmpty();
}

// Compares the id exactly as stored and looks only at finished controllers; ControllerExists is
// the wider check for ids already in use.
bool zelRowExists(const QString& zelId, int transaction)
{
    return rowExists(transaction, QStringLiteral("select zelid from tblzel where zelid = :zel"),
                     {{QStringLiteral("zel"), zelId}});
}

void removeNotReady(const QString& zelId)
{
    SqlExec(transdlg, QStringLiteral("delete from tblzelnotready where zelid = :zel"), {{QStringLiteral("zel"), zelId}});
}

// The default port definitions of one controller board.
struct TPortRow {
    bool input;
    int portNo;
    const char* name;
    // Number of the output that shares the connector with this input, or -1 when there is none.
    // Input 0 on X15 has 8 here, and output 8 is X15 again.
    int secondPort;
    bool tristate;
    bool configure;
};
// One board has 11 inputs (0 to 10) and 14 outputs (0 to 13). Inputs 0 to 5 and outputs 8 to 13
// are the same connectors X15 to X20, so a change to one side needs the matching change in
// secondPort. The port number is unique only together with the direction.
constexpr TPortRow DefaultPorts[] = {
    {true, 0, "X15", 8, false, false},    {true, 1, "X16", 9, false, false},   {true, 2, "X17", 10, false, false},
    {true, 3, "X18", 11, false, false},   {true, 4, "X19", 12, false, false},  {true, 5, "X20", 13, false, false},
    {true, 6, "X3", -1, false, false},    {true, 7, "X4", -1, false, false},   {true, 8, "X7", -1, false, false},
    {true, 9, "S3", -1, false, false},    {true, 10, "S4", -1, false, false},  {false, 0, "X2", -1, true, false},
    {false, 1, "X3", -1, false, false},   {false, 2, "X4", -1, false, false},  {false, 3, "X5", -1, false, false},
    {false, 4, "X6", -1, false, false},   {false, 5, "X7_1", -1, false, false}, {false, 6, "X7_2", -1, false, false},
    {false, 7, "X8", -1, false, false},   {false, 8, "X15", -1, false, true},  {false, 9, "X16", -1, false, true},
    {false, 10, "X17", -1, false, true},  {false, 11, "X18", -1, false, true}, {false, 12, "X19", -1, false, true},
    {false, 13, "X20", -1, false, true},
};

} // namespace

// --- default ports and the address ----------------------------------------------------------

bool CreateDefaultPorts(const QString& zelId, int transaction)
{
    // Adds only what is missing, so it can run after every import or update without disturbing
    // ports the operator has already set up. With an empty tblportdef a single controller gets 25
    // rows and a double one 50.
    try {
        const TQueryResult zel =
            SqlQuery(transaction, QStringLiteral("select single from tblzel where zelid = :zel"), {{QStringLiteral("zel"), zelId}});
        // A controller without a tblzel row has no ports to define; that counts as success, not as
        // an error.
        if (zel.IsEmpty())
            return true;
        const bool single = zel.First()[QStringLiteral("single")].AsBoolean();
        // A controller that has become single loses the definitions of its second board. The loop
        // below then stops at board 1, so they are not created again.
        if (single)
            SqlExec(transaction, QStringLiteral("delete from tblportdef where zelid = :zel and zelno = 2"),
                    {{QStringLiteral("zel"), zelId}});
        // Each stored port becomes a key of board, direction and port number. The direction is put
        // in upper case because the key is compared as text with the one built from BoolText
        // below.
        QSet<QString> present;
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select zelno, input, portno from tblportdef where zelid = :zel"),
                                        {{QStringLiteral("zel"), zelId}}))
            present.insert(row[QStringLiteral("zelno")].AsString() + QLatin1Char('|') +
                           row[QStringLiteral("input")].AsString().toUpper() + QLatin1Char('|') +
                           row[QStringLiteral("portno")].AsString());
        for (int zelNo = 1; zelNo <= (single ? 1 : 2); ++zelNo)
            for (const TPortRow& p : DefaultPorts) {
                const QString key = QStringLiteral("%1|%2|%3").arg(zelNo).arg(TTavQuery::BoolText(p.input)).arg(p.portNo);
                // An existing row is left exactly as it is, even if its name or flags differ from
                // the defaults.
                if (present.contains(key))
                    continue;
                SqlExec(transaction,
                        QStringLiteral("insert into tblportdef (zelid, zelno, input, portno, portname, secondport, tristate, "
                                       "configure, watched, inverse, permanent, duration, firstalarm, secondalarm, "
                                       "alarmstate, resetalarm, imagepath) values (:zel, :no, :input, :port, :name, "
                                       ":second, :tri, :conf, 'F', 'F', 'T', 0, 0, 0, 1, 0, ' ')"),
                        {{QStringLiteral("zel"), zelId},
                         {QStringLiteral("no"), zelNo},
                         {QStringLiteral("input"), p.input},
                         {QStringLiteral("port"), p.portNo},
                         {QStringLiteral("name"), QString::fromLatin1(p.name)},
                         {QStringLiteral("second"), p.secondPort},
                         {QStringLiteral("tri"), p.tristate},
                         {QStringLiteral("conf"), p.configure}});
            }
        return true;
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("CreateDefaultPorts % %"), zelId + QLatin1Char('|') + errorText(e));
        return false;
    }
}

bool SetControllerAddressInDb(const QString& zelId, int address)
{
    // Uses transupdate instead of the dialog's transdlg, so the address is committed at once and
    // does not wait for the editor's own changes to be committed.
    TScopedTransaction t(transupdate);
    try {
        SqlExec(transupdate, QStringLiteral("update tblzel set address = :addr where zelid = :zel"),
                {{QStringLiteral("addr"), address}, {QStringLiteral("zel"), zelId}});
        // True is returned only after Commit has reported success, so callers may take it as proof
        // that the address is stored.
        if (t.Commit())
            return true;
    }
    catch (const std::exception& e) {
        t.Rollback();
        ShowWarning(QStringLiteral("Fehler beim Update der Adresse %|%"), zelId + QLatin1Char('|') + errorText(e));
    }
    return false;
}

namespace {
// Empty until SetAfterControllerCommit installs a function; RunAfterControllerCommit then does
// nothing.
std::function<void()> g_afterCommit;
} // namespace

void SetAfterControllerCommit(std::function<void()> purge) { g_afterCommit = std::move(purge); }
void RunAfterControllerCommit()
{
    if (g_afterCommit)
        g_afterCommit();
}

// Returns true only when the restart message was really shown. Without changes the lock is not
// even probed.
bool ReportChangesOnClose(bool changed)
{
    if (!changed)
        return false;
    // The Collect lock is used as a sign of running online programs: it is taken and released at
    // once, twice. Both attempts must succeed for the message to be left out; the first failure
    // ends the loop.
    bool free = true;
    for (int attempt = 0; attempt < 2 && free; ++attempt) {
        tlock probe;
        free = probe.Lock(tlock::Collect);
        probe.Unlock();
    }
    if (free)
        return false;
    ShowInfo(QStringLiteral("Sie haben grundlegende Änderungen an der Steuerungskonfiguration vorgenommen.|Starten Sie die "
                            "Online-Programme neu."));
    return true;
}

// Ignores case and also covers unfinished controllers, so "Nord" counts as taken when "NORD"
// exists in either table.
bool ControllerExists(const QString& zelId, int transaction)
{
    const TSqlParams p{{QStringLiteral("zel"), zelId}};
    return rowExists(transaction, QStringLiteral("select zelid from tblzel where upper(zelid) = upper(:zel)"), p) ||
           rowExists(transaction, QStringLiteral("select zelid from tblzelnotready where upper(zelid) = upper(:zel)"), p);
}

// --- the tree -------------------------------------------------------------------------------

TControllerNodes BuildControllerTree(TControllerTreeKind kind, int transaction)
{
    // Builds the tree from one joined query, starting a new node whenever the controller, gate or
    // line changes from one row to the next. This depends on the order by clause. Parents are
    // indexes into the list itself, so nodes may only be appended, never sorted or removed, while
    // it is being built.
    TControllerNodes nodes;
    auto add = [&nodes](const QString& text, int number, int image, int parent, const QString& zelId) {
        nodes.append(TControllerNode{text, number, image, image + 1, parent, zelId});
        return int(nodes.size() - 1);
    };
    QString zel;
    bool first = true;
    int zelNode = -1, gateNode = -1, gate = -1, line = -1;
    bool gateShown = false;
    // Maps gate ids to node indexes for the current controller only. It is cleared at each new
    // controller because gate ids start again there.
    QHash<int, int> gateNodes;
    for (const auto& row :
         SqlQuery(transaction, QStringLiteral("select a.*, lineno, linename, functionid from tblgate a left join tblline b on "
                                              "(a.zelid = b.zelid and a.gateid = b.gateid) left join tblfunction c on "
                                              "(a.zelid = c.zelid and a.gateid = c.gateid and c.functionid = 9) "
                                              "order by a.zelid, a.gateid, a.depon, b.lineno"))) {
        const QString rowZel = row[QStringLiteral("zelid")].AsString();
        if (first || rowZel != zel) {
            first = false;
            zel = rowZel;
            zelNode = add(zel, 0, 0, -1, zel);
            gateNodes.clear();
            gate = -1;
        }
        const int rowGate = row[QStringLiteral("gateid")].AsInteger();
        // The gate id alone is not enough, as two controllers in a row can have the same one;
        // resetting gate to -1 and comparing the node's controller both guard against that.
        if (rowGate != gate || gateNode < 0 || nodes.at(gateNode).zelId != zel) {
            gate = rowGate;
            line = -1;
            // The join brings in function 9 only. A gate that has it gets no node, and gateShown
            // then keeps its lines out as well.
            gateShown = row[QStringLiteral("functionid")].IsNull();
            if (gateShown) {
                const TTavField& deponField = row[QStringLiteral("depon")];
                const int depon = deponField.IsNull() ? -1 : deponField.AsInteger();
                int parent = zelNode;
                // A gate can only hang below a gate that already has a node, that is one with a
                // lower id that is not hidden. Otherwise the editor's tree puts it at the top
                // level, while the other kinds fall back to the controller's node.
                if (depon != -1)
                    parent = gateNodes.value(depon, kind == TControllerTreeKind::Editor ? -1 : zelNode);
                // Gate nodes are numbered from 1 because 0 marks a controller.
                gateNode = add(row[QStringLiteral("gatename")].AsString(), gate + 1, 2, parent, zel);
                gateNodes.insert(gate, gateNode);
            }
        }
        const TTavField& lineField = row[QStringLiteral("lineno")];
        // Rows without a line come from the left join for gates that have none. Comparing with the
        // last line number stops a repeated row from adding the same line twice.
        if (gateShown && !lineField.IsNull() && lineField.AsInteger() != line) {
            line = lineField.AsInteger();
            add(row[QStringLiteral("linename")].AsString(), (gate + 1) * 10 + line, 4, gateNode, zel);
        }
    }
    if (kind == TControllerTreeKind::Editor)
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select zelid from tblzelnotready order by zelid"))) {
            const QString id = row[QStringLiteral("zelid")].AsString();
            add(id, UnfinishedNodeNumber, 6, -1, id);
        }
    return nodes;
}

TNodeTarget ResolveControllerNode(const TControllerNodes& nodes, int index, int transaction)
{
    // Translates a node back into ids, using its number and that of its parent, and then checks
    // that the row still exists. A tree older than the database therefore yields the default
    // target instead of ids that are gone, as does an index out of range.
    TNodeTarget target;
    if (index < 0 || index >= nodes.size())
        return target;
    const TControllerNode& node = nodes.at(index);
    const int parentNumber = node.parent >= 0 ? nodes.at(node.parent).number : -1;
    const bool parentIsGate = parentNumber >= 1 && parentNumber <= SectorCount;
    const TSqlParams zel{{QStringLiteral("zel"), node.zelId}};
    if (node.number == 0) {
        if (zelRowExists(node.text, transaction))
            target = TNodeTarget{TNodeKind::Controller, node.text, -1, -1};
    } else if (node.number >= 1 && node.number <= SectorCount) {
        // A gate's parent must be a controller or another gate. One that the editor's tree left at
        // the top level has parent number -1 and resolves to nothing.
        if ((parentNumber == 0 || parentIsGate) &&
            rowExists(transaction, QStringLiteral("select gateid from tblgate where zelid = :zel and gateid = :gate"),
                      zel + TSqlParams{{QStringLiteral("gate"), node.number - 1}}))
            target = TNodeTarget{TNodeKind::Gate, node.zelId, node.number - 1, -1};
    } else if (node.number == UnfinishedNodeNumber) {
        if (rowExists(transaction, QStringLiteral("select zelid from tblzelnotready where zelid = :zel"),
                      {{QStringLiteral("zel"), node.text}}))
            target = TNodeTarget{TNodeKind::Unfinished, node.text, -1, -1};
    } else if (parentIsGate) {
        const int gate = node.number / 10 - 1, line = node.number % 10;
        if (rowExists(transaction,
                      QStringLiteral("select lineno from tblline where zelid = :zel and gateid = :gate and lineno = :line"),
                      zel + TSqlParams{{QStringLiteral("gate"), gate}, {QStringLiteral("line"), line}}))
            target = TNodeTarget{TNodeKind::Line, node.zelId, gate, line};
    }
    return target;
}

TControllerInfoFields ReadControllerInfo(const QString& zelId, int transaction)
{
    // An unknown controller gives back the fields in their default state; no error is raised.
    TControllerInfoFields f;
    const TQueryResult zel =
        SqlQuery(transaction, QStringLiteral("select * from tblzel where zelid = :zel"), {{QStringLiteral("zel"), zelId}});
    if (zel.IsEmpty())
        return f;
    const auto row = zel.First();
    f.name = row[QStringLiteral("zelid")].AsString();
    f.type = row[QStringLiteral("typefield")].AsString();
    const TTavField& variant = row[QStringLiteral("zelvariant")];
    // A variant is added after a dot, so type "A" with variant 2 reads "A.2"; NULL or a negative
    // variant leaves the type alone.
    if (!variant.IsNull() && variant.AsInteger() >= 0)
        f.type += QLatin1Char('.') + QString::number(variant.AsInteger());
    f.version = row[QStringLiteral("version")].AsString();
    f.address = row[QStringLiteral("address")].AsString();
    if (GetDefaultBool(QStringLiteral("Networkallowed"), true)) {
        // "NoNet" is the zone ImportHwInf writes for a new controller, so it is shown as not
        // assigned and not as a network name.
        const QString zone = row[QStringLiteral("zoneid")].AsString();
        f.network = zone == QLatin1String("NoNet") ? TranslateText(QStringLiteral("nicht zugeordnet")) : zone;
    } else {
        f.network = GetDefault(QStringLiteral("SerialPort"), QStringLiteral("COM1:"));
    }
    const TQueryResult sync = SqlQuery(transaction, QStringLiteral("select lastsync from tblzelsync where zelid = :zel"),
                                       {{QStringLiteral("zel"), zelId}});
    // lastSync stays empty until a synchronisation time is stored: ensureSyncRow creates the row
    // with the id alone.
    if (!sync.IsEmpty() && !sync.First()[QStringLiteral("lastsync")].IsNull())
        f.lastSync = sync.First()[QStringLiteral("lastsync")].AsDateTime().toString(DisplayDateTimeFormat());
    return f;
}

TNodePanels PanelsForNode(TNodeKind kind)
{
    // Starts with the struct's defaults and switches on what the node can use. An unfinished
    // controller gets no administration buttons: EditController keeps such controllers out of
    // tblzel, so there is no stored address or network to reach them by.
    TNodePanels p;
    switch (kind) {
    case TNodeKind::Controller:
        p.buttons = p.editButtons = p.adminButtons = true;
        break;
    case TNodeKind::Unfinished:
        p.buttons = p.editButtons = true;
        break;
    case TNodeKind::Gate:
        p.functions = true;
        break;
    case TNodeKind::Line:
        p.timeRecording = true;
        break;
    case TNodeKind::None:
        break;
    }
    return p;
}

QStringList GateFunctionNames(const QString& zelId, int gateId, int transaction)
{
    QStringList names;
    for (const auto& row : SqlQuery(transaction,
                                    QStringLiteral("select functionfield from tblfunction where zelid = :zel and gateid = :gate "
                                                   "order by functionid"),
                                    {{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gateId}}))
        names << row[QStringLiteral("functionfield")].AsString();
    return names;
}

// A missing line is not an error: the event keeps its default and the driver reads as the factory
// setting, the same as for a line whose driver is NULL. The driver text is translated for display
// and must not be written back as a driver name.
TLineState ReadLineState(const QString& zelId, int gateId, int lineNo, int transaction)
{
    TLineState s;
    const TQueryResult r = SqlQuery(
        transaction, QStringLiteral("select event, driver from tblline where zelid = :zel and gateid = :gate and lineno = :line"),
        {{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gateId}, {QStringLiteral("line"), lineNo}});
    if (!r.IsEmpty()) {
        s.event = r.First()[QStringLiteral("event")].AsInteger();
        s.driver = r.First()[QStringLiteral("driver")].AsString();
    }
    if (s.driver.isEmpty())
        s.driver = TranslateText(QStringLiteral("Werkseinstellung"));
    return s;
}

// --- the editor ---------------------------------------------------------------------------

TGateEditor::TGateEditor() : m_folder(GetConfigDir()), m_files(std::make_unique<TTavTable>())
{
    // Transaction and table name have to be set before OpenTable. The table stays open as long as
    // the editor and carries all storing, restoring and deleting of controller files.
    m_files->SetTransactionIndex(transdlg);
    m_files->SetTableName(QStringLiteral("tblzelfiles"));
    m_files->OpenTable();
    // The tool is called through a function object so that another one can take its place. This
    // default captures this and must not outlive the editor.
    m_toolRun = [this](const QString& zelId, bool unfinished, bool newSoftware) {
        return StartConfigTool(*m_files, zelId, unfinished, newSoftware);
    };
}

TGateEditor::~TGateEditor() = default;

bool TGateEditor::HwInfReadable() const
{
    THWINFFile file(JoinPath(m_folder, hwInfName()));
    return file.IsOk();
}

// Fetches the stored hw.sta into the folder first, so the files must have been stored before.
// Without a stored file the controller counts as single; a file that is there but cannot be read
// gives false.
bool TGateEditor::ReadSingleFlag(const QString& zelId)
{
    if (!RestoreControllerFile(*m_files, m_folder, zelId, false, fileIndex("hw.sta")))
        return true;
    THWSTAFILE sta(JoinPath(m_folder, QStringLiteral("hw.sta")));
    TZelHwInfo info;
    if (!sta.IsOk() || !sta.GetStatus(info))
        return false;
    // The first four status bytes form a number, lowest byte first; only the value 1 means single.
    // Bytes 01 00 00 00 give true, 02 00 00 00 give false.
    return (info.bytes[0] | (info.bytes[1] << 8) | (info.bytes[2] << 16) | (quint32(info.bytes[3]) << 24)) == 1;
}

// An update only, so the tblzel row must exist already. It has to run before CreateDefaultPorts,
// which reads the column to decide between one board and two.
void TGateEditor::setSingle(const QString& zelId)
{
    SqlExec(transdlg, QStringLiteral("update tblzel set single = :single where zelid = :zel"),
            {{QStringLiteral("single"), ReadSingleFlag(zelId)}, {QStringLiteral("zel"), zelId}});
}

// Checks before inserting, so both import paths can call it at any time. A failure is shown to the
// user but does not stop the import.
void TGateEditor::ensureSyncRow(const QString& zelId)
{
    try {
        if (!rowExists(transdlg, QStringLiteral("select zelid from tblzelsync where zelid = :zel"), {{QStringLiteral("zel"), zelId}}))
            SqlExec(transdlg, QStringLiteral("insert into tblzelsync (zelid) values (:zel)"), {{QStringLiteral("zel"), zelId}});
    }
    catch (const std::exception& e) {
        ShowInfo(QStringLiteral("Fehler beim Erzeugen von Sync %|%"), zelId + QLatin1Char('|') + errorText(e));
    }
}

// Writes time and input port functions into tblzelevents, told apart by typefield: 1, 2 and 5 for
// time functions, 3 and 4 for input ports. Errors are not caught here. Rows already stored are not
// looked for, so the caller must have emptied the table for this controller.
void TGateEditor::insertEventFunctions(const QString& zelId, THWINFFile& file)
{
    // Both record kinds share this layout: name at 0, eight key bytes at 32 and the kind at 40.
    // index is the position in the file, so a skipped record leaves a gap and the later ones keep
    // their numbers.
    auto insert = [&zelId](int index, int type, const QByteArray& rec) {
        TKeyBytes key{};
        std::copy_n(reinterpret_cast<const quint8*>(rec.constData()) + 32, 8, key.begin());
        SqlExec(transdlg,
                QStringLiteral("insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values "
                               "(:zel, :idx, :type, :name, :key)"),
                {{QStringLiteral("zel"), zelId},
                 {QStringLiteral("idx"), index},
                 {QStringLiteral("type"), type},
                 {QStringLiteral("name"), text(rec, 0, 32)},
                 {QStringLiteral("key"), FormatKeyNumber(key)}});
    };
    quint16 count = 0;
    if (file.GetTimeFunctionNumber(count))
        for (int i = 0; i < count; ++i) {
            QByteArray rec(HwInfTimeFunctionSize, '\0');
            if (!file.GetTimeFunction(i, rec.data()))
                continue;
            // Kinds 0 interval, 1 entry, 2 exit; any other kind is not imported.
            static constexpr int types[] = {5, 1, 2};
            // The kind is tested before it serves as an index into the three types: kind 0 becomes
            // 5, 1 becomes 1 and 2 becomes 2.
            const quint32 kind = u32(rec, 40);
            if (kind <= 2)
                insert(i, types[kind], rec);
        }
    // Cleared so that the number of time functions cannot carry over into the input port part.
    count = 0;
    if (file.GetInputPortFunctionNumber(count))
        for (int i = 0; i < count; ++i) {
            QByteArray rec(HwInfInputPortFunctionSize, '\0');
            // Kind 1 becomes type 3 and every other kind type 4, so unlike the time functions
            // nothing is left out because of its kind.
            if (file.GetInputPortFunction(i, rec.data()))
                insert(i, u32(rec, 40) == 1 ? 3 : 4, rec);
        }
}

// Writes the whole structure with plain inserts and expects the old rows to be gone, which
// EditController ensures with DeleteControllerData. isNew must be true exactly when tblzel has no
// row for the id. The result is true once a readable description has been worked through, even if
// single rows failed and were only traced.
bool TGateEditor::ImportHwInf(const QString& zelId, bool isNew)
{
    if (!RestoreControllerFile(*m_files, m_folder, zelId, false, fileIndex("hw.inf"))) {
        ShowInfo(QStringLiteral("kann Systemdateien nicht schreiben"));
        return false;
    }
    bool imported = false;
    {
        // The inner block ends the life of the file object before the default ports are created.
        THWINFFile file(JoinPath(m_folder, hwInfName()));
        if (!file.IsOk()) {
            ShowWarning(QString::fromUtf8(HwInfUnreadableText), zelId);
        } else {
            // The order matters from here on: the tblzel row must exist before setSingle updates
            // it, and the sectors are written only after that.
            AddTodoInTransaction(zelId, TodoConfiguration, transdlg);
            if (isNew)
                SqlExec(transdlg,
                        QStringLiteral("insert into tblzel (zelid, typefield, version, zoneid, address) values "
                                       "(:zel, null, null, 'NoNet', 0)"),
                        {{QStringLiteral("zel"), zelId}});
            // A re-imported controller lost its row with its data; the synchronisation needs it.
            ensureSyncRow(zelId);
            const TGateLevelList levels = ReadGateLevels();
            setSingle(zelId);
            for (int sector = 0; sector < SectorCount; ++sector) {
                // Reading stops at the first absent sector, so gates are expected without gaps
                // from 0 upwards.
                TSector s;
                if (!readSector(file, sector, s))
                    break;
                // The gate above this one comes from the level list: an entry whose text is the
                // sector number supplies its parent index. Without such an entry -1 stays, and
                // BuildControllerTree places the gate directly below the controller.
                int depon = -1;
                for (const TGateLevel& level : levels)
                    if (level.Text == QString::number(sector))
                        depon = level.Resource.ParentIndex;
                try {
                    SqlExec(transdlg,
                            QStringLiteral("insert into tblgate (zelid, gateid, gatename, depon) values (:zel, :gate, :name, :dep)"),
                            {{QStringLiteral("zel"), zelId},
                             {QStringLiteral("gate"), sector},
                             {QStringLiteral("name"), s.name},
                             {QStringLiteral("dep"), depon}});
                }
                catch (const std::exception& e) {
                    DebugTrace(QStringLiteral("Append gate ") + zelId + QLatin1Char(' ') + s.name + QLatin1Char(' ') + errorText(e));
                }
                // Only named lines get a row. They start with event 0 and no driver, since a full
                // import has no earlier settings to take over.
                for (int l = 0; l < LineCount; ++l)
                    if (!s.lines[size_t(l)].isEmpty())
                        insertLine(zelId, sector, l, s.lines[size_t(l)], 0, QString());
                for (const TKeyFunction& f : readKeyFunctions(file, sector)) {
                    insertFunction(zelId, sector, f);
                    insertAttributes(zelId, sector, f);
                }
            }
            insertEventFunctions(zelId, file);
            imported = true;
        }
    }
    // Also runs when the description was unreadable; for a controller without a tblzel row it then
    // changes nothing.
    CreateDefaultPorts(zelId, transdlg);
    return imported;
}

// Brings the stored structure in line with HW.INF while keeping line events, drivers and the
// permissions of functions that remain. It reads the file as it lies in the folder and does not
// restore it. NeedsImport tells the caller that gates were added, removed or renamed; what was
// written up to then is replaced by the import.
THwInfUpdate TGateEditor::UpdateHwInf(const QString& zelId)
{
    THwInfUpdate result = THwInfUpdate::Updated;
    {
        THWINFFile file(JoinPath(m_folder, hwInfName()));
        if (!file.IsOk())
            result = THwInfUpdate::Unreadable;
        else if (!zelRowExists(zelId, transdlg))
            result = THwInfUpdate::NeedsImport;
        else {
            AddTodoInTransaction(zelId, TodoConfiguration, transdlg);
            setSingle(zelId);
            ensureSyncRow(zelId);
            // Declared outside the loop because it serves as the number of sectors afterwards.
            // With 3 sectors in the file, a stored gate with id 3 or higher means the layout has
            // shrunk.
            int sectors = 0;
            for (; sectors < SectorCount; ++sectors) {
                TSector s;
                if (!readSector(file, sectors, s))
                    break;
                const TQueryResult gate =
                    SqlQuery(transdlg, QStringLiteral("select gatename from tblgate where zelid = :zel and gateid = :gate"),
                             {{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), sectors}});
                // A new or renamed gate cannot be matched to its old settings. The loop still goes
                // on, because the number of sectors must be complete for the check after it.
                if (gate.IsEmpty() || gate.First()[QStringLiteral("gatename")].AsString() != s.name) {
                    result = THwInfUpdate::NeedsImport;
                    continue;
                }
                const TSqlParams at{{QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), sectors}};
                for (int l = 0; l < LineCount; ++l) {
                    const TSqlParams lineAt = at + TSqlParams{{QStringLiteral("line"), l}};
                    const TQueryResult old = SqlQuery(
                        transdlg,
                        QStringLiteral("select event, driver from tblline where zelid = :zel and gateid = :gate and lineno = :line"),
                        lineAt);
                    // The row is deleted and written anew to take over the name, so event and
                    // driver are saved first. A line whose name is now empty loses its row and
                    // with it these settings.
                    int event = 0;
                    QString driver;
                    if (!old.IsEmpty()) {
                        event = old.First()[QStringLiteral("event")].AsInteger();
                        driver = old.First()[QStringLiteral("driver")].AsString();
                        SqlExec(transdlg, QStringLiteral("delete from tblline where zelid = :zel and gateid = :gate and lineno = :line"),
                                lineAt);
                    }
                    if (!s.lines[size_t(l)].isEmpty())
                        insertLine(zelId, sectors, l, s.lines[size_t(l)], event, driver);
                }
                // Starts with every stored function id and loses each one found in the file; what
                // is left has disappeared from the description. With 1 and 2 stored and 2 and 3 in
                // the file, 2 keeps its row, 3 is inserted and 1 is deleted.
                QSet<int> stored;
                for (const auto& row :
                     SqlQuery(transdlg, QStringLiteral("select functionid from tblfunction where zelid = :zel and gateid = :gate"), at))
                    stored.insert(row[QStringLiteral("functionid")].AsInteger());
                for (const TKeyFunction& f : readKeyFunctions(file, sectors)) {
                    if (!stored.remove(f.id))
                        insertFunction(zelId, sectors, f);
                    // Attributes are always rewritten, also for a function that was already
                    // stored. Its tblfunction row stays as it was.
                    deleteAttributes(zelId, sectors, f.id);
                    insertAttributes(zelId, sectors, f);
                }
                // Taken out of the set so that the clean-up below spares its row although the
                // description does not list it.
                stored.remove(HiddenGateFunction);
                for (const int id : std::as_const(stored)) {
                    const TSqlParams fn = at + TSqlParams{{QStringLiteral("func"), id}};
                    SqlExec(transdlg,
                            QStringLiteral("delete from tblfunction where zelid = :zel and gateid = :gate and functionid = :func"), fn);
                    deleteAttributes(zelId, sectors, id);
                    // The permissions given for a vanished function go with it, otherwise they
                    // would refer to a function the gate no longer has.
                    SqlExec(transdlg,
                            QStringLiteral("delete from tblgatepersfunc where zelid = :zel and gateid = :gate and functionid = :func"),
                            fn);
                }
            }
            // A stored gate whose sector is gone is a changed layout too.
            if (rowExists(transdlg, QStringLiteral("select gateid from tblgate where zelid = :zel and gateid >= :n"),
                          {{QStringLiteral("zel"), zelId}, {QStringLiteral("n"), sectors}}))
                result = THwInfUpdate::NeedsImport;
            // Event functions hold nothing worth keeping from the old rows, so they are replaced
            // as a whole; insertEventFunctions needs the table cleared first.
            SqlExec(transdlg, QStringLiteral("delete from tblzelevents where zelid = :zel"), {{QStringLiteral("zel"), zelId}});
            insertEventFunctions(zelId, file);
        }
    }
    CreateDefaultPorts(zelId, transdlg);
    return result;
}

// Removes the structure but leaves the tblzel row, the stored files and the not-ready entry. These
// seven tables must all be cleared, since leftovers would clash with a following import; the first
// failure gives false and EditController then skips the import.
bool TGateEditor::DeleteControllerData(const QString& zelId)
{
    const TSqlParams zel{{QStringLiteral("zel"), zelId}};
    try {
        for (const char* table : {"tblgate", "tblline", "tblfunction", "tblgatelineattrib", "tblzelevents", "tblportdef", "tblzelsync"})
            SqlExec(transdlg, QStringLiteral("delete from %1 where zelid = :zel").arg(QLatin1String(table)), zel);
    }
    catch (const std::exception& e) {
        ShowInfo(QStringLiteral("Fehler beim Löschen von Tabelle %|%"), zelId + QLatin1Char('|') + errorText(e));
        return false;
    }
    // Tables that refer to the controller's gates, lines and ports. Each has its own try block: a
    // failure is traced, the others are still cleared and the result stays true.
    for (const char* table : {"tblareagate", "tblgatepers", "tblgatepersfunc", "tblgatepersshift", "tblnodeport", "tblpassline",
                              "tblzelprotocol"}) {
        try {
            SqlExec(transdlg, QStringLiteral("delete from %1 where zelid = :zel").arg(QLatin1String(table)), zel);
        }
        catch (const std::exception& e) {
            DebugTrace(QStringLiteral("DeleteControllerData %"), errorText(e));
        }
    }
    return true;
}

// Removes a finished controller completely, apart from its entry in tblzelnotready and its tasks,
// which EditController clears afterwards. False means the id was unknown or a step failed; later
// steps are then not carried out.
bool TGateEditor::DeleteController(const QString& zelId)
{
    try {
        if (!zelRowExists(zelId, transdlg) || !DeleteControllerData(zelId))
            return false;
        // A controller created later under the same id must not inherit these.
        const TSqlParams zel{{QStringLiteral("zel"), zelId}};
        SqlExec(transdlg, QStringLiteral("delete from tblzeleventsshift where zelid = :zel"), zel);
        SqlExec(transdlg, QStringLiteral("delete from tblportemail where zelid = :zel"), zel);
        if (!DeleteControllerFiles(*m_files, zelId))
            return false;
        // The main row goes last, so that a failed earlier step leaves the controller visible and
        // the deletion can be tried again.
        SqlExec(transdlg, QStringLiteral("delete from tblzel where zelid = :zel"), zel);
        return true;
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("DeleteController %"), errorText(e));
        return false;
    }
}

// An unfinished controller has just its marker and its files, so no structure tables are touched.
bool TGateEditor::DeleteUnfinishedController(const QString& zelId)
{
    try {
        removeNotReady(zelId);
        return DeleteControllerFiles(*m_files, zelId);
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("DeleteUnfinishedController %"), errorText(e));
        return false;
    }
}

// The statement names no gate, so the event is set for this line number at all gates of the
// controller. Only a successful update marks the editor as changed.
bool TGateEditor::SetLineEvent(const QString& zelId, int lineNo, int event)
{
    try {
        SqlExec(transdlg, QStringLiteral("update tblline set event = :ev where zelid = :zel and lineno = :line"),
                {{QStringLiteral("ev"), event}, {QStringLiteral("zel"), zelId}, {QStringLiteral("line"), lineNo}});
        m_changed = true;
        return true;
    }
    catch (const std::exception& e) {
        ShowWarning(QStringLiteral("%"), errorText(e));
        return false;
    }
}

int TGateEditor::EditController(const QString& zelId, bool unfinished, bool newSoftware)
{
    // Without an installed tool the result is 255. The exit code is reduced to its low seven bits
    // before it is compared: 129 becomes 1, and 255 or -1 becomes 127.
    const int raw = m_toolRun ? m_toolRun(zelId, unfinished, newSoftware) : 255;
    const int result = (raw & 0xff) % 128;
    // Cancelling leaves before any file is stored and before m_changed is set.
    if (result == ConfigCancelled)
        return result;
    try {
        const TSqlParams zel{{QStringLiteral("zel"), zelId}};
        // The finished description replaces the stored structure: first the update that keeps
        // the operator's settings, the full import only for a changed layout. An unreadable
        // description changes nothing.
        auto finish = [&](bool tryUpdate) {
            // Storing comes first because ReadSingleFlag and ImportHwInf restore their files from
            // the table; without it they would work with the previous versions.
            StoreControllerFiles(*m_files, m_folder, zelId, false);
            if (!HwInfReadable()) {
                ShowWarning(QString::fromUtf8(HwInfUnreadableText), zelId);
                return;
            }
            if (tryUpdate) {
                const THwInfUpdate update = UpdateHwInf(zelId);
                if (update == THwInfUpdate::Unreadable) {
                    ShowWarning(QString::fromUtf8(HwInfUnreadableText), zelId);
                    return;
                }
                // The update was enough, so the controller counts as finished and the import below
                // is skipped. NeedsImport falls through to it instead.
                if (update == THwInfUpdate::Updated) {
                    removeNotReady(zelId);
                    return;
                }
            }
            // The row check runs after the deletion, which keeps tblzel. A controller that was
            // unfinished until now has no row and is imported as new; an existing one keeps its
            // address and network. The not-ready marker is removed only if the import succeeded.
            if (DeleteControllerData(zelId) && ImportHwInf(zelId, !zelRowExists(zelId, transdlg)))
                removeNotReady(zelId);
        };
        switch (result) {
        case ConfigFinished:
            finish(true);
            break;
        case ConfigReimport:
            finish(false);
            break;
        case ConfigUnfinished:
            // The files are kept so that the work can be taken up again, while the rows of any
            // finished state are removed.
            StoreControllerFiles(*m_files, m_folder, zelId, true);
            if (DeleteControllerData(zelId)) {
                // The row is deleted directly because DeleteController would also delete the files
                // stored just before.
                SqlExec(transdlg, QStringLiteral("delete from tblzel where zelid = :zel"), zel);
                if (!rowExists(transdlg, QStringLiteral("select zelid from tblzelnotready where zelid = :zel"), zel))
                    SqlExec(transdlg, QStringLiteral("insert into tblzelnotready (zelid) values (:zel)"), zel);
            }
            break;
        case ConfigDelete:
            if (zelRowExists(zelId, transdlg))
                DeleteController(zelId);
            else
                DeleteUnfinishedController(zelId);
            // Done for both branches, since DeleteController does not touch tblzelnotready. Open
            // tasks go too, so none remains for a controller that no longer exists.
            removeNotReady(zelId);
            DeleteControllerTodos(zelId, transdlg);
            break;
        default:
            break;
        }
    }
    catch (const std::exception& e) {
        ShowWarning(QStringLiteral("%"), errorText(e));
    }
    // Set even after an exception or an unreadable description, because rows or files may already
    // have been written by then.
    m_changed = true;
    return result;
}

} // namespace tav
