#pragma once
// PXUnitFactory: the process-wide list of the unit classes a program can offer for building
// dataflow graphs: those registered from code and those loaded from plug-in bundles.
//
// A plug-in bundle is a folder "<Name>.unitprocess" holding "Info.plist" (its "CFBundleExecutable"
// names the shared object beside it), the shared object, its "Localizable.strings", and optionally
// "Contents/Frameworks/" with private libraries. The shared object exports one C entry point,
// PXUnitProcessPluginPrincipalClass (define it with PX_UNIT_PLUGIN), answering its unit class.
// Plug-ins are looked for only in the program's own plug-in folders (pluginFolders()); a folder,
// bundle or library owned by another user (other than root) or writable by group or others is
// refused with a log line.
#include "engine/PXObject.h"
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform { class Bundle; }

namespace plexa {

class PXUnit;

// A loaded plug-in bundle (its code stays loaded for the life of the process).
class PXUnitPlugin {
public:
    PXUnitPlugin(std::string path, const PXClass& principalClass, std::shared_ptr<const platform::Bundle> bundle)
        : path_(std::move(path)), principalClass_(principalClass), bundle_(std::move(bundle)) {}
    const std::string& path() const { return path_; }
    const PXClass& principalClass() const { return principalClass_; }
    // The bundle's resources (Info.plist, Localizable.strings) in the plug-in folder.
    const platform::Bundle& bundle() const { return *bundle_; }
private:
    std::string path_;
    const PXClass& principalClass_;
    std::shared_ptr<const platform::Bundle> bundle_;
};

// One entry of the list: a unit class, or one of the names of a class that declares several.
struct PXUnitFactoryEntry {
    std::string classKey;           // "Class": the class name, or "<class>@<name>"
    std::string title;              // "Title": the class name, or the declared name
    std::string localizedTitle;     // "LocalizedTitle": the unit's "UnitTitle" text
    std::string localizedCategory;  // "LocalizedCategory": the unit's "UnitCategory" text
    const PXClass* unitClass = nullptr;
    std::shared_ptr<const PXUnitPlugin> plugin; // "Plugin": only for units loaded from a plug-in
    // A new unit of the entry's class, named after the entry for a class of several names.
    std::shared_ptr<PXUnit> makeUnit() const;
};

class PXUnitFactory : public PXObject {
public:
    // The one factory; made (and the plug-ins scanned) on first use, never destroyed.
    static PXUnitFactory& sharedPXUnitFactory();
    static PXUnitFactory& sharedUnitFactory() { return sharedPXUnitFactory(); }

    // The folders scanned, in order: <program resources>/PlugIns, then "UserUnits" and "PXUnits"
    // beside the program's resource folder (<program resources>/../UserUnits, .../../PXUnits).
    // Empty when the program has no resource folder.
    static std::vector<std::string> pluginFolders();
    // The resources of the plug-in that holds `unitClass`, or nullptr for a class of the program.
    static std::shared_ptr<const platform::Bundle> bundleForClass(const PXClass& unitClass);

    // Scans the plug-in folders; only the first call (made when the factory is created) scans.
    void loadUnits();
    // Lists a unit class (PXUnit or a class derived from it) with its entries, replacing entries
    // of the same key. False, with nothing listed, for any other class.
    bool registerUnitProcess(const PXClass& unitClass);
    // A snapshot of the entries, in no defined order; empty when nothing is listed.
    std::vector<PXUnitFactoryEntry> unitProcessList() const;
    // Makes sure the plug-ins were scanned and answers nullptr: units are not looked up by name
    // (make one from its entry, PXUnitFactoryEntry::makeUnit).
    std::shared_ptr<PXUnit> unitProcessWithName(const std::string& name);

    const PXClass& objectClass() const override { return staticClass(); }
    static const PXClass& staticClass();

    PXUnitFactory(const PXUnitFactory&) = delete;
    PXUnitFactory& operator=(const PXUnitFactory&) = delete;

private:
    PXUnitFactory() = default;
    void scanFolder(const std::string& folder);
    void loadPlugin(const std::string& path);
    bool addEntries(const PXClass& unitClass, const std::shared_ptr<const PXUnitPlugin>& plugin);

    mutable std::mutex mutex_;  // guards the two fields below
    bool scanned_ = false;
    std::vector<PXUnitFactoryEntry> entries_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

// The entry point of a plug-in's shared object.
extern "C" {
typedef const ::plexa::PXClass* (*PXUnitProcessPluginEntry)();
}

} // namespace plexa

// Defines the plug-in entry point answering `Type`'s class (once, in one .cpp of the plug-in).
#define PX_UNIT_PLUGIN(Type)                                                                        \
    extern "C" __attribute__((visibility("default"))) const ::plexa::PXClass*                       \
    PXUnitProcessPluginPrincipalClass() {                                                           \
        return &Type::staticClass();                                                                \
    }
