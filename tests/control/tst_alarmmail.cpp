// Alarm e-mail: the message, and sending to a real mail server (Exim on a loopback address of
// this test) with and without TLS and login; failures logged as alarm rows.
#include "control/alarmmail.h"
#include "control/alarms.h"
#include "foundation/platform/uiservices.h"
#include "tests/control/recordingview.h"
#include "tests/scenarios/eximprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace tav;
using tav::test::RecordingView;
using tav::test::ScopedTestDatabase;
using tavtest::EximServer;
using tavtest::ZelSim;

namespace {
constexpr quint16 TlsPort = 2465;
constexpr int Wait = 60000;
} // namespace

class AlarmMailTest : public QObject {
    Q_OBJECT

    QString ip;
    std::unique_ptr<EximServer> exim;
    ScopedScriptedUi ui;

    struct Fixture {
        ScopedTestDatabase db{ScopedTestDatabase::BaseSchema};
        RecordingView view;
        TAlarmEngine engine{&view};
        TAlarmMailer mailer;
        std::unique_ptr<MYALARM> alarm;
        Fixture() {
            db.exec("insert into tblportdef (zelid, zelno, input, portno, portname, alarmstate) "
                    "values ('Z1', 1, 'T', 0, 'Tor', 2)");
            alarm = std::make_unique<MYALARM>(&engine, "Z1", true, true, false, false, 0, 0, 0, true, 1);
        }
        // The current user (none logged in: the empty name) gets a tblemail row.
        void settings(const QString& server, int port, bool login, const QString& user, const QString& password,
                      const QString& mailTo = "ops@tav.test, chief@tav.test") {
            db.exec(QStringLiteral("insert into tblemail (username, server, port, login, emailuser, emailpassword, "
                                   "sender, mailto) values ('', '%1', %2, '%3', '%4', '%5', 'alarm@tav.test', '%6')")
                        .arg(server).arg(port).arg(login ? "T" : "F", user, password, mailTo));
        }
        QStringList rows() { return db.rows("select actionfield from tblalarm"); }
    };

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(60);
        if (!EximServer::available())
            QSKIP("exim4 is not installed (./tav installs it)");
        exim = std::make_unique<EximServer>();
        QVERIFY(exim->start(ip, TlsPort));
    }
    void cleanupTestCase() { exim.reset(); }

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
        mail.MailTo = "a@x.test, b@x.test,,";
        mail.Subject = "Tür offen\r\nsofort";
        mail.Body = QStringList{"Zeile 1", "Größe"};
        QCOMPARE(mail.Recipients(), (QStringList{"a@x.test", "b@x.test"}));
        const QByteArray m = mail.Message();
        QVERIFY(m.contains("Subject: =?UTF-8?B?" + QString("Tür offen sofort").toUtf8().toBase64() + "?=\r\n"));
        QVERIFY(m.contains("Content-Type: text/plain; charset=UTF-8\r\n"));
        QVERIFY(m.contains("X-Priority: 1\r\n"));
        QVERIFY(m.endsWith("\r\n\r\nZeile 1\r\n" + QString("Größe").toUtf8() + "\r\n"));
        mail.Subject = "plain";
        QVERIFY(mail.Message().contains("Subject: plain\r\n"));
        QCOMPARE(TSSLEmail::CleanErrorText("535 Incorrect\tauth\r\n"), QString("535Incorrectauth"));
    }

    // Port and login against the server: TLS, mechanism, sender, recipients, subject and body.
    void send_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("portText");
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
        const QString tag = QStringLiteral("%1-%2-%3").arg(port).arg(login).arg(user.trimmed().size());
        if (portText)
            f.db.exec("insert into tblportemail (zelid, zelno, input, portno, emailtype, subject, memo) values "
                      "('Z1', 1, 'T', 0, 2, 'Tor " + tag + "', 'Das Tor ist offen.')");
        const int before = exim->messages().size();
        SendAlarmEmail(f.engine, f.mailer, *f.alarm, 2);
        QTRY_VERIFY_WITH_TIMEOUT(f.mailer.Idle(), Wait); // a failure is logged through the main thread
        if (user == " ") {
            // The blank counts as a user name: the client logs in, which this server refuses.
            QCOMPARE(f.rows().size(), 1);
            QVERIFY(f.rows().first().startsWith("EMail 535"));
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
        QCOMPARE(line.contains(" X=TLS"), port != 25);
        QCOMPARE(line.contains(" A=cram:"), login);
    }

    // Failures become one alarm row "EMail ..." without blanks.
    void failures_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("start");
        QTest::newRow("wrong password") << int(TlsPort) << "wrong" << "EMail 535";
        QTest::newRow("closed port") << 2466 << "secret" << "EMail ";
    }
    void failures() {
        QFETCH(int, port);
        QFETCH(QString, password);
        QFETCH(QString, start);
        Fixture f;
        f.settings(ip, port, true, EximServer::User, password);
        SendAlarmEmail(f.engine, f.mailer, *f.alarm, 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.rows().size(), 1, Wait);
        const QString row = f.rows().first();
        QVERIFY2(row.startsWith(start), qPrintable(row));
        QVERIFY(!row.mid(6).contains(' '));
        QVERIFY(row.size() <= 50);
        QCOMPARE(f.view.lines.size(), 1);
    }

    void userWithoutSettings() {
        Fixture f;
        const int before = exim->messages().size();
        SendAlarmEmail(f.engine, f.mailer, *f.alarm, 2);
        QTRY_VERIFY_WITH_TIMEOUT(f.mailer.Idle(), Wait);
        QCOMPARE(exim->messages().size(), before);
        QCOMPARE(f.rows(), QStringList{});
    }

    // A server that accepts and never answers: the main thread goes on; ending the mailer
    // breaks the send off.
    void deadServer() {
        QTcpServer dead;
        QVERIFY(dead.listen(QHostAddress(ip), 0));
        Fixture f;
        f.settings(ip, dead.serverPort(), false, "", "");
        SendAlarmEmail(f.engine, f.mailer, *f.alarm, 2);
        int turns = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++turns; });
        timer.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(turns >= 20, Wait);
        QVERIFY(!f.mailer.Idle()); // still sending
    }
};

QTEST_GUILESS_MAIN(AlarmMailTest)
#include "tst_alarmmail.moc"
