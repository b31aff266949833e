// The event protocol dialog and the page preview offscreen: from the fixture through the dialog
// to pages in the data folder and a printed page; choices that survive a warning box; the dialog
// lock and the collection lock; the month count written back; the preview's buttons and export.
// Screenshots and the printed page are left in the build folder.
#include "configuration/forms/protocoldlg.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/locks.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/processstart.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "tests/configuration/protocolfixture.h"
#include "tests/support/modal.h"
#include "tests/support/pdfpages.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <memory>

using namespace tav;
using tav::test::RecordingStarter;
using tav::test::ScopedTestDatabase;

namespace {


// mkpath creates missing parent folders too and accepts a folder that already exists. The path
// lies in the build tree and not in a temporary directory, so the pictures outlive the run.
QString shotDir()
{
    const QString dir = QStringLiteral(TAV_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The lines of a laid-out document that end inside a word ("Haupteinga|ng"), as "first|rest".
QStringList wordsBrokenInside(const QTextDocument& doc)
{
    // The inner loop stops before the last line of a block, because its end is the end of the text
    // and not a wrap. The layout must exist already, so the document has to be shown in its final
    // width first.
    QStringList broken;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        for (int i = 0; layout && i + 1 < layout->lineCount(); ++i) {
            // end is the index of the first character of the next line. With "Haupteingang"
            // wrapped after ten characters, end is 10, the neighbours are "a" at 9 and "n" at 10,
            // and the result is "Haupteinga|ng".
            const int end = layout->lineAt(i).textStart() + layout->lineAt(i).textLength();
            // A normal wrap has a space on one side of the break, and a break after "/" or "-" is
            // accepted as well. The range test on end comes first because the at() calls need
            // valid indexes.
            if (end > 0 && end < text.size() && !text.at(end - 1).isSpace() && !text.at(end).isSpace() &&
                text.at(end - 1) != QLatin1Char('/') && text.at(end - 1) != QLatin1Char('-'))
                broken << text.left(end) + QLatin1Char('|') + text.mid(end);
        }
    }
    return broken;
}

// Exactly the rows of these texts selected.
void selectRows(TLbox* list, const QStringList& texts)
{
    // Each row is set either way, so an earlier selection does not survive. A text that matches no
    // row is passed over silently, and the caller notices it only by what it compares later.
    for (int row = 0; row < list->Rows().RowCount(); ++row)
        list->Rows().SetRowSelected(row, texts.contains(list->GetRowText(row)));
}

} // namespace

// Qt Test runs initTestCase once and init and cleanup around each test slot. The database and the
// scripted message boxes are therefore new for each test, while the temporary directories and the
// process recorder are shared by all of them.
class TestProtocolDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogToPagesAndPrint();
    void choicesSurviveAWarning();
    void laterActivationRefreshesLists();
    void failedReadSaysSo();
    void dialogLockHeldElsewhere();
    void collectionLockHeld();
    void monthCountWrittenBack();
    void previewButtons();
    void previewOpensWithTheFirstPage();
    void overviewPageFollowsRight();

private:
    // Lives as long as the test object: init points the special folders at the same paths each
    // time, so files written there by one test are still present in the next.
    QTemporaryDir m_home;
    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    // SetProcessStarter gets the address of this member, so it must outlive its registration;
    // cleanup takes it out again.
    RecordingStarter m_starter;
};

