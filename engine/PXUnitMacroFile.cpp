// Macro files: keyed archives whose root object is the macro.
#include "engine/PXUnitMacro.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnarchiveManager.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include <algorithm>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace plexa {

namespace {
// Raises the same exception type for each damage found, so a refusal deep in decoding unwinds to
// macroWithContentsOfFile, which puts the file's path in front of the reason.
[[noreturn]] void refuse(const std::string& reason) { throw PXException("UnitMacroException", reason); }

// The macros whose entries are being read on this thread: a unit list naming one of them would
// put a macro inside itself.
thread_local std::vector<const PXUnit*> macrosBeingRead;

// Readers share the process-wide registry and empty it when done: one reading at a time.
std::mutex& readingLock() {
    // The mutex is not recursive: code that runs during decoding must not call
    // macroWithContentsOfFile on the same thread.
    static std::mutex m;
    return m;
}

// A 32-bit index of a connection dictionary; refused unless present as an integer within `size`.
int indexEntry(const platform::Value& dict, const char* key, std::size_t size, std::size_t connection) {
    const platform::Value& v = dict[key];
    if (v.type() != platform::Value::Type::Integer)
        refuse("connection " + std::to_string(connection) + " has no number under \"" + key + "\"");
    long long i = v.toInt();
    // The range is tested on the 64-bit value before narrowing, so 4294967296 is refused instead
    // of turning into 0. With size 3, the values 0 to 2 pass; 3 is reported as "3 of 3".
    if (i < 0 || static_cast<unsigned long long>(i) >= size)
        refuse("connection " + std::to_string(connection) + " names " + key + " " + std::to_string(i) +
               " of " + std::to_string(size));
    return static_cast<int>(i);
}
} // namespace

void PXUnitMacro::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // Numbering starts at 1, so 0 marks a macro that no numbering pass has reached.
    if (archiveUUID() == 0) {
        PXException e("UnitMacroException", "Do not call encodeWithCoder: directly. Use writeToFile: instead.");
        platform::log(e.description());
        throw e;
    }
    std::vector<const platform::Coding*> units;
    for (auto& u : units_) units.push_back(u.get());
    coder.encodeObjects(units, "units");

    platform::Value::Array connections;
    for (std::size_t i = 0; i < units_.size(); ++i) {
        const auto& outs = units_[i]->outputs();
        for (std::size_t m = 0; m < outs.size(); ++m) {
            for (auto& p : outs[m]->pipelines()) {
                // A nested macro's own connections are stored by that macro.
                if (p->input() != outs[m]) continue;
                // "OnInput" means the pipeline's input end, that is, the producing unit. Output 1
                // of unit 0 feeding input 0 of unit 2 is stored as unitIdOnInput 0,
                // inputOutletIndex 1, unitIdOnOutput 2, outputOutletIndex 0.
                platform::Value::Dictionary d;
                d.set("pipeline", coder.referenceForObject(p.get()));
                d.set("unitIdOnInput", static_cast<int>(i));
                d.set("inputOutletIndex", static_cast<int>(m));
                auto consumer = p->output();
                auto [j, k] = innerInputOf(consumer);
                // The two consumer keys are written together or not at all, because the reader
                // refuses half a pair. A pipeline whose consumer is not an input of an inner unit
                // is still stored, without them.
                if (j >= 0) {
                    d.set("unitIdOnOutput", j);
                    d.set("outputOutletIndex", k);
                } else if (consumer && consumer->unitObject()) {
                    platform::log("pipeline's output connected out of macro");
                }
                connections.emplace_back(std::move(d));
            }
        }
    }
    coder.encodeValue(platform::Value(std::move(connections)), "pipelines");
    PXUnit::encodeWithCoder(coder);
}

