// The Access import window: it asks for the file as it becomes active, shows the import's
// messages, closes on Cancel, and through the navigation entry refuses a file that is no Access
// database without hanging; a screenshot of the messages.
#include "configuration/forms/accessimportdlg.h"
#include "configuration/forms/mainwindow.h"
#include "foundation/database.h"
#include "foundation/forms/navtree.h"
#include "foundation/navigation.h"
#include "foundation/rightshandler.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/configuration/accessrows.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace tav;
using namespace tav::test::accessrows;
using tav::test::ScopedTestDatabase;

namespace {
struct ImportRight : IRightsProvider {
    bool HasRight(const QString& name) const override { return name == QLatin1String("Import/Export"); }
};
struct NoPages : INavigationHost {
    void HideCurrentPage() override {}
    bool HasPage(const QString&) const override { return false; }
    void CreatePage(const QString&, bool, const QString&) override {}
    void ShowPage(const QString&) override {}
};
} // namespace

class TestAccessImportForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();

    void importsWhenActiveAndShowsTheMessages();
    void cancelClosesTheWindow();
    void navigationEntryRefusesAFileThatIsNoAccessDatabase();
    void readerThatHangsIsEndedAndTheWindowCloses();
    void hangingReadCancelled_data();
    void hangingReadCancelled();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestAccessImportForm::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestAccessImportForm::init()
{
    m_db->clearTables({"tblperson", "tblkey"});
}

void TestAccessImportForm::importsWhenActiveAndShowsTheMessages()
{
    auto source = std::make_unique<RowSource>();
    source->persons = {personRow("ANNA"), personRow(QString(33, u'L'))};
    source->keys = {keyRow("4660", "ANNA", 1), keyRow("4661", "OTTO", 1), keyRow("kaputt", "ANNA", 0)};
    ScopedScriptedUi ui;
    ui.pushAnswer(QStringLiteral("/alt/tavik.mdb"));
    Tfdbimp form(std::move(source));
    QCOMPARE(form.windowTitle(), QStringLiteral("Datenimport"));
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.Memo1->toPlainText().isEmpty(), 10000);
    QCOMPARE(form.Memo1->toPlainText().split(u'\n'),
             (QStringList{"Personen-ID " + QString(33, u'L') + " zu lang", "Person nicht gefunden OTTO",
                          "Kann Berechtigung zu Person ANNA nicht hinzufügen"}));
    QVERIFY(form.isVisible());
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblkey")), QStringList{"ANNA"});
    form.grab().save(QStringLiteral(TAV_BINARY_DIR "/accessimport-memo.png"));
}

void TestAccessImportForm::cancelClosesTheWindow()
{
    ScopedScriptedUi ui;
    ui.pushAnswer(QString());
    auto source = std::make_unique<RowSource>();
    source->persons = {personRow("ANNA")};
    Tfdbimp form(std::move(source));
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblperson")), QStringList{"0"});
}

void TestAccessImportForm::navigationEntryRefusesAFileThatIsNoAccessDatabase()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavik.mdb"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("Standard Jet DB? nein\n").repeated(500));
    }
    RegisterConfigurationNavigation();
    ImportRight rights;
    SetRightsProvider(&rights);
    NoPages host;
    TNavigation nav(host, NavigationSettings());
    ScopedScriptedUi ui;
    ui.pushAnswer(true); // "Wollen Sie die Daten jetzt importieren?"
    ui.pushAnswer(file);
    // The window closes by itself after the warning: the modal run returns.
    QCOMPARE(nav.ShowNavigationNode(33), NavOutcome::ActionRun);
    SetRightsProvider(nullptr);
    QVERIFY(ui.texts(QStringLiteral("question")).value(0).startsWith(QStringLiteral("Import von Daten aus dem Programm TavWin")));
    QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    warnings[0].replace(QChar(13), u'|');
    QVERIFY2(warnings[0].startsWith(QStringLiteral("Fehler beim Öffnen der Datenbank|") + file + u'|'), qPrintable(warnings[0]));
    ClearNavigationHandlers();
    ClearNavigationPages();
}

