/*
 * Runs the time recording export in a small modal window with a progress bar. The first show event
 * queues RunExport, which drives the bar through a callback and at the end reveals the result text
 * and the OK button.
 */
#include "configuration/forms/timeexportdlg.h"

#include "configuration/timeexport.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

TFMicrodatec::TFMicrodatec(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("FMicrodatec"));
    setWindowTitle(QStringLiteral("Export Zeiterfassung"));
    // A title bar without a close button; OK appears only once the export has ended.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    layout->addWidget(Progress);
    LblResult = new QLabel(this);
    LblResult->setObjectName(QStringLiteral("LblResult"));
    LblResult->setAlignment(Qt::AlignCenter);
    LblResult->hide();
    layout->addWidget(LblResult);
    BtnOK = new TStdBtn(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->hide();
    layout->addWidget(BtnOK, 0, Qt::AlignCenter);
    connect(BtnOK, &QPushButton::clicked, this, [this] { accept(); });
    resize(360, 120);
}

void TFMicrodatec::showEvent(QShowEvent* e)
{
    TDlgForm::showEvent(e);
    if (!m_started) {
        m_started = true;
        // The zero timer lets the show event finish first, so the export starts from the event
        // loop with the window already up. The flag keeps a later show event from exporting again.
        QTimer::singleShot(0, this, [this] { RunExport(); });
    }
}

bool TFMicrodatec::RunExport()
{
    m_started = true;
    const QString fileName = TimeExportPath();
    const bool ok = RunTimeExport(fileName, [this](int done, int total) {
        // The maximum goes first because the bar ignores a value outside its range: with the
        // default 100, step 150 of 250 would be lost.
        Progress->setMaximum(total);
        Progress->setValue(done);
        // The export blocks the event loop, so the bar is repainted from here.
        QApplication::processEvents();
    });
    LblResult->setText(TranslateText(ok ? QStringLiteral("keine Fehler") : QStringLiteral("Export fehlerhaft")));
    LblResult->show();
    BtnOK->show();
    if (ok)
        ShowInfo(QStringLiteral("Daten wurden exportiert nach:|%"), fileName);
    return ok;
}

bool ShowTimeRecordingExport()
{
    TFMicrodatec form(QApplication::activeWindow());
    form.exec();
    // True even after a failed export; the window itself has shown the result.
    return true;
}

} // namespace tav
