// The report of the check before a synchronisation in its form; the result by button,
// printing through the report renderer, and the printed report as PDF (check-report.pdf in the
// build folder, to be looked at).
#include "controllers/forms/fcheck.h"
#include "controllers/presynccheck.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/platform/uiservices.h"
#include "foundation/report.h"
#include "foundation/upgrade.h"
#include "tests/support/pdfpages.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTest>

using namespace tav;
using tav::test::PdfPageCount;
using tav::test::ScopedTestDatabase;

// Checks the form both inside a real check run and on its own. initTestCase builds one database
// with known faults for the whole class, and resultByButton runs the check against it and answers
// the modal form from a timer. The other tests fill a Tfcheck by hand with SetReport, so their
// text does not depend on the database.
class TestCheckForm : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestDatabase> m_db;

private slots:
    void initTestCase()
    {
        // The database is held in a member because the check reads it long after this function has
        // returned. A failed QVERIFY here makes Qt Test skip the tests.
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        QVERIFY(UpgradeDatabase());
        // A person without key and without link, an event function without time model.
        m_db->exec(QStringLiteral("insert into tblperson (persid) values ('P')"));
        m_db->exec(QStringLiteral("insert into tblzelevents (zelid, functionfield, typefield, functionname) values ('Z', 1, 2, 'F')"));
        // Makes RunPreSyncCheck show its report in a Tfcheck; cleanupTestCase takes the viewer
        // away again.
        InstallCheckForm();
    }
    void cleanupTestCase() { SetPreSyncReportViewer({}); }

    void resultByButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("transfer");
        QTest::newRow("Daten  übertragen") << "BtnTransfer" << true;
        QTest::newRow("Datenübertragung abbrechen") << "BtnCancel" << false;
        // An empty button name stands for the Escape key, which must give the same result as the
        // cancel button.
        QTest::newRow("Escape") << "" << false;
    }
    void resultByButton()
    {
        QFETCH(QString, button);
        QFETCH(bool, transfer);
        ScopedScriptedUi ui;
        QString caption;
        QStringList shown;
        bool readOnly = false;
        // RunPreSyncCheck blocks while the form is open, so the answer has to be queued
        // beforehand; the timer fires once the form's event loop runs. What the test compares is
        // copied out before the click, because the click ends the form.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<Tfcheck*>(QApplication::activeModalWidget());
            if (!form)
                return;
            caption = form->windowTitle();
            shown = form->Report();
            readOnly = form->Memo()->isReadOnly();
            if (button.isEmpty())
                QTest::keyClick(form, Qt::Key_Escape);
            else
                QTest::mouseClick(form->findChild<QPushButton*>(button), Qt::LeftButton);
        });
        QCOMPARE(RunPreSyncCheck(), transfer);
        QCOMPARE(caption, QStringLiteral("Prüfung"));
        QVERIFY(readOnly);
        QVERIFY(shown.at(1).startsWith(QStringLiteral("Überprüfung vor Steuerungsabgleich  ")));
        QVERIFY(shown.contains(QStringLiteral("Personen ohne Verknüpfung gefunden")));
        // The decision is made in the form alone, so no question may reach the scripted user
        // interface as well.
        QVERIFY(ui.texts(QStringLiteral("question")).isEmpty());
    }

    void buttons()
    {
        Tfcheck form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.TransferButton()->text(), QStringLiteral("Daten  übertragen"));
        QCOMPARE(form.CancelButton()->text(), QStringLiteral("Datenübertragung abbrechen"));
        QCOMPARE(form.PrintButton()->text(), QStringLiteral("Drucken"));
        // The corners are mapped to the form's coordinates because a button may lie in a nested
        // widget. A bottom right corner outside the form would mean a button that is cut off.
        for (QPushButton* b : {form.TransferButton(), form.CancelButton(), form.PrintButton()})
            QVERIFY(form.rect().contains(b->mapTo(&form, b->rect().bottomRight())));
        QVERIFY(form.Memo()->geometry().bottom() < form.PrintButton()->mapTo(&form, QPoint()).y());
        // The findings are flags and can be combined. The fixed date keeps the saved picture the
        // same from run to run.
        form.SetReport(PreSyncReport(FindingPersonWithoutKey | FindingPersonWithoutLink, QDateTime(QDate(2026, 12, 12), QTime(21, 15))));
        QVERIFY(form.grab().save(QStringLiteral(TAV_BINARY_DIR "/check-form.png")));
    }

    // "Drucken": the report through the renderer, every line with four leading blanks, a
    // form-feed line starting the next print job. The real report is written for a look.
    void printsThroughTheRenderer()
    {
        QList<QStringList> documents;
        SetReportPreviewHandler([&](const TReport& report) {
            for (int i = 0; i < report.DocumentCount(); ++i)
                documents << report.DocumentText(i).split('\n');
        });
        Tfcheck form;
        // Three lines give two documents: the form-feed line ends the first and is not printed
        // itself.
        form.SetReport({"eins", "\f", "zwei"});
        QTest::mouseClick(form.PrintButton(), Qt::LeftButton);
        QCOMPARE(documents, QList<QStringList>({{"    eins"}, {"    zwei"}}));

        form.SetReport(PreSyncReport(PreSyncFindings(), QDateTime(QDate(2026, 12, 12), QTime(21, 15))));
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/check-report.pdf");
        // A QVERIFY in a lambda leaves only the lambda, but still marks the test as failed.
        SetReportPreviewHandler([&](const TReport& report) { QVERIFY(report.WritePdf(pdf)); });
        QCOMPARE(form.Print(), 1);
        // The handler refers to locals of this function, so it has to be removed before they go
        // out of scope.
        SetReportPreviewHandler({});
        QCOMPARE(PdfPageCount(pdf), 1);
    }
};

QTEST_MAIN(TestCheckForm)
#include "tst_checkform.moc"
