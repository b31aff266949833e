/*
 * Shows a report read-only and returns whether the user chose to go on with the transfer. The text
 * area is the only store of the report: SetReport joins the lines into it, and Report splits them
 * again for printing. InstallCheckForm registers ShowCheckReport as the viewer, which builds a new
 * dialog for each report.
 */
#include "controllers/forms/fcheck.h"

#include "controllers/presynccheck.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/report.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>

namespace tav {

namespace {
// The button height plus a gap of 8 above and below.
constexpr int kPanelHeight = 41;
constexpr int kButtonWidth = 190;
constexpr int kButtonHeight = 25;
constexpr int kGap = 8;
} // namespace

Tfcheck::Tfcheck(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fcheck"));
    setWindowTitle(QStringLiteral("Check"));
    // Qt holds back the resize event of a hidden window until it is shown, so placeControls runs
    // when its controls exist.
    resize(620, 400);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo1"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_transfer = new QPushButton(QStringLiteral("Daten  übertragen"), m_panel);
    m_transfer->setObjectName(QStringLiteral("BtnTransfer"));
    m_cancel = new QPushButton(QStringLiteral("Datenübertragung abbrechen"), m_panel);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    m_print = new QPushButton(QStringLiteral("Drucken"), m_panel);
    m_print->setObjectName(QStringLiteral("BtnDrucken"));
    for (QPushButton* b : {m_transfer, m_cancel, m_print}) {
        b->resize(kButtonWidth, kButtonHeight);
        // Enter alone then presses none of the buttons, so it cannot start a transfer by accident.
        b->setAutoDefault(false);
    }

    connect(m_transfer, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_print, &QPushButton::clicked, this, [this] { Print(); });
}

void Tfcheck::Loaded()
{
    TDlgForm::Loaded();
    // The current text is the lookup key, so this is meant to run once, on the constructor's
    // texts.
    for (QPushButton* b : {m_transfer, m_cancel, m_print})
        b->setText(TranslateText(b->text()));
}

void Tfcheck::SetReport(const QStringList& lines)
{
    m_memo->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList Tfcheck::Report() const
{
    // An empty report comes back as one empty line, and a line containing a line break as two.
    return m_memo->toPlainText().split(QLatin1Char('\n'));
}

int Tfcheck::Print()
{
    return PreviewTextLines(Report(), FixedPitchFont(), this);
}

void Tfcheck::resizeEvent(QResizeEvent* e)
{
    TDlgForm::resizeEvent(e);
    placeControls();
}

void Tfcheck::placeControls()
{
    const int w = width();
    const int h = height();
    m_memo->setGeometry(0, 0, w, qMax(0, h - kPanelHeight));
    m_panel->setGeometry(0, qMax(0, h - kPanelHeight), w, kPanelHeight);
    // At width 620 the buttons start at 8, 224 and 422; side by side they need at least 594.
    m_print->move(kGap, kGap);
    m_cancel->move(w - kGap - kButtonWidth, kGap);
    m_transfer->move(w - 2 * (kGap + kButtonWidth), kGap);
}

bool ShowCheckReport(const QStringList& lines)
{
    Tfcheck form(QApplication::activeWindow());
    form.SetReport(lines);
    // Closing with Escape also counts as a refusal.
    return form.exec() == QDialog::Accepted;
}

void InstallCheckForm()
{
    SetPreSyncReportViewer(ShowCheckReport);
}

} // namespace tav
