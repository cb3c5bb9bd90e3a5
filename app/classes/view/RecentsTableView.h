#pragma once
// The welcome panel's table of recent projects: rows as the platform's table draws them, the
// selected row as a rounded box filled with the application's blue.
#include "platform/ui/TableView.h"

namespace tonkara {

class RecentsTableView : public platform::ui::TableView {
public:
    explicit RecentsTableView(const platform::Rect& frame = {});
    // The selected row lying in `clip`: its rectangle moved by (1, 2) and 4 smaller each way, as a
    // rounded box (radius 4) stroked grey 150/255 (width 2) and filled blue, opaque at the top.
    void highlightSelectionInClipRect(const platform::Rect& clip) override;
    // The rounded box of a selected row.
    static platform::Rect selectionRect(const platform::Rect& rowRect);
};

} // namespace tonkara