void TestProtocolDlg::initTestCase()
{
    // Expected texts, names and date formats in the tests are German, so the locale must not
    // depend on the machine.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestProtocolDlg::init()
{
    SetSpecialFolder(SpecialFolder::AppData, m_home.filePath(QStringLiteral("appdata")));
    SetSpecialFolder(SpecialFolder::MyDocuments, m_home.filePath(QStringLiteral("docs")));
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    // A failed check in init keeps Qt Test from running the test slot, and the return here also
    // keeps the fixture from being filled into a database that could not be set up.
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    tav::test::FillProtocolFixture(*m_db);
    // A fixed time keeps results independent of the day of the run. It lies after the fixture's
    // last entry of 5 March.
    SetClock([] { return QDateTime(QDate(2026, 3, 31), QTime(14, 0)); });
    m_starter.started.clear();
    SetProcessStarter(&m_starter);
}

// Runs after a failed test as well. The hooks and handlers hold lambdas that capture local
// variables of the test by reference, so they must be gone before the next test could call them.
void TestProtocolDlg::cleanup()
{
    SetProtocolPreviewHook({});
    SetDocumentPrintHandler({});
    SetProcessStarter(nullptr);
    SetClock({});
    m_ui.reset();
    m_db.reset();
}

// ShowProtocolDialog blocks until dialog and preview are done, so the three callbacks are
// registered before it: the first operates the dialog, the preview hook reads the page and clicks
// Print, and that click calls the print handler. They store what they saw in locals, which are
// compared after the call.
void TestProtocolDlg::dialogToPagesAndPrint()
{
    // A remark of long words, as a narrow column would break them.
    m_db->exec(QStringLiteral("update tblperson set remark = 'Schichtleiter Haupteingang Verwaltungsgebaeude' where persid = 'P1'"));
    // What the dialog showed, compared after it closed (a failed comparison must not leave it open).
    QStringList seen;
    tav::test::OnModal<Tfprotokolldlg>([&](Tfprotokolldlg* dlg) {
        // Activation: "Steuerung" ticked with both controllers chosen, the span from the first to the last entry.
        seen << QString::number(dlg->cboxschloss->isChecked()) << QString::number(dlg->Selection().controllers.size())
             << dlg->CBoxSort->currentText()
             << dlg->EdVon->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"))
             << dlg->EdBis->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        // A real mouse click, so the box reacts as it does for an operator. Ticking it also adds
        // "Aktion" to the sort list, which is read back below.
        QTest::mouseClick(dlg->CBoxAktion, Qt::LeftButton);
        selectRows(dlg->LbAktion, {QStringLiteral("Zutritt"), QStringLiteral("Tür <&>")});
        selectRows(dlg->LbSteuerung, {QStringLiteral("Z1"), QStringLiteral("Z2")});
        // By line: the list refills, the sort name follows.
        const QList<QRadioButton*> radios = dlg->RgSteuerung->findChildren<QRadioButton*>();
        // Without this check a changed radio group would be indexed out of range while the modal
        // dialog is open. If it fails, the mode stays as it was and the comparison of the sort
        // names reports it.
        if (radios.size() == 2)
            radios[1]->click();
        // The click has replaced the rows, so the selection of "Z1" and "Z2" is void and the new
        // texts of controller and line have to be selected.
        selectRows(dlg->LbSteuerung, {QStringLiteral("Z1 Eingang Süd"), QStringLiteral("Z1 Tor <Nord> & Hof"),
                                      QStringLiteral("Z2 Café")});
        seen << dlg->CBoxSort->itemText(0) << dlg->CBoxSort->itemText(1);
        dlg->grab().save(shotDir() + QStringLiteral("/protokolldlg.png"));
        dlg->OKPanel->OKButton()->click();
    });
    QString printedPdf = shotDir() + QStringLiteral("/protocol_page_print.pdf");
    // "In PDF-Datei drucken" of the print dialog: a printer at its high resolution into a file.
    SetDocumentPrintHandler([&](const TReport& report) {
        // Stands in for the print dialog, which would block the test. Format, file name and page
        // setup are set before the report is printed, and any result of PrintReport other than 1
        // counts as failed.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printedPdf);
        TReport::SetupPage(printer);
        return PrintReport(report, printer) == 1 ? TDocumentPrint::Printed : TDocumentPrint::Failed;
    });
    int pagesShown = 0;
    QString previewText;
    QStringList brokenWords;
    SetProtocolPreviewHook([&](TUprintpreview& preview) {
        // An enabled Next button means at least one further page, so the value is 1 for a single
        // page and 2 for more. The test expects 1.
        pagesShown = 1 + (preview.BtnNext->isEnabled() ? 1 : 0);
        preview.show();
        // Line breaks depend on the width of the shown browser, so the window must be exposed
        // before its layout is read. A failure leaves just this lambda; previewText then stays
        // empty and the checks after the dialog fail too.
        QVERIFY(QTest::qWaitForWindowExposed(&preview));
        preview.grab().save(shotDir() + QStringLiteral("/printpreview.png"));
        previewText = preview.Browser->toPlainText();
        brokenWords = wordsBrokenInside(*preview.Browser->document());
        preview.BtnPrint->click();
    });
    QVERIFY(ShowProtocolDialog());
    // The first two values are the tick as "1" and the number of chosen controllers. The start is
    // compared to the millisecond, the end to the second. "Linie" in first place shows that the
    // sort entry "Steuerung" was renamed and kept its position ahead of "Aktion".
    QCOMPARE(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Steuerung"), QStringLiteral("01.03.2026 08:00:00.999"),
                                QStringLiteral("05.03.2026 12:00:00"), QStringLiteral("Linie"), QStringLiteral("Aktion")}));
    QCOMPARE(pagesShown, 1);
    // The name contains markup characters. It appears in the plain text only if the page escaped
    // them; otherwise the HTML parser would take <Nord> for a tag and drop it.
    QVERIFY2(previewText.contains(QStringLiteral("Tor <Nord> & Hof")), qPrintable(previewText));
    QVERIFY(previewText.contains(QStringLiteral("Jürgen Müller")));
    QCOMPARE(m_ui->texts(QStringLiteral("question")), QStringList{QStringLiteral("Wollen Sie die aktuellen Protokolle abholen?")});
    const QString page = JoinPath(GetDataDir(), QStringLiteral("print000.html"));
    QVERIFY(QFile::exists(page));
    QCOMPARE(brokenWords, QStringList());
    QCOMPARE(tav::test::PdfPageCount(printedPdf), 1);
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // The picture is for looking at; neither its absence nor the exit code affects the test.
    if (!pdftoppm.isEmpty())
        QProcess::execute(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("70"), printedPdf,
                                     shotDir() + QStringLiteral("/protocol_page_print")});
    // Readable: the title and every word of the table at about body size, the table across the
    // printable width (A4 with 15 mm margins), no word broken inside.
    const tav::test::PdfWords printed = tav::test::ReadPdfWords(printedPdf);
    // QSKIP leaves the function, so the layout checks and the lock query below run only where
    // pdftotext is available. Everything above has been compared by then.
    if (!printed.ok)
        QSKIP("pdftotext is not installed");
    // The first word belongs to the title, and each word that starts above its bottom edge counts
    // as title too. The others are joined into one rectangle that stands for the table.
    const qreal titleBottom = printed.words.first().box.bottom();
    QRectF table;
    QStringList badSizes;
    for (const tav::test::PdfWord& w : printed.words) {
        const bool title = w.box.top() < titleBottom;
        // Box heights are in points: 8 to 14 for the table and up to 20 for the title. Text scaled
        // wrongly for the printer's high resolution would fall outside these limits.
        if (w.box.height() < 8 || w.box.height() > (title ? 20 : 14))
            badSizes << QStringLiteral("%1 %2pt").arg(w.text).arg(w.box.height(), 0, 'f', 1);
        if (!title)
            table = table.isNull() ? w.box : table.united(w.box);
    }
    // PDF sizes are in points, 72 to the inch of 25.4 mm. On A4, 210 mm wide, 180 mm are
    // printable: the table must begin before 17 mm, end before 196 mm and be wider than 153 mm.
    const qreal mm = 72 / 25.4;
    const qreal printable = printed.pageSize.width() - 30 * mm;
    QVERIFY2(table.left() < 17 * mm && table.right() < printed.pageSize.width() - 14 * mm && table.width() > 0.85 * printable,
             qPrintable(QStringLiteral("table %1..%2 mm").arg(table.left() / mm).arg(table.right() / mm)));
    const QStringList printedWords = [&] {
        QStringList words;
        for (const tav::test::PdfWord& w : printed.words)
            words << w.text;
        return words;
    }();
    // A word broken across two lines would be read as two pieces and not be found whole. The last
    // one comes from the long remark set at the start.
    for (const QString& word : {QStringLiteral("Jürgen"), QStringLiteral("Müller"), QStringLiteral("Eingang"),
                                QStringLiteral("Süd"), QStringLiteral("Bemerkung"), QStringLiteral("Verwaltungsgebaeude")})
        QVERIFY2(printedWords.contains(word), qPrintable(word));
    // The lock is free again.
    QVERIFY(m_db->rows(QStringLiteral("select dialogname from tbllckdialog where dlglocked = 'T'")).isEmpty());
}

