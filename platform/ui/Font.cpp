/*
 * Builds fonts by pixel size from the platform's general font or an installed family. The
 * factories share one rounding rule for the QFont but keep the requested size unrounded for
 * pointSize, so the metrics, which come from the QFont, belong to the rounded size.
 */
#include "platform/ui/Font.h"
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

namespace platform::ui {

namespace {
int pixels(double size) {
    // Sizes stay within 1 to 1000 and halves round up: 12.5 gives 13, 0.4 and NaN give 1.
    if (!std::isfinite(size) || size < 1) return 1;
    return int(std::lround(std::min(size, 1000.0)));
}
QFont baseSystemFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }
} // namespace

Font::Font() : Font(systemFont(systemFontSize())) {}

Font Font::systemFont(double size) {
    QFont f = baseSystemFont();
    f.setPixelSize(pixels(size));
    // The platform's general font may itself be bold; boldSystemFont sets the weight afterwards.
    f.setBold(false);
    return Font(f, size);
}

Font Font::boldSystemFont(double size) {
    Font f = systemFont(size);
    f.font_.setBold(true);
    return f;
}

Font Font::named(const std::string& family, double size) {
    const QString name = QString::fromStdString(family);
    if (!QFontDatabase::families().contains(name, Qt::CaseInsensitive)) return systemFont(size);
    QFont f(name);
    f.setPixelSize(pixels(size));
    return Font(f, size);
}

Font Font::scriptFont(double size) {
    static const char* candidates[] = {"URW Chancery L", "Z003", "TeX Gyre Chorus", "Purisa",
                                       "Comic Neue", "Apple Chancery"};
    // The first installed name in list order wins, whatever its case.
    for (const char* c : candidates)
        if (QFontDatabase::families().contains(QString::fromLatin1(c), Qt::CaseInsensitive)) return named(c, size);
    QFont f = baseSystemFont();
    f.setStyleHint(QFont::Cursive);
    f.setItalic(true);
    f.setPixelSize(pixels(size));
    return Font(f, size);
}

double Font::systemFontSizeForControlSize(ControlSize size) {
    switch (size) {
    case ControlSize::Regular: return 13;
    case ControlSize::Small: return 11;
    case ControlSize::Mini: return 9;
    }
    return 13;
}

double Font::lineHeight() const { return QFontMetricsF(font_).height(); }
double Font::ascender() const { return QFontMetricsF(font_).ascent(); }
// Qt reports descent as a positive distance, hence the sign change.
double Font::descender() const { return -QFontMetricsF(font_).descent(); }

} // namespace platform::ui
