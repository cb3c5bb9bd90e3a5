/*
 * Replaces the list's cell building with magnifier cells whose photographs come from a data
 * manager alone. The base class still decides when to rebuild and handles selection, reflow and
 * scrolling.
 */
#include "app/classes/view/StackViewMagnifier.h"

#include "app/classes/view/StackMagnifierSubview.h"

namespace tonkara {

using platform::makeRect;

StackViewMagnifier::StackViewMagnifier(const platform::Rect& frame) : StackView(frame) { setAutoUnselect(false); }

void StackViewMagnifier::buildSubviews() {
    setHasVerticalScroller(true);
    retireCells();
    auto* doc = new StackContentView(bounds());
    const double width = cellWidth();
    const StackObjectList list = stackViewDataManager() ? stackObjectList() : StackObjectList{};
    constexpr double h = StackThumbnailSubview::cellHeight;
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* cell = new StackMagnifierSubview(makeRect(0, h * double(i), width, h));
        cell->setStackObject(list[i]);
        cell->setStackView(this);
        // Needed on each new cell, since setAutoUnselect on the list reaches only cells that
        // already exist.
        cell->setAutoUnselect(false);
        cell->setStackViewDelegate(stackViewDelegate());
        cell->setStackViewMagnifierDelegate(magnifierDelegate_);
        doc->addSubview(cell);
    }
    doc->setFrame(makeRect(7, 0, width, h * double(list.size())));
    setDocumentView(doc);
    // Runs after the delegates are set and the document is installed, because it looks up the
    // cells through the document view.
    optimizeSubviewsDisplay();
}

} // namespace tonkara
