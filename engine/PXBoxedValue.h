#pragma once
// A boxed rectangle, point, size or range (class "NSValue"), as outlets carry the merge unit's
// "BoundingBox", "ImageSize" and "TileSize". Coordinates are doubles.
#include "engine/PXObject.h"
#include "platform/graphics/Geometry.h"
#include <variant>

namespace plexa {

class PXBoxedValue final : public PXObject {
public:
    enum class Kind { Rect, Point, Size, Range };
    using Content = std::variant<platform::Rect, platform::Point, platform::Size, platform::Range>;

    static std::shared_ptr<const PXBoxedValue> valueWithRect(platform::Rect r);
    static std::shared_ptr<const PXBoxedValue> valueWithPoint(platform::Point p);
    static std::shared_ptr<const PXBoxedValue> valueWithSize(platform::Size s);
    static std::shared_ptr<const PXBoxedValue> valueWithRange(platform::Range r);

    Kind kind() const { return static_cast<Kind>(content_.index()); }
    // The content; the zero value when the kind differs.
    platform::Rect rectValue() const;
    platform::Point pointValue() const;
    platform::Size sizeValue() const;
    platform::Range rangeValue() const;

    const PXClass& objectClass() const override { return PXClass::NSValue(); }
    bool isEqual(const PXObject& other) const override;
    std::string description() const override;

    explicit PXBoxedValue(Content c) : content_(c) {}
private:
    Content content_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
