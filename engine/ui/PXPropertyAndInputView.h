#pragma once
// PXPropertyAndInputView: a form of one unit's inputs and properties. Each row has a right-aligned
// title on the left and the outlet's editor, built by its value descriptor, on the right; rows are
// grouped under bold category headers separated by thin lines. Meant as the document view of a
// scroll view: it leaves room for that scroll view's vertical scroller and sets its own height to
// fit its rows. Edits reach the unit through the descriptors, which post
// "PXPropertyAndInputViewDidUpdateUnit"; the panel posts nothing. Flipped: y grows downward.
// The unit shown links back to the panel (not owned; cleared when the panel shows another unit or
// is destroyed), and asks it for outlets by tag: a row's tag is its index in display order.
#include "engine/PXUnit.h"
#include "engine/PXValueDescriptor.h"
#include "platform/ui/TextAttributes.h"
#include "platform/ui/View.h"
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

namespace plexa {

class PXPropertyAndInputView : public platform::ui::View, public PXObject, public PXUnitPanel {
public:
    // One row: the descriptor used for it (none when the outlet has none and none is made) and
    // its editor view (none when the descriptor builds none).
    struct RowRecord {
        std::shared_ptr<PXValueDescriptor> valueDescriptor;
        QPointer<platform::ui::View> view;
    };
    // A text with its style.
    struct StyledText {
        std::string text;
        platform::ui::TextAttributes attributes;
    };
    // A block of text shown in the panel (row titles and category headers), sized to its text.
    class TextBlock : public platform::ui::View {
    public:
        TextBlock(const platform::Rect& frame, StyledText text);
        const std::string& text() const { return text_.text; }
        platform::ui::TextAlignment alignment() const { return text_.attributes.alignment; }
        // Height of the laid-out text for the block's width (a line fragment padding of 5 points
        // on either side), and the number of lines it takes.
        double fittingHeight() const;
        int lineCount() const;
        bool isFlipped() const override { return true; }
        void drawRect(const platform::Rect& dirty) override;
    private:
        StyledText text_;
    };
    // The thin line between categories.
    class Separator : public platform::ui::View {
    public:
        using View::View;
        void drawRect(const platform::Rect& dirty) override;
    };

    explicit PXPropertyAndInputView(const platform::Rect& frame = {});
    ~PXPropertyAndInputView() override;
    bool isFlipped() const override { return true; }
    const PXClass& objectClass() const override { return staticClass(); }
    static const PXClass& staticClass();

    // The outlet of the row with index `tag` in display order (inputAndPropertyList), or nullptr.
    std::shared_ptr<PXOutlet> outletForTag(int tag) const override;

    // Shows `unit` (nullptr empties the panel, keeping its frame); the unit already shown changes nothing.
    void setUnit(const std::shared_ptr<PXUnit>& unit);
    std::shared_ptr<PXUnit> unit() const { return unit_; }
    // Lays the current unit out again (every editor is rebuilt).
    void reloadData();
    // Shows each row's current outlet value in its editor.
    void refreshFields();

    // The shown unit's inputs then properties, sorted by localized category, then localized name.
    PXUnit::OutletList inputAndPropertyList() const;
    const std::vector<RowRecord>& descriptorList() const { return descriptorList_; }

    static StyledText formatedTextForString(const std::string& s);
    static StyledText formatedCategoryForString(const std::string& s);
    // Adds a text block at `frame` and answers the height the row or header gives it (28 for one line).
    float addTitleTextFieldWithText(const StyledText& text, const platform::Rect& frame,
                                    platform::ui::TextAlignment alignment);
    // Height of the text laid out at `width`.
    static float heightForText(const StyledText& text, float width);
    // The text for `key` in the engine's "Localizable" table, else the key.
    std::string localizedStringForKey(const std::string& key) const;

    // The editor controls in tab order; Tab moves to the next and from the last back to the first.
    const std::vector<QPointer<platform::ui::View>>& keyViews() const { return keyViews_; }
    // The control Tab leads to from `view` (nullptr when `view` is not in the loop).
    platform::ui::View* nextKeyView(const platform::ui::View* view) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void clearSubviews();
    void buildKeyViewLoop(const std::vector<platform::ui::View*>& views);
    // Clears the shown unit's link when it names this panel.
    void unlinkUnit();

    std::shared_ptr<PXUnit> unit_;
    PXUnit::OutletList inputAndPropertyList_;
    std::vector<RowRecord> descriptorList_;
    std::vector<QPointer<platform::ui::View>> keyViews_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
