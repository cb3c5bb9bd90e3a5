// The property and input panel with one outlet of every descriptor kind: its layout, and each
// editor driven with synthetic input, checking the value written into the unit, the clamping to
// the descriptor's range and the notification naming the unit.
#include "engine/PXColor.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnit.h"
#include "engine/PXValue.h"
#include "engine/PXValueDescriptorColor.h"
#include "engine/PXValueDescriptorNoDisplay.h"
#include "engine/PXValueDescriptorNumber.h"
#include "engine/PXValueDescriptorStringPath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/EventSynthesizer.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/RenderedView.h"
#include "platform/ui/ScriptedPresenter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "engine/ui/NSColorWellCustom.h"
#include "engine/ui/PXCircularSlider.h"
#include "engine/ui/PXPropertyAndInputView.h"
#include "engine/ui/PXTextField.h"
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include "DescriptorTestSupport.h"
#include <gtest/gtest.h>

using namespace plexa;
using platform::makeRect;
using platform::ui::Control;
using platform::ui::View;

namespace {


// Without a descriptor the outlet is left bare and the panel goes by its type: a number still gets
// a field, while a string gets no editor.
std::shared_ptr<PXOutlet> property(const std::string& name, const PXClass& type, const std::string& category,
                                   std::shared_ptr<PXValueDescriptor> d = nullptr) {
    auto o = PXOutlet::outlet(PXOutlet::Property, name, type);
    o->setCategory(category);
    if (d) o->setValueDescriptor(d);
    return o;
}

std::shared_ptr<PXValueDescriptorStringPath> foldersOnly() {
    auto d = PXValueDescriptorStringPath::descriptorPath();
    // Folders stay selectable and may be created; the path test checks all three settings on the
    // open panel.
    d->setCanChooseFiles(false);
    return d;
}

// A unit with one outlet of every descriptor kind, in two categories, plus an input without a
// descriptor, a string without one, a hidden one and an output.
std::shared_ptr<PXUnit> everyKindUnit() {
    auto unit = PXUnit::unit();
    auto level = PXValueDescriptorNumber::descriptorNumberSlider();
    // Gives "Level" a range that differs from the 0 to 1 of "Angle", so clamping is tested at a
    // negative minimum too.
    level->setMinValue(-1);
    level->setMaxValue(1);
    unit->setProperties({
        property("Amount", PXClass::NSNumber(), "B Numbers", PXValueDescriptorNumber::descriptorNumber()),
        property("Count", PXClass::NSNumber(), "B Numbers", PXValueDescriptorNumber::descriptorNumberInteger()),
        property("Level", PXClass::NSNumber(), "B Numbers", level),
        property("Angle", PXClass::NSNumber(), "B Numbers", PXValueDescriptorNumber::descriptorNumberSliderCircular()),
        property("Enabled", PXClass::NSNumber(), "B Numbers", PXValueDescriptorNumber::descriptorNumberBooleanCheckBox()),
        property("Mode", PXClass::NSNumber(), "B Numbers", PXValueDescriptorNumber::descriptorNumberBooleanPopUp()),
        property("Custom", PXClass::NSNumber(), "B Numbers", PXValueDescriptorNumber::descriptorNumberBooleanPopUpCustom()),
        property("Title", PXClass::NSString(), "A Texts", PXValueDescriptorString::descriptorString()),
        property("Notes", PXClass::NSString(), "A Texts", PXValueDescriptorString::descriptorParagraph()),
        property("Folder", PXClass::NSString(), "A Texts", foldersOnly()),
        property("Bare", PXClass::NSString(), "A Texts"),
        property("Hidden", PXClass::NSNumber(), "A Texts", std::make_shared<PXValueDescriptorNoDisplay>()),
        property("Tint", PXClass::NSColor(), "C Colours", PXValueDescriptorColor::descriptorColor()),
        property("Shade", PXClass::NSColor(), "C Colours", PXValueDescriptorColor::descriptorOpaqueColor()),
    });
    // An input in the same category as the numbers, to show that inputs and properties are sorted
    // together.
    auto gain = PXOutlet::outlet(PXOutlet::DurableInput, "Gain", PXClass::NSNumber());
    gain->setCategory("B Numbers");
    unit->setInputs({gain});
    unit->setOutputs({PXOutlet::outlet(PXOutlet::Output, "Result", PXClass::NSNumber())});
    // Only "Notes" and "Custom" start with a value. The other outlets show what an editor does
    // without one: the minimum, the first item or white.
    unit->propertyForKey("Notes")->setValue(PXValue::string("first"));
    unit->propertyForKey("Custom")->setValue(PXValue::make(platform::Value(true)));
    return unit;
}

// -999 stands for a missing value or one that is no number. It lies outside everything the tests
// write, so a comparison fails instead of reading a null.
double number(const PXRef& v) {
    auto n = as<PXValue>(v);
    return n && n->value().isNumber() ? n->value().toDouble() : -999;
}
std::string text(const PXRef& v) {
    auto n = as<PXValue>(v);
    return n ? n->value().toString() : "<none>";
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit = everyKindUnit();
        scroll = new platform::ui::ScrollView(makeRect(0, 0, 415, 600)); // every row in sight
        scroll->setHasVerticalScroller(true);
        // The height of 10 is a placeholder that the panel replaces once it has rows. The width
        // counts: 400 splits into two columns of 200.
        panel = new PXPropertyAndInputView(makeRect(0, 0, 400, 10));
        scroll->setDocumentView(panel);
        window = platform::ui::RenderedView::host(scroll, {415, 600});
        panel->setUnit(unit);
    }
    // The row of the outlet named `name`, or nullptr.
    const PXPropertyAndInputView::RowRecord* row(const std::string& name) {
        // Finds a row through its descriptor's outlet, so a row without a descriptor, such as
        // "Bare", is not found and has to be reached by index. Do not keep the pointer across
        // setUnit() or reloadData(), which rebuild the rows.
        for (auto& r : panel->descriptorList())
            if (r.valueDescriptor && r.valueDescriptor->outlet() && r.valueDescriptor->outlet()->name() == name) return &r;
        return nullptr;
    }
    // The index counts the subviews of the row's view: a slider row has the slider at 0 and its
    // field at 1, the path row its field at 0 and the button at 1. A missing row, a bad index or
    // another type all give nullptr.
    template <class T> T* control(const std::string& name, std::size_t index = 0) {
        auto* r = row(name);
        if (!r || !r->view) return nullptr;
        auto subs = r->view->subviews();
        return index < subs.size() ? dynamic_cast<T*>(subs[index]) : nullptr;
    }
    void type(PXTextField* field, const char* keys, bool end = true) {
        // Selecting everything first makes the keys replace the old text instead of adding to it.
        field->editor()->selectAll();
        QTest::keyClicks(field->editor(), keys);
        // Return ends the editing and makes the field write its value. Leaving it out lets a test
        // look at the text while it is still being typed.
        if (end) QTest::keyClick(field->editor(), Qt::Key_Return);
    }
    // Reads from the unit and not from the editor, so it proves that the value was written. The
    // name must be that of a property or an input.
    PXRef value(const std::string& name) {
        auto o = unit->propertyForKey(name);
        return o ? o->value() : unit->inputForKey(name)->value();
    }

