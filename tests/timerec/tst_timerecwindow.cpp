// The time-recording program on a fresh database: identification, the session loop, stamping in
// the main window, deleting as an administrator, and screenshots of the windows.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/forms/dateedits.h"
#include "foundation/infowindow.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "foundation/forms/reportpreview.h"
#include "tests/support/modal.h"
#include "tests/support/pdfpages.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"
#include "tests/support/windowcheck.h"
#include "tests/timerec/timerectest.h"
#include "timerec/forms/accessctrl.h"
#include "timerec/forms/timerecdialogs.h"
#include "timerec/session.h"
#include "timerec/timereclogo.h"
#include "timerec/timerecsettings.h"
#include "tests/support/windowcheck.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScopeGuard>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace tav;

namespace {

// Drives the windows and the session loop of the time recording against a test database, with a
// fixed clock, scripted message boxes and handlers that operate the modal dialogs. A typical test
// sets the time, prepares a window or hands RunSessions its callbacks, clicks, and compares widget
// texts, recorded box texts and rows of tblevent. Handlers and answers must be in place before the
// call that opens a dialog, since that call returns only once the dialog is closed. Persons, users
// and the ini are shared by the tests; stamps are cleared before each one.
void SetNow(int hour, int minute, int second = 0, int msec = 0)
{
    // The moment is captured by value, so time stands still until the next SetNow and texts such
    // as "Stand 08:00:00" can be compared to the second. The day is fixed too: 4 March 2024.
    const QDateTime at(QDate(2024, 3, 4), QTime(hour, minute, second, msec));
    SetClock([at] { return at; });
}

// Answers the identification dialog: the text typed, the administrator box, then OK unless the
// text submits the dialog by itself.
void AnswerIdentification(const QString& text, bool admin)
{
    // This only registers the handler; it must be called before the dialog opens, and once for
    // each identification.
    test::OnModal<TFpassword>([text, admin](TFpassword* dlg) {
        // The box comes before the text because a text of 16 characters submits the dialog inside
        // setText; a box ticked after that would come too late.
        dlg->AdminBox()->setChecked(admin);
        dlg->Edit()->setText(text);
        if (dlg->isVisible())
            dlg->accept();
    });
}

} // namespace

// The database is created in initTestCase and released in cleanupTestCase, so it lives inside the
// time in which INIDIR is set. Rows that a test adds to tables other than tblevent stay for the
// tests after it unless the test deletes them itself.
class TestTimeRecWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedTestDatabase> m_db;
    QTemporaryDir m_iniDir;


