// The system parameters' logic on a fresh database with two controllers: the rules between the
// switches, the callback number, storing at OK with its deletions and queued work, the
// signalling choice and the modem list.
#include "configuration/parameterlogic.h"
#include "controllers/todo.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// A message as the box shows it: "|" breaks the line.
QString shown(QString text)
{
    return text.replace(QLatin1Char('|'), QLatin1Char('\r'));
}

// One row in each authorization table, so a deletion shows in every table.
const QStringList AuthorizationRows = {
    QStringLiteral("insert into tblareapers (areaid, reltype, persid) values ('A1', 0, 'P1')"),
    QStringLiteral("insert into tblareapersfunc (areaid, reltype, persid, keyval, functionid) values ('A1', 0, 'P1', 1, 1)"),
    QStringLiteral("insert into tblareapersshift (areaid, reltype, persid, shiftid) values ('A1', 0, 'P1', 'S1')"),
    QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z1', 0, 0, 'P1')"),
    QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                   "values ('Z1', 0, 0, 'P1', 1, 1)"),
    QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('Z1', 0, 0, 'P1', 'S1')"),
    QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('G1', 'P1')"),
};
// The order counts: filledTables answers in it, so results compare directly with this list, and
// the test with the dropped table takes tblpgrouppers off as the last entry. A new authorization
// table needs an entry here and a row in AuthorizationRows.
const QStringList AuthorizationTables = {
    QStringLiteral("tblareapers"),      QStringLiteral("tblareapersfunc"), QStringLiteral("tblareapersshift"),
    QStringLiteral("tblgatepers"),      QStringLiteral("tblgatepersfunc"), QStringLiteral("tblgatepersshift"),
    QStringLiteral("tblpgrouppers"),
};

} // namespace

// Qt Test calls the private slots in the order of their declaration and skips those ending in
// _data as tests of their own; they fill the table for the slot of the same name. No test relies
// on what an earlier one stored, because init and cleanup also run around each data row.
class TestParameterLogic : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadsDefaultsAndStoredValues();
    void interplay_data();
    void interplay();
    void callbackNumber_data();
    void callbackNumber();
    void accept_data();
    void accept();
    void failedDeletionRollsBackAndStaysOpen();
    void acceptStoresValuesAndReportsRebuild_data();
    void acceptStoresValuesAndReportsRebuild();
    void autoDeleteFields();
    void newPlantPasswordQueuesForEveryController();
    void signalling();
    void modemChoices();

