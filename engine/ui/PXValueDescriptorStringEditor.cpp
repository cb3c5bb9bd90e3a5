// The editors of the string and path descriptors.
#include "engine/PXValue.h"
#include "engine/PXValueDescriptorStringPath.h"
#include "platform/ui/Button.h"
#include "platform/ui/FilePanel.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"
#include "engine/ui/PXDescriptorEditing.h"
#include "engine/ui/PXTextField.h"
#include <QPointer>

namespace plexa {

using platform::makeRect;
using platform::ui::Control;

// Holds the inline text field and, while it is open, the paragraph sheet with its text view. The
// pointers turn null by themselves when Qt deletes the widgets.
struct PXValueDescriptorString::Editor {
    QPointer<Control> textField;
    QPointer<platform::ui::Window> panel;
    QPointer<platform::ui::TextView> textView;
    // Ends the sheet on its parent if it is attached there, hides it and forgets it. The pointers
    // are cleared at once so that showParagraphPanel can open a new sheet before the old one is
    // deleted.
    void closePanel() {
        if (!panel) return;
        platform::ui::Window* sheet = panel.data();
        if (auto* parent = dynamic_cast<platform::ui::Window*>(sheet->parentWidget()); parent && parent->attachedSheet() == sheet)
            parent->endSheet(sheet, 1);
        sheet->orderOut();
        panel.clear();
        textView.clear();
        // Deletion waits for the event loop, because this can run inside the action of the Ok
        // button, which is a child of the sheet.
        sheet->deleteLater();
    }
    // A sheet still open when the state goes is closed without writing its text to the outlet.
    ~Editor() { closePanel(); }
};

Control* PXValueDescriptorString::textField() const { return editor_ ? editor_->textField.data() : nullptr; }
platform::ui::Window* PXValueDescriptorString::advancedPanel() const { return editor_ ? editor_->panel.data() : nullptr; }
platform::ui::TextView* PXValueDescriptorString::textView() const { return editor_ ? editor_->textView.data() : nullptr; }

// Creates the shared state on first use. The path editor calls this too, so that textField() finds
// its field.
void PXValueDescriptorString::rememberField(Control* field) {
    if (!editor_) editor_ = std::make_shared<Editor>();
    editor_->textField = field;
}

namespace {
// The small rounded push buttons of the editors ("...", "Ok").
platform::ui::Button* makeSmallButton(const platform::Rect& frame, const std::string& title) {
    auto* b = new platform::ui::Button(frame, title);
    b->setControlSize(platform::ui::ControlSize::Small);
    b->setButtonType(platform::ui::ButtonType::MomentaryPushIn);
    b->setFont(platform::ui::Font::systemFont(platform::ui::Font::smallSystemFontSize()));
    return b;
}
} // namespace

// A paragraph gets just a "..." button that opens the sheet; other subtypes get a field that is
// edited in place and remembered for later updates.
platform::ui::View* PXValueDescriptorString::viewWithWidth(int width) {
    platform::ui::View* container = editing::makeContainer(width);
    Control* control;
    if (subtype() == std::optional<std::string>(subtypeParagraph)) {
        auto* button = makeSmallButton(makeRect(-5, 0, 42, 22), "...");
        editing::bind(button, this, &PXValueDescriptorString::showParagraphPanel);
        control = button;
    } else {
        auto* field = new PXTextField(makeRect(0, 0, width, 22));
        field->setStringValue(outletText());
        field->setTextFont(textFont());
        editing::bind(field, this, &PXValueDescriptorString::updateString);
        rememberField(field);
        control = field;
    }
    container->addSubview(control);
    control->setEnabled(!editing::isConnected(outlet()));
    return container;
}

void PXValueDescriptorString::updateViewWithValue(platform::ui::View*, const PXRef& value) {
    auto v = as<PXValue>(value);
    if (!v || !v->value().isString()) return;
    // The text view exists only while the sheet is open. At other times there is nothing to
    // refresh, since showParagraphPanel reads the outlet's text when it opens.
    if (subtype() == std::optional<std::string>(subtypeParagraph)) {
        if (auto* tv = textView()) tv->setString(v->value().toString());
    } else if (auto* field = textField()) {
        field->setStringValue(v->value().toString());
    }
}

void PXValueDescriptorString::updateString(Control* sender) {
    if (sender) updateOutletWithValue(PXValue::string(sender->stringValue()));
}

void PXValueDescriptorString::showParagraphPanel(Control* sender) {
    if (!editor_) editor_ = std::make_shared<Editor>();
    if (editor_->panel) return; // modal to its window: one sheet at a time
    platform::ui::Window* main = sender ? sender->window() : nullptr;
    auto* panel = new platform::ui::Window(makeRect(0, 0, 400, 300));
    auto* content = new platform::ui::View(makeRect(0, 0, 200, 200));
    panel->setContentView(content);
    // The text view scrolls by itself (vertically only: it wraps at its width).
    auto* tv = new platform::ui::TextView(makeRect(0, 38, 400, 262));
    tv->setEditable(true);
    tv->setAutoresizingMask(platform::ui::ViewWidthSizable | platform::ui::ViewHeightSizable);
    tv->setString(outletText());
    content->addSubview(tv);
    // Measured after the content view was installed, and not taken from the 200 it was created
    // with. At a width of 400 the button runs from 342 to 392, leaving 8 at the right edge.
    const double w = content->frame().size.width;
    auto* ok = makeSmallButton(makeRect(w - 58, 8, 50, 22), localizedStringForKey("Ok"));
    editing::bind(ok, this, &PXValueDescriptorString::hideParagraphPanel);
    content->addSubview(ok);
    // Remembering the panel is what blocks a second one and lets hideParagraphPanel find the text.
    editor_->panel = panel;
    editor_->textView = tv;
    // Without a window to attach to, the panel opens on its own; closePanel then skips endSheet
    // and just hides it.
    if (main) main->beginSheet(panel);
    else panel->makeKeyAndOrderFront();
}

void PXValueDescriptorString::hideParagraphPanel(Control*) {
    if (!editor_ || !editor_->panel) return;
    // The text is copied first because closePanel clears the text view pointer. The outlet is
    // updated last, so whatever that update sets off finds the sheet already gone.
    const std::string text = editor_->textView ? editor_->textView->string() : std::string();
    editor_->closePanel();
    updateOutletWithValue(PXValue::string(text));
}

// ---- path

platform::ui::View* PXValueDescriptorStringPath::viewWithWidth(int width) {
    platform::ui::View* container = editing::makeContainer(width);
    // Other subtypes get an empty container, with no field or button.
    if (subtype() != std::optional<std::string>(subtypePathDefault)) return container;
    auto* field = new PXTextField(makeRect(0, 0, width - 36, 22));
    field->setStringValue(outletText());
    field->setTextFont(textFont());
    editing::bind(field, this, &PXValueDescriptorStringPath::updateDirectory);
    // Lets openDirectory show the chosen path in the field, and updateViewWithValue refresh it
    // when the outlet changes.
    rememberField(field);
    auto* button = makeSmallButton(makeRect(width - 37, 0, 42, 22), "...");
    editing::bind(button, this, &PXValueDescriptorStringPath::openDirectory);
    container->addSubview(field);
    container->addSubview(button);
    const bool enabled = !editing::isConnected(outlet());
    field->setEnabled(enabled);
    button->setEnabled(enabled);
    return container;
}

void PXValueDescriptorStringPath::updateDirectory(Control* sender) {
    if (sender) updateOutletWithValue(PXValue::string(sender->stringValue()));
}

void PXValueDescriptorStringPath::openDirectory(Control*) {
    platform::ui::OpenPanel panel;
    panel.setCanChooseFiles(canChooseFiles());
    panel.setCanChooseDirectories(canChooseDirectories());
    panel.setCanCreateDirectories(canCreateDirectories());
    // A result of 0 or an empty path leaves both field and outlet as they were.
    if (panel.runModal() == 0 || panel.path().empty()) return;
    const std::string path = panel.path();
    // Setting the text sends no action, so the outlet is updated separately below. That also works
    // when the field has already been deleted and textField() gives null.
    if (auto* field = textField()) field->setStringValue(path);
    updateOutletWithValue(PXValue::string(path));
}

} // namespace plexa
