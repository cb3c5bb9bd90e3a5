/*
 * Measures text with Qt's font metrics and rounds the extents of non-empty text up to whole units.
 * Text wraps only in a wrapping mode with a positive, finite width; otherwise it is laid out in a
 * practically unlimited rectangle.
 */
#include "platform/ui/TextAttributes.h"
#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace platform::ui {

Size TextAttributes::boundingSize(const std::string& text, Size maxSize) const {
    QFontMetricsF fm(font.qfont());
    const QString s = QString::fromStdString(text);
    if (s.isEmpty()) return {0, fm.height()};
    if (wraps() && maxSize.width > 0 && std::isfinite(maxSize.width)) {
        int flags = Qt::AlignLeft | Qt::AlignTop |
                    (lineBreak == LineBreakMode::CharWrap ? Qt::TextWrapAnywhere : Qt::TextWordWrap);
        QRectF r = fm.boundingRect(QRectF(0, 0, maxSize.width, 1e6), flags, s);
        return {std::ceil(r.width()), std::ceil(r.height())};
    }
    QRectF r = fm.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop, s);
    double w = std::ceil(r.width());
    // Text 180 wide with a limit of 100 reports 100, while the default limit of 0 leaves 180.
    if (!wraps() && maxSize.width > 0) w = std::min(w, maxSize.width);
    return {w, std::ceil(r.height())};
}

} // namespace platform::ui