private slots:
    void initTestCase()
    {
        // Set before a window exists, so that what follows the default locale does not depend on
        // the machine the test runs on.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
        m_db = std::make_unique<test::ScopedTestDatabase>(test::ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        // Comes after the database is open and checked; the global UserRights is used by the next
        // line and by the session tests.
        CreateUserRights();
        // BOB is added as a user and given nothing more; adminWithoutRight relies on his being
        // turned away.
        QVERIFY(UserRights->AddUser(QStringLiteral("BOB")));
        test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, :f, :l)"),
                   {{"p", QStringLiteral("1001")}, {"f", QStringLiteral("Anna")}, {"l", QStringLiteral("Alt")}});
        test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, :f, :l)"),
                   {{"p", QStringLiteral("1002")}, {"f", QStringLiteral("Bert")}, {"l", QStringLiteral("Bäcker")}});
        // Anna gets the PIN 4711 and, below, Bert a reader code of 16 hexadecimal digits. Both
        // numbers pass through FormatKeyNumber, so that keynr holds the same form an
        // identification looks for; a PIN stored as plain "4711" would not be that form.
        test::ExecCommitted(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values (:k, :p, 1, 0)"),
                   {{"k", FormatKeyNumber(PinToKeyNumber(QStringLiteral("4711")))}, {"p", QStringLiteral("1001")}});
        test::ExecCommitted(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values (:k, :p, 0, 0)"),
                   {{"k", FormatKeyNumber(HexTextToKey(QStringLiteral("000000A1B2C3D4E5")))}, {"p", QStringLiteral("1002")}});
        WriteLogo(QString()); // no logo file in the test folder
    }
    // Undoes the setup in reverse: the user rights go before the database, and the command line
    // with its INIDIR goes last.
    void cleanupTestCase()
    {
        SetClock({});
        FreeUserRights();
        m_db.reset();
        ResetCommandLine();
    }
    // Qt Test calls this before each test function and again before each data row, so row counts
    // and presence start from no stamps at all.
    void init() { m_db->exec(QStringLiteral("delete from tblevent")); }

    // A person identified by a PIN stamps "Kommt" (the window stays at a workstation), then
    // "Geht" (the window closes); the buttons follow the presence.
    void stampComeThenGo()
    {
        // While this object lives, message boxes are recorded by kind instead of shown, and
        // questions take their answers from pushAnswer.
        ScopedScriptedUi ui;
        const TIdentification id = CheckIdentification(QStringLiteral("4711"), false, {});
        QCOMPARE(id.outcome, TIdentification::Person);
        QCOMPARE(id.PersId, QStringLiteral("1001"));

        // The quarter second is there for the balance check at the end of this test.
        SetNow(8, 0, 0, 250);
        TFAccessCtrl w;
        // The arguments are administrator, person and workstation. With the last one true the
        // window outlives a "Kommt" stamp; centralStampCloses passes false and sees it close.
        w.Prepare(false, id.PersId, true);
        w.show();
        QCOMPARE(w.Pages()->currentIndex(), 2);
        QVERIFY(!w.Pages()->isTabEnabled(0));
        QVERIFY(w.ComeButton()->isEnabled());
        QVERIFY(!w.GoButton()->isEnabled());
        QVERIFY(w.ComeButton()->isDefault());
        // The remark belongs to one stamp: it must land in the "Kommt" row and leave the field
        // empty, or the "Geht" row below would carry it as well.
        w.RemarkEdit()->setText(QStringLiteral("Frühdienst"));
        QTest::mouseClick(w.ComeButton(), Qt::LeftButton);
        QVERIFY(w.isVisible());
        QVERIFY(!w.ComeButton()->isEnabled());
        QVERIFY(w.GoButton()->isEnabled());
        QVERIFY(w.GoButton()->isDefault());
        QCOMPARE(w.RemarkEdit()->text(), QString());
        QCOMPARE(w.StatusLabel()->text(), QStringLiteral("Es ist eine Person anwesend  [Stand 08:00:00]"));

        SetNow(12, 30);
        // The last one present is warned before leaving.
        QTest::mouseClick(w.GoButton(), Qt::LeftButton);
        QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{QStringLiteral("Sie sind die letzte Person, die das Gebäude verlässt.")});
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // Event 1 is "Kommt" and 2 is "Geht". The order by datefield makes the list fixed, as SQL
        // promises no order without it.
        QCOMPARE(m_db->rows(QStringLiteral("select persid, event, remark, autogen from tblevent order by datefield")),
                 (QStringList{"1001|1|Frühdienst|F", "1001|2||F"}));
        // The window is closed by now, yet can still be filled. From 08:00:00.250 to 12:30:00 are
        // 4 h 29 min 59.75 s; the balance drops the unfinished minute and shows 04:29, where
        // rounding would give 04:30.
        w.ShowPersonTimes(id.PersId);
        QCOMPARE(w.BalanceLabel()->text(), QStringLiteral("Saldo  04:29"));
        QVERIFY(w.ComeButton()->isEnabled());
    }

    // A database that does not answer for a while (a server restarting) under a person's open
    // window: the minute's tick keeps the stamps, the balance and the presence list shown, the
    // status line says the database is away, nothing is shown in a box; once it answers again
    // the next tick reads everything anew.
    void databaseAwayForATick()
    {
        ScopedScriptedUi ui;
        SetNow(8, 0);
        // Stamps without a window, so the window made an hour later has to read this row from the
        // database.
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1001"), EventCome, QString(), TDateTime::now()));
        SetNow(9, 0);
        TFAccessCtrl w;
        w.Prepare(false, QStringLiteral("1001"), true);
        w.show();
        QCOMPARE(w.EventList()->topLevelItemCount(), 1);
        // The presence list has a line for each of the two persons, although only one of them is
        // present.
        QCOMPARE(w.PresenceList()->count(), 2);
        // Kept as text, because the check after the failed tick asks only that nothing has
        // changed, whatever the open stamp amounts to.
        const QString balance = w.BalanceLabel()->text();

        ClientDatabase->Close();
        // A failing QCOMPARE returns from the function at once. Without this guard the shared
        // ClientDatabase would then stay closed and the tests after this one would fail too; on
        // the normal path it is connected again and the guard does nothing.
        const auto reopen = qScopeGuard([this] {
            if (!ClientDatabase->Connected())
                ClientDatabase->Open(m_db->path(), QStringLiteral("masterkey"));
        });
        SetNow(9, 1);
        w.TimerTick();
        QCOMPARE(w.EventList()->topLevelItemCount(), 1);
        QCOMPARE(w.BalanceLabel()->text(), balance);
        QCOMPARE(w.PresenceList()->count(), 2);
        QVERIFY(w.GoButton()->isEnabled());
        // Only the status line may change. The button state, too, still comes from the last read
        // that worked.
        QCOMPARE(w.StatusLabel()->text(), DatabaseUnreachableText);
        QVERIFY2(ui.texts().isEmpty(), qPrintable(ui.texts().join(u'|')));

        ClientDatabase->Open(m_db->path(), QStringLiteral("masterkey"));
        // A new minute tells a fresh read from a restored text: "Stand 09:02:00" cannot be left
        // over from 09:00 or from the failed tick at 09:01.
        SetNow(9, 2);
        w.TimerTick();
        QCOMPARE(w.StatusLabel()->text(), QStringLiteral("Es ist eine Person anwesend  [Stand 09:02:00]"));
        QCOMPARE(w.EventList()->topLevelItemCount(), 1);
    }

    // In central mode every stamp of a person ends the session: the next identification follows.
    void centralStampCloses()
    {
        ScopedScriptedUi ui;
        SetNow(7, 45);
        TFAccessCtrl w;
        // False as the last argument is the central mode; the same click on "Kommt" leaves the
        // window open in stampComeThenGo.
        w.Prepare(false, QStringLiteral("1002"), false);
        w.show();
        QTest::mouseClick(w.ComeButton(), Qt::LeftButton);
        QVERIFY(!w.isVisible());
        QCOMPARE(m_db->rows(QStringLiteral("select persid, event from tblevent")), QStringList{"1002|1"});
    }

    // "Drucken aus&gewählten": the time protocol of the shown person in the preview; the PDF of the
    // preview has the person's pages.
    void printSelected()
    {
        ScopedScriptedUi ui;
        SetNow(10, 0);
        TFAccessCtrl w;
        w.Prepare(true, QString(), true);
        w.PersonList()->setCurrentItem(w.PersonList()->topLevelItem(0));
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/timerec-preview.pdf");
        // A file left by an earlier run would otherwise satisfy the page count even if nothing
        // were saved now.
        QFile::remove(pdf);
        // SavePdf asks for a file name and takes this answer, so it has to be queued before the
        // preview opens.
        ui.pushAnswer(pdf);
        bool shown = false;
        test::OnModal<TReportPreview>([&](TReportPreview* preview) {
            shown = true;
            preview->SavePdf();
            // Ends the modal preview; until then PrintClick does not return.
            preview->reject();
        });
        w.PrintClick(false);
        // Without this flag a preview that never opened would show up only as a missing PDF.
        QVERIFY(shown);
        QCOMPARE(test::PdfPageCount(pdf), 1); // February and four days of March fit one page
    }

    // Workstation: one identification, also a failed one. Central: the dialog comes back after an
    // unknown code and after a person session; an administrator session ends the loop.
    void sessionLoop_data()
    {
        // "sessions" lists what the session callback is expected to report, in order. The same
        // three answers are prepared for both rows: 9999, the reader code of 1002, then the
        // administrator. The workstation stops after the first, which is refused, so its list is
        // empty.
        QTest::addColumn<bool>("workstation");
        QTest::addColumn<QStringList>("sessions");
        QTest::newRow("workstation") << true << QStringList();
        QTest::newRow("central") << false << QStringList{"person 1002", "admin"};
    }
    void sessionLoop()
    {
        QFETCH(bool, workstation);
        QFETCH(QStringList, sessions);
        ScopedScriptedUi ui;
        QStringList shown;
        int identifications = 0;
        // RunSessions calls the first function for an identification and the second, with the
        // administrator flag and the person, for each session that comes of it.
        RunSessions(
            workstation,
            [&] {
                ++identifications;
                // The counter selects the answer for this round, and the handler is set before
                // IdentifyUser opens the dialog.
                if (identifications == 1)
                    AnswerIdentification(QStringLiteral("9999"), false);
                else if (identifications == 2)
                    AnswerIdentification(QStringLiteral("000000A1B2C3D4E5"), false); // 16 characters submit by themselves
                else
                    AnswerIdentification(QString(), true);
                // The callback stands for the login of an administrator: it makes ADMIN the
                // current user without asking for a password.
                return IdentifyUser([] { return UserRights->SetCurrentUser(QStringLiteral("ADMIN")); });
            },
            [&](bool isAdmin, const QString& persId) { shown << (isAdmin ? QStringLiteral("admin") : QStringLiteral("person ") + persId); });
        QCOMPARE(shown, sessions);
        QCOMPARE(identifications, workstation ? 1 : 3);
        // One message in both modes, because 9999 is typed in both and is the only code refused.
        QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Ungültige Berechtigung")});
    }

    // A lost and a blocked code identify nobody ("Ungültige Berechtigung"), in central mode as
    // the program runs its sessions; only the code in use stamps.
    void withdrawnCodesDoNotStamp()
    {
        // 1234 goes to person 1001, who also owns the valid 4711. The state therefore has to be
        // judged by code, not by person: the one is refused while the other stamps.
        const QString lost = FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234")));
        const QString blocked = FormatKeyNumber(PinToKeyNumber(QStringLiteral("5678")));
        test::ExecCommitted(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values (:k, '1001', 1, :s)"),
                            {{"k", lost}, {"s", int(KeyStateLost)}});
        test::ExecCommitted(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values (:k, '1002', 1, :s)"),
                            {{"k", blocked}, {"s", int(KeyStateBlocked)}});
        // init empties only tblevent, so these keys would stay in tblkey for later tests. The
        // guard also runs when a check below fails and returns early.
        auto removeKeys = qScopeGuard([&] {
            test::ExecCommitted(QStringLiteral("delete from tblkey where keynr in (:a, :b)"), {{"a", lost}, {"b", blocked}});
        });
        ScopedScriptedUi ui;
        SetNow(9, 0);
        // Counts 0 to 2 pick a code; at 3 the text is empty and the administrator box is ticked.
        // That makes codes.size() + 1 = 4 identifications.
        const QStringList codes{QStringLiteral("1234"), QStringLiteral("5678"), QStringLiteral("4711")};
        qsizetype identifications = 0;
        // The last callback replaces the wait after a wrong code. Two wrong codes in a row would
        // cost 1000 + 2000 ms; the empty function saves these three seconds.
        RunSessions(
            false,
            [&] {
                // After the codes the administrator ends the loop.
                AnswerIdentification(identifications < codes.size() ? codes[identifications] : QString(),
                                     identifications == codes.size());
                // Counted up only after the answer is chosen, as the old value is the index into
                // codes.
                ++identifications;
                return IdentifyUser([] { return UserRights->SetCurrentUser(QStringLiteral("ADMIN")); });
            },
            [&](bool isAdmin, const QString& persId) {
                // The administrator's session has nothing to do here; it only brings the loop to
                // its end.
                if (isAdmin)
                    return;
                // Each person session stamps "Kommt" as soon as it starts, so a withdrawn code
                // that got through would leave a row of its own in tblevent.
                TFAccessCtrl w;
                w.Prepare(false, persId, false);
                w.show();
                QTest::mouseClick(w.ComeButton(), Qt::LeftButton);
            },
            [](int) {});
        QCOMPARE(identifications, codes.size() + 1);
        // The single row comes from 4711; neither the second key of 1001 nor the key of 1002 has
        // stamped.
        QCOMPARE(m_db->rows(QStringLiteral("select persid, event from tblevent")), QStringList{"1001|1"});
        QCOMPARE(ui.texts(QStringLiteral("information")),
                 (QStringList{QStringLiteral("Ungültige Berechtigung"), QStringLiteral("Ungültige Berechtigung")}));
    }

    // A user without the right ends the loop even in central mode, where a wrong code brings the
    // dialog back. The refusal is a warning with its own text and no session is started.
    void adminWithoutRight()
    {
        ScopedScriptedUi ui;
        int identifications = 0;
        // QFAIL returns only from the callback it stands in, not from the test; it marks the test
        // as failed while RunSessions goes on.
        RunSessions(
            false,
            [&] {
                ++identifications;
                AnswerIdentification(QString(), true);
                return IdentifyUser([] { return UserRights->SetCurrentUser(QStringLiteral("BOB")); });
            },
            [&](bool, const QString&) { QFAIL("no session may run"); });
        QCOMPARE(identifications, 1);
        QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{QStringLiteral("Sie haben keine Berechtigung das Programm zu starten")});
    }

    // A typed code is read as typed: a character that is no hexadecimal digit refuses the code
    // instead of counting as 0 ("12x4" is not the PIN 1204), and a code longer than a PIN is not
    // cut to one.
    void codesReadAsTyped_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("persId"); // empty: refused
        // The counterpart to the refusals: the test stores 1204 as a valid key of 1001, so the
        // rows below fail because of their characters and not for want of a key.
        QTest::newRow("PIN") << "1204" << "1001";
        QTest::newRow("letter inside a PIN") << "12x4" << "";
        // U+0660 here and U+FF10 in the next row are decimal digits to Unicode, and QChar::isDigit
        // accepts them. A check built on it would let both rows through.
        QTest::newRow("arabic-indic zero inside a PIN") << QStringLiteral("12\u06604") << "";
        QTest::newRow("full-width zero inside a PIN") << QStringLiteral("12\uFF104") << "";
        QTest::newRow("blank inside a PIN") << "12 4" << "";
        QTest::newRow("empty") << "" << "";
        // Uses the key that initTestCase gave to 1002; the lower-case row must find the same one.
        QTest::newRow("reader code") << "000000A1B2C3D4E5" << "1002";
        QTest::newRow("reader code in lower case") << "000000a1b2c3d4e5" << "1002";
        // The first 14 characters, 12040000000000, are stored as a key of their own. A code cut to
        // that length would therefore identify 1001 instead of being refused.
        QTest::newRow("reader code whose first 14 characters are a PIN") << "120400000000009F" << "";
    }
    void codesReadAsTyped()
    {
        QFETCH(QString, code);
        QFETCH(QString, persId);
        const QString pin1204 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("1204")));
        const QString pin14 = FormatKeyNumber(PinToKeyNumber(QStringLiteral("12040000000000")));
        // Both keys belong to 1001 and are in use, so a code wrongly cut or read would show up as
        // that person.
        for (const QString& key : {pin1204, pin14})
            test::ExecCommitted(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values (:k, '1001', 1, 0)"),
                                {{"k", key}});
        ScopedScriptedUi ui;
        const TIdentification id = CheckIdentification(code, false, {});
        // Deleted before the comparisons, because a failing one returns at once and would leave
        // the keys for the next data row, which inserts them again.
        test::ExecCommitted(QStringLiteral("delete from tblkey where keynr in (:a, :b)"), {{"a", pin1204}, {"b", pin14}});
        QCOMPARE(id.PersId, persId);
        QCOMPARE(id.outcome, persId.isEmpty() ? TIdentification::Refused : TIdentification::Person);
        // An empty code counts as wrong like the others; it is not treated as a cancelled dialog.
        QCOMPARE(id.WrongCode, persId.isEmpty());
        QCOMPARE(ui.texts(QStringLiteral("information")),
                 persId.isEmpty() ? QStringList{QStringLiteral("Ungültige Berechtigung")} : QStringList());
    }

    // Central mode: each wrong code in a row makes the next identification wait a second longer
    // (at most half a minute); a successful one starts afresh; a cancelled dialog does not count.
    void wrongCodesWaitLonger()
    {
        // The members are outcome, person and wrong code. The first two results differ only in the
        // last member, which is what decides whether a refusal counts.
        const TIdentification wrong{TIdentification::Refused, QString(), true};
        const TIdentification cancelled{TIdentification::Refused, QString(), false};
        const TIdentification person{TIdentification::Person, QStringLiteral("1001"), false};
        const TIdentification admin{TIdentification::Admin, QString(), false};
        // Step by step: wrong gives 1000, wrong again 2000, the cancelled one neither waits nor
        // resets, so the next wrong gives 3000. The person sets the count back, the wrong code
        // after it gives 1000 again, and the administrator ends the loop.
        const QList<TIdentification> script{wrong, wrong, cancelled, wrong, person, wrong, admin};
        qsizetype next = 0;
        QList<int> waits;
        // Reading past the script yields the administrator, so a loop that runs too long still
        // ends; next would then exceed the size of the script and fail the check below.
        RunSessions(
            false, [&] { return script.value(next++, admin); }, [](bool, const QString&) {}, [&](int ms) { waits << ms; });
        QCOMPARE(next, script.size());
        QCOMPARE(waits, (QList<int>{1000, 2000, 3000, 1000}));
        // 29 is the last count below the limit and 30 the first to reach it; the million shows
        // that the wait grows no further.
        QCOMPARE(WrongCodeDelayMs(29), 29000);
        QCOMPARE(WrongCodeDelayMs(30), 30000);
        QCOMPARE(WrongCodeDelayMs(1000000), 30000);

        // The program's wait says what it waits for, and is gone afterwards.
        struct Recorder : IInfoWindowBackend {
            QStringList opened;
            int closed = 0;
            void open(const QString& message) override { opened << message; }
            void setText(const QString&) override {}
            void keepAlive() override {}
            void close() override { ++closed; }
        } recorder;
        {
            // The hook puts the recorder in place of the real info window for this block only, and
            // is gone before the recorder it points to.
            test::ScopedHook backend(SetInfoWindowBackend, &recorder);
            // 1500 ms is no whole number of seconds and is announced as 2 s, so the text does not
            // promise an earlier login than there is.
            WaitAfterWrongCode(1500);
        }
        QCOMPARE(recorder.opened, QStringList{QStringLiteral("Ungültige Berechtigung. Die nächste Anmeldung ist in 2 s möglich...")});
        QCOMPARE(recorder.closed, 1);
    }

    // The administrator deletes a stamp stored with milliseconds: the row is gone.
    void adminDeletesStampWithMilliseconds()
    {
        ScopedScriptedUi ui;
        SetNow(9, 0);
        // The list and the question show whole seconds, but the row holds 07:59:58.731. A deletion
        // that compared with the displayed time would match no row.
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1002"), EventCome, QString(), TDateTime::encode(2024, 3, 4, 7, 59, 58, 731)));
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1002"), EventGo, QString(), TDateTime::encode(2024, 3, 4, 8, 30, 0, 5)));
        TFAccessCtrl w;
        w.Prepare(true, QString(), true);
        w.show();
        QVERIFY(w.MenuBar()->isVisible());
        QCOMPARE(w.PersonList()->topLevelItemCount(), 2);
        // An administrator's window starts without a person; choosing the second line, 1002, loads
        // that person's stamps.
        w.PersonList()->setCurrentItem(w.PersonList()->topLevelItem(1));
        QCOMPARE(w.EventList()->topLevelItemCount(), 2);
        // From 07:59:58.731 to 08:30:00.005 are 30 min 1.274 s, shown as 00:30.
        QCOMPARE(w.BalanceLabel()->text(), QStringLiteral("Saldo  00:30"));
        w.EventList()->setCurrentItem(w.EventList()->topLevelItem(0));
        // The yes must be queued first, since DeleteClick asks before it deletes.
        ui.pushAnswer(true);
        w.DeleteClick();
        QCOMPARE(ui.texts(QStringLiteral("question")).size(), 1);
        QVERIFY(ui.texts(QStringLiteral("question"))[0].contains(QStringLiteral("04.03.2024 07:59:58")));
        QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Es wurde eine Stempelung gelöscht")});
        QCOMPARE(m_db->rows(QStringLiteral("select persid, event from tblevent")), QStringList{"1002|2"});
        QCOMPARE(w.EventList()->topLevelItemCount(), 1);
        // Only the "Geht" of 08:30 is left. It has no "Kommt" to pair with, which gives the one
        // error line.
        QCOMPARE(w.Times().Pairing.ErrorLines.size(), 1);
    }

    // The administrator's person list shows each person in the colour of its own presence, the
    // same as the presence list and the status line, whichever person is shown.
    void adminPersonListColoursEachPerson()
    {
        ScopedScriptedUi ui;
        SetNow(9, 0);
        TFAccessCtrl w;
        w.Prepare(true, QString(), true);
        w.show();
        QTreeWidget* persons = w.PersonList();
        QCOMPARE(persons->topLevelItemCount(), 2);
        // Turns the list into text such as "1001:green", so that a failure names person and
        // colour. The three columns must agree; if they do not, " (mixed)" is added and no
        // expected value matches.
        const auto colours = [persons] {
            QStringList out;
            for (int i = 0; i < persons->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* item = persons->topLevelItem(i);
                const QColor c = item->foreground(0).color();
                const bool same = item->foreground(1).color() == c && item->foreground(2).color() == c;
                out << item->text(0) + u':' + (c == QColor(Qt::green) ? "green" : c == QColor(Qt::red) ? "red" : c.name()) + (same ? "" : " (mixed)");
            }
            return out;
        };
        QCOMPARE(colours(), (QStringList{"1001:red", "1002:red"}));
        persons->setCurrentItem(persons->topLevelItem(0));
        // Stamps for the person selected in the list, here 1001; the other line must stay red.
        w.StampClick(EventCome);
        QCOMPARE(w.StatusLabel()->text(), QStringLiteral("Es ist eine Person anwesend  [Stand 09:00:00]"));
        QCOMPARE(colours(), (QStringList{"1001:green", "1002:red"}));
        persons->setCurrentItem(persons->topLevelItem(1));
        // Only the selection has moved. A list that coloured its lines by the person shown would
        // change here.
        QCOMPARE(colours(), (QStringList{"1001:green", "1002:red"}));
        SetNow(9, 30);
        w.StampClick(EventCome);
        QCOMPARE(colours(), (QStringList{"1001:green", "1002:green"}));
        persons->setCurrentItem(persons->topLevelItem(0));
        // 1001 leaves while 1002 has been present since 09:30, so the two lines swap colours and
        // the status line still counts one person, now the other one.
        w.StampClick(EventGo);
        QCOMPARE(colours(), (QStringList{"1001:red", "1002:green"}));
        QCOMPARE(w.StatusLabel()->text(), QStringLiteral("Es ist eine Person anwesend  [Stand 09:30:00]"));
        QVERIFY(!test::SaveScreenshot(&w, QStringLiteral("faccessctrl-persons")).isEmpty());
    }

    // The period dialog closes only with two dates in order; the event dialog drops seconds.
    void inputDialogs()
    {
        TFDateEdit period;
        // From 5 March until 4 March is the wrong order, so accept must leave the dialog open.
        period.FromEdit()->SetValue(TDateTime::encode(2024, 3, 5));
        period.UntilEdit()->SetValue(TDateTime::encode(2024, 3, 4));
        period.show();
        period.accept();
        QVERIFY(period.isVisible());
        // The same day at both ends counts as in order: a period may be a single day.
        period.UntilEdit()->SetValue(TDateTime::encode(2024, 3, 5));
        period.accept();
        QVERIFY(!period.isVisible());
        QCOMPARE(period.result(), int(QDialog::Accepted));

        // 09:15:42.500 goes in and 09:15 comes out, cut rather than rounded to 09:16.
        TFdatetime event(TDateTime::encode(2024, 3, 4, 9, 15, 42, 500), EventGo);
        QCOMPARE(event.Event(), int(EventGo));
        QCOMPARE(event.Value(), TDateTime::encode(2024, 3, 4, 9, 15));
        event.show();
        // Neither the hour nor the minute exists. The dialog stays open and the entry is cleared,
        // so that only the colon of the input mask remains.
        event.TimeEdit()->setText(QStringLiteral("25:99"));
        event.accept();
        QVERIFY(event.isVisible());
        QCOMPARE(event.TimeEdit()->EditText().trimmed(), QStringLiteral(":"));
    }

    // The lines are grouped by zelid: Z1 with "Eingang" and "Ausgang", Z2 with "Tor", so three
    // rows give two top-level items. The event of a line travels in Qt::UserRole, 2 for "Ausgang".
    void readerLineView()
    {
        for (const auto& [zel, no, name, ev] : {std::tuple{"Z1", 0, "Eingang", 1}, std::tuple{"Z1", 1, "Ausgang", 2}, std::tuple{"Z2", 0, "Tor", 0}})
            test::ExecCommitted(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event) values (:z, 1, :n, :l, :e)"),
                       {{"z", QString::fromUtf8(zel)}, {"n", no}, {"l", QString::fromUtf8(name)}, {"e", ev}});
        Tfdspline view;
        QCOMPARE(view.windowTitle(), QStringLiteral("Kommt/Geht Leser "));
        QCOMPARE(view.Tree()->topLevelItemCount(), 2);
        QCOMPARE(view.Tree()->topLevelItem(0)->childCount(), 2);
        QCOMPARE(view.Tree()->topLevelItem(0)->child(1)->text(0), QStringLiteral("Ausgang"));
        QCOMPARE(view.Tree()->topLevelItem(0)->child(1)->data(0, Qt::UserRole).toInt(), 2);
        QVERIFY(view.Tree()->topLevelItem(1)->isExpanded());
    }

    // Besides writing pictures, this checks what can be measured in them: no English text, the
    // line height, the state of the buttons and the colour of the background.
    void screenshots()
    {
        ScopedScriptedUi ui;
        SetNow(16, 45);
        // Each full day has 07:30 to 12:00 and 12:45 to 16:15, which is 4:30 + 3:30 = 8:00. On the
        // fourth day the last "Geht" is left out, so at 16:45 person 1001 is still present and the
        // "Geht" button further down is enabled.
        for (int d = 1; d <= 4; ++d) {
            QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1001"), EventCome, QString(), TDateTime::encode(2024, 3, d, 7, 30)));
            QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1001"), EventGo, QString(), TDateTime::encode(2024, 3, d, 12, 0)));
            QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1001"), EventCome, QString(), TDateTime::encode(2024, 3, d, 12, 45)));
            if (d < 4)
                QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("1001"), EventGo, QString(), TDateTime::encode(2024, 3, d, 16, 15)));
        }
        TFAccessCtrl w;
        w.Prepare(true, QString(), true);
        w.resize(760, 560);
        w.show();
        w.PersonList()->setCurrentItem(w.PersonList()->topLevelItem(0));
        QVERIFY(w.grab().save(QStringLiteral(TAV_BINARY_DIR "/timerec-admin.png")));
        // Joined into one string, so that a failure prints the texts found instead of just their
        // number.
        QCOMPARE(tav::test::EnglishTexts(&w).join(QStringLiteral(" | ")), QString());
        w.Pages()->setCurrentIndex(1);
        auto* scroll = qobject_cast<QScrollArea*>(w.Pages()->widget(1));
        QVERIFY(scroll);
        // The layout of the page just selected has to be done first; before that the scroll bar
        // may still report an old maximum and the picture would not show the end.
        QApplication::processEvents();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(w.grab().save(QStringLiteral(TAV_BINARY_DIR "/timerec-days.png")));
        w.Pages()->setCurrentIndex(3);
        QVERIFY(w.grab().save(QStringLiteral(TAV_BINARY_DIR "/timerec-presence.png")));
        QCOMPARE(w.PresenceList()->count(), 2);
        // A line holds the font with its accents ("Ö" keeps its dots).
        const int lineHeight = w.PresenceList()->visualItemRect(w.PresenceList()->item(0)).height();
        QVERIFY2(lineHeight >= w.PresenceList()->fontMetrics().height() + 4, qPrintable(QString::number(lineHeight)));

        TFAccessCtrl person;
        person.Prepare(false, QStringLiteral("1001"), false);
        person.resize(640, 500);
        person.show();
        QVERIFY(person.GoButton()->isEnabled());
        QVERIFY(person.grab().save(QStringLiteral(TAV_BINARY_DIR "/timerec-stamp.png")));

        // Header and colour are written before TFMain is made, so that the new window finds them
        // in the ini.
        WriteHeader(QStringLiteral("Tavik Zeiterfassung"));
        WriteDesktopColor(0xFF0000);
        TFMain background;
        background.resize(1024, 600);
        background.show();
        QCOMPARE(background.Heading()->text(), QStringLiteral("Tavik Zeiterfassung"));
        // The ini colour holds blue in its high byte and red in its low one: 0xFF0000 is red 0,
        // green 0, blue 255.
        QCOMPARE(background.palette().color(QPalette::Window), QColor(0, 0, 255));
        QVERIFY(background.grab().save(QStringLiteral(TAV_BINARY_DIR "/timerec-background.png")));
    }

    // The program starts in its own folder: the logo it looks for by default is shipped there,
    // so the background shows it at the right instead of an error box.
    void shippedLogo()
    {
        // The current folder belongs to the whole process, so it is remembered here and set back
        // at the end.
        const QString oldCurrent = QDir::currentPath();
        QVERIFY(QDir::setCurrent(test::BinaryFolder()));
        // The name has to be written out: initTestCase stored an empty logo, and an empty entry
        // means no logo, not the default one.
        WriteLogo(TimeRecDefaultLogo);
        ScopedScriptedUi ui;
        {
            TFMain background;
            background.resize(1024, 600);
            background.show();
            auto* logo = background.findChild<QLabel*>(QStringLiteral("Logo"));
            QVERIFY(logo && logo->isVisible());
            // Both sides are brought to one format, as images of different formats can compare
            // unequal although they look the same.
            QCOMPARE(logo->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                     DefaultTimeRecLogo().convertToFormat(QImage::Format_RGB32));
            // QRect::right() is the last pixel inside, hence the extra 1: at a width of 1024 the
            // logo ends at 1013 and leaves a margin of 10 pixels.
            QCOMPARE(logo->geometry().right(), background.width() - 10 - 1);
            QVERIFY(background.grab().save(QStringLiteral(TAV_BINARY_DIR "/timerec-background-logo.png")));
        }
        // Puts the shared ini back to the state initTestCase gave it.
        WriteLogo(QString());
        QDir::setCurrent(oldCurrent);
        QCOMPARE(ui.texts(QStringLiteral("information")), QStringList());
    }
};

QTEST_MAIN(TestTimeRecWindow)
#include "tst_timerecwindow.moc"
