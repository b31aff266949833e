#pragma once
// The control centre's pictures, free of widgets: the pictures the program draws itself (the
// strips of the port buttons, the tree's pictures, the logo), which drawpictures writes into the
// program folder at build time and which stand in for any file that is missing or cannot be
// read; and the tree's picture list read from the picture folders.
#include "control/graphcells.h"

#include <QImage>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tav {

// Below the current folder.
inline const QString PortPicturesFolder = QStringLiteral("bitmaps/ports");
inline const QString SymbolPicturesFolder = QStringLiteral("bitmaps/symbols");
inline const QString SkinsFolderName = QStringLiteral("skins");
inline const QString LogoFile = QStringLiteral("controllogo.bmp");

// Size of a tree picture.
constexpr int TreePictureSize = 16;

// The state strip of a button kind: one 32 pixel high cell per entry of GraphStateCell, each as
// wide as GraphStateCellWidth; ON green, OFF red, neutral yellow, disabled grey, pressed darker.
QImage DefaultStateStrip(GraphKind kind);
// The alarm strip: cells 0 to 3 no alarm, pre-alarm, main alarm, hardware alarm; 4 to 7 pressed.
QImage DefaultAlarmStrip();
// The tree's alarm blink picture and its default node picture.
QImage DefaultTreeBlink();
QImage DefaultTreeNode();
QImage DefaultLogo();

// Every default picture with its path below the program folder: the tree pictures of
// bitmaps/ports (the blink picture first, then the node picture) and of the symbol folders in
// bitmaps/symbols (each a picture and its selected picture), the strips of the skin "switch"
// and the logo.
std::vector<std::pair<QString, QImage>> DefaultPictureFiles();
// Writes them below `folder` (as BMP). Empty when all were written, else the first path that
// could not be.
QString WriteDefaultPictures(const QString& folder);

// The tree's picture list: the pictures of the picture folders in the order they were found,
// and the index of each folder's first picture.
class TTreeImages {
public:
    static constexpr int BlinkImage = 0;
    static constexpr int NodeImage = 1;

    // Adds every ".bmp" file (in any case) of the folder and its sub-folders, by name; the first
    // picture of a folder registers that folder with its index. A file that cannot be read is
    // left out; a missing folder adds nothing. Gives the number of pictures added.
    int LoadImages(const QString& folder);
    int Count() const { return int(m_images.size()); }
    // Picture k; beyond the loaded ones the drawn blink picture (0) or node picture.
    QImage Picture(int index) const;
    // The index of the folder's first picture: the path case-insensitive, with "\" or "/",
    // with or without the closing separator, relative paths below the current folder.
    std::optional<int> FolderIndex(const QString& path) const;
    // Picture and selected picture of a node with that picture folder: the folder's first
    // picture and the one after it, else the node picture for both.
    std::pair<int, int> NodeImages(const QString& imagePath) const;

private:
    std::vector<QImage> m_images;
    std::map<QString, int> m_folders; // folder key -> index of its first picture
};

} // namespace tav
