// The desktop message boxes and input dialog: no icon, the caption given, the right buttons,
// CR line breaks shown as lines, the user's choice returned.
#include "foundation/forms/qtuiservices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace tav;

namespace {
// Runs the handler on the modal dialog once it is shown (bounded wait).
void onModal(std::function<void(QWidget*)> handler)
{
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [handler, tries, poll] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            handler(w);
            return;
        }
        if (++*tries < 200)
            QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons;
};

void answerBox(BoxSeen& seen, QMessageBox::StandardButton press)
{
    onModal([&seen, press](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            QFAIL("no message box");
        }
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        box->button(press)->click();
    });
}
} // namespace

class TestQtUiServices : public QObject {
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void inputDialog();
};

void TestQtUiServices::boxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("result");
    QTest::newRow("warning") << "warning" << int(QMessageBox::Ok) << int(QMessageBox::Ok) << false;
    QTest::newRow("information") << "information" << int(QMessageBox::Ok) << int(QMessageBox::Ok) << false;
    QTest::newRow("question yes") << "question" << int(QMessageBox::Yes) << int(QMessageBox::Yes | QMessageBox::No)
                                  << true;
    QTest::newRow("question no") << "question" << int(QMessageBox::No) << int(QMessageBox::Yes | QMessageBox::No)
                                 << false;
}

void TestQtUiServices::boxes()
{
    QFETCH(QString, kind);
    QFETCH(int, press);
    QFETCH(int, buttons);
    QFETCH(bool, result);
    QtUiServices ui;
    BoxSeen seen;
    answerBox(seen, QMessageBox::StandardButton(press));
    const QString text = QStringLiteral("Zeile 1\rZeile 2");
    bool answer = false;
    if (kind == "warning")
        ui.warning("Warnung", text);
    else if (kind == "information")
        ui.information("Information", text);
    else
        answer = ui.question("Frage", text);
    QCOMPARE(answer, result);
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(int(seen.buttons), buttons);
    QCOMPARE(seen.text, QStringLiteral("Zeile 1\nZeile 2"));
    QVERIFY(!seen.title.isEmpty());
}

void TestQtUiServices::inputDialog()
{
    QtUiServices ui;
    onModal([](QWidget* w) {
        auto* dlg = qobject_cast<QInputDialog*>(w);
        if (!dlg) {
            w->close();
            QFAIL("no input dialog");
        }
        QCOMPARE(dlg->textValue(), QStringLiteral("alt"));
        QCOMPARE(dlg->textEchoMode(), QLineEdit::Password);
        dlg->setTextValue("geheim");
        dlg->accept();
    });
    QString value = "alt";
    QVERIFY(ui.inputText("Anmeldung", "Kennwort", value, true));
    QCOMPARE(value, QStringLiteral("geheim"));

    onModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QVERIFY(!ui.inputText("Anmeldung", "Kennwort", value));
    QCOMPARE(value, QStringLiteral("geheim")); // untouched when cancelled
}

QTEST_MAIN(TestQtUiServices)
#include "tst_qtuiservices.moc"
