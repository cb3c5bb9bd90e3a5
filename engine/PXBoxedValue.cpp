/*
 * Wraps a rectangle, point, size or range in a shared, constant object, so that geometry can
 * travel wherever a PXObject is expected. The factories store the value in a variant, and its
 * active alternative determines the kind that the getters, comparison and description depend on.
 */
#include "engine/PXBoxedValue.h"
#include <cstdio>

namespace plexa {

std::shared_ptr<const PXBoxedValue> PXBoxedValue::valueWithRect(platform::Rect r) { return std::make_shared<const PXBoxedValue>(r); }
std::shared_ptr<const PXBoxedValue> PXBoxedValue::valueWithPoint(platform::Point p) { return std::make_shared<const PXBoxedValue>(p); }
std::shared_ptr<const PXBoxedValue> PXBoxedValue::valueWithSize(platform::Size s) { return std::make_shared<const PXBoxedValue>(s); }
std::shared_ptr<const PXBoxedValue> PXBoxedValue::valueWithRange(platform::Range r) { return std::make_shared<const PXBoxedValue>(r); }

// Like the other getters, it asks the variant for a pointer, which is null for another kind, so a
// mismatch gives a default value instead of an exception.
platform::Rect PXBoxedValue::rectValue() const {
    auto p = std::get_if<platform::Rect>(&content_);
    return p ? *p : platform::Rect{};
}
platform::Point PXBoxedValue::pointValue() const {
    auto p = std::get_if<platform::Point>(&content_);
    return p ? *p : platform::Point{};
}
platform::Size PXBoxedValue::sizeValue() const {
    auto p = std::get_if<platform::Size>(&content_);
    return p ? *p : platform::Size{};
}
platform::Range PXBoxedValue::rangeValue() const {
    auto p = std::get_if<platform::Range>(&content_);
    return p ? *p : platform::Range{};
}

bool PXBoxedValue::isEqual(const PXObject& other) const {
    auto o = dynamic_cast<const PXBoxedValue*>(&other);
    // Variants compare equal only when the same alternative is active, so a point {1, 2} never
    // equals a size {1, 2}.
    return o && o->content_ == content_;
}

std::string PXBoxedValue::description() const {
    char buf[128];
    // Depends on Kind listing its values in the order of the variant's alternatives, because
    // kind() casts the index.
    switch (kind()) {
    case Kind::Rect: { auto r = rectValue();
        std::snprintf(buf, sizeof buf, "NSRect: {{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width, r.size.height); break; }
    case Kind::Point: { auto p = pointValue(); std::snprintf(buf, sizeof buf, "NSPoint: {%g, %g}", p.x, p.y); break; }
    case Kind::Size: { auto s = sizeValue(); std::snprintf(buf, sizeof buf, "NSSize: {%g, %g}", s.width, s.height); break; }
    case Kind::Range: { auto r = rangeValue(); std::snprintf(buf, sizeof buf, "NSRange: {%lu, %lu}", r.location, r.length); break; }
    }
    return buf;
}

} // namespace plexa
