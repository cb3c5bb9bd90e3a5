#pragma once
// A colour value (class "NSColor"): red, green, blue and alpha components from 0 to 1. It can be
// stored in an archive under the class name "NSColor" with the float keys "red", "green", "blue"
// and "alpha".
#include "engine/PXObject.h"
#include "platform/foundation/KeyedArchive.h"

namespace plexa {

class PXColor final : public PXObject, public platform::Coding {
public:
    PXColor() = default;
    PXColor(double r, double g, double b, double a = 1) : red_(r), green_(g), blue_(b), alpha_(a) {}
    static std::shared_ptr<const PXColor> color(double r, double g, double b, double a = 1) {
        return std::make_shared<const PXColor>(r, g, b, a);
    }
    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }

    const PXClass& objectClass() const override { return PXClass::NSColor(); }
    bool isEqual(const PXObject& other) const override;
    std::string description() const override;

    std::string archiveClassName() const override { return "NSColor"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override; // only while being read
private:
    double red_ = 0, green_ = 0, blue_ = 0, alpha_ = 1;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
