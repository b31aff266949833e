/*
 * Draws the built-in pictures in code and manages the pictures of the tree. The drawing helpers
 * build single cells, strips of button and alarm states, tree symbols and a logo;
 * DefaultPictureFiles pairs them with relative paths and WriteDefaultPictures saves them as
 * bitmaps. TTreeImages loads bitmaps from a folder tree into one numbered list and remembers the
 * first number of each folder. A node's image path is then turned into two neighbouring numbers,
 * and Picture falls back to a drawn picture for a number that is not loaded.
 */
#include "control/ctrlpictures.h"

#include "control/ctrlsettings.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPolygonF>

#include <functional>

namespace tav {

namespace {

const QColor Silver(192, 192, 192); // the buttons' background
const QColor TreeBack(255, 255, 255);
const QColor OnColor(40, 190, 60);
const QColor OffColor(205, 45, 35);
const QColor NeutralColor(235, 205, 40);
const QColor DisabledColor(150, 150, 150);

// A new QImage has undefined pixels, so it is filled before anything is drawn. The format has no
// transparency; the background colour becomes part of the picture.
QImage Canvas(int width, int height, const QColor& back) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(back);
    return img;
}

// A round lamp in the 32 pixel cell at x.
void DrawLamp(QPainter& p, int x, const QColor& color) {
    p.setPen(QPen(color.darker(170), 1.5));
    p.setBrush(color);
    p.drawEllipse(QPointF(x + 16, 16), 10, 10);
    // The highlight sits 3 pixels up and left of the lamp's centre, without an outline.
    p.setPen(Qt::NoPen);
    p.setBrush(color.lighter(150));
    p.drawEllipse(QPointF(x + 13, 13), 3.5, 3.5);
}

// A slide switch in the 64 pixel cell at x; knob 0 left (OFF), 1 middle (neutral), 2 right (ON).
void DrawSwitch(QPainter& p, int x, const QColor& color, int knob) {
    p.setPen(QPen(color.darker(170), 1.5));
    p.setBrush(color);
    p.drawRoundedRect(QRectF(x + 6.5, 8.5, 51, 15), 7.5, 7.5);
    // The centres are 14, 32 and 50 pixels into the cell, so the middle position is exactly the
    // centre of 64 pixels.
    const qreal centre = x + 14 + knob * 18;
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.setBrush(QColor(245, 245, 245));
    p.drawEllipse(QPointF(centre, 16), 10, 10);
}

// A warning triangle with an exclamation mark in the 32 pixel cell at x.
void DrawWarning(QPainter& p, int x, const QColor& color, const QColor& mark) {
    p.setPen(QPen(color.darker(180), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(color);
    p.drawPolygon(QPolygonF{{x + 16.0, 4}, {x + 29.0, 28}, {x + 3.0, 28}});
    p.setPen(QPen(mark, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + 16, 12), QPointF(x + 16, 19));
    // The round cap of the 3 pixel pen turns this single point into the dot of the exclamation
    // mark.
    p.drawPoint(QPointF(x + 16, 24));
}

// The state cells of a kind, in the order GraphStateCell numbers them: the colour and the knob
// position (a display port shows a lamp, the knob unused).
struct TCellLook {
    QColor Color;
    int Knob;
};
// The plain cells come first, then darker copies of them except for the disabled one: seven cells
// for TriState, five for the other kinds. TriState starts with off and the others with on, so a
// cell number means nothing without its kind.
std::vector<TCellLook> StateCells(GraphKind kind) {
    if (kind == GraphKind::TriState) {
        const std::vector<TCellLook> plain{{OffColor, 0}, {OnColor, 2}, {NeutralColor, 1}, {DisabledColor, 1}};
        return {plain[0], plain[1], plain[2], plain[3], {OffColor.darker(140), 0}, {OnColor.darker(140), 2},
                {NeutralColor.darker(140), 1}};
    }
    return {{OnColor, 2}, {OffColor, 0}, {DisabledColor, 1}, {OnColor.darker(140), 2}, {OffColor.darker(140), 0}};
}

// Gives each tree symbol the same size, background and smoothing; the callback only adds the
// shapes.
QImage DrawTree(const std::function<void(QPainter&)>& draw) {
    QImage img = Canvas(TreePictureSize, TreePictureSize, TreeBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return img;
}

// A folder: the tab, the body; open folders have a lighter front.
QImage Folder(const QColor& color) {
    return DrawTree([&](QPainter& p) {
        p.setPen(QPen(color.darker(170), 1));
        p.setBrush(color.darker(115));
        // Coordinates ending in .5 put a 1 pixel line on whole pixels, which keeps the edges sharp
        // despite antialiasing.
        p.drawRect(QRectF(1.5, 2.5, 6, 3));
        p.setBrush(color);
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
    });
}

QImage Building(const QColor& windows) {
    return DrawTree([&](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(QColor(170, 170, 175));
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(windows);
        // Nine windows of 2 by 2 with a step of 3.5: the columns start at 4, 7.5 and 11, so the
        // last ends at 13, inside the wall at 13.5.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRect(QRectF(4 + col * 3.5, 3.5 + row * 3.5, 2, 2));
    });
}

QImage Room(const QColor& floor) {
    return DrawTree([&](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1.5));
        p.setBrush(floor);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(60, 60, 60), 1));
        // The two lines meet in the middle and part off the upper right corner as a smaller room.
        p.drawLine(QPointF(8, 1.5), QPointF(8, 8));
        p.drawLine(QPointF(8, 8), QPointF(14.5, 8));
    });
}

