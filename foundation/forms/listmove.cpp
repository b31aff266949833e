/*
 * Joins two list boxes and two buttons to a logic object that owns the rows. Clicks and accepted
 * drops end in the same two move calls, which the logic carries out; its callback then lets the
 * buttons take over their enabled state. The mode flags are kept here and applied again on
 * loading. The picture variant swaps in its own logic and hands its pictures to the lists.
 */
#include "foundation/forms/listmove.h"

namespace tav {

Tlistmove::Tlistmove(QWidget* parent) : Tlistmove(std::make_unique<TListMoveLogic>(), parent) {}

// Members are initialised in declaration order, so both handler references are bound while logic
// still holds the object. The move changes only the owner, so they stay valid. With m_logic
// declared first, logic would already be null here.
Tlistmove::Tlistmove(std::unique_ptr<TListMoveLogic> logic, QWidget* parent)
    : TKitWidget<QWidget>(parent), OnAddItem(logic->OnAddItem), OnDelItem(logic->OnDelItem), m_logic(std::move(logic))
{
    m_sourceBox = CreateListBox(&m_logic->LBoxSource(), QStringLiteral("LBoxSource"));
    m_destBox = CreateListBox(&m_logic->LBoxDest(), QStringLiteral("LBoxDest"));
    m_addBtn = new TAddBtn(this);
    m_addBtn->setObjectName(QStringLiteral("AddBtn"));
    m_delBtn = new TReMoveBtn(this);
    m_delBtn->setObjectName(QStringLiteral("DelBtn"));
    connect(m_addBtn, &QPushButton::clicked, this, [this] { MoveToDest(); });
    connect(m_delBtn, &QPushButton::clicked, this, [this] { MoveToSource(); });
    m_logic->ButtonsChanged = [this] { syncButtons(); };
    syncButtons();
    Arrange();
}

Tlistmove::~Tlistmove()
{
    m_logic->ButtonsChanged = nullptr;
    // The buttons go first, then the lists, before the rows they show.
    delete m_addBtn;
    delete m_delBtn;
    // Left to the QWidget destructor, the lists would go only after m_logic and hold pointers to
    // rows already destroyed.
    delete m_sourceBox;
    delete m_destBox;
}

TLbox* Tlistmove::CreateListBox(TLboxModel* rows, const QString& name)
{
    TLbox* box = nullptr;
    if (auto* pictures = dynamic_cast<TPictureboxModel*>(rows))
        box = new TPicturebox(pictures, this);
    else
        box = new TLbox(rows, this);
    box->setObjectName(name);
    box->DragOverHandler = [this, box](QObject* source) { return ListDragOver(source, box); };
    // m_destBox is read at the time of the drop, so it may still be null while the source list is
    // being made.
    box->DropHandler = [this, box](QObject*) {
        if (box == m_destBox)
            MoveToDest();
        else
            MoveToSource();
    };
    return box;
}

bool Tlistmove::ListDragOver(QObject* source, TLbox* target) const
{
    auto* box = qobject_cast<TLbox*>(source);
    // Rows dropped back onto their own list would move the other list's selection instead.
    return box && box->parent() == this && box != target;
}

void Tlistmove::syncButtons()
{
    m_addBtn->setEnabled(m_logic->AddEnabled());
    m_delBtn->setEnabled(m_logic->DelEnabled());
}

void Tlistmove::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    m_logic->SetMultiSelect(on);
}

void Tlistmove::SetMultiCol(bool on)
{
    m_multiCol = on;
    m_sourceBox->SetMultiCol(on);
    m_destBox->SetMultiCol(on);
    Arrange();
}

void Tlistmove::SetSortList(bool on)
{
    m_sortList = on;
    m_sourceBox->SetSorted(on);
    m_destBox->SetSorted(on);
}

void Tlistmove::DoLoaded()
{
    Arrange();
    SetMultiSelect(m_multiSelect);
    SetSortList(m_sortList);
    SetMultiCol(m_multiCol);
    m_sourceBox->Loaded();
    m_destBox->Loaded();
    Arrange();
}

void Tlistmove::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Arrange();
}

void Tlistmove::Arrange()
{
    const int w = width();
    const int h = height();
    m_listTop = m_multiCol ? 30 : 10;
    // At 400 x 300 with columns each list is 160 wide and 260 high: the source spans x 10 to 170,
    // the target 230 to 390, and the buttons start at 180.
    m_listWidth = w / 2 - 40;
    m_listHeight = h - m_listTop - 10;
    m_sourceBox->setGeometry(10, m_listTop, qMax(0, m_listWidth), qMax(0, m_listHeight));
    m_destBox->setGeometry(w / 2 + 30, m_listTop, qMax(0, m_listWidth), qMax(0, m_listHeight));
    if (m_multiCol) {
        m_sourceBox->AlignHeader();
        m_destBox->AlignHeader();
    }
    m_addBtn->move(w / 2 - 20, h / 2 - 30);
    m_delBtn->move(w / 2 - 20, h / 2 + 5);
}

Tpicturemove::Tpicturemove(QWidget* parent) : Tlistmove(std::make_unique<TPictureMoveLogic>(), parent) {}

void Tpicturemove::DoLoaded()
{
    Tlistmove::DoLoaded();
    // Comes after the base has applied the stored flag, so picture lists end up with columns
    // whatever was set before.
    SetMultiCol(true);
    for (TLbox* box : {LBoxSource(), LBoxDest()})
        static_cast<TPicturebox*>(box)->Pictures = Pictures;
}

} // namespace tav