    std::shared_ptr<PXUnit> unit;
    // Raw pointers that the fixture never deletes: the scroll view is hosted in the window, and
    // the panel is the scroll view's document view.
    platform::ui::ScrollView* scroll = nullptr;
    PXPropertyAndInputView* panel = nullptr;
    // Declared after the unit and therefore destroyed before it: the window goes while the fixture
    // still holds the unit.
    std::unique_ptr<platform::ui::Window> window;
    platform::ui::EventSynthesizer events;
};

} // namespace

TEST_F(PanelTest, RowsFollowCategoryThenNameAndSkipOutletsWithoutEditors) {
    std::vector<std::string> order;
    for (auto& o : panel->inputAndPropertyList()) order.push_back(o->name());
    // The unit was given its "B Numbers" first, so this order comes from sorting. "Hidden" and
    // "Bare" are in this list although they get no editor.
    EXPECT_EQ(order, (std::vector<std::string>{"Bare", "Folder", "Hidden", "Notes", "Title", "Amount", "Angle", "Count",
                                               "Custom", "Enabled", "Gain", "Level", "Mode", "Shade", "Tint"}));
    // The input without a descriptor gets a number field; the bare string and the hidden number
    // get no row; the output is never listed.
    ASSERT_TRUE(row("Gain"));
    EXPECT_TRUE(control<PXTextField>("Gain"));
    // The descriptor behind the "Gain" row belongs to the panel's record only; the outlet itself
    // is left without one.
    EXPECT_EQ(unit->inputForKey("Gain")->valueDescriptor(), nullptr);
    EXPECT_FALSE(panel->descriptorList()[0].view); // Bare
    EXPECT_FALSE(panel->descriptorList()[2].view); // Hidden

    // Geometry: the scroller's 15 points are reserved; headers and 28-point rows.
    std::vector<PXPropertyAndInputView::TextBlock*> blocks;
    std::vector<PXPropertyAndInputView::Separator*> lines;
    // Headers, titles and separators are direct subviews of the panel beside the row views, so
    // they are told apart by type.
    for (View* v : panel->subviews()) {
        if (auto* b = dynamic_cast<PXPropertyAndInputView::TextBlock*>(v)) blocks.push_back(b);
        if (auto* s = dynamic_cast<PXPropertyAndInputView::Separator*>(v)) lines.push_back(s);
    }
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0]->text(), "A Texts");
    EXPECT_DOUBLE_EQ(blocks[0]->frame().origin.y, 2 + 4); // 2 below the top, one line centred 4 down
    EXPECT_EQ(lines.size(), 2u); // between the three categories, none before the first
    const platform::Rect folder = row("Folder")->view->frame();
    EXPECT_DOUBLE_EQ(folder.origin.x, 200);
    EXPECT_DOUBLE_EQ(folder.size.width, 200 - 15);
    // 2 points of gap and a header of 28 come first. "Folder" is the top row because "Bare" sorts
    // before it but takes no space.
    EXPECT_DOUBLE_EQ(folder.origin.y, 2 + 28);
    EXPECT_DOUBLE_EQ(row("Notes")->view->frame().origin.y, 2 + 28 + 28);
    EXPECT_DOUBLE_EQ(row("Title")->view->frame().origin.y, 2 + 28 + 28 + 28);
    // 2 + 28 * 4 = 114: the gap, the header and the rows "Folder", "Notes" and "Title". The line
    // sits where the next category's 2-point gap begins.
    EXPECT_DOUBLE_EQ(lines[0]->frame().origin.y, 2 + 28 * 4);
    // 114 for the first category, then its own gap of 2 and a header of 28, which puts the first
    // number row at 144.
    EXPECT_DOUBLE_EQ(row("Amount")->view->frame().origin.y, 2 + 28 * 4 + 2 + 28);
    // Titles are right-aligned in the left column, which starts half a scroller in.
    bool titled = false;
    for (auto* b : blocks)
        if (b->text() == "Folder") {
            titled = true;
            // Half of the scroller's 15 points is 7.5, cut to the whole point 7.
            EXPECT_DOUBLE_EQ(b->frame().origin.x, 7);
            EXPECT_EQ(b->alignment(), platform::ui::TextAlignment::Right);
        }
    EXPECT_TRUE(titled);
    // 15 listed outlets less "Bare" and "Hidden" leave 13 rows: 3 * 30 + 13 * 28 = 454, which fits
    // the 600 points of the scroll view.
    EXPECT_DOUBLE_EQ(panel->frame().size.height, 3 * (2 + 28) + 13 * 28); // three headers, thirteen rows
}

