/*
 * Lays out the batch's two panels with fixed frames and carries values between their controls and
 * the batch's own structures. The options view goes both ways: show() writes a BatchOptions into
 * the controls and options() reads one back, so an option added to one has to be added to the
 * other. The progress panel goes one way: showProgress() takes a complete snapshot from the run
 * and sets the title, the step and both bars from it. Controls are created with new and handed to
 * their parent view; the pointers kept here only refer to them.
 */
#include "app/classes/application/BatchPanels.h"

#include "app/classes/application/ProcessingPanel.h"
#include "app/classes/application/ProgressIndicator.h"
#include "app/classes/view/LogView.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/Slider.h"

#include <cmath>

namespace tonkara {

using namespace platform::ui;
using platform::localizedStringForKey;
using platform::makeRect;

namespace {

// Takes a localization key, not a finished text. The returned pointer refers to a control already
// placed in the parent, so the caller must not delete it.
Button* checkBox(View& parent, double x, double y, double width, const char* key) {
    auto* b = new Button(makeRect(x, y, width, 22), localizedStringForKey(key));
    b->setButtonType(ButtonType::Switch);
    parent.addSubview(b);
    return b;
}

// Unlike checkBox, this shows the text as given, so callers localize it first. An empty text makes
// a line that is filled in later, as the step line of the progress panel is.
ProcessingPanelTitle* label(View& parent, double x, double y, double width, const std::string& text) {
    auto* l = new ProcessingPanelTitle(makeRect(x, y, width, 20));
    l->setStringValue(text);
    parent.addSubview(l);
    return l;
}


// The order of the keys is the meaning of the stored option: show() and options() pass the item's
// index straight through. Inserting or reordering keys therefore changes what an existing option
// value selects.
PopUpButton* popUp(View& parent, double x, double y, double width, const std::vector<std::string>& keys) {
    auto* p = new PopUpButton(makeRect(x, y, width, 24));
    std::vector<std::string> titles;
    for (const std::string& k : keys) titles.push_back(localizedStringForKey(k));
    p->addItemsWithTitles(titles);
    p->selectItemAtIndex(0);
    parent.addSubview(p);
    return p;
}

} // namespace

// A line of dark text, left-aligned: the options view sits on the open panel's light background.
class OptionLabel : public View {
public:
    OptionLabel(const platform::Rect& frame, std::string text) : View(frame), text_(std::move(text)) {}
    void setText(std::string text) {
        text_ = std::move(text);
        setNeedsDisplay(true);
    }
    bool isFlipped() const override { return true; }
    // The text is laid out in the whole bounds rather than in the rectangle passed in, so a
    // partial redraw places it exactly as a full one does.
    void drawRect(const platform::Rect&) override {
        GraphicsContext* ctx = GraphicsContext::current();
        if (!ctx || text_.empty()) return;
        TextAttributes attrs;
        attrs.font = Font::systemFont(Font::systemFontSize());
        attrs.color = Color::gray(0.1);
        attrs.alignment = TextAlignment::Left;
        ctx->drawString(text_, bounds(), attrs);
    }

private:
    std::string text_;
};

BatchOptionsView::BatchOptionsView() : view_(std::make_shared<View>(makeRect(0, 0, 520, 190))) {
    View& v = *view_;
    autoAlign = checkBox(v, 10, 160, 250, "BatchOptionAutoAlign");
    autoStretchHistogram = checkBox(v, 270, 160, 240, "BatchOptionAutoStretch");
    v.addSubview(new OptionLabel(makeRect(14, 130, 322, 20), localizedStringForKey("BatchOptionDelay")));
    shutterReleaseDelay = new Slider(makeRect(340, 130, 130, 22));
    shutterReleaseDelay->setMinValue(0);
    shutterReleaseDelay->setMaxValue(30);
    v.addSubview(shutterReleaseDelay);
    // The "3" only fills the label until show() at the end of the constructor replaces it with the
    // default delay.
    auto* value = new OptionLabel(makeRect(476, 130, 36, 20), "3");
    v.addSubview(value);
    shutterReleaseDelayValue = value;
    // The action captures this and reaches the slider and its label through it, so it is bound to
    // this one object; the class cannot be copied.
    shutterReleaseDelay->setTarget(this);
    shutterReleaseDelay->setAction([this](Control*) {
        // Rounds to whole seconds and writes the result back, so that knob, label and options()
        // agree: a knob left at 12.4 moves to 12, and one at 12.6 moves to 13.
        const int seconds = static_cast<int>(std::lround(shutterReleaseDelay->doubleValue()));
        shutterReleaseDelay->setDoubleValue(seconds);
        shutterReleaseDelayValue->setText(std::to_string(seconds));
    });
    buildProject = checkBox(v, 10, 100, 120, "BatchOptionProject");
    buildTiff = checkBox(v, 140, 100, 80, "BatchOptionTiff");
    tiffResolution = popUp(v, 220, 99, 140, {"Export8Bits", "Export16Bits"});
    tiffCompression = popUp(v, 370, 99, 140,
                            {"ExportCompressionNone", "ExportCompressionLZW", "ExportCompressionPackBits"});
    buildJpeg = checkBox(v, 10, 70, 80, "BatchOptionJpeg");
    jpegCompression = new Slider(makeRect(90, 70, 130, 22));
    // The slider has the range of the option itself, 0 to 1, so show() and options() pass the
    // value on without scaling.
    jpegCompression->setMinValue(0);
    jpegCompression->setMaxValue(1);
    v.addSubview(jpegCompression);
    buildPng = checkBox(v, 240, 70, 80, "BatchOptionPng");
    buildPreview = checkBox(v, 330, 70, 180, "BatchOptionPreview");
    outputDirectory = popUp(v, 10, 38, 260, {"BatchOptionOutputHere", "BatchOptionOutputChosen"});
    overwrite = checkBox(v, 290, 38, 220, "BatchOptionOverwrite");
    // Has to stay last: show() uses every control pointer, and they are null until the lines above
    // have set them.
    show(BatchOptions{});
}

BatchOptionsView::~BatchOptionsView() = default;

// Indexes and slider values go in unchecked, so the caller supplies ones that fit the controls.
// The delay's label is set here explicitly, because its text otherwise changes only in the
// slider's action.
void BatchOptionsView::show(const BatchOptions& o) {
    autoAlign->setState(o.autoAlign ? 1 : 0);
    autoStretchHistogram->setState(o.autoStretchHistogram ? 1 : 0);
    shutterReleaseDelay->setDoubleValue(o.maxShutterReleaseDelay);
    shutterReleaseDelayValue->setText(std::to_string(o.maxShutterReleaseDelay));
    buildProject->setState(o.buildProject ? 1 : 0);
    buildTiff->setState(o.buildTiff ? 1 : 0);
    tiffResolution->selectItemAtIndex(o.tiffResolution);
    tiffCompression->selectItemAtIndex(o.tiffCompression);
    buildJpeg->setState(o.buildJpeg ? 1 : 0);
    jpegCompression->setDoubleValue(o.jpegCompression);
    buildPng->setState(o.buildPng ? 1 : 0);
    buildPreview->setState(o.buildPreview ? 1 : 0);
    outputDirectory->selectItemAtIndex(o.outputDirectory);
    overwrite->setState(o.overwrite ? 1 : 0);
}

// Reads the controls afresh at each call. The delay is rounded here too, so a fractional knob
// position gives whole seconds even if the slider's action has not run. A negative index, meaning
// no selection, becomes 0, the first item; a check box state other than 1 counts as off.
BatchOptions BatchOptionsView::options() const {
    BatchOptions o;
    o.autoAlign = autoAlign->state() == 1;
    o.autoStretchHistogram = autoStretchHistogram->state() == 1;
    o.maxShutterReleaseDelay = static_cast<int>(std::lround(shutterReleaseDelay->doubleValue()));
    o.buildProject = buildProject->state() == 1;
    o.buildTiff = buildTiff->state() == 1;
    o.tiffResolution = std::max(0, tiffResolution->indexOfSelectedItem());
    o.tiffCompression = std::max(0, tiffCompression->indexOfSelectedItem());
    o.buildJpeg = buildJpeg->state() == 1;
    o.jpegCompression = static_cast<float>(jpegCompression->doubleValue());
    o.buildPng = buildPng->state() == 1;
    o.buildPreview = buildPreview->state() == 1;
    o.outputDirectory = std::max(0, outputDirectory->indexOfSelectedItem());
    o.overwrite = overwrite->state() == 1;
    return o;
}

namespace {
// The frames below are worked out from these two. With a height of 400 the log runs from 56 to
// 276, above the buttons that end at 42 and below the set's bar that starts at 292.
constexpr double kWidth = 560, kHeight = 400;
}

BatchProgressPanel::BatchProgressPanel() : SheetPanel(makeRect(0, 0, kWidth, kHeight)) {
    setBackgroundColor(platform::ui::Color::gray(0.16));
    View* content = contentView();
    title_ = label(*content, 20, kHeight - 36, kWidth - 40, localizedStringForKey("BatchProcessing"));
    sets_ = new ProgressIndicator(makeRect(20, kHeight - 56, kWidth - 40, 12));
    sets_->setIndeterminate(false);
    content->addSubview(sets_);
    step_ = label(*content, 20, kHeight - 88, kWidth - 40, {});
    set_ = new ProgressIndicator(makeRect(20, kHeight - 108, kWidth - 40, 12));
    set_->setIndeterminate(false);
    content->addSubview(set_);
    log_ = new LogView(makeRect(20, 56, kWidth - 40, kHeight - 180));
    log_->setBackgroundColor(platform::ui::Color::gray(0.1));
    content->addSubview(log_);
    openFolder_ = new Button(makeRect(20, 14, 200, 28), localizedStringForKey("BatchOpenOutputFolder"));
    content->addSubview(openFolder_);
    button_ = new Button(makeRect(kWidth - 140, 14, 120, 28), localizedStringForKey("Abort"));
    content->addSubview(button_);
}

// Can be called at any moment of a run, since it relies on nothing from the previous report. In
// the indeterminate case the set's range and value are left alone; they are written again with the
// next determinate report.
void BatchProgressPanel::showProgress(const BatchRun::Progress& p) {
    title_->setStringValue(p.title);
    step_->setStringValue(p.step);
    sets_->setIndeterminate(false);
    sets_->setMinValue(0);
    // At least 1, so a batch without sets still gives the bar a range that is not empty. The set's
    // own bar below is treated the same way while its maximum is 0.
    sets_->setMaxValue(std::max(1, p.setsCount));
    sets_->setDoubleValue(p.setsDone);
    set_->setIndeterminate(p.setIndeterminate);
    if (p.setIndeterminate) {
        set_->startAnimation();
    } else {
        set_->stopAnimation();
        set_->setMinValue(0);
        set_->setMaxValue(std::max(1.0, p.setMaximum));
        set_->setDoubleValue(p.setValue);
    }
}

// Changes the title only. What a click does is up to whoever attached the button's action.
void BatchProgressPanel::setRunning(bool running) {
    button_->setTitle(localizedStringForKey(running ? "Abort" : "Close"));
}

std::string BatchProgressPanel::title() const { return title_->stringValue(); }
std::string BatchProgressPanel::stepTitle() const { return step_->stringValue(); }

} // namespace tonkara
