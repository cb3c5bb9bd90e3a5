/*
 * Builds the list of unit classes on offer, from classes registered in code and from plug-in
 * bundles on disk. The first use of the shared factory scans the plug-in folders; each bundle has
 * its files checked, then its private libraries loaded, then its code, whose entry function
 * answers a unit class. addEntries makes a sample unit of that class and turns its names and
 * localized texts into entries. One mutex guards the entries and the scan flag, another the map
 * from class to bundle, and units are made with neither held.
 */
#include "engine/PXUnitFactory.h"
#include "engine/PXDebug.h"
#include "engine/PXUnit.h"
#include "engine/PXUnitProcess.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include <algorithm>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace plexa {

namespace {

// Looked up with dlsym by exactly this name, so a plug-in has to export the function with C
// linkage.
const char* const kEntryPoint = "PXUnitProcessPluginPrincipalClass";

struct PluginBundles {
    std::mutex mutex;
    // Keyed by the address of the class object, so a lookup must pass the registered PXClass
    // itself.
    std::map<const PXClass*, std::shared_ptr<const platform::Bundle>> byClass;
};
PluginBundles& pluginBundles() {
    static auto* b = new PluginBundles; // lives as long as the plug-in code it describes
    return *b;
}

// Owned by the user or root, and writable by nobody else: nobody else can swap the code.
bool trusted(const struct stat& st, std::string* why) {
    // The reason is worded to finish a sentence such as "its executable is owned by another user",
    // so new reasons should fit after "is".
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        *why = "owned by another user";
        return false;
    }
    // Mode 0755 passes, while 0775 is refused for its group write bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = "writable by others";
        return false;
    }
    return true;
}

// lstat: a link is never taken for the folder or file it points to.
bool checkedItem(const std::string& path, bool folder, std::string* why) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        *why = "missing";
        return false;
    }
    // Links, devices, sockets and pipes match neither test; a link to a bundle is reported as "not
    // a folder".
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        *why = folder ? "not a folder" : "not a plain file";
        return false;
    }
    return trusted(st, why);
}

std::vector<std::string> folderItems(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just like an empty one.
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            // Copied at once, because the next readdir may overwrite the entry.
            std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(std::move(n));
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end()); // a stable order whatever the file system answers
    return names;
}

// File names of the shared objects the process has loaded (the program's own libraries).
std::set<std::string> loadedLibraryNames() {
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program is usually listed with an empty name and is skipped.
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string>*>(data)->insert(std::filesystem::path(info->dlpi_name).filename());
            // Zero continues the walk; any other value would end it early.
            return 0;
        },
        &names);
    return names;
}

void refuse(const std::string& plugin, const std::string& why) {
    platform::log("Plug-in '" + plugin + "' refused: " + why + ".");
}

