#pragma once
// The help pages of the configuration program: which page serves a help context, and where the
// page file is (below the current folder, names found ignoring case).
#include <QString>

namespace tav {

// The help folder below the current folder.
inline const QString ConfigHelpFolder = QStringLiteral("Help/Config");

// The page of a help context; empty for a context without one.
QString HelpPageName(int context);
// The page file of the context in the help folder below the current folder; empty when the
// context has no page or the file is missing.
QString FindHelpFile(const QString& helpFolder, int context);

} // namespace tav
