#pragma once
// Windows as the user meets them: a screenshot to look at, the controls a window cuts off, and the
// English texts a German window shows.
// Header-only: only widget tests include it.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTextEdit>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace tav::test {

// Saves what the window shows as <build folder>/screenshots/<name>.png, to be looked at; the
// file's path, empty when it could not be written.
inline QString SaveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = QStringLiteral(TAV_BINARY_DIR) + QStringLiteral("/screenshots");
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return QDir().mkpath(folder) && window->grab().save(file) ? file : QString();
}

namespace detail {
inline QString describe(const QWidget* w, const QString& why)
{
    const QRect g = w->geometry();
    return QStringLiteral("%1 (%2) %3 at %4,%5 %6x%7")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), why)
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

// Inside a scroll area's viewport controls may lie beyond the visible part: the user scrolls there.
inline bool scrolledContent(const QWidget* w, const QWidget* root)
{
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// Where the group box draws its title.
inline QRect titleRect(const QGroupBox* box)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.textAlignment = box->alignment();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
}

inline QString visibleText(const QString& text)
{
    QString t = text;
    return t.remove(QLatin1Char('&'));
}
} // namespace detail

// The controls shown in `root` that the user cannot see whole: a control reaching past its
// parent's edge (past `root`'s own edge for its direct children), a group box narrower than its
// title or with a control drawn over it, a label smaller than its text, a button narrower than
// its text. Empty when the window shows all of them.
inline QStringList CutControls(const QWidget* root)
{
    QStringList cut;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root) || detail::scrolledContent(w, root))
            continue;
        const QWidget* parent = w->parentWidget();
        if (w->width() > 0 && w->height() > 0 && !parent->rect().contains(w->geometry()))
            cut << detail::describe(w, QStringLiteral("reaches past its parent %1 %2x%3")
                                           .arg(parent->objectName())
                                           .arg(parent->width())
                                           .arg(parent->height()));
        const QFontMetrics fm = w->fontMetrics();
        if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            if (!box->title().isEmpty() && fm.horizontalAdvance(detail::visibleText(box->title())) + 16 > box->width())
                cut << detail::describe(w, QStringLiteral("cuts its title \"%1\"").arg(box->title()));
            // A control of the box drawn over its title hides it.
            const QRect title = detail::titleRect(box);
            for (const QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!box->title().isEmpty() && child->isVisibleTo(root) && child->geometry().intersects(title))
                    cut << detail::describe(child, QStringLiteral("covers the title \"%1\"").arg(box->title()));
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QSize need = label->minimumSizeHint();
            if (!label->text().isEmpty() && label->textFormat() != Qt::RichText &&
                ((!label->wordWrap() && need.width() > label->width()) || need.height() > label->height()))
                cut << detail::describe(w, QStringLiteral("cuts its text \"%1\"").arg(label->text()));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            // Check boxes and radio buttons need their mark beside the text as well.
            const bool marked = qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
            const int need = marked ? button->minimumSizeHint().width()
                                    : fm.horizontalAdvance(detail::visibleText(button->text())) + 6;
            if (!button->text().isEmpty() && need > button->width())
                cut << detail::describe(w, QStringLiteral("cuts its text \"%1\"").arg(button->text()));
        }
    }
    return cut;
}

namespace detail {
// Words of English UI texts that are no German words. German texts keep words such as "OK",
// "Info", "Status", "Name", "Code", "Alarm", "Export", "Import", "Server", "Port", "Person",
// "Modem", "Transponder", "Online": they are not listed.
inline const QSet<QString>& englishWords()
{
    static const QSet<QString> words{
        "about", "absent", "add", "all", "always", "and", "apply", "area", "areas", "back", "browse",
        "cancel", "card", "check", "clear", "close", "connection", "controller", "copy", "date", "day",
        "delete", "door", "edit", "error", "event", "events", "exit", "failed", "file", "find",
        "finish", "first", "from", "group", "groups", "help", "holiday", "holidays", "input", "key",
        "keys", "last", "line", "lines", "list", "message", "model", "month", "network", "never", "new",
        "next", "none", "of", "open", "options", "or", "output", "page", "password", "please",
        "present", "previous", "print", "printer", "properties", "protocol", "quit", "reader",
        "refresh", "remove", "save", "search", "select", "settings", "show", "the", "time",
        "to", "type", "unknown", "update", "user", "users", "value", "view", "wait", "warning", "week",
        "with", "year", "yes"};
    return words;
}

inline void collectModel(const QAbstractItemModel* model, const QModelIndex& parent, QStringList& texts, int depth = 0)
{
    if (!model || depth > 4)
        return;
    const int rows = qMin(model->rowCount(parent), 500);
    const int columns = model->columnCount(parent);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const QModelIndex index = model->index(r, c, parent);
            texts << index.data(Qt::DisplayRole).toString();
            if (c == 0 && model->hasChildren(index))
                collectModel(model, index, texts, depth + 1);
        }
}

inline void collectHeader(const QAbstractItemModel* model, Qt::Orientation orientation, QStringList& texts)
{
    if (!model)
        return;
    const int sections = orientation == Qt::Horizontal ? model->columnCount() : 0;
    for (int s = 0; s < sections; ++s)
        texts << model->headerData(s, orientation, Qt::DisplayRole).toString();
}

inline void collectActions(const QList<QAction*>& actions, QStringList& texts)
{
    for (const QAction* a : actions) {
        texts << a->text();
        if (a->menu())
            collectActions(a->menu()->actions(), texts);
    }
}
} // namespace detail

// The texts a window shows: its title, the texts of its visible labels, buttons, group boxes,
// tabs, edit fields, combo boxes, menus, list, tree and table entries and their headers.
inline QStringList ShownTexts(const QWidget* root)
{
    QStringList texts{root->windowTitle()};
    detail::collectActions(root->actions(), texts);
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            texts << label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            texts << button->text();
        else if (const auto* box = qobject_cast<const QGroupBox*>(w))
            texts << box->title();
        else if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            texts << edit->text() << edit->placeholderText();
        else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        } else if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
            detail::collectHeader(header->model(), header->orientation(), texts);
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(w)) {
            detail::collectModel(view->model(), view->rootIndex(), texts);
        } else if (const auto* text = qobject_cast<const QTextEdit*>(w)) {
            texts << text->toPlainText();
        } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
            texts << plain->toPlainText();
        } else if (const auto* bar = qobject_cast<const QMenuBar*>(w)) {
            detail::collectActions(bar->actions(), texts);
        }
        if (!qobject_cast<const QMenuBar*>(w))
            detail::collectActions(w->actions(), texts);
    }
    texts.removeAll(QString());
    return texts;
}

// The texts of the window that hold an English word (see detail::englishWords), each once; a text
// in `allowed` is not reported. Empty when the window speaks German throughout.
inline QStringList EnglishTexts(const QWidget* root, const QStringList& allowed = {})
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}]+"));
    QStringList english;
    for (const QString& text : ShownTexts(root)) {
        if (allowed.contains(text) || english.contains(text))
            continue;
        for (const QString& word : text.split(separators, Qt::SkipEmptyParts))
            if (detail::englishWords().contains(word.toLower())) {
                english << text;
                break;
            }
    }
    return english;
}

} // namespace tav::test
