/*
 * Turns presses on a rotation knob, five direction pads and a Reset button into changes of a
 * projection's alignment. For a press, the WillUpdate methods select the matching overlay handle,
 * load its current value into the control and open the edit; the control's action then writes the
 * new value back through the overlay, and FinishUpdate closes the edit. The overlay and projection
 * are not kept here: they are fetched from the host for each call, so every step copes with either
 * being absent. Reset takes a shorter path and clears the projection directly.
 */
#include "app/classes/alignment/ui/ImageSlicerProjectionAlignmentView.h"

#include "app/classes/alignment/ui/ImageSlicerProjectionAnchorPointDisplay.h"

#include "platform/foundation/Localization.h"

#include <cmath>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

using Overlay = ImageSlicerProjectionAnchorPointDisplay;

ImageSlicerProjectionAlignmentView::ImageSlicerProjectionAlignmentView(const Rect& frame) : View(frame) {
    rotationButton_ = new RotationButton(makeRect(0, 0, 160, 160));
    rotationButton_->setTarget(this);
    rotationButton_->setSelector([this](RotationButton* knob) { rotationButtonChanged(knob); });
    rotationButton_->setRotationButtonDelegate(this);
    rotationButton_->setFlipAngle(false);

    // Each pad reports twice over: the delegate link brings the will and finish calls that bracket
    // an edit, the target and selector bring the steps between them.
    auto makePad = [this](bool flipY) {
        auto* pad = new DirectionalButton(makeRect(0, 0, 72, 72));
        pad->setTarget(this);
        pad->setSelector([this](DirectionalButton* p) { directionalButtonChanged(p); });
        pad->setDirectionalButtonDelegate(this);
        // Image y grows downward: a corner pad's upward arrow lowers the corner's y, while the
        // centre pad's raises the y offset.
        pad->setFlipY(flipY);
        return pad;
    };
    centerDirectionalButton_ = makePad(false);
    upLeftDirectionalButton_ = makePad(true);
    upRightDirectionalButton_ = makePad(true);
    downLeftDirectionalButton_ = makePad(true);
    downRightDirectionalButton_ = makePad(true);

    resetButton_ = new Button(makeRect(0, 0, 50, 17), localizedStringForKey("Reset"));
    resetButton_->setTargetAction(this, &ImageSlicerProjectionAlignmentView::reset);

    // Must follow the creation of all seven controls, because the layout dereferences each of
    // them.
    updateFrames();
    for (View* v : std::initializer_list<View*>{rotationButton_, centerDirectionalButton_, upLeftDirectionalButton_,
                                                upRightDirectionalButton_, downLeftDirectionalButton_,
                                                downRightDirectionalButton_, resetButton_})
        addSubview(v);
}

ImageSlicerProjectionAlignmentView::~ImageSlicerProjectionAlignmentView() {
    // The children go with the panel; they must not call back into a half-destroyed panel.
    for (DirectionalButton* pad : {centerDirectionalButton_, upLeftDirectionalButton_, upRightDirectionalButton_,
                                   downLeftDirectionalButton_, downRightDirectionalButton_}) {
        // Both links have to go, since the delegate calls and the action reach the panel by
        // separate routes.
        pad->setDirectionalButtonDelegate(nullptr);
        pad->setTarget(nullptr);
    }
    rotationButton_->setRotationButtonDelegate(nullptr);
    rotationButton_->setTarget(nullptr);
    resetButton_->setTarget(nullptr);
}

// The base class stores the size first because updateFrames reads it back from frame(). Testing
// the knob alone stands for all the controls, which the constructor creates together.
void ImageSlicerProjectionAlignmentView::setFrameSize(Size size) {
    View::setFrameSize(size);
    if (rotationButton_) updateFrames();
}

// In a 300 × 200 panel the knob lands at (70, 20) and the centre pad at (114, 64), inside the
// knob's square. The 77 is a 72-point pad plus a 5-point margin, so the upper right pad starts at
// (223, 123). Nothing is clamped: a panel narrower than 160 gives the knob a negative x.
void ImageSlicerProjectionAlignmentView::updateFrames() {
    const double Wp = frame().size.width, Hp = frame().size.height;
    rotationButton_->setFrame(makeRect((Wp - 160) / 2, (Hp - 160) / 2, 160, 160));
    centerDirectionalButton_->setFrame(makeRect((Wp - 72) / 2, (Hp - 72) / 2, 72, 72));
    upLeftDirectionalButton_->setFrame(makeRect(5, Hp - 77, 72, 72));
    upRightDirectionalButton_->setFrame(makeRect(Wp - 77, Hp - 77, 72, 72));
    downLeftDirectionalButton_->setFrame(makeRect(5, 5, 72, 72));
    downRightDirectionalButton_->setFrame(makeRect(Wp - 77, 5, 72, 72));
    const Size reset = resetButton_->frame().size;
    resetButton_->setFrame(makeRect((Wp - reset.width) / 2, 0, reset.width, reset.height));
}

// ---- the main view

AnchorPointDisplayHost* ImageSlicerProjectionAlignmentView::imageSlicerProjectionDisplayView() const {
    // An empty hostObject_ has two meanings, a host that was never a Qt object or one that has
    // been destroyed; the flag tells them apart.
    if (hostIsObject_ && !hostObject_) return nullptr; // destroyed since it was set
    return imageSlicerProjectionDisplayView_;
}

