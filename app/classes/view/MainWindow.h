#pragma once
// The application's one document window: a dark gradient background with the title written into
// it in a script font. The background is built once per window size while the window is shown;
// the title is drawn only into the background, not handed to the window system.
#include "platform/ui/Window.h"
#include <memory>

namespace platform::ui {
class GraphicsContext;
class Image;
}
#include <string>

namespace tonkara {

class MainWindow : public platform::ui::Window {
public:
    explicit MainWindow(const platform::Rect& contentRect = platform::makeRect(0, 0, 1200, 800));
    ~MainWindow() override;

    // Builds the background unless the window is visible and its size equals the cached one.
    void drawBackground();
    // After a resize: the background, and a display at once while a frame change asks for it.
    void windowDidResize();
    void setFrame(const platform::Rect& frame, bool display, bool animate = false) override;

    std::string title() const override { return title_; }
    // Keeps the title and rebuilds the background.
    void setTitle(const std::string& title) override;
    bool isMovableByWindowBackground() const { return false; }

    // The background picture in use (null before the first build of a non-empty size).
    const std::shared_ptr<platform::ui::Image>& backgroundImage() const { return imgRepCache_; }
    // The size the background was built for, as (0, 0, width, height); zero when dropped.
    platform::Rect cacheFrame() const { return cacheFrame_; }

    // Draws the background for `size` with `title` into the current graphics context (y up).
    static void drawBackgroundImage(platform::ui::GraphicsContext& ctx, platform::Size size, const std::string& title);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool forceDisplay_ = false;
    platform::Rect cacheFrame_;
    std::shared_ptr<platform::ui::Image> imgRepCache_;
    std::string title_;
};

} // namespace tonkara
