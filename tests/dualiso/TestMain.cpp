// Test program of the dual-ISO import: marks the main thread and gives the process a throw-away
// cache folder, so that the split's temporary files never touch the user's own.
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    char base[] = "/tmp/tonkara-dualisotest-XXXXXX";
    if (!mkdtemp(base)) return 2;
    const std::string root = base;
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string dir = root + "/" + name;
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv(name, dir.c_str(), 1);
    }
    setenv("TONKARA_DUALISOTEST_ROOT", root.c_str(), 1);
    platform::MainThread::markCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