void PXUnitMacro::initWithCoder(platform::KeyedUnarchiver& coder) {
    // Pushed before anything is decoded, because reading the inner units runs this method again
    // for nested macros. The vector thus holds the chain from the outermost macro to this one, and
    // Pop shortens it on a throw too.
    macrosBeingRead.push_back(this);
    struct Pop {
        ~Pop() { macrosBeingRead.pop_back(); }
    } pop;

    // Pipelines first, then the units with all their outlets, then the exported outlets, which
    // look their inner outlets up among the objects read before them.
    const platform::Value connections = coder.decodeValue("pipelines");
    if (!connections.isNull() && !connections.isArray()) refuse("\"pipelines\" of macro is not a list");
    std::vector<std::shared_ptr<PXPipeline>> pipes;
    for (std::size_t n = 0; n < connections.count(); ++n) {
        const platform::Value& d = connections[n];
        if (!d.isDictionary() || d["pipeline"].type() != platform::Value::Type::Uid)
            refuse("connection " + std::to_string(n) + " holds no pipeline");
        auto p = std::dynamic_pointer_cast<PXPipeline>(coder.decodeObjectForReference(d["pipeline"].toUid()));
        if (!p) refuse("connection " + std::to_string(n) + " holds an object that is not a pipeline");
        // A bad entry throws instead of being skipped, so pipes[n] stays paired with
        // connections[n] for the reconnecting loop below. The indexes wait until then because the
        // units are not read yet.
        pipes.push_back(std::move(p));
    }

    UnitList units;
    std::set<const PXUnit*> seen;
    for (auto& object : coder.decodeObjects("units")) {
        auto u = std::dynamic_pointer_cast<PXUnit>(object);
        if (!u) refuse("unit " + std::to_string(units.size()) + " is missing or of a class this program does not know");
        // Compared by identity with the whole chain, not just this macro: if A lists B and B lists
        // A, the chain is A, B while B's units are read, and A is found in it.
        if (std::find(macrosBeingRead.begin(), macrosBeingRead.end(), u.get()) != macrosBeingRead.end())
            refuse("a macro lists itself among its units");
        // The macro link reveals a unit already taken by another macro. A unit repeated in this
        // list has no link yet, as links are set after the loop, so the set catches that case.
        if (u->macro() || !seen.insert(u.get()).second)
            refuse("unit \"" + u->name() + "\" is listed by more than one macro");
        // Each outlet belongs to the unit that lists it, once.
        for (const OutletList* l : {&u->inputs(), &u->properties(), &u->outputs()})
            for (auto& o : *l)
                if (o->unitObject() != u.get()) refuse("an outlet of unit \"" + u->name() + "\" is shared with another unit");
        units.push_back(std::move(u));
    }

    PXUnit::initWithCoder(coder);
    // Filled in before the export check, since containsOutlet searches units_; the connection
    // indexes below refer to this order as well.
    units_ = std::move(units);
    // Balances the monitorReleaseAll in the destructor, as addUnit is bypassed here.
    monitorRetainAll(units_);
    for (auto& u : units_) u->setMacro(this);

    for (const OutletList* l : {&inputs(), &properties(), &outputs()})
        for (auto& o : *l) {
            auto e = std::dynamic_pointer_cast<PXOutletExported>(o);
            if (!e) refuse("macro \"" + name() + "\" shows an outlet that is not an exported outlet");
            auto inner = e->internalOutlet();
            // An exported outlet that stands for nothing is accepted; one with an inner outlet
            // must find it below this macro, at any depth.
            if (inner && !containsOutlet(*inner))
                refuse("macro \"" + name() + "\" exports an outlet that is not inside it");
        }

    for (std::size_t n = 0; n < pipes.size(); ++n) {
        const platform::Value& d = connections[n];
        auto& p = pipes[n];
        int i = indexEntry(d, "unitIdOnInput", units_.size(), n);
        const auto& outs = units_[static_cast<std::size_t>(i)]->outputs();
        int m = indexEntry(d, "inputOutletIndex", outs.size(), n);
        auto out = outs[static_cast<std::size_t>(m)];
        p->setInput(out);
        // The link is read back to confirm that the outlet accepted the pipeline.
        if (p->input() != out) refuse("connection " + std::to_string(n) + " does not fit its output");
        bool hasUnit = d.contains("unitIdOnOutput"), hasIndex = d.contains("outputOutletIndex");
        if (hasUnit != hasIndex) refuse("connection " + std::to_string(n) + " names half of its consuming end");
        // With neither key the pipeline stays attached to its producer with no consumer, which is
        // how encodeWithCoder stores a connection leaving the macro.
        if (!hasUnit) continue;
        int j = indexEntry(d, "unitIdOnOutput", units_.size(), n);
        const auto& ins = units_[static_cast<std::size_t>(j)]->inputs();
        int k = indexEntry(d, "outputOutletIndex", ins.size(), n);
        auto in = ins[static_cast<std::size_t>(k)];
        p->setOutput(in);
        auto listed = in->pipelines();
        // Both directions are checked: the pipeline must name the input, and the input must list
        // the pipeline.
        if (p->output() != in || std::find(listed.begin(), listed.end(), p) == listed.end())
            refuse("connection " + std::to_string(n) + " does not fit its input");
    }
}