// The dialog is created directly and shown without a modal loop, so the test can act on it step by
// step and check that a refused OK leaves it open.
void TestProtocolDlg::choicesSurviveAWarning()
{
    Tfprotokolldlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY(dlg.cboxschloss->isChecked());
    dlg.CBoxZeit->setChecked(true);
    // The time is given as UTC here and in the comparison below. QDateTime compares instants, so a
    // local time of 09:00 would match only where the offset from UTC is zero.
    dlg.EdVon->setDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    selectRows(dlg.LbSteuerung, {QStringLiteral("Z2")});
    dlg.cboxschloss->setChecked(false); // clearing unselects and removes "Steuerung"
    dlg.CBoxAktion->setChecked(true);   // ticked without a selection
    QCOMPARE(dlg.CBoxSort->currentText(), QStringLiteral("Datum")); // ticking chooses the first entry
    dlg.OKPanel->OKButton()->click();
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("keine Aktion gewählt")});
    QVERIFY(dlg.isVisible());
    // The warning box activated the dialog again.
    dlg.hide();
    dlg.show();
    // Activation is what sets the first choices of a new dialog. The second call must not repeat
    // that, or "Steuerung" would be ticked again and the changed start time lost.
    dlg.Activate();
    QVERIFY(!dlg.cboxschloss->isChecked());
    QVERIFY(dlg.CBoxAktion->isChecked() && dlg.CBoxZeit->isChecked());
    QCOMPARE(dlg.EdVon->dateTime(), QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    QCOMPARE(dlg.CBoxSort->currentText(), QStringLiteral("Datum"));
    // Every box cleared: no sort order.
    dlg.CBoxAktion->setChecked(false);
    dlg.CBoxZeit->setChecked(false);
    QCOMPARE(dlg.CBoxSort->count(), 0);
    // Drops the first warning from the record, so the next comparison sees just what this click on
    // OK produces.
    m_ui->clear();
    dlg.OKPanel->OKButton()->click();
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("keine Sortierung angegeben")});
    QVERIFY(dlg.isVisible());
}

