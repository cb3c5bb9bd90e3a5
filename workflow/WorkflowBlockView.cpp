/*
 * Implements a workflow block: a header with disclosure button, title and close button above
 * optional content and an optional bottom strip. The header's controls are child views that belong
 * to the block, while content and strip are shared with the caller and must be detached before the
 * block is destroyed. What happens to the block is posted through NotificationCenter; clicks and
 * closing also carry its address as a number, which is turned back into a pointer after a check
 * against the set of live blocks. Observers may change or delete the block, so the order of steps
 * around a post matters.
 */
#include "workflow/WorkflowBlockView.h"
#include "workflow/WorkflowDisclosureButton.h"
#include "workflow/WorkflowTitleLabel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Button.h"
#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewAnimation.h"
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <algorithm>
#include <unordered_set>

namespace workflow {

using namespace platform;
using namespace platform::ui;

namespace {

constexpr double kExpandDuration = 0.3;
constexpr double kCloseButtonSide = 14;

// Blocks alive now, so that a number in a user info is only ever turned back into a live block.
std::unordered_set<const WorkflowBlockView*>& liveBlocks() {
    static std::unordered_set<const WorkflowBlockView*> blocks;
    return blocks;
}

// The close picture comes from the application's resources, not the library's; loaded once and
// shared. A picture larger than the button is scaled down, keeping its proportions.
std::shared_ptr<Image> closeImage() {
    // The lambda runs at the first call and its result is kept, even when no picture was found;
    // the button is then given a null image. A 28 x 14 picture becomes 14 x 7.
    static const std::shared_ptr<Image> image = [] {
        auto named = Image::named("Delete");
        if (!named || !named->isValid()) return std::shared_ptr<Image>();
        const Size s = named->size();
        if (s.width <= kCloseButtonSide && s.height <= kCloseButtonSide) return named;
        return std::make_shared<Image>(named->qimage().scaled(int(kCloseButtonSide), int(kCloseButtonSide),
                                                              Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }();
    return image;
}

// Asked for during drawing and not stored, so a changed palette shows at the next redraw.
Color highlightColor() { return Color::fromQColor(QGuiApplication::palette().color(QPalette::Highlight)); }
constexpr Color kGrayColor = Color::gray(0.5);

} // namespace

// Takes origin and width from the frame but not the height. The block starts in state 1, expanded,
// which matches setContentView: it shows the content without looking at the state.
WorkflowBlockView::WorkflowBlockView(const Rect& frame)
    : View(makeRect(frame.origin.x, frame.origin.y, frame.size.width, defaultHeight())) {
    liveBlocks().insert(this);
    const double w = frame.size.width;

    disclosureButton_ = new WorkflowDisclosureButton(makeRect(8, 15, 10, 10));
    disclosureButton_->setState(1);
    disclosureButton_->setTargetAction(this, &WorkflowBlockView::toggleState);
    addSubview(disclosureButton_);

    // 18 is the button's side of 14 plus a margin of 4; the mask makes the left margin the one
    // that gives.
    closeButton_ = new Button(makeRect(w - 18, 14, kCloseButtonSide, kCloseButtonSide));
    closeButton_->setButtonType(ButtonType::MomentaryPushIn);
    closeButton_->setBordered(false);
    closeButton_->setImage(closeImage());
    closeButton_->setAutoresizingMask(ViewMinXMargin);
    closeButton_->setTarget(this);
    closeButton_->setAction([this](Control*) { close(); });
    addSubview(closeButton_);

    // A frame narrower than 50 gives a width of 0, not a negative one. At 200 the label runs from
    // x = 25 to 175, 7 points short of the close button.
    blockNameField_ = new WorkflowTitleLabel(makeRect(25, 14, std::max(0.0, w - 50), 16));
    blockNameField_->setFont(Font::systemFont(Font::smallSystemFontSize()));
    blockNameField_->setControlSize(ControlSize::Small);
    blockNameField_->setTextColor(Color::white());
    addSubview(blockNameField_);
}

WorkflowBlockView::~WorkflowBlockView() {
    // Done first, so that a user info no longer leads to this block while it is being taken apart.
    liveBlocks().erase(this);
    // The shared views must leave before the widget deletes its children.
    for (auto* v : {contentView_.get(), bottomView_.get()})
        if (v && v->superview() == this) v->removeFromSuperview();
    // Gives up the block's shares. A view nobody else holds is deleted here; one that is still
    // held lives on without this block.
    contentView_.reset();
    bottomView_.reset();
}

Value WorkflowBlockView::userInfoForBlock(const WorkflowBlockView* block) {
    Value info = Value::dictionary();
    // A plain number neither owns the block nor keeps it alive, so the receiver has to go through
    // blockFromUserInfo.
    info.set(BlockViewKey, Value(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(block))));
    return info;
}

WorkflowBlockView* WorkflowBlockView::blockFromUserInfo(const Value& userInfo) {
    const Value& v = userInfo[BlockViewKey];
    if (!v.isNumber()) return nullptr;
    auto* block = reinterpret_cast<WorkflowBlockView*>(static_cast<std::uintptr_t>(v.toUInt()));
    // The address is looked up but not followed, so a block deleted in the meantime gives null.
    return liveBlocks().count(block) ? block : nullptr;
}

// ---- title and appearance

void WorkflowBlockView::updateTitle() {
    blockNameField_->setStringValue(title());
    setNeedsDisplay(true);
}

std::string WorkflowBlockView::title() const { return actionNumber_ + " - " + actionName_; }

void WorkflowBlockView::setBlockName(const std::string& name) {
    actionName_ = name;
    updateTitle();
}

void WorkflowBlockView::setBlockNumber(std::uint64_t number) {
    actionNumber_ = std::to_string(number);
    updateTitle();
}

void WorkflowBlockView::setConnectionOver(bool on) {
    connectionOver_ = on;
    setNeedsDisplay(true);
}

void WorkflowBlockView::setConnectionUnder(bool on) {
    connectionUnder_ = on;
    setNeedsDisplay(true);
}

void WorkflowBlockView::replaceBlockNumberByImage(std::shared_ptr<Image> image) {
    image_ = std::move(image);
    setNeedsDisplay(true);
}

Value WorkflowBlockView::valueForKey(const std::string& key) const { return dictio_[key]; }

void WorkflowBlockView::setValueForKey(Value value, const std::string& key) { dictio_.set(key, std::move(value)); }

// ---- content

Rect WorkflowBlockView::refreshContentViewFrame() {
    const double w = frame().size.width - 10;
    // The height of 0 lets toggleState add it to the default height even if an observer has just
    // taken the content away.
    if (!contentView_) return makeRect(4, 30, w, 0);
    // The content decides the height and the block the width. This also works while the content is
    // detached, which is how a collapsed block learns how far to grow.
    const Rect r = makeRect(4, 30, w, contentView_->frame().size.height);
    contentView_->setFrame(r);
    return r;
}

// Null detaches the old content and leaves the height alone. Passing the current view again
// measures it anew: if a panel has grown from 36 to 50, the block goes from 96 to 110.
void WorkflowBlockView::setContentView(std::shared_ptr<View> view) {
    if (view == contentView_) {
        if (!view) return;
    } else {
        // The superview test leaves a view alone that has moved to another parent since.
        if (contentView_ && contentView_->superview() == this) contentView_->removeFromSuperview();
        contentView_ = std::move(view);
    }
    if (!contentView_) return;
    const Rect content = refreshContentViewFrame();
    setFrameSize({frame().size.width, defaultHeight() + content.size.height});
    addSubview(contentView_.get());
    setNeedsDisplay(true);
}

Rect WorkflowBlockView::bottomViewFrameForHeight(double height) const {
    // Keeps the strip's lower edge 38 - 24 = 14 points above the block's. A height of 96 puts its
    // top at 58, a height of 60 at 22.
    return makeRect(10, height - 38, frame().size.width - 20, 24);
}

void WorkflowBlockView::setBottomView(std::shared_ptr<View> view) {
    if (view != bottomView_) {
        if (bottomView_ && bottomView_->superview() == this) bottomView_->removeFromSuperview();
        bottomView_ = std::move(view);
    }
    if (!bottomView_) return;
    // Uses the height the block has at this moment; during collapse and expansion animateTo moves
    // the strip along.
    bottomView_->setFrame(bottomViewFrameForHeight(frame().size.height));
    addSubview(bottomView_.get());
    setNeedsDisplay(true);
}

int WorkflowBlockView::state() const { return disclosureButton_->state(); }

void WorkflowBlockView::post(const char* name) { NotificationCenter::defaultCenter().post(name, this); }

// Block and strip are targets of one animation, so the strip keeps its distance to the lower edge
// throughout. The call returns when the animation is over, and since the block may have been
// deleted by then, the caller must check before touching a member.
void WorkflowBlockView::animateTo(double height) {
    std::vector<ViewAnimation::Target> targets;
    Rect f = frame();
    f.size.height = height;
    targets.push_back({this, f, std::nullopt});
    if (bottomView_) targets.push_back({bottomView_.get(), bottomViewFrameForHeight(height), std::nullopt});
    ViewAnimation animation(std::move(targets), kExpandDuration);
    animation.setAnimationBlockingMode(AnimationBlockingMode::Blocking);
    animation.startAnimation();
}

void WorkflowBlockView::toggleState(Button* sender) {
    if (!contentView_) return;
    // Observers and the frames of a blocking animation run while this runs; stop if one of them
    // deleted the block.
    QPointer<WorkflowBlockView> self(this);
    // A share of its own keeps the content alive if an observer replaces it or deletes the block.
    auto content = contentView_;
    // The button has already changed its state when it calls, so 1 means that the block is to
    // expand now.
    const int s = sender ? sender->state() : state();
    if (s == 1) {
        post(BlockWillExpandNotification);
        if (!self) return;
        const Rect r = refreshContentViewFrame();
        animateTo(defaultHeight() + r.size.height);
        if (!self) return;
        post(BlockDidExpandNotification);
        // If an observer has set other content, setContentView has already shown it, and the old
        // view must not be added on top.
        if (!self || contentView_ != content) return;
        addSubview(content.get());
        setNeedsDisplay(true);
    } else {
        post(BlockWillCollapseNotification);
        if (!self) return;
        // The content leaves before the block shrinks, so it does not lie over the strip moving
        // up. contentView_ keeps it for the next expansion.
        if (content->superview() == this) content->removeFromSuperview();
        animateTo(defaultHeight());
        if (!self) return;
        post(BlockDidCollapseNotification);
    }
}

// ---- selection, clicks, closing

void WorkflowBlockView::setSelected(bool selected) {
    if (selected == selected_) return;
    // Stored before the controller is told, so a controller that calls back with the same value
    // stops at the test above.
    selected_ = selected;
    if (controller_) controller_->setSelected(selected);
    setNeedsDisplay(true);
}

void WorkflowBlockView::mouseDown(const Event&) {
    // Posted on the press, not on the release. The block does not select itself; that is left to
    // whoever observes the click.
    NotificationCenter::defaultCenter().post(BlockClickedNotification, this, userInfoForBlock(this));
}

void WorkflowBlockView::close() {
    // Without a controller the block closes unasked.
    if (controller_ && !controller_->shouldClose()) return;
    // Fetched before the removal, after which superview() no longer gives the container that
    // observers expect as the object.
    View* container = superview();
    removeFromSuperview();
    // Scheduled before posting: an observer may adopt the block again, or delete it outright.
    if (container) releaseWhenOrphaned();
    NotificationCenter::defaultCenter().post(BlockClosedNotification, container, userInfoForBlock(this));
}

// Queued because close() can run from the close button's action, and deleting the block at once
// would destroy that button in the middle of its click. Qt drops the call if the block is
// destroyed first, and a block that has a parent again by then is kept. close() skips this for a
// block without a container, which stays with its owner.
void WorkflowBlockView::releaseWhenOrphaned() {
    QMetaObject::invokeMethod(
        this, [this] { if (!parentWidget()) delete this; }, Qt::QueuedConnection);
}

// ---- drawing

void WorkflowBlockView::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    const double w = bounds().size.width, h = bounds().size.height;
    // Centres of the corner arcs. A 200 x 96 block has them at x = 12.5 and 188.5 and y = 20.5 and
    // 76.5, so with radius 11 the outline spans 1.5 to 199.5 across and 9.5 to 87.5 down. The room
    // above and below is for the notches.
    const double left = 12.5, right = w - 11.5, top = 20.5, bottom = h - 19.5;
    // The middle of the upper and lower notches alike, so that stacked blocks of the same width
    // fit together; 99 for a width of 200.
    const double half = (w - 2) / 2;

