// Message templates, the message boxes, the trace line and the event-log helpers in the three
// program modes.
#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

namespace {
// The line break expected inside message texts is a lone carriage return, code 13, without a line
// feed. The expected values below are joined with it.
const QString CR = QString(QChar(13));

// Joins source and message with a slash, so one string comparison checks both, as in
// "TavControl/Verbindung 5% verloren". The reports pile up until init clears them.
class RecordingReporter : public IErrorReporter {
public:
    void reportError(const QString& source, const QString& message) override { reports << source + "/" + message; }
    QStringList reports;
};
} // namespace

class TestMessages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void expandMessage_data();
    void expandMessage();
    void expandMessagePass_data();
    void expandMessagePass();

    void boxesTranslateAndExpand();
    void questionAnswers();
    void serviceTurnsBoxesIntoEvents();
    void debugTraceLine();
    void traceStamp_data();
    void traceStamp();
    void traceStampFollowsTheClock();
    void systemClockWithoutQDateTime();
    void logEventError();
    void logEventErrorInPassMode();
    void logEventInfoCutsLongTexts();

private:
    // Lives as long as the test object, so the folder exists while the program path and the
    // registry folders point into it.
    QTemporaryDir m_dir;
    // Registered by pointer before each test and taken out after it, so no test inherits the
    // reports of another.
    RecordingReporter m_reporter;
};

// The paths must be set before the translator is reset, because the table is looked for in the
// program folder. The comparison at the end stops the run here if the table was not picked up,
// instead of letting the translation checks fail later for an unclear reason.
void TestMessages::initTestCase()
{
    // A program folder with an English table and a registry without a language key: the
    // translator loads Trans.EN.
    SetProgramFilePath(m_dir.filePath("TavTest"));
    SetRegistryFolders(m_dir.filePath("reg"), m_dir.filePath("reg"));
    QFile table(m_dir.filePath("Trans.EN"));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // The table holds bytes of code page 1252, one entry per line, with a semicolon between source
    // and translation. The third entry carries a bar and a percent sign on both sides, so a
    // translated text can still be expanded and broken into lines.
    table.write(ToCp1252("Warnung;Warning\n"
                         "Frage;Question\n"
                         "Tür % ist offen|Bitte schließen;Door % is open|Please close\n"));
    // Closing writes out what the file object still buffers; before that the translator could read
    // a partial table.
    table.close();
    SetCommandLine({});
    ResetTranslator();
    QCOMPARE(TranslateText("Warnung"), QStringLiteral("Warning"));
}

// Takes back the process-wide settings of initTestCase, as the folder they refer to goes away with
// this object.
void TestMessages::cleanupTestCase()
{
    ResetTranslator();
    ResetCommandLine();
    SetRegistryFolders(QString(), QString());
    SetProgramFilePath(QString());
}

// Qt Test runs this before every test function and before each of its data rows.
void TestMessages::init()
{
    SetErrorReporter(&m_reporter);
    m_reporter.reports.clear();
}

// Runs also after a failed check, which leaves its test function early. Mode, reporter, clock and
// locale are therefore put back here and not at the end of the tests that change them.
void TestMessages::cleanup()
{
    SetMessageMode(MessageMode::Desktop);
    SetErrorReporter(nullptr);
    SetClock({});
    QLocale::setDefault(QLocale::system());
}

