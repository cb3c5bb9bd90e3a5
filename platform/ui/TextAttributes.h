#pragma once
// How a string is drawn: font, colour, alignment and line breaking, and its measured size.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include <string>

class QTextOption;

namespace platform::ui {

enum class TextAlignment { Natural, Left, Center, Right, Justified };
enum class LineBreakMode { WordWrap, CharWrap, Clipping, TruncateHead, TruncateTail, TruncateMiddle };

struct TextAttributes {
    Font font = Font::systemFont(Font::systemFontSize());
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreak = LineBreakMode::WordWrap;

    // Size of the laid-out text (line-fragment-origin layout): wrapped to `maxSize.width` when it
    // is positive and the mode wraps; truncating modes lay out one line. Empty text: height of one line.
    Size boundingSize(const std::string& text, Size maxSize = {}) const;
    // The text on one line, unwrapped.
    Size sizeOf(const std::string& text) const { return boundingSize(text, {}); }
    bool wraps() const { return lineBreak == LineBreakMode::WordWrap || lineBreak == LineBreakMode::CharWrap; }
};

} // namespace platform::ui