// A file on which the reader hangs: the reader is ended at its time limit, the window says why
// and closes, and nothing was imported.
void TestAccessImportForm::readerThatHangsIsEndedAndTheWindowCloses()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavik.mdb"));
    QVERIFY(test::WriteTestFile(file, "Jet"));
    qputenv("TAV_READER_STANDIN", "sleep");
    auto unset = qScopeGuard([] { qunsetenv("TAV_READER_STANDIN"); });
    TAccessReaderLimits limits;
    limits.wallSeconds = 2;
    ScopedScriptedUi ui;
    ui.pushAnswer(file);
    Tfdbimp form(MakeAccessFileSource(test::BinaryFolder() + QStringLiteral("/accessreaderstandin"), limits));
    // The window's thread keeps running while the reader hangs.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks += form.BCancel->isVisible() ? 1 : 0; });
    ticker.start(50);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    warnings[0].replace(QChar(13), u'|');
    QCOMPARE(warnings[0], QStringLiteral("Fehler beim Öffnen der Datenbank|") + file +
                              QStringLiteral("|Das Lesen der Datei dauerte länger als 2 Sekunden"));
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblperson")), QStringList{"0"});
}

// A file on which the reader hangs, read with a long time limit: "Abbrechen" or closing the
// window ends the read at once, the window closes, and nothing was imported. A file whose open
// blocks (a pipe named like the database, as a share that does not answer) holds only the reader.
void TestAccessImportForm::hangingReadCancelled_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<bool>("openBlocks"); // the real reader on a pipe; else the stand-in sleeps
    QTest::newRow("Abbrechen") << true << false;
    QTest::newRow("window closed") << false << false;
    QTest::newRow("open blocks, Abbrechen") << true << true;
    QTest::newRow("open blocks, window closed") << false << true;
}

void TestAccessImportForm::hangingReadCancelled()
{
    QFETCH(bool, byButton);
    QFETCH(bool, openBlocks);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavik.mdb"));
    if (openBlocks)
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        QVERIFY(test::WriteTestFile(file, "Jet"));
    qputenv("TAV_READER_STANDIN", "sleep");
    auto unset = qScopeGuard([] { qunsetenv("TAV_READER_STANDIN"); });
    m_db->exec(QStringLiteral("insert into tblperson (persid, lastname) values ('X', 'X')"));
    TAccessReaderLimits limits;
    limits.wallSeconds = 600;
    ScopedScriptedUi ui;
    ui.pushAnswer(file);
    Tfdbimp form(MakeAccessFileSource(openBlocks ? QString() : test::BinaryFolder() + QStringLiteral("/accessreaderstandin"), limits));
    QElapsedTimer sinceAction;
    // The window's thread runs on while the reader hangs: the operator's action arrives there.
    QString step;
    QTimer operatorAction;
    QObject::connect(&operatorAction, &QTimer::timeout, [&] {
        if (!form.BCancel->isVisible())
            return;
        operatorAction.stop();
        step = form.LStep->text();
        form.grab().save(QStringLiteral(TAV_BINARY_DIR "/accessimport-reading.png"));
        sinceAction.start();
        if (byButton)
            QTest::mouseClick(form.BCancel, Qt::LeftButton);
        else
            form.reject();
    });
    operatorAction.start(50);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
    qInfo("closed %lld ms after the operator's action", sinceAction.elapsed());
    QCOMPARE(step, QStringLiteral("Datei wird geöffnet …"));
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{});
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{"Der Import wurde abgebrochen; es wurde nichts gespeichert."});
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblperson")), QStringList{"X"});
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
}

QTEST_MAIN(TestAccessImportForm)
#include "tst_accessimport_form.moc"