// Loads the private libraries of a plug-in from its own folder, so that the plug-in's code finds
// them there; a library of a name the program already has is never loaded in its place.
bool loadPrivateLibraries(const std::string& plugin) {
    std::string folder = plugin + "/Contents/Frameworks";
    struct stat st;
    // A plug-in need not have private libraries, so a missing folder counts as success.
    if (::lstat(folder.c_str(), &st) != 0) return true;
    std::string why;
    if (!checkedItem(folder, true, &why)) {
        refuse(plugin, "its folder Contents/Frameworks is " + why);
        return false;
    }
    // Taken once, before this plug-in loads anything. It also holds libraries that earlier
    // plug-ins brought in, so a file of the same name in a later plug-in is skipped too.
    std::set<std::string> loaded = loadedLibraryNames();
    std::vector<std::string> pending;
    for (auto& name : folderItems(folder)) {
        std::string path = folder + "/" + name;
        // Comes before the file check, so a clashing file that would fail that check does not
        // cause the whole plug-in to be refused.
        if (loaded.count(name)) {
            platform::log("Plug-in '" + plugin + "': private library '" + name +
                          "' not loaded: the program has a library of that name.");
            continue;
        }
        if (!checkedItem(path, false, &why)) {
            refuse(plugin, "its private library '" + name + "' is " + why);
            return false;
        }
        pending.push_back(path);
    }
    // Libraries that need one another load in any order: retry while one more succeeds.
    std::string lastError;
    // Say liba needs libb: the first pass fails on liba and loads libb, and the second loads liba
    // because its dependency is now present. A pass that loads nothing ends the loop, so n files
    // take at most n passes.
    for (bool progress = true; progress && !pending.empty();) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            // RTLD_NOW makes a missing symbol fail here rather than at its first call, and
            // RTLD_LOCAL keeps these symbols out of later lookups by other libraries. The handle
            // is dropped on purpose: the library stays loaded.
            if (::dlopen(it->c_str(), RTLD_NOW | RTLD_LOCAL)) {
                it = pending.erase(it);
                progress = true;
            } else {
                // Read once into a variable, since dlerror clears its message when read and may
                // then answer null.
                const char* e = ::dlerror();
                lastError = e ? e : "";
                ++it;
            }
        }
    }
    if (!pending.empty()) {
        refuse(plugin, "a private library does not load (" + lastError + ")");
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<PXUnit> PXUnitFactoryEntry::makeUnit() const {
    auto u = unitClass ? std::dynamic_pointer_cast<PXUnit>(unitClass->make()) : nullptr;
    // An entry with the key "C@A" differs from its class name "C", so the unit is named "A", its
    // title. For a plain entry the key equals the class name and the unit keeps its own name.
    if (u && classKey != unitClass->name()) u->setName(title);
    return u;
}

PXUnitFactory& PXUnitFactory::sharedPXUnitFactory() {
    // The scan runs inside this initialiser, so code that runs while a plug-in loads must not call
    // this function: re-entering it is undefined. Looking up a plug-in's texts avoids that,
    // because bundleForClass is static and needs no factory.
    static PXUnitFactory* shared = [] {
        auto* f = new PXUnitFactory; // never destroyed: plug-in code and entries live as long
        f->loadUnits();
        return f;
    }();
    return *shared;
}

std::vector<std::string> PXUnitFactory::pluginFolders() {
    const std::string& resources = platform::Bundle::main().resourcePath();
    if (resources.empty()) return {};
    // The program's resource folder stands for its bundle: "UserUnits" and "PXUnits" are beside it.
    auto beside = [&](const char* rel) {
        return std::filesystem::path(resources + "/" + rel).lexically_normal().string();
    };
    // With resources in /opt/app/Resources the second folder is /opt/app/UserUnits; ".." is
    // resolved in the text alone, without touching the disk. The order matters: an entry with a
    // class key already listed replaces the earlier one, so the later folder wins.
    return {resources + "/PlugIns", beside("../UserUnits"), beside("../PXUnits")};
}

std::shared_ptr<const platform::Bundle> PXUnitFactory::bundleForClass(const PXClass& unitClass) {
    auto& b = pluginBundles();
    std::lock_guard<std::mutex> g(b.mutex);
    auto it = b.byClass.find(&unitClass);
    return it == b.byClass.end() ? nullptr : it->second;
}

const PXClass& PXUnitFactory::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXUnitFactory");
    return c;
}

std::shared_ptr<PXUnit> PXUnitFactory::unitProcessWithName(const std::string&) {
    loadUnits();
    return nullptr;
}

void PXUnitFactory::loadUnits() {
    {
        // The flag is set before the scan and the lock dropped, because addEntries takes the same
        // mutex. A second caller returns at once, even while the first is still scanning.
        std::lock_guard<std::mutex> g(mutex_);
        if (scanned_) return;
        scanned_ = true;
    }
    for (auto& folder : pluginFolders()) scanFolder(folder);
}

void PXUnitFactory::scanFolder(const std::string& folder) {
    struct stat st;
    // Uses stat, not lstat, so the folder itself may be a link, and the owner and mode checked are
    // those of its target. The items inside get the stricter check.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return; // no such folder: nothing listed
    std::string why;
    if (!trusted(st, &why)) {
        platform::log("Plug-in folder '" + folder + "' refused: " + why + ".");
        return;
    }
    for (auto& name : folderItems(folder)) {
        std::filesystem::path p(name);
        if (p.extension() == ".unitprocess") loadPlugin(folder + "/" + name);
    }
}

