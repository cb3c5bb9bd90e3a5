// fuzz-links: Plexa
// Macro files: any bytes give a macro or a refusal (logged), never a crash, a hang, a leak or
// unbounded memory; a macro that was read copies, describes and writes itself.
#include "../engine/EngineTestUnits.h"
#include "engine/Plexa.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

using namespace plexa;

namespace {

// The seeds' units: EchoUnit of the engine tests, readable before any was made.
using enginetest::EchoUnit;
PX_REGISTER_CLASS(EchoUnit)

// A folder of this run's own, removed at exit.
struct ScratchFolder {
    std::string path = (std::filesystem::temp_directory_path() / "fuzz-macro-XXXXXX").string();
    ScratchFolder() {
        if (!mkdtemp(path.data())) std::abort();
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string scratchFile(const char* name) {
    static const ScratchFolder folder;
    return folder.path + "/" + name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratchFile("input.macro");
    if (!platform::writeFileAtomically(path, platform::Bytes(data, data + size))) std::abort();
    platform::LogCapture quiet;
    auto macro = PXUnitMacro::initWithContentsOfFile(path);
    if (!macro) return 0;
    (void)macro->description();
    (void)macro->copy();
    (void)macro->writeToFile(scratchFile("written.macro"));
    return 0;
}
