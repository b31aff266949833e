/*
 * Settings go through the defaults store or, for sounds, SetSound, and the toggles return the
 * check state that results, so a menu can be redrawn from the return value alone. Skin lookup runs
 * from a caption through PlainSkinName to a folder and then to the picture paths in it.
 */
#include "control/ctrlsettings.h"

#include "control/alarms.h"
#include "control/lineevents.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/shareddialogs.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFileInfo>

namespace tav {

TAlarmActionChecks AlarmActionChecks() {
    const int action = KeptDefaultInt(AlarmActionKey, 0);
    // Any stored value other than 1 or 2 leaves both items unchecked.
    return {action == 1, action == 2};
}

TAlarmActionChecks ToggleAlarmAction(int action, bool checked) {
    // One number holds both checks, which keeps them exclusive: checking 2 while 1 is stored
    // overwrites the 1.
    SetDefaultInt(AlarmActionKey, checked ? action : 0);
    return AlarmActionChecks();
}

bool ToggleAutosize(bool checked, const std::function<int()>& askColumns) {
    // The question is asked only on unchecking; an answer of 12 stores 12 and returns false.
    const int columns = checked ? 0 : askColumns();
    SetDefaultInt(AutosizeKey, columns);
    return columns == 0;
}

bool AskPictureTimeout() {
    int seconds = PictureTimeoutSeconds();
    if (!InputNumber(QStringLiteral("Anzeigedauer Bild in Sekunden (0=unendlich)"), seconds))
        return false;
    SetDefaultInt(QString::fromLatin1(PictureTimeoutKey), seconds);
    return true;
}

bool ChooseSound(int n, const QString& soundsFolder) {
    static const char* const captions[] = {"Lade Klang Voralarm", "Lade Klang Hauptalarm", "Lade Klang Bilddarstellung"};
    // Must precede the captions[n - 1] lookup, which has three entries.
    if (n < 1 || n > 3)
        return false;
    const QString file = Ui().openFileName(TranslateText(QString::fromLatin1(captions[n - 1])), soundsFolder,
                                           TranslateText(QStringLiteral("Wav-Dateien")) + QStringLiteral(" (*.wav)"));
    if (!file.isEmpty()) {
        SetSound(n, file);
        return true;
    }
    // Clearing the picture sound still returns false, as no file was chosen.
    if (n == 3) {
        ShowInfo(QStringLiteral("Es wird kein Klang eingespielt"));
        SetSound(3, QString());
    }
    return false;
}

QStringList SkinEntries(const QString& skinsFolder) {
    return QDir(skinsFolder).entryList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QString PlainSkinName(const QString& caption) {
    QString name = caption;
    name.remove(QLatin1Char('&'));
    // FindSkin joins the name to the skins folder, so anything that could lead elsewhere gives an
    // empty name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return QString();
    return name;
}

std::optional<TSkinFiles> FindSkin(const QString& skinsFolder, const QString& caption) {
    const QString name = PlainSkinName(caption);
    if (name.isEmpty())
        return std::nullopt;
    const QDir dir(QDir(skinsFolder).filePath(name));
    // SkinEntries also lists plain files; choosing one ends here.
    if (!QFileInfo(dir.path()).isDir())
        return std::nullopt;
    const auto file = [&](const QString& fileName) {
        const QString path = dir.filePath(fileName);
        return QFileInfo::exists(path) ? path : QString();
    };
    // Positional: the order must match the members of TSkinFiles.
    return TSkinFiles{file(SkinStateFile), file(SkinButtonFile), file(SkinTriStateFile), file(SkinAlarmFile)};
}

} // namespace tav
