/*
 * Builds the overview page of a navigation heading from its table entry. CreateOverviewPage fills
 * the headline, the text lines and the info captions once; its OnShow handler adds the rights line
 * and the info values, so both are read again at each show. RegisterOverviewPages only hands the
 * navigation a factory per table entry; the page itself is built when that factory is called.
 */
#include "configuration/forms/overviewpages.h"

#include "foundation/forms/navtree.h"

#include <QGroupBox>

namespace tav {
namespace {
void setLine(TOverViewForm* page, int line, const QString& text)
{
    switch (line) {
    case 0: page->SetText1(text); break;
    case 1: page->SetText2(text); break;
    default: page->SetText3(text); break;
    }
}

void setValue(TOverViewForm* page, int row, const OverviewInfoRow& info)
{
    const QString value = OverviewInfoValue(info);
    switch (row) {
    case 0: page->SetInfoValue1(value, info.left, info.width, info.leftAligned); break;
    case 1: page->SetInfoValue2(value, info.left, info.width, info.leftAligned); break;
    default: page->SetInfoValue3(value, info.left, info.width, info.leftAligned); break;
    }
}
} // namespace

TOverViewForm* CreateOverviewPage(const OverviewFrame& frame, QWidget* parent)
{
    auto* page = new TOverViewForm(parent);
    page->setObjectName(frame.pageClass);
    page->HelpContext = frame.helpContext;
    page->SetHeadline(frame.headline);
    for (int i = 0; i < frame.lines.size(); ++i)
        setLine(page, i, frame.lines.at(i));
    if (!frame.infoCaption.isEmpty()) {
        QString labels[3];
        // A table entry with fewer than three info rows leaves the remaining labels empty; rows
        // beyond the third are ignored here and in OnShow.
        for (int i = 0; i < frame.info.size() && i < 3; ++i)
            labels[i] = frame.info.at(i).label;
        page->AddInfoBox(frame.infoCaption, labels[0], labels[1], labels[2]);
        // The captions end before the values at 130 or 180.
        QFont small = page->InfoBox()->font();
        small.setPointSize(8);
        page->InfoBox()->setFont(small);
    }
    // The frame is captured as a copy, since the handler runs after the caller's reference may
    // have ended. The rights line takes the index behind the fixed lines: with two of them it gets
    // index 2, the third text.
    page->OnShow = [page, frame](QObject*) {
        setLine(page, int(frame.lines.size()), OverviewRightsLine(frame));
        for (int i = 0; i < frame.info.size() && i < 3; ++i)
            setValue(page, i, frame.info.at(i));
    };
    return page;
}

void RegisterOverviewPages()
{
    for (const OverviewFrame& frame : OverviewFrames())
        RegisterNavigationPage(frame.pageClass, [frame](QWidget* parent) { return CreateOverviewPage(frame, parent); });
}

} // namespace tav
