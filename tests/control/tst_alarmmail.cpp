// Alarm e-mail: the message, and sending to a real mail server (Exim on a loopback address of
// this test) with and without TLS and login; failures and refused recipients logged as alarm
// rows; forged addresses kept off the wire; the end of the program against a server that falls
// silent, with a logbook row for every mail not sent.
#include "control/alarmmail.h"
#include "control/alarms.h"
#include "foundation/logbook.h"
#include "foundation/strhelpers.h"
#include "foundation/platform/uiservices.h"
#include "tests/control/recordingview.h"
#include "tests/scenarios/eximprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace tav;
using tav::test::RecordingView;
using tav::test::ScopedTestDatabase;
using tavtest::EximServer;
using tavtest::ZelSim;

namespace {
// Above the privileged range, so the tests that use only this port do without the root check that
// send() makes for 25 and 587.
constexpr quint16 TlsPort = 2465;
// Milliseconds. The polling macros go on as soon as their condition holds, so the full minute is
// spent only on a failure.
constexpr int Wait = 60000;

// An SMTP server on port 25 of an address of its own that answers up to one step of the
// exchange and then stays silent: at the greeting, after the message, or at QUIT.
class SilentServer : public QObject {
public:
    enum Silence { AtGreeting, AfterMessage, AtQuit };
    // The sockets live on the test's own event loop, so the server answers only while the test
    // spins it, as the polling macros and qWait() do. Buffer and data flag belong to the server
    // and not to a connection, so it serves one conversation at a time.
    explicit SilentServer(Silence silence) : m_silence(silence) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Several connections may be pending by the time the slot runs, so the queue is
            // drained.
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                if (m_silence == AtGreeting)
                    silent = true;
                else
                    s->write("220 ready\r\n");
            }
        });
    }
    // Port 25 is privileged, so the caller checks for root first.
    bool listen(const QString& ip) { return m_server.listen(QHostAddress(ip), 25); }
    // Polled by the test to learn that the chosen step is reached; once set, read() answers no
    // further command.
    bool silent = false;

private:
    // TCP may split or join lines, so input is collected and the loop handles whatever is
    // complete. If "QUI" arrives first, it stays in the buffer until "T\r\n" follows.
    void read(QTcpSocket* s) {
        m_buffer += s->readAll();
        for (;;) {
            if (m_inData) {
                // A dot alone on a line ends the message. The text up to and including these 5
                // bytes is dropped, and what follows is read as commands again.
                const qsizetype end = m_buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                m_buffer.remove(0, end + 5);
                m_inData = false;
                if (m_silence == AfterMessage)
                    silent = true;
                else
                    s->write("250 queued\r\n");
                continue;
            }
            const qsizetype end = m_buffer.indexOf("\r\n");
            // Also ends the loop after a step that has just set the flag: later commands stay
            // unanswered in the buffer while the connection remains open.
            if (end < 0 || silent)
                return;
            // SMTP commands may come in either case.
            const QByteArray line = m_buffer.left(end).toUpper();
            m_buffer.remove(0, end + 2);
            if (line.startsWith("DATA")) {
                // Set before the next turn of the loop; otherwise the lines of the mail would be
                // answered as commands.
                m_inData = true;
                s->write("354 go on\r\n");
            } else if (line.startsWith("QUIT")) {
                if (m_silence == AtQuit)
                    silent = true;
                else
                    s->write("221 bye\r\n");
            } else {
                // EHLO ends up here too: a single 250 line announces no extensions, so the client
                // is offered neither TLS nor login.
                s->write("250 ok\r\n");
            }
        }
    }
    Silence m_silence;
    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_inData = false;
};

} // namespace

// Checks the alarm mailer in two stages: the message text, headers and address rules without any
// network, then whole mails through a real server. One Exim instance serves the whole class and
// its messages pile up, so the sending tests note the count beforehand and compare the difference.
// Each sending test builds its own Fixture, stores the settings, calls send() and spins the event
// loop until the mailer is idle; only then are alarm rows, view lines and server log read. The
// last test swaps Exim for SilentServer to see what ending the program leaves behind.
class AlarmMailTest : public QObject {
    Q_OBJECT

    QString ip;
    std::unique_ptr<EximServer> exim;
    ScopedScriptedUi ui;

