// The status window that the user cannot close and the question that answers itself after a
// time: results by button and by timer, the default button's focus, and arguments shown as they
// are.
#include "controllers/forms/fautoquestion.h"
#include "controllers/forms/fdsp.h"
#include "controllers/statuswindow.h"
#include "controllers/timedquestion.h"
#include "tests/support/modal.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tav;
using tav::test::OnModal;

// Both windows are exercised as real widgets: the question through its blocking call and also as a
// form filled directly, the status window through free functions that act on one current window.
class TestStatusWindow : public QObject {
    Q_OBJECT

private slots:
    // Nothing: the timer closes with the default. OK and Cancel win over it.
    void askWithTimeout_data()
    {
        QTest::addColumn<bool>("defaultYes");
        QTest::addColumn<QString>("click"); // "", "ok", "cancel"
        QTest::addColumn<bool>("expected");
        // Crosses both defaults with three user actions, six rows in all. The default decides the
        // result only in the "nothing" rows; "no/ok" still expects true and "yes/cancel" still
        // expects false.
        for (bool yes : {true, false}) {
            const QString d = yes ? QStringLiteral("yes/") : QStringLiteral("no/");
            QTest::newRow(qPrintable(d + "nothing")) << yes << QString() << yes;
            QTest::newRow(qPrintable(d + "ok")) << yes << QStringLiteral("ok") << true;
            QTest::newRow(qPrintable(d + "cancel")) << yes << QStringLiteral("cancel") << false;
        }
    }
    void askWithTimeout()
    {
        QFETCH(bool, defaultYes);
        QFETCH(QString, click);
        QFETCH(bool, expected);
        bool seen = false;
        QString caption, lines, focused;
        // Registered before AskWithTimeout, since that call returns only once the question has
        // been answered. The lambda copies what it needs out of the form into locals, so the
        // comparisons can run after the form is done.
        OnModal<Tfautoquestion>([&](Tfautoquestion* q) {
            // Proves that the callback ran: in a "nothing" row the answer alone would match even
            // if the form had never been inspected.
            seen = true;
            caption = q->windowTitle();
            lines = q->Line(0)->text() + '/' + q->Line(1)->text() + '/' + q->Line(2)->text();
            // QWidget::focusWidget() gives the child that holds or would receive focus, so this
            // works even if the window is not the active one.
            focused = q->focusWidget() ? q->focusWidget()->objectName() : QString();
            // An empty click takes neither branch, which leaves the form to its timer.
            if (click == QLatin1String("ok"))
                q->OkButton()->click();
            else if (click == QLatin1String("cancel"))
                q->CancelButton()->click();
        });
        // The 50 ms limit keeps the "nothing" rows short. The two arguments go to the first two
        // lines in order; the third has no mark and stays as written.
        const bool answer = AskWithTimeout(QStringLiteral("Protokoll abholen"), QStringLiteral("Steuerung : %"),
                                           QStringLiteral("Die zu übertragende Datenmenge beträgt % Bytes."),
                                           QStringLiteral("Wollen Sie die Übertragung starten?"), 50, defaultYes,
                                           QStringLiteral("ZEL1"), QStringLiteral("4096"));
        QCOMPARE(answer, expected);
        QVERIFY(seen);
        QCOMPARE(caption, QStringLiteral("Protokoll abholen"));
        QCOMPARE(lines, QStringLiteral("Steuerung : ZEL1/Die zu übertragende Datenmenge beträgt 4096 Bytes./"
                                       "Wollen Sie die Übertragung starten?"));
        QCOMPARE(focused, defaultYes ? QStringLiteral("BitBtn1") : QStringLiteral("BitBtn2"));
    }

    // An argument is inserted as it is: "%" takes no further argument, "|" breaks no line.
    void argumentShowsLiterally_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("shown");
        QTest::newRow("percent") << "Steuerung : %"
                                 << "50%"
                                 << "Steuerung : 50%";
        QTest::newRow("bar") << "Steuerung : %"
                             << "A|B"
                             << "Steuerung : A|B";
        // The "%" signs inside the inserted argument are not scanned again, so only the template's
        // own mark is replaced.
        QTest::newRow("both") << "% Bytes."
                              << "%|%"
                              << "%|% Bytes.";
        // One argument for two marks: the first takes "A|B", the second becomes empty, and the
        // trailing space remains.
        QTest::newRow("second mark empty") << "% und %"
                                           << "A|B"
                                           << "A|B und ";
        // A bar in the template does break the line, as a carriage return, unlike a bar that comes
        // from an argument.
        QTest::newRow("bar of the template") << "eins|%"
                                             << "A" << QStringLiteral("eins\rA");
    }
    void argumentShowsLiterally()
    {
        QFETCH(QString, line);
        QFETCH(QString, arg);
        QFETCH(QString, shown);
        // Tests the substitution by itself first, then through the form, so a failure shows which
        // of the two differs.
        QCOMPARE(TimedQuestionLine(line, arg), shown);
        TTimedQuestion q;
        q.lines[0] = line;
        q.args[0] = arg;
        // Long enough that the timeout cannot interfere while the form is filled and drawn.
        q.timeoutMs = 60000;
        Tfautoquestion form;
        form.Setup(q);
        // grab() renders the form without showing it. The result of save() is not checked, so the
        // picture has no influence on the outcome.
        form.grab().save(QStringLiteral(TAV_BINARY_DIR "/timed-question.png"));
        QCOMPARE(form.Line(0)->text(), shown);
    }

    // The window stays on top without caption, shows the text and refuses a close by the user
    // until the program closes it.
    void statusWindowRefusesClose()
    {
        InstallStatusWindow();
        ShowStatusWindow();
        TFDsp* w = CurrentStatusWindow();
        // QVERIFY leaves the function on failure, so w is not dereferenced when null.
        QVERIFY(w);
        QVERIFY(StatusWindowOpen());
        QVERIFY(w->isVisible());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(w->windowTitle(), QString());
        QCOMPARE(w->Panel()->text(), QString());
        SetStatusText(QStringLiteral("Verbindung zur Steuerung"));
        QCOMPARE(w->Panel()->text(), QStringLiteral("Verbindung zur Steuerung"));
        w->grab().save(QStringLiteral(TAV_BINARY_DIR "/status-window.png"));
        // QWidget::close() returns false when the close event is ignored, which is the refusal
        // expected here.
        QVERIFY(!w->close());
        // Escape is tried separately because a key press can end a window by another path than
        // close().
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(w->isVisible());
        QCOMPARE(CurrentStatusWindow(), w);
        CloseStatusWindow();
        // From here the state is queried through the functions, and w is no longer used.
        QVERIFY(!CurrentStatusWindow());
        QVERIFY(!StatusWindowOpen());
        SetStatusText(QStringLiteral("danach")); // closed: nothing happens
        SetStatusWindowBackend(nullptr);
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates; the guiless variant would not do.
QTEST_MAIN(TestStatusWindow)
#include "tst_statuswindow.moc"
