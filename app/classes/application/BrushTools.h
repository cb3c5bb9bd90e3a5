#pragma once
// The brush tools' state and controls, kept by the application controller (AppControllerBrushes.cpp
// holds the behaviour): the tool bar above the main view with its pen sliders, mask check box and
// close button, the press-and-hold preview button, the brush menu while it is open, the pen values
// taken from the sliders, the stroke under way and the two brush cursor pictures.
//
// The controls are children of the window's views, which own them; the pointers here are guarded
// and go null with their views. Main thread only.
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Button;
class Image;
class View;
}

namespace tonkara {

class DarkBrushSlider;
class ImageCheckBox;
class UpDownButton;

// The brush menu as it opens over the window: a dark rounded panel with an arrow whose tip points
// down at the brush action button, holding the menu view (the "Brush" label over one button per
// kind) with a 10-point margin. It lies over the window's other views, as a child window would.
class BrushMenuPopover : public platform::ui::View {
public:
    static constexpr double margin = 10, arrowWidth = 20, arrowHeight = 20, cornerRadius = 5, borderWidth = 1.5;
    static constexpr double arrowInset = 10;   // from the panel's left edge to the arrow's base

    // Takes `content` (owned from now on) and sizes itself around it.
    explicit BrushMenuPopover(platform::ui::View* content);
    // Places the arrow's tip `distance` points above `anchor` (in the superview's coordinates, y
    // up), the panel above it and extending to the right.
    void attachAbove(platform::Point anchor, double distance);
    platform::ui::View* content() const { return content_; }
    void drawRect(const platform::Rect& dirty) override;
    // Presses on the panel's background stop here.
    void mouseDown(const platform::ui::Event& e) override {}

private:
    platform::ui::View* content_;
};

class BrushTools {
public:
    // Largest cursor picture handed to the platform; above it the main view draws the pen's circles
    // itself (X11 cursors cannot be that large).
    static constexpr double largestCursorPicture = 256;

    // The pen's picture: (outer + 2) x (outer + 2) points at scale 1, every position and size
    // multiplied by `scale` (line widths and dashes kept): two solid circles at the pen's edge, two
    // dashed ones at its hard core (inner x outer), a white cross with a black one on top.
    static std::shared_ptr<platform::ui::Image> cursorPicture(double outer, double inner, double scale);

    // The brush menu's view, 210 wide: one button per class name of `kinds` ("-" gives a line),
    // the first kind the lowest, under a label with the localised "Brush". `clicked` is called
    // with the class name of the button pressed. The caller owns the view.
    static platform::ui::View* buildMenuView(const std::vector<std::string>& kinds,
                                             const std::function<void(const std::string&)>& clicked);

    // ---- the tool bar
    int upToolbarHeight = 0;   // open height, from the interface
    int upToolbarState = 1;    // 0 open, 1 closed
    QPointer<DarkBrushSlider> diameterStencilSlider;
    QPointer<DarkBrushSlider> softeningStencilSlider;
    QPointer<DarkBrushSlider> opacityStencilSlider;
    QPointer<ImageCheckBox> displayMaskBrushButton;
    QPointer<platform::ui::Button> closeButton;
    QPointer<UpDownButton> quickLookBrushButton;
    QPointer<platform::ui::View> brushActionWindow;   // the open brush menu, else null

    // ---- the pen, from the sliders
    float outerPenSize = 300;   // diameter in picture pixels
    float innerPenSize = 0.7f;  // hard core / diameter: 1 - softness
    float strength = 1;
    bool drawing = false;       // a stroke is under way

    // ---- the cursor pictures (none without a selected brush)
    std::shared_ptr<platform::ui::Image> fullsizeImageBrush;
    std::shared_ptr<platform::ui::Image> adjustedsizeImageBrush;
};

} // namespace tonkara
