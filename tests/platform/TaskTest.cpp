#include "platform/foundation/Task.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using platform::runTask;
using platform::TaskOptions;

namespace {
TaskOptions withTimeout(std::chrono::milliseconds t = 30s) {
    TaskOptions o;
    o.timeout = t; // a stalled pipe shows as a failed test, not a hung one
    return o;
}
} // namespace

TEST(Task, LargeOutputOnBothPipesDoesNotStall) {
    // Standard output in full first, then standard error: a reader that waits for one pipe to
    // end before reading the other blocks the child forever.
    auto r = runTask("/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' o; head -c 2000000 /dev/zero | tr '\\0' e >&2"},
                     withTimeout());
    ASSERT_TRUE(r.succeeded()) << r.error;
    EXPECT_EQ(r.standardOutput.size(), 3000000u);
    EXPECT_EQ(r.standardError.size(), 2000000u);
    EXPECT_EQ(r.standardOutput.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(r.standardError.find_first_not_of('e'), std::string::npos);
}

TEST(Task, StandardInputIsFedWhileOutputIsRead) {
    TaskOptions o = withTimeout();
    o.standardInput.resize(3 << 20);
    for (size_t i = 0; i < o.standardInput.size(); ++i) o.standardInput[i] = char('a' + i % 26);
    auto r = runTask("/bin/cat", {}, o);
    ASSERT_TRUE(r.succeeded()) << r.error;
    EXPECT_TRUE(r.standardOutput == o.standardInput);

    // A child that never reads its input: no SIGPIPE for us, and its own result stands.
    o.standardInput.assign(2 << 20, 'x');
    r = runTask("/bin/sh", {"-c", "exit 5"}, o);
    EXPECT_TRUE(r.launched);
    EXPECT_EQ(r.exitStatus, 5);
    EXPECT_EQ(r.signal, 0);
}

TEST(Task, ArgumentsEnvironmentAndFolderReachTheProgramVerbatim) {
    TaskOptions o = withTimeout();
    o.environment["TONKARA_PROBE"] = "probe value";
    o.workingDirectory = "/";
    auto r = runTask("/bin/sh", {"-c", "printf '%s|' \"$1\" \"$2\" \"$TONKARA_PROBE\"; pwd", "sh", "$HOME; rm -rf x", "a  b"}, o);
    ASSERT_TRUE(r.succeeded()) << r.error;
    EXPECT_EQ(r.standardOutput, "$HOME; rm -rf x|a  b|probe value|/\n");
}

TEST(Task, FailuresAreReportedNotThrown) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        bool launched;
        int exitStatus;
        int signal;
        const char* errorFragment;
    };
    for (const Case& c : std::vector<Case>{
             {"/no/such/program", {}, false, -1, 0, "No such file"},
             {"sh", {"-c", "true"}, false, -1, 0, "absolute path"},
             {"", {}, false, -1, 0, "absolute path"},
             {"/bin/sh", {"-c", "exit 3"}, true, 3, 0, ""},
             {"/bin/sh", {"-c", "kill -TERM $$"}, true, -1, SIGTERM, ""},
         }) {
        auto r = runTask(c.program, c.args, withTimeout());
        EXPECT_EQ(r.launched, c.launched) << c.program;
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.program;
        EXPECT_EQ(r.signal, c.signal) << c.program;
        EXPECT_FALSE(r.succeeded());
        EXPECT_NE(r.error.find(c.errorFragment), std::string::npos) << r.error;
    }
}

