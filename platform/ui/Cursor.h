#pragma once
// A pointer cursor: a standard shape or a picture with a hot spot (in image points from the top left).
#include "platform/graphics/Geometry.h"
#include <QCursor>
#include <memory>
#include <optional>

namespace platform::ui {

class Image;

class Cursor {
public:
    static Cursor arrow();
    static Cursor pointingHand();
    static Cursor crosshair();
    static Cursor IBeam();
    // A picture cursor; an empty image gives the arrow.
    Cursor(const std::shared_ptr<Image>& image, Point hotSpot);

    const QCursor& qcursor() const { return cursor_; }
    const std::shared_ptr<Image>& image() const { return image_; }
    bool isArrow() const { return !image_ && cursor_.shape() == Qt::ArrowCursor; }
    // Same picture (by identity) or same standard shape.
    bool operator==(const Cursor& other) const;

    // Shows the cursor over `window` (a top-level widget); remembered as current().
    void setOn(class QWidget* window) const;
    // The cursor last shown by the layer (cursor rectangles), or none.
    static std::optional<Cursor> current();

private:
    explicit Cursor(Qt::CursorShape shape) : cursor_(shape) {}
    QCursor cursor_;
    std::shared_ptr<Image> image_;
};

} // namespace platform::ui
