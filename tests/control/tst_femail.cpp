// The dialog "EMail Parameter" offscreen on a fresh database: the default row, OK with and
// without login, a port that is no port number, refused texts, and "Löschen" with Cancel and with OK.
#include "control/forms/femail.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

class FEmailTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> db;
    ScopedScriptedUi ui;

    QStringList row() {
        return db->rows("select server, port, login, emailuser, emailpassword, sender, mailto from tblemail "
                        "where username = 'chef'");
    }
    // Opens the dialog and fills it.
    std::unique_ptr<TFEmail> open() {
        auto form = std::make_unique<TFEmail>("chef");
        if (!form->Begin())
            return nullptr;
        form->show();
        return form;
    }
    void fill(TFEmail& f, const QString& port, bool login) {
        f.EServer->setText("mail.tav.test");
        f.EPort->setText(port);
        f.CBLogin->setChecked(login);
        f.EUser->setText("alarm");
        f.EPassword->setText("geheim");
        f.ESender->setText("alarm@tav.test");
        f.EMailTo->setText("ops@tav.test");
    }

private slots:
    void init() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        ui.clear();
    }
    void cleanup() { db.reset(); }

    void defaultRowOnFirstOpen() {
        auto f = open();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QString("EMail Parameter[chef]"));
        QCOMPARE(f->EServer->text(), QString());
        QCOMPARE(f->EPort->text(), QString("25"));
        QVERIFY(!f->CBLogin->isChecked());
        QVERIFY(!f->EUser->isEnabled() && !f->EPassword->isEnabled());
        QCOMPARE(f->EPassword->echoMode(), QLineEdit::Password);
        f->CBLogin->setChecked(true);
        QVERIFY(f->EUser->isEnabled() && f->LPassword->isEnabled());
        f->grab().save(QStringLiteral(TAV_BINARY_DIR "/femail.png"));
        QCOMPARE(tav::test::EnglishTexts(f.get()).join(QStringLiteral(" | ")), QString());
        f->reject();
        QCOMPARE(row(), QStringList{}); // the default row is not kept on Cancel
    }

    void ok_data() {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with login") << true << "mail.tav.test|465|T|alarm|geheim|alarm@tav.test|ops@tav.test";
        QTest::newRow("without login") << false << "mail.tav.test|465|F| | |alarm@tav.test|ops@tav.test";
    }
    void ok() {
        QFETCH(bool, login);
        QFETCH(QString, expected);
        auto f = open();
        QVERIFY(f);
        fill(*f, "465", login);
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QCOMPARE(f->result(), int(QDialog::Accepted));
        QVERIFY(!f->isVisible());
        QCOMPARE(row(), QStringList{expected});
        // Shown again: blanks empty.
        f.reset();
        auto again = open();
        QVERIFY(again);
        QCOMPARE(again->EUser->text(), login ? QString("alarm") : QString());
        again->reject();
    }

    // A port that is no port number is refused naming the field; an empty one is a field not
    // filled in. The dialog stays open, nothing is stored, and a good port is then taken.
    void badPortKeepsTheDialogOpen_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("said");
        const QString range = "Das Feld \"Port\" muss eine Zahl von 1 bis 65535 sein.";
        QTest::newRow("empty") << "" << "Es wurden nicht alle Felder ausgefüllt";
        QTest::newRow("letters") << "abc" << range;
        QTest::newRow("digits and a letter") << "25a" << range;
        QTest::newRow("above 65535") << "99999" << range;
        QTest::newRow("65536") << "65536" << range;
        QTest::newRow("0") << "0" << range;
        QTest::newRow("negative") << "-1" << range;
    }
    void badPortKeepsTheDialogOpen() {
        QFETCH(QString, port);
        QFETCH(QString, said);
        auto f = open();
        QVERIFY(f);
        fill(*f, port, true);
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(f->isVisible());
        QCOMPARE(ui.texts("information"), QStringList{said});
        QCOMPARE(row(), QStringList{}); // nothing committed
        f->EPort->setText("65535");
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(!f->isVisible());
        QCOMPARE(row().size(), 1);
        QVERIFY2(row().first().startsWith("mail.tav.test|65535|"), qPrintable(row().first()));
    }

    // Sender and recipients go into the commands and headers of the alarm mails: control
    // characters and angle brackets are refused with the field and the character, the dialog
    // stays open and nothing is stored.
    void forgedAddressRefused_data() {
        QTest::addColumn<bool>("inSender");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("said");
        const QString control = "Das Feld \"%1\" enthält das Steuerzeichen %2 und kann so nicht gespeichert werden.";
        const QString bracket = "Das Feld \"%1\" enthält das Zeichen \"%2\", das in einer E-Mail-Adresse nicht stehen darf.";
        const QString to = "Empfänger E-Mail Adresse", from = "Absender E-Mail Adresse";
        QTest::newRow("recipient adds a command") << false << "ops@x>\r\nRCPT TO:<evil@y" << control.arg(to, "U+000D");
        QTest::newRow("recipient adds a header") << false << "ops@x\nBcc: evil@y" << control.arg(to, "U+000A");
        QTest::newRow("recipient with a tab") << false << "ops@x\tevil@y" << control.arg(to, "U+0009");
        QTest::newRow("recipient in brackets") << false << "<ops@x>" << bracket.arg(to, "<");
        QTest::newRow("sender adds a header") << true << "alarm@x\r\nBcc: evil@y" << control.arg(from, "U+000D");
        QTest::newRow("sender with DEL") << true << "alarm@x\x7f" << control.arg(from, "U+007F");
        QTest::newRow("sender with C1 control") << true << QString("alarm@x") + QChar(0x85) << control.arg(from, "U+0085");
    }
    void forgedAddressRefused() {
        QFETCH(bool, inSender);
        QFETCH(QString, address);
        QFETCH(QString, said);
        auto f = open();
        QVERIFY(f);
        fill(*f, "25", false);
        (inSender ? f->ESender : f->EMailTo)->setText(address);
        TEmailValues v = f->Values();
        QCOMPARE(inSender ? v.sender : v.mailTo, address); // the edit keeps what it was given
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(f->isVisible());
        QCOMPARE(ui.texts("information"), QStringList{said});
        QCOMPARE(row(), QStringList{});
        // Two recipients separated by a comma are fine.
        (inSender ? f->ESender : f->EMailTo)->setText(inSender ? "alarm@tav.test" : "ops@tav.test, chef@tav.test");
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(!f->isVisible());
        QCOMPARE(row().size(), 1);
    }

    // A text longer than its column is refused with the number of characters that fit, never cut:
    // a recipient list cut after 50 characters would silently drop the last recipient's alarms.
    // The widths are the columns' own; every text field is checked, the login fields only when a
    // login is required (otherwise they are stored as blanks).
    void tooLongRefused_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("said");
        const QString tooLong = "Das Feld \"%1\" ist zu lang: es fasst höchstens 50 Zeichen, eingegeben sind %2.";
        const QString three = "chef@firma.test, wache@firma.test, leitstand@firma.test";
        QTest::newRow("three recipients") << "EMailTo" << false << three << tooLong.arg("Empfänger E-Mail Adresse").arg(55);
        QTest::newRow("server") << "EServer" << false << QString(51, 's') << tooLong.arg("Server").arg(51);
        QTest::newRow("sender") << "ESender" << false << QString(60, 'a') + "@x" << tooLong.arg("Absender E-Mail Adresse").arg(62);
        QTest::newRow("user with login") << "EUser" << true << QString(51, 'u') << tooLong.arg("Benutzername").arg(51);
        QTest::newRow("password with login") << "EPassword" << true << QString(70, 'p') << tooLong.arg("Passwort").arg(70);
        QTest::newRow("password without login is not stored") << "EPassword" << false << QString(70, 'p') << QString();
        QTest::newRow("exactly the width") << "EMailTo" << false << "chef@firma.test, wache@firma.test, leit@firma.test" << QString();
    }
    void tooLongRefused() {
        QFETCH(QString, edit);
        QFETCH(bool, login);
        QFETCH(QString, text);
        QFETCH(QString, said);
        auto f = open();
        QVERIFY(f);
        fill(*f, "587", login);
        auto* e = f->findChild<QLineEdit*>(edit);
        QVERIFY(e);
        e->setText(text);
        QCOMPARE(e->text(), text); // the edit takes the whole text
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        if (said.isEmpty()) {
            QVERIFY(!f->isVisible());
            QCOMPARE(ui.texts("information"), QStringList{});
            QCOMPARE(row().size(), 1);
            if (edit == "EMailTo")
                QVERIFY(row().first().endsWith("|" + text)); // stored whole
            return;
        }
        QVERIFY(f->isVisible());
        QCOMPARE(ui.texts("information"), QStringList{said});
        QCOMPARE(row(), QStringList{});
        if (edit == "EMailTo") {
            f->grab().save(QStringLiteral(TAV_BINARY_DIR "/femail_long_recipients.png"));
            // Two of the three fit; the dialog then stores them.
            e->setText("chef@firma.test, wache@firma.test");
            QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
            QVERIFY(!f->isVisible());
            QCOMPARE(row(), QStringList{"mail.tav.test|587|F| | |alarm@tav.test|chef@firma.test, wache@firma.test"});
        }
    }

    void deleteRow_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("okAfter");
        QTest::addColumn<int>("rows");
        QTest::newRow("Löschen and Cancel keep the row") << true << false << 1;
        QTest::newRow("Löschen refused, OK keeps the row") << false << true << 1;
        QTest::newRow("Löschen and OK remove it") << true << true << 0;
    }
    void deleteRow() {
        QFETCH(bool, confirm);
        QFETCH(bool, okAfter);
        QFETCH(int, rows);
        {
            auto f = open();
            QVERIFY(f);
            fill(*f, "25", false);
            QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        }
        QCOMPARE(row().size(), 1);
        auto f = open();
        QVERIFY(f);
        ui.pushAnswer(confirm);
        QTest::mouseClick(f->BDelete, Qt::LeftButton);
        QCOMPARE(ui.texts("question"), QStringList{"Wollen Sie den EMail Eintrag wirklich löschen?"});
        if (okAfter)
            QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        else
            QTest::mouseClick(f->OKPanel->CancelButton(), Qt::LeftButton);
        QVERIFY(!f->isVisible());
        QCOMPARE(row().size(), rows);
    }
};

QTEST_MAIN(FEmailTest)
#include "tst_femail.moc"
