// The desktop message boxes and input dialog: no icon, the caption given, the right buttons,
// CR line breaks shown as lines, the user's choice returned.
#include "foundation/forms/programsetup.h"
#include "foundation/forms/qtuiservices.h"
#include "foundation/startup.h"
#include "tests/support/modal.h"
#include "tests/support/windowcheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tav;
using tav::test::OnModal;

namespace {
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons;
};

void answerBox(BoxSeen& seen, QMessageBox::StandardButton press)
{
    OnModal([&seen, press](QWidget* w) {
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

// What work writes to stderr.
static QString capturedStderr(const std::function<void()>& work)
{
    QTemporaryDir dir;
    const QString capture = dir.filePath("stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* f = std::fopen(QFile::encodeName(capture).constData(), "w");
    ::dup2(::fileno(f), 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(f);
    QFile out(capture);
    return out.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(out.readAll()) : QStringLiteral("<missing>");
}

class TestQtUiServices : public QObject {
    Q_OBJECT

private slots:
    void boxes_data();
    void boxes();
    void inputDialog();
    void fileDialogs();
    void withoutDisplay_data();
    void withoutDisplay();
    void qtTextsInGerman(); // after the others: Qt's texts stay German afterwards
    void afterTerminationSignal(); // last: the process stays "ending" afterwards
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
    QString caption;
    if (kind == "warning")
        ui.warning(caption = "Warnung", text);
    else if (kind == "information")
        ui.information(caption = "Information", text);
    else
        answer = ui.question(caption = "Frage", text);
    QCOMPARE(answer, result);
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QCOMPARE(int(seen.buttons), buttons);
    QCOMPARE(seen.text, QStringLiteral("Zeile 1\nZeile 2"));
    QCOMPARE(seen.title, caption);
}

void TestQtUiServices::inputDialog()
{
    QtUiServices ui;
    OnModal([](QWidget* w) {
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

    OnModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    QVERIFY(!ui.inputText("Anmeldung", "Kennwort", value));
    QCOMPARE(value, QStringLiteral("geheim")); // untouched when cancelled
}

void TestQtUiServices::fileDialogs()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("export.csv");
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QtUiServices ui;

    // Saving onto an existing file is answered by the dialog alone, without a question box.
    QFileDialog::Options saveOptions;
    QString saveCaption;
    OnModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg) {
            w->close();
            QFAIL("no file dialog");
        }
        saveOptions = dlg->options();
        saveCaption = dlg->windowTitle();
        dlg->selectFile(existing);
        if (!dlg->testOption(QFileDialog::DontConfirmOverwrite)) {
            dlg->reject(); // accepting would open the overwrite question
            return;
        }
        QMetaObject::invokeMethod(dlg, "accept"); // the dialog's own check of the choice runs
    });
    QCOMPARE(ui.saveFileName("Export", dir.filePath("export.csv"), "CSV (*.csv)"), existing);
    QVERIFY(saveOptions.testFlag(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(saveCaption, QStringLiteral("Export"));

    // The open dialog takes existing files only; cancelling gives the empty text.
    QFileDialog::FileMode openMode = QFileDialog::AnyFile;
    OnModal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg) {
            w->close();
            QFAIL("no file dialog");
        }
        openMode = dlg->fileMode();
        dlg->reject();
    });
    QCOMPARE(ui.openFileName("Import", dir.path(), "CSV (*.csv)"), QString());
    QCOMPARE(openMode, QFileDialog::ExistingFile);
}

void TestQtUiServices::qtTextsInGerman()
{
    // Without a translation table the program's texts appear in German; Qt's own follow them.
    QVERIFY(InstallQtTranslations());
    QtUiServices ui;
    QStringList buttons;
    QString shot;
    OnModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            QFAIL("no message box");
        }
        buttons << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
        shot = tav::test::SaveScreenshot(box, QStringLiteral("question-box"));
        box->button(QMessageBox::No)->click();
    });
    QVERIFY(!ui.question("Frage", "die Änderung wird erst nach einem Neustart wirksam.\rWollen Sie das Programm beenden?"));
    QCOMPARE(buttons, (QStringList{"&Ja", "&Nein"}));
    QVERIFY(!shot.isEmpty());

    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QPrintPreviewDialog preview;
    QCOMPARE(preview.windowTitle(), QStringLiteral("Druckvorschau"));
}

void TestQtUiServices::withoutDisplay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("written");
    QTest::newRow("warning") << "warning" << false << "Warnung: Zeile 1\nZeile 2 [OK]\n";
    QTest::newRow("information") << "information" << false << "Information: Zeile 1\nZeile 2 [OK]\n";
    QTest::newRow("question") << "question" << false << "Frage: Zeile 1\nZeile 2 [Nein]\n";
    QTest::newRow("input") << "input" << false << "Passwort: Zeile 1\nZeile 2 [Abbrechen]\n";
    QTest::newRow("open file") << "open" << false << "Datei: /tmp [Abbrechen]\n";
}

// Without a display a box shows nothing that waits: its text goes to stderr and the default
// answer comes back at once.
void TestQtUiServices::withoutDisplay()
{
    QFETCH(QString, kind);
    QFETCH(bool, answer);
    QFETCH(QString, written);
    // The test runs offscreen: the installed services write to the console there.
    QCOMPARE(QtUiServices::OutputOfPlatform(), QtUiServices::Output::Console);
    QtUiServices ui(QtUiServices::Output::Console); // a call that showed a dialog would not return

    const QString text = QStringLiteral("Zeile 1\rZeile 2");
    bool result = true;
    QString value = "alt";
    const QString shown = capturedStderr([&] {
        if (kind == "warning")
            ui.warning("Warnung", text), result = false;
        else if (kind == "information")
            ui.information("Information", text), result = false;
        else if (kind == "question")
            result = ui.question("Frage", text);
        else if (kind == "input")
            result = ui.inputText("Passwort", text, value, true);
        else
            result = !ui.openFileName("Datei", "/tmp", "*.fdb").isEmpty();
    });
    QCOMPARE(shown, written);
    QCOMPARE(result, answer);
    QCOMPARE(value, QStringLiteral("alt"));
}

// A program ended by SIGTERM still closes its database and may have to say something: on a
// display, too, that goes to stderr with the default answer instead of a box nobody clicks.
void TestQtUiServices::afterTerminationSignal()
{
    InstallTerminationHandlers();
    QVERIFY(!TerminationRequested());
    ::raise(SIGTERM);
    QTRY_VERIFY(TerminationRequested());
    QtUiServices ui(QtUiServices::Output::Screen);
    BoxSeen seen;
    answerBox(seen, QMessageBox::Yes); // would answer a box, if one were shown
    bool answer = true;
    const QString shown = capturedStderr([&] {
        ui.warning("Warnung", "Fehler beim Schliessen");
        answer = ui.question("Frage", "Weiter?");
    });
    QCOMPARE(shown, QStringLiteral("Warnung: Fehler beim Schliessen [OK]\nFrage: Weiter? [Nein]\n"));
    QVERIFY(!answer);
}

QTEST_MAIN(TestQtUiServices)
#include "tst_qtuiservices.moc"