void PXUnitFactory::loadPlugin(const std::string& path) {
    std::string why;
    if (!checkedItem(path, true, &why)) return refuse(path, "the bundle is " + why);
    auto info = platform::readPlistFile(path + "/Info.plist");
    if (!info.ok() || !info.value.isDictionary()) return refuse(path, "no readable Info.plist");
    std::string executable = info.value["CFBundleExecutable"].toString();
    // A slash could lead out of the bundle, as in "../x", and the leading-dot test rules out "."
    // and "..".
    if (executable.empty() || executable.find('/') != std::string::npos || executable[0] == '.')
        return refuse(path, "Info.plist names no executable in the bundle");
    std::string code = path + "/" + executable;
    if (!checkedItem(code, false, &why)) return refuse(path, "its executable is " + why);
    // Must come before the plug-in's own dlopen, which needs these libraries present to resolve
    // its dependencies. The reason for a failure has already been logged.
    if (!loadPrivateLibraries(path)) return;

    void* handle = ::dlopen(code.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = ::dlerror();
        return refuse(path, std::string("its code does not load (") + (e ? e : "") + ")");
    }
    // The code stays loaded: its classes are in the registry for the life of the process.
    auto entry = reinterpret_cast<PXUnitProcessPluginEntry>(::dlsym(handle, kEntryPoint));
    const PXClass* cls = entry ? entry() : nullptr;
    // Without a factory addEntries could not make its sample unit. This exit logs nothing, and the
    // code stays loaded.
    if (!cls || !cls->isSubclassOf(PXUnit::staticClass()) || !cls->hasFactory()) return; // not a unit plug-in
    std::string principal = info.value["NSPrincipalClass"].toString();
    // NSPrincipalClass is optional; when present it has to name the class that the code answers.
    if (!principal.empty() && principal != cls->name())
        return refuse(path, "its code answers class '" + cls->name() + "', not '" + principal + "'");

    // The bundle has to be in the map before addEntries runs, because the titles and categories
    // read there are looked up through bundleForClass. In the reverse order they would come from
    // the fallback bundle.
    auto bundle = std::make_shared<const platform::Bundle>(cls->bundleName(), path);
    {
        auto& b = pluginBundles();
        std::lock_guard<std::mutex> g(b.mutex);
        b.byClass[cls] = bundle;
    }
    addEntries(*cls, std::make_shared<const PXUnitPlugin>(path, *cls, bundle));
}

bool PXUnitFactory::registerUnitProcess(const PXClass& unitClass) { return addEntries(unitClass, nullptr); }

bool PXUnitFactory::addEntries(const PXClass& unitClass, const std::shared_ptr<const PXUnitPlugin>& plugin) {
    if (!unitClass.isSubclassOf(PXUnit::staticClass())) return false;
    // A sample that serves only to read names and texts; it is dropped on return.
    auto unit = std::dynamic_pointer_cast<PXUnit>(unitClass.make());
    if (!unit) return false; // an abstract unit class cannot be offered
    std::string none = localizedStringForKey("None");
    auto entryFor = [&](std::string key, std::string title, std::string lTitle, std::string lCategory) {
        PXUnitFactoryEntry e;
        e.classKey = std::move(key);
        e.localizedTitle = lTitle.empty() ? title : std::move(lTitle);
        e.localizedCategory = lCategory.empty() ? none : std::move(lCategory);
        // Moved last, because the line for the localized title may still need it as a fallback.
        e.title = std::move(title);
        e.unitClass = &unitClass;
        e.plugin = plugin;
        return e;
    };
    std::vector<PXUnitFactoryEntry> made;
    std::vector<std::string> names = unit->names();
    // With no name or just one, the entry goes by the class name and that single name is not used.
    if (names.size() < 2) {
        made.push_back(entryFor(unitClass.name(), unitClass.name(), PXUnit::localizedStringForKey(unitClass, "UnitTitle"),
                                PXUnit::localizedStringForKey(unitClass, "UnitCategory")));
    } else {
        for (auto& n : names) {
            // Set before the texts are asked for, so that a unit can answer per name. Class "C"
            // with names "A" and "B" yields the keys "C@A" and "C@B".
            unit->setName(n);
            made.push_back(entryFor(unitClass.name() + "@" + n, n, unit->localizedStringForKey("UnitTitle"),
                                    unit->localizedStringForKey("UnitCategory")));
        }
    }
    // Taken only once all texts are ready and held for the whole batch, so unitProcessList sees
    // all of a unit's entries or none of the new ones.
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& e : made) {
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const PXUnitFactoryEntry& x) { return x.classKey == e.classKey; });
        // Replaces in place, so registering a class again keeps its position and adds no
        // duplicate.
        if (it != entries_.end()) *it = std::move(e);
        else entries_.push_back(std::move(e));
    }
    return true;
}

std::vector<PXUnitFactoryEntry> PXUnitFactory::unitProcessList() const {
    std::lock_guard<std::mutex> g(mutex_);
    // Returned as a copy, so callers can walk the list without the lock while entries are added.
    return entries_;
}

std::vector<PXUnitFactoryEntry> PXUnitProcess::unitProcessList() {
    return PXUnitFactory::sharedUnitFactory().unitProcessList();
}

bool PXUnitProcess::registerUnitProcess(const PXClass& unitClass) {
    return PXUnitFactory::sharedUnitFactory().registerUnitProcess(unitClass);
}

} // namespace plexa
