#pragma once
// The info pages of the configuration program: a header at 30/15, a content panel at 30/50 and
// "Bearbeiten.." 60 pixels left of the panel's right edge and 70 below it. The button asks the
// branch's right each time the page is shown and opens the branch's dialog.
//
// The panel spans the page's width (30 pixels left of it and right of the button, which reaches
// past the panel's right edge) and its height down to the button, and never becomes smaller than
// its contents need. The page's scroll range is what the header, the panel
// at that smallest size and the button need, so a page shows scroll bars only when its host is
// too small for its contents.
#include "foundation/forms/formbases.h"

#include <functional>

class QListWidget;
class QTreeWidget;

namespace tav {

// A list of a page whose rows could not be read holds this one line instead of them (after the
// warning with the reason), never an empty list as if there were no rows.
extern const QString ReadFailedText; // "Die Daten konnten nicht gelesen werden."
// Fills a list of a page from the database: the list is emptied, then fill adds the rows. A read
// that throws shows the warning ReadFailedText with the reason and leaves the list holding only
// the line ReadFailedText (not selectable). False when the read failed.
bool FillList(QListWidget* list, const std::function<void()>& fill);
bool FillList(QTreeWidget* list, const std::function<void()>& fill);
// Runs a read of a page's values: false, after the warning ReadFailedText with the reason, when
// it throws.
bool ReadForPage(const std::function<void()>& read);

// The light colour of read-only lists and values on info and overview pages (15072960).
void PaintInfoColour(QWidget* widget);

class TInfoPage : public TClientForm {
    Q_OBJECT
public:
    TInfoPage(const QString& header, const QString& editRight, QWidget* parent = nullptr);

    TSHeader* Header() const { return m_header; }
    QWidget* Panel() const { return m_panel; }
    TStdBtn* EditButton() const { return m_edit; }
    const QString& EditRight() const { return m_right; }

    // A list with its caption above it, as the next column of the panel.
    QListWidget* AddList(const QString& caption, const QString& objectName);

    // Opens the branch's dialog; runs on a click when the user holds the right.
    std::function<void()> OnEdit;
    void Edit();

protected:
    void Loaded() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    QSize minimumPanelSize() const;
    int buttonOverhang() const;

    QString m_right;
    QWidget* m_background;
    TSHeader* m_header;
    QWidget* m_panel;
    TStdBtn* m_edit;
};

} // namespace tav