void TestMessages::expandMessage_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("useCR");
    QTest::addColumn<QString>("expected");
    // Placeholders take the arguments from left to right: the first percent sign becomes a, the
    // bar of the template becomes the line break, the second percent sign becomes b.
    QTest::newRow("two arguments, line break") << "Fehler %|%"
                                               << "a|b" << true << "Fehler a" + CR + "b";
    QTest::newRow("bar as blank without CR") << "Fehler %|%"
                                             << "a|b" << false << "Fehler a b";
    // An inserted argument is not searched again. If it were, the percent sign of "x%" would take
    // the y and the second placeholder would stay empty.
    QTest::newRow("percent in argument stays") << "% %"
                                               << "x%|y" << true << "x% y";
    QTest::newRow("percent sign argument alone") << "Wert: %"
                                                 << "%" << true << "Wert: %";
    // Placeholders that find no argument become empty: a fills the first one and the two hyphens
    // remain.
    QTest::newRow("too few arguments") << "%-%-%"
                                       << "a" << true << "a--";
    QTest::newRow("no arguments") << "Tor % offen"
                                  << "" << true << "Tor  offen";
    // Arguments beyond the last placeholder are dropped.
    QTest::newRow("too many arguments") << "nur %"
                                        << "a|b|c" << true << "nur a";
    // Two bars in a row make an empty argument that keeps its place, so c still goes to the third
    // placeholder and does not move up to the second.
    QTest::newRow("empty middle argument") << "[%][%][%]"
                                           << "a||c" << true << "[a][][c]";
    // A percent sign in the template counts as a placeholder even when no arguments come with it,
    // so "100%" turns into "100".
    QTest::newRow("exception text as template") << "100% falsch|Zeile 2"
                                                << "" << true << "100 falsch" + CR + "Zeile 2";
    QTest::newRow("adjacent placeholders") << "%%"
                                           << "1|2" << true << "12";
    QTest::newRow("no placeholder") << "Fertig."
                                    << "a" << true << "Fertig.";
}

void TestMessages::expandMessage()
{
    QFETCH(QString, templ);
    QFETCH(QString, args);
    QFETCH(bool, useCR);
    QFETCH(QString, expected);
    QCOMPARE(ExpandMessage(templ, args, useCR), expected);
}

// The pass variant differs from ExpandMessage in two points shown here: a double percent sign
// stands for a literal one, and a bar stays a bar when no line break is wanted.
void TestMessages::expandMessagePass_data()
{
    QTest::addColumn<QString>("templ");
    QTest::addColumn<QString>("args");
    QTest::addColumn<bool>("useCR");
    QTest::addColumn<QString>("expected");
    QTest::newRow("percent in argument stays") << "% %"
                                               << "x%|y" << true << "x% y";
    // The pair gives one percent sign and uses up no argument, so 5 is still there for the last
    // placeholder.
    QTest::newRow("double percent is literal") << "100%% von %"
                                               << "5" << true << "100% von 5";
    QTest::newRow("bar with CR") << "a|b"
                                 << "" << true << "a" + CR + "b";
    QTest::newRow("bar kept without CR") << "a|b"
                                         << "" << false << "a|b";
    QTest::newRow("too few arguments") << "%/%"
                                       << "a" << true << "a/";
    QTest::newRow("trailing single percent") << "Rest %"
                                             << "" << true << "Rest ";
}

void TestMessages::expandMessagePass()
{
    QFETCH(QString, templ);
    QFETCH(QString, args);
    QFETCH(bool, useCR);
    QFETCH(QString, expected);
    QCOMPARE(ExpandMessagePass(templ, args, useCR), expected);
}

void TestMessages::boxesTranslateAndExpand()
{
    ScopedScriptedUi ui;
    ShowWarning("Tür % ist offen|Bitte schließen", "3");
    // This text has no entry in the table, so it stays German and is still expanded.
    ShowInfo("Nicht übersetzt %", "x");
    QCOMPARE(ui.shown().size(), 2);
    QCOMPARE(ui.shown()[0].kind, QStringLiteral("warning"));
    QCOMPARE(ui.shown()[0].caption, QStringLiteral("Warning"));
    // Translated first, then expanded: the argument lands in the English text.
    QCOMPARE(ui.shown()[0].text, "Door 3 is open" + CR + "Please close");
    QCOMPARE(ui.shown()[1].kind, QStringLiteral("information"));
    QCOMPARE(ui.shown()[1].caption, QStringLiteral("Information"));
    QCOMPARE(ui.shown()[1].text, QStringLiteral("Nicht übersetzt x"));
}