TEST_F(PanelTest, NumberFieldsWriteDecimalsAndNegatives) {
    Posted posted;
    auto* amount = control<PXTextField>("Amount");
    ASSERT_TRUE(amount);
    type(amount, "-1.5");
    EXPECT_EQ(amount->stringValue(), "-1.5");
    EXPECT_EQ(number(value("Amount")), -1.5);
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(posted.unit, unit.get());
    // The sender of the notification is the descriptor that wrote the value; the unit is carried
    // separately.
    EXPECT_EQ(posted.object, unit->propertyForKey("Amount")->valueDescriptor().get());

    // "," reads as the decimal separator; letters never get in.
    type(amount, "2,25x");
    EXPECT_EQ(number(value("Amount")), 2.25);
    EXPECT_EQ(amount->stringValue(), "2.25");

    auto* count = control<PXTextField>("Count");
    // An integer field takes no decimal separator: the comma is dropped and the 5 after it is
    // kept, giving -25. Checking before Return shows that the filter works while typing.
    type(count, "-2,5", false);
    EXPECT_EQ(count->stringValue(), "-25");
    QTest::keyClick(count->editor(), Qt::Key_Return);
    EXPECT_EQ(number(value("Count")), -25);

    auto* gain = control<PXTextField>("Gain");
    type(gain, "0.125");
    EXPECT_EQ(number(unit->inputForKey("Gain")->value()), 0.125);
    // Two for "Amount" and one each for "Count" and "Gain": one notification for each finished
    // entry and none for single keys.
    EXPECT_EQ(posted.count, 4);
}

