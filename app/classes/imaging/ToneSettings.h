#pragma once
// The nine tone settings of a picture as one value: black and white levels, the three gains
// (saturation, exposure, contrast) and the four light tones. A store holds one and renders from
// a copy of it; the settings dictionary (projects, presets, undo) is read and written through the
// one key table below, so the keys, their number types and their order live in one place.
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>

namespace tonkara {

struct ToneSettings {
    std::uint16_t min = 0;       // black level, 16 bits
    std::uint16_t max = 65535;   // white level, 16 bits
    float saturation = 1;
    float exposure = 1;
    float contrast = 0;
    int darkLightTone = 0;
    int lowLightTone = 0;
    int mediumLightTone = 0;
    int highLightTone = 0;

    bool operator==(const ToneSettings&) const = default;

    // What kind of number a setting is: the dictionary writes levels as unsigned numbers, gains as
    // floats and light tones as ints; the panel shows gains on float sliders, light tones on int
    // sliders and the levels on the range view's handles.
    enum class Kind { Level, Gain, LightTone };

    // One setting under its dictionary key.
    struct Key {
        const char* name;
        std::variant<std::uint16_t ToneSettings::*, float ToneSettings::*, int ToneSettings::*> field;

        Kind kind() const { return static_cast<Kind>(field.index()); }
        // The setting of `s` as a dictionary number of its kind.
        platform::Value value(const ToneSettings& s) const;
        // Stores a dictionary number into `s`: levels held to 0 ... 65535, light tones to the int
        // range. A value that is not a number, or a gain that is not finite, is refused (false)
        // and `s` is left as it was.
        bool setValue(ToneSettings& s, const platform::Value& v) const;
    };

    // The nine keys in the order a dictionary is applied: "min", "max", "saturation", "exposure",
    // "contrast", "darkLightTone", "lowLightTone", "mediumLightTone", "highLightTone".
    static const std::array<Key, 9>& keys();

    // A new dictionary with the nine keys.
    platform::Value dictionary() const;
    // Applies the keys `dictionary` holds, in key order; absent or refused keys (see setValue) and
    // every other key ("version") leave their setting unchanged. Anything but a dictionary changes
    // nothing.
    void apply(const platform::Value& dictionary);
};

// Automatic black and white levels (8-bit) of a picture of `size` pixels from its 256-bin
// luminance histogram: the first levels from below (0 ... 254) and from above (254 ... 0) whose
// running count exceeds 0.04 % of the pixels; 255 and 0 when none does. Bin 255 never counts.
std::pair<int, int> automaticLevels(std::span<const std::uint64_t> histogram8, platform::Size size);

} // namespace tonkara
