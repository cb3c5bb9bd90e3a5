#pragma once
// The manual-alignment panel beside the main image view: a rotation knob, five direction pads
// (centre: the offsets; four corners: the projection's corners) and "Reset". Pads and knob act
// through the main view's anchor-point overlay, which exists only while anchor points are on;
// without it they change nothing, but every edit is still bracketed by one will call and one did
// call to the alignment delegate. Main thread only; drawn in bottom-up coordinates.
#include "app/classes/alignment/ui/AlignmentDelegateProtocol.h"
#include "app/classes/alignment/ui/AnchorPointDisplayHost.h"
#include "app/classes/alignment/ui/RotationButton.h"

#include "app/classes/alignment/ui/DirectionalButton.h"
#include "app/classes/alignment/ui/DirectionalButtonDelegate.h"

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <QPointer>
#include <cstdint>
#include <optional>

namespace tonkara {

class ImageSlicerProjectionAnchorPointDisplay;

class ImageSlicerProjectionAlignmentView : public platform::ui::View,
                                           public DirectionalButtonDelegate,
                                           public RotationButtonDelegate {
public:
    // Builds the knob, the pads and Reset (titled with the localised "Reset") and lays them out.
    explicit ImageSlicerProjectionAlignmentView(const platform::Rect& frame = {});
    ~ImageSlicerProjectionAlignmentView() override;

    // A new size (also through setFrame) lays the controls out again.
    void setFrameSize(platform::Size size) override;
    // Lays the controls out in the panel's current size.
    void updateFrames();

    // The main image view; not owned. When the host is a Qt object, its destruction unlinks it.
    AnchorPointDisplayHost* imageSlicerProjectionDisplayView() const;
    void setImageSlicerProjectionDisplayView(AnchorPointDisplayHost* view);
    AlignmentDelegateProtocol* alignmentDelegate() const { return alignmentDelegate_; }
    // Not owned.
    void setAlignmentDelegate(AlignmentDelegateProtocol* d) { alignmentDelegate_ = d; }

    // Reset's action: will call, the projection's alignment cleared, did call, redraw.
    void reset(platform::ui::Control* sender);
    // The knob's action: while pressed its angle becomes the rotation; after the release the
    // overlay's handle is deselected.
    void rotationButtonChanged(RotationButton* knob);
    // The pads' action: while pressed the pad's point becomes the handle's value; after the release
    // the overlay's handle is deselected.
    void directionalButtonChanged(DirectionalButton* pad);

    void rotationButtonWillUpdate(RotationButton* knob) override;
    void rotationButtonFinishUpdate(RotationButton* knob) override;
    void directionalButtonWillUpdate(DirectionalButton* pad) override;
    void directionalButtonFinishUpdate(DirectionalButton* pad) override;

    RotationButton* rotationButton() const { return rotationButton_; }
    DirectionalButton* centerDirectionalButton() const { return centerDirectionalButton_; }
    DirectionalButton* upLeftDirectionalButton() const { return upLeftDirectionalButton_; }
    DirectionalButton* upRightDirectionalButton() const { return upRightDirectionalButton_; }
    DirectionalButton* downLeftDirectionalButton() const { return downLeftDirectionalButton_; }
    DirectionalButton* downRightDirectionalButton() const { return downRightDirectionalButton_; }
    platform::ui::Button* resetButton() const { return resetButton_; }
    // The pad or knob of the edit in progress, or nullptr between edits.
    const void* updatingButton() const { return updatingButton_; }

private:
    ImageSlicerProjectionAnchorPointDisplay* overlay() const;
    std::shared_ptr<ImageSlicerProjection> projection() const;
    void requestMainViewDisplay();
    // The overlay handle a pad moves; nullopt for a pad that is not one of the panel's five.
    std::optional<std::uint64_t> handleForPad(const DirectionalButton* pad) const;
    void beginEdit(const void* control);
    void endEdit();

    // Children of the panel (Qt parenthood owns them).
    RotationButton* rotationButton_ = nullptr;
    DirectionalButton* centerDirectionalButton_ = nullptr;
    DirectionalButton* upLeftDirectionalButton_ = nullptr;
    DirectionalButton* upRightDirectionalButton_ = nullptr;
    DirectionalButton* downLeftDirectionalButton_ = nullptr;
    DirectionalButton* downRightDirectionalButton_ = nullptr;
    platform::ui::Button* resetButton_ = nullptr;
    const void* updatingButton_ = nullptr;
    AnchorPointDisplayHost* imageSlicerProjectionDisplayView_ = nullptr;
    QPointer<QObject> hostObject_; // set when the host is a Qt object
    bool hostIsObject_ = false;
    AlignmentDelegateProtocol* alignmentDelegate_ = nullptr;
};

} // namespace tonkara