void ImageSlicerProjectionAlignmentView::setImageSlicerProjectionDisplayView(AnchorPointDisplayHost* view) {
    imageSlicerProjectionDisplayView_ = view;
    // The host interface is not itself a QObject, hence the cross-cast. A host that fails it gets
    // no lifetime tracking and must be unset here before it is destroyed; a null view clears all
    // three fields.
    QObject* object = dynamic_cast<QObject*>(view);
    hostObject_ = object;
    hostIsObject_ = object != nullptr;
}

Overlay* ImageSlicerProjectionAlignmentView::overlay() const {
    AnchorPointDisplayHost* host = imageSlicerProjectionDisplayView();
    return host ? host->anchorPointDisplay() : nullptr;
}

std::shared_ptr<ImageSlicerProjection> ImageSlicerProjectionAlignmentView::projection() const {
    AnchorPointDisplayHost* host = imageSlicerProjectionDisplayView();
    return host ? host->imageSlicerProjection() : nullptr;
}

void ImageSlicerProjectionAlignmentView::requestMainViewDisplay() {
    if (AnchorPointDisplayHost* host = imageSlicerProjectionDisplayView()) host->setNeedsDisplay(true);
}

void ImageSlicerProjectionAlignmentView::beginEdit(const void* control) {
    // The will update calls can come at every step of a press, so the marker lets only the first
    // one through to the delegate. It is set before the delegate is called, so a nested call
    // cannot announce the edit twice.
    if (updatingButton_) return; // later steps of the same edit
    updatingButton_ = control;
    if (alignmentDelegate_) alignmentDelegate_->imageSlicerWillChangeAlignment(projection());
}

void ImageSlicerProjectionAlignmentView::endEdit() {
    // Cleared before the did call, so the delegate already sees no edit in progress and the next
    // press opens a new one.
    updatingButton_ = nullptr;
    if (alignmentDelegate_) alignmentDelegate_->imageSlicerDidChangedAlignment(projection());
}

// ---- Reset

void ImageSlicerProjectionAlignmentView::reset(Control*) {
    // Holding the shared pointer keeps the projection alive through both delegate calls and gives
    // them the same object. The overlay is not involved, so Reset also works while anchor points
    // are off; without a projection both calls receive null.
    const std::shared_ptr<ImageSlicerProjection> prj = projection();
    if (alignmentDelegate_) alignmentDelegate_->imageSlicerWillChangeAlignment(prj);
    if (prj) prj->clearAlignment();
    if (alignmentDelegate_) alignmentDelegate_->imageSlicerDidChangedAlignment(prj);
    requestMainViewDisplay();
}

// ---- pads

std::optional<std::uint64_t> ImageSlicerProjectionAlignmentView::handleForPad(const DirectionalButton* pad) const {
    if (!pad) return std::nullopt;
    if (pad == centerDirectionalButton_) return Overlay::centerControlPoint;
    if (pad == upLeftDirectionalButton_) return Overlay::upLeftControlPoint;
    if (pad == upRightDirectionalButton_) return Overlay::upRightControlPoint;
    if (pad == downLeftDirectionalButton_) return Overlay::bottomLeftControlPoint;
    if (pad == downRightDirectionalButton_) return Overlay::bottomRightControlPoint;
    // An unknown pad yields no handle at all rather than noControlPoint, so the caller leaves the
    // overlay's selection as it was.
    return std::nullopt;
}

void ImageSlicerProjectionAlignmentView::directionalButtonWillUpdate(DirectionalButton* pad) {
    if (const auto handle = handleForPad(pad)) {
        // Each step starts from the handle's current value, so it moves exactly one image pixel.
        if (Overlay* o = overlay()) {
            // Selection comes first because pointForSelectedControlPoint reads whichever handle is
            // selected.
            o->selectControlPoint(*handle);
            pad->setPoint(o->pointForSelectedControlPoint());
        }
    }
    requestMainViewDisplay();
    // Opened before the pad steps its point, so on the first step the delegate's will call still
    // finds the old alignment in the projection.
    beginEdit(pad);
}

void ImageSlicerProjectionAlignmentView::directionalButtonChanged(DirectionalButton* pad) {
    if (Overlay* o = overlay()) {
        if (pad && pad->selected())
            o->updateSelectedControlPointWithPoint(pad->point());
        else
            o->selectControlPoint(Overlay::noControlPoint);
    }
    requestMainViewDisplay();
}

void ImageSlicerProjectionAlignmentView::directionalButtonFinishUpdate(DirectionalButton*) { endEdit(); }

// ---- knob

void ImageSlicerProjectionAlignmentView::rotationButtonWillUpdate(RotationButton* knob) {
    // A foreign knob is ignored completely and opens no edit.
    if (knob != rotationButton_) return;
    Overlay* o = overlay();
    if (o) o->selectControlPoint(Overlay::rotationControlPoint);
    // The angle is read only after the rotation handle is selected, since the overlay answers 0
    // for any other selection.
    knob->setAngle(o ? o->angleForSelectedControlPoint() : 0.0);
    beginEdit(knob);
}

void ImageSlicerProjectionAlignmentView::rotationButtonChanged(RotationButton* knob) {
    if (Overlay* o = overlay(); o && knob) {
        if (knob->selected()) {
            // The overlay ignores a NaN, so the projection still holds its last rotation for the
            // read-back that follows.
            o->updateSelectedControlPointWithAngle(knob->angle());
            // A knob that lost its number takes the rotation back, so later steps start from one.
            if (std::isnan(knob->angle())) knob->setAngle(o->angleForSelectedControlPoint());
        } else {
            o->selectControlPoint(Overlay::noControlPoint);
        }
    }
    requestMainViewDisplay();
}

void ImageSlicerProjectionAlignmentView::rotationButtonFinishUpdate(RotationButton*) { endEdit(); }

} // namespace tonkara