QImage Door(bool open) {
    return DrawTree([&](QPainter& p) {
        p.setPen(QPen(QColor(70, 40, 20), 1));
        p.setBrush(open ? QColor(235, 235, 200) : QColor(150, 90, 40));
        p.drawRect(QRectF(3.5, 1.5, 9, 13));
        if (open) {
            p.setBrush(QColor(150, 90, 40));
            // The leaf hangs on the left edge of the frame. Its free edge at 8.5 is set lower,
            // which makes it look turned towards the viewer.
            p.drawPolygon(QPolygonF{{3.5, 1.5}, {8.5, 3.5}, {8.5, 15.5}, {3.5, 14.5}});
        } else {
            p.setBrush(QColor(240, 200, 60));
            p.drawEllipse(QPointF(10, 8.5), 1, 1);
        }
    });
}

// Brings different spellings of a folder to one key, for loading and for lookup. With the current
// folder C:/tav, "Symbole\Tuer\" becomes "c:/tav/symbole/tuer". Relative paths depend on the
// current folder at the time of the call, so it must not change between LoadImages and a lookup.
// Folders that differ only in case share a key.
QString FolderKey(const QString& path) {
    QString p = path;
    // Comes first, because outside Windows Qt does not take a backslash as a separator.
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(p))
        p = QDir::current().absoluteFilePath(p);
    return QDir::cleanPath(p).toLower();
}

} // namespace

QImage DefaultStateStrip(GraphKind kind) {
    // The strip is as wide as its cells together, so a state added to StateCells widens it without
    // a change here. At 64 pixels a cell, the seven of TriState make 448.
    const int width = GraphStateCellWidth(kind);
    const std::vector<TCellLook> cells = StateCells(kind);
    QImage img = Canvas(width * int(cells.size()), GraphAreaHeight, Silver);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < int(cells.size()); ++k) {
        if (kind == GraphKind::Image)
            DrawLamp(p, k * width, cells[k].Color);
        else
            DrawSwitch(p, k * width, cells[k].Color, cells[k].Knob);
    }
    return img;
}

QImage DefaultAlarmStrip() {
    const QColor pre(250, 215, 0), main(225, 20, 20), hardware(190, 40, 190);
    // Two groups of four cells, normal and pressed. The first cell of each group, 0 and 4, stays
    // plain background; the pressed hardware alarm is cell 7.
    QImage img = Canvas(GraphAlarmWidth * 8, GraphAreaHeight, Silver);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int pressed = 0; pressed < 2; ++pressed) {
        const int base = pressed * 4 * GraphAlarmWidth;
        const auto shade = [pressed](const QColor& c) { return pressed ? c.darker(140) : c; };
        DrawWarning(p, base + GraphAlarmWidth, shade(pre), Qt::black);
        DrawWarning(p, base + 2 * GraphAlarmWidth, shade(main), Qt::white);
        DrawWarning(p, base + 3 * GraphAlarmWidth, shade(hardware), Qt::white);
    }
    return img;
}

QImage DefaultTreeBlink() {
    return DrawTree([](QPainter& p) {
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(230, 20, 20));
        p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        p.setPen(QPen(QColor(255, 235, 235), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
        p.drawPoint(QPointF(8, 11.5));
    });
}

QImage DefaultTreeNode() { return Folder(QColor(240, 200, 80)); }

QImage DefaultLogo() {
    QImage img = Canvas(160, 40, QColor(40, 70, 140));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A keyhole on the left, signal bars on the right, a line between them.
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QPointF(22, 15), 6, 6);
    p.drawPolygon(QPolygonF{{19, 17}, {25, 17}, {27, 31}, {17, 31}});
    p.setPen(QPen(QColor(255, 255, 255), 2, Qt::DotLine));
    p.drawLine(QPointF(40, 20), QPointF(118, 20));
    p.setPen(Qt::NoPen);
    for (int k = 0; k < 3; ++k) {
        p.setBrush(k == 2 ? QColor(90, 220, 110) : QColor(255, 255, 255));
        // Each bar is 6 pixels taller than the one before, with heights 8, 14 and 20. The tops at
        // 22, 16 and 10 make them all end at 30.
        p.drawRect(QRectF(126 + k * 9, 28 - 6 * (k + 1), 6, 6 * (k + 1) + 2));
    }
    return img;
}

