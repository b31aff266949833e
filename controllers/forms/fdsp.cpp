#include "controllers/forms/fdsp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tav {
namespace {
QPointer<TFDsp> g_window;

class WindowBackend : public IStatusWindowBackend {
public:
    void open() override
    {
        auto* w = new TFDsp(QApplication::activeWindow());
        g_window = w;
        w->show();
        w->raise();
    }
    void setText(const QString& text) override
    {
        if (!g_window)
            return;
        g_window->Text()->setText(text);
        g_window->repaint();
        QCoreApplication::processEvents();
    }
    void close() override
    {
        if (!g_window)
            return;
        g_window->CanClose = true;
        g_window->close();
        delete g_window.data();
        g_window = nullptr;
    }
};
} // namespace

TFDsp::TFDsp(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FDsp"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    resize(300, 60);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("Label1"));
    m_text->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_text);
}

void TFDsp::closeEvent(QCloseEvent* e)
{
    if (!CanClose) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFDsp::reject()
{
    if (CanClose)
        QDialog::reject();
}

TFDsp* CurrentStatusWindow()
{
    return g_window;
}

void InstallStatusWindow()
{
    static WindowBackend backend;
    SetStatusWindowBackend(&backend);
}

} // namespace tav
