/*
 * Holds four doubles that are built, blended and compared without any range check; they are
 * clamped only when toQColor() hands them to Qt. The named colours are fixed values made by rgb()
 * and gray(), while withAlpha() and blended() return a new colour and leave the original
 * unchanged.
 */
#pragma once
// A colour in calibrated RGB with opacity, components in 0..1.
#include <QColor>
#include <algorithm>
#include <cmath>

namespace platform::ui {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;

    static constexpr Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    // A grey level (red = green = blue = white).
    static constexpr Color gray(double white, double a = 1) { return {white, white, white, a}; }
    static constexpr Color black() { return gray(0); }
    static constexpr Color white() { return gray(1); }
    static constexpr Color clear() { return gray(0, 0); }
    static constexpr Color darkGray() { return gray(1.0 / 3.0); }
    static constexpr Color lightGray() { return gray(2.0 / 3.0); }
    static constexpr Color greenColor() { return rgb(0, 1, 0); }
    static constexpr Color redColor() { return rgb(1, 0, 0); }
    static constexpr Color blueColor() { return rgb(0, 0, 1); }
    static constexpr Color yellowColor() { return rgb(1, 1, 0); }
    // The platform's window background.
    static constexpr Color windowBackground() { return gray(236.0 / 255.0); }

    constexpr Color withAlpha(double a) const { return {red, green, blue, a}; }
    // Component-wise blend: fraction 0 gives *this, 1 gives `other`.
    constexpr Color blended(double fraction, const Color& other) const {
        // A fraction outside 0..1 extrapolates: from black to white, 0.25 gives grey 0.25 and 1.5
        // gives 1.5.
        return {red + (other.red - red) * fraction, green + (other.green - green) * fraction,
                blue + (other.blue - blue) * fraction, alpha + (other.alpha - alpha) * fraction};
    }
    QColor toQColor() const {
        // The finite test is needed because std::clamp lets NaN through. It also sends infinities
        // to 0, so an infinite component does not become 1.
        auto c = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
        return QColor::fromRgbF(float(c(red)), float(c(green)), float(c(blue)), float(c(alpha)));
    }
    static Color fromQColor(const QColor& c) { return {c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }
    // Compares the doubles exactly, so a colour that has been through QColor and back may differ
    // from where it started.
    bool operator==(const Color&) const = default;
};

} // namespace platform::ui
