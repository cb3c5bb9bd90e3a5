// Runs the engine's editor and panel tests headless: a QApplication on the offscreen platform, the
// main thread marked, and settings and caches in a throw-away folder.
#include "platform/foundation/RunLoop.h"
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string scratch = (std::filesystem::temp_directory_path() / "tonkara-engineui-tests-XXXXXX").string();
    if (!mkdtemp(scratch.data())) return 2;
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch + "/cache").c_str(), 1);
    int rc;
    {
        QApplication app(argc, argv);
        platform::MainThread::markCurrentThread();
        testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return rc;
}