private:
    // The authorization tables that still hold their row.
    QStringList filledTables(const QStringList& tables = AuthorizationTables)
    {
        // Tables are asked in the order of the argument. With the default list, an empty result
        // means that all seven tables were emptied.
        QStringList filled;
        for (const QString& table : tables)
            if (!m_db->rows(QStringLiteral("select * from ") + table).isEmpty())
                filled << table;
        return filled;
    }
    // The queued work as "controller:action", sorted.
    QStringList todos()
    {
        // rows() joins the columns of a record with "|", so controller Z1 with action 2 arrives as
        // "Z1|2" and leaves here as "Z1:2".
        QStringList rows = m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo"));
        for (QString& row : rows)
            row.replace(QLatin1Char('|'), QLatin1Char(':'));
        // The select has no order of its own, so sorting keeps the comparisons independent of the
        // order in which the work was queued.
        rows.sort();
        return rows;
    }
    QString stored(const QString& key)
    {
        const QStringList rows =
            m_db->rows(QStringLiteral("select valuefield from tbldefaults where upper(keyfield) = upper('%1')").arg(key));
        return rows.isEmpty() ? QStringLiteral("<none>") : rows.first();
    }

    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Takes the place of the message boxes: pushAnswer sets the reply to a coming question, and
    // texts returns what was shown for one kind of message.
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestParameterLogic::initTestCase()
{
    // Puts the program folder into the temporary directory. The signalling test creates its
    // "signal" folder there, so the choices found do not depend on an installation.
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestParameterLogic::init()
{
    // A new database for each test and data row, so stored defaults and queued work start out
    // empty. The base schema comes without the area and group tables; tests that need them call
    // UpgradeDatabase first.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    SetCommandLine({});
    // Two controllers, so the tests can tell work queued for each of them from work queued only
    // once.
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z2')"));
}

void TestParameterLogic::cleanup()
{
    // Torn down in the reverse order of init.
    m_ui.reset();
    m_db.reset();
}

void TestParameterLogic::loadsDefaultsAndStoredValues()
{
    // Only these two keys are stored before loading; the other values checked below must come from
    // the built-in defaults. AutoDel1 is 30 while AutoDel stays at -1, which shows that the two
    // ages are read independently.
    SetDefaultInt(QStringLiteral("AutoDel1"), 30);
    SetDefault(QStringLiteral("CallBackNumber"), QStringLiteral("0711#"));
    const TParameterValues v = LoadParameters();
    QVERIFY(v.networkAllowed);
    QCOMPARE(v.serialPort, QStringLiteral("COM1:"));
    QVERIFY(!v.timeControl && !v.useArea && !v.useMulti && !v.callBackAllowed);
    // -1 stands for no modem chosen; ModemChoices given -1 likewise selects nothing.
    QCOMPARE(v.modemPort, -1);
    QCOMPARE(v.modemName, QString());
    QCOMPARE(v.callBackNumber, QStringLiteral("0711#"));
    QCOMPARE(v.retryCount, 3);
    QCOMPARE(v.autoDel, -1);
    QCOMPARE(v.autoDel1, 30);
    QVERIFY(v.autoBck);
    // The default names the file without the "signal\" folder, while a choice made later is stored
    // with it. SignallingChoiceOf has to understand both forms.
    QCOMPARE(v.signal, QStringLiteral("cmd[standard].cfg"));
    // A missing key is stored with its default.
    QCOMPARE(stored(QStringLiteral("RetryCount")), QStringLiteral("3"));
}

// "checked" is the state the user has just given the box, and "result" is the state it must have
// afterwards. A result that differs from "checked" means the change is taken back: networking
// switched off while a network exists gives true again.
void TestParameterLogic::interplay_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("other");    // the other box (time control or multiple membership)
    QTest::addColumn<bool>("network");  // a network is set up
    // An invalid QVariant means that no question is expected. It is not the same as
    // QVariant(false), which is a real No.
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    // The messages are compared whole, so a changed wording in the logic must be repeated here
    // letter for letter. The "|" becomes the line break in shown().
    const QString netText = QStringLiteral("Es sind noch Netzwerke eingerichtet|Löschen Sie bitte alle Netzwerke");
    QTest::newRow("networking off with a network") << "net" << false << false << true << QVariant() << true << "warning" << netText;
    QTest::newRow("networking off without network") << "net" << false << false << false << QVariant() << false << "" << "";
    QTest::newRow("networking on with a network") << "net" << true << false << true << QVariant() << true << "" << "";

    // Time control and multiple membership exclude each other. Whichever is switched on second is
    // refused, here with a warning and in the time control rows with an information.
    QTest::newRow("multi on under time control")
        << "multi" << true << true << false << QVariant() << false << "warning"
        << QStringLiteral("Sie haben die Zeitstuerung aktiviert.|Mehrfachzuordnung nicht möglich.");
    QTest::newRow("multi on without time control") << "multi" << true << false << false << QVariant() << true << "" << "";
    const QString multiOff = QStringLiteral("Sie haben Mehrfachzuordnung gelöscht.|Sollen alle Verknüpfungen und "
                                            "Personengruppenzuordnungen unwiederbringlich gelöscht werden?");
    // The result is the opposite of the answer: Yes confirms the deletion and leaves the box off
    // (false), No puts it back on (true).
    QTest::newRow("multi off, Yes") << "multi" << false << false << false << QVariant(true) << false << "question" << multiOff;
    QTest::newRow("multi off, No") << "multi" << false << false << false << QVariant(false) << true << "question" << multiOff;

    QTest::newRow("time control on under multi")
        << "time" << true << true << false << QVariant() << false << "information"
        << QStringLiteral("Sie haben díe Mehrfachzuordnung aktiviert.|Deaktivieren Sie zuerst die Mehrfachzuordung.");
    QTest::newRow("time control on without multi") << "time" << true << false << false << QVariant() << true << "" << "";
    // Switching time control off passes without a message here; its effect on the shift tables
    // shows only at OK, in the accept test.
    QTest::newRow("time control off under multi") << "time" << false << true << false << QVariant() << false << "" << "";
}

