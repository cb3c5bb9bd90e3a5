/*
 * Paints the window's background, title included, into one image and keeps it for reuse. A resize
 * reaches drawBackground twice, through the notification and through windowDidResize; in a visible
 * window the second call finds the finished image.
 */
#include "app/classes/view/MainWindow.h"
#include "app/classes/view/DarkTheme.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

namespace tonkara {

using namespace platform;
using namespace platform::ui;

MainWindow::MainWindow(const Rect& contentRect) : Window(contentRect) {
    drawBackground();
    NotificationCenter::defaultCenter().addObserver(this, didResizeNotification, static_cast<Window*>(this),
                                                    [this](const Notification&) { drawBackground(); });
}

// The observer's callback holds this, so it must not outlast the window.
MainWindow::~MainWindow() { NotificationCenter::defaultCenter().removeObserver(this); }

void MainWindow::drawBackgroundImage(GraphicsContext& ctx, Size size, const std::string& title) {
    ctx.drawLinearGradient(Gradient(DarkTheme::barTop(), Color::gray(15.0 / 255.0)),
                           BezierPath::rect(makeRect(0, 0, size.width, size.height)), 270);
    DarkTheme::drawTitleBand(ctx, title, size.width, size.height, Font::scriptFont(10));
}

void MainWindow::drawBackground() {
    const Rect key = makeRect(0, 0, width(), height());
    // A hidden window drops the image on each call and builds it anew. After a failed drawing the
    // image stays null, so the next call tries again even at the same size.
    if (!(key == cacheFrame_) || !isVisible()) {
        imgRepCache_.reset();
        cacheFrame_ = {};
    }
    if (imgRepCache_) return;
    cacheFrame_ = key;
    const std::string title = title_;
    auto image = Image::drawn(key.size, [&](GraphicsContext& ctx) { drawBackgroundImage(ctx, key.size, title); });
    if (!image || !image->isValid()) return;
    imgRepCache_ = image;
    setBackgroundImage(image);
}

void MainWindow::windowDidResize() {
    drawBackground();
    if (forceDisplay_) display();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
    Window::resizeEvent(e); // posts the resize notification
    windowDidResize();
}

void MainWindow::setFrame(const Rect& frame, bool display, bool animate) {
    // A resize event that arrives during the base call sees the flag and displays at once; one
    // delivered later does not.
    forceDisplay_ = true;
    Window::setFrame(frame, display, animate);
    forceDisplay_ = false;
}

void MainWindow::setTitle(const std::string& title) {
    title_ = title;
    // The cache is keyed by size alone, so without this reset a visible window would keep the old
    // title.
    imgRepCache_.reset();
    cacheFrame_ = {};
    drawBackground();
}

} // namespace tonkara
