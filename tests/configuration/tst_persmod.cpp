// The person plug-in run with the stand-in persmod.so in a temporary current folder: what the
// plug-in sees, what it changes, the log imperr.txt and what the person editor then allows.
#include "configuration/forms/persondlg.h"
#include "configuration/persmod.h"
#include "configuration/persons.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/platform/uiservices.h"
#include "foundation/transferlog.h"
#include "foundation/upgrade.h"
#include "tests/support/recordingviewer.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::RecordingViewer;
using tav::test::ScopedTestDatabase;

namespace {

// A file that cannot be opened gives an empty list. A final line break yields an additional empty
// string at the end, so "a\n" becomes "a" and "", which the comparison of the log has to include.
QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

} // namespace

// Unlike the folder and the scripted UI, the database is created once for all tests, so init has
// to clear the tables that they fill.
class TestPersmod : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void noPluginAllowsEveryEdit();
    void pluginWithoutModifiersLocksPersons();
    void refusalsAreLoggedAndAcceptedChangesCommitted();
    void initFailing();
    void olderEntryPoints();

private:
    // Copies the stand-in variant as persmod.so into the current folder and writes the script.
    void install(const QString& variant, const QStringList& script);
    // The pattern "." keeps lines with at least one character. Without it the empty piece after
    // the final line break would be last, and the checks for "Exit" would fail.
    QStringList calls() const { return fileLines(m_dir->filePath(QStringLiteral("calls.log"))).filter(QRegularExpression(QStringLiteral("."))); }
    QString logFile() const { return QDir(GetLogDir()).filePath(PersonPluginLogName); }

    QTemporaryDir m_iniDir;
    QString m_oldCurrent;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    RecordingViewer m_viewer;
};

void TestPersmod::initTestCase()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    m_oldCurrent = QDir::currentPath();
    TPersonEditorServices services;
    services.managedByPlugin = QueryPluginRights;
    // Connects the person editor with the plug-in: the dialog asks QueryPluginRights whether
    // persons are managed elsewhere.
    SetPersonEditorServices(services);
    SetTextViewer(&m_viewer);
}

void TestPersmod::cleanupTestCase()
{
    // The viewer is a member of this object, so the global pointer to it is withdrawn before the
    // object goes.
    SetTextViewer(nullptr);
    SetPersonEditorServices({});
    QDir::setCurrent(m_oldCurrent);
    QFile::remove(QDir(GetAppDir()).filePath(PersonPluginIniName));
    m_db.reset();
    ResetCommandLine();
}

void TestPersmod::init()
{
    m_db->clearTables({"tblperson", "tblkey", "tbltodo", "tblpgroup", "tblpgrouppers", "tblgatepers"});
    // Gives P1 a gate at controller Z1. This is where the single queued "Z1|2" comes from once the
    // plug-in adds keys for P1.
    m_db->exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'P1')"));
    m_dir = std::make_unique<QTemporaryDir>();
    // The plug-in is looked for in the current folder, so a new empty one means that no plug-in is
    // installed until install() copies it there.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    qputenv("TAV_PLUGIN_LOG", m_dir->filePath(QStringLiteral("calls.log")).toLocal8Bit());
    qputenv("TAV_PERSMOD_SCRIPT", m_dir->filePath(QStringLiteral("script.txt")).toLocal8Bit());
    m_viewer.shown.clear();
    m_ui = std::make_unique<ScopedScriptedUi>();
}

void TestPersmod::cleanup()
{
    m_ui.reset();
    // The current folder is left before it is deleted with m_dir, so the process does not stay in
    // a directory that is gone.
    QDir::setCurrent(m_oldCurrent);
    m_dir.reset();
}