void TestParameterLogic::interplay()
{
    QFETCH(QString, rule);
    QFETCH(bool, checked);
    QFETCH(bool, other);
    QFETCH(bool, network);
    QFETCH(QVariant, answer);
    QFETCH(bool, result);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // Inserted before Load, so the network is there whether the logic looks for it at loading or
    // at the change.
    if (network)
        m_db->exec(QStringLiteral("insert into tblnetwork (zoneid) values ('Netz1')"));
    // isValid and not toBool decides, so that a No is pushed as well.
    if (answer.isValid())
        m_ui->pushAnswer(answer);
    TParameterLogic logic;
    logic.Load();
    bool state = false;
    if (rule == QLatin1String("net"))
        state = logic.NetworkingChanged(checked);
    else if (rule == QLatin1String("multi"))
        state = logic.MultipleMembershipChanged(checked, other);
    else
        state = logic.TimeControlChanged(checked, other);
    QCOMPARE(state, result);
    // All three kinds are checked in each row, so a message of the wrong kind or an additional one
    // fails. An empty "kind" matches none of them and therefore demands that nothing was shown at
    // all.
    for (const QString& k : {QStringLiteral("warning"), QStringLiteral("information"), QStringLiteral("question")})
        QCOMPARE(m_ui->texts(k), k == kind ? QStringList{shown(text)} : QStringList());
}

// Digits, "#" and "*" are accepted. The other characters tried here (hyphen, blank, plus) and the
// empty number are refused.
void TestParameterLogic::callbackNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    QTest::newRow("digits, hash and star") << QStringLiteral("0711#*") << true;
    QTest::newRow("digits and hash") << QStringLiteral("0711#") << true;
    QTest::newRow("hyphen") << QStringLiteral("0711-12") << false;
    QTest::newRow("blank") << QStringLiteral("0711 12") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("plus") << QStringLiteral("+49711") << false;
}

void TestParameterLogic::callbackNumber()
{
    QFETCH(QString, number);
    QFETCH(bool, valid);
    QCOMPARE(CallbackNumberValid(number), valid);

    // OK with callback on: a refused number keeps the dialog open with the focus on it and
    // stores nothing; without callback the number is not checked.
    TParameterLogic logic;
    logic.Load();
    TParameterValues edited = logic.Opened();
    edited.callBackAllowed = true;
    edited.callBackNumber = number;
    // The retry count serves as a marker for whether OK stored anything: 7 is written together
    // with a valid number, while a refused one leaves the 3 that Load had stored as the default.
    edited.retryCount = 7;
    const auto result = logic.Accept(edited);
    QCOMPARE(result.close, valid);
    QCOMPARE(result.focusCallback, !valid);
    QCOMPARE(stored(QStringLiteral("RetryCount")), valid ? QStringLiteral("7") : QStringLiteral("3"));
    if (valid)
        QCOMPARE(stored(QStringLiteral("CallBackNumber")), number);

    // The same number goes through once more with callback off. "0711-12", refused a moment ago,
    // must now let the dialog close.
    edited.callBackAllowed = false;
    QVERIFY(logic.Accept(edited).close);
}

// The first two columns are the switches as stored before loading, the next two as they stand at
// OK. Deletions depend on the change between them, not on the final state alone: time control off
// at both ends deletes nothing of its own.
void TestParameterLogic::accept_data()
{
    QTest::addColumn<bool>("multiAtOpening");
    QTest::addColumn<bool>("timeAtOpening");
    QTest::addColumn<bool>("multi");
    QTest::addColumn<bool>("time");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("queued");

    const QStringList all = AuthorizationTables;
    // Both controllers get action 2 when authorizations were deleted; the rows that delete nothing
    // expect an empty queue.
    const QStringList keyTables{QStringLiteral("Z1:2"), QStringLiteral("Z2:2")};
    QStringList withoutShifts = all;
    withoutShifts.removeAll(QStringLiteral("tblareapersshift"));
    withoutShifts.removeAll(QStringLiteral("tblgatepersshift"));

    QTest::newRow("nothing changed") << false << true << false << true << QVariant() << true << all << QStringList();
    // Time control going from on to off empties just the two shift tables, so five of the seven
    // keep their row. No question is asked for it.
    QTest::newRow("time control off") << false << true << false << false << QVariant() << true << withoutShifts << keyTables;
    QTest::newRow("time control on") << false << false << false << true << QVariant() << true << all << QStringList();
    QTest::newRow("multi off, Yes") << true << false << false << false << QVariant(true) << true << QStringList() << keyTables;
    // No cancels the whole OK: the dialog stays open, the tables keep their rows and nothing is
    // queued.
    QTest::newRow("multi off, No") << true << false << false << false << QVariant(false) << false << all << QStringList();
    QTest::newRow("multi stays on") << true << false << true << false << QVariant() << true << all << QStringList();
}

