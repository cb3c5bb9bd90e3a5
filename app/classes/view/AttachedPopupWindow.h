#pragma once
// A small frameless window with an arrow that points at a place of another window: the pop-up of
// a button. It is a child window of that window, shown above it: it moves away with it and closes
// when it closes or hides. Its content is one view placed inside the margin; the arrow lies under
// the bubble, its tip `distance` points above the anchor, and the bubble extends to the right of
// the tip. Main thread only.
//
// Ownership: the window owns the content view while it holds it; takeContentView hands it back.
// The parent window's destruction deletes the pop-up (Qt parenthood), so holders keep a QPointer.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace platform::ui {
class View;
class Window;
}

namespace tonkara {

class AttachedPopupWindow : public QWidget {
public:
    struct Style {
        platform::ui::Color background = platform::ui::Color::gray(0.0784, 0.9);
        platform::ui::Color border = platform::ui::Color::gray(1.0, 0.1);
        double borderWidth = 1.5;
        double viewMargin = 10;
        double cornerRadius = 5;
        double arrowBaseWidth = 20;
        double arrowHeight = 20;
        double distance = 10;
    };

    // `anchor` is in the parent window's base coordinates (bottom-left of its content). The
    // pop-up is not shown until orderFront.
    AttachedPopupWindow(platform::ui::View* content, platform::ui::Window* parent, platform::Point anchor,
                        const Style& style);
    AttachedPopupWindow(platform::ui::View* content, platform::ui::Window* parent, platform::Point anchor)
        : AttachedPopupWindow(content, parent, anchor, Style{}) {}
    ~AttachedPopupWindow() override;

    platform::ui::View* contentView() const { return content_; }
    // Gives the content view back (no longer a subview of anything); the pop-up then shows nothing.
    platform::ui::View* takeContentView();
    const Style& style() const { return style_; }

    // Shows the pop-up above its parent, without taking the keyboard.
    void orderFront();
    // Hides it (it can be shown again).
    void orderOut();
    bool isShown() const { return isVisible(); }
    // Where the arrow's tip is, in the parent window's base coordinates.
    platform::Point arrowTip() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();
    // The bubble and its arrow, in widget coordinates.
    QPainterPath outline() const;

    QPointer<platform::ui::View> content_;
    QPointer<platform::ui::Window> parentWindow_;
    platform::Point anchor_;
    Style style_;
};

} // namespace tonkara
