// The engine tests' main: the thread that runs the tests is the main thread of the run loop (units
// hand results to targets there), and settings and caches go to a throw-away folder.
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    platform::MainThread::markCurrentThread();

    std::string scratch = (std::filesystem::temp_directory_path() / "tonkara-engine-tests-XXXXXX").string();
    if (!mkdtemp(scratch.data())) return 2;
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);

    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();

    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return rc;
}
