#pragma once
// A help note pinned over a part of the main window: a paper picture, a blue card with a short
// help text, a paper clip over the card's top edge and a small close button. Closing asks the
// delegate; without one the note takes itself out of its superview (its holder then owns it).
#include "app/classes/view/StickyViewDelegate.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextAttributes.h"
#include "platform/ui/View.h"
#include <memory>
#include <string>

namespace platform::ui {
class Image;
}

namespace tonkara {

class StickyView : public platform::ui::View {
public:
    // The note's text in its handwriting style.
    struct StyledText {
        std::string string;
        platform::ui::TextAttributes attributes;
    };

    explicit StickyView(const platform::Rect& frame = {});

    // The text (empty when `text` is empty) in the handwriting style; redraws at once.
    void setText(const std::string& text);
    std::string text() const { return attrText_.string; }
    const StyledText& attributedText() const { return attrText_; }

    StickyViewDelegate* delegate() const { return delegate_; }
    void setDelegate(StickyViewDelegate* d) { delegate_ = d; } // not owned
    platform::ui::Button* closeButton() const { return closeButton_; }

    // The close button's action: asks the delegate, hides the note when it agrees.
    void close(platform::ui::Control* sender);
    // The note drawn off-screen in its handwriting style with the magnet picture.
    std::shared_ptr<platform::ui::Image> image() const;

    void drawRect(const platform::Rect& dirty) override;
    void drawPostWithFrame(const platform::Rect& r);
    bool acceptsFirstResponder() const override { return true; }

    // The handwriting style: "Mistral" 18 when installed, else "Lucida Handwriting" 12, else the
    // system font 12; justified, black.
    static platform::ui::TextAttributes handwritingAttributes();
    // The magnet picture shared by all notes (empty when the resource is missing).
    static std::shared_ptr<platform::ui::Image> magnetImage();

private:
    StyledText attrText_;
    platform::ui::Button* closeButton_ = nullptr;
    StickyViewDelegate* delegate_ = nullptr;
};

} // namespace tonkara
