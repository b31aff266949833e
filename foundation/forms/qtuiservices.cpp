#include "foundation/forms/qtuiservices.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace tav {
namespace {
QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

QMessageBox::StandardButton showBox(const QString& caption, const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(QMessageBox::NoIcon, caption, ToDisplayText(text), buttons, dialogParent());
    box.setDefaultButton(defaultButton);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}
} // namespace

QString ToDisplayText(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

void QtUiServices::warning(const QString& caption, const QString& text)
{
    showBox(caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtUiServices::information(const QString& caption, const QString& text)
{
    showBox(caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtUiServices::question(const QString& caption, const QString& text)
{
    return showBox(caption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtUiServices::inputText(const QString& caption, const QString& prompt, QString& value, bool password)
{
    bool ok = false;
    const QString result = QInputDialog::getText(dialogParent(), caption, ToDisplayText(prompt),
                                                 password ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = result;
    return ok;
}

QString QtUiServices::openFileName(const QString& caption, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(dialogParent(), caption, folder, filter);
}

QString QtUiServices::saveFileName(const QString& caption, const QString& folder, const QString& filter)
{
    // The callers decide themselves what happens to an existing file: no overwrite question here.
    return QFileDialog::getSaveFileName(dialogParent(), caption, folder, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtUiServices::selectFolder(const QString& caption, const QString& folder)
{
    return QFileDialog::getExistingDirectory(dialogParent(), caption, folder);
}

void InstallQtUiServices()
{
    static QtUiServices services;
    SetUiServices(&services);
}

} // namespace tav