TEST_F(PanelTest, SlidersSnapClampAndMirrorTheirField) {
    Posted posted;
    auto own = std::dynamic_pointer_cast<PXValueDescriptorNumber>(unit->propertyForKey("Level")->valueDescriptor());
    // The row uses the outlet's own descriptor, not a copy, so the step set below takes effect
    // although the rows are already built.
    ASSERT_EQ(own.get(), row("Level")->valueDescriptor.get());
    own->setStep(0.25);
    auto* slider = control<platform::ui::Slider>("Level", 0);
    auto* field = control<PXTextField>("Level", 1);
    ASSERT_TRUE(slider && field);
    EXPECT_EQ(field->stringValue(), "-1"); // no value: both show the minimum
    EXPECT_DOUBLE_EQ(slider->minValue(), -1);

    // Knob 15 points wide over 86: x = 7.5 + 0.8 * 71 is the value 0.6.
    events.click(*slider, {7.5 + 0.8 * 71, 11});
    // The click lies at 0.8 of the way from -1 to 1, which is 0.6. Between the steps 0.5 and 0.75
    // it is nearer to 0.5, and that is what gets written.
    EXPECT_DOUBLE_EQ(number(value("Level")), 0.5);
    EXPECT_EQ(field->stringValue(), "0.5");
    EXPECT_NEAR(slider->doubleValue(), 0.6, 1e-6); // the slider itself is not snapped
    // Leaves open how many notifications one click on a slider sends; it only has to be at least
    // one.
    EXPECT_GE(posted.count, 1);
    EXPECT_EQ(posted.unit, unit.get());

    // Typed past the maximum: the field is set back to it, the slider follows, 1 is written.
    type(field, "7");
    EXPECT_EQ(field->stringValue(), "1");
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 1);
    EXPECT_DOUBLE_EQ(number(value("Level")), 1);
    // The lower end clamps the same way: -3 becomes -1 in the unit and on the slider.
    type(field, "-3");
    EXPECT_DOUBLE_EQ(number(value("Level")), -1);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), -1);

    // The circular slider: pointing at three o'clock is a quarter turn of 0..1.
    auto* dial = control<PXCircularSlider>("Angle", 0);
    auto* dialField = control<PXTextField>("Angle", 1);
    ASSERT_TRUE(dial && dialField);
    // "Angle" has no value yet, so its field shows the minimum of its range, 0.
    EXPECT_EQ(dialField->stringValue(), "0");
    events.click(*dial, {21, 11});
    // 90 of 360 degrees is 0.25. The small tolerance is there because the value is worked out from
    // an angle.
    EXPECT_NEAR(number(value("Angle")), 0.25, 1e-9);
    EXPECT_EQ(dialField->stringValue(), "0.25");
    type(dialField, "5");
    // 5 is past the maximum of 1, so the field, the unit and the dial have to agree on 1.
    EXPECT_DOUBLE_EQ(number(value("Angle")), 1);
    EXPECT_DOUBLE_EQ(dial->doubleValue(), 1);
}

