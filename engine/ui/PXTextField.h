#pragma once
// A one-line text field: it never wraps and scrolls its text horizontally. Its action is sent
// when an edit ends (Return, or the field losing focus after a change); an observer hears of
// every change the user types, as the platform's text-did-change notification tells.
#include "platform/ui/Control.h"
#include <functional>
#include <string>

class QLineEdit;

namespace plexa {

class PXTextField : public platform::ui::Control {
public:
    using TextObserver = std::function<void(PXTextField* field)>;
    explicit PXTextField(const platform::Rect& frame = {});

    // Shows `s` (no observer is told).
    void setStringValue(const std::string& s) override;
    // Shows the shortest text that reads back as `v`.
    void setDoubleValue(double v) override;
    // The number the text reads as: an optional minus, digits (any script's decimal digits) and
    // "." or "," as the decimal separator; 0 when the text starts with no number.
    double numberValue() const;
    void setEnabled(bool enabled) override;
    void setTextFont(const platform::ui::Font& font);
    // Called after each change typed by the user (nullptr stops the observation).
    void setTextDidChange(TextObserver observer) { observer_ = std::move(observer); }
    bool hasTextObserver() const { return static_cast<bool>(observer_); }
    QLineEdit* editor() const { return edit_; }

    // Text form of a number as the fields show it ("0.5", "1", "-3.25").
    static std::string textForNumber(double v);
    // The number `text` reads as (see numberValue).
    static double numberForText(const std::string& text);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QLineEdit* edit_;
    TextObserver observer_;
};

} // namespace plexa
