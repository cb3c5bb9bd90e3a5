// Runs the application tests headless: a QApplication on the offscreen platform, the main thread
// marked, and throw-away XDG folders so that preferences, temporary files, lock files and crash
// reports never touch the user's own.
#include "platform/foundation/RunLoop.h"
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char base[] = "/tmp/tonkara-apptest-XXXXXX";
    if (!mkdtemp(base)) return 2;
    const std::string root = base;
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string dir = root + "/" + name;
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv(name, dir.c_str(), 1);
    }
    setenv("TONKARA_APPTEST_ROOT", root.c_str(), 1);
    QApplication app(argc, argv);
    platform::MainThread::markCurrentThread();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
