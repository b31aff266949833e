// Notabox: the countdown, the restart of TavPass with each parameter as one argument, Cancel, and
// TavPass's one start of Notabox per run.
#include "antipassback/forms/notaboxform.h"
#include "foundation/platform/processstart.h"
#include "tests/support/windowcheck.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tav;

namespace {
// Takes the place of the process starter while it lives, so the tests run no real program and can
// compare what would have been started. Only one may live at a time, since the destructor clears
// the global starter whoever set it.
class RecordingStarter : public IProcessStarter {
public:
    RecordingStarter() { SetProcessStarter(this); }
    ~RecordingStarter() override { SetProcessStarter(nullptr); }
    int start(const QString& file, const QStringList& params, const QString&, bool) override
    {
        files << file;
        parameters << params;
        return 0;
    }
    QStringList files;
    QList<QStringList> parameters;
};
} // namespace

class TestNotabox : public QObject {
    Q_OBJECT
private slots:
    void countdown_data();
    void countdown();
    void cancelStartsNothing();
    void programInFolder();
    void startNotaboxOnce();
};

// The first parameter is the message to show and is not handed on; the others become the arguments
// of the restart. The values with spaces check that each stays a single argument. Without
// parameters the text is empty and the restart has no arguments.
void TestNotabox::countdown_data()
{
    QTest::addColumn<QStringList>("parameters");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("restart");
    QTest::newRow("from TavPass")
        << QStringList{QStringLiteral("Programm Tavpass wurde abgebrochen"), QStringLiteral("USRID=4711"),
                       QStringLiteral("USER=Hans Meier"), QStringLiteral("PASSWORD=a b")}
        << "Programm Tavpass wurde abgebrochen"
        << QStringList{QStringLiteral("USRID=4711"), QStringLiteral("USER=Hans Meier"), QStringLiteral("PASSWORD=a b")};
    QTest::newRow("no parameters") << QStringList() << "" << QStringList();
}

// Steps the countdown by hand through its 60 ticks: two with their texts checked, 57 in the loop
// and one last. The restart may happen only on the last.
void TestNotabox::countdown()
{
    QFETCH(QStringList, parameters);
    QFETCH(QString, text);
    QFETCH(QStringList, restart);
    RecordingStarter starter;
    QTemporaryDir folder;
    TFmsg form(parameters, folder.path());
    form.Timer1->stop(); // the test steps the countdown itself
    QCOMPARE(form.windowTitle(), QStringLiteral("Warnung"));
    QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(form.linfo1->text(), text);
    QCOMPARE(form.linfo2->text(), QString());
    // The form has to be visible now, or the later check that it has closed would prove nothing.
    form.show();
    form.Timer1Timer();
    QCOMPARE(form.linfo2->text(), QStringLiteral("Neustart in 59 Sekunden"));
    form.Timer1Timer();
    QCOMPARE(form.linfo2->text(), QStringLiteral("Neustart in 58 Sekunden"));
    QCOMPARE(tav::test::EnglishTexts(&form).join(QStringLiteral(" | ")), QString());
    form.grab().save(QStringLiteral(TAV_BINARY_DIR "/notabox-%1.png").arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    // Goes from 58 down to 1 second; at 1 the form must still be open and nothing started.
    for (int i = 0; i < 57; ++i)
        form.Timer1Timer();
    QVERIFY(starter.files.isEmpty());
    QVERIFY(form.isVisible());
    form.Timer1Timer();
    QCOMPARE(form.linfo2->text(), QStringLiteral("Neustart in 0 Sekunden"));
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Not in the folder: the bare name for the search path; each parameter one argument.
    QCOMPARE(starter.files, QStringList{QStringLiteral("TavPass")});
    QCOMPARE(starter.parameters, QList<QStringList>{restart});
}

// Cancel after a running tick has to close the form and also stop the timer, as a timer left
// running would restart the program later.
void TestNotabox::cancelStartsNothing()
{
    RecordingStarter starter;
    TFmsg form({QStringLiteral("x"), QStringLiteral("USRID=1")}, QString());
    form.show();
    form.Timer1Timer();
    QTest::mouseClick(form.bcancel, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.Timer1->isActive());
    QVERIFY(starter.files.isEmpty());
}

// A program in the folder counts only if it is executable; otherwise the bare name is returned and
// left to the search path. The file is empty, which is enough because the recording starter never
// runs it.
void TestNotabox::programInFolder()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("TavPass"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Not executable yet: the search path.
    QCOMPARE(ProgramInFolder(folder.path(), TavPassProgramName), QStringLiteral("TavPass"));
    QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    QCOMPARE(ProgramInFolder(folder.path(), TavPassProgramName), path);
    RecordingStarter starter;
    // Restart has to use the full path found in the folder, not the bare name.
    TRestartCountdown countdown({QStringLiteral("t"), QStringLiteral("USRID=2")});
    QVERIFY(countdown.Restart(folder.path()));
    QCOMPARE(starter.files, QStringList{path});
}

void TestNotabox::startNotaboxOnce()
{
    RecordingStarter starter;
    // The single start is remembered for the whole process, so it is reset here to make the test
    // independent of what ran before.
    ResetNotaboxStart();
    QVERIFY(StartNotabox(QString(), QStringLiteral("4711"), QString(), QStringLiteral("p w")));
    // The second call reports false and must leave no trace: the list below still holds one
    // program.
    QVERIFY(!StartNotabox(QString(), QStringLiteral("4711"), QString(), QString()));
    QCOMPARE(starter.files, QStringList{QStringLiteral("Notabox")});
    // An empty user name is still passed as "USER=", and the password with a space stays one
    // argument.
    QCOMPARE(starter.parameters.first(),
             (QStringList{QStringLiteral("Programm Tavpass wurde abgebrochen"), QStringLiteral("USRID=4711"),
                          QStringLiteral("USER="), QStringLiteral("PASSWORD=p w")}));
}

QTEST_MAIN(TestNotabox)
#include "tst_notabox.moc"
