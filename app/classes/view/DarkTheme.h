#pragma once
// Colours and small drawing steps shared by the dark controls, the decoration views and the main
// window: the selection blue, the white title band of the bars, and turning point geometry into
// whole numbers without letting a NaN (a zero size divided upstream) reach an int.
#include "platform/graphics/Geometry.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include <string>

namespace platform::ui {
class GraphicsContext;
}

namespace tonkara::DarkTheme {

// The theme's selection blue.
constexpr platform::ui::Color selectionBlue() { return platform::ui::Color::rgb(0.169, 0.369, 0.518); }
constexpr platform::ui::Color barTop() { return platform::ui::Color::gray(30.0 / 255.0); }
constexpr platform::ui::Color barBottom() { return platform::ui::Color::gray(20.0 / 255.0); }

// The integer part (toward zero) of `v`; NaN gives 0, infinities clamp to ±2^30.
int integerPart(double v);

// Draws `title` white, centred and truncated at the tail, in the 22-point band at the top of a
// y-up area `width` × `height`, inset by 22 horizontally and centred vertically by its measured
// height. Nothing for an empty title.
void drawTitleBand(platform::ui::GraphicsContext& ctx, const std::string& title, double width, double height,
                   const platform::ui::Font& font);

// The title and bottom bars: the 30/255-to-20/255 gradient from the top over (0, 0, width,
// height), then `title` in the small control font in the top band.
void drawBar(platform::ui::GraphicsContext& ctx, const std::string& title, double width, double height);

} // namespace tonkara::DarkTheme
