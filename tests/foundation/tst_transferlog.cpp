// The transfer log: its lines and error blocks, what the user sees when it ends, text files in
// the log window, and printing in jobs split at form feeds.
#include "foundation/forms/reportpreview.h"
#include "foundation/forms/transferlogwnd.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/uiservices.h"
#include "foundation/transferlog.h"
#include "tests/support/modal.h"
#include "tests/support/scopedhook.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace tav;
using tav::test::ScopedHook;
using tav::test::OnModal;

namespace {
// Stands in for the log window. Each showLines call adds one entry, so the tests can tell one
// window with many lines from several windows.
class RecordingViewer : public ITextViewer {
public:
    void showLines(const QStringList& lines) override { shown << lines; }
    QList<QStringList> shown;
};

// Keeps one list of lines per job. printLine appends to the last job, so beginJob has to come
// first; ended lets a test check that as many jobs were closed as were opened.
struct RecordingPrinter : ITextPrinter {
    bool beginJob(const QFont&) override
    {
        jobs << QStringList();
        return true;
    }
    void printLine(const QString& line) override { jobs.last() << line; }
    void endJob() override { ++ended; }
    QList<QStringList> jobs;
    int ended = 0;
};

// 33 + 6 + 34 characters, 73 in all, as wide as the closing line.
const QString kBanner = QString(33, '*') + "FEHLER" + QString(34, '*');
const QString kClosing = QString(73, '*');
} // namespace

class TestTransferLog : public QObject {
    Q_OBJECT

private slots:
    // Set again before each test, because some tests put the real log window in its place.
    void init() { SetTextViewer(&m_viewer); }
    void cleanup()
    {
        // Unregistered after each test and emptied, so the next one counts its windows from zero.
        SetTextViewer(nullptr);
        m_viewer.shown.clear();
    }

