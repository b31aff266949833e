#pragma once
// The desktop implementation of the UI services: plain message boxes without icon, the input
// dialog and the file dialogs of Qt, parented to the active window.
#include "foundation/platform/uiservices.h"

namespace tav {

class QtUiServices : public IUiServices {
public:
    void warning(const QString& caption, const QString& text) override;
    void information(const QString& caption, const QString& text) override;
    bool question(const QString& caption, const QString& text) override;
    bool inputText(const QString& caption, const QString& prompt, QString& value, bool password = false) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString selectFolder(const QString& caption, const QString& folder) override;
};

// Texts carry CR (from "|" in templates) as their line break; widgets want LF.
QString ToDisplayText(const QString& text);

// Installs one QtUiServices for the program's lifetime (call once after the QApplication exists).
void InstallQtUiServices();

} // namespace tav
