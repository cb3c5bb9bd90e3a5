// fuzz-links: platform
// Keyed archives: any bytes give objects and values or a KeyedArchiveError, never a crash, a hang
// or unbounded memory. Every class reads as a probe object that asks for the keys of the seeds
// (objects, lists of objects, plain values and scalars), and the root is read as a plain value too.
#include "platform/foundation/KeyedArchive.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace platform;

namespace {

struct Probe : Coding {
    std::string className;
    std::vector<std::shared_ptr<Coding>> children;
    std::shared_ptr<Coding> peer;
    Value settings;

    std::string archiveClassName() const override { return className; }
    void encodeWithCoder(KeyedArchiver&) const override {} // only read here
    void initWithCoder(KeyedUnarchiver& coder) override {
        (void)coder.decodeString("name");
        (void)coder.decodeInt64("number");
        (void)coder.decodeInt32("number");
        (void)coder.decodeFloat("precise");
        (void)coder.decodeDouble("precise");
        (void)coder.decodeBool("flag");
        (void)coder.containsValueForKey("peer");
        (void)coder.classNameForKey("peer");
        settings = coder.decodeValue("settings");
        children = coder.decodeObjects("children");
        peer = coder.decodeObject("peer");
        // A reference inside a plain value names an object of another class.
        if (settings.type() == Value::Type::Uid) children.push_back(coder.decodeObjectForReference(settings.toUid()));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes bytes(data, data + size);
    // Archives may hold cycles: every probe made is emptied at the end, so none outlives the run.
    std::vector<std::shared_ptr<Probe>> made;
    auto resolve = [&](const std::string& name, const std::vector<std::string>&) -> std::shared_ptr<Coding> {
        auto p = std::make_shared<Probe>();
        p->className = name;
        made.push_back(p);
        return p;
    };
    try {
        KeyedUnarchiver objects(bytes, resolve);
        (void)objects.decodeRootObject();
        (void)objects.decodeString("name"); // a key of "$top"
        KeyedUnarchiver values(bytes, resolve);
        (void)values.decodeRootValue().description();
    } catch (const KeyedArchiveError&) {
    }
    for (auto& p : made) {
        p->children.clear();
        p->peer.reset();
    }
    return 0;
}