TEST_F(PanelTest, BooleanEditorsWriteTheirChoice) {
    Posted posted;
    auto* box = control<platform::ui::Button>("Enabled");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->frame(), makeRect(-2, 0, 22, 22));
    events.click(*box, {10, 11});
    EXPECT_EQ(number(value("Enabled")), 1);
    // The pause sets the second click apart from the first, so the box is switched on and then off
    // again, with one notification each time.
    events.pause();
    events.click(*box, {10, 11});
    EXPECT_EQ(number(value("Enabled")), 0);
    EXPECT_EQ(posted.count, 2);

    // Answers menus in place of a user, so it has to exist before the first pop-up is clicked.
    platform::ui::ScriptedPresenter presenter;
    auto* mode = control<platform::ui::PopUpButton>("Mode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->itemTitles(), (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(mode->indexOfSelectedItem(), 0); // no value: the first item
    // The choice is set before the click, because the click is what opens the menu and needs the
    // answer ready.
    presenter.chooseMenuItem("Yes");
    events.pause();
    events.click(*mode, {20, 11});
    // The written value is the index of the item: "No" is 0 and "Yes" is 1.
    EXPECT_EQ(number(value("Mode")), 1);
    presenter.chooseMenuItem("No");
    events.pause();
    events.click(*mode, {20, 11});
    EXPECT_EQ(number(value("Mode")), 0);
    // Two from the check box and two from the pop-up.
    EXPECT_EQ(posted.count, 4);
    EXPECT_EQ(posted.unit, unit.get());

    // Custom texts come from the outlet's name; the value (YES) picks the second item.
    auto* custom = control<platform::ui::PopUpButton>("Custom");
    ASSERT_TRUE(custom);
    // The item titles are the outlet's name with "No" and "Yes" added.
    EXPECT_EQ(custom->itemTitles(), (std::vector<std::string>{"CustomNo", "CustomYes"}));
    EXPECT_EQ(custom->indexOfSelectedItem(), 1);
    presenter.chooseMenuItem("CustomNo");
    events.pause();
    events.click(*custom, {20, 11});
    EXPECT_EQ(number(value("Custom")), 0);

    // A refresh leaves the boolean editors alone.
    panel->refreshFields();
    // Item 0 is the choice made just above; a refresh that rebuilt the starting state would show
    // item 1 again.
    EXPECT_EQ(custom->indexOfSelectedItem(), 0);
}