    // Every path starts with a move: an arc as the first element would be joined to the origin.
    // 1: the outline, with the notches that meet the neighbours' ones.
    BezierPath outline;
    outline.moveTo({left - 11, top});
    outline.appendArc({left, top}, 11, 180, 270);
    if (connectionOver_)
        for (Point p : {Point{half - 10, 9.5}, Point{half - 5.5, 5.5}, Point{half, 9.5}, Point{half + 5.5, 5.5},
                        Point{half + 10, 9.5}})
            outline.lineTo(p);
    outline.appendArc({right, top}, 11, 270, 360);
    outline.appendArc({right, bottom}, 11, 0, 90);
    // Where blocks overlap by 10, the V of a 96 high block ends at y = 92, while the next block
    // starts at 86 and has its valley at 86 + 9.5 = 95.5. The V thus sits in the valley without
    // crossing its outline.
    if (connectionUnder_)
        for (Point p : {Point{half + 8, h - 8.5}, Point{half, h - 4}, Point{half - 8, h - 8.5}}) outline.lineTo(p);
    outline.appendArc({left, bottom}, 11, 90, 180);
    outline.closePath();
    outline.setLineWidth(1);
    if (selected_) ctx->setStrokeColor(darkMode_ ? Color::darkGray() : highlightColor());
    else ctx->setStrokeColor(darkMode_ ? Color::gray(0.118) : kGrayColor);
    ctx->strokePath(outline);