void TestMessages::questionAnswers()
{
    // Boxes are recorded here and not shown; questions take the pushed answers in the order they
    // were pushed.
    ScopedScriptedUi ui;
    ui.pushAnswer(true);
    ui.pushAnswer(false);
    QVERIFY(AskQuestion("Löschen?|%", "Person 1"));
    QVERIFY(!AskQuestion("Löschen?|%", "Person 2"));
    QCOMPARE(ui.shown()[0].caption, QStringLiteral("Question"));
    QCOMPARE(ui.texts("question"), QStringList({"Löschen?" + CR + "Person 1", "Löschen?" + CR + "Person 2"}));
}

void TestMessages::serviceTurnsBoxesIntoEvents()
{
    SetMessageMode(MessageMode::Service);
    ScopedScriptedUi ui;
    // The pushed yes would come back from AskQuestion if it still reached the box, so the no below
    // shows that the box is bypassed.
    ui.pushAnswer(true);
    ScopedCapturingEventLog log;
    ShowWarning("Tür % ist offen|Bitte schließen", "7");
    ShowInfo("Gestartet");
    QVERIFY(!AskQuestion("Wirklich beenden?")); // nobody to ask: no
    QVERIFY(ui.shown().isEmpty());
    const auto entries = log.entries();
    // Three calls give three entries: the warning and the information both become Information
    // entries, while the question becomes an Error.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0].type, EventType::Information);
    QCOMPARE(entries[0].source, GetAppName());
    QCOMPARE(entries[0].message, "Door 7 is open" + CR + "Please close");
    QCOMPARE(entries[1].message, QStringLiteral("Gestartet"));
    QCOMPARE(entries[2].type, EventType::Error);
    QCOMPARE(entries[2].message, QStringLiteral("Question Eventlog"));
    // The error of the question also went to the reporter; the two information entries did not.
    QCOMPARE(m_reporter.reports, QStringList({GetAppName() + "/Question Eventlog"}));
}

void TestMessages::debugTraceLine()
{
    const QDateTime fixed(QDate(2024, 5, 17), QTime(8, 15, 30));
    SetClock([fixed] { return fixed; });
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString prefix = QStringLiteral("17.05.24 08:15:30 ");
    ScopedCapturingEventLog log;
    DebugTrace("Zeile 1|Zeile %", "2");
    // The stamp with its blank takes 18 characters, so 1982 of the 5000 letters fit into a line of
    // 2000.
    DebugTrace(QString(5000, QLatin1Char('x')));
    DebugTrace("Warnung"); // not translated
    const QStringList traces = log.traces();
    QCOMPARE(traces.size(), 3);
    QCOMPARE(traces[0], prefix + "Zeile 1" + CR + "Zeile 2");
    QCOMPARE(traces[1].size(), 2000);
    QVERIFY(traces[1].startsWith(prefix + "xxx"));
    QCOMPARE(traces[2], prefix + "Warnung");
    // A trace line leaves no entry in the event log.
    QVERIFY(log.entries().isEmpty());
}

void TestMessages::traceStamp_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("prefix");
    // The locale's short date, the time with seconds and without a time zone.
    QTest::newRow("German") << "de_DE" << "17.05.24 18:15:30 ";
    QTest::newRow("US English") << "en_US" << "5/17/24 6:15:30 PM ";
    QTest::newRow("British English") << "en_GB" << "17/05/2024 18:15:30 ";
    QTest::newRow("C") << "C" << "17 May 2024 18:15:30 ";
}

void TestMessages::traceStamp()
{
    QFETCH(QString, locale);
    QFETCH(QString, prefix);
    // The 999 milliseconds show that the stamp cuts the fraction off: it stays at second 30 and is
    // not rounded up to 31.
    const QDateTime fixed(QDate(2024, 5, 17), QTime(18, 15, 30, 999));
    SetClock([fixed] { return fixed; });
    QLocale::setDefault(QLocale(locale));
    ScopedCapturingEventLog log;
    DebugTrace("x");
    QCOMPARE(log.traces(), QStringList({prefix + "x"}));
}

