/*
 * Routes every question to the user through one replaceable pointer, with a silent object behind
 * it when none is set. The scripted implementation first records what was shown and then takes the
 * next answer from a single queue shared by all kinds of dialog, so a test must push its answers
 * in the order the dialogs will appear. Neither the pointer nor the queue is locked.
 */
#include "foundation/platform/uiservices.h"

#include "foundation/platform/eventlog.h"

namespace tav {
namespace {
class SilentUiServices : public IUiServices {
public:
    void warning(const QString& caption, const QString& text) override { EventLog().trace(caption + ": " + text); }
    void information(const QString& caption, const QString& text) override { EventLog().trace(caption + ": " + text); }
    bool question(const QString& caption, const QString& text) override
    {
        EventLog().trace(caption + ": " + text);
        return false;
    }
    bool inputText(const QString&, const QString&, QString&, bool) override { return false; }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString selectFolder(const QString&, const QString&) override { return {}; }
};

SilentUiServices g_silent;
IUiServices* g_current = nullptr;
} // namespace

IUiServices& Ui() { return g_current ? *g_current : g_silent; }

void SetUiServices(IUiServices* services) { g_current = services; }

// An empty queue gives an invalid QVariant, which the callers turn into No, an empty file name or
// a cancelled input.
QVariant ScriptedUiServices::takeAnswer()
{
    if (m_answers.empty())
        return {};
    QVariant v = m_answers.front();
    m_answers.pop_front();
    return v;
}

void ScriptedUiServices::warning(const QString& caption, const QString& text)
{
    m_shown.append({"warning", caption, text, QString()});
}

void ScriptedUiServices::information(const QString& caption, const QString& text)
{
    m_shown.append({"information", caption, text, QString()});
}

bool ScriptedUiServices::question(const QString& caption, const QString& text)
{
    m_shown.append({"question", caption, text, QString()});
    return takeAnswer().toBool();
}

bool ScriptedUiServices::inputText(const QString& caption, const QString& prompt, QString& value, bool)
{
    m_shown.append({"input", caption, prompt, QString()});
    const QVariant a = takeAnswer();
    // Validity is tested rather than emptiness, so an empty string counts as an entered text. On
    // cancel the caller's default in value stays untouched.
    if (!a.isValid())
        return false;
    value = a.toString();
    return true;
}

QString ScriptedUiServices::openFileName(const QString& caption, const QString& folder, const QString&)
{
    m_shown.append({"open", caption, QString(), folder});
    return takeAnswer().toString();
}

QString ScriptedUiServices::saveFileName(const QString& caption, const QString& folder, const QString&)
{
    m_shown.append({"save", caption, QString(), folder});
    return takeAnswer().toString();
}

QString ScriptedUiServices::selectFolder(const QString& caption, const QString& folder)
{
    m_shown.append({"folder", caption, QString(), folder});
    return takeAnswer().toString();
}

// An empty kind selects all entries. File and folder dialogs were recorded without a text and add
// empty strings.
QStringList ScriptedUiServices::texts(const QString& kind) const
{
    QStringList out;
    for (const auto& s : m_shown)
        if (kind.isEmpty() || s.kind == kind)
            out << s.text;
    return out;
}

} // namespace tav
