#pragma once
// PXUniversalArchiver: the keyed-coding wrapper through which outlets store a boxed rect, point,
// size or range. Archive entries: "className" = "NSValue", "objCType" = the kind's type tag and
// "value" = a dictionary of single-precision floats ("x", "y", "width", "height") or, for a range,
// unsigned integers ("location", "lenght" — the archive's own spelling).
#include "engine/PXBoxedValue.h"
#include "platform/foundation/KeyedArchive.h"

namespace plexa {

class PXUniversalArchiver : public PXObject, public platform::Coding {
public:
    static constexpr const char* RectType = "{_NSRect={_NSPoint=ff}{_NSSize=ff}}";
    static constexpr const char* PointType = "{_NSPoint=ff}";
    static constexpr const char* SizeType = "{_NSSize=ff}";
    static constexpr const char* RangeType = "{_NSRange=II}";

    PXUniversalArchiver() = default;
    explicit PXUniversalArchiver(PXRef object) : object_(std::move(object)) {}
    ~PXUniversalArchiver() override;

    // The wrapped value; after reading, the rebuilt value or nullptr.
    const PXRef& object() const { return object_; }
    void setObject(PXRef o) { object_ = std::move(o); }
    // True for a boxed rect, point, size or range; false for anything else (numbers included).
    static bool canArchiveObject(const PXRef& v);

    std::string archiveClassName() const override { return "PXUniversalArchiver"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;
    static const PXClass& staticClass();
    const PXClass& objectClass() const override { return staticClass(); }
private:
    PXRef object_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