TEST_F(PanelTest, StringPathAndParagraphEditorsWriteTheirText) {
    Posted posted;
    auto* title = control<PXTextField>("Title");
    ASSERT_TRUE(title);
    // Spaces, digits, dots and a minus sign all get through: the filter of the number fields does
    // not apply to texts.
    type(title, "Sunset 2.0 -1");
    EXPECT_EQ(text(value("Title")), "Sunset 2.0 -1");
    EXPECT_EQ(posted.count, 1);

    // Paragraph sheet: opens with the current text, sends the whole text on Ok.
    auto d = std::dynamic_pointer_cast<PXValueDescriptorString>(row("Notes")->valueDescriptor);
    auto* ellipsis = control<platform::ui::Button>("Notes");
    ASSERT_TRUE(d && ellipsis);
    events.click(*ellipsis, {20, 11});
    // The sheet and its text view are there only after the button has been clicked; the descriptor
    // lets go of the sheet again on OK.
    ASSERT_TRUE(d->advancedPanel());
    ASSERT_TRUE(d->textView());
    EXPECT_EQ(window->attachedSheet(), d->advancedPanel());
    EXPECT_EQ(d->textView()->string(), "first");
    // Changing the text in the sheet writes nothing yet. The notification count of 2 further down
    // would be higher if it did.
    d->textView()->setString("line one\nline two");
    platform::ui::Button* ok = nullptr;
    // Keeps the last button found in the sheet; the title check below makes sure that it is the
    // one meant.
    for (View* v : d->advancedPanel()->contentView()->subviews())
        if (auto* b = dynamic_cast<platform::ui::Button*>(v)) ok = b;
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->title(), "OK");
    events.click(*ok, {25, 11});
    EXPECT_EQ(text(value("Notes")), "line one\nline two");
    EXPECT_EQ(d->advancedPanel(), nullptr);
    EXPECT_EQ(posted.count, 2);

    // Path: the open panel offers folders only; a cancel changes nothing, a choice is written.
    platform::ui::ScriptedPresenter presenter;
    auto* folderField = control<PXTextField>("Folder", 0);
    auto* choose = control<platform::ui::Button>("Folder", 1);
    ASSERT_TRUE(folderField && choose);
    // 185 is the right column's 200 less the scroller's 15. The field gets 149 of it, and the
    // button starts at 148.
    EXPECT_EQ(folderField->frame(), makeRect(0, 0, 185 - 36, 22));
    EXPECT_EQ(choose->frame(), makeRect(185 - 37, 0, 42, 22));
    // 0 stands for cancel and 1, further down, for a confirmed choice. Each answer is set before
    // the click that opens the panel.
    presenter.answerFilePanel(0);
    events.pause();
    events.click(*choose, {20, 11});
    ASSERT_EQ(presenter.filePanels().size(), 1u);
    EXPECT_FALSE(presenter.filePanels()[0].canChooseFiles);
    EXPECT_TRUE(presenter.filePanels()[0].canChooseDirectories);
    EXPECT_TRUE(presenter.filePanels()[0].canCreateDirectories);
    // Still no value at all, not an empty text: a cancelled panel does not write.
    EXPECT_EQ(value("Folder"), nullptr);
    presenter.answerFilePanel(1, {"/srv/photos/hdr"});
    events.pause();
    events.click(*choose, {20, 11});
    EXPECT_EQ(text(value("Folder")), "/srv/photos/hdr");
    EXPECT_EQ(folderField->stringValue(), "/srv/photos/hdr");
    type(folderField, "/tmp/other");
    EXPECT_EQ(text(value("Folder")), "/tmp/other");
    // "Title", "Notes", the chosen folder and the typed one; the cancelled panel adds nothing.
    EXPECT_EQ(posted.count, 4);
    EXPECT_EQ(posted.unit, unit.get());
}

