/*
 * Wraps a QLineEdit child and keeps the Control's string value in step with the editor's text.
 * Text and numbers set by code pass through setStringValue; typed text comes back through Qt's
 * signals. textChanged updates the base value, textEdited also calls the observer, and
 * editingFinished sends the action. Numbers are written and read by two static functions that do
 * not depend on the locale.
 */
#include "engine/ui/PXTextField.h"
#include <QLineEdit>
#include <QString>
#include <charconv>
#include <cmath>

namespace plexa {

PXTextField::PXTextField(const platform::Rect& frame) : Control(frame), edit_(new QLineEdit(this)) {
    edit_->setGeometry(rect());
    edit_->show();
    setFocusProxy(edit_);
    // The editor's own text is read each time: a change made by an observer runs inside the
    // signals of the typed change, whose argument is then out of date.
    QObject::connect(edit_, &QLineEdit::textChanged, edit_,
                     [this](const QString&) { Control::setStringValue(edit_->text().toStdString()); });
    QObject::connect(edit_, &QLineEdit::textEdited, edit_, [this](const QString&) {
        Control::setStringValue(edit_->text().toStdString());
        if (observer_) {
            // Called through a copy: the observer may replace or clear observer_ while it runs,
            // which would destroy the function being executed.
            auto fn = observer_;
            fn(this);
        }
    });
    QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] {
        if (isEnabled()) sendAction();
    });
}

void PXTextField::resizeEvent(QResizeEvent* e) {
    Control::resizeEvent(e);
    edit_->setGeometry(rect());
}

void PXTextField::setStringValue(const std::string& s) {
    Control::setStringValue(s);
    const QString q = QString::fromStdString(s);
    // Equal text is not set again, because setText moves the cursor to the end and clears the undo
    // history.
    if (edit_->text() != q) edit_->setText(q);
}

std::string PXTextField::textForNumber(double v) {
    if (std::isnan(v)) v = 0;
    if (v == 0) v = 0; // no "-0"
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

void PXTextField::setDoubleValue(double v) { setStringValue(textForNumber(v)); }

double PXTextField::numberForText(const std::string& text) {
    // Digits of any script become ASCII digits; "," reads as the decimal separator.
    std::string ascii;
    for (QChar c : QString::fromStdString(text).trimmed()) {
        if (c.isDigit()) ascii += char('0' + c.digitValue());
        else if (c == u',' || c == u'.') ascii += '.';
        else if (c == u'-' || c == u'+') ascii += char(c.unicode());
        else break;
    }
    // from_chars accepts no leading plus, so it is skipped. Parsing stops at the first character
    // that does not fit: "1,5" has become "1.5" and gives 1.5, while "1.2.3" gives 1.2.
    std::size_t start = !ascii.empty() && ascii[0] == '+' ? 1 : 0;
    double v = 0;
    auto r = std::from_chars(ascii.data() + start, ascii.data() + ascii.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

double PXTextField::numberValue() const { return numberForText(edit_->text().toStdString()); }

void PXTextField::setEnabled(bool enabled) {
    Control::setEnabled(enabled);
    edit_->setEnabled(enabled);
}

void PXTextField::setTextFont(const platform::ui::Font& font) {
    setFont(font);
    edit_->setFont(font.qfont());
}

} // namespace plexa
