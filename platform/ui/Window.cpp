/*
 * Adapts a Qt main window to screen coordinates with a bottom-left origin, flipping rectangles
 * against the primary screen's height on the way in and out. The content view is Qt's central
 * widget, so Qt owns and sizes it. Background colour and picture share one palette brush, so the
 * later call wins. A sheet is held from beginSheet() to endSheet(), one at a time, with its
 * completion stored in between.
 */
#include "platform/ui/Window.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Image.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PixelMath.h"
#include "platform/ui/View.h"
#include <QGuiApplication>
#include <QMenuBar>
#include <QShortcut>
#include <QScreen>

namespace platform::ui {

namespace {
int screenHeight() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}
} // namespace

Window::Window(const Rect& contentRect) : QMainWindow(nullptr) {
    // Closing only hides the window; its owner decides when it is deleted.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setContentView(new View(makeRect(0, 0, contentRect.size.width, contentRect.size.height)));
    int w = std::max(1, toPixel(contentRect.size.width)), h = std::max(1, toPixel(contentRect.size.height));
    resize(w, h);
    // On a screen 1080 high, an origin y of 100 and a height of 360 put the top edge at 1080 - 100
    // - 360 = 620.
    move(toPixel(contentRect.origin.x), screenHeight() - toPixel(contentRect.origin.y) - h);
    setBackgroundColor(background_);
}

Window::~Window() {
    // An attached sheet is a Qt child and would be deleted along with this window, though the
    // caller owns it.
    if (sheet_) sheet_->setParent(nullptr);
}

void Window::setContentView(View* view) {
    if (!view || view == content_) return;
    content_ = view;
    setCentralWidget(view); // deletes the previous content view
    view->QWidget::setVisible(!view->isHidden());
}

std::string Window::title() const { return windowTitle().toStdString(); }
void Window::setTitle(const std::string& t) { setWindowTitle(QString::fromStdString(t)); }

Rect Window::frame() const {
    QRect g = geometry();
    return makeRect(g.x(), screenHeight() - g.y() - g.height(), g.width(), g.height());
}

// The third argument is ignored: the frame changes at once.
void Window::setFrame(const Rect& f, bool display, bool) {
    int w = std::max(1, toPixel(f.size.width)), h = std::max(1, toPixel(f.size.height));
    setGeometry(toPixel(f.origin.x), screenHeight() - toPixel(f.origin.y) - h, w, h);
    if (display) this->display();
}

void Window::setContentSize(Size s) { resize(std::max(1, toPixel(s.width)), std::max(1, toPixel(s.height))); }

void Window::setBackgroundColor(const Color& c) {
    background_ = c;
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(c.toQColor()));
    setPalette(pal);
    setAutoFillBackground(true);
    update();
}

// Leaves background_ alone, so backgroundColor() still answers the last colour set.
void Window::setBackgroundImage(const std::shared_ptr<Image>& image) {
    if (!image || !image->isValid()) return;
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(image->qimage()));
    setPalette(pal);
    setAutoFillBackground(true);
    update();
}

void Window::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}

void Window::orderOut() { hide(); }

void Window::display() {
    if (isVisible()) repaint();
}

void Window::setMainMenu(const std::shared_ptr<Menu>& menu) {
    mainMenu_ = menu;
    if (menu) menu->attachTo(menuBar());
    // Made once, as two F10 shortcuts in one window would be ambiguous and neither would emit
    // activated.
    if (!menuBarShortcut_) {
        menuBarShortcut_ = new QShortcut(QKeySequence(Qt::Key_F10), this);
        menuBarShortcut_->setContext(Qt::WindowShortcut);
        QObject::connect(menuBarShortcut_, &QShortcut::activated, this, [this] { openMenuBar(); });
    }
}

void Window::openMenuBar() {
    for (QAction* a : menuBar()->actions()) {
        if (!a->isVisible() || a->isSeparator() || !a->menu()) continue;
        menuBar()->setActiveAction(a);
        return;
    }
}

void Window::beginSheet(Window* sheet, std::function<void(int)> completion) {
    if (!sheet || sheet_) return;
    sheet_ = sheet;
    sheetCompletion_ = std::move(completion);
    // setParent() also hides the sheet, so the modality set next takes effect at show().
    sheet->setParent(this, Qt::Sheet | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->move(x() + (width() - sheet->width()) / 2, y());
    sheet->show();
}

void Window::endSheet(Window* sheet, int returnCode) {
    if (!sheet || sheet != sheet_) return;
    sheet->hide();
    sheet->setParent(nullptr);
    sheet_ = nullptr;
    // The sheet state is cleared before the call so that the completion can begin another sheet.
    auto done = std::move(sheetCompletion_);
    sheetCompletion_ = nullptr;
    if (done) done(returnCode);
}

void Window::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    platform::NotificationCenter::defaultCenter().post(didResizeNotification, this);
}

} // namespace platform::ui
