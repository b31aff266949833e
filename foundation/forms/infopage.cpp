/*
 * Builds an info page from a header, a panel of list columns and an edit button, and fills lists
 * so that a failed read leaves a line of text in them. The constructor places the controls at a
 * provisional size, Loaded fixes the scroll range, and each resize runs place() again. Loaded and
 * place() use the same margins and the same minimum panel size, so a change to the layout has to
 * reach both.
 */
#include "foundation/forms/infopage.h"

#include "foundation/forms/scrollrange.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tav {

const QString ReadFailedText = QStringLiteral("Die Daten konnten nicht gelesen werden.");

// Exceptions derived from std::exception become a warning and false; anything else thrown passes
// on to the caller. An empty function counts as a failed read too, because calling it throws
// std::bad_function_call.
bool ReadForPage(const std::function<void()>& read)
{
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        ShowWarning(ReadFailedText + QStringLiteral("|%"), ExceptionText(e));
    }
    return false;
}

namespace {
// Runs the read; on failure the warning, the list emptied again and its one line added.
template <class List, class AddLine>
bool fillList(List* list, const std::function<void()>& fill, AddLine addLine)
{
    list->clear();
    if (ReadForPage(fill))
        return true;
    // The read may have added some rows before it threw, and these must not stand beside the
    // failure line.
    list->clear();
    addLine(TranslateText(ReadFailedText));
    return false;
}
} // namespace

bool FillList(QListWidget* list, const std::function<void()>& fill)
{
    return fillList(list, fill, [list](const QString& text) {
        // Passing the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(text, list);
        // Enabled without the selectable flag: the line is not greyed out, yet it cannot be picked
        // as if it were a row.
        item->setFlags(Qt::ItemIsEnabled);
    });
}

bool FillList(QTreeWidget* list, const std::function<void()>& fill)
{
    return fillList(list, fill, [list](const QString& text) {
        auto* item = new QTreeWidgetItem(list, {text});
        item->setFlags(Qt::ItemIsEnabled);
        // Spanning takes effect only on an item that is already in a tree, so this follows the
        // construction with the list as parent.
        item->setFirstColumnSpanned(true);
    });
}

void PaintInfoColour(QWidget* widget)
{
    // The colour value 15072960: red 192, green 254, blue 229.
    QPalette p = widget->palette();
    // Red is the lowest byte of the number: 192 + 254 * 256 + 229 * 65536 = 15072960. Item views
    // paint their background with Base, plain widgets with Window, so both roles are set.
    p.setColor(QPalette::Base, QColor(192, 254, 229));
    p.setColor(QPalette::Window, QColor(192, 254, 229));
    widget->setPalette(p);
    widget->setAutoFillBackground(true);
}

TInfoPage::TInfoPage(const QString& header, const QString& editRight, QWidget* parent)
    : TClientForm(parent), m_right(editRight)
{
    setWindowTitle(header);
    // The page's controls stand on the button face, as on the overview pages.
    m_background = new QWidget(this);
    m_background->setObjectName(QStringLiteral("Background"));
    m_background->setAutoFillBackground(true);
    QPalette p = m_background->palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    m_background->setPalette(p);
    // Siblings stack in the order of their creation, so the header, panel and button lie above the
    // background made before them.
    m_header = new TSHeader(header, this);
    m_header->setObjectName(QStringLiteral("Header"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PanelLists"));
    // The layout installs itself on the panel; AddList relies on it being a QHBoxLayout.
    new QHBoxLayout(m_panel);
    // place() keeps this size until the form is created and the real page size counts.
    m_panel->resize(420, 300);
    m_edit = new TStdBtn(QStringLiteral("Bearbeiten.."), this);
    m_edit->setObjectName(QStringLiteral("BtnEdit"));
    m_edit->EvaluateRights = RightHandler(editRight);
    connect(m_edit, &QPushButton::clicked, this, [this] { Edit(); });
    place();
}

QListWidget* TInfoPage::AddList(const QString& caption, const QString& objectName)
{
    auto* column = new QVBoxLayout;
    auto* label = new TSLabel(caption, m_panel);
    column->addWidget(label);
    auto* list = new QListWidget(m_panel);
    list->setObjectName(objectName);
    PaintInfoColour(list);
    column->addWidget(list);
    static_cast<QHBoxLayout*>(m_panel->layout())->addLayout(column);
    return list;
}

void TInfoPage::Edit()
{
    // Edit is public and can be called without the button, so the right is asked again here.
    if (!CurrentUserHasRight(m_right) || !OnEdit)
        return;
    OnEdit();
}

namespace {
constexpr int kMargin = 30;       // left of the header and the panel, right of the button
constexpr int kHeaderTop = 15;
constexpr int kPanelTop = 50;
constexpr int kButtonLeft = 60;   // the button's left edge, left of the panel's right edge
constexpr int kButtonGap = 70;    // between the panel's bottom and the button
constexpr int kBottomMargin = 10; // below the button
} // namespace

// With a button 90 wide this is 90 - 60 = 30 pixels past the panel's right edge; a button of 60 or
// less gives 0.
int TInfoPage::buttonOverhang() const { return std::max(0, m_edit->width() - kButtonLeft); }

// The larger of the layout's need and a minimum set on the panel, taken separately for width and
// height.
QSize TInfoPage::minimumPanelSize() const { return m_panel->minimumSizeHint().expandedTo(m_panel->minimumSize()); }

void TInfoPage::Loaded()
{
    // The scroll range of the page: what its contents need at the least.
    const QSize panel = minimumPanelSize();
    // A scroll range that the page already has is kept. Otherwise a 200 x 100 panel with a 90 x 25
    // button gives 30 + 200 + 30 + 30 = 290 by 50 + 100 + 70 + 25 + 10 = 255.
    if (!TScrollRange::Of(this))
        new TScrollRange(this, QSize(kMargin + panel.width() + buttonOverhang() + kMargin,
                                     kPanelTop + panel.height() + kButtonGap + m_edit->height() + kBottomMargin));
    TClientForm::Loaded();
}

void TInfoPage::place()
{
    const QRect area = ClientAlignRect();
    m_background->setGeometry(area);
    m_header->adjustSize();
    m_header->move(area.topLeft() + QPoint(kMargin, kHeaderTop));
    QSize panel = m_panel->size();
    if (IsCreated()) {
        const QSize minimum = minimumPanelSize();
        // For an area 500 high and a button 25 high: 500 - 50 - 70 - 25 - 10 = 345.
        const int room = area.height() - kPanelTop - kButtonGap - m_edit->height() - kBottomMargin;
        panel = QSize(std::max(minimum.width(), area.width() - 2 * kMargin - buttonOverhang()),
                      std::max(minimum.height(), room));
    }
    m_panel->setGeometry(QRect(area.topLeft() + QPoint(kMargin, kPanelTop), panel));
    // Read back because setGeometry keeps to the panel's minimum and maximum size; the button has
    // to follow the size really given.
    const QRect placed = m_panel->geometry();
    m_edit->move(placed.x() + placed.width() - kButtonLeft, placed.y() + placed.height() + kButtonGap);
}

void TInfoPage::resizeEvent(QResizeEvent* e)
{
    TClientForm::resizeEvent(e);
    place();
}

} // namespace tav
