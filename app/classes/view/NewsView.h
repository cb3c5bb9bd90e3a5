#pragma once
// The news panel: a scrolling, read-only text with clickable links over the stack background,
// shown over the main window after an update.
#include "platform/ui/TextView.h"
#include "platform/ui/View.h"
#include <string>

namespace tonkara {

class NewsView : public platform::ui::View {
public:
    explicit NewsView(const platform::Rect& frame = platform::makeRect(0, 0, 560, 480));

    // Shows the rich text (HTML) in white; links show the pointing hand.
    void setText(const std::string& html);
    std::string text() const;
    // The news document of the resources ("NewsHDR.html"); empty when missing or unreadable.
    static std::string newsDocument();

    void drawRect(const platform::Rect& dirty) override;

    platform::ui::TextView* textView = nullptr; // owned (subview); scrolls its text
};

} // namespace tonkara
