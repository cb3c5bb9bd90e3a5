#pragma once
// A text view over Qt's text editor, filling the view: plain or rich (HTML) text, editable or not,
// with font, colours and scrolling to the end.
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/View.h"
#include <string>

class QTextEdit;

namespace platform::ui {

class TextView : public View {
public:
    explicit TextView(const Rect& frame = {});

    std::string string() const;
    void setString(const std::string& text);
    // Rich text; links are clickable and show the pointing hand.
    void setHTML(const std::string& html);
    // Appends text in the given colour (the text colour when none) at the end.
    void appendString(const std::string& text, const Color* color = nullptr);
    void setEditable(bool on);
    bool isEditable() const;
    void setFont(const Font& font);
    void setTextColor(const Color& color);
    void setBackgroundColor(const Color& color);
    void setDrawsBackground(bool on);
    void scrollToEndOfDocument();
    QTextEdit* editor() const { return edit_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QTextEdit* edit_;
    Color textColor_ = Color::black();
    Color background_ = Color::white();
    bool drawsBackground_ = true;
    void applyPalette();
};

} // namespace platform::ui
