/*
 * Puts a QTextEdit child over the whole view and lets it hold the document, the font and the
 * editing state. The view itself stores just the colours and the background flag; their setters
 * save the new value and then run applyPalette(), which pushes all of them to the editor.
 */
#include "platform/ui/TextView.h"
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>

namespace platform::ui {

TextView::TextView(const Rect& frame) : View(frame), edit_(new QTextEdit(this)) {
    edit_->setFrameStyle(0);
    edit_->setGeometry(rect());
    edit_->setReadOnly(true);
    edit_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    edit_->show();
    applyPalette();
}

void TextView::resizeEvent(QResizeEvent* e) {
    View::resizeEvent(e);
    // The editor is no View and sits in no layout, so nothing else resizes it along with its
    // parent.
    edit_->setGeometry(rect());
}

std::string TextView::string() const { return edit_->toPlainText().toStdString(); }
void TextView::setString(const std::string& text) { edit_->setPlainText(QString::fromStdString(text)); }

void TextView::setHTML(const std::string& html) { edit_->setHtml(QString::fromStdString(html)); }

void TextView::appendString(const std::string& text, const Color* color) {
    // A separate cursor writes to the document directly, which works in a read-only editor and
    // needs no move of the visible cursor.
    QTextCursor c(edit_->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat f;
    // The colour becomes part of the text's format, so a later setTextColor() doesn't recolour
    // appended text.
    f.setForeground(QBrush((color ? *color : textColor_).toQColor()));
    c.insertText(QString::fromStdString(text), f);
}

void TextView::setEditable(bool on) {
    edit_->setReadOnly(!on);
    // setReadOnly() picks interaction flags of its own, so these must be set after it. The browser
    // flags keep text selectable and links active while editing is off.
    edit_->setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::TextBrowserInteraction);
}

bool TextView::isEditable() const { return !edit_->isReadOnly(); }
void TextView::setFont(const Font& font) { edit_->setFont(font.qfont()); }
void TextView::setTextColor(const Color& c) { textColor_ = c; applyPalette(); }
void TextView::setBackgroundColor(const Color& c) { background_ = c; applyPalette(); }
void TextView::setDrawsBackground(bool on) { drawsBackground_ = on; applyPalette(); }

void TextView::applyPalette() {
    QPalette p = edit_->palette();
    p.setColor(QPalette::Text, textColor_.toQColor());
    p.setColor(QPalette::Base, drawsBackground_ ? background_.toQColor() : QColor(Qt::transparent));
    edit_->setPalette(p);
    edit_->viewport()->setAutoFillBackground(drawsBackground_);
}

void TextView::scrollToEndOfDocument() {
    // Moving the visible cursor also drops the user's selection.
    edit_->moveCursor(QTextCursor::End);
    if (auto* bar = edit_->verticalScrollBar()) bar->setValue(bar->maximum());
}

} // namespace platform::ui
