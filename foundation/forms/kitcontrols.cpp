/*
 * Implements controls that translate their own texts in DoLoaded, which the base class runs once
 * per control, either from LoadKitControls or at the first polish. Each translates the text it
 * holds at that moment, so text set later is shown as given. Buttons also settle their enabled
 * state there, and those with a fixed caption keep the German source to translate from.
 */
#include "foundation/forms/kitcontrols.h"

#include "foundation/translate.h"

#include <QAction>
#include <QButtonGroup>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace tav {

void LoadKitControls(QObject* root)
{
    // findChildren lists a parent before its children.
    const auto children = root->findChildren<QObject*>();
    // TKitLoadable is not a QObject, hence the dynamic_cast; other objects are passed over. The
    // root itself is not loaded, and controls created during the loop are not in the list.
    for (QObject* o : children)
        if (auto* k = dynamic_cast<TKitLoadable*>(o))
            k->Loaded();
}

TSLabel::TSLabel(const QString& text, QWidget* parent) : TKitWidget<QLabel>(text, parent) {}

void TSLabel::DoLoaded() { setText(TranslateText(text())); }

TSRadioButton::TSRadioButton(const QString& text, QWidget* parent) : TKitWidget<QRadioButton>(text, parent) {}

void TSRadioButton::DoLoaded() { setText(TranslateText(text())); }

TSCheckBox::TSCheckBox(const QString& text, QWidget* parent) : TKitWidget<QCheckBox>(text, parent) {}

void TSCheckBox::DoLoaded() { setText(TranslateText(text())); }

TSGroupBox::TSGroupBox(const QString& title, QWidget* parent) : TKitWidget<QGroupBox>(title, parent) {}

void TSGroupBox::DoLoaded() { setTitle(TranslateText(title())); }

TSRadioGroup::TSRadioGroup(const QString& title, QWidget* parent)
    : TKitWidget<QGroupBox>(title, parent), m_group(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    // idClicked comes from user clicks only, so SetItemIndex does not emit itemIndexChanged.
    connect(m_group, &QButtonGroup::idClicked, this, &TSRadioGroup::itemIndexChanged);
}

void TSRadioGroup::SetItems(const QStringList& items)
{
    // A deleted button leaves its button group and the layout by itself.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items.at(i), this);
        // The item's position serves as the button's id, which lets checkedId() return the item
        // index directly, or -1 when nothing is checked.
        m_group->addButton(b, i);
        layout()->addWidget(b);
        m_buttons.append(b);
    }
}

QStringList TSRadioGroup::Items() const
{
    QStringList out;
    for (auto* b : m_buttons)
        out << b->text();
    return out;
}

int TSRadioGroup::ItemIndex() const { return m_group->checkedId(); }

void TSRadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons.at(index)->setChecked(true);
    } else if (auto* b = m_group->checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for a moment. Any index out of range ends here: with three items, 3 clears the
        // choice just as -1 does.
        m_group->setExclusive(false);
        b->setChecked(false);
        m_group->setExclusive(true);
    }
}

void TSRadioGroup::DoLoaded()
{
    setTitle(TranslateText(title()));
    for (auto* b : m_buttons)
        b->setText(TranslateText(b->text()));
}

TSTreeView::TSTreeView(QWidget* parent) : TKitWidget<QTreeWidget>(parent) { setHeaderHidden(true); }

// Loading opens the way for one run of TranslateNodes, even if it ran before.
void TSTreeView::DoLoaded() { m_translated = false; }

void TSTreeView::TranslateNodes()
{
    if (m_translated)
        return;
    // Set even when the tree is still empty, so nodes have to be filled in before the call; later
    // ones stay untranslated.
    m_translated = true;
    // The iterator visits nodes of all levels, but only column 0 is translated.
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        (*it)->setText(0, TranslateText((*it)->text(0)));
}

TSHeader::TSHeader(const QString& text, QWidget* parent) : TSLabel(text, parent)
{
    QFont f(QStringLiteral("Arial"), 12);
    f.setBold(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(p);
}

namespace {
void translateActions(const QList<QAction*>& actions, bool recursive)
{
    for (QAction* a : actions) {
        // Separators carry no caption to translate.
        if (a->isSeparator())
            continue;
        a->setText(TranslateText(a->text()));
        if (recursive && a->menu())
            translateActions(a->menu()->actions(), true);
    }
}
} // namespace

TSMenu::TSMenu(QWidget* parent) : TKitWidget<QMenuBar>(parent) {}

void TSMenu::DoLoaded() { translateActions(actions(), true); }

TSPopUpMenu::TSPopUpMenu(QWidget* parent) : TKitWidget<QMenu>(parent) {}

void TSPopUpMenu::DoLoaded() { translateActions(actions(), false); }

TStdBtn::TStdBtn(const QString& text, QWidget* parent) : TKitWidget<QPushButton>(text, parent) { resize(90, 25); }

bool TStdBtn::ApplyRights(QObject* sender)
{
    if (!EvaluateRights)
        return false;
    // The sender is passed on, so the handler can tell which control is asking.
    setEnabled(EvaluateRights(sender, Rights));
    return true;
}

void TStdBtn::DoLoaded()
{
    // A button without a handler is usable whatever the form said before.
    if (!ApplyRights(this))
        setEnabled(true);
    // While the caption is still the one SetFixedCaption made, the German text is translated
    // afresh; translating the shown text would look up an already translated one. A caption
    // changed since then is translated as it stands.
    if (!m_fixedGerman.isEmpty() && text() == m_fixedCaption)
        setText(TranslateText(m_fixedGerman));
    else
        setText(TranslateText(text()));
}

void TStdBtn::SetFixedCaption(const QString& german)
{
    m_fixedGerman = german;
    // Kept beside the German text so that DoLoaded can detect a caption changed in between.
    m_fixedCaption = TranslateText(german);
    setText(m_fixedCaption);
}

TChangeBtn::TChangeBtn(QWidget* parent) : TStdBtn(QString(), parent)
{
    SetFixedCaption(QStringLiteral("Bearbeiten.."));
}

TCreateBtn::TCreateBtn(QWidget* parent) : TStdBtn(QString(), parent) { SetFixedCaption(QStringLiteral("Neu")); }

TEraseBtn::TEraseBtn(QWidget* parent) : TStdBtn(QString(), parent) { SetFixedCaption(QStringLiteral("Löschen")); }

// Derives from QPushButton directly and has no load step, so the arrows are not translated.
TReMoveBtn::TReMoveBtn(QWidget* parent) : QPushButton(QStringLiteral("<<"), parent)
{
    resize(40, 25);
    QFont f(QStringLiteral("Arial"), 10);
    f.setBold(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, QColor(255, 0, 0));
    setPalette(p);
}

// Takes size, font and colour from the base and changes only the arrows.
TAddBtn::TAddBtn(QWidget* parent) : TReMoveBtn(parent) { setText(QStringLiteral(">>")); }

} // namespace tav
