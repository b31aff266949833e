#pragma once
// One interface for everything that asks the user: the three message boxes, input dialogs and
// file dialogs. Programs install the Qt implementation (foundation/forms/qtuiservices.h);
// tests install ScriptedUiServices, which records every text and returns scripted answers.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <deque>

namespace tav {

class IUiServices {
public:
    virtual ~IUiServices() = default;
    // Boxes carry no icon: warning and information have one OK button, the question Yes and No.
    virtual void warning(const QString& caption, const QString& text) = 0;
    virtual void information(const QString& caption, const QString& text) = 0;
    virtual bool question(const QString& caption, const QString& text) = 0; // true for Yes
    // Input dialog: returns false when cancelled; value holds the default on entry.
    virtual bool inputText(const QString& caption, const QString& prompt, QString& value, bool password = false) = 0;
    // File dialogs: an empty result means cancelled. The open dialog takes only an existing
    // file; the save dialog does not ask before an existing file is chosen.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& folder, const QString& filter) = 0;
    virtual QString selectFolder(const QString& caption, const QString& folder) = 0;
};

// The program's UI services; never null. Without an installed one a silent implementation
// answers No / cancel and writes the texts to the trace.
IUiServices& Ui();
void SetUiServices(IUiServices* services); // nullptr restores the silent default; not owned

// Records every text shown and answers from a script. An exhausted script answers No / cancel.
class ScriptedUiServices : public IUiServices {
public:
    struct Shown {
        QString kind; // "warning", "information", "question", "input", "open", "save", "folder"
        QString caption;
        QString text;
        QString folder; // where a file or folder dialog starts
    };

    void warning(const QString& caption, const QString& text) override;
    void information(const QString& caption, const QString& text) override;
    bool question(const QString& caption, const QString& text) override;
    bool inputText(const QString& caption, const QString& prompt, QString& value, bool password = false) override;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString selectFolder(const QString& caption, const QString& folder) override;

    // Answers are taken in order by question (bool), inputText (QString, or an invalid
    // QVariant for cancel) and the file dialogs (QString).
    void pushAnswer(const QVariant& answer) { m_answers.push_back(answer); }
    const QList<Shown>& shown() const { return m_shown; }
    QStringList texts(const QString& kind = QString()) const;
    void clear() { m_shown.clear(); m_answers.clear(); }

private:
    QVariant takeAnswer();
    QList<Shown> m_shown;
    std::deque<QVariant> m_answers;
};

// Installs a ScriptedUiServices for the lifetime of the object (tests).
class ScopedScriptedUi : public ScriptedUiServices {
public:
    ScopedScriptedUi() { SetUiServices(this); }
    ~ScopedScriptedUi() override { SetUiServices(nullptr); }
};

} // namespace tav
