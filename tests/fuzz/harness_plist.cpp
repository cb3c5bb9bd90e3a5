// fuzz-links: platform
// Property lists, XML and binary, as every reader of files and user defaults parses them: any
// bytes give a value or an error, never a crash, a hang or unbounded memory. What parses must
// write back in both forms, read again, and describe itself.
#include "platform/foundation/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PlistResult r = plistFromData(Bytes(data, data + size));
    if (!r.ok()) return 0;
    (void)r.value.description();
    for (PlistFormat format : {PlistFormat::Binary, PlistFormat::Xml}) {
        const Bytes written = plistToData(r.value, format);
        // A Null root has no property-list form; anything else written must read again.
        if (!written.empty() && !plistFromData(written).ok()) std::abort();
    }
    return 0;
}