    // 2: the body.
    BezierPath body;
    body.moveTo({left - 10, top});
    body.appendArc({left, top}, 10, 180, 270);
    body.appendArc({right, top}, 10, 270, 360);
    // The body ends at h - 29, 2.5 points below the band's upper edge. The band is filled
    // afterwards and covers the overlap, so no gap can show between them.
    body.lineTo({w - 1.5, top + (h - 49.5)});
    body.lineTo({2.5, top + (h - 49.5)});
    body.closePath();
    ctx->setFillColor(darkMode_ ? Color::gray(0.08) : Color::white());
    ctx->fillPath(body);

    // 3: the lower band.
    BezierPath band;
    band.moveTo({2.5, h - 31.5});
    band.lineTo({w - 1.5, h - 31.5});
    band.appendArc({right, bottom}, 10, 0, 90);
    if (connectionUnder_)
        for (Point p : {Point{half + 8, h - 10}, Point{half, h - 4}, Point{half - 8, h - 10}}) band.lineTo(p);
    band.appendArc({left, bottom}, 10, 90, 180);
    band.closePath();
    ctx->setFillColor(darkMode_ ? Color::gray(0.07) : Color::gray(0.85));
    ctx->fillPath(band);

    // 4: the separator above the band.
    BezierPath separator = BezierPath::line({2.5, h - 31.5}, {w - 1.5, h - 31.5});
    // Stroked after the band is filled, as the fill would otherwise cover the lower half of the
    // line.
    ctx->setStrokeColor(darkMode_ ? Color::gray(0.12) : kGrayColor);
    ctx->strokePath(separator);

