#pragma once
// The rules of the two-list chooser without the widgets: available entries in the source list,
// chosen ones in the destination list; the form decides per entry in OnAddItem / OnDelItem
// whether it may move (and may rewrite its text). The ">>" button is enabled while the source
// list got entries, "<<" while the destination list did.
#include "foundation/lboxmodel.h"

#include <functional>
#include <memory>

namespace tav {

// true lets the entry move; the handler may change the entry's text.
using tmoveitemevent = std::function<bool(QString& item)>;

class TListMoveLogic {
public:
    TListMoveLogic();
    virtual ~TListMoveLogic();

    TLboxModel& LBoxSource() { return *m_source; }
    TLboxModel& LBoxDest() { return *m_dest; }

    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool on);

    bool AddEnabled() const { return m_addEnabled; }
    bool DelEnabled() const { return m_delEnabled; }

    void AddSourceItem(const QString& text);
    void AddDestItem(const QString& text);
    void AddSourceItemNoSort(const QString& text);
    void AddDestItemNoSort(const QString& text);
    void SortSource() { m_source->SortRows(); }
    void SortDest() { m_dest->SortRows(); }
    virtual void DeleteSourceItem(int row);
    virtual void DeleteDestItem(int row);
    void ClearSource() { m_source->ClearItems(); }
    void ClearDest() { m_dest->ClearItems(); }
    int DestCount() const { return m_dest->RowCount(); }
    QString GetDestItem(int index) const; // in insertion order; empty when out of range
    static QString GetColumnText(const QString& item, int column);

    virtual void MoveToDest();
    virtual void MoveToSource();
    virtual void MoveAllToDest();
    virtual void MoveAllToSource();

    tmoveitemevent OnAddItem;
    tmoveitemevent OnDelItem;
    std::function<void()> ButtonsChanged; // AddEnabled / DelEnabled changed

protected:
    explicit TListMoveLogic(std::unique_ptr<TLboxModel> source, std::unique_ptr<TLboxModel> dest);
    // The handler's answer; a handler that throws refuses the entry.
    static bool Ask(const tmoveitemevent& handler, QString& text);
    void setButtons(bool add, bool del);
    void deleteRowOf(TLboxModel& list, int row, bool source);

    std::unique_ptr<TLboxModel> m_source;
    std::unique_ptr<TLboxModel> m_dest;
    bool m_multiSelect = false;
    bool m_addEnabled = false;
    bool m_delEnabled = false;

private:
    void moveSelected(bool toDest);
    void moveAll(bool toDest);
};

// The chooser with picture lists; ItemTag tells the handler which entry is being decided.
class TPictureMoveLogic : public TListMoveLogic {
public:
    TPictureMoveLogic();

    TPictureboxModel& PictureSource() { return static_cast<TPictureboxModel&>(*m_source); }
    TPictureboxModel& PictureDest() { return static_cast<TPictureboxModel&>(*m_dest); }
    int ItemTag() const { return m_itemTag; }

    void AddSourcePictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key);
    void AddDestPictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key);

    void DeleteSourceItem(int index) override;
    void DeleteDestItem(int index) override;
    void MoveToDest() override;
    void MoveToSource() override;
    void MoveAllToDest() override;
    void MoveAllToSource() override;

private:
    void moveSelected(bool toDest);
    void moveAll(bool toDest);
    int m_itemTag = 0;
};

} // namespace tav
