#pragma once
// The kit's own controls: labels, buttons, boxes, trees and menus that translate their German
// design texts once when they are loaded, the header label, the fixed-size buttons that enable
// themselves through a rights handler, and the two arrow buttons of the two-list chooser.
//
// "Loaded" is the moment the form has finished building its controls: the kit's forms call it
// for every kit control before they are first shown; a control used elsewhere loads itself
// when it is first polished. It runs once.
#include "foundation/rightshandler.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QTreeWidget>
#include <cstdint>

class QButtonGroup;

namespace tav {

class TKitLoadable {
public:
    virtual ~TKitLoadable() = default;
    void Loaded()
    {
        if (m_loaded)
            return;
        m_loaded = true;
        DoLoaded();
    }
    bool IsLoaded() const { return m_loaded; }

protected:
    // Each class first runs its parent's.
    virtual void DoLoaded() {}

private:
    bool m_loaded = false;
};

// Runs Loaded of every kit control below root, parents before their children.
void LoadKitControls(QObject* root);

// A Qt widget class with the kit's load step: loads itself when first polished.
template <class W>
class TKitWidget : public W, public TKitLoadable {
public:
    using W::W;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::Polish)
            Loaded();
        return W::event(e);
    }
};

class TSLabel : public TKitWidget<QLabel> {
    Q_OBJECT
public:
    explicit TSLabel(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void DoLoaded() override;
};

class TSRadioButton : public TKitWidget<QRadioButton> {
    Q_OBJECT
public:
    explicit TSRadioButton(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void DoLoaded() override;
};

class TSCheckBox : public TKitWidget<QCheckBox> {
    Q_OBJECT
public:
    explicit TSCheckBox(const QString& text = QString(), QWidget* parent = nullptr);

protected:
    void DoLoaded() override;
};

class TSGroupBox : public TKitWidget<QGroupBox> {
    Q_OBJECT
public:
    explicit TSGroupBox(const QString& title = QString(), QWidget* parent = nullptr);

protected:
    void DoLoaded() override;
};

// A group box of radio buttons, one per item; ItemIndex is the checked one (-1 for none).
class TSRadioGroup : public TKitWidget<QGroupBox> {
    Q_OBJECT
public:
    explicit TSRadioGroup(const QString& title = QString(), QWidget* parent = nullptr);
    void SetItems(const QStringList& items);
    QStringList Items() const;
    int ItemIndex() const;
    void SetItemIndex(int index);

signals:
    void itemIndexChanged(int index);

protected:
    void DoLoaded() override;

private:
    QButtonGroup* m_group;
    QList<QRadioButton*> m_buttons;
};

// Node texts are translated by TranslateNodes, once after loading, when the form has filled
// the tree.
class TSTreeView : public TKitWidget<QTreeWidget> {
    Q_OBJECT
public:
    explicit TSTreeView(QWidget* parent = nullptr);
    void TranslateNodes();
    bool Translated() const { return m_translated; }

protected:
    void DoLoaded() override;

private:
    bool m_translated = false;
};

// Bold blue headline of pages and dialogs.
class TSHeader : public TSLabel {
    Q_OBJECT
public:
    explicit TSHeader(const QString& text = QString(), QWidget* parent = nullptr);
};

// Main menu: the captions of the items of all levels are translated.
class TSMenu : public TKitWidget<QMenuBar> {
    Q_OBJECT
public:
    explicit TSMenu(QWidget* parent = nullptr);

protected:
    void DoLoaded() override;
};

// Popup menu: the captions of the top-level items are translated, sub-items stay as designed.
class TSPopUpMenu : public TKitWidget<QMenu> {
    Q_OBJECT
public:
    explicit TSPopUpMenu(QWidget* parent = nullptr);

protected:
    void DoLoaded() override;
};

// A 90 x 25 button; on loading it asks its rights handler whether it may be used (enabled
// when it has none) and translates its caption.
class TStdBtn : public TKitWidget<QPushButton> {
    Q_OBJECT
public:
    explicit TStdBtn(const QString& text = QString(), QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(90, 25); }

    std::uint8_t Rights = 0;
    tevaluaterights EvaluateRights;

    // Enabled := the handler's answer for that sender; false when no handler is set.
    bool ApplyRights(QObject* sender);

protected:
    void DoLoaded() override;
    // A button class's own caption: the German text and the caption made of it in the
    // constructor. Loading translates the German text again, never the translated caption.
    void SetFixedCaption(const QString& german);
    QString m_fixedGerman;
    QString m_fixedCaption;
};

class TChangeBtn : public TStdBtn {
    Q_OBJECT
public:
    explicit TChangeBtn(QWidget* parent = nullptr);
};

class TCreateBtn : public TStdBtn {
    Q_OBJECT
public:
    explicit TCreateBtn(QWidget* parent = nullptr);
};

class TEraseBtn : public TStdBtn {
    Q_OBJECT
public:
    explicit TEraseBtn(QWidget* parent = nullptr);
};

// "<<": moves entries back to the source list of the chooser.
class TReMoveBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TReMoveBtn(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(40, 25); }
};

// ">>": moves entries to the destination list.
class TAddBtn : public TReMoveBtn {
    Q_OBJECT
public:
    explicit TAddBtn(QWidget* parent = nullptr);
};

} // namespace tav