// The paths are relative to the folder given to WriteDefaultPictures. Each symbol folder gets two
// pictures, 1.bmp and 2.bmp, because NodeImages uses a folder's first picture and the one after
// it.
std::vector<std::pair<QString, QImage>> DefaultPictureFiles() {
    const QString ports = PortPicturesFolder + QLatin1Char('/');
    const QString symbols = SymbolPicturesFolder + QLatin1Char('/');
    const QString skin = SkinsFolderName + QLatin1Char('/') + DefaultSkin + QLatin1Char('/');
    return {
        {ports + QStringLiteral("0alarm.bmp"), DefaultTreeBlink()},
        {ports + QStringLiteral("1ordner.bmp"), DefaultTreeNode()},
        {symbols + QStringLiteral("gebaeude/1.bmp"), Building(QColor(60, 90, 160))},
        {symbols + QStringLiteral("gebaeude/2.bmp"), Building(QColor(250, 220, 80))},
        {symbols + QStringLiteral("ordner/1.bmp"), Folder(QColor(120, 170, 230))},
        {symbols + QStringLiteral("ordner/2.bmp"), Folder(QColor(170, 210, 250))},
        {symbols + QStringLiteral("raum/1.bmp"), Room(QColor(210, 190, 150))},
        {symbols + QStringLiteral("raum/2.bmp"), Room(QColor(250, 230, 160))},
        {symbols + QStringLiteral("tuer/1.bmp"), Door(false)},
        {symbols + QStringLiteral("tuer/2.bmp"), Door(true)},
        {skin + SkinStateFile, DefaultStateStrip(GraphKind::Image)},
        {skin + SkinButtonFile, DefaultStateStrip(GraphKind::Button)},
        {skin + SkinTriStateFile, DefaultStateStrip(GraphKind::TriState)},
        {skin + SkinAlarmFile, DefaultAlarmStrip()},
        {LogoFile, DefaultLogo()},
    };
}

// Replaces files of the same name and stops at the first failure, returning that file's path;
// those written before it remain. An empty result means that all were written.
QString WriteDefaultPictures(const QString& folder) {
    for (const auto& [path, image] : DefaultPictureFiles()) {
        const QString file = QDir(folder).filePath(path);
        // The subfolders have to exist before saving, as QImage::save does not create them.
        if (!QDir().mkpath(QFileInfo(file).path()) || !image.save(file, "BMP"))
            return file;
    }
    return QString();
}

// Appends to the pictures loaded before, so numbers already given out stay valid and a second
// folder continues the count. Returns how many were added by this call.
int TTreeImages::LoadImages(const QString& folder) {
    QStringList files;
    ListFiles(files, folder, true);
    int added = 0;
    QString lastFolder;
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
            continue;
        QImage image;
        if (!image.load(file)) {
            DebugTrace(QStringLiteral("LoadImages % unreadable"), file);
            // A file that cannot be read takes no number, so the pictures after it move up by one.
            continue;
        }
        const QString key = FolderKey(QFileInfo(file).path());
        // Count is taken before the picture is added and is therefore the number it will get. With
        // two pictures loaded, the next folder's pair becomes 2 and 3 and the folder is entered as
        // 2. A folder without a readable bitmap gets no entry.
        if (key != lastFolder) {
            m_folders.emplace(key, Count());
            lastFolder = key;
        }
        m_images.push_back(image);
        ++added;
    }
    return added;
}

QImage TTreeImages::Picture(int index) const {
    // Also covers an empty list: a number outside it gives the drawn blink picture for BlinkImage
    // and the drawn node picture otherwise.
    if (index >= 0 && index < Count())
        return m_images[size_t(index)];
    return index == BlinkImage ? DefaultTreeBlink() : DefaultTreeNode();
}

std::optional<int> TTreeImages::FolderIndex(const QString& path) const {
    // Without this check FolderKey would turn an empty path into the current folder, which might
    // have pictures of its own.
    if (path.trimmed().isEmpty())
        return std::nullopt;
    const auto it = m_folders.find(FolderKey(path));
    if (it == m_folders.end())
        return std::nullopt;
    return it->second;
}

// The second number is simply the next one in the list, so a folder needs two readable pictures
// for both to be its own. An empty or unknown path gives the general node picture twice.
std::pair<int, int> TTreeImages::NodeImages(const QString& imagePath) const {
    if (const auto index = FolderIndex(imagePath))
        return {*index, *index + 1};
    return {NodeImage, NodeImage};
}

} // namespace tav
