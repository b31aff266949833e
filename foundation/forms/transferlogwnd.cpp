#include "foundation/forms/transferlogwnd.h"

#include "foundation/translate.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>

namespace tav {
namespace {
constexpr int kPanelHeight = 41;

TextPrinterFactory& printerFactory()
{
    static TextPrinterFactory factory;
    return factory;
}

// Text printed line by line on the default printer, a new page when the current one is full.
class QtTextPrinter : public ITextPrinter {
public:
    bool beginJob(const QFont& font) override
    {
        m_printer = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter());
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_printer.get())) {
            m_painter.reset();
            m_printer.reset();
            return false;
        }
        m_painter->setFont(QFont(font, m_printer.get()));
        m_lineHeight = m_painter->fontMetrics().lineSpacing();
        m_y = m_lineHeight;
        return true;
    }
    void printLine(const QString& line) override
    {
        if (!m_painter)
            return;
        if (m_y > m_printer->pageLayout().paintRectPixels(m_printer->resolution()).height()) {
            m_printer->newPage();
            m_y = m_lineHeight;
        }
        m_painter->drawText(0, m_y, line);
        m_y += m_lineHeight;
    }
    void endJob() override
    {
        if (m_painter)
            m_painter->end();
        m_painter.reset();
        m_printer.reset();
    }

private:
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    int m_lineHeight = 0;
    int m_y = 0;
};

class WindowViewer : public ITextViewer {
public:
    void showLines(const QStringList& lines) override
    {
        // A log freed on a worker thread (a device connection of a background job) is shown by
        // the main thread, which owns every window; the worker waits until it was closed.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread()) {
            QMetaObject::invokeMethod(app, [this, lines] { showLines(lines); }, Qt::BlockingQueuedConnection);
            return;
        }
        TFProtokoll window(QApplication::activeWindow());
        window.SetLines(lines);
        window.exec();
    }
};
} // namespace

TFProtokoll::TFProtokoll(QWidget* parent) : TSizeForm(parent)
{
    setObjectName(QStringLiteral("FProtokoll"));
    setWindowTitle(QStringLiteral("Übertragungsprotokoll"));
    resize(798, 568);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch())
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_memo->setFont(font);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel"));
    m_print = new QPushButton(QStringLiteral("Drucken"), m_panel);
    m_print->setObjectName(QStringLiteral("BtnDrucken"));
    m_next = new QPushButton(QStringLiteral("Weiter"), m_panel);
    m_next->setObjectName(QStringLiteral("BtnWeiter"));
    m_next->setDefault(true);
    for (QPushButton* b : {m_print, m_next})
        b->resize(75, 25);

    connect(m_print, &QPushButton::clicked, this, [this] { Print(); });
    connect(m_next, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

void TFProtokoll::Loaded()
{
    TSizeForm::Loaded();
    m_print->setText(TranslateText(QStringLiteral("Drucken")));
    m_next->setText(TranslateText(QStringLiteral("Weiter")));
}

void TFProtokoll::AfterRestore()
{
    // The window opens in the middle of the screen, whatever position was stored.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TFProtokoll::SetLines(const QStringList& lines)
{
    m_memo->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList TFProtokoll::Lines() const
{
    return m_memo->toPlainText().split(QLatin1Char('\n'));
}

int TFProtokoll::Print()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::unique_ptr<ITextPrinter> printer = MakeTextPrinter();
    const int jobs = PrintTextLines(Lines(), m_memo->font(), *printer);
    QGuiApplication::restoreOverrideCursor();
    return jobs;
}

void TFProtokoll::resizeEvent(QResizeEvent* e)
{
    TSizeForm::resizeEvent(e);
    placeButtons();
}

void TFProtokoll::placeButtons()
{
    const int w = width();
    const int h = height();
    m_memo->setGeometry(0, 0, w, qMax(0, h - kPanelHeight));
    m_panel->setGeometry(0, qMax(0, h - kPanelHeight), w, kPanelHeight);
    const int pw = m_panel->width();
    m_print->move(pw - 180, 8);
    m_next->move(pw - 90, 8);
}

void SetTextPrinterFactory(TextPrinterFactory factory)
{
    printerFactory() = std::move(factory);
}

std::unique_ptr<ITextPrinter> MakeTextPrinter()
{
    if (printerFactory())
        return printerFactory()();
    return std::make_unique<QtTextPrinter>();
}

void InstallTransferLogWindow()
{
    static WindowViewer viewer;
    SetTextViewer(&viewer);
}

} // namespace tav