// The stamp of a second is kept: lines within that second share it, the next second and the
// next day get their own.
void TestMessages::traceStampFollowsTheClock()
{
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    ScopedCapturingEventLog log;
    // The fourth time differs from the third in its day alone, which a kept stamp compared by time
    // of day would miss. The fifth goes back to the second of the first two, so the stamp must
    // also be right when the clock runs backwards.
    for (const QDateTime& at : {QDateTime(QDate(2024, 5, 17), QTime(18, 15, 30, 100)), QDateTime(QDate(2024, 5, 17), QTime(18, 15, 30, 900)),
                                QDateTime(QDate(2024, 5, 17), QTime(18, 15, 31, 0)), QDateTime(QDate(2024, 5, 18), QTime(18, 15, 31, 0)),
                                QDateTime(QDate(2024, 5, 17), QTime(18, 15, 30, 500))}) {
        // The time is captured by value because the clock stays installed after this pass of the
        // loop.
        SetClock([at] { return at; });
        DebugTrace("x");
    }
    QCOMPARE(log.traces(), QStringList({"17.05.24 18:15:30 x", "17.05.24 18:15:30 x", "17.05.24 18:15:31 x",
                                        "18.05.24 18:15:31 x", "17.05.24 18:15:30 x"}));
}

// Without a replaced clock the local date and time lie between two readings of the system
// clock, also across the seconds that pass while the loop runs.
void TestMessages::systemClockWithoutQDateTime()
{
    for (int i = 0; i < 2000; ++i) {
        const QDateTime before = QDateTime::currentDateTime();
        QDate date;
        QTime time;
        CurrentLocalDateTime(date, time);
        const QDateTime after = QDateTime::currentDateTime();
        const QDateTime now(date, time);
        // Both borders count as inside, since all three readings can fall into the same
        // millisecond.
        QVERIFY2(before <= now && now <= after, qPrintable(now.toString(Qt::ISODateWithMs)));
    }
}

void TestMessages::logEventError()
{
    ScopedCapturingEventLog log;
    // The percent sign must reach all outputs unchanged: outside pass mode the second argument is
    // a finished message and not a list of arguments.
    LogEventError("TavControl", "Verbindung 5% verloren");
    const auto entries = log.entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].type, EventType::Error);
    QCOMPARE(entries[0].source, QStringLiteral("TavControl"));
    QCOMPARE(entries[0].message, QStringLiteral("Verbindung 5% verloren"));
    QCOMPARE(log.traces().size(), 1);
    // Just the end is compared, as the clock is not replaced here and the stamp varies from run to
    // run.
    QVERIFY(log.traces()[0].endsWith(" LogEventError TavControl Verbindung 5% verloren"));
    QCOMPARE(m_reporter.reports, QStringList({"TavControl/Verbindung 5% verloren"}));

    SetErrorReporter(nullptr); // no service-keeper client: entry and trace only
    LogEventError("TavControl", "zweiter");
    QCOMPARE(log.entries().size(), 2);
}

// In pass mode the two arguments are a template and its arguments, so "Lesefehler %" and "Linie 2"
// join into one text. The trace then ends in that text without the function name, and the reporter
// set by init hears nothing.
void TestMessages::logEventErrorInPassMode()
{
    SetMessageMode(MessageMode::Pass);
    ScopedCapturingEventLog log;
    LogEventError("Lesefehler %", "Linie 2");
    QCOMPARE(log.entries().size(), 1);
    QVERIFY(log.traces()[0].endsWith(" Lesefehler Linie 2"));
    QVERIFY(m_reporter.reports.isEmpty());
}

// Source and message are each cut to 255 characters for the entry. The trace takes them whole: 300
// and 400 characters with a blank make 701, far below its own limit of 2000.
void TestMessages::logEventInfoCutsLongTexts()
{
    ScopedCapturingEventLog log;
    const QString longSource(300, QLatin1Char('s'));
    const QString longMessage(400, QLatin1Char('m'));
    LogEventInfo(longSource, longMessage);
    const auto entries = log.entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].type, EventType::Information);
    QCOMPARE(entries[0].source.size(), 255);
    QCOMPARE(entries[0].message.size(), 255);
    QVERIFY(log.traces()[0].endsWith(longSource + " " + longMessage));
    QVERIFY(m_reporter.reports.isEmpty());
}

// A core application is enough here, because the tests open no window and the boxes are scripted.
QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