void TestParameterLogic::accept()
{
    QFETCH(bool, multiAtOpening);
    QFETCH(bool, timeAtOpening);
    QFETCH(bool, multi);
    QFETCH(bool, time);
    QFETCH(QVariant, answer);
    QFETCH(bool, close);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, queued);
    QVERIFY(UpgradeDatabase()); // the area and group tables
    for (const QString& sql : AuthorizationRows)
        m_db->exec(sql);
    // The switches must be stored before Load, because the state found there is what Accept
    // compares the edited values with.
    SetDefaultBool(QStringLiteral("UseMulti"), multiAtOpening);
    SetDefaultBool(QStringLiteral("TimeControl"), timeAtOpening);
    TParameterLogic logic;
    logic.Load();
    // Works on a copy of the opened values, as the form would, so fields that are not touched go
    // back to Accept unchanged.
    TParameterValues edited = logic.Opened();
    edited.useMulti = multi;
    edited.timeControl = time;
    if (answer.isValid())
        m_ui->pushAnswer(answer);
    QCOMPARE(logic.Accept(edited).close, close);
    // Accept asks a question of its own, with a text different from the one shown when the box is
    // switched. It comes even though MultipleMembershipChanged was not called here.
    QCOMPARE(m_ui->texts(QStringLiteral("question")),
             answer.isValid() ? QStringList{QStringLiteral("Sie haben Mehrfachverknüpfung abgewählt. Sollen alle "
                                                           "Verknüpfungen jetzt unwiederbringlich gelöscht werden?")}
                              : QStringList());
    QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
    QCOMPARE(filledTables(), remaining);
    QCOMPARE(todos(), queued);
    // After a refused OK the value from opening must still be stored; after a successful one, the
    // edited value.
    QCOMPARE(stored(QStringLiteral("UseMulti")), BoolToJaNein(close ? multi : multiAtOpening));
    QCOMPARE(stored(QStringLiteral("TimeControl")), BoolToJaNein(close ? time : timeAtOpening));
}

void TestParameterLogic::failedDeletionRollsBackAndStaysOpen()
{
    // The last table is missing: the deletions before it are rolled back.
    QVERIFY(UpgradeDatabase());
    // The rows go in before the drop, since the last insert needs tblpgrouppers to exist.
    for (const QString& sql : AuthorizationRows)
        m_db->exec(sql);
    m_db->exec(QStringLiteral("drop table tblpgrouppers"));
    SetDefaultBool(QStringLiteral("UseMulti"), true);
    TParameterLogic logic;
    logic.Load();
    TParameterValues edited = logic.Opened();
    edited.useMulti = false;
    // An ordinary value changed in the same OK. It must not be stored either when the deletion
    // fails, which the last check shows with the default 3.
    edited.retryCount = 9;
    m_ui->pushAnswer(true);
    QVERIFY(!logic.Accept(edited).close);
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    // Only the first line, up to the break, is compared; the text after it is left open.
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Kann Verknüpfunen nicht löschen!\r")), qPrintable(warnings.first()));
    QStringList withoutGroups = AuthorizationTables;
    // Removes tblpgrouppers, which no longer exists and could not be queried. The six tables left
    // must all still hold their row.
    withoutGroups.removeLast();
    QCOMPARE(filledTables(withoutGroups), withoutGroups);
    QVERIFY(todos().isEmpty());
    QCOMPARE(stored(QStringLiteral("UseMulti")), BoolToJaNein(true));
    QCOMPARE(stored(QStringLiteral("RetryCount")), QStringLiteral("3"));
}

// The tree has to be rebuilt when networking, areas or time control change. The last row alters
// five other fields in one OK and must not ask for a rebuild.
void TestParameterLogic::acceptStoresValuesAndReportsRebuild_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("rebuild");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("networking") << "net" << true;
    QTest::newRow("areas") << "area" << true;
    QTest::newRow("time control") << "time" << true;
    QTest::newRow("backup, serial port, retries, modem") << "other" << false;
}

