/*
 * Imports the earlier program's Access file in a modal window that starts by itself when first
 * shown. Run asks for the file, readTables reads it in a worker thread while a local event loop
 * keeps the window responsive, and StoreAccessTables then writes the result and returns the report
 * shown in Memo1. Storing starts only after a complete read, so a cancelled or failed read leaves
 * the database untouched. Each early end closes the window through reject.
 */
#include "configuration/forms/accessimportdlg.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/mainthreadsync.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

Tfdbimp::Tfdbimp(std::unique_ptr<TAccessSource> source, QWidget* parent)
    : TDlgForm(parent), m_source(source ? std::move(source) : MakeAccessFileSource())
{
    setObjectName(QStringLiteral("fdbimp"));
    setWindowTitle(TranslateText(QStringLiteral("Datenimport")));
    auto* main = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    main->addWidget(Memo1);
    auto* reading = new QHBoxLayout();
    LStep = new QLabel(this);
    LStep->setObjectName(QStringLiteral("LStep"));
    PBRead = new QProgressBar(this);
    PBRead->setObjectName(QStringLiteral("PBRead"));
    PBRead->setRange(0, AccessReadSteps);
    BCancel = new QPushButton(TranslateText(QStringLiteral("Abbrechen")), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    reading->addWidget(LStep, 1);
    reading->addWidget(PBRead, 1);
    reading->addWidget(BCancel);
    main->addLayout(reading);
    for (QWidget* w : {static_cast<QWidget*>(LStep), static_cast<QWidget*>(PBRead), static_cast<QWidget*>(BCancel)})
        w->hide();
    connect(BCancel, &QPushButton::clicked, this, [this] { m_source->Cancel(); });
    resize(480, 360);
}

void Tfdbimp::reject()
{
    // The worker still uses m_source and the locals of readTables, so the window must outlive it.
    // Once a cancelled read has returned false, Run calls reject again, and with m_reading cleared
    // the window closes.
    if (m_reading) {
        m_source->Cancel(); // the window closes once the read has stopped
        return;
    }
    TDlgForm::reject();
}

void Tfdbimp::showStep(int step)
{
    static const char* const texts[AccessReadSteps] = {"Datei wird geöffnet …", "Personen werden gelesen …",
                                                       "Berechtigungen werden gelesen …"};
    // A step equal to AccessReadSteps has no text of its own: the last text stays and the bar
    // shows full.
    if (step >= 0 && step < AccessReadSteps)
        LStep->setText(TranslateText(QString::fromUtf8(texts[step])));
    PBRead->setValue(step);
}

bool Tfdbimp::readTables(const QString& fileName, TAccessTables& tables, QString& error)
{
    for (QWidget* w : {static_cast<QWidget*>(LStep), static_cast<QWidget*>(PBRead), static_cast<QWidget*>(BCancel)})
        w->show();
    showStep(AccessReadOpen);
    MainThreadSync sync;
    bool read = false;
    QEventLoop loop;
    // The worker must not touch widgets, so its steps go through sync to the main thread. It
    // writes read, tables and error by reference, and they are used here only after the wait
    // below.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        read = ReadAccessTables(*m_source, fileName, tables, error, [&](int step) { sync.Call([&] { showStep(step); }); });
    }));
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    m_reading = true;
    worker->start();
    loop.exec();
    // The finished signal comes shortly before the thread has really ended, and destroying a
    // QThread that is still running aborts the program.
    worker->wait();
    m_reading = false;
    for (QWidget* w : {static_cast<QWidget*>(LStep), static_cast<QWidget*>(PBRead), static_cast<QWidget*>(BCancel)})
        w->hide();
    return read;
}

void Tfdbimp::showEvent(QShowEvent* event)
{
    TDlgForm::showEvent(event);
    if (m_started)
        return;
    // Set before the timer fires, so a further show event cannot start a second import.
    m_started = true;
    // Once the window is on screen, as it becomes active.
    QTimer::singleShot(0, this, [this] { Run(); });
}

bool Tfdbimp::Run()
{
    m_started = true;
    const QString fileName = Ui().openFileName(TranslateText(QStringLiteral("Access Datenbank")), GetCurrentFolder(),
                                               TranslateText(QStringLiteral("Datenbank")) + QStringLiteral(" (tavik.mdb brenvik.mdb)"));
    if (fileName.isEmpty() || !ClientDatabase) {
        reject();
        return false;
    }
    TAccessTables tables;
    QString error;
    if (!readTables(fileName, tables, error)) {
        if (m_source->Cancelled())
            ShowInfo(QStringLiteral("Der Import wurde abgebrochen; es wurde nichts gespeichert."));
        else
            ShowAccessReadError(fileName, error);
        reject();
        return false;
    }
    const QStringList memo = StoreAccessTables(tables);
    // An empty report counts as an import that did not take place, so there is nothing to show and
    // the window closes. Otherwise it stays open for the user to read.
    if (memo.isEmpty()) {
        reject();
        return false;
    }
    Memo1->setPlainText(memo.join(QLatin1Char('\n')));
    return true;
}

// Returns true once the window has closed, whether or not anything was imported.
bool ShowAccessImport()
{
    Tfdbimp form(nullptr, QApplication::activeWindow());
    form.exec();
    return true;
}

} // namespace tav