// Another window is active for a while (a fetch, another program): when the dialog is active
// again its lists show the new protocol entries, each once, and the operator's ticks, selections
// and span stay.
void TestProtocolDlg::laterActivationRefreshesLists()
{
    Tfprotokolldlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The dialog must be active once before it can lose and regain activation, which is the event
    // under test.
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.CBoxZeit->setChecked(true);
    const QDateTime von(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC); // the edits hold wall-clock times
    dlg.EdVon->setDateTime(von);
    dlg.CBoxAktion->setChecked(true);
    dlg.cboxperson->setChecked(true);
    // The selected entries are ones that will move down: "Z2" is in row 1 now and in row 2 once
    // "Z0" is inserted. A selection kept by row number instead of by text would end up on "Z1".
    selectRows(dlg.LbSteuerung, {QStringLiteral("Z2")});
    selectRows(dlg.LbAktion, {QStringLiteral("Zutritt")});
    selectRows(dlg.LbPerson, {QStringLiteral("Müller,Jürgen")});
    const QString sort = dlg.CBoxSort->currentText();

    // Meanwhile a controller sorting first delivers an action and a person sorting first.
    m_db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P0', 'Anna', 'Adam')"));
    // The entry is dated 6 March, after the end of the span at 5 March 12:00. A refresh that
    // recomputed the span would move the end, which is compared below.
    m_db->exec(QStringLiteral("insert into tblprotokoll (zelid, counter, datefield, persid, actionfield, linie, dummy) "
                              "values ('Z0', 1, '2026-03-06 07:00:00', 'P0', 'Abfrage', 0, 'F')"));
    QVERIFY(tav::test::ActivateAgain(dlg));

    auto rows = [](TLbox* list, bool selectedOnly) {
        QStringList texts;
        for (int row = 0; row < list->Rows().RowCount(); ++row)
            if (!selectedOnly || list->Rows().IsSelected(row))
                texts << list->GetRowText(row);
        return texts;
    };
    // Comparing the whole list also rules out doubled rows, which would appear if a refresh
    // appended to the old content.
    QCOMPARE(rows(dlg.LbSteuerung, false), (QStringList{QStringLiteral("Z0"), QStringLiteral("Z1"), QStringLiteral("Z2")}));
    QCOMPARE(rows(dlg.LbSteuerung, true), QStringList{QStringLiteral("Z2")});
    QCOMPARE(rows(dlg.LbAktion, false).first(), QStringLiteral("Abfrage"));
    QCOMPARE(rows(dlg.LbAktion, true), QStringList{QStringLiteral("Zutritt")});
    QCOMPARE(rows(dlg.LbPerson, false).first(), QStringLiteral("Adam,Anna"));
    QCOMPARE(rows(dlg.LbPerson, true), QStringList{QStringLiteral("Müller,Jürgen")});
    QVERIFY(dlg.CBoxZeit->isChecked() && dlg.CBoxAktion->isChecked() && dlg.cboxperson->isChecked());
    QVERIFY(dlg.cboxschloss->isChecked());
    QCOMPARE(dlg.EdVon->dateTime(), von);
    QCOMPARE(dlg.EdBis->dateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), QStringLiteral("05.03.2026 12:00:00"));
    QCOMPARE(dlg.CBoxSort->currentText(), sort);
    // The query takes the kept entries of the refreshed lists.
    const TProtocolSelection chosen = dlg.Selection();
    QCOMPARE(chosen.controllers.size(), 1);
    QCOMPARE(chosen.controllers.first().zelid, QStringLiteral("Z2"));
    // The list shows "Müller,Jürgen", but the selection hands the query the person's id, so the
    // link between row and id must survive the refresh as well.
    QCOMPARE(chosen.persons, QStringList{QStringLiteral("P1")});
    QCOMPARE(chosen.actions, QStringList{QStringLiteral("Zutritt")});
}

