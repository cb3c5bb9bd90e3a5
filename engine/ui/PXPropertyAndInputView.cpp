/*
 * Lays out a unit's inputs and properties as rows of title and editor, and moves the keyboard
 * focus between the editors. setUnit clears the old views, links the new unit to the panel, stores
 * the sorted outlets and calls layOut, which adds one row record per outlet in the same order. A
 * row's index therefore fits both lists and is the tag outletForTag takes. The controls met during
 * layout go to buildKeyViewLoop, and eventFilter then handles Tab among them.
 */
#include "engine/ui/PXPropertyAndInputView.h"
#include "engine/PXDebug.h"
#include "engine/PXValueDescriptorNumber.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Scroller.h"
#include "engine/ui/PXTextField.h"
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace plexa {

using platform::makeRect;
using platform::Rect;
using platform::ui::TextAlignment;
using platform::ui::View;

namespace {
// The widget that takes the keyboard focus for a key view (a text field's line editor).
QWidget* keyWidget(View* v) {
    if (auto* field = dynamic_cast<PXTextField*>(v)) return field->editor();
    return v;
}
// Measuring and drawing must both use this padding, or the text would wrap differently from the
// height computed for it. A block 100 points wide lays its text out in 90.
constexpr double lineFragmentPadding = 5;
} // namespace

// ---- text blocks and separators

PXPropertyAndInputView::TextBlock::TextBlock(const Rect& frame, StyledText text) : View(frame), text_(std::move(text)) {}

double PXPropertyAndInputView::TextBlock::fittingHeight() const {
    return heightForText(text_, float(std::max(0.0, frame().size.width - 2 * lineFragmentPadding)));
}

int PXPropertyAndInputView::TextBlock::lineCount() const {
    const double line = text_.attributes.font.lineHeight();
    // Rounds instead of truncating, so a height slightly short of whole lines still counts right:
    // 27.8 over a line height of 14 gives 2. Empty text counts as one line.
    return line > 0 ? std::max(1, int(std::lround(fittingHeight() / line))) : 1;
}

void PXPropertyAndInputView::TextBlock::drawRect(const Rect&) {
    auto* ctx = platform::ui::GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    ctx->drawString(text_.text,
                    makeRect(lineFragmentPadding, 0, std::max(0.0, b.size.width - 2 * lineFragmentPadding), b.size.height),
                    text_.attributes);
}

void PXPropertyAndInputView::Separator::drawRect(const Rect&) {
    auto* ctx = platform::ui::GraphicsContext::current();
    if (!ctx) return;
    ctx->setFillColor(platform::ui::Color::gray(0.7));
    ctx->fillRect(bounds());
}

// ---- panel

PXPropertyAndInputView::PXPropertyAndInputView(const Rect& frame) : View(frame) {}

const PXClass& PXPropertyAndInputView::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXPropertyAndInputView");
    return c;
}

PXPropertyAndInputView::~PXPropertyAndInputView() {
    // Must run while unit_ is still set, since the link is cleared through it.
    unlinkUnit();
    descriptorList_.clear();
    keyViews_.clear();
    unit_.reset();
    inputAndPropertyList_.clear();
    deallocControl("PXPropertyAndInputView", {{"unit", fieldIsSet(unit_)},
                                              {"inputAndPropertyList", !inputAndPropertyList_.empty()},
                                              {"descriptorList", !descriptorList_.empty()}});
}

PXPropertyAndInputView::StyledText PXPropertyAndInputView::formatedTextForString(const std::string& s) {
    StyledText t{s, {}};
    t.attributes.font = platform::ui::Font::named("Helvetica", 12);
    t.attributes.color = platform::ui::Color::black();
    t.attributes.alignment = TextAlignment::Justified;
    t.attributes.lineBreak = platform::ui::LineBreakMode::WordWrap;
    return t;
}

PXPropertyAndInputView::StyledText PXPropertyAndInputView::formatedCategoryForString(const std::string& s) {
    StyledText t{s, {}};
    // "Helvetica Bold" where installed; the bold system font otherwise.
    platform::ui::Font bold = platform::ui::Font::named("Helvetica Bold", 12);
    t.attributes.font = bold.qfont().bold() ? bold : platform::ui::Font::boldSystemFont(12);
    t.attributes.color = platform::ui::Color::black();
    t.attributes.alignment = TextAlignment::Left;
    t.attributes.lineBreak = platform::ui::LineBreakMode::WordWrap;
    return t;
}

float PXPropertyAndInputView::heightForText(const StyledText& text, float width) {
    return float(text.attributes.boundingSize(text.text, {std::max(0.0f, width), 0}).height);
}