bool PXUnitMacro::writeToFile(const std::string& path) {
    try {
        std::uint64_t counter = 1;
        // Passing false keeps the numbering out of the shared registry, which readers fill and
        // empty under readingLock().
        generateUUIDsForUnit(*this, counter, false);
        platform::KeyedArchiver archiver;
        platform::Bytes bytes = archiver.archiveRootObject(this);
        std::string error;
        if (!platform::writeFileAtomically(path, bytes, &error)) {
            platform::log("Macro file '" + path + "' not written: " + error);
            return false;
        }
        return true;
    } catch (const PXException& e) {
        platform::log("Macro file '" + path + "' not written: " + e.description());
    } catch (const std::exception& e) {
        platform::log("Macro file '" + path + "' not written: " + std::string(e.what()));
    }
    return false;
}

std::shared_ptr<PXUnitMacro> PXUnitMacro::macroWithContentsOfFile(const std::string& path) {
    // Declared before the cleaner, so it is destroyed after it: the registry is emptied while the
    // lock is still held.
    std::lock_guard<std::mutex> reading(readingLock());
    auto& registry = PXUnarchiveManager::sharedUnarchiveManager();
    // Whatever happens, nothing of this reading stays registered (or alive through the registry).
    struct Clean {
        PXUnarchiveManager& r;
        ~Clean() { r.clean(); }
    } clean{registry};

    struct stat st;
    // A missing file answers nullptr silently, whereas one that exists but cannot be read is
    // logged.
    if (::stat(path.c_str(), &st) != 0) return nullptr;
    std::string error;
    auto bytes = platform::readFile(path, &error);
    if (!bytes) {
        platform::log("Macro file '" + path + "' cannot be read: " + error);
        return nullptr;
    }
    std::shared_ptr<platform::Coding> root;
    try {
        platform::KeyedUnarchiver unarchiver(*bytes, resolveArchiveClass);
        root = unarchiver.decodeRootObject();
    } catch (const PXException& e) {
        // Thrown from inside a handler, this is not caught by the std::exception handler beside
        // it, so the reason is wrapped once.
        refuse("'" + path + "' is a damaged macro file: " + e.reason());
    } catch (const std::exception& e) {
        refuse("'" + path + "' is not a readable macro file: " + std::string(e.what()));
    }
    auto macro = std::dynamic_pointer_cast<PXUnitMacro>(root);
    if (!macro)
        refuse("'" + path + "' holds " + (root ? "a " + root->archiveClassName() : std::string("no object")) +
               ", not a macro");
    return macro;
}

std::shared_ptr<PXUnitMacro> PXUnitMacro::initWithContentsOfFile(const std::string& path, std::string* error) {
    try {
        return macroWithContentsOfFile(path);
    } catch (const PXException& e) {
        platform::log(e.description());
        // Set for a damaged file alone. A missing or unreadable file returns nullptr with the
        // string untouched, so clear it beforehand to tell the cases apart.
        if (error) *error = e.reason();
    }
    return nullptr;
}

} // namespace plexa
