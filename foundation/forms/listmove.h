/*
 * Presents a two-list chooser as one widget and passes nearly every row operation on to the logic
 * object it owns. The list boxes show rows inside that object, so its lifetime has to enclose
 * theirs. Settings are stored in the widget as well as passed on, because loading applies them a
 * second time. The picture variant reuses all of this and adds typed access to its own logic.
 */
#pragma once
// The two-list chooser: available entries on the left, chosen ones on the right, ">>" and "<<"
// between them and dragging rows from one list to the other. The rules are TListMoveLogic's;
// the form decides per entry in OnAddItem / OnDelItem.
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/listmovelogic.h"

#include <QWidget>
#include <memory>

namespace tav {

class Tlistmove : public TKitWidget<QWidget> {
    Q_OBJECT
public:
    explicit Tlistmove(QWidget* parent = nullptr);
    ~Tlistmove() override;

    TLbox* LBoxSource() const { return m_sourceBox; }
    TLbox* LBoxDest() const { return m_destBox; }
    TAddBtn* AddBtn() const { return m_addBtn; }
    TReMoveBtn* DelBtn() const { return m_delBtn; }
    TListMoveLogic& Logic() { return *m_logic; }

    bool MultiSelect() const { return m_multiSelect; }
    // Goes through the logic, while the column and sort settings are written to the two list boxes
    // directly.
    void SetMultiSelect(bool on);
    bool MultiCol() const { return m_multiCol; }
    void SetMultiCol(bool on);
    bool SortList() const { return m_sortList; }
    void SetSortList(bool on);
    // References into the logic object: assigning a handler here sets the one the logic holds.
    // They also leave the class without copy assignment.
    tmoveitemevent& OnAddItem;
    tmoveitemevent& OnDelItem;

    // Layout values forms size their columns by.
    int ListTop() const { return m_listTop; }
    // May be negative in a narrow widget, while the list itself is clamped to 0: a width of 60
    // gives 60 / 2 - 40 = -10. Forms that size columns by it have to allow for that.
    int ListWidth() const { return m_listWidth; }
    int ListHeight() const { return m_listHeight; }

    void AddSourceItem(const QString& text) { m_logic->AddSourceItem(text); }
    void AddDestItem(const QString& text) { m_logic->AddDestItem(text); }
    void AddSourceItemNoSort(const QString& text) { m_logic->AddSourceItemNoSort(text); }
    void AddDestItemNoSort(const QString& text) { m_logic->AddDestItemNoSort(text); }
    void SortSource() { m_logic->SortSource(); }
    void SortDest() { m_logic->SortDest(); }
    void DeleteSourceItem(int row) { m_logic->DeleteSourceItem(row); }
    void DeleteDestItem(int row) { m_logic->DeleteDestItem(row); }
    void ClearSource() { m_logic->ClearSource(); }
    void ClearDest() { m_logic->ClearDest(); }
    int DestCount() const { return m_logic->DestCount(); }
    QString GetDestItem(int index) const { return m_logic->GetDestItem(index); }
    void AddSourceColumn(const QString& caption, int width) { m_sourceBox->AddColumn(caption, width); }
    void AddDestColumn(const QString& caption, int width) { m_destBox->AddColumn(caption, width); }
    static QString GetColumnText(const QString& item, int column) { return TListMoveLogic::GetColumnText(item, column); }

    void MoveToDest() { m_logic->MoveToDest(); }
    void MoveToSource() { m_logic->MoveToSource(); }
    void MoveAllToDest() { m_logic->MoveAllToDest(); }
    void MoveAllToSource() { m_logic->MoveAllToSource(); }

    // Takes dragged rows only from the other list of this chooser.
    bool ListDragOver(QObject* source, TLbox* target) const;

protected:
    // Lets a derived chooser supply its own logic, whose ownership passes to the widget. The
    // pointer must not be null, since the handler references are bound through it.
    Tlistmove(std::unique_ptr<TListMoveLogic> logic, QWidget* parent);
    void DoLoaded() override;
    void resizeEvent(QResizeEvent* e) override;
    // Needs both lists and both buttons to exist, so the constructor calls it last. It runs again
    // on each resize and whenever the column setting is applied, as the column header takes 20
    // more pixels at the top.
    void Arrange();

private:
    TLbox* CreateListBox(TLboxModel* rows, const QString& name);
    // Runs once in the constructor and afterwards whenever the logic calls ButtonsChanged; the
    // destructor unhooks that callback before it deletes the buttons.
    void syncButtons();

    // Owns the rows of both lists, which the boxes reach through plain pointers.
    std::unique_ptr<TListMoveLogic> m_logic;
    TLbox* m_sourceBox = nullptr;
    TLbox* m_destBox = nullptr;
    TAddBtn* m_addBtn = nullptr;
    TReMoveBtn* m_delBtn = nullptr;
    bool m_multiSelect = false;
    bool m_multiCol = false;
    bool m_sortList = false;
    int m_listTop = 10;
    int m_listWidth = 0;
    int m_listHeight = 0;
};

// The chooser with picture lists: entries carry a picture, a key and a tag.
class Tpicturemove : public Tlistmove {
    Q_OBJECT
public:
    explicit Tpicturemove(QWidget* parent = nullptr);

    // The unchecked cast holds because the constructor passes a TPictureMoveLogic and m_logic is
    // not replaced later.
    TPictureMoveLogic& PictureLogic() { return static_cast<TPictureMoveLogic&>(Logic()); }
    // Copied into both lists on loading; a change made here after that does not reach them.
    QList<QPixmap> Pictures;
    int ItemTag() { return PictureLogic().ItemTag(); }

    void AddSourcePictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key)
    {
        PictureLogic().AddSourcePictureItem(text, image, selectedImage, tag, key);
    }
    void AddDestPictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key)
    {
        PictureLogic().AddDestPictureItem(text, image, selectedImage, tag, key);
    }

protected:
    void DoLoaded() override;
};

} // namespace tav