    // 5: the header, casting a soft shadow two points down.
    BezierPath header;
    header.moveTo({2.5, 30.5});
    header.appendArc({left, top}, 10, 180, 270);
    if (connectionOver_)
        for (Point p : {Point{half - 10, 10}, Point{half - 4, 4}, Point{half, 8}, Point{half + 4, 4}, Point{half + 10, 10}})
            header.lineTo(p);
    header.appendArc({right, top}, 10, 270, 360);
    header.lineTo({w - 1.5, 30.5});
    header.closePath();
    // Saving the state keeps the shadow to the header, so the picture drawn next has none.
    ctx->saveGraphicsState();
    // A negative y moves the shadow down on screen, although y grows downwards in the block's own
    // coordinates.
    ctx->setShadow(Shadow{{0, -2}, 1, Color::black().withAlpha(0.4)});
    // Top to bottom on screen.
    Gradient(Color::rgb(0.21, 0.211, 0.21), Color::gray(0.07)).drawInBezierPath(header, -90);
    ctx->setShadow(std::nullopt);
    ctx->restoreGraphicsState();

    // 6: the header picture.
    if (image_ && image_->isValid())
        image_->drawInRect(makeRect(8, 12, 16, 16), {}, CompositingOperation::SourceOver, 1);
}

} // namespace workflow
