#pragma once
// The desktop implementation of the UI services: plain message boxes without icon, the input
// dialog and the file dialogs of Qt, parented to the active window. Without a display (the
// offscreen or minimal platform) nobody could answer a box: its caption and text go to stderr
// and the default answer is given at once (OK; No for a question; cancel for the input and file
// dialogs), so a failure ends the program with its message instead of waiting for ever.
#include "foundation/platform/uiservices.h"

namespace tav {

class QtUiServices : public IUiServices {
public:
    enum class Output { Screen, Console };
    explicit QtUiServices(Output output = Output::Screen) : m_output(output) {}
    // Console on the platforms without a display, else Screen.
    static Output OutputOfPlatform();

    void warning(const QString& caption, const QString& text) override;
    void information(const QString& caption, const QString& text) override;
    bool question(const QString& caption, const QString& text) override;
    bool inputText(const QString& caption, const QString& prompt, QString& value, bool password = false) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString selectFolder(const QString& caption, const QString& folder) override;

private:
    // Console output: writes the box and its answer to stderr; true when nothing is shown.
    bool toConsole(const QString& caption, const QString& text, const char* answer) const;
    Output m_output;
};

// Texts carry CR (from "|" in templates) as their line break; widgets want LF.
QString ToDisplayText(const QString& text);

// Installs one QtUiServices for the program's lifetime (call once after the QApplication exists),
// with the output of the platform.
void InstallQtUiServices();

} // namespace tav
