#pragma once
// A top-level window with a content view filling it (bottom-left origin), a background colour or
// picture, an optional menu bar, and sheets (window-modal child windows).
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class Image;
class Menu;
class View;

class Window : public QMainWindow {
public:
    static constexpr const char* didResizeNotification = "NSWindowDidResizeNotification";

    // A window whose content area is `contentRect`'s size (its origin places the window on screen,
    // bottom-left origin on the primary screen). The content view is a plain View.
    explicit Window(const Rect& contentRect = makeRect(0, 0, 480, 360));
    ~Window() override;

    View* contentView() const { return content_; }
    // Takes ownership of `view` (the previous content view is deleted).
    void setContentView(View* view);

    virtual std::string title() const;
    virtual void setTitle(const std::string& title);

    // The window's frame on screen (bottom-left origin).
    Rect frame() const;
    virtual void setFrame(const Rect& frame, bool display, bool animate = false);
    void setContentSize(Size size);

    void setBackgroundColor(const Color& c);
    // A picture as the background colour: tiled from the window's top-left corner.
    void setBackgroundImage(const std::shared_ptr<Image>& image);
    Color backgroundColor() const { return background_; }
    void invalidateShadow() {}

    void makeKeyAndOrderFront();
    void orderOut();
    bool isWindowVisible() const { return isVisible(); }
    // Draws the whole window now.
    void display();

    void setMainMenu(const std::shared_ptr<Menu>& menu);

    // Shows `sheet` attached to this window (window-modal) until endSheet; `completion` gets its
    // code. The caller keeps owning the sheet.
    void beginSheet(Window* sheet, std::function<void(int)> completion = {});
    void endSheet(Window* sheet, int returnCode = 0);
    Window* attachedSheet() const { return sheet_.data(); }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    View* content_ = nullptr;
    Color background_ = Color::windowBackground();
    std::shared_ptr<Menu> mainMenu_;
    QPointer<Window> sheet_;
    std::function<void(int)> sheetCompletion_;
};

} // namespace platform::ui
