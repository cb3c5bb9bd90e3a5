/*
 * Converts the tone settings to and from a dictionary and picks automatic levels from a histogram.
 * Writing and reading both loop over keys(), and each Key visits its member pointer to find the
 * number type at compile time. automaticLevels stands apart from the settings: it returns 8-bit
 * levels and stores nothing.
 */
#include "app/classes/imaging/ToneSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tonkara {

using platform::Value;

// The table is built once, on the first call. Its member pointers name no object, so the same
// entries serve every ToneSettings.
const std::array<ToneSettings::Key, 9>& ToneSettings::keys() {
    static const std::array<Key, 9> table{{
        {"min", &ToneSettings::min},
        {"max", &ToneSettings::max},
        {"saturation", &ToneSettings::saturation},
        {"exposure", &ToneSettings::exposure},
        {"contrast", &ToneSettings::contrast},
        {"darkLightTone", &ToneSettings::darkLightTone},
        {"lowLightTone", &ToneSettings::lowLightTone},
        {"mediumLightTone", &ToneSettings::mediumLightTone},
        {"highLightTone", &ToneSettings::highLightTone},
    }};
    return table;
}

Value ToneSettings::Key::value(const ToneSettings& s) const {
    return std::visit(
        [&](auto member) -> Value {
            using T = std::remove_reference_t<decltype(s.*member)>;
            // The cast keeps a level unsigned; a bare uint16_t would be promoted towards int.
            if constexpr (std::is_same_v<T, std::uint16_t>) return Value(static_cast<unsigned>(s.*member));
            else return Value(s.*member);
        },
        field);
}

bool ToneSettings::Key::setValue(ToneSettings& s, const Value& v) const {
    if (!v.isNumber()) return false;
    return std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<T, float>) {
                const float f = v.toFloat();
                if (!std::isfinite(f)) return false;
                s.*member = f;
            } else {
                // Clamping happens in 64 bits before narrowing, so 70000 becomes 65535 instead of
                // wrapping to 4464, and -5 becomes 0.
                s.*member = static_cast<T>(std::clamp<std::int64_t>(v.toInt(), std::numeric_limits<T>::min(),
                                                                    std::numeric_limits<T>::max()));
            }
            return true;
        },
        field);
}

Value ToneSettings::dictionary() const {
    Value d = Value::dictionary();
    for (const Key& key : keys()) d.set(key.name, key.value(*this));
    return d;
}

void ToneSettings::apply(const Value& dictionary) {
    if (!dictionary.isDictionary()) return;
    // The result is ignored on purpose: a refused key leaves its setting alone and the loop goes
    // on.
    for (const Key& key : keys()) key.setValue(*this, dictionary[key.name]);
}

std::pair<int, int> automaticLevels(std::span<const std::uint64_t> histogram8, platform::Size size) {
    // 4000 x 3000 pixels give a threshold of 4800, so a level needs a running count of at least
    // 4801.
    const double pixels = size.width * size.height * 0.0004;
    const std::int64_t threshold = std::isfinite(pixels) ? static_cast<std::int64_t>(pixels) : 0;
    // 256 bins give 254. An empty histogram gives -1, which skips both loops and leaves 255 and 0.
    const int top = static_cast<int>(std::min<std::size_t>(histogram8.size(), 255)) - 1;
    // The running sums are 32-bit, as the levels have always been computed.
    const auto add = [](std::int32_t sum, std::uint64_t count) {
        // Adding as unsigned makes a wrap well defined, where signed overflow would not be.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(count));
    };
    int low = 255, high = 0;
    std::int32_t sum = 0;
    for (int i = 0; i <= top; ++i)
        if ((sum = add(sum, histogram8[i])) > threshold) {
            low = i;
            break;
        }
    sum = 0;
    for (int i = top; i >= 0; --i)
        if ((sum = add(sum, histogram8[i])) > threshold) {
            high = i;
            break;
        }
    return {low, high};
}

} // namespace tonkara
