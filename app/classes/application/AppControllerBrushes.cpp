// Brushes in the window: the brush menu and its four add actions, removal by closing a block, the
// undo of both, the brush tool bar (pen sliders, mask display, close button), the press-and-hold
// preview, the brush cursor, and painting strokes through the main view's pointer input.
#include "app/classes/application/AppController.h"

#include "app/classes/application/AppLifecycle.h"
#include "app/classes/application/BrushTools.h"
#include "app/classes/application/base/StringFormat.h"
#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/brushes/ui/BrushExposureBlendingController.h"
#include "app/classes/brushes/ui/BrushTextField.h"
#include "app/classes/brushes/ui/ImageCheckBox.h"
#include "app/classes/brushes/ui/WorkflowController.h"
#include "app/classes/view/DarkBox.h"
#include "app/classes/view/DarkBrushSlider.h"
#include "app/classes/view/DarkStencilEraserButton.h"
#include "app/classes/view/ImageSlicerProjectionDisplayView.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/view/UpDownButton.h"
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowContainerView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/ViewAnimation.h"

#include <cmath>

namespace tonkara {

using platform::Point;
using platform::Rect;
using platform::Value;
using platform::makeRect;
using namespace platform::ui;

namespace {

// Lets the user add brushes to the merged picture, paint with them and take them away again. A
// brush is a controller with a block in the workflow list and a layer in the merged picture, and
// the add, remove and undo steps keep the two in the same order. Selecting a block opens the tool
// bar, whose sliders feed one shared pen state; that state gives both the cursor and the next
// stroke. Pointer events pass through one routine that turns view points into picture points.
// After a new merge the layers have to be added to the picture again.
constexpr double kToolbarAnimation = 0.2;

// A tool bar label: the localised text in the mini system font, white, right-aligned, as wide as
// its text and 11 high.
BrushTextField* adjustedTextFieldWithString(const std::string& key, Point origin) {
    auto* label = new BrushTextField(makeRect(origin.x, origin.y, 10, 11));
    label->setStringValue(platform::localizedStringForKey(key));
    label->setFont(Font::systemFont(Font::systemFontSizeForControlSize(ControlSize::Mini)));
    label->setControlSize(ControlSize::Mini);
    label->setTextColor(Color::white());
    label->setAlignment(TextAlignment::Right);
    label->sizeToFit();
    // Fitting changes both dimensions, so the new width is kept and only the height is put back.
    label->setFrameSize({label->frame().size.width, 11});
    return label;
}

// The slider comes back with no target, action or parent; createBrushProperties supplies all
// three.
DarkBrushSlider* penSlider(double x, double minimum, double maximum, double value) {
    auto* slider = new DarkBrushSlider(makeRect(x, 6, 80, 12));
    slider->setControlSize(ControlSize::Mini);
    slider->setMinValue(minimum);
    slider->setMaxValue(maximum);
    slider->setDoubleValue(value);
    return slider;
}

// Pointer locations count in whole points, halves away from zero.
Point rounded(Point p) { return {std::round(p.x), std::round(p.y)}; }

// The three pointer events of a stroke. stroke() receives them as a plain int, since this type is
// local to the file.
enum StrokePhase { Press, Drag, Release };

// Both sides must be positive, so an empty picture counts as no picture.
bool hasPixels(platform::Size s) { return s.width > 0 && s.height > 0; }

} // namespace

// ---- start-up

void AppController::createBrushProperties() {
    View* bar = interface_ ? interface_->upToolbarView : nullptr;
    // The diameter slider stands for the whole bar: once it exists a repeated call returns here,
    // so labels and buttons are not added twice.
    if (!bar || brushes_->diameterStencilSlider) return;
    BrushTools& b = *brushes_;
    // A label, then the next free x after it.
    auto label = [bar](const char* key, double x) {
        BrushTextField* l = adjustedTextFieldWithString(key, {x, 7});
        bar->addSubview(l);
        // Rounded down so that the slider starts on a whole point: a label at 60 that is 41.5 wide
        // gives floor(60 + 41.5 + 2) = 103.
        return std::floor(l->frame().origin.x + l->frame().size.width + 2);
    };
    auto action = [this](Control*) { stencilPropertyChanged(); };
    // Each slider is 80 wide and the next label starts 90 after the slider's left edge, which
    // leaves a gap of 10. The positions are chained, so a longer translation pushes everything
    // after it to the right.
    const double x1 = label("BrushSize", 60);
    b.diameterStencilSlider = penSlider(x1, 10, 1000, 300);
    const double x2 = label("Softness", x1 + 90);
    // Softness is the complement of the inner pen size, so the upper limit of 0.75 keeps the inner
    // circle at a quarter of the outer one or more.
    b.softeningStencilSlider = penSlider(x2, 0, 0.75, 0.3);
    const double x3 = label("Strength", x2 + 90);
    b.opacityStencilSlider = penSlider(x3, 0.1, 1, 1);
    // One action serves all three sliders, because stencilPropertyChanged reads them all and need
    // not know which one moved.
    for (DarkBrushSlider* s : {b.diameterStencilSlider.data(), b.softeningStencilSlider.data(), b.opacityStencilSlider.data()}) {
        s->setTarget(this);
        s->setAction(action);
        bar->addSubview(s);
    }
    const double x4 = label("DisplayMask", x3 + 90);
    auto* mask = new ImageCheckBox(makeRect(x4, 6, 14, 14));
    mask->setImageNames("CheckBoxUnchecked.png", "CheckBoxChecked.png");
    // The box starts from the picture's own setting and is unchecked when there is no picture.
    mask->setState(stackSlicer_ && stackSlicer_->redLayer() ? 1 : 0);
    mask->setTarget(this);
    mask->setAction([this](Control*) { displayMask(); });
    bar->addSubview(mask);
    b.displayMaskBrushButton = mask;

    // A width of 20 placed 22 from the right edge leaves a margin of 2; the flexible left margin
    // keeps it there when the bar is resized.
    auto* close = new Button(makeRect(bar->frame().size.width - 22, 2, 20, 20));
    close->setBordered(false);
    close->setImage(Image::named("Delete"));
    close->setAutoresizingMask(ViewMinXMargin);
    close->setTarget(this);
    close->setAction([this](Control*) { closeBrushMenu(); });
    bar->addSubview(close);
    b.closeButton = close;

    if (Button* menu = interface_->brushActionButton) {
        menu->setTarget(this);
        menu->setAction([this](Control*) { addOrRemoveFromWorkFlow(); });
    }
}

void AppController::initializeQuickLookBrushButton() {
    DarkBox* box = interface_ ? interface_->brushEditionBox : nullptr;
    // The button is placed beside the box rather than inside it, so the box must already have a
    // parent. For the same reason hiding the box does not hide the button, and
    // refreshBrushBoxVisibility handles both.
    if (!box || !box->superview() || brushes_->quickLookBrushButton) return;
    const Rect f = box->frame();
    auto* button = new UpDownButton(makeRect(f.origin.x + 2, f.origin.y + f.size.height - 20, 20, 20));
    button->setBordered(false);
    button->setImage(Image::named("OpenEye"));
    button->setAutoresizingMask(ViewMinXMargin | ViewMinYMargin);
    button->setTarget(this);
    // Press and release have separate actions, so the brushes are hidden just as long as the
    // button is held down.
    button->setDownAction([this](Control*) { hideBrushes(); });
    button->setUpAction([this](Control*) { displayBrushes(); });
    box->superview()->addSubview(button);
    brushes_->quickLookBrushButton = button;
}

void AppController::observeBrushNotifications() {
    auto& centre = platform::NotificationCenter::defaultCenter();
    // Removing the observers first makes the method repeatable; otherwise a second call would
    // leave each event handled twice.
    for (const char* name : {workflow::WorkflowBlockView::BlockClosedNotification,
                             workflow::WorkflowContainerView::BlockSelectionChangedNotification,
                             BrushRetouchController::SelectBrushControllerNotification})
        centre.removeObserver(this, name);
    centre.addObserver(this, workflow::WorkflowBlockView::BlockClosedNotification, nullptr,
                       [this](const platform::Notification&) {
                           closeUpToolbar(true);
                           refreshBrushBoxVisibility();
                       });
    centre.addObserver(this, workflow::WorkflowContainerView::BlockSelectionChangedNotification, nullptr,
                       [this](const platform::Notification&) {
                           // With the bar already open this call returns at once, so moving from
                           // one block to another only refreshes the picture.
                           openUpToolbar(true);
                           refreshMainViewNotification();
                       });
    centre.addObserver(this, BrushRetouchController::SelectBrushControllerNotification, nullptr,
                       [this](const platform::Notification& n) {
                           if (!workflowController_) return;
                           // The sender is compared by address and not used through the pointer,
                           // so a notification from a controller that is not in the list selects
                           // nothing.
                           for (const auto& c : workflowController_->brushesControllers())
                               if (static_cast<const void*>(c.get()) == n.object) workflowController_->selectBrushController(c.get());
                           openUpToolbar(true);
                       });
}

void AppController::hangBrushMenuActions() {
    // Adapts a function without arguments to the menu's action signature, dropping the item. The
    // function is moved into the action, which then owns it.
    auto hang = [this](const char* outlet, std::function<void()> fn) {
        hangMenuAction(outlet, [fn = std::move(fn)](MenuItem*) { fn(); });
    };
    hang("addBrushExposureBlendingMenuItem", [this] { addBrushExposureBlendingController(); });
    hang("addBrushExposureMenuItem", [this] { addBrushExposureController(); });
    hang("addBrushContrastMenuItem", [this] { addBrushContrastController(); });
    hang("addBrushSaturationMenuItem", [this] { addBrushSaturationController(); });
    hang("invertedMasksLayerDisplayMenuItem", [this] { toggleLayerMasksDisplay(); });
    hang("pencilAutoSwitchMenuItem", [this] { togglePencilAutoSwitch(); });
}

// There are three possible answers: true or false for the four add items, and no value for any
// other item, which leaves the decision to the caller.
std::optional<bool> AppController::validateBrushMenuItem(const MenuItem& item) const {
    for (const char* outlet : {"addBrushExposureBlendingMenuItem", "addBrushExposureMenuItem", "addBrushContrastMenuItem",
                               "addBrushSaturationMenuItem"}) {
        auto i = menuItem(outlet);
        // A brush needs a merged picture to paint on.
        if (i && i.get() == &item) return enableMenus() && stackSlicer_ && hasPixels(stackSlicer_->imageSize());
    }
    return std::nullopt;
}

void AppController::resetBrushTools() {
    closeUpToolbar(false);
    // The call is a toggle, so it is made only while the menu is open; otherwise it would open one
    // during the reset.
    if (brushes_->brushActionWindow) addOrRemoveFromWorkFlow();
    if (workflowController_) workflowController_->removeAll();
    refreshBrushBoxVisibility();
    // The add button stays disabled from here until reapplyBrushes enables it after a merge.
    if (interface_ && interface_->brushActionButton) {
        interface_->brushActionButton->setState(0);
        interface_->brushActionButton->setEnabled(false);
    }
    if (brushes_->displayMaskBrushButton) brushes_->displayMaskBrushButton->setState(0);
    brushes_->drawing = false;
}

// ---- the brush box and the menu

void AppController::refreshBrushBoxVisibility() {
    // A missing list counts as an empty one. Both views are compared before they are set, so a
    // call that changes nothing does not touch them.
    const bool empty = !workflowController_ || workflowController_->brushesCount() == 0;
    if (interface_ && interface_->brushEditionBox && interface_->brushEditionBox->isHidden() != empty)
        interface_->brushEditionBox->setHidden(empty);
    if (UpDownButton* b = brushes_->quickLookBrushButton; b && b->isHidden() != empty) b->setHidden(empty);
}

// A toggle whose state is the stored window pointer. When it is set the menu closes; when it is
// null a new menu is built from the list of brush kinds, provided there are a window and a button
// to attach it to.
void AppController::addOrRemoveFromWorkFlow() {
    if (View* open = brushes_->brushActionWindow) {
        // Closed from one of its own buttons too: it goes once the event is over.
        open->setHidden(true);
        open->removeFromSuperview();
        open->deleteLater();
        // Cleared at once although the view is deleted later, so that the next call builds a new
        // menu and does not touch the old one.
        brushes_->brushActionWindow = nullptr;
    } else if (MainWindow* w = window(); w && interface_ && interface_->brushActionButton) {
        View* menu = BrushTools::buildMenuView(BrushRetouchController::brushRetouchControllerList(),
                                               [this](const std::string& kind) { addBrushWithControllerClass(kind); });
        auto* popover = new BrushMenuPopover(menu);
        Button* button = interface_->brushActionButton;
        View* content = w->contentView();
        // The frame is in the coordinates of the button's parent, while the popover lives in the
        // content view, so the centre is converted. A 20 by 20 button at (100, 4) gives (110, 14)
        // before the conversion.
        const Rect f = button->frame();
        const Point centre = content->convertPointFromView(
            {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2}, button->superview());
        popover->attachAbove(centre, 10);
        content->addSubview(popover);
        brushes_->brushActionWindow = popover;
    }
    refreshBrushBoxVisibility();
}

// ---- adding and removing

void AppController::addBrushExposureController() { addBrushWithControllerClass("BrushExposureController"); }
void AppController::addBrushContrastController() { addBrushWithControllerClass("BrushContrastController"); }
void AppController::addBrushSaturationController() { addBrushWithControllerClass("BrushSaturationController"); }
void AppController::addBrushExposureBlendingController() {
    addBrushWithControllerClass("BrushExposureBlendingController");
}

// The one path by which the menu items and the popover add a brush: it creates the controller and
// its layer, puts the layer into the picture and the block into the list, then records the undo
// step.
void AppController::addBrushWithControllerClass(const std::string& className) {
    // Without a merged picture a layer would have no size to paint in.
    if (!stackSlicer_ || !hasPixels(stackSlicer_->imageSize()) || !workflowController_) return;
    // Looked up before anything is marked or shown, so a name that yields no controller leaves the
    // document unchanged.
    std::shared_ptr<BrushRetouchController> controller = BrushRetouchController::controllerForClassName(className);
    if (!controller) return;
    projectNeedsToBeSaved_ = true;
    if (interface_ && interface_->brushActionButton) interface_->brushActionButton->setState(0);
    if (interface_ && interface_->brushEditionBox) interface_->brushEditionBox->setHidden(false);
    if (brushes_->quickLookBrushButton) brushes_->quickLookBrushButton->setHidden(false);
    // Closes the menu the brush was picked from. The test is needed because the call would open
    // the menu if it were closed.
    if (brushes_->brushActionWindow) addOrRemoveFromWorkFlow();

    std::shared_ptr<BrushLayer> layer = controller->newBrushLayer();
    auto* blending = dynamic_cast<BrushExposureBlendingController*>(controller.get());
    // The blending layer takes its size from its photograph.
    if (!blending) layer->setLayerSize(stackSlicer_->imageSize());
    layer->setSelected(true);
    // The picture appends layers, so the new one goes on after those of the existing blocks.
    stackSlicer_->addBrushLayer(layer);

    controller->setUndoManager(undoManager());
    if (blending) blending->setStackObjectList(stackObjectList());
    controller->setBrushLayer(layer);
    // By now the controller has its undo manager, its layer and, for blending, the photographs, so
    // whatever the list asks of it finds them in place.
    workflowController_->addBlockForBrushController(controller, true);

    openUpToolbar(true);
    refreshHelpStickies();
    // Undoing this runs undoAddBrush, which registers redoAddBrush in turn; the two then alternate
    // for as long as the user goes back and forth.
    registerBrushStep(&AppController::undoAddBrush, "undoAddBrush:", "AddBrush", controller);
    refreshMainViewNotification();
}

// Handles the removal of a block by the user. Unlike takeBrushAway it leaves the workflow list
// alone and deals with the undo step, the layer and the tool bar. The controller must not be null.
void AppController::brushViewDeletedForController(const std::shared_ptr<BrushRetouchController>& controller) {
    registerBrushStep(&AppController::undoRemoveBrush, "undoRemoveBrush:", "RemoveBrush", controller);
    if (stackSlicer_ && controller->brushLayer()) stackSlicer_->removeBrushLayer(controller->brushLayer());
    brushes_->drawing = false;
    closeUpToolbar(true);
    refreshBrushBoxVisibility();
}

// Puts a returning brush's layer where its block stands. With blocks A, B, C, D and B coming back,
// the picture holds A, C, D: C and D are taken out, B is added, then C and D again, which gives A,
// B, C, D.
void AppController::insertLayerInBlockOrder(const std::shared_ptr<BrushRetouchController>& controller) {
    if (!stackSlicer_ || !controller->brushLayer() || !workflowController_) return;
    // The merged image appends only: the layers of the later blocks are taken out and added again.
    const auto& list = workflowController_->brushesControllers();
    // A controller that is not in the list leaves the index at the end, so no later layers are
    // collected and its own layer goes last.
    std::size_t i = 0;
    while (i < list.size() && list[i] != controller) ++i;
    std::vector<std::shared_ptr<BrushLayer>> later;
    for (std::size_t j = i + 1; j < list.size(); ++j)
        if (list[j]->brushLayer()) later.push_back(list[j]->brushLayer());
    for (const auto& l : later) stackSlicer_->removeBrushLayer(l);
    // Taken out before it is added, so that a layer still in the picture does not end up there
    // twice.
    stackSlicer_->removeBrushLayer(controller->brushLayer());
    stackSlicer_->addBrushLayer(controller->brushLayer());
    for (const auto& l : later) stackSlicer_->addBrushLayer(l);
}

namespace {
// Runs `change` with the brush list's re-layout animation off, so the blocks are in place before
// the tool bar's animation.
template <class F> void withoutListAnimation(WorkflowController& list, F change) {
    // The animation is switched on afterwards whatever it was before, so this suits only a list
    // that normally animates.
    list.setAnimated(false);
    change();
    list.setAnimated(true);
}
} // namespace

// Marks the document as changed and registers the step that reverses what the caller does. The
// name key leads to a format that takes the brush's title. Without an undo manager the change
// still counts but cannot be undone.
void AppController::registerBrushStep(BrushStep step, const char* selector, const char* nameKey,
                                      const std::shared_ptr<BrushRetouchController>& controller) {
    projectNeedsToBeSaved_ = true;
    if (auto um = undoManager()) {
        um->registerUndoWithTarget(this, step, selector, controller);
        um->setActionName(localizedFormat(nameKey, {controller->title()}));
    }
}

// Removes both the layer and the block, for undoing an addition and for redoing a removal. The
// workflow list is used without a test here, so callers must check it first, as both of them do.
void AppController::takeBrushAway(const std::shared_ptr<BrushRetouchController>& controller) {
    if (stackSlicer_ && controller->brushLayer()) stackSlicer_->removeBrushLayer(controller->brushLayer());
    withoutListAnimation(*workflowController_, [&] { workflowController_->removeBrushController(controller); });
    // Ends a stroke under way: stroke() ignores drags and releases until the next press.
    brushes_->drawing = false;
    closeUpToolbar(true);
    refreshBrushBoxVisibility();
}

void AppController::bringBrushBack(const std::shared_ptr<BrushRetouchController>& controller) {
    // A brush removed by the user (flagged deleted) regains its former place; the layer follows
    // its block there.
    withoutListAnimation(*workflowController_, [&] { workflowController_->addBlockForBrushController(controller, true); });
    // The block must be back in the list by now, because its position there decides where the
    // layer goes.
    insertLayerInBlockOrder(controller);
    // The block came back selected: so is its layer.
    controller->setSelected(true);
    // Comes after the selection, since the pen takes the slider values and shows its cursor only
    // while a brush is selected.
    openUpToolbar(true);
    refreshMainViewNotification();
    refreshBrushBoxVisibility();
}

void AppController::undoAddBrush(std::shared_ptr<BrushRetouchController> controller) {
    if (!controller || !workflowController_) return;
    // The opposite step is registered while this one is being undone, which is how an undo manager
    // comes to offer it as a redo.
    registerBrushStep(&AppController::redoAddBrush, "redoAddBrush:", "AddBrush", controller);
    takeBrushAway(controller);
}

void AppController::redoAddBrush(std::shared_ptr<BrushRetouchController> controller) {
    if (!controller || !workflowController_) return;
    // The box is shown before the block goes in, because bringBrushBack refreshes the visibility
    // only at its end.
    if (interface_ && interface_->brushEditionBox) interface_->brushEditionBox->setHidden(false);
    registerBrushStep(&AppController::undoAddBrush, "undoAddBrush:", "AddBrush", controller);
    bringBrushBack(controller);
}

void AppController::undoRemoveBrush(std::shared_ptr<BrushRetouchController> controller) {
    if (!controller || !workflowController_) return;
    if (interface_ && interface_->brushEditionBox) interface_->brushEditionBox->setHidden(false);
    // The restoring is the same as in redoAddBrush; the separate pair of steps keeps the action
    // named after the removal.
    registerBrushStep(&AppController::redoRemoveBrush, "redoRemoveBrush:", "RemoveBrush", controller);
    bringBrushBack(controller);
}

void AppController::redoRemoveBrush(std::shared_ptr<BrushRetouchController> controller) {
    if (!controller || !workflowController_) return;
    // Shares the removal with undoAddBrush, but its opposite is undoRemoveBrush, so the two chains
    // of steps do not mix.
    registerBrushStep(&AppController::undoRemoveBrush, "undoRemoveBrush:", "RemoveBrush", controller);
    takeBrushAway(controller);
}

// ---- the tool bar

bool AppController::upToolbarIsOpen() const { return brushes_->upToolbarState == 0; }

namespace {
// Sets the new frames of the bar and the main view, together in one animation or directly. Without
// a main view its frame is ignored.
void moveFrames(View* bar, const Rect& barFrame, View* mainView, const Rect& viewFrame, bool animated) {
    if (animated) {
        std::vector<ViewAnimation::Target> targets{{bar, barFrame, std::nullopt}};
        if (mainView) targets.push_back({mainView, viewFrame, std::nullopt});
        ViewAnimation animation(std::move(targets), kToolbarAnimation);
        // Blocking means that startAnimation returns once the movement is over, so callers can
        // hide the bar or ask for a redraw straight afterwards.
        animation.setAnimationBlockingMode(AnimationBlockingMode::Blocking);
        animation.startAnimation();
    } else {
        bar->setFrame(barFrame);
        if (mainView) mainView->setFrame(viewFrame);
    }
}
} // namespace

void AppController::openUpToolbar(bool animated) {
    BrushTools& b = *brushes_;
    // State 0 is open and 1 is closed. The test matters because the frames are moved by offsets: a
    // second opening would shift the bar and shrink the view once more.
    if (b.upToolbarState != 1) return;
    stencilPropertyChanged();
    b.upToolbarState = 0;
    View* bar = interface_ ? interface_->upToolbarView : nullptr;
    if (!bar) return;
    const double H = b.upToolbarHeight;
    Rect barFrame = bar->frame();
    // The bar grows downwards into space the view gives up. With H at 24, a bar at y 500 and a
    // view 500 high become a bar at 476, 24 high, and a view 476 high.
    barFrame.origin.y -= H;
    barFrame.size.height = H;
    Rect viewFrame = mainView_ ? mainView_->frame() : Rect{};
    viewFrame.size.height -= H;
    bar->setHidden(false);
    moveFrames(bar, barFrame, mainView_, viewFrame, animated);
    if (animated && mainView_) mainView_->setNeedsDisplay(true);
}

void AppController::closeUpToolbar(bool animated) {
    BrushTools& b = *brushes_;
    if (b.upToolbarState != 0) return;
    stencilPropertyChanged();
    // The state changes even when there is no bar view, so the open and close calls still
    // alternate properly without one.
    b.upToolbarState = 1;
    View* bar = interface_ ? interface_->upToolbarView : nullptr;
    if (bar) {
        const double H = b.upToolbarHeight;
        Rect barFrame = bar->frame();
        // The exact reverse of opening: the bar at 476 goes back to 500 with a height of 1, and
        // the view gets its 24 points back.
        barFrame.origin.y += H;
        barFrame.size.height = 1;
        Rect viewFrame = mainView_ ? mainView_->frame() : Rect{};
        viewFrame.size.height += H;
        moveFrames(bar, barFrame, mainView_, viewFrame, animated);
        // A one-point band above the content is no tool bar: nothing of it shows.
        bar->setHidden(true);
    }
    refreshBrushImages();
    // stencilPropertyChanged gives the sliders the pen's cursor while a brush is selected, which
    // can still be so here; with the bar closed they give it up.
    if (b.diameterStencilSlider) b.diameterStencilSlider->setBrushCursor(std::nullopt);
    if (b.softeningStencilSlider) b.softeningStencilSlider->setBrushCursor(std::nullopt);
}

void AppController::closeBrushMenu() {
    // Deselecting comes first because the presence of a selected brush decides whether the main
    // view keeps the pen's cursor.
    if (workflowController_) workflowController_->deselectAll();
    closeUpToolbar(true);
    // closeUpToolbar returns early when the bar is already closed, so the cursor is brought up to
    // date here in either case.
    stencilPropertyChanged();
    refreshMainViewNotification();
}

// ---- mask display and the preview button

void AppController::displayMask() {
    ImageCheckBox* box = brushes_->displayMaskBrushButton;
    if (!box) return;
    if (!stackSlicer_) {
        // The click has already changed the box, so without a picture to show a mask on it is set
        // back to unchecked.
        box->setState(0);
        return;
    }
    stackSlicer_->setRedLayer(box->state() != 0);
    // Only a stored preference is applied; while none exists the picture keeps its own setting.
    if (const Value inverted = platform::userDefaultsValueForKey("InvertedLayerMasksDisplay"); !inverted.isNull())
        stackSlicer_->setInvertedRedLayer(inverted.toBool());
    refreshMainViewNotification();
}

void AppController::toggleLayerMasksDisplay() {
    auto item = menuItem("invertedMasksLayerDisplayMenuItem");
    if (!item) return;
    // The menu mark is the current value, so an unmarked item, state 0, turns the inversion on and
    // a marked one turns it off.
    const bool inverted = item->state() == 0;
    item->setState(inverted ? 1 : 0);
    // Stored even when there is no picture, so that displayMask can apply it when a mask is next
    // switched on or off.
    platform::setUserDefaultsValueForKey(Value(inverted), "InvertedLayerMasksDisplay");
    if (stackSlicer_) stackSlicer_->setInvertedRedLayer(inverted);
    refreshMainViewNotification();
}

void AppController::hideBrushes() {
    if (brushes_->quickLookBrushButton) brushes_->quickLookBrushButton->setImage(Image::named("CloseEye"));
    // Only the application of the layers is switched off. They stay in the picture, so
    // displayBrushes merely switches it on again.
    if (stackSlicer_) stackSlicer_->applyBrushLayers(false);
    refreshMainViewNotification();
}

void AppController::displayBrushes() {
    if (brushes_->quickLookBrushButton) brushes_->quickLookBrushButton->setImage(Image::named("OpenEye"));
    if (stackSlicer_) stackSlicer_->applyBrushLayers(true);
    refreshMainViewNotification();
}

// ---- the pen and its cursor

void AppController::stencilPropertyChanged() {
    BrushTools& b = *brushes_;
    const bool selected = workflowController_ && workflowController_->selectedBrushController();
    // The sliders are read only while a brush is selected; otherwise the pen keeps its last
    // values.
    if (stackSlicer_ && selected && b.diameterStencilSlider && b.softeningStencilSlider && b.opacityStencilSlider) {
        b.outerPenSize = b.diameterStencilSlider->floatValue();
        // The inner size is a share of the diameter: a softness of 0.3 gives 0.7.
        b.innerPenSize = 1 - b.softeningStencilSlider->floatValue();
        b.strength = b.opacityStencilSlider->floatValue();
    }
    // Must come before the cursor is chosen, because the code below takes the pictures this call
    // has just rebuilt or dropped.
    refreshBrushImages();

    std::optional<Cursor> cursor;
    std::optional<double> outline;
    if (stackSlicer_ && selected && mainView_) {
        const double outer = b.outerPenSize;
        const bool oneToOne = mainView_->isFullSizeDisplay();
        const auto& picture = oneToOne ? b.fullsizeImageBrush : b.adjustedsizeImageBrush;
        const double w = stackSlicer_->imageSize().width;
        // View points per picture pixel: a picture 4000 wide shown 1000 wide gives 0.25, so a pen
        // of 300 appears 75 across with its hot spot at 37.5.
        const double s = oneToOne || w <= 0 ? 1 : mainView_->adjustedImageRect().size.width / w;
        if (!(s > 0)) {
            cursor = Cursor::crosshair();   // a picture fitted to nothing: no pen to show
        } else if (picture && picture->size().width <= BrushTools::largestCursorPicture) {
            cursor = Cursor(picture, {outer / 2 * s, outer / 2 * s});
        } else {
            // Too large for the platform's cursors: the view draws the pen's circles itself.
            cursor = Cursor::crosshair();
            outline = outer * s;
        }
        // Passed on even when it holds no value, which clears the circles drawn for an earlier,
        // larger pen.
        mainView_->setBrushOutline(outline, b.innerPenSize);
    } else if (mainView_) {
        mainView_->setBrushOutline(std::nullopt, 0);
    }
    // An empty cursor is passed on as well, so losing the selection also takes the pen's cursor
    // away.
    if (mainView_) mainView_->setBrushCursor(cursor);
    if (b.diameterStencilSlider) b.diameterStencilSlider->setBrushCursor(cursor);
    if (b.softeningStencilSlider) b.softeningStencilSlider->setBrushCursor(cursor);
}

void AppController::refreshBrushImages() {
    if (!stackSlicer_) return;
    BrushTools& b = *brushes_;
    // Without a selected brush both pictures are dropped, so a cursor cannot be made from an
    // outdated one.
    if (!workflowController_ || !workflowController_->selectedBrushController()) {
        b.fullsizeImageBrush.reset();
        b.adjustedsizeImageBrush.reset();
        return;
    }
    b.fullsizeImageBrush = BrushTools::cursorPicture(b.outerPenSize, b.innerPenSize, 1);
    const double w = stackSlicer_->imageSize().width;
    // With no view or no picture width the scale is 0 and the method ends below, having renewed
    // only the full-size picture.
    const double s = mainView_ && w > 0 ? mainView_->adjustedImageRect().size.width / w : 0;
    if (!(s > 0)) return;   // nothing fitted: the earlier scaled picture stays
    b.adjustedsizeImageBrush = BrushTools::cursorPicture(b.outerPenSize, b.innerPenSize, s);
}

void AppController::togglePencilAutoSwitch() {
    auto item = menuItem("pencilAutoSwitchMenuItem");
    const bool on = !(item && item->state() != 0);
    // pointingDeviceChanged tests this flag; the menu mark and the stored preference are set to
    // the same value.
    lifecycle_->autoSwitchPencil = on;
    if (item) item->setState(on ? 1 : 0);
    platform::setUserDefaultsValueForKey(Value(on), "autoSwitchPencil");
}

void AppController::pointingDeviceChanged(unsigned pointerKind) {
    if (!lifecycle_->autoSwitchPencil || !interface_ || !interface_->stencilSelection) return;
    // False stands for the pen and true for the eraser, as stroke() reads it. Any other kind of
    // pointer leaves the user's choice as it was.
    if (pointerKind == PointingDevicePen) interface_->stencilSelection->setSelection(false);
    else if (pointerKind == PointingDeviceEraser) interface_->stencilSelection->setSelection(true);
}

// ---- painting

void AppController::pointingDeviceDownAtLocation(Point p, float pressure) { stroke(p, pressure, Press); }
void AppController::pointingDeviceDraggedAtLocation(Point p, float pressure) { stroke(p, pressure, Drag); }
void AppController::pointingDeviceUpAtLocation(Point p, float pressure) { stroke(p, pressure, Release); }

// The common path of press, drag and release. A press sets the drawing flag only after every check
// has passed, and the other two count only while it is set, so a stroke begun without a brush or
// over another photograph adds nothing later.
void AppController::stroke(Point location, float pressure, int phase) {
    BrushTools& b = *brushes_;
    // The anchor points of manual alignment take the pointer while they are edited.
    if (mainView_ && mainView_->anchorPointDisplay() && mainView_->anchorPointDisplay()->editionEnabled()) {
        // Any press while the anchor points are being edited marks the document as changed, and no
        // stroke begins.
        if (phase == Press) projectNeedsToBeSaved_ = true;
        return;
    }
    if (phase != Press && !b.drawing) return;
    const std::shared_ptr<BrushRetouchController> selected =
        workflowController_ ? workflowController_->selectedBrushController() : nullptr;
    const std::shared_ptr<BrushLayer> layer = selected ? selected->brushLayer() : nullptr;
    // Handled before the layer and view are checked, so the drawing flag is cleared even if the
    // brush or the picture changed during the stroke.
    if (phase == Release) {
        if (layer) {
            layer->endShape();
            layer->cleanCache();
        }
        b.drawing = false;
        if (mainView_) mainView_->setNeedsDisplay(true);
        return;
    }
    if (!layer) return;
    // Strokes land on the merged picture only, never on a photograph shown in its place.
    if (!stackSlicer_ || !mainView_ || mainView_->imageSlicerProjection() != stackSlicer_) return;
    if (phase == Press) projectNeedsToBeSaved_ = true;

    // The picture position: one to one the view reports picture pixels; fitted, view points to
    // scale through the fitted rectangle. A picture fitted to nothing takes no point.
    Point q = rounded(location);
    if (!mainView_->isFullSizeDisplay()) {
        const Rect r = mainView_->adjustedImageRect();
        if (!(r.size.width > 0)) return;
        // Picture pixels per view point, used for both axes since the fit keeps the proportions.
        // With a picture 4000 wide in a rectangle 1000 wide starting at x 50, the factor is 4 and
        // a view x of 300 becomes (300 - 50) * 4 = 1000.
        const double g = stackSlicer_->imageSize().width / r.size.width;
        q = {(q.x - r.origin.x) * g, (q.y - r.origin.y) * g};
    }
    mainView_->setNeedsDisplay(true);

    if (phase == Press) {
        b.drawing = true;
        const bool erase = interface_ && interface_->stencilSelection && interface_->stencilSelection->selection();
        // The eraser is the same pen with its strength negated.
        const float strength = erase ? -b.strength : b.strength;
        // Records the shapes as they are before the new one starts, so undoing returns to that
        // state. Only a press records, so a whole stroke is a single step.
        if (auto um = undoManager()) {
            um->registerUndoWithTarget(this, &AppController::undoRedoShape, "undoRedoShape:",
                                       BrushStrokes{layer, layer->shapeDescription()});
            um->setActionName(platform::localizedStringForKey("UndoBrush"));
        }
        // The pen's diameter is always odd.
        const auto d = static_cast<std::uint64_t>(b.outerPenSize);
        // A diameter of 300 becomes 301, while 301 stays. The inner size is taken from the
        // adjusted value and cut to a whole number: 301 * 0.7 = 210.7 gives 210.
        const std::uint64_t outer = d % 2 == 0 ? d + 1 : d;
        const auto inner = static_cast<std::uint64_t>(static_cast<double>(outer) * b.innerPenSize);
        layer->startShapeWithInnerPenSize(inner, outer, strength);
    }
    // Reached by the press as well as by drags, so a click without movement still gives the shape
    // one point.
    layer->addPoint(q, pressure);
    layer->cleanCache();
}

// Its own opposite: it registers the present shapes and then puts the given ones in place, so the
// same method serves undo and redo for as long as the user alternates.
void AppController::undoRedoShape(BrushStrokes strokes) {
    if (!strokes.layer) return;
    projectNeedsToBeSaved_ = true;
    // The present shapes must be read before setShapeDescription replaces them, or the way back
    // would lead to the state just restored.
    if (auto um = undoManager()) {
        um->registerUndoWithTarget(this, &AppController::undoRedoShape, "undoRedoShape:",
                                   BrushStrokes{strokes.layer, strokes.layer->shapeDescription()});
        um->setActionName(platform::localizedStringForKey("RedoBrush"));
    }
    strokes.layer->setShapeDescription(strokes.shapes);
    strokes.layer->cleanCache();
    if (mainView_) mainView_->forceImageRefresh();
    refreshMainViewNotification();
}

// ---- after a merge

void AppController::reapplyBrushes() {
    // Done before the early return, because a merge makes it possible to add a first brush even
    // when there are none to apply again.
    if (interface_ && interface_->brushActionButton) interface_->brushActionButton->setEnabled(true);
    if (!workflowController_ || workflowController_->brushesCount() == 0 || !stackSlicer_) return;
    showLoadingBrushes();
    for (const auto& controller : workflowController_->brushesControllers()) {
        // Cleared before the reload and the adding, so the layer does not enter the new picture
        // still tied to an earlier main layer.
        if (controller->brushLayer()) controller->brushLayer()->setMainLayer(nullptr);
        // A blending brush draws on the photographs, so its reload needs the current list; the
        // other kinds reload without it.
        if (auto* blending = dynamic_cast<BrushExposureBlendingController*>(controller.get()))
            blending->reloadData(stackObjectList());
        else
            controller->reloadData();
        // The loop follows the order of the blocks and the picture appends, so the layers end up
        // in the same order as the list.
        if (controller->brushLayer()) stackSlicer_->addBrushLayer(controller->brushLayer());
    }
    refreshMainViewNotification();
    hideLoadingBrushes();
}

} // namespace tonkara