void TestParameterLogic::acceptStoresValuesAndReportsRebuild()
{
    QFETCH(QString, change);
    QFETCH(bool, rebuild);
    TParameterLogic logic;
    logic.Load();
    TParameterValues edited = logic.Opened();
    if (change == QLatin1String("net"))
        edited.networkAllowed = false;
    else if (change == QLatin1String("area"))
        edited.useArea = true;
    else if (change == QLatin1String("time"))
        edited.timeControl = true;
    else if (change == QLatin1String("other")) {
        edited.autoBck = false;
        edited.serialPort = QStringLiteral("COM3:");
        edited.retryCount = 100;
        edited.modemPort = 12345;
        edited.modemName = QStringLiteral("/dev/ttyACM0");
    }
    const auto result = logic.Accept(edited);
    QVERIFY(result.close);
    QCOMPARE(result.rebuildTree, rebuild);
    // Read back from the database and not from the logic, so each value has made the way through
    // its stored text. Comparing all fields in each row also shows that changing one leaves the
    // others alone.
    const TParameterValues now = LoadParameters();
    QCOMPARE(now.networkAllowed, edited.networkAllowed);
    QCOMPARE(now.useArea, edited.useArea);
    QCOMPARE(now.timeControl, edited.timeControl);
    QCOMPARE(now.autoBck, edited.autoBck);
    QCOMPARE(now.serialPort, edited.serialPort);
    QCOMPARE(now.retryCount, edited.retryCount);
    QCOMPARE(now.modemPort, edited.modemPort);
    QCOMPARE(now.modemName, edited.modemName);
    // Switching time control on queues nothing, in line with the accept test, where only switching
    // it off does.
    QVERIFY(todos().isEmpty());
}

void TestParameterLogic::autoDeleteFields()
{
    // A stored presence age is shown on its own, whatever the protocol age is.
    SetDefaultInt(QStringLiteral("AutoDel1"), 30);
    TParameterLogic logic;
    logic.Load();
    // A stored -1 means switched off and is shown as an unchecked box with 0 days; 30 is shown as
    // checked with 30 days.
    const TAutoDeleteField protocol = AutoDeleteField(logic.Opened().autoDel);
    const TAutoDeleteField presence = AutoDeleteField(logic.Opened().autoDel1);
    QVERIFY(!protocol.checked);
    QCOMPARE(protocol.days, 0);
    QVERIFY(presence.checked);
    QCOMPARE(presence.days, 30);
    // 0 days with the box checked is a value of its own and is stored as 0, distinct from the -1
    // of an unchecked box.
    QCOMPARE(AutoDeleteStored({true, 0}), 0);

    // Both boxes off store −1 for both keys.
    TParameterValues edited = logic.Opened();
    edited.autoDel = AutoDeleteStored({false, 0});
    edited.autoDel1 = AutoDeleteStored({false, 0});
    QVERIFY(logic.Accept(edited).close);
    QCOMPARE(stored(QStringLiteral("AutoDel")), QStringLiteral("-1"));
    QCOMPARE(stored(QStringLiteral("AutoDel1")), QStringLiteral("-1"));
}

void TestParameterLogic::newPlantPasswordQueuesForEveryController()
{
    TParameterLogic logic;
    logic.Load();
    // Takes effect at once, without Accept: action 4 is queued for both controllers and an
    // information is shown, but no question is asked.
    QVERIFY(logic.NewPlantPassword());
    QCOMPARE(todos(), QStringList({QStringLiteral("Z1:4"), QStringLiteral("Z2:4")}));
    QCOMPARE(m_ui->texts(QStringLiteral("information")), QStringList{QStringLiteral("neues Anlagenpasswort wird angelegt")});
}