TEST(Task, TimeoutKillsTheProgram) {
    auto start = std::chrono::steady_clock::now();
    auto r = runTask("/bin/sleep", {"30"}, withTimeout(200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(r.launched);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_FALSE(r.succeeded());
    EXPECT_NE(r.error.find("200 ms"), std::string::npos) << r.error;
}

// With a minimal environment only the locale, home, temporary folder, time zone and search path
// reach the program: nothing that steers an interpreter or the loader.
TEST(Task, MinimalEnvironmentKeepsOnlyThePathLocaleAndHome) {
    struct Saved {
        std::vector<std::pair<std::string, std::optional<std::string>>> values;
        void set(const char* name, const char* value) {
            const char* old = std::getenv(name);
            values.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name, value, 1);
        }
        ~Saved() {
            for (auto it = values.rbegin(); it != values.rend(); ++it)
                if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
                else ::unsetenv(it->first.c_str());
        }
    } saved;
    saved.set("PERL5OPT", "-MNoSuchModule");
    saved.set("LD_PRELOAD", "/no/such/library.so");
    saved.set("LC_NUMERIC", "C");
    saved.set("HOME", "/home/probe");
    TaskOptions o = withTimeout();
    o.minimalEnvironment = true;
    o.environment["TZ"] = "UTC";
    auto r = runTask("/usr/bin/env", {}, o);
    ASSERT_TRUE(r.succeeded()) << r.error << r.standardError;
    std::vector<std::string> names;
    std::istringstream lines(r.standardOutput);
    for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find('=')));
    for (const std::string& name : names)
        EXPECT_TRUE(name == "PATH" || name == "HOME" || name == "TMPDIR" || name == "TZ" || name == "LANG" ||
                    name == "LANGUAGE" || name.rfind("LC_", 0) == 0)
            << name;
    EXPECT_NE(r.standardOutput.find("HOME=/home/probe\n"), std::string::npos);
    EXPECT_NE(r.standardOutput.find("LC_NUMERIC=C\n"), std::string::npos);
    EXPECT_NE(r.standardOutput.find("TZ=UTC\n"), std::string::npos);
    EXPECT_NE(r.standardOutput.find("PATH="), std::string::npos);

    // Without it everything is inherited, as before.
    o.minimalEnvironment = false;
    r = runTask("/usr/bin/env", {}, o);
    EXPECT_NE(r.standardOutput.find("PERL5OPT=-MNoSuchModule\n"), std::string::npos);
}

// A program kept open: a conversation over its pipes, the same start as runTask's (environment,
// folder, no descriptors of ours), and the same refusals.
TEST(OpenTask, TalksOverItsPipesUntilItIsFinished) {
    TaskOptions o;
    o.environment["TONKARA_PROBE"] = "probe value";
    o.workingDirectory = "/";
    const int ours = ::open("/dev/null", O_RDONLY); // not closed on exec: must not reach the child
    std::string error;
    auto task = platform::OpenTask::start(
        "/bin/sh", {"-c", "read line; echo \"$line|$TONKARA_PROBE|$(pwd)|$(ls /proc/self/fd | wc -l)\"; echo e >&2; read rest"},
        o, &error);
    ::close(ours);
    ASSERT_TRUE(task) << error;
    const std::string line = "hello\n";
    ASSERT_EQ(task->writeInput(line.data(), line.size()), static_cast<long>(line.size()));
    std::string out;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;) {
        pollfd fd{task->output(), POLLIN, 0};
        ::poll(&fd, 1, 100);
        char buffer[256];
        const ssize_t n = ::read(task->output(), buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    // Four descriptors in the count: its three streams and the one ls reads the folder with.
    EXPECT_EQ(out, "hello|probe value|/|4\n");
    EXPECT_FALSE(task->hasEnded());
    task->closeInput(); // its second read ends it
    task->finish(10s);
    EXPECT_EQ(task->exitStatus(), 1);
    EXPECT_EQ(task->writeInput("x", 1), -1);

    // One that does not end by itself is killed when the grace is over.
    auto sleeper = platform::OpenTask::start("/bin/sleep", {"30"}, {}, &error);
    ASSERT_TRUE(sleeper) << error;
    const auto start = std::chrono::steady_clock::now();
    sleeper->finish(100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(sleeper->signal(), SIGKILL);

    for (const char* program : {"/no/such/program", "sh", ""}) {
        error.clear();
        EXPECT_FALSE(platform::OpenTask::start(program, {}, {}, &error)) << program;
        EXPECT_FALSE(error.empty()) << program;
    }
}
