// The text import window: a run through the offscreen window with its log, the decision at the
// end (commit and queue, or roll back), printing the log, and a screenshot.
#include "configuration/forms/textimportdlg.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedTestDatabase;

class TestTextImportForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();

    void failedImportAsksAtTheEnd_data();
    void failedImportAsksAtTheEnd();
    void queueFailureStoresNothing();
    void printingWithFormFeedMakesTwoJobs();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    QTemporaryDir m_dir;
};

void TestTextImportForm::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestTextImportForm::init()
{
    m_db->clearTables({"tblperson", "tblkey", "tbltodo", "tblzel", "tblpgroup", "tblpgrouppers"});
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z1', 'NET', 1)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z2', 'NET', 2)"));
}

void TestTextImportForm::failedImportAsksAtTheEnd_data()
{
    QTest::addColumn<bool>("save");
    QTest::addColumn<bool>("deleteFile");
    QTest::newRow("No rolls back") << false << true;
    QTest::newRow("Yes commits and queues") << true << false;
}

void TestTextImportForm::failedImportAsksAtTheEnd()
{
    QFETCH(bool, save);
    QFETCH(bool, deleteFile);
    const QString name = m_dir.filePath(QStringLiteral("persons.csv"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("P1;Eins;Anna;5.3.2024;;G1;1234;;;;;\nP2,kaputt\nP3;Dr\xC3\xBC" "ck;;15.11.2024;;;;;0A0B0C0D;A1;0;F\n");
        f.write(QByteArray("P4;Mei\0er;;;;;;;1122334455;A1;0;F\n", 34));
    }
    ScopedScriptedUi ui;
    ui.pushAnswer(name);
    ui.pushAnswer(save);       // "Trotzdem speichern?"
    ui.pushAnswer(deleteFile); // delete the file?
    OnModal<Tfimp>([](Tfimp* w) {
        w->CbDateFormat->setCurrentText(QStringLiteral("d.m.yyyy"));
        QTest::mouseClick(w->BtnImport, Qt::LeftButton);
        // A test afterwards does not clear the mark of the failed import.
        QTest::mouseClick(w->BtnTest, Qt::LeftButton);
        QTest::mouseClick(w->BtnImport, Qt::LeftButton);     // again: P1 and P3 exist now, still line 2 fails
        w->grab().save(QStringLiteral(TAV_BINARY_DIR "/textimport-log.png"));
        QTest::mouseClick(w->BtnClose, Qt::LeftButton);
    });
    QVERIFY(ShowTextImport());
    // The file dialog starts in the documents folder, not the program folder.
    QStringList dialogFolders;
    for (const auto& box : ui.shown())
        if (box.kind == QStringLiteral("open"))
            dialogFolders << box.folder;
    QCOMPARE(dialogFolders, QStringList{GetMyDocumentsDir()});
    QVERIFY(ui.texts(QStringLiteral("question")).contains(QStringLiteral("Importdatei wurde mit Fehlern eingelesen.\rTrotzdem speichern?")));
    QCOMPARE(QFile::exists(name), !deleteFile);
    if (save) {
        QCOMPARE(m_db->rows(QStringLiteral("select persid, lastname from tblperson order by persid")),
                 (QStringList{"P1|Eins", "P3|Drück"}));
        QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|2", "Z2|2"}));
    } else {
        QVERIFY(m_db->rows(QStringLiteral("select persid from tblperson")).isEmpty());
        QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
    }
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
}

// The key tables are queued in the transaction of the data: when queueing fails nothing of the
// import is committed (no person without its key table in the controllers), the operator is
// told once why, and the file is kept without asking.
void TestTextImportForm::queueFailureStoresNothing()
{
    const QString name = m_dir.filePath(QStringLiteral("queue.csv"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("P1;Eins;;;;;1234;;0A0B0C0D;A1;0;F\n");
    }
    m_db->exec(QStringLiteral("create exception e_test_todo 'queue refused'"));
    m_db->exec(QStringLiteral("create trigger t_test_todo for tbltodo before insert as begin exception e_test_todo; end"));
    ScopedScriptedUi ui;
    ui.pushAnswer(name);
    OnModal<Tfimp>([](Tfimp* w) {
        w->CbDateFormat->setCurrentText(QStringLiteral("d.m.yyyy"));
        QTest::mouseClick(w->BtnImport, Qt::LeftButton);
        QTest::mouseClick(w->BtnClose, Qt::LeftButton);
    });
    const bool shown = ShowTextImport();
    m_db->exec(QStringLiteral("drop trigger t_test_todo"));
    m_db->exec(QStringLiteral("drop exception e_test_todo"));
    QVERIFY(shown);
    QVERIFY(m_db->rows(QStringLiteral("select persid from tblperson")).isEmpty());
    QVERIFY(m_db->rows(QStringLiteral("select keynr from tblkey")).isEmpty());
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
    // One readable message with the reason, not a box per attempt.
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{});
    const QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    const QStringList lines = warnings[0].split(u'\r');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QStringLiteral("Der Import wurde nicht gespeichert."));
    QCOMPARE(lines[1], QStringLiteral("Die Schlüsseltabellen der Steuerungen konnten nicht vorgemerkt werden:"));
    QVERIFY2(lines[2].contains(QStringLiteral("queue refused")) && !lines[2].contains(u'\n'), qPrintable(lines[2]));
    QCOMPARE(lines[3], QStringLiteral("Die Importdatei bleibt erhalten."));
    QVERIFY(ui.texts(QStringLiteral("question")).isEmpty()); // not asked to delete the file
    QVERIFY(QFile::exists(name));
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
}

void TestTextImportForm::printingWithFormFeedMakesTwoJobs()
{
    int previews = 0;
    SetReportPreviewHandler([&previews](const TReport&) { ++previews; });
    Tfimp form(QStringLiteral("x.csv"), false);
    form.MemoLog->setPlainText(QStringLiteral("Seite 1\n\f\nSeite 2"));
    QCOMPARE(form.PrintLog(), 2);
    QCOMPARE(previews, 1);
    SetReportPreviewHandler({});
}

QTEST_MAIN(TestTextImportForm)
#include "tst_textimport_form.moc"
