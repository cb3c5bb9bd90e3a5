#pragma once
// One local-adjustment brush as the user sees it: the controller owns the brush's layer, builds
// the panel and the bottom strip (check box and title) of the brush's block, and turns panel
// changes into layer changes, each registered on the undo manager before it is applied. After a
// change it posts "SelectBrushController" (object: the controller) and, when the picture changes,
// "RefreshMainView". This base has an empty panel; the kinds give theirs.
//
// Controllers are shared (the brush list and the undo steps that can bring a removed brush back
// hold them); the block, the previous controller and the undo manager are not owned. Main thread
// only.
#include "app/classes/brushes/BrushLayer.h"
#include "app/classes/application/base/TonkUndoManager.h"
#include "workflow/WorkflowBlockViewProtocol.h"

#include "platform/foundation/Value.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class Control;
}

namespace tonkara {

class BrushTextField;
class ImageCheckBox;

class BrushRetouchController : public workflow::WorkflowBlockViewProtocol,
                               public std::enable_shared_from_this<BrushRetouchController> {
public:
    static constexpr const char* SelectBrushControllerNotification = "SelectBrushController";
    static constexpr const char* RefreshMainViewNotification = "RefreshMainView";

    // No previous controller, no layer, not deleted.
    BrushRetouchController();
    // Drops this controller's undo steps and disconnects its controls.
    ~BrushRetouchController() override;
    BrushRetouchController(const BrushRetouchController&) = delete;
    BrushRetouchController& operator=(const BrushRetouchController&) = delete;

    // The class name stored under "ClassName" and used as the localisation key of the title.
    virtual std::string className() const { return "BrushRetouchController"; }

    // ---- kinds
    // The class names of the brush kinds offered to the user, in menu order.
    static std::vector<std::string> brushRetouchControllerList();
    // A new controller of the named kind (one of the list above); nullptr for any other name.
    static std::shared_ptr<BrushRetouchController> controllerForClassName(const std::string& className);
    // A new layer of the kind this controller drives (a plain BrushLayer here).
    virtual std::shared_ptr<BrushLayer> newBrushLayer() const;

    // ---- the block's views
    // The panel shown as the block's content. Here a new empty view of zero size at each call;
    // the kinds build theirs once and answer it again.
    virtual std::shared_ptr<platform::ui::View> blockContentView();
    // A new bottom strip (100 x 22): the title label and the check box that switches the brush on
    // and off, showing the layer's enabled flag. Asked once per block.
    std::shared_ptr<platform::ui::View> blockBottomView();
    // A new label at (6, 0, 64, 14) showing `text` in the small system font, white, for the
    // panels (which move it to their own y). Owned by the caller until added to a view.
    static BrushTextField* titleFieldForString(const std::string& text);

    // ---- actions
    // The check box's action (and its undo): flips the layer's enabled flag, shows it in the check
    // box, clears the layer's caches, posts both notifications and registers itself as undo.
    void toggleDisplay();

    // ---- WorkflowBlockViewProtocol
    // Posts "SelectBrushController", then asks "Warning" / "DeleteBrushRetouch" with "Delete" and
    // "Cancel"; true only for "Delete".
    bool shouldClose() override;
    // Forwards the block's selection to the layer.
    void setSelected(bool selected) override;

    // ---- the project's brush list
    // {"ClassName", "BrushLayer" (the layer's description), "Enabled"}; the kinds add their keys.
    // Without a layer there is no "BrushLayer" and "Enabled" is true.
    virtual platform::Value brushDescription() const;
    // The layer loads "BrushLayer", takes "Enabled" (true when absent) and the check box shows it.
    virtual void loadBrushDescription(const platform::Value& description);
    // Called after a new merged image was built; nothing here.
    virtual void reloadData() {}

    // The localised text whose key is the class name.
    std::string title() const;

    // ---- properties
    const std::shared_ptr<BrushLayer>& brushLayer() const { return brushLayer_; }
    void setBrushLayer(std::shared_ptr<BrushLayer> layer) { brushLayer_ = std::move(layer); }
    // Not owned; nullptr or an expired manager registers nothing.
    std::shared_ptr<TonkUndoManager> undoManager() const { return undoManager_.lock(); }
    void setUndoManager(const std::shared_ptr<TonkUndoManager>& manager) { undoManager_ = manager; }
    // The controller listed just before this one (not owned; nullptr for the first or when it is gone).
    std::shared_ptr<BrushRetouchController> previousController() const { return previousController_.lock(); }
    void setPreviousController(const std::shared_ptr<BrushRetouchController>& controller) { previousController_ = controller; }
    // Set when the user closed the block: a later showing is an undo that restores its place.
    bool deleted() const { return deleted_; }
    void setDeleted(bool deleted) { deleted_ = deleted; }

    // The controls of the last bottom strip (nullptr before one was built or once it is gone).
    ImageCheckBox* displayButton() const;
    BrushTextField* titleTextField() const;

protected:
    // Posts `name` with this controller as the object.
    void postNotification(const char* name) const;
    // "SelectBrushController", then "RefreshMainView".
    void postChangeNotifications() const;
    // Registers `method` of `target` (this controller) with `argument` as the undo step, named by
    // the localised format `nameKey` filled with the title. Nothing without an undo manager.
    template <class T, class P, class A>
    void registerUndo(T* target, void (T::*method)(P), const std::string& selector, A argument,
                      const std::string& nameKey) {
        if (auto undo = undoManager()) {
            undo->registerUndoWithTarget(target, method, selector, std::move(argument));
            undo->setActionName(undoActionName(nameKey));
        }
    }
    std::string undoActionName(const std::string& nameKey) const;
    // Takes the target and action off a control of a panel that may outlive its controller (in a
    // block waiting to be released).
    static void disconnectControl(platform::ui::Control* control);

private:
    std::weak_ptr<BrushRetouchController> previousController_;
    std::shared_ptr<BrushLayer> brushLayer_;
    bool deleted_ = false;
    std::weak_ptr<TonkUndoManager> undoManager_;
    QPointer<ImageCheckBox> displayButton_;
    QPointer<BrushTextField> titleTextField_;
};

} // namespace tonkara
