#pragma once
// PXOutletExported: an outlet a macro shows as its own input, property or output, standing for an
// outlet of one of its inner units. Values, pipelines, callbacks, mode and data type go to the
// inner outlet; the name is its own once set, else the inner outlet's. Neither the inner outlet nor
// the macro is owned: when the inner outlet is gone (or was never found in an archive) the
// forwarded operations answer nothing and change nothing.
#include "engine/PXOutlet.h"
#include <memory>

namespace plexa {

class PXUnitMacro;

class PXOutletExported : public PXOutlet {
public:
    static std::shared_ptr<PXOutletExported> outlet() { return std::make_shared<PXOutletExported>(); }
    PXOutletExported() = default;
    ~PXOutletExported() override;

    // The inner outlet this outlet stands for, or nullptr.
    std::shared_ptr<PXOutlet> internalOutlet() const { return internalOutlet_.lock(); }
    // The macro that exported it (nullptr after reading an archive, or once the macro is gone).
    std::shared_ptr<PXUnitMacro> macro() const;

    std::string name() const override;
    unsigned mode() const override;
    const PXClass* dataType() const override;
    void setTarget(const void* target, Action action) override;
    PXRef value() override;
    bool setValue(const PXRef& v) override;
    void setDefaultValue(const PXRef& v) override;
    bool addPipeline(const std::shared_ptr<PXPipeline>& p) override;
    void removePipeline(const std::shared_ptr<PXPipeline>& p) override;
    std::vector<std::shared_ptr<PXPipeline>> pipelines() const override;
    void dataOnPipeline(PXPipeline& p) override;
    const PXPipeline* valueIsStored() const override;
    void reset() override;
    void clearValue() override;

    // Same inner outlet and macro; the copy's own name is the name this outlet answers.
    std::shared_ptr<PXOutlet> copy() const override;
    bool isEqualToOutletExported(PXOutletExported& other);

    // Only "archiveUUID" and, when the inner outlet is numbered, "internalOutletArchiveUUID".
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Finds the inner outlet in the unarchive registry; logs "Extraction error" when it is
    // missing, is no outlet, or would make the outlet stand for itself (directly or through other
    // exported outlets).
    void initWithCoder(platform::KeyedUnarchiver& coder) override;
    const PXClass& outletClass() const override { return staticClass(); }
    static const PXClass& staticClass();

    // ---- Engine-internal (the macro) ----
    // Refused (false, nothing changed) when `o` is this outlet or stands for it.
    bool setInternalOutlet(const std::shared_ptr<PXOutlet>& o);
    void setMacro(const std::shared_ptr<PXUnitMacro>& m);

private:
    std::weak_ptr<PXOutlet> internalOutlet_;
    std::weak_ptr<PXUnit> macro_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