std::string PXPropertyAndInputView::localizedStringForKey(const std::string& key) const {
    return plexa::localizedStringForKey(key);
}

float PXPropertyAndInputView::addTitleTextFieldWithText(const StyledText& text, const Rect& frame, TextAlignment alignment) {
    StyledText aligned = text;
    aligned.attributes.alignment = alignment;
    auto* block = new TextBlock(makeRect(frame.origin.x, frame.origin.y, frame.size.width, 10), aligned);
    // The height of 10 above is provisional: fittingHeight depends on the width alone, so the
    // block can be measured first and resized afterwards.
    block->setFrameSize({frame.size.width, std::ceil(block->fittingHeight())});
    addSubview(block);
    // Rows are laid out for 14-point lines: one line gets a 28-point row, centred 4 points down.
    const int n = block->lineCount();
    if (n == 1) {
        block->setFrameOrigin({frame.origin.x, frame.origin.y + 4});
        return 28;
    }
    // Two lines take 2 * 14 + 4 = 32 points, three take 46.
    return float(std::max(n * 14 + 4, 28));
}

PXUnit::OutletList PXPropertyAndInputView::inputAndPropertyList() const {
    PXUnit::OutletList list;
    if (!unit_) return list;
    list = unit_->inputs();
    list.insert(list.end(), unit_->properties().begin(), unit_->properties().end());
    struct Key { std::string category, name; };
    // The localized texts are fetched once per outlet, not at each comparison. An empty category
    // sorts first, and outlets equal in both texts keep their order, inputs before properties.
    std::vector<std::pair<Key, std::shared_ptr<PXOutlet>>> keyed;
    for (auto& o : list) keyed.push_back({{o->localizedCategory(), o->localizedName()}, o});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.category != b.first.category) return a.first.category < b.first.category;
        return a.first.name < b.first.name;
    });
    list.clear();
    for (auto& k : keyed) list.push_back(k.second);
    return list;
}

void PXPropertyAndInputView::unlinkUnit() {
    // The unit may have been linked to another panel since, and that link must stay.
    if (unit_ && unit_->propertyAndInputView() == this) unit_->setPropertyAndInputView(nullptr);
}

std::shared_ptr<PXOutlet> PXPropertyAndInputView::outletForTag(int tag) const {
    if (tag < 0 || std::size_t(tag) >= inputAndPropertyList_.size()) return nullptr;
    return inputAndPropertyList_[std::size_t(tag)];
}

void PXPropertyAndInputView::setUnit(const std::shared_ptr<PXUnit>& unit) {
    if (unit == unit_) return;
    clearSubviews();
    // Has to come before unit_ changes, or the old unit would keep pointing at this panel.
    unlinkUnit();
    if (!unit) {
        unit_.reset();
        inputAndPropertyList_.clear();
        descriptorList_.clear();
        return;
    }
    unit_ = unit;
    unit_->setPropertyAndInputView(this);
    // Reads unit_, so the unit must be set by now. The stored order is what tags refer to until
    // the next setUnit.
    inputAndPropertyList_ = inputAndPropertyList();
    descriptorList_.clear();
    layOut();
}

void PXPropertyAndInputView::reloadData() {
    // setUnit ignores the unit already shown, so the reload passes through nullptr; this copy
    // keeps the unit alive in between.
    std::shared_ptr<PXUnit> keep = unit_;
    setUnit(nullptr);
    setUnit(keep);
}

void PXPropertyAndInputView::refreshFields() {
    for (auto& row : descriptorList_) {
        // The view also reads as null once its widget has been deleted.
        if (!row.valueDescriptor || !row.view) continue;
        PXOutlet* o = row.valueDescriptor->outlet();
        row.valueDescriptor->updateViewWithValue(row.view.data(), o ? o->value() : nullptr);
    }
}

void PXPropertyAndInputView::clearSubviews() {
    // The panel stays the event filter of the old controls until they are deleted; with the list
    // empty, a Tab there gets the default handling.
    keyViews_.clear();
    for (View* v : subviews()) {
        // Deletion waits for the event loop, so the old view is detached and hidden now to keep it
        // from showing among the new rows.
        v->removeFromSuperview();
        v->hide();
        v->deleteLater(); // an editor may be the sender of the action that led here
    }
}

