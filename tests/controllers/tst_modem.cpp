// The dial entries of the modem networks (tblmodem, its "NoEntry" texts, the dial string and
// the dial entry dialog with its checks) and the message handling of the telephony line.
#include "controllers/forms/fdial.h"
#include "controllers/modem.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QLineEdit>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// One committed row of tblmodem as "nummer|callback|callbacknr|amtsholung|inistr|pulse|atstring",
// NULL shown as "<null>"; empty when the row is missing.
QString committedRow(const QString& name) {
    // Reads through transaction 9, while the tests write through transaction 5, so a change that
    // was not committed does not show up here.
    TTavQuery q;
    q.SetTransactionIndex(9);
    q.SetSQL(QStringLiteral("SELECT NUMMER, CALLBACK, CALLBACKNR, AMTSHOLUNG, INISTR, PULSE, ATSTRING FROM TBLMODEM "
                            "WHERE NAME = :name"));
    q.ParamByName(QStringLiteral("name")).SetString(name);
    q.Open();
    // A row that is found gives seven parts and thus six separators even when its columns are
    // empty texts, so an empty result can only mean that the name is missing.
    QString row;
    if (!q.IsEmpty()) {
        QStringList parts;
        for (int i = 0; i < q.FieldCount(); ++i)
            parts << (q.Fields(i).IsNull() ? QStringLiteral("<null>") : q.Fields(i).AsString());
        row = parts.join(QLatin1Char('|'));
    }
    q.Close();
    // Ends the reading transaction, so that it does not stay open while later steps change the
    // table.
    ClientDatabase->Commit(9);
    return row;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the function of the same name with
// "_data". The database is created once for the whole class, while the rows, the setting and the
// scripted user interface are set up anew before every test and every data row.
class TestModem : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> m_db;
    // Records the message texts. A fresh object per test lets a test compare the complete list of
    // texts without those of an earlier test.
    std::unique_ptr<ScopedScriptedUi> m_ui;

    // The text goes into the statement unchanged, so it must hold eight SQL literals, with their
    // quotes, in the order of the column list. It stands outside the slots so that Qt Test does
    // not take it for a test.
    void insertEntry(const QString& values) {
        m_db->exec(QStringLiteral("INSERT INTO TBLMODEM (NAME, NUMMER, CALLBACK, CALLBACKNR, AMTSHOLUNG, INISTR, "
                                  "PULSE, ATSTRING) VALUES (") +
                   values + QStringLiteral(")"));
    }

private slots:
    void initTestCase() {
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    void cleanupTestCase() { m_db.reset(); }
    void init() {
        m_ui = std::make_unique<ScopedScriptedUi>();
        // Some tests commit their rows, so the table is emptied before the two known rows go in
        // again.
        m_db->exec(QStringLiteral("DELETE FROM TBLMODEM"));
        // callbackNeedsTheSetting turns this off in one of its data rows; without setting it here
        // the later dialog tests would inherit that.
        SetDefaultBool(QStringLiteral("CallBackAllowed"), true);
        // NET1 has all columns filled. NET2 holds the text "NoEntry", which stands for an empty
        // value, in its text columns, and it differs from NET1 in both flags.
        insertEntry(QStringLiteral("'NET1', '0815', 'T', '4711', '0', ',,', 'F', 'ATDT04711'"));
        insertEntry(QStringLiteral("'NET2', 'NoEntry', 'F', 'NoEntry', 'NoEntry', 'NoEntry', 'T', 'NoEntry'"));
    }
    void cleanup() { m_ui.reset(); }

    // ------------------------------------------------------------ column texts and dial string

    void entriesAndDialString_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("dial");
        // ATDT for tone since PULSE is F, then the prefix 0, the number 0815 and the additional
        // characters ",,". The stored ATSTRING ATDT04711 has no part in the result.
        QTest::newRow("tone, prefix and additional characters") << "NET1" << "0815" << "0" << "ATDT00815,,";
        // PULSE is T, hence ATDP. The prefix and the additional characters read as empty and add
        // nothing. The number 0815 comes from the argument, as the row has none of its own.
        QTest::newRow("pulse, NoEntry everywhere") << "NET2" << "" << "" << "ATDP0815";
    }
    void entriesAndDialString() {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, prefix);
        QFETCH(QString, dial);
        auto table = TTavTable::CreateOpen(QStringLiteral("tblmodem"), QString(), 5);
        QVERIFY(table->FindKey(name));
        QCOMPARE(ReadEntry(*table, QStringLiteral("nummer")), number);
        QCOMPARE(ReadEntry(*table, QStringLiteral("amtsholung")), prefix);
        QCOMPARE(GetDialString(*table, QStringLiteral("0815")), dial);
        table->Close();
        // Nothing was changed; the rollback just ends transaction 5, so that the next data row
        // does not start inside it.
        ClientDatabase->Rollback(5);
    }

    void writeEntryStoresNoEntryForEmptyText() {
        auto table = TTavTable::CreateOpen(QStringLiteral("tblmodem"), QString(), 5);
        QVERIFY(table->FindKey(QStringLiteral("NET1")));
        // The test calls neither an edit nor a post, so the values have to reach the row through
        // WriteEntry and the closing of the table before the commit.
        WriteEntry(*table, QStringLiteral("callbacknr"), QString());
        WriteEntry(*table, QStringLiteral("atstring"), QStringLiteral("ATDT0123"));
        table->Close();
        ClientDatabase->Commit(5);
        QCOMPARE(committedRow("NET1"), QString("0815|T|NoEntry|0|,,|F|ATDT0123"));
    }

    // ------------------------------------------------------------ the dialog's logic

    void beginCreatesAMissingRowWithOnlyItsName() {
        {
            // The inner block destroys the first entry before a second one is begun for the same
            // name.
            TDialEntry entry(QStringLiteral("NEW"));
            QVERIFY2(entry.Begin(), qPrintable(m_ui->texts().join(" / ")));
            QCOMPARE(entry.Caption(), QString("Anlegen Modem: NEW"));
            const TDialEntryValues v = entry.Values();
            QVERIFY(v.nummer.isEmpty() && v.amtsholung.isEmpty() && !v.pulse && !v.callback);
            entry.Cancel();
        }
        QVERIFY(committedRow("NEW").isEmpty()); // cancelled: the new row is gone again
        TDialEntry entry(QStringLiteral("NEW"));
        QVERIFY2(entry.Begin(), qPrintable(m_ui->texts().join(" / ")));
        TDialEntryValues v;
        v.nummer = QStringLiteral("12");
        QVERIFY(entry.Save(v));
        // The empty prefix and additional characters are stored as NoEntry. CALLBACKNR and
        // ATSTRING stay NULL, which shows that Save leaves these two columns alone.
        QCOMPARE(committedRow("NEW"), QString("12|F|<null>|NoEntry|NoEntry|F|<null>"));
    }

    void callbackNeedsTheSetting_data() {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("allowed") << true << true;
        QTest::newRow("not allowed: unchecked") << false << false;
    }
    void callbackNeedsTheSetting() {
        QFETCH(bool, allowed);
        QFETCH(bool, shown);
        SetDefaultBool(QStringLiteral("CallBackAllowed"), allowed);
        TDialEntry entry(QStringLiteral("NET1"));
        QVERIFY2(entry.Begin(), qPrintable(m_ui->texts().join(" / ")));
        QCOMPARE(entry.CallbackAllowed(), allowed);
        // NET1 is stored with CALLBACK T, so the second data row shows that the setting overrides
        // the stored flag. The callback number is still handed out in both cases.
        QCOMPARE(entry.Values().callback, shown);
        QCOMPARE(entry.Values().callbacknr, QString("4711"));
    }

    void okCheck_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        // Expected template and its argument, joined by "|"; empty when the check must accept the
        // number.
        QTest::addColumn<QString>("message");
        QTest::newRow("empty number") << "NET2" << "" << "Sie müssen eine Rufnummer angeben";
        // Letters and the hyphen are filtered out before the test for an empty number, so nothing
        // is left of "abc-".
        QTest::newRow("no dial character in it") << "NET2" << "abc-" << "Sie müssen eine Rufnummer angeben";
        // The comparison uses the filtered number: "08-15" becomes 0815, which belongs to NET1.
        QTest::newRow("number of another entry") << "NET2" << "08-15" << "Rufnummer % bereits vergeben|0815";
        // The entry's own row does not count as a duplicate, otherwise an unchanged entry could
        // not be saved.
        QTest::newRow("its own number again") << "NET1" << "0815" << "";
        QTest::newRow("a free number") << "NET2" << "0815#1" << "";
    }
    void okCheck() {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, message);
        TDialEntry entry(name);
        QVERIFY2(entry.Begin(), qPrintable(m_ui->texts().join(" / ")));
        TDialEntryValues v = entry.Values();
        v.nummer = number;
        QString templ, args;
        QCOMPARE(entry.Check(v, templ, args), message.isEmpty());
        QCOMPARE(args.isEmpty() ? templ : templ + "|" + args, message);
    }

    void saveFiltersAndKeepsTheCallbackColumns() {
        TDialEntry entry(QStringLiteral("NET1"));
        QVERIFY2(entry.Begin(), qPrintable(m_ui->texts().join(" / ")));
        TDialEntryValues v = entry.Values();
        // Spaces, slash and hyphens drop out while "#" is kept, which gives 03012345#. The comma
        // is removed from the prefix below, so "0," becomes 0, but it stays in the additional
        // characters "W,9".
        v.nummer = QStringLiteral(" 0 30/123-45#");
        v.amtsholung = QStringLiteral("0,");
        v.inistr = QStringLiteral("W,9");
        v.pulse = true;
        v.callback = false;
        v.callbacknr = QStringLiteral("9999"); // read only: never stored here
        QVERIFY(entry.Save(v));
        QCOMPARE(committedRow("NET1"), QString("03012345#|F|4711|0|W,9|T|ATDT04711"));
    }

    // ------------------------------------------------------------ the dialog

    void dialogRefusesAndStores() {
        TFdial dlg(QStringLiteral("NET2"));
        QVERIFY2(dlg.Begin(), qPrintable(m_ui->texts().join(" / ")));
        // A child widget reports itself as visible only while its window is shown, so the
        // visibility checks below need this call first.
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QString("Anlegen Modem: NET2"));
        QVERIFY(dlg.cbCallbk->isEnabled());
        QVERIFY(!dlg.ecallbkno->isVisible());
        // NET2 has PULSE T, which selects index 1; index 0 is tone.
        QCOMPARE(dlg.SRGParam->ItemIndex(), 1);
        dlg.cbCallbk->setChecked(true);
        QVERIFY(dlg.ecallbkno->isVisible());

        // Refused twice, the dialog stays open with the focus on the number.
        for (const QString& number : {QString(), QStringLiteral("0815")}) {
            // The empty number fails first, then 0815 fails because NET1 has it. Both refusals
            // must leave the dialog and its other input as they are.
            dlg.eno->setText(number);
            QTest::mouseClick(dlg.OKPanel->OKButton(), Qt::LeftButton);
            QVERIFY(dlg.isVisible());
        }
        QCOMPARE(m_ui->texts("information"),
                 QStringList({"Sie müssen eine Rufnummer angeben", "Rufnummer 0815 bereits vergeben"}));
        // Asks the dialog for its own focus child, which works even when the window system has not
        // made the window active.
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget*>(dlg.eno));

        dlg.eno->setText(QStringLiteral("0816"));
        dlg.SRGParam->SetItemIndex(0);
        QTest::mouseClick(dlg.OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QVERIFY(dlg.Saved());
        // The check mark set before the two refusals is stored as T, and index 0 as PULSE F. The
        // callback number was just made visible, so its column keeps NoEntry.
        QCOMPARE(committedRow("NET2"), QString("0816|T|NoEntry|NoEntry|NoEntry|F|NoEntry"));
    }

    void dialogCancelRollsBack() {
        {
            TFdial dlg(QStringLiteral("FRESH"));
            QVERIFY2(dlg.Begin(), qPrintable(m_ui->texts().join(" / ")));
            dlg.show();
            dlg.eno->setText(QStringLiteral("5"));
            QTest::mouseClick(dlg.OKPanel->CancelButton(), Qt::LeftButton);
            QVERIFY(!dlg.isVisible());
            QVERIFY(!dlg.Saved());
        }
        QVERIFY(committedRow("FRESH").isEmpty());
        // The dialog works in transaction 5; if it were left open, the next user of that
        // transaction would carry on inside it.
        QVERIFY(!ClientDatabase->InTransaction(5));
    }

    // ------------------------------------------------------------ the line's messages

    void lineMessages_data() {
        QTest::addColumn<QList<int>>("messages"); // pairs of message kind and state
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("names");
        const int cs = int(TLineMessage::CallState);
        const int ds = int(TLineMessage::LineDevState);
        QTest::newRow("connected") << QList<int>{cs, CallStateDialing, cs, CallStateProceeding, cs, CallStateConnected}
                                   << false << true << QStringList{"DIALING", "PROCEEDING", "CONNECT"};
        QTest::newRow("busy") << QList<int>{cs, CallStateBusy} << true << false << QStringList{"BUSY"};
        // The connection made by the first message must be gone at the end, and with it the call
        // handle.
        QTest::newRow("disconnected and idle")
            << QList<int>{cs, CallStateConnected, cs, CallStateDisconnected, cs, CallStateIdle} << false << false
            << QStringList{"CONNECT", "DISCONNECT", "IDLE"};
        // Six pairs give six names. A line device state has an empty name, whereas an unknown call
        // state and an unknown message kind both give UNKNOWN. None of them may change the busy or
        // connected flag.
        QTest::newRow("other states and messages")
            << QList<int>{cs, CallStateAccepted, cs, CallStateDialtone, cs, 0x8000, ds, 4,
                          int(TLineMessage::Reply), 0, int(TLineMessage::Other), 0}
            << false << false << QStringList{"ACCEPT", "DIALTONE", "UNKNOWN", "", "REPLY", "UNKNOWN"};
    }
    void lineMessages() {
        QFETCH(QList<int>, messages);
        QFETCH(bool, busy);
        QFETCH(bool, connected);
        QFETCH(QStringList, names);
        // The messages are passed straight to LineCallback, so no device is opened and the path
        // need not exist.
        TTapi line(QStringList{QStringLiteral("/nonexistent/modem")});
        QStringList seen;
        for (int i = 0; i + 1 < messages.size(); i += 2) {
            const auto message = TLineMessage(messages[i]);
            seen << TTapi::StateName(message, quint32(messages[i + 1]));
            // 7 is an arbitrary call handle, chosen to differ from -1, the value for no call.
            line.LineCallback(message, quint32(messages[i + 1]), 7);
        }
        QCOMPARE(seen, names);
        QCOMPARE(line.Busy(), busy);
        QCOMPARE(line.Connected(), connected);
        // Only a connected call is the line's call; idle gives it up again.
        QCOMPARE(line.CallHandle() == 7, connected);
        // Matters most for the rows that end busy or connected: the flag has to be cleared, and in
        // the connected row the handle goes from 7 back to -1.
        line.Reset();
        QVERIFY(!line.Busy() && !line.Connected());
        QCOMPARE(line.CallHandle(), qint64(-1));
    }

    void lineSearchAndErrors() {
        const QString missing = QStringLiteral("/nonexistent/modem");
        TTapi line(QStringList{QStringLiteral("/dev/null-modem-a"), missing});
        QVERIFY(line.Create(QStringLiteral("TAVIK_DFUE")));
        // The count comes from the list of paths; a device that cannot be opened is still counted.
        QCOMPARE(line.NumDevs(), 2);
        const auto caps = line.GetDevCaps(1);
        QVERIFY(caps.has_value());
        QCOMPARE(caps->LineName, missing);
        QCOMPARE(line.FindLine(caps->PermanentLineId), 1);
        QCOMPARE(line.FindLine(caps->PermanentLineId + 1), -1);
        // With two devices the valid indexes are 0 and 1, so 2 is the first one out of range.
        QVERIFY(!line.GetDevCaps(2).has_value());

        // Errors are returned as negative errno values, here for a path that does not exist.
        QCOMPARE(line.OpenLine(1), qint32(-ENOENT));
        QCOMPARE(line.OpenLine(0, 0x04), qint32(-EINVAL));
        QCOMPARE(line.LastError(), qint32(-EINVAL));
        QVERIFY(!line.ResultOk());
        QCOMPARE(line.MakeCall(1, QStringLiteral("123")), qint32(-EBADF));
        QCOMPARE(line.GetCommHandle(), qint64(-1));
        QCOMPARE(line.LineHandle(), qint64(-1));
        // Each error was shown with the system's text, which is also the status text.
        QStringList expected;
        // In the order of the calls: ENODEV from the lookups, ENOENT and EINVAL from the two
        // OpenLine calls, EBADF from MakeCall and ENOTCONN from GetCommHandle. LineHandle returns
        // -1 without a message. A further call that fails above needs its error added here at the
        // same position.
        for (int e : {ENODEV, ENOENT, EINVAL, EBADF, ENOTCONN})
            expected << QString::fromLocal8Bit(std::strerror(e));
        QCOMPARE(m_ui->texts("information"), expected);
        QCOMPARE(TTavikApi::StatusText(-ENOENT), TTapi::ErrorText(-ENOENT));
        QVERIFY(line.Close());
    }

    // A device that takes the commands but never answers: the open fails and leaves no line.
    void silentDeviceIsNoModem() {
        // A pseudo terminal plays the modem: the test holds the master side and the line opens the
        // other side by its path. That side can be opened only after grantpt and unlockpt.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        // ptsname returns a static buffer, so its text is copied into a QString at once.
        TTapi line(QStringList{QString::fromLocal8Bit(::ptsname(master))});
        // Shortens the wait for an answer that never comes, which would otherwise hold up the test
        // run.
        line.SetCommandTimeout(100);
        QCOMPARE(line.OpenLine(0), qint32(-ETIMEDOUT));
        QCOMPARE(line.LineHandle(), qint64(-1));
        QCOMPARE(m_ui->texts("information"), QStringList{TTapi::ErrorText(-ETIMEDOUT)});
        // The buffer is zeroed and one byte is kept back from the read, so the text is terminated
        // when QByteArray takes it as a C string.
        char buf[64] = {};
        const ssize_t n = ::read(master, buf, sizeof buf - 1);
        // Proves that the open failed for want of an answer after the reset command had really
        // been sent.
        QVERIFY(n > 0 && QByteArray(buf).startsWith("ATZ\r"));
        ::close(master);
    }
};

// Creates the QApplication that the dialog's widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestModem)
#include "tst_modem.moc"