    void messageLines_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("line");
        QTest::newRow("argument") << "Kann Person % nicht hinzufügen" << "Meier" << "Kann Person Meier nicht hinzufügen";
        // In the template a bar becomes a blank; in the arguments it separates one value from the
        // next.
        QTest::newRow("bar is a blank") << "Fehler|Steuerung %" << "3" << "Fehler Steuerung 3";
        QTest::newRow("two arguments") << "% von %" << "1|2" << "1 von 2";
        QTest::newRow("missing argument") << "Wert %." << "" << "Wert .";
        // Filled in one pass: the percent sign that came with "50%" isn't taken for a placeholder,
        // so "x" goes to the second one.
        QTest::newRow("percent in argument") << "% / %" << "50%|x" << "50% / x";
    }
    void messageLines()
    {
        QFETCH(QString, templ);
        QFETCH(QString, args);
        QFETCH(QString, line);
        ScopedScriptedUi ui;
        {
            // The log reports when it is destroyed, so it gets a block of its own inside the
            // lifetime of ui, which catches the message box.
            TProtokoll log;
            log.AddLine(templ, args);
            log.AddError(templ, args);
            // The first line comes from AddLine, the other five from AddError: a blank line, the
            // banner, the text, the closing line and another blank line.
            QCOMPARE(log.Lines(), QStringList({line, "", kBanner, line, kClosing, ""}));
        }
    }

    // Without an error only the box shows, also for an empty log; after one error every line
    // (the earlier ones too) goes to the window and no box shows.
    void endOfLog()
    {
        {
            ScopedScriptedUi ui;
            {
                TProtokoll log;
                log.AddLine("Steuerung 1 übertragen");
                log.AddLine("Steuerung 2 übertragen");
                QVERIFY(log.ErrorFree());
            }
            QCOMPARE(ui.texts("information"), QStringList({"Übertragung fehlerfrei abgeschlossen"}));
            QVERIFY(m_viewer.shown.isEmpty());
        }
        {
            ScopedScriptedUi ui;
            { TProtokoll empty; }
            // A log without any line counts as free of errors and still shows the box.
            QCOMPARE(ui.texts("information"), QStringList({"Übertragung fehlerfrei abgeschlossen"}));
        }
        {
            ScopedScriptedUi ui;
            {
                TProtokoll log;
                log.AddLine("Steuerung 1 übertragen");
                log.AddError("Kann Person % nicht hinzufügen", "Meier");
                log.AddLine("Steuerung 2 übertragen");
                QVERIFY(!log.ErrorFree());
            }
            QVERIFY(ui.shown().isEmpty());
            // One window for the whole log, opened at its end and not at the error.
            QCOMPARE(m_viewer.shown.size(), 1);
            QCOMPARE(m_viewer.shown.first(), QStringList({"Steuerung 1 übertragen", "", kBanner,
                                                          "Kann Person Meier nicht hinzufügen", kClosing, "",
                                                          "Steuerung 2 übertragen"}));
        }
    }

    void textFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        // The final line break ends the last line and doesn't add an empty one, so "a\r\nb\r\n"
        // gives two lines.
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QStringList({"a", "b"});
        QTest::newRow("no final break") << QByteArray("a\nb") << QStringList({"a", "b"});
        QTest::newRow("empty lines kept") << QByteArray("a\n\n\nb\n") << QStringList({"a", "", "", "b"});
        QTest::newRow("utf8") << QByteArray("T\xc3\xbcr\n") << QStringList({"Tür"});
        // Here the umlaut is a single byte, which isn't valid UTF-8 before "r", so the reader has
        // to fall back to code page 1252.
        QTest::newRow("cp1252") << ToCp1252("Tür\n") << QStringList({"Tür"});
    }
    void textFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        QFile file(dir.filePath("log.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed first, so that the buffered bytes are in the file when ShowTextFile opens it.
        file.close();
        ScopedScriptedUi ui;
        ShowTextFile(file.fileName());
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(m_viewer.shown, QList<QStringList>({lines}));
    }

    void missingFileWarnsWithoutWindow()
    {
        ScopedScriptedUi ui;
        QTemporaryDir dir;
        const QString name = dir.filePath("fehlt.txt");
        ShowTextFile(name);
        QCOMPARE(ui.texts("warning"), QStringList({"Kann Datei " + name + " nicht öffnen"}));
        QVERIFY(m_viewer.shown.isEmpty());
    }

    void printJobs_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<QStringList>>("jobs");
        // Each printed line gets a left margin of four blanks.
        QTest::newRow("one job") << QStringList({"a", "b"}) << QList<QStringList>({{"    a", "    b"}});
        // A line that is nothing but a form feed ends the job and isn't printed itself.
        QTest::newRow("form feed") << QStringList({"a", "\f", "b"})
                                   << QList<QStringList>({{"    a"}, {"    b"}});
        QTest::newRow("form feed inside a line is printed")
            << QStringList({"a\fb"}) << QList<QStringList>({{"    a\fb"}});
        QTest::newRow("empty") << QStringList() << QList<QStringList>({{}});
    }
    void printJobs()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<QStringList>, jobs);
        RecordingPrinter printer;
        // The result is the number of jobs, which has to agree with the jobs begun and the jobs
        // ended.
        QCOMPARE(PrintTextLines(lines, QFont(), printer), int(jobs.size()));
        QCOMPARE(printer.jobs, jobs);
        QCOMPARE(printer.ended, int(jobs.size()));
    }

    void windowLayoutAndButtons()
    {
        TFProtokoll window;
        window.SetLines({"eins", "\f", "zwei"});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QString("Übertragungsprotokoll"));
        QVERIFY(window.Memo()->isReadOnly());
        QVERIFY(window.NextButton()->isDefault());
        // At both widths the buttons keep their distance from the right edge of the panel: a panel
        // 500 wide has them at 320 and 410.
        for (int w : {798, 500}) {
            window.resize(w, 400);
            QCOMPARE(window.PrintButton()->x(), window.Panel()->width() - 180);
            QCOMPARE(window.NextButton()->x(), window.Panel()->width() - 90);
            // The text area has to end above the button panel at both sizes.
            QVERIFY(window.Memo()->geometry().bottom() < window.Panel()->y());
        }
        // "Drucken" opens the preview of the report renderer: one document per print job.
        QList<QStringList> previewed;
        // The handler receives the report and splits each document back into lines, so previewed
        // has the same shape as the jobs of PrintTextLines.
        ScopedHook preview(SetReportPreviewHandler, [&](const TReport& report) {
            for (int i = 0; i < report.DocumentCount(); ++i)
                previewed << report.DocumentText(i).split('\n');
        });
        QTest::mouseClick(window.PrintButton(), Qt::LeftButton);
        QCOMPARE(previewed, QList<QStringList>({{"    eins"}, {"    zwei"}}));
        previewed.clear();
        // Print() does the same as the button and returns the number of jobs.
        QCOMPARE(window.Print(), 2);
        QCOMPARE(previewed.size(), 2);
        // Going on closes the window as accepted.
        QTest::mouseClick(window.NextButton(), Qt::LeftButton);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());
    }

    void installedWindowShowsLines()
    {
        // Replaces the recording viewer that init() set, so the lines go to a real window.
        InstallTransferLogWindow();
        QStringList seen;
        // Arranged before ShowTextLines, because that call doesn't return until the modal window
        // is closed.
        OnModal<TFProtokoll>([&seen](TFProtokoll* w) {
            seen = w->Lines();
            w->NextButton()->click();
        });
        ShowTextLines({"a", "b"});
        QCOMPARE(seen, QStringList({"a", "b"}));
    }

    // A log ending on a worker thread is shown by the main thread.
    void workerThreadLogShowsOnMainThread()
    {
        InstallTransferLogWindow();
        QStringList seen;
        QThread* windowThread = nullptr;
        QTimer closer;
        // The worker decides when the window opens, so the timer looks every 5 ms for an active
        // log window, notes its lines and closes it.
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* w = qobject_cast<TFProtokoll*>(QApplication::activeModalWidget())) {
                seen = w->Lines();
                windowThread = QThread::currentThread();
                w->NextButton()->click();
            }
        });
        closer.start(5);
        std::atomic<bool> finished{false};
        std::unique_ptr<QThread> worker(QThread::create([&finished] {
            {
                TProtokoll log;
                log.AddError("Steuerung % antwortet nicht", "7");
            }
            // Set after the inner block, when the destructor of the log has returned.
            finished = true;
        }));
        worker->start();
        // Keeps the main thread's events running while it waits; the timer and the window need
        // them, and a plain wait() would block both.
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        worker->wait();
        // windowThread is still null if the timer never met a log window, so this also proves that
        // one was shown.
        QCOMPARE(windowThread, QThread::currentThread());
        QVERIFY(seen.contains("Steuerung 7 antwortet nicht"));
    }

private:
    RecordingViewer m_viewer;
};

// The log window is a widget and needs a QApplication, so the variant without a GUI won't do here.
QTEST_MAIN(TestTransferLog)
#include "tst_transferlog.moc"