void PXPropertyAndInputView::layOut() {
    const double wp = frame().size.width;
    const int half = int(wp * 0.5);
    // Stays 0 unless the panel is the document of a scroll view, two levels up, that has a
    // vertical scroller.
    int sw = 0;
    if (View* clip = superview())
        if (auto* scroll = dynamic_cast<platform::ui::ScrollView*>(clip->superview()))
            if (auto* scroller = scroll->verticalScroller()) sw = int(scroller->frame().size.width);
    // With a panel 300 wide and a scroller of 16, half is 150 and cw 134: titles run from 8 to 142
    // and editors from 150 to 284, leaving 16 for the scroller.
    const int cw = half - sw;
    const double titleX = sw / 2;

    float y = 0;
    std::optional<std::string> previousCategory;
    std::vector<View*> keys;
    std::size_t row = 0;
    for (const auto& o : inputAndPropertyList_) {
        // Added before anything is known about the editor, so that an outlet without one still has
        // a record and the indexes stay in step with inputAndPropertyList_.
        descriptorList_.push_back({});
        RowRecord& record = descriptorList_.back();
        std::shared_ptr<PXValueDescriptor> d = o->valueDescriptor();
        // A number outlet without a descriptor gets one here, and the row record holds on to it.
        if (!d && o->dataType() == &PXClass::NSNumber()) {
            d = PXValueDescriptorNumber::descriptorNumber();
            d->setOutlet(o.get());
        }
        record.valueDescriptor = d;

        const std::string& category = o->category();
        if (!category.empty() && category != previousCategory) {
            // A header at the very top gets no line above it.
            if (previousCategory || row != 0) addSubview(new Separator(makeRect(0, y, wp, 1)));
            previousCategory = category;
            std::string title = o->localizedCategory();
            // An unchanged text is taken to mean that the outlet has no translation of its own, so
            // the engine's table is tried. The row's name below is treated the same way.
            if (title == category) title = localizedStringForKey(category);
            y += 2 + addTitleTextFieldWithText(formatedCategoryForString(title), makeRect(0, y + 2, wp, 24), TextAlignment::Left);
        } else if (category.empty() && row == 0) {
            y += 8;
        }

        std::string name = o->localizedName();
        if (name == o->name()) name = localizedStringForKey(o->name());
        View* v = d ? d->viewWithWidth(cw) : nullptr;
        float rowHeight = 0;
        // Without an editor the row gets no title and no height, though it still counts as a row.
        if (v) {
            // The direct subviews of the editor's container enter the tab order, row after row.
            for (View* sub : v->subviews()) keys.push_back(sub);
            record.view = v;
            const float t = addTitleTextFieldWithText(formatedTextForString(name), makeRect(titleX, y, cw, 24), TextAlignment::Right);
            const double h = v->frame().size.height;
            v->setFrame(makeRect(half, y, cw, h));
            addSubview(v);
            // A one-line title (28) beside an editor 22 high (26) gives a row of 28; an editor 40
            // high gives 44.
            rowHeight = std::max(t, float(int(h + 4)));
        }
        y += rowHeight;
        ++row;
    }
    buildKeyViewLoop(keys);
    setFrameSize({wp, y});
}

void PXPropertyAndInputView::buildKeyViewLoop(const std::vector<View*>& views) {
    keyViews_.assign(views.begin(), views.end());
    for (View* v : views) {
        QWidget* w = keyWidget(v);
        // A control that refuses focus would break the loop, so it is made focusable.
        if (w->focusPolicy() == Qt::NoFocus) w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(this);
    }
}

View* PXPropertyAndInputView::nextKeyView(const View* view) const {
    for (std::size_t i = 0; i < keyViews_.size(); ++i) {
        if (keyViews_[i] != view) continue;
        if (i + 1 < keyViews_.size()) return keyViews_[i + 1];
        // A lone control has no next one, so it answers nullptr like a view outside the loop.
        return keyViews_.size() >= 2 ? keyViews_.front().data() : nullptr;
    }
    return nullptr;
}

bool PXPropertyAndInputView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return View::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
    // Shift+Tab may arrive as Key_Backtab or as Key_Tab with the Shift modifier, so both are
    // accepted.
    const bool backward = key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if (!forward && !backward) return View::eventFilter(watched, event);
    const std::size_t n = keyViews_.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Key events of a text field arrive at its line editor, so the comparison goes through
        // keyWidget. Entries whose view was deleted are skipped.
        if (!keyViews_[i] || keyWidget(keyViews_[i]) != watched) continue;
        // With a single control the key is consumed and the focus stays where it is.
        if (n < 2) return true;
        // Adding n - 1 steps back without going below zero in unsigned arithmetic: with three
        // controls, backward from 0 gives 2 and forward from 2 gives 0.
        const std::size_t j = forward ? (i + 1) % n : (i + n - 1) % n;
        if (keyViews_[j]) keyWidget(keyViews_[j])->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return View::eventFilter(watched, event);
}

} // namespace plexa