TEST_F(PanelTest, ColourWellsWriteThePickedColour) {
    Posted posted;
    platform::ui::ScriptedPresenter presenter; // no real colour dialog
    auto* tint = control<NSColorWellCustom>("Tint");
    auto* shade = control<NSColorWellCustom>("Shade");
    ASSERT_TRUE(tint && shade);
    EXPECT_EQ(tint->color(), platform::ui::Color::white()); // no value: white
    // Draws the well and reads a pixel inside it, so the painting is checked as well as the stored
    // colour.
    EXPECT_EQ(platform::ui::RenderedView(*tint).colorAt({15, 11}), platform::ui::Color::white());
    // One colour panel serves all wells, which is why a well has to give it up when another takes
    // over, and why the test closes it at the end.
    auto& colours = platform::ui::ColorPanel::shared();

    events.click(*tint, {15, 11});
    EXPECT_TRUE(colours.isVisible());
    // The well of a plain colour descriptor lets the user pick an opacity; the 0.5 below must
    // arrive unchanged.
    EXPECT_TRUE(colours.showsAlpha());
    colours.userPickedColor(platform::ui::Color::rgb(1, 0, 0, 0.5));
    auto c = as<PXColor>(value("Tint"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->red(), 1);
    EXPECT_EQ(c->alpha(), 0.5);
    // Only the pick posts a notification; opening the panel does not.
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(posted.unit, unit.get());

    // The opaque well takes the panel over, hiding opacity; the first well hears no more.
    events.pause();
    events.click(*shade, {15, 11});
    EXPECT_FALSE(colours.showsAlpha());
    EXPECT_FALSE(tint->isActive());
    colours.userPickedColor(platform::ui::Color::rgb(0, 0, 1));
    EXPECT_EQ(as<PXColor>(value("Shade"))->blue(), 1);
    // Still the red of the first pick, so the blue one reached only the well that is active now.
    EXPECT_EQ(as<PXColor>(value("Tint"))->red(), 1);
    EXPECT_EQ(posted.count, 2);
    colours.close();

    // A refresh shows a colour in the well with tag 1; a view without one is left alone.
    unit->propertyForKey("Tint")->setValue(PXColor::color(0, 1, 0));
    // Here the value travels the other way, from the unit into the editor.
    panel->refreshFields();
    EXPECT_EQ(tint->color(), platform::ui::Color::rgb(0, 1, 0));
    View empty(makeRect(0, 0, 10, 10));
    // Black is given on purpose: had the call reached the row's own well, that well would no
    // longer be green.
    row("Tint")->valueDescriptor->updateViewWithValue(&empty, PXColor::color(0, 0, 0));
    EXPECT_EQ(tint->color(), platform::ui::Color::rgb(0, 1, 0));
}

TEST_F(PanelTest, RefreshReloadAndConnectedOutlets) {
    // Written straight to the outlet, past the editor, so the field has to fetch it on refresh.
    unit->propertyForKey("Amount")->setValue(PXValue::number(3.75));
    panel->refreshFields();
    EXPECT_EQ(control<PXTextField>("Amount")->stringValue(), "3.75");

    // Setting the same unit changes nothing; reloading rebuilds every editor.
    auto* before = control<PXTextField>("Amount");
    // Handing over the unit already shown must keep the same editor objects; a rebuild here would
    // throw away what the user is typing.
    panel->setUnit(unit);
    EXPECT_EQ(control<PXTextField>("Amount"), before);
    auto pipe = PXPipeline::pipeline();
    pipe->setDataType(&PXClass::NSNumber());
    // Connects the pipeline to the input after the rows were built; the reload below makes the
    // panel take the connection into account.
    pipe->setOutput(unit->inputForKey("Gain"));
    panel->reloadData();
    // From here on "before" belongs to the old set of editors, so only its address may be
    // compared.
    EXPECT_NE(control<PXTextField>("Amount"), before);
    EXPECT_EQ(control<PXTextField>("Amount")->stringValue(), "3.75");
    // The input fed by a pipeline shows its editor disabled.
    EXPECT_FALSE(control<PXTextField>("Gain")->isEnabled());
    // The field and the Qt editor inside it both have to be off, since keys go to the inner
    // editor.
    EXPECT_FALSE(control<PXTextField>("Gain")->editor()->isEnabled());
    EXPECT_TRUE(control<PXTextField>("Amount")->isEnabled());

    panel->setUnit(nullptr);
    EXPECT_TRUE(panel->subviews().empty());
    EXPECT_TRUE(panel->descriptorList().empty());
}

TEST(PropertyAndInputView, EmptyUnitsTitlesAndTabbing) {
    PXPropertyAndInputView panel(makeRect(0, 0, 300, 50));
    auto empty = PXUnit::unit();
    empty->setOutputs({PXOutlet::outlet(PXOutlet::Output, "Result", PXClass::NSNumber())});
    panel.setUnit(empty);
    // An output alone makes no row, so the height shrinks from 50 to 0 and no header is left
    // behind.
    EXPECT_DOUBLE_EQ(panel.frame().size.height, 0);
    EXPECT_TRUE(panel.subviews().empty());

    // Uncategorised rows start 8 below the top; a two-line title makes a 32-point row.
    auto unit = PXUnit::unit();
    unit->setProperties({
        property("A", PXClass::NSNumber(), ""),
        property("B very long title of this one setting that wraps", PXClass::NSNumber(), "",
                 PXValueDescriptorNumber::descriptorNumberSlider()),
        property("C", PXClass::NSNumber(), ""),
    });
    // Hosted in a real window, which the focus checks at the end need. At 300 points wide, each
    // column gets 150.
    auto host = platform::ui::RenderedView::host(new PXPropertyAndInputView(makeRect(0, 0, 300, 50)), {300, 200});
    auto* shown = dynamic_cast<PXPropertyAndInputView*>(host->contentView()->subviews().at(0));
    ASSERT_TRUE(shown);
    shown->setUnit(unit);
    auto rows = shown->descriptorList();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(rows[0].view->frame().origin.y, 8);
    EXPECT_DOUBLE_EQ(rows[1].view->frame().origin.y, 8 + 28);
    bool twoLines = false;
    // Picks the title block by the start of its text; rfind with position 0 is a test for a
    // prefix.
    for (View* v : shown->subviews())
        if (auto* b = dynamic_cast<PXPropertyAndInputView::TextBlock*>(v); b && b->text().rfind("B very", 0) == 0)
            twoLines = b->lineCount() == 2;
    // Wrapping depends on the font. Stopping here points to the title as the cause, instead of
    // letting the 32-point check below fail without a reason.
    ASSERT_TRUE(twoLines) << "the test title must wrap onto two lines at 150 points";
    // The two-line row takes 32 points instead of 28, so the third row starts at 8 + 28 + 32 = 68.
    EXPECT_DOUBLE_EQ(rows[2].view->frame().origin.y, 8 + 28 + 32);

    // Four controls (field, slider, its field, field): Tab cycles from the last to the first.
    const auto& keys = shown->keyViews();
    // Index 0 is the field of "A", 1 and 2 are the slider and field of the long title, and 3 is
    // the field of "C".
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(shown->nextKeyView(keys[3]), keys[0].data());
    EXPECT_EQ(shown->nextKeyView(keys[1]), keys[2].data());
    host->activateWindow();
    // Qt gives keyboard focus only inside its active window, so without this the hasFocus() checks
    // below could not hold.
    QApplication::setActiveWindow(host.get());
    auto* last = dynamic_cast<PXTextField*>(keys[3].data());
    auto* first = dynamic_cast<PXTextField*>(keys[0].data());
    ASSERT_TRUE(last && first);
    // Focus goes to the inner Qt editor, which receives the keys; the slider further down takes
    // the focus itself.
    last->editor()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(last->editor(), Qt::Key_Tab);
    EXPECT_TRUE(first->editor()->hasFocus());
    QTest::keyClick(first->editor(), Qt::Key_Tab);
    EXPECT_TRUE(keys[1]->hasFocus());
    // Shift-Tab walks the same chain backwards, from the slider to the first field.
    QTest::keyClick(keys[1].data(), Qt::Key_Backtab);
    EXPECT_TRUE(first->editor()->hasFocus());
}

TEST_F(PanelTest, TheShownUnitLinksBackAndFindsOutletsByTag) {
    // A row's tag is its index in display order.
    EXPECT_EQ(unit->propertyAndInputView(), panel);
    auto rows = panel->inputAndPropertyList();
    // Tags count every listed outlet, also those without an editor: tag 0 is "Bare", which has no
    // row view.
    EXPECT_EQ(unit->outletWithTag(0), rows.front());
    EXPECT_EQ(unit->outletWithTag(int(rows.size()) - 1), rows.back());
    // With 15 outlets the valid tags are 0 to 14; the size itself and -1 both answer nullptr.
    EXPECT_EQ(unit->outletWithTag(int(rows.size())), nullptr);
    EXPECT_EQ(unit->outletWithTag(-1), nullptr);
    EXPECT_EQ(unit->outletWithTag(0)->name(), "Bare");

    // Another panel that takes the unit over keeps it when the first one lets go.
    auto second = std::make_unique<PXPropertyAndInputView>(makeRect(0, 0, 300, 10));
    second->setUnit(unit);
    EXPECT_EQ(unit->propertyAndInputView(), second.get());
    // The first panel may clear the unit's link only while that link still points to itself.
    // Clearing it without looking would cut off the second panel.
    panel->setUnit(PXUnit::unit());
    EXPECT_EQ(unit->propertyAndInputView(), second.get());

    second->setUnit(nullptr);
    EXPECT_EQ(unit->propertyAndInputView(), nullptr);
    // Tags belong to the panel's display order, so without a panel no tag leads to an outlet.
    EXPECT_EQ(unit->outletWithTag(0), nullptr);
    second->setUnit(unit);
    // Destroyed while it still shows the unit. The unit lives on, so the panel has to take its
    // link back or the unit would point to freed memory.
    second.reset();
    EXPECT_EQ(unit->propertyAndInputView(), nullptr); // a destroyed panel leaves no link
}