    // Member order matters: destruction runs backwards, so the mailer goes while engine, view and
    // database still exist. Its end can still write logbook rows.
    struct Fixture {
        ScopedTestDatabase db{ScopedTestDatabase::BaseSchema};
        RecordingView view;
        TAlarmEngine engine{&view};
        // Held by pointer so that endWhileServerSilent() can destroy it early and read the
        // database afterwards.
        std::unique_ptr<TAlarmMailer> mailer = std::make_unique<TAlarmMailer>();
        std::unique_ptr<MYALARM> alarm;
        Fixture() {
            // Input 0 of Z1 is the terminal TerminalName() calls X15, hence "Z1 X15" in the texts
            // the tests expect.
            db.exec("insert into tblportdef (zelid, zelno, input, portno, portname, alarmstate) "
                    "values ('Z1', 1, 'T', 0, 'Tor', 2)");
            alarm = std::make_unique<MYALARM>(&engine, "Z1", true, true, false, false, 0, 0, 0, true, 1);
        }
        // The current user (none logged in: the empty name) gets a tblemail row.
        void settings(const QString& server, int port, bool login, const QString& user, const QString& password,
                      const QString& mailTo = "ops@tav.test, chief@tav.test", const QString& sender = "alarm@tav.test") {
            // The column list has sender before mailto, while the arguments come the other way
            // round, so %7 stands before %6. The last five values go into one arg() call, which
            // replaces them in a single pass: a "%1" inside a password or address is not taken for
            // a placeholder.
            db.exec(QStringLiteral("insert into tblemail (username, server, port, login, emailuser, emailpassword, "
                                   "sender, mailto) values ('', '%1', %2, '%3', '%4', '%5', '%7', '%6')")
                        .arg(server).arg(port).arg(login ? "T" : "F", user, password, mailTo, sender));
        }
        // The type picks the stored text: send() inserts a tblportemail row with emailtype 2 and
        // passes 2 here. Without such a row the mail goes out with the built-in "alarm Z1 X15".
        void send(int type) { SendAlarmEmail(engine, *mailer, *alarm, type); }
        // Sorted, so the expected lists have to be in alphabetical order and not in the order of
        // the failures.
        QStringList rows() { return db.rows("select actionfield from tblalarm order by actionfield"); }
        // The zelid column holds the whole text here. No sorting is needed, since the rows
        // compared are identical.
        QStringList logbook() { return db.rows("select zelid from tbllog where evttype = " + QString::number(LogbookMailNotSent)); }
    };

private slots:
    // A skip at this point skips every test of the class, the ones that need no server included.
    // The address is set here because failures_data() builds it into an expected text.
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(60);
        if (!EximServer::available())
            QSKIP("exim4 is not installed (./tav installs it)");
        exim = std::make_unique<EximServer>();
        QVERIFY(exim->start(ip, TlsPort));
    }
    void cleanupTestCase() { exim.reset(); }

    // Covers the last valid number and the first one beyond it on both sides, 10 and 11 for
    // inputs, 13 and 14 for outputs. Beyond the range the name is empty.
    void terminalNames_data() {
        QTest::addColumn<bool>("input");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        QTest::newRow("input 0") << true << 0 << "X15";
        QTest::newRow("input 10") << true << 10 << "S4";
        QTest::newRow("input 11") << true << 11 << "";
        QTest::newRow("output 0") << false << 0 << "X2";
        QTest::newRow("output 6") << false << 6 << "X7_2";
        QTest::newRow("output 13") << false << 13 << "X20";
        QTest::newRow("output 14") << false << 14 << "";
    }
    void terminalNames() {
        QFETCH(bool, input);
        QFETCH(int, port);
        QFETCH(QString, name);
        QCOMPARE(TerminalName(input, port), name);
    }

    void message() {
        TSSLEmail mail;
        mail.Sender = "alarm@tav.test";
        // The blank after the comma is trimmed and the empty entries from the trailing commas are
        // dropped, leaving two recipients.
        mail.MailTo = "a@x.test, b@x.test,,";
        mail.Subject = "Tür offen\r\nsofort";
        mail.Body = QStringList{"Zeile 1", "Größe"};
        QCOMPARE(mail.Recipients(), (QStringList{"a@x.test", "b@x.test"}));
        const QByteArray m = mail.Message();
        // The line break in the subject becomes one blank before encoding; left in, "sofort" would
        // start a header line of its own.
        QVERIFY(m.contains("Subject: =?UTF-8?B?" + QString("Tür offen sofort").toUtf8().toBase64() + "?=\r\n"));
        QVERIFY(m.contains("Content-Type: text/plain; charset=UTF-8\r\n"));
        QVERIFY(m.contains("X-Priority: 1\r\n"));
        QVERIFY(m.endsWith("\r\n\r\nZeile 1\r\n" + QString("Größe").toUtf8() + "\r\n"));
        // Pure ASCII goes out as it stands, without an encoded word.
        mail.Subject = "plain";
        QVERIFY(mail.Message().contains("Subject: plain\r\n"));
    }

    // A long subject with umlauts goes out as several encoded words of at most 75 characters, on
    // header lines of at most 76, each word whole characters; together they give the subject.
    void foldedSubject_data() {
        QTest::addColumn<QString>("subject");
        QTest::newRow("umlauts") << "Türkontakt Eingang Süd geöffnet – Hauptalarm für Gebäude Nord, Zufahrt Ost";
        // An encoded word spends 12 of its 75 characters on the frame, leaving 60 of base64 in
        // groups of four, or 45 bytes. Each of these characters takes 2 bytes, so 45 would cut one
        // in half and 44 is the most that fits. The 80 bytes therefore need at least two words.
        QTest::newRow("one character per word boundary") << QString(40, QChar(0x00e4));
        // Four bytes per character, and a surrogate pair in QString: a cut between the two halves
        // would ruin it just as a cut between bytes would.
        QTest::newRow("outside the basic plane") << "Alarm " + QString::fromUtf8("\xf0\x9f\x94\x94").repeated(20);
    }
    void foldedSubject() {
        QFETCH(QString, subject);
        TSSLEmail mail;
        mail.Subject = subject;
        const QByteArray m = mail.Message();
        const qsizetype start = m.indexOf("\r\nSubject: ") + 2;
        qsizetype end = m.indexOf("\r\n", start);
        // A header line starting with a blank continues the one before, so the end moves on until
        // the next line starts with something else.
        while (m.mid(end + 2, 1) == " ")
            end = m.indexOf("\r\n", end + 2);
        const QList<QByteArray> lines = m.mid(start, end - start).split('\n');
        QVERIFY(lines.size() > 1);
        QByteArray decoded;
        for (QByteArray line : lines) {
            line = line.trimmed();
            // trimmed() took off the blank that opens a continuation line; the added one counts it
            // again.
            QVERIFY2(line.size() + 1 <= 76, line.constData());
            const QByteArray word = line.startsWith("Subject: ") ? line.mid(9) : line;
            QVERIFY(word.size() <= 75);
            QVERIFY(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
            // The opening "=?UTF-8?B?" has 10 characters and the closing "?=" has 2, which makes
            // the 12 taken off the length.
            const QByteArray part = QByteArray::fromBase64(word.mid(10, word.size() - 12));
            // A character cut in half decodes to the replacement character, whose own UTF-8 bytes
            // differ from the input, so the round trip exposes it.
            QCOMPARE(QString::fromUtf8(part).toUtf8(), part); // whole characters
            decoded += part;
        }
        QCOMPARE(QString::fromUtf8(decoded), subject);
    }

    // The Date header carries the numeric offset of the installation's zone, summer time and
    // the two switching Sundays included.
    void headerDate_data() {
        QTest::addColumn<QDateTime>("utc");
        QTest::addColumn<QString>("header");
        QTest::newRow("winter") << QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC) << "Thu, 15 Jan 2026 13:00:00 +0100";
        QTest::newRow("summer") << QDateTime(QDate(2026, 7, 1), QTime(10, 5, 9), Qt::UTC) << "Wed, 01 Jul 2026 12:05:09 +0200";
        QTest::newRow("before the spring switch") << QDateTime(QDate(2026, 3, 29), QTime(0, 59), Qt::UTC) << "Sun, 29 Mar 2026 01:59:00 +0100";
        QTest::newRow("after the spring switch") << QDateTime(QDate(2026, 3, 29), QTime(1, 0), Qt::UTC) << "Sun, 29 Mar 2026 03:00:00 +0200";
        QTest::newRow("autumn, first 02:30") << QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC) << "Sun, 25 Oct 2026 02:30:00 +0200";
        // Both autumn rows read 02:30:00 on the clock; only the offset, +0200 for 00:30 UTC and
        // +0100 for 01:30 UTC, tells them apart.
        QTest::newRow("autumn, second 02:30") << QDateTime(QDate(2026, 10, 25), QTime(1, 30), Qt::UTC) << "Sun, 25 Oct 2026 02:30:00 +0100";
    }
    void headerDate() {
        QFETCH(QDateTime, utc);
        QFETCH(QString, header);
        // Both offsets are probed, 3600 s in January and 7200 s in July, because a zone without
        // summer time could match one of them.
        if (QDateTime(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC).toLocalTime().offsetFromUtc() != 3600 ||
            QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC).toLocalTime().offsetFromUtc() != 7200)
            QSKIP("runs in the installation's zone (TZ=Europe/Berlin)");
        QCOMPARE(QString::fromLatin1(TSSLEmail::HeaderDate(utc)), header);
        // Also fixes Date as the first header. foldedSubject() relies on a line before Subject
        // when it searches for the preceding line break.
        QVERIFY(TSSLEmail().Message(utc).startsWith("Date: " + header.toLatin1() + "\r\n"));
    }

    // Control characters and angle brackets never reach a command or a header; server texts
    // keep their words on one line.
    void addressesAndTexts() {
        // The whole list is checked as one text, so commas and blanks have to pass.
        QVERIFY(TSSLEmail::AddressAllowed("ops@tav.test, chief@tav.test"));
        QVERIFY(TSSLEmail::AddressAllowed(QString::fromUtf8("jörg@tav.test")));
        // Covers CR with LF, a lone LF, a tab, DEL (0x7f) and angle brackets without any control
        // character.
        for (const char* bad : {"ops@x>\r\nRCPT TO:<evil@y", "ops@tav.test\nBcc: evil@y", "a\tb@x", "a@x\x7f", "<a@x>"})
            QVERIFY2(!TSSLEmail::AddressAllowed(QString::fromLatin1(bad)), bad);
        // Each run of white space becomes one blank and the ends are trimmed, which keeps a reply
        // of several lines to a single alarm row.
        QCOMPARE(TSSLEmail::CleanErrorText("535 Incorrect\tauth\r\n"), QString("535 Incorrect auth"));
        QCOMPARE(TSSLEmail::CleanErrorText("  550  mailbox\r\n refused "), QString("550 mailbox refused"));
    }

    // Port and login against the server: TLS, mechanism, sender, recipients, subject and body.
    void send_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("portText");
        // Three ports times three logins give nine rows. The blank login uses a single space,
        // which is not empty and so still counts as a user name.
        for (int port : {25, 587, int(TlsPort)}) {
            QTest::newRow(qPrintable(QString("%1 no login").arg(port))) << port << false << "" << "" << false;
            QTest::newRow(qPrintable(QString("%1 login").arg(port))) << port << true << EximServer::User << EximServer::Password << true;
            QTest::newRow(qPrintable(QString("%1 blank login").arg(port))) << port << true << " " << " " << false;
        }
    }
    void send() {
        QFETCH(int, port);
        QFETCH(bool, login);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, portText);
        if (port < 1024 && !EximServer::privileged())
            QSKIP("ports 25 and 587 need root");
        Fixture f;
        QVERIFY(f.db.ok());
        f.settings(ip, port, login, user, password);
        // Puts port, login and length of the user name into the subject, so the mail can be found
        // among those left by earlier rows.
        const QString tag = QStringLiteral("%1-%2-%3").arg(port).arg(login).arg(user.trimmed().size());
        if (portText)
            f.db.exec("insert into tblportemail (zelid, zelno, input, portno, emailtype, subject, memo) values "
                      "('Z1', 1, 'T', 0, 2, 'Tor " + tag + "', 'Das Tor ist offen.')");
        const int before = exim->messages().size();
        f.send(2);
        // The control centre runs for days: reading the mail settings leaves no transaction open.
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
        QTRY_VERIFY_WITH_TIMEOUT(f.mailer->Idle(), Wait); // a failure is logged through the main thread
        if (user == " ") {
            // The blank counts as a user name: the client logs in, which this server refuses.
            QCOMPARE(f.rows().size(), 1);
            QCOMPARE(f.rows().first(), QString("EMail 535 Incorrect authentication data"));
            // Shows that the client really tried to log in; the alarm row alone would give only
            // the reply.
            QVERIFY(exim->mainLog().contains("cram authenticator failed"));
            QCOMPARE(exim->messages().size(), before);
            return;
        }
        QCOMPARE(f.rows(), QStringList{});
        const QStringList messages = exim->messages();
        QCOMPARE(messages.size(), before + 1);
        const QString m = messages.filter(portText ? "Tor " + tag : "alarm Z1 X15").value(0);
        QVERIFY2(!m.isEmpty(), qPrintable(messages.join("\n=====\n")));
        QVERIFY(m.contains("<alarm@tav.test>"));
        QVERIFY(m.contains("ops@tav.test") && m.contains("chief@tav.test"));
        if (portText)
            QVERIFY(m.contains("Das Tor ist offen."));
        // The log line of the arrival tells TLS and the authenticator.
        const QStringList arrivals = exim->mainLog().split('\n').filter(" <= alarm@tav.test ");
        QVERIFY(!arrivals.isEmpty());
        const QString line = arrivals.last();
        // Port 25 is expected to stay without TLS, while 587 and the TLS port must use it.
        QCOMPARE(line.contains(" X=TLS"), port != 25);
        QCOMPARE(line.contains(" A=cram:"), login);
    }

    // Failures become alarm rows "EMail " + the reply that failed (or the client's text), cut to
    // the column at a word; a refused recipient does not stop the mail for the others.
    void failures_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("mailTo");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("delivered");
        const QString refused = "EMail refused@tav.test 550 mailbox refused";
        QTest::newRow("wrong password") << int(TlsPort) << "wrong" << "alarm@tav.test" << "ops@tav.test"
                                        << QStringList{"EMail 535 Incorrect authentication data"} << QStringList{};
        // Nothing is expected to listen on 2466. The expected text goes through CutAtWord() with
        // the column size as well, because the length of the address decides where the cut falls.
        QTest::newRow("closed port") << 2466 << "secret" << "alarm@tav.test" << "ops@tav.test"
                                     << QStringList{CutAtWord("EMail Failed to connect to " + ip + " port 2466 after", AlarmActionSize)}
                                     << QStringList{};
        QTest::newRow("sender refused") << int(TlsPort) << "secret" << "blocked@tav.test" << "ops@tav.test"
                                        << QStringList{"EMail 550 sender blocked"} << QStringList{};
        QTest::newRow("one recipient refused") << int(TlsPort) << "secret" << "alarm@tav.test"
                                               << "ops@tav.test, refused@tav.test, chief@tav.test"
                                               << QStringList{refused} << QStringList{"ops@tav.test", "chief@tav.test"};
        // One row per refused recipient, and no mail since nobody is left to receive it. The
        // other.test row comes first only because rows() sorts.
        QTest::newRow("every recipient refused") << int(TlsPort) << "secret" << "alarm@tav.test"
                                                 << "refused@tav.test, refused@other.test"
                                                 << QStringList{"EMail refused@other.test 550 mailbox refused", refused}
                                                 << QStringList{};
    }
    void failures() {
        QFETCH(int, port);
        QFETCH(QString, password);
        QFETCH(QString, sender);
        QFETCH(QString, mailTo);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, delivered);
        Fixture f;
        f.settings(ip, port, true, EximServer::User, password, mailTo, sender);
        const QStringList before = exim->messages();
        f.send(1);
        QTRY_VERIFY_WITH_TIMEOUT(f.mailer->Idle(), Wait);
        // Polled rather than compared once, so that rows written through the event loop have time
        // to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(f.rows(), expected, Wait);
        // Each failure must also reach the view as one line, not just the table.
        QCOMPARE(f.view.lines.size(), expected.size());
        const QStringList messages = exim->messages();
        // However many recipients are accepted, they share a single message: the row with one
        // refusal delivers to two people and adds 1.
        QCOMPARE(messages.size(), before.size() + (delivered.isEmpty() ? 0 : 1));
        if (!delivered.isEmpty()) {
            // The queue file lists the envelope recipients one a line (header lines start with
            // their length).
            const QStringList lines = messages.last().split('\n');
            for (const QString& r : delivered)
                QVERIFY2(lines.contains(r), qPrintable(messages.last()));
            // Compares whole lines, so only an envelope entry counts; the address may still stand
            // within a header line.
            QVERIFY(!lines.contains("refused@tav.test"));
        }
    }

    // Forged addresses stored before the dialog refused them: the forged recipient never reaches
    // the server, the others get the mail; a forged sender stops the mail.
    void forgedAddresses_data() {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("mailTo");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<QString>("row");
        // The comma separates the good address from the forged one, so the first still gets the
        // mail. In the row the line break has become a blank.
        QTest::newRow("recipient adds a command") << "alarm@tav.test" << "ops@tav.test, ops@x>\r\nRCPT TO:<evil@tav.test"
                                                  << true << "EMail ops@x> RCPT TO:<evil@tav.test ungültig";
        // There is no comma here, so the text is one single recipient, the good address at its
        // start included. Refusing it leaves nobody to send to.
        QTest::newRow("recipient adds a header") << "alarm@tav.test" << "ops@tav.test\nBcc: evil@tav.test" << false
                                                 << "EMail ops@tav.test Bcc: evil@tav.test ungültig";
        // This row has a fixed text that does not repeat the forged sender.
        QTest::newRow("sender adds a header") << "alarm@tav.test>\r\nBcc: evil@tav.test" << "ops@tav.test" << false
                                              << "EMail Absenderadresse ungültig";
    }
    void forgedAddresses() {
        QFETCH(QString, sender);
        QFETCH(QString, mailTo);
        QFETCH(bool, delivered);
        QFETCH(QString, row);
        Fixture f;
        f.settings(ip, int(TlsPort), true, EximServer::User, EximServer::Password, mailTo, sender);
        const int before = exim->messages().size();
        // Taken before sending, so that mid() below looks only at what this mail added to the log.
        const QString logBefore = exim->mainLog();
        f.send(2);
        QTRY_VERIFY_WITH_TIMEOUT(f.mailer->Idle(), Wait);
        QTRY_COMPARE_WITH_TIMEOUT(f.rows(), QStringList{row}, Wait);
        const QStringList messages = exim->messages();
        QCOMPARE(messages.size(), before + (delivered ? 1 : 0));
        if (delivered)
            QVERIFY(messages.last().contains("ops@tav.test"));
        QVERIFY(!exim->mainLog().mid(logBefore.size()).contains("evil"));
        for (const QString& m : messages)
            QVERIFY(!m.contains("evil"));
    }

    // settings() is deliberately not called: without a tblemail row for the user, sending does
    // nothing and reports no failure.
    void userWithoutSettings() {
        Fixture f;
        const int before = exim->messages().size();
        f.send(2);
        QTRY_VERIFY_WITH_TIMEOUT(f.mailer->Idle(), Wait);
        QCOMPARE(exim->messages().size(), before);
        QCOMPARE(f.rows(), QStringList{});
    }

    // The program ends while a mail goes to a server that has fallen silent, another waiting
    // behind it: the end comes at once, and every mail not sent leaves a logbook row. A mail the
    // server took before it fell silent at QUIT counts as sent.
    void endWhileServerSilent_data() {
        QTest::addColumn<int>("silence");
        QTest::addColumn<int>("unsent");
        QTest::newRow("accepts and never answers") << int(SilentServer::AtGreeting) << 2;
        // The server has read the whole mail but has not confirmed it, so it counts as unsent
        // together with the waiting one.
        QTest::newRow("silent after the message") << int(SilentServer::AfterMessage) << 2;
        // The first mail was confirmed with 250 before QUIT, so only the one waiting behind it is
        // unsent.
        QTest::newRow("silent at QUIT") << int(SilentServer::AtQuit) << 1;
    }
    void endWhileServerSilent() {
        QFETCH(int, silence);
        QFETCH(int, unsent);
        if (!EximServer::privileged())
            QSKIP("port 25 needs root");
        // Exim uses address 60, so this server needs another one to get port 25 for itself.
        const QString silentIp = ZelSim::LoopbackAddress(61);
        SilentServer server{SilentServer::Silence(silence)};
        QVERIFY(server.listen(silentIp));
        Fixture f;
        f.settings(silentIp, 25, false, "", "");
        f.send(2);
        f.send(1);
        QTRY_VERIFY_WITH_TIMEOUT(server.silent, Wait); // the window goes on meanwhile
        // Gives a mailer that does not wait for the server time to become idle, so that the next
        // check means something.
        QTest::qWait(200);
        QVERIFY(!f.mailer->Idle());
        QElapsedTimer t;
        t.start();
        // Stands for the end of the program. The destructor has to break off the running transfer,
        // and the 2 seconds allowed below are far too short for waiting out a network timeout.
        f.mailer.reset();
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        // QStringList(unsent, text) is that many copies of the text, one for each mail not sent.
        QCOMPARE(f.logbook(), QStringList(unsent, "Z1 X15: Programmende"));
        // Mails cut off by the end of the program go to the logbook only; the alarm list stays
        // empty.
        QCOMPARE(f.rows(), QStringList{});
    }
};

// Runs without a display, but still with the event loop that the mailer's reports and SilentServer
// need.
QTEST_GUILESS_MAIN(AlarmMailTest)
#include "tst_alarmmail.moc"
