/*
 * Puts the callers' folder, filter and file name into the form the UI services take. Both file
 * dialogs pass through dialogFolder and convertFileFilter first. An empty answer counts as cancel,
 * and fileName is written only after a choice, so a cancelled call leaves the caller's value
 * unchanged.
 */
#include "foundation/dialoghelpers.h"

#include "foundation/filehelpers.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QFileInfo>
#include <QStringList>

namespace tav {
namespace {
QString dialogFolder(const QString& initialDir)
{
    const QString dir = RemoveTrailingBackslash(initialDir);
    if (!dir.isEmpty() && QFileInfo(dir).isDir())
        return dir;
    return GetSpecialFolder(SpecialFolder::MyDocuments);
}

// "Text|*.txt|All|*.*" as a dialog filter: "Text (*.txt);;All (*.*)".
QString convertFileFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Steps over whole pairs only: "Text|*.txt;*.log|All" has three parts, so the loop makes "Text
    // (*.txt *.log)" and leaves "All" to the check below.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i).trimmed();
        const QString patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        entries.append(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    // An odd count means a last part without patterns; the empty one after a closing "|" is
    // dropped.
    if (parts.size() % 2 == 1 && !parts.back().trimmed().isEmpty())
        entries.append(parts.back().trimmed()); // a lone entry is taken as it stands
    return entries.join(QStringLiteral(";;"));
}
} // namespace

QString BrowseForComputer(const QString& title)
{
    QString name;
    const QString caption = TranslateText(title);
    if (!Ui().inputText(caption, caption, name))
        return {};
    // Input of blanks alone becomes the empty text, which the caller cannot tell from cancel.
    return name.trimmed();
}

bool OpenFileDialog(const QString& title, const QString& filter, QString& fileName, const QString& initialDir)
{
    const QString chosen = Ui().openFileName(title, dialogFolder(initialDir), convertFileFilter(filter));
    if (chosen.isEmpty())
        return false;
    fileName = chosen;
    return true;
}

bool SaveFileDialog(const QString& title, const QString& filter, QString& fileName, const QString& initialDir)
{
    const QString chosen =
        Ui().saveFileName(title, JoinPath(dialogFolder(initialDir), fileName), convertFileFilter(filter));
    if (chosen.isEmpty())
        return false;
    fileName = chosen;
    return true;
}

} // namespace tav