// The protocol cannot be read: a warning with the reason, the print line says so, only Cancel.
void TestProtocolDlg::failedReadSaysSo()
{
    // The table goes before the dialog exists, so its very first read fails. The next test gets a
    // new database, so nothing has to be restored.
    m_db->exec(QStringLiteral("drop table tblprotokoll"));
    Tfprotokolldlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    // One failed read gives one warning. The size is checked first because first() needs a
    // non-empty list.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(ReadFailedText) && warnings.first().contains(QStringLiteral("TBLPROTOKOLL")),
             qPrintable(warnings.first()));
    QCOMPARE(dlg.LPrintInfo->text(), ReadFailedText);
    QVERIFY(!dlg.OKPanel->EnableOK());
    QVERIFY(dlg.OKPanel->EnableKO());
}

// The row inserted here makes the lock belong to another computer. ShowProtocolDialog must then
// warn once and return false without opening the dialog or asking about a fetch.
void TestProtocolDlg::dialogLockHeldElsewhere()
{
    m_db->exec(QStringLiteral("insert into tbllckdialog (dialogname, dlglocked, computername) values ('Protokoll', 'T', 'ANDERER')"));
    bool dialogSeen = false;
    tav::test::OnModal<Tfprotokolldlg>([&](Tfprotokolldlg* dlg) {
        dialogSeen = true;
        // Should the dialog open after all, this closes it, so the test fails on dialogSeen
        // instead of hanging in the modal loop.
        dlg->reject();
    }, 2000);
    QVERIFY(!ShowProtocolDialog());
    QVERIFY(!dialogSeen);
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    // The row still names the other computer, so the refused attempt neither took over nor removed
    // its lock.
    QCOMPARE(m_db->rows(QStringLiteral("select computername from tbllckdialog where dialogname = 'Protokoll'")),
             QStringList{QStringLiteral("ANDERER")});
}

