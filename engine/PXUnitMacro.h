#pragma once
// PXUnitMacro: a unit made of units. It owns an ordered list of inner units (plain units, unit
// processes, other macros); the pipelines between them stay on the inner outlets. Chosen inner
// outlets are shown as the macro's own inputs, properties and outputs through exported outlets
// (PXOutletExported), so whoever talks to the macro's outlets talks to the inner units. Macros are
// copied deeply, compared structurally and written to / read from keyed-archive macro files.
// Building, exporting, copying, comparing, writing and reading run on the caller's thread and must
// not overlap one another or a run of the macro's unit processes.
#include "engine/PXOutletExported.h"
#include "engine/PXUnit.h"
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plexa {

class PXUnitMacro : public PXUnit {
    PX_DECLARE_UNIT_CLASS(PXUnitMacro, "PXUnitMacro", PXUnit, "Plexa")
public:
    using UnitList = std::vector<std::shared_ptr<PXUnit>>;

    PXUnitMacro() = default;
    ~PXUnitMacro() override;

    // The inner units, in the order they were added.
    const UnitList& units() const { return units_; }
    // Adds a unit and sets its macro link. False, with nothing changed, when the unit already
    // belongs to a macro, or is this macro or one that encloses it.
    virtual bool addUnit(const std::shared_ptr<PXUnit>& unit);
    // Takes a unit out: the exported outlets standing for its outlets are removed from this macro
    // and every macro around it, then its macro link is cleared. Nothing when it is not inner.
    virtual void removeUnit(const std::shared_ptr<PXUnit>& unit);
    // Shows an outlet of an inner unit (at any depth) as an input (modes 1, 2), property (3) or
    // output (4) of this macro. False when the outlet is not inner or its mode is none of these.
    bool exportOutlet(const std::shared_ptr<PXOutlet>& outlet);
    // Removes the exported outlets that stand for `outlet` (or are `outlet`).
    void removeExportedOutlet(const std::shared_ptr<PXOutlet>& outlet);
    // True when the outlet's owner is an inner unit, or is inside an inner macro (depth first).
    bool containsOutlet(const PXOutlet& outlet) const;

    // Same unit classes and inner units pairwise, and equal pipelines leaving the inner outputs.
    // Names and exported outlets are not compared.
    bool isEqualToUnitMacro(PXUnitMacro& other);
    // A deep copy: copied units, pipelines rebuilt between them, exported outlets standing for the
    // copied units' outlets. nullptr when a pipeline of an inner output, at any depth, leaves its
    // macro or has no consuming end (macro files may hold such pipelines). Throws PXException "UnitMacroException"
    // ("Unit already assigned to a macro.") when a copied unit refuses to join the copy.
    std::shared_ptr<PXUnit> copy() const override;
    std::string description() const override;
    bool isMacro() const override { return true; }
    // A new list with the items of `list` in reverse order.
    template <typename T> static std::vector<T> reversedArray(const std::vector<T>& list) {
        return std::vector<T>(list.rbegin(), list.rend());
    }

    // ---- Macro files ----
    // Numbers the tree and writes it as a keyed archive (binary property list) to `path`, replacing
    // the file atomically. False (logged) when writing failed.
    bool writeToFile(const std::string& path);
    // Reads a macro file. nullptr for a missing or unreadable file; throws PXException
    // "UnitMacroException" with the reason for a file that is not a macro file or is damaged. The
    // unarchive registry is emptied in every case.
    static std::shared_ptr<PXUnitMacro> macroWithContentsOfFile(const std::string& path);
    // As macroWithContentsOfFile, but a damaged file answers nullptr (the reason is logged, and
    // given in `error` when asked for).
    static std::shared_ptr<PXUnitMacro> initWithContentsOfFile(const std::string& path,
                                                               std::string* error = nullptr);
    // Writes the macro's entries; throws "UnitMacroException" for a macro never numbered (use
    // writeToFile).
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // Reads the macro's entries and reconnects its pipelines; throws "UnitMacroException" for a
    // reference, index or type the macro cannot hold.
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    // ---- Archive numbering ----
    // Numbers `unit` and everything below it from `counter` on (unit, properties, inputs, outputs
    // each followed by its pipelines, then a macro's inner units); the counter ends at the next
    // unused number. With `archive` every object is also entered in the unarchive registry.
    static void generateUUIDsForUnit(PXUnit& unit, std::uint64_t& counter, bool archive);
    // Sets every number the numbering pass would set to 0.
    static void clearUUIDsForUnit(PXUnit& unit);

private:
    // True when `unit` is this macro or one of the macros around it.
    bool encloses(const PXUnit& unit) const;
    // The inner unit whose input list holds `input`, and its index there; {-1, -1} when none.
    std::pair<int, int> innerInputOf(const std::shared_ptr<PXOutlet>& input) const;

    UnitList units_;
};

} // namespace plexa
