/*
 * Wraps one boxed rect, point, size or range so that it can pass through a keyed archive. Writing
 * picks a type tag from the boxed kind and stores the fields in a dictionary under "value";
 * reading compares the stored tag with the same constants and rebuilds the boxed value. The two
 * directions must agree on every tag and key.
 */
#include "engine/PXUniversalArchiver.h"
#include "engine/PXDebug.h"

namespace plexa {

const PXClass& PXUniversalArchiver::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXUniversalArchiver", nullptr,
                                                     [] { return std::make_shared<PXUniversalArchiver>(); });
    return c;
}
// Registers the class during static initialization instead of at the first call of staticClass().
[[maybe_unused]] static const PXClass& registered = PXUniversalArchiver::staticClass();

PXUniversalArchiver::~PXUniversalArchiver() {
    // Dropped first, so the check below sees the field already cleared.
    object_.reset();
    deallocControl("PXUniversalArchiver", {{"object", fieldIsSet(object_)}});
}

bool PXUniversalArchiver::canArchiveObject(const PXRef& v) {
    // The cast of a null pointer gives null, so a null reference answers false.
    return dynamic_cast<const PXBoxedValue*>(v.get()) != nullptr;
}

void PXUniversalArchiver::encodeWithCoder(platform::KeyedArchiver& coder) const {
    auto boxed = dynamic_cast<const PXBoxedValue*>(object_.get());
    // Nothing is written for an empty wrapper or an object of another class, not even "className".
    if (!boxed) return;
    coder.encodeString("NSValue", "className");
    platform::Value dict = platform::Value::dictionary();
    // Narrowing loses digits: 16777217.0 is stored as 16777216.
    auto f = [](double d) { return platform::Value(static_cast<float>(d)); };
    switch (boxed->kind()) {
    case PXBoxedValue::Kind::Rect: {
        auto r = boxed->rectValue();
        coder.encodeString(RectType, "objCType");
        dict.set("x", f(r.origin.x)); dict.set("y", f(r.origin.y));
        dict.set("width", f(r.size.width)); dict.set("height", f(r.size.height));
        break;
    }
    case PXBoxedValue::Kind::Point: {
        auto p = boxed->pointValue();
        coder.encodeString(PointType, "objCType");
        dict.set("x", f(p.x)); dict.set("y", f(p.y));
        break;
    }
    case PXBoxedValue::Kind::Size: {
        auto s = boxed->sizeValue();
        coder.encodeString(SizeType, "objCType");
        dict.set("width", f(s.width)); dict.set("height", f(s.height));
        break;
    }
    case PXBoxedValue::Kind::Range: {
        auto r = boxed->rangeValue();
        coder.encodeString(RangeType, "objCType");
        dict.set("location", platform::Value(static_cast<unsigned long long>(r.location)));
        // initWithCoder looks up this same spelling; changing it on one side only would lose the
        // length.
        dict.set("lenght", platform::Value(static_cast<unsigned long long>(r.length)));
        break;
    }
    }
    coder.encodeValue(dict, "value");
}

void PXUniversalArchiver::initWithCoder(platform::KeyedUnarchiver& coder) {
    // Cleared before any test, so a foreign class name or an unknown tag leaves nullptr and not
    // the previous value.
    object_.reset();
    if (coder.decodeString("className") != "NSValue") return;
    platform::Value v = coder.decodeValue("value");
    std::string type = coder.decodeString("objCType");
    // Floats are widened back: the archive keeps single precision.
    auto d = [&](const char* k) { return static_cast<double>(v[k].toFloat()); };
    if (type == RectType) {
        object_ = PXBoxedValue::valueWithRect({{d("x"), d("y")}, {d("width"), d("height")}});
    } else if (type == PointType) {
        object_ = PXBoxedValue::valueWithPoint({d("x"), d("y")});
    } else if (type == SizeType) {
        object_ = PXBoxedValue::valueWithSize({d("width"), d("height")});
    } else if (type == RangeType) {
        object_ = PXBoxedValue::valueWithRange({static_cast<unsigned long>(v["location"].toInt()),
                                                static_cast<unsigned long>(v["lenght"].toInt())});
    }
}

} // namespace plexa
