#pragma once
// Small shared services of every program: the three input dialogs (asked through the UI
// services), starting another program or document, the row count of an SQL text and the
// program's version text.
#include <QString>

namespace tav {

// The dialog's caption is the translated prompt. True, and Text replaced, only on OK with a
// field that is not empty.
bool InputText(const QString& prompt, QString& text);
// The field hides its characters; true on OK, also with an empty field.
bool InputPassword(const QString& prompt, QString& text);
// The field shows Value; true, and Value replaced, on OK with an integer entry.
bool InputNumber(const QString& prompt, int& value);

// Starts a program or opens a document without waiting (through ProcessStarter()). Parameters
// are split like a command line. Success: Msg "OK". Failure: Msg the text of the shell's error
// code (unchanged for other codes). ExitCode is never changed. Msg is traced in both cases.
bool ExecuteFile(const QString& fileName, const QString& parameters, const QString& directory, QString& msg,
                 int& exitCode, bool runAs);
// The text of a shell error code; empty for codes without one.
QString ShellErrorText(int code);

// Rows of the statement in transaction 0, counted by the engine; an error warns "QueryCount : %"
// and gives 0.
int QueryCount(const QString& sql);

// "2.1-14"; the short form "2.1" is the anti-passback tray program's.
QString GetVersionText(bool shortForm = false);

} // namespace tav