void TestProtocolDlg::collectionLockHeld()
{
    // A collector's lock: a transaction of its own that holds the row.
    tlock collector;
    QVERIFY(collector.Lock(tlock::Collect));
    {
        Tfprotokolldlg dlg;
        // While the collector holds the lock, no question is asked. The same call after Unlock
        // asks once, which shows that the lock alone made the difference.
        dlg.OfferFetch();
    }
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    collector.Unlock();
    {
        Tfprotokolldlg dlg;
        dlg.OfferFetch();
    }
    QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);
    // The probe was released before the question: a collector can take the lock now.
    QVERIFY(collector.Lock(tlock::Collect));
    collector.Unlock();
}

void TestProtocolDlg::monthCountWrittenBack()
{
    // Stored before the dialog is built, because the constructor reads it. The value -3 is shown
    // as 0, a step down stays at 0, and two steps up give the 2 that is found in the settings
    // after the dialog is destroyed at the end of the block.
    SetDefault(MonthCountKey, QStringLiteral("-3"));
    {
        Tfprotokolldlg dlg;
        QCOMPARE(dlg.SpMonate->value(), 0);
        dlg.SpMonate->stepDown();
        QCOMPARE(dlg.SpMonate->value(), 0);
        dlg.SpMonate->stepUp();
        dlg.SpMonate->stepUp();
    }
    QCOMPARE(GetDefault(MonthCountKey, QString()), QStringLiteral("2"));
}

void TestProtocolDlg::previewButtons()
{
    QTemporaryDir dir;
    QStringList pages;
    for (int i = 0; i < 3; ++i) {
        // Pads the number to three digits, giving print000.html to print002.html, the same naming
        // as the pages the program writes.
        const QString path = dir.filePath(QStringLiteral("print%1.html").arg(i, 3, 10, QLatin1Char('0')));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<html><body><h1>Seite %1</h1></body></html>").arg(i + 1).toLatin1());
        pages << path;
    }
    TProtocolSelection s;
    s.steuerung = true;
    s.controllers = {ozel{QStringLiteral("Z1"), -1, QStringLiteral("Z1")}};
    s.sortText = QStringLiteral("Steuerung");
    TUprintpreview preview(pages, BuildProtocolQuery(s), ReadLineNames());
    QCOMPARE(preview.windowTitle(), QStringLiteral("Druckvorschau"));
    // Packs the state into one string: a digit each for First, Prior, Next and Last, then the page
    // text. "0011 Seite 1" means that on the first page only the forward buttons are enabled, and
    // "1100" is the mirror case on the last page.
    auto states = [&] {
        return QString::number(preview.BtnFirst->isEnabled()) + QString::number(preview.BtnPrior->isEnabled()) +
               QString::number(preview.BtnNext->isEnabled()) + QString::number(preview.BtnLast->isEnabled()) +
               QLatin1Char(' ') + preview.Browser->toPlainText().trimmed();
    };
    QCOMPARE(states(), QStringLiteral("0011 Seite 1"));
    preview.BtnNext->click();
    QCOMPARE(states(), QStringLiteral("1111 Seite 2"));
    preview.BtnLast->click();
    QCOMPARE(states(), QStringLiteral("1100 Seite 3"));
    preview.BtnPrior->click();
    QCOMPARE(states(), QStringLiteral("1111 Seite 2"));
    preview.BtnFirst->click();
    QCOMPARE(states(), QStringLiteral("0011 Seite 1"));

    // Printing: a cancelled dialog and an unusable printer are reported.
    SetDocumentPrintHandler([](const TReport&) { return TDocumentPrint::Cancelled; });
    preview.BtnPrint->click();
    SetDocumentPrintHandler([](const TReport&) { return TDocumentPrint::Unavailable; });
    preview.BtnPrint->click();
    SetDocumentPrintHandler([](const TReport&) { return TDocumentPrint::Failed; });
    preview.BtnPrint->click();
    QCOMPARE(m_ui->texts(), (QStringList{QStringLiteral("Abbruch durch User"), QStringLiteral("Drucken nicht möglich"),
                                         QStringLiteral("Fehler!!!")}));

    m_ui->clear();
    // The answer is queued before the click because the message box is answered while the click is
    // still being handled.
    m_ui->pushAnswer(true);
    preview.BtnSave->click();
    // The recorder notes the program and folder as "file|folder" and starts nothing, so no
    // spreadsheet opens during the test.
    QCOMPARE(m_starter.started, QStringList{ProtocolExcelPath() + QLatin1Char('|') + GetReportsDir()});
    QVERIFY(QFile::exists(ProtocolExcelPath()));
}