void TestParameterLogic::signalling()
{
    // Only the command files are offered; a choice's file is found ignoring case.
    QDir program(m_programDir.path());
    QVERIFY(program.mkpath(QStringLiteral("signal")));
    // Two names fit the pattern cmd[...].cfg, one of them in capitals. The other two must be left
    // out: one has no brackets, the other has them but a different start and extension.
    for (const char* name : {"cmd[standard].cfg", "CMD[Laut].CFG", "readme.txt", "alt[leise].txt"}) {
        QFile f(program.filePath(QStringLiteral("signal/") + QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(SignallingChoices(), QStringList({QStringLiteral("Laut"), QStringLiteral("standard")}));
    // The choice is the text between the brackets, with or without the folder in front.
    QCOMPARE(SignallingChoiceOf(QStringLiteral("signal\\cmd[Laut].cfg")), QStringLiteral("Laut"));
    QCOMPARE(SignallingChoiceOf(QStringLiteral("cmd[standard].cfg")), QStringLiteral("standard"));
    // The file on disk is CMD[Laut].CFG, yet the stored value uses the lower-case pattern with a
    // backslash and not the name as found. For "leise" there is no command file, so the value is
    // empty.
    QCOMPARE(SignallingStoredValue(QStringLiteral("Laut")), QStringLiteral("signal\\cmd[Laut].cfg"));
    QCOMPARE(SignallingStoredValue(QStringLiteral("leise")), QString());

    const QString question = QStringLiteral("Die Änderung der Signalisierung zieht eine Neukonfiguration aller "
                                            "Steuerungen nach sich.|Wollen Sie die Signalisierung wirklich ändern?");
    TParameterLogic logic;
    logic.Load();
    // No gives back the choice found at opening and stores nothing.
    m_ui->pushAnswer(false);
    // The value at opening is the default cmd[standard].cfg, hence "standard". It keeps its form
    // without the folder in the next check, which shows that it was not written again.
    QCOMPARE(logic.SignallingChanged(QStringLiteral("Laut")), QStringLiteral("standard"));
    QCOMPARE(stored(QStringLiteral("Signal")), QStringLiteral("cmd[standard].cfg"));
    QVERIFY(todos().isEmpty());
    // Yes queues the signalling once and stores at once, before any OK.
    m_ui->pushAnswer(true);
    QCOMPARE(logic.SignallingChanged(QStringLiteral("Laut")), QStringLiteral("Laut"));
    QCOMPARE(stored(QStringLiteral("Signal")), QStringLiteral("signal\\cmd[Laut].cfg"));
    QCOMPARE(todos(), QStringList({QStringLiteral("Z1:10"), QStringLiteral("Z2:10")}));
    // A later change asks no more.
    QCOMPARE(logic.SignallingChanged(QStringLiteral("standard")), QStringLiteral("standard"));
    // No answer was pushed for this third change, and it is stored directly. The value now carries
    // the folder, unlike the default it started from.
    QCOMPARE(stored(QStringLiteral("Signal")), QStringLiteral("signal\\cmd[standard].cfg"));
    // Three changes but only two questions: the No did not count as consent, so the second change
    // asked again, and the Yes then covered the third.
    QCOMPARE(m_ui->texts(QStringLiteral("question")), QStringList({shown(question), shown(question)}));
}

void TestParameterLogic::modemChoices()
{
    TLineDevCaps a;
    a.PermanentLineId = 11;
    a.LineName = QStringLiteral("/dev/ttyUSB0");
    TLineDevCaps b;
    b.PermanentLineId = 0xFFFFFF00u; // beyond the signed range: kept as its 32 bits
    b.LineName = QStringLiteral("/dev/ttyACM0");
    // Neither a valid index nor -1, so the checks below prove that ModemChoices sets the value
    // itself.
    int selected = -2;
    // The stored id is a signed number: 0xFFFFFF00 becomes -256 and must still match the second
    // device by its 32 bits, giving index 1. That entry takes the stored name "Modem 2", while the
    // other keeps its line name.
    QList<TModemChoice> choices = ModemChoices({a, b}, static_cast<int>(0xFFFFFF00u), QStringLiteral("Modem 2"), selected);
    QCOMPARE(choices.size(), 2);
    QCOMPARE(selected, 1);
    QCOMPARE(choices[0].name, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(choices[1].name, QStringLiteral("Modem 2"));
    QCOMPARE(static_cast<quint32>(choices[1].lineId), 0xFFFFFF00u);
    choices = ModemChoices({a, b}, -1, QString(), selected);
    QCOMPARE(selected, -1);

    // The devices named in TAV_MODEMS, and a stored id beyond the signed range read back.
    qputenv("TAV_MODEMS", "/dev/ttyUSB0:/dev/ttyACM0");
    const QList<TLineDevCaps> installed = InstalledModems();
    // Removed straight after the call, so the variable does not reach anything that runs later.
    qunsetenv("TAV_MODEMS");
    QCOMPARE(installed.size(), 2);
    QCOMPARE(installed[1].LineName, QStringLiteral("/dev/ttyACM0"));
    // Uses the id that InstalledModems really returned, cast to int as the defaults store it, so
    // the whole way from device to stored key and back to the selection is covered.
    SetDefaultInt(QStringLiteral("ModemPort"), static_cast<int>(installed[1].PermanentLineId));
    SetDefault(QStringLiteral("ModemName"), QStringLiteral("Modem 2"));
    const TParameterValues v = LoadParameters();
    choices = ModemChoices(installed, v.modemPort, v.modemName, selected);
    QCOMPARE(selected, 1);
    QCOMPARE(choices[1].name, QStringLiteral("Modem 2"));
}

// Runs without a GUI application, which is enough because the logic is tested without its form and
// messages go to the scripted UI.
QTEST_GUILESS_MAIN(TestParameterLogic)
#include "tst_parameterlogic.moc"
