#pragma once
// A dark slider that shows a cursor picturing the current brush while the pointer is over it.
#include "app/classes/view/DarkSlider.h"
#include "platform/ui/Cursor.h"
#include <memory>
#include <optional>

namespace tonkara {

class DarkBrushSlider : public DarkSlider {
public:
    explicit DarkBrushSlider(const platform::Rect& frame = {});

    // The cursor to show over the slider, or none for the ordinary cursor. Takes effect at once.
    void setBrushCursor(std::optional<platform::ui::Cursor> cursor);
    const std::optional<platform::ui::Cursor>& brushCursor() const { return brushCursor_; }

    // Rebuilds the tracking area and cursor rectangle over the bounds (nothing without a cursor
    // or with empty bounds).
    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& e) override;

private:
    std::optional<platform::ui::Cursor> brushCursor_;
    std::shared_ptr<platform::ui::TrackingArea> trackingArea_;
};

} // namespace tonkara
