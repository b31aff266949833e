#pragma once
// The control centre's settings and the menu rules behind them, free of widgets: the keys in
// tbldefaults, the alarm window action toggles, the column count, the picture time, the skins
// and the alarm sound files of the program ini.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tav {

inline const QString AlarmActionKey = QStringLiteral("Alarmaction");
inline const QString TreeWidthKey = QStringLiteral("Treewidth");
inline const QString RecursiveKey = QStringLiteral("Recursiv");
inline const QString AutosizeKey = QStringLiteral("Autosize");
inline const QString SkinKey = QStringLiteral("Skin");

constexpr int DefaultTreeWidth = 250;
inline const QString DefaultSkin = QStringLiteral("switch");
// The column dialog's range; its Cancel gives 0.
constexpr int MinButtonColumns = 5;
constexpr int MaxButtonColumns = 50;

// The alarm window action (1 restore, 2 maximise, 0 none) as the two exclusive menu checks.
struct TAlarmActionChecks {
    bool Restore = false;
    bool Maximise = false;
    bool operator==(const TAlarmActionChecks&) const = default;
};
TAlarmActionChecks AlarmActionChecks();
// One of the two items toggled (action 1 or 2, its new check): stores the action and gives both checks.
TAlarmActionChecks ToggleAlarmAction(int action, bool checked);

// "automatische Grössenausrichtung" toggled: checked stores 0; unchecked asks the column count
// (0 when cancelled) and stores it. Gives the item's new check: checked again when 0 was stored.
bool ToggleAutosize(bool checked, const std::function<int()>& askColumns);

// "Anzeige Bild": asks the seconds the person picture stays open, starting from the stored
// value; OK stores it. False when cancelled.
bool AskPictureTimeout();

// The alarm sound n (1 pre-alarm, 2 main alarm, 3 person picture) chosen in a file dialog
// starting in `soundsFolder`; OK stores it in the program ini. A cancelled picture sound tells
// "Es wird kein Klang eingespielt" and clears it; the alarm sounds stay as they were.
bool ChooseSound(int n, const QString& soundsFolder);

// The skins: folders under `skinsFolder`, each holding any of the four pictures.
inline const QString SkinStateFile = QStringLiteral("state.bmp");   // display ports
inline const QString SkinButtonFile = QStringLiteral("btn2.bmp");   // two-state buttons
inline const QString SkinTriStateFile = QStringLiteral("btn3.bmp"); // three-state buttons
inline const QString SkinAlarmFile = QStringLiteral("alarm.bmp");
struct TSkinFiles {
    QString State, Button, TriState, Alarm; // paths of the files found, empty when missing
};
// The entries of the skins folder (folders and files, "." and ".." left out), sorted.
QStringList SkinEntries(const QString& skinsFolder);
// The skin's name from a menu caption or the stored setting: the accelerator "&" removed; empty
// when it is not a plain folder name (a path separator, "." or "..").
QString PlainSkinName(const QString& caption);
// The pictures of the skin; nothing when the name is not plain or its folder is missing.
std::optional<TSkinFiles> FindSkin(const QString& skinsFolder, const QString& caption);

} // namespace tav
