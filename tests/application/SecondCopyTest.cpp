// Two copies of the real program: the second shows its alert and ends with status -1 while the
// first runs on; the first then quits on a termination request and leaves no temporary files.
#include "app/classes/application/AppServices.h"

#include "platform/foundation/Task.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

TEST(SecondCopy, RealProgramRefusesToRunBesideTheFirst) {
    const std::string lock = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/org.tonkara.hdr.lock";
    fs::remove(lock);
    QProcess first;
    first.setProgram(TONKARA_PROGRAM_PATH);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    const std::string pid = std::to_string(first.processId());

    // The first copy writes its process id into the lock file once it holds the lock.
    bool holding = false;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !holding && std::chrono::steady_clock::now() < end;) {
        std::ifstream in(lock);
        std::string text;
        in >> text;
        holding = text == pid;
        if (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(holding);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // past its start-up emptying
    const std::string marker = tonkara::WorkFolder::bracketed() + "/01/info.plist";
    fs::create_directories(fs::path(marker).parent_path());
    std::ofstream(marker) << "tiles of the first copy";

    platform::TaskOptions options;
    options.timeout = std::chrono::seconds(60);
    const platform::TaskResult second = platform::runTask(TONKARA_PROGRAM_PATH, {}, options);
    ASSERT_TRUE(second.launched) << second.error;
    EXPECT_EQ(second.exitStatus, 255);
    EXPECT_NE(second.standardError.find("Alert: Sorry"), std::string::npos) << second.standardError;
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(first.state(), QProcess::Running);

    // A termination request is an ordinary quit: the temporary folder is emptied.
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    const std::string tmp = tonkara::applicationTemporaryFolder();
    EXPECT_TRUE(fs::is_empty(tmp));
}
