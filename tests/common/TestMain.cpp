// The main of every test program: the thread that runs the tests is the run loop's main thread,
// preferences, caches, data, lock files and crash reports go to a throw-away folder (never the
// user's own), and the programs that test views run a QApplication on the offscreen platform.
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#ifdef TONKARA_TEST_GUI
#include <QApplication>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string root = (std::filesystem::temp_directory_path() / "tonkara-tests-XXXXXX").string();
    if (!mkdtemp(root.data())) return 2;
    for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string dir = root + "/" + name;
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        setenv(name, dir.c_str(), 1);
    }
    // Tests that need a scratch place of their own put it here.
    setenv("TONKARA_APPTEST_ROOT", root.c_str(), 1);

    int status;
    {
#ifdef TONKARA_TEST_GUI
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QApplication app(argc, argv);
#endif
        platform::MainThread::markCurrentThread();
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
