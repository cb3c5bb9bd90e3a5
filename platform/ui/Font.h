#pragma once
// Fonts at sizes in points; one point is one pixel on screen.
#include <QFont>
#include <string>

namespace platform::ui {

enum class ControlSize { Regular, Small, Mini };

class Font {
public:
    // The system font; `size` in points (rounded to whole pixels).
    static Font systemFont(double size);
    static Font boldSystemFont(double size);
    // A named family; falls back to the system font when the family is not installed.
    static Font named(const std::string& family, double size);
    // An installed script-style (calligraphic) font, else the system font in italics.
    static Font scriptFont(double size);

    static double systemFontSize() { return 13; }
    static double smallSystemFontSize() { return 11; }
    static double labelFontSize() { return 10; }
    static double systemFontSizeForControlSize(ControlSize size);

    double pointSize() const { return size_; }
    // Line height, ascender and descender (descender is negative, as the platform gives it).
    double lineHeight() const;
    double ascender() const;
    double descender() const;
    const QFont& qfont() const { return font_; }

    Font(); // the system font at the system size
private:
    Font(QFont f, double size) : font_(std::move(f)), size_(size) {}
    QFont font_;
    double size_ = 13;
};

} // namespace platform::ui
