// The dialog "EMail Parameter" offscreen on a fresh database: the default row, OK with and
// without login, a port that is no number, and "Löschen" with Cancel and with OK.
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

    void portNoNumberKeepsTheDialogOpen() {
        auto f = open();
        QVERIFY(f);
        fill(*f, "abc", true);
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(f->isVisible());
        QCOMPARE(ui.texts("information"), QStringList{"Es wurden nicht alle Felder ausgefüllt"});
        QCOMPARE(row(), QStringList{}); // nothing committed
        f->EPort->setText("587");
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(!f->isVisible());
        QCOMPARE(row().size(), 1);
    }

    // Sender and recipients go into the commands and headers of the alarm mails: control
    // characters and angle brackets are refused, the dialog stays open and nothing is stored.
    void forgedAddressRefused_data() {
        QTest::addColumn<bool>("inSender");
        QTest::addColumn<QString>("address");
        QTest::newRow("recipient adds a command") << false << "ops@x>\r\nRCPT TO:<evil@y";
        QTest::newRow("recipient adds a header") << false << "ops@x\nBcc: evil@y";
        QTest::newRow("recipient with a tab") << false << "ops@x\tevil@y";
        QTest::newRow("recipient in brackets") << false << "<ops@x>";
        QTest::newRow("sender adds a header") << true << "alarm@x\r\nBcc: evil@y";
        QTest::newRow("sender with DEL") << true << "alarm@x\x7f";
    }
    void forgedAddressRefused() {
        QFETCH(bool, inSender);
        QFETCH(QString, address);
        auto f = open();
        QVERIFY(f);
        fill(*f, "25", false);
        (inSender ? f->ESender : f->EMailTo)->setText(address);
        TEmailValues v = f->Values();
        QCOMPARE(inSender ? v.sender : v.mailTo, address); // the edit keeps what it was given
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(f->isVisible());
        QCOMPARE(ui.texts("information"), QStringList{"Es wurden nicht alle Felder ausgefüllt"});
        QCOMPARE(row(), QStringList{});
        // Two recipients separated by a comma are fine.
        (inSender ? f->ESender : f->EMailTo)->setText(inSender ? "alarm@tav.test" : "ops@tav.test, chef@tav.test");
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
        QVERIFY(!f->isVisible());
        QCOMPARE(row().size(), 1);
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
