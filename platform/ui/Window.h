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

class QShortcut;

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

    // Puts the menu's submenus in the window's menu bar. The bar opens from the keyboard as Qt's
    // bars do (Alt with a title's & mnemonic, Alt alone), and also with F10, its first menu.
    void setMainMenu(const std::shared_ptr<Menu>& menu);
    // Opens the first shown menu of the bar, as F10 does.
    void openMenuBar();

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
    QShortcut* menuBarShortcut_ = nullptr;  // F10, owned by the window
    QPointer<Window> sheet_;
    std::function<void(int)> sheetCompletion_;
};

} // namespace platform::ui