// The preview opens as soon as the first page is written, while the others are still to come;
// closing it then ends the writing, and nothing waits for the rest.
void TestProtocolDlg::previewOpensWithTheFirstPage()
{
    {
        TScopedTransaction t(transmain);
        // The entries are one minute apart, i / 1440 of a day, so 2500 of them run from 1 February
        // 00:00 to 2 February 17:39. At 1000 entries a page they need three pages, enough for the
        // preview to appear with pages still missing.
        for (int i = 0; i < 2500; ++i)
            SqlExec(t, QStringLiteral("insert into tblprotokoll values ('Z9', :c, :d, 'P1', 'Masse', 0, null, 'F')"),
                    {{QStringLiteral("c"), i}, TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 2, 1) + i / 1440.0)});
        // The commit makes the rows visible to the query that builds the pages.
        QVERIFY(t.Commit());
    }
    TProtocolSelection s;
    s.steuerung = true;
    s.controllers = {ozel{QStringLiteral("Z9"), -1, QStringLiteral("Z9")}};
    s.sortText = QStringLiteral("Steuerung");
    QString shown;
    QTimer watch;
    // An interval of 0 fires whenever the event loop runs, which lets the test catch the preview
    // inside the blocking call, between the first page and the second.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<TUprintpreview*>(w);
            if (!preview || !preview->isVisible())
                continue;
            // Stopped before the click on Close, so that another timeout cannot handle the same
            // window again.
            watch.stop();
            shown = QString::number(preview->PageCount()) + QString::number(preview->BtnNext->isEnabled()) +
                    QString::number(preview->Browser->toPlainText().contains(QStringLiteral("Satz 1-1000")));
            preview->BtnClose->click();
        }
    });
    watch.start();
    bool handedOver = false;
    // In the earlier test this hook receives the preview. Here closing the window early must end
    // the run before it is reached.
    SetProtocolPreviewHook([&](TUprintpreview&) { handedOver = true; });
    ShowProtocolPreview(BuildProtocolQuery(s), ReadLineNames());
    // Reads as one page, Next disabled, and the text of entries 1 to 1000 present. If the timer
    // had not met a visible preview, the string would be empty.
    QCOMPARE(shown, QStringLiteral("101"));
    QVERIFY(!handedOver);
    QVERIFY(QFile::exists(JoinPath(GetDataDir(), QStringLiteral("print000.html"))));
    // The missing second file shows that closing stopped the writing itself and not just the
    // display.
    QVERIFY(!QFile::exists(JoinPath(GetDataDir(), QStringLiteral("print001.html"))));
    QVERIFY(m_ui->texts().isEmpty());
}

// The headline and the first text line are fixed texts, while the second line depends on the right
// of the current user.
void TestProtocolDlg::overviewPageFollowsRight()
{
    TFormProtokollVw page;
    page.show();
    QCOMPARE(page.Headline()->text(), QStringLiteral("Protokoll"));
    QCOMPARE(page.TextLine(0)->text(), QStringLiteral("In diesem Bereich werden die Protokolle erstellt und gedruckt."));
    // Without a logged-in user there is no right.
    QCOMPARE(page.TextLine(1)->text(), QStringLiteral("Sie haben nicht das Recht Protokolle zu erstellen."));
}

// Supplies main with the application object the widgets need and runs the slots in the order of
// their declaration. The moc output is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestProtocolDlg)
#include "tst_protocoldlg.moc"
