/*
 * Shows an HTML text, read-only, over a background picture with a faint border. newsDocument reads
 * the bundled text and setText displays it; neither calls the other.
 */
#include "app/classes/view/NewsView.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include <QTextCursor>
#include <QTextEdit>
#include <fstream>
#include <sstream>

namespace tonkara {

using namespace platform;
using namespace platform::ui;

NewsView::NewsView(const Rect& frame) : View(frame) {
    // The text view scrolls its own text.
    textView = new TextView(makeRect(12, 12, frame.size.width - 24, frame.size.height - 24));
    textView->setAutoresizingMask(ViewWidthSizable | ViewHeightSizable);
    textView->setEditable(false);
    textView->setDrawsBackground(false);
    textView->setTextColor(Color::white());
    addSubview(textView);
}

void NewsView::setText(const std::string& html) {
    // The HTML goes in first, since the colour is merged into the text present at that moment.
    // Merging changes the foreground alone and keeps fonts and sizes.
    textView->setHTML(html);
    // White over the whole text, whatever colours the document gives.
    QTextCursor all(textView->editor()->document());
    all.select(QTextCursor::Document);
    QTextCharFormat white;
    white.setForeground(Color::white().toQColor());
    all.mergeCharFormat(white);
}

std::string NewsView::text() const { return textView->string(); }

std::string NewsView::newsDocument() {
    const std::string path = Bundle::main().pathForResource("NewsHDR", "html");
    // A missing resource, a file that won't open and an empty file all give an empty string, so a
    // caller can't tell them apart.
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void NewsView::drawRect(const Rect&) {
    auto* ctx = GraphicsContext::current();
    if (!ctx) return;
    // Without a valid picture the border is still drawn.
    if (auto bg = Image::named("stack_background"); bg && bg->isValid())
        ctx->drawImage(*bg, bounds(), {}, CompositingOperation::SourceOver, 1);
    ctx->setStrokeColor(Color::white().withAlpha(0.1));
    ctx->strokeRect(bounds(), 3);
}

} // namespace tonkara
