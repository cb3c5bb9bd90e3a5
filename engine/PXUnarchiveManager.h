#pragma once
// The process-wide registry in which every unit, outlet and pipeline read from an archive enters
// itself under its archive number ("%ld"), so that objects read later (exported outlets) can find
// objects read earlier. It holds what it registers until clean(). Unlike the original, every
// operation is locked, so archives may be read on several threads (one reading at a time still
// gives the intended results, since the registry is shared).
#include "engine/PXObject.h"
#include "platform/foundation/KeyedArchive.h"
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace plexa {

class PXUnarchiveManager : public PXObject {
public:
    // The one instance; made on first use, never destroyed.
    static PXUnarchiveManager& sharedUnarchiveManager();
    static PXUnarchiveManager& sharedPXUnarchiveManager() { return sharedUnarchiveManager(); }
    // Registry key of an archive number: plain decimal digits.
    static std::string keyForNumber(std::uint64_t n) { return std::to_string(n); }

    // Enters `object` under `key`, replacing (and releasing) an earlier entry.
    void setUnarchivedObjectForKey(std::shared_ptr<platform::Coding> object, const std::string& key);
    std::shared_ptr<platform::Coding> unarchivedObjectForKey(const std::string& key) const;
    // Releases every entry.
    void clean();
    std::size_t count() const;
    // Logs one line describing the registry.
    void archievedObjectsDescription() const;
    const PXClass& objectClass() const override { return staticClass(); }
    static const PXClass& staticClass();

    PXUnarchiveManager(const PXUnarchiveManager&) = delete;
    PXUnarchiveManager& operator=(const PXUnarchiveManager&) = delete;
private:
    PXUnarchiveManager() = default;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<platform::Coding>> unarchivedObjects_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