void TestPersmod::install(const QString& variant, const QStringList& script)
{
    const QString bin = qEnvironmentVariable("TAV_BIN", QCoreApplication::applicationDirPath()) + QStringLiteral("/persmod/");
    // QFile::copy does not overwrite an existing file; this works because each test starts with a
    // new folder.
    QVERIFY2(QFile::copy(bin + variant, m_dir->filePath(PersonPluginFileName)), qPrintable(bin + variant));
    QFile f(m_dir->filePath(QStringLiteral("script.txt")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(script.join(QLatin1Char('\n')).toUtf8() + '\n');
}

void TestPersmod::noPluginAllowsEveryEdit()
{
    // A missing plug-in counts as success, not as an error.
    QVERIFY(RunPersonModifierPlugin());
    QVERIFY(m_viewer.shown.isEmpty());
    QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
    Tfpersondlg dlg;
    dlg.show();
    QVERIFY(dlg.BtnNew->isEnabled());
    QVERIFY(m_ui->texts(QStringLiteral("information")).isEmpty());
}

void TestPersmod::pluginWithoutModifiersLocksPersons()
{
    install(QStringLiteral("persmod_min_stub.so"), {});
    QVERIFY(RunPersonModifierPlugin());
    QVERIFY(m_viewer.shown.isEmpty());
    QCOMPARE(calls().first().left(7), QStringLiteral("Init 1 "));
    {
        // The inner block ends the dialog before its message is checked.
        Tfpersondlg dlg;
        dlg.show();
        QVERIFY(!dlg.BtnNew->isEnabled());
    }
    QCOMPARE(m_ui->texts(QStringLiteral("information")), QStringList{QStringLiteral("Personen werden von einem Fremdprogramm verwaltet")});
}

void TestPersmod::refusalsAreLoggedAndAcceptedChangesCommitted()
{
    m_db->exec(QStringLiteral("insert into tblpgroup (pgroupid) values ('G1')"));
    // One script mixes accepted and refused calls. The unknown group GX is logged, yet P1 is still
    // added, only without a group. K2 is refused because P1 already has K1, while C1 with its 1 in
    // the next-to-last field goes in.
    install(QStringLiteral("persmod_ext_stub.so"),
            {"name Personalsystem", "AddPerson GX|P1|Jörg|Müller|Bem|45000.5|46000", "AddPerson G1|P2|A|B||0|0",
             "AddKey P1|K1|RAW|0|0", "AddKey P1|K2||0|0", "AddKey P1|C1||1|0"});
    // One refusal is enough for the result false, although the accepted changes stay in the
    // database.
    QVERIFY(!RunPersonModifierPlugin());
    const QString rule(86, QLatin1Char('*'));
    const QStringList lines = fileLines(logFile());
    QVERIFY2(lines.value(0).startsWith(QStringLiteral("Personalsystem          Datum/Zeit : ")), qPrintable(lines.value(0)));
    // The first line is left out because it holds the current date and time. An entry is a rule, a
    // heading, the reason, a rule and an empty line; the last empty string comes from the final
    // line break.
    QCOMPARE(lines.mid(1), (QStringList{rule, "Person \"P1\" hinzufügen:", "Personengruppe GX existiert nicht", rule, "", rule,
                                        "Berechtigung für \"P1\" hinzufügen:", "Es kann keine weitere Berechtigung angelegt werden", rule,
                                        "", ""}));
    QCOMPARE(m_viewer.shown.size(), 1);
    QCOMPARE(m_viewer.shown.first().value(1), rule);
    // Dates arrive as days since 30.12.1899 with the time as a fraction: 45000.5 is noon on
    // 15.03.2023, and 0 is the start of the count itself.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, firstname, lastname, entrydate from tblperson order by persid")),
             (QStringList{"P1|Jörg|Müller|15.03.2023 12:00:00", "P2|A|B|30.12.1899 00:00:00"}));
    QCOMPARE(m_db->rows(QStringLiteral("select persid, pgroupid from tblpgrouppers")), QStringList{"P2|G1"});
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, originalkey, validnr from tblkey order by keynr")),
             (QStringList{"C1||1", "K1|RAW|1"}));
    // Two keys were accepted for P1, but the controller gets its work only once.
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z1|2"});
    const QStringList c = calls();
    QVERIFY(c.contains(QStringLiteral("AddKey P1|K2||0|0 -> 0")));
    QVERIFY(c.contains(QStringLiteral("AddPerson GX|P1|Jörg|Müller|Bem|45000.5|46000 -> 1")));
    QCOMPARE(c.last(), QStringLiteral("Exit"));
}

void TestPersmod::initFailing()
{
    // "Init 0" makes the plug-in report a failed start. The AddPerson after it must have no
    // effect, but Exit is still called.
    install(QStringLiteral("persmod_ext_stub.so"), {"Init 0", "AddPerson |P1|A|B||0|0"});
    QVERIFY(!RunPersonModifierPlugin());
    QCOMPARE(fileLines(logFile()).value(2), QStringLiteral("Initalisierung fehlgeschlagen"));
    QVERIFY(m_db->rows(QStringLiteral("select persid from tblperson")).isEmpty());
    QCOMPARE(calls().last(), QStringLiteral("Exit"));
}

void TestPersmod::olderEntryPoints()
{
    // These entry points bring less across: both dates end up as day 0 instead of 45000, and the
    // original key RAW stays empty. The group NoGroup does not exist, yet it leads to no refusal,
    // unlike GX above.
    install(QStringLiteral("persmod_old_stub.so"), {"AddPerson NoGroup|P1|A|B||45000|45000", "AddKey P1|K1|RAW|0|0"});
    QVERIFY(RunPersonModifierPlugin());
    QVERIFY(m_viewer.shown.isEmpty());
    QCOMPARE(m_db->rows(QStringLiteral("select persid, entrydate, exitdate from tblperson")),
             QStringList{"P1|30.12.1899 00:00:00|30.12.1899 00:00:00"});
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, originalkey, validnr from tblkey")), QStringList{"K1||1"});
    // persmod.ini as the plug-in found it in the program folder.
    const QString init = calls().filter(QStringLiteral("Init ")).value(0);
    // The call log holds the ini file in one line, with ";" between its lines.
    QVERIFY2(init.startsWith(QStringLiteral("Init 1 ini [Database];Server=")), qPrintable(init));
    QVERIFY2(init.contains(QStringLiteral(";Databasename=") + ClientDatabase->DatabaseName), qPrintable(init));
}

// Needs the full application and not the GUI-less one, because the tests open the person dialog.
QTEST_MAIN(TestPersmod)
#include "tst_persmod.moc"
