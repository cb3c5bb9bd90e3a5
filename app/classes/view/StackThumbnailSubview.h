#pragma once
// One cell of the photograph list: the photograph's framed print with its title underneath, a
// selection marker and, while the pointer is over it, a delete button. 133 points high, bottom-up
// coordinates. Its picture is rendered off the main thread while the list loads incrementally: a
// draw without a picture asks for one render, which starts after a 200 ms pause (so that
// scrolling past a cell costs nothing) on the default-priority global queue. The render shares
// ownership of the photograph and of the cell's picture slot, so a cell removed or a list rebuilt
// meanwhile is never read after it is gone; a result that arrives after the picture was dropped is
// thrown away.
#include "platform/graphics/Geometry.h"
#include "platform/ui/View.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QPointer>

namespace platform::ui {
class GraphicsContext;
class Image;
}

namespace tonkara {

class StackObject;
class StackView;
class StackViewDelegate;

class StackThumbnailSubview : public platform::ui::View {
public:
    static constexpr double cellHeight = 133;
    // The pause before a background render, in seconds.
    static constexpr double renderDelay = 0.2;

    explicit StackThumbnailSubview(const platform::Rect& frame = {});
    ~StackThumbnailSubview() override;

    // Renders the cell picture (print and title) now on the calling thread if it has none.
    void loadCache();
    // Drops the picture and renders it again synchronously (only while the cell is shown).
    void thumbnailNeedsRefresh();
    void drawRect(const platform::Rect& dirty) override;

    // Where the delete button is: over the print's upper left corner, 4 points further out.
    virtual platform::Rect deleteButtonFrame() const;
    void mouseDown(const platform::ui::Event& e) override;
    void mouseUp(const platform::ui::Event& e) override;
    void createTrackingArea();
    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& e) override;
    void mouseExited(const platform::ui::Event& e) override;

    bool selected() const { return selected_; }
    // Announced to the list's "selectionIndex" observers when the value changes.
    void setSelected(bool selected);
    // Hiding drops the picture and sends stackViewUnloadCache; showing sends stackViewLoadCache.
    void setHidden(bool hidden) override;
    // The owning list's incrementalLoad (true without a list).
    bool incrementalLoad() const;

    bool autoUnselect() const { return autoUnselect_; }
    void setAutoUnselect(bool on) { autoUnselect_ = on; }
    const std::shared_ptr<StackObject>& stackObject() const { return stackObject_; }
    void setStackObject(std::shared_ptr<StackObject> object);
    StackView* stackView() const;
    void setStackView(StackView* view);
    StackViewDelegate* stackViewDelegate() const { return delegate_; }
    void setStackViewDelegate(StackViewDelegate* delegate) { delegate_ = delegate; }
    bool isOpaque() const override { return false; }

    bool mouseIsOver() const { return mouseIsOver_; }
    bool deletePressed() const { return deletePressed_; }
    // The rendered picture, or nullptr (tests and the list).
    std::shared_ptr<platform::ui::Image> cachedDisplay() const;
    // A background render has been asked for and has not delivered yet.
    bool renderPending() const;

    // The cell picture of `object` for a cell of `size`; the print's size goes to `printSize`
    // (0 x 0 without a print). Any thread.
    static std::shared_ptr<platform::ui::Image> renderCellPicture(const StackObject& object, platform::Size size,
                                                                  platform::Size* printSize);

    // The picture slot, shared with renders in flight.
    struct Cache {
        mutable std::recursive_mutex lock; // guards the fields below; never held while rendering
        std::shared_ptr<platform::ui::Image> picture;
        std::optional<platform::Size> printSize; // of the last render
        std::uint64_t generation = 0;            // grows whenever the picture is dropped
        bool pending = false;                    // a background render is on its way
        StackThumbnailSubview* cell = nullptr;   // the owner; cleared by its destructor (main thread)
    };

protected:
    void dropCachedDisplay();
    // Asks for one background render of the picture (after the pause) unless one is on its way.
    void requestBackgroundRender();
    // The selection marker behind the print: the rounded rectangle (6, 22, 217, 104).
    static void drawSelectionMarker(platform::ui::GraphicsContext& gc);

private:
    void deleteStackObject();

    bool autoUnselect_ = true;
    bool selected_ = false;
    std::shared_ptr<StackObject> stackObject_; // shared with the list's array
    QPointer<StackView> stackView_;            // not owned; cleared when the list goes
    std::shared_ptr<Cache> cache_;
    std::shared_ptr<platform::ui::TrackingArea> trackingArea_;
    bool mouseIsOver_ = false;
    bool deletePressed_ = false;
    StackViewDelegate* delegate_ = nullptr;    // not owned
};

} // namespace tonkara
