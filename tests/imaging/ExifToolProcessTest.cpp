// The metadata tool kept open in its batch mode: answers as a run of its own would give them, and
// what happens when the tool dies, hangs or is handed an argument that is not one line.
#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ExifToolProcess.h"
#include "ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using tonkara::ExifTool;
using tonkara::ExifToolProcess;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPerl = "/usr/bin/perl";

int sharedTool = -1; // the shared tool of a program that ends, for its exit handler

ExifToolProcess realTool() { return ExifToolProcess(kPerl, {ExifTool::exifToolPath()}); }

// The process is gone, or only waits to be collected.
bool ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool endsWithin(int pid, std::chrono::milliseconds wait) {
    for (auto until = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
        if (ended(pid)) return true;
    return ended(pid);
}

// The children of this process running the script `script`.
std::vector<int> childrenRunning(const std::string& script) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state;
        int parent;
        rest >> state >> parent;
        std::ifstream exe(entry.path() / "cmdline");
        std::string program, first;
        std::getline(exe, program, '\0');
        std::getline(exe, first, '\0');
        if (parent == ::getpid() && state != 'Z' && first == script) found.push_back(std::stoi(name));
    }
    return found;
}

// What a run of the tool of its own answers.
platform::TaskResult ownRun(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ExifTool::exifToolPath());
    platform::TaskOptions options;
    options.minimalEnvironment = true;
    return platform::runTask(kPerl, arguments, options);
}

class ExifToolProcessTest : public ::testing::Test {
protected:

    // A stand-in for the tool that speaks its batch protocol (the status on standard error before
    // the ready line, as the tool writes them) and never answers a job that holds the argument
    // "hang".
    std::string fakeTool() {
        const std::string path = folder + "/fake-exiftool";
        std::ofstream(path) << R"($| = 1; my ($out, $hang) = ('', 0);
while (my $line = <STDIN>) {
    chomp $line;
    if ($line =~ /^-execute(\d*)$/) {
        sleep 1000 if $hang;
        print STDERR "{status$1=0}\n";
        print "$out\n{ready$1}\n";
        ($out, $hang) = ('', 0);
    } elsif ($line eq 'hang') { $hang = 1; }
    elsif ($line !~ /^-echo4$|^\{status/) { $out .= $line; }
}
)";
        return path;
    }

    tonkara::test::TempFolder temporary;
    const std::string folder = temporary.path();
};

} // namespace

TEST_F(ExifToolProcessTest, AnswersAsARunOfItsOwn) {
    const std::string photo = folder + "/photo.jpg";
    {
        std::ofstream(photo) << "not a picture";
    }
    ExifToolProcess tool = realTool();
    // A reply, a tool error with its status, and a warning, each twice on the one open tool.
    const std::vector<std::vector<std::string>> jobs = {
        {"-ver"},
        {"-s3", "-FileSize#", photo},
        {"-overwrite_original", "-Software=X", photo},
        {"-tagsFromFile", folder + "/missing.jpg", "-Software=X", photo},
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& job : jobs) {
            const platform::TaskResult own = ownRun(job);
            const platform::TaskResult open = tool.run(job, 60s);
            EXPECT_TRUE(open.launched) << open.error;
            EXPECT_EQ(open.exitStatus, own.exitStatus) << job.front();
            EXPECT_EQ(open.standardOutput, own.standardOutput) << job.front();
            EXPECT_EQ(open.standardError, own.standardError) << job.front();
        }
    EXPECT_EQ(ownRun({"-ver"}).exitStatus, 0);
    EXPECT_NE(ownRun(jobs[2]).exitStatus, 0);
}

// A module that does not exist would stop the tool at its start.
TEST_F(ExifToolProcessTest, StartsWithoutTheCallersPerlOptions) {
    const char* old = std::getenv("PERL5OPT");
    const std::string kept = old ? old : "";
    ::setenv("PERL5OPT", "-MNoSuchModuleOfTonkara", 1);
    ExifToolProcess tool = realTool();
    const platform::TaskResult result = tool.run({"-ver"}, 60s);
    if (old) ::setenv("PERL5OPT", kept.c_str(), 1);
    else ::unsetenv("PERL5OPT");
    EXPECT_TRUE(result.succeeded()) << result.error << result.standardError;
}

TEST_F(ExifToolProcessTest, RefusesJobsItCannotSendWhole) {
    ExifToolProcess tool = realTool();
    const std::string path = folder + "/two\nlines.jpg";
    const platform::TaskResult refused = tool.run({"-s3", "-FileName", path}, 60s);
    EXPECT_FALSE(refused.launched);
    EXPECT_FALSE(refused.succeeded());
    EXPECT_NE(refused.error.find("line of its own"), std::string::npos) << refused.error;
    // Nothing half sent: the next job is answered alone.
    const platform::TaskResult next = tool.run({"-ver"}, 60s);
    EXPECT_TRUE(next.succeeded()) << next.error;
    EXPECT_EQ(next.standardOutput, ownRun({"-ver"}).standardOutput);

    // A job whose last option wants a value would take the status request for it.
    const platform::TaskResult unfinished = tool.run({"-tagsFromFile"}, 60s);
    EXPECT_FALSE(unfinished.succeeded());
    EXPECT_NE(unfinished.error.find("without its exit status"), std::string::npos) << unfinished.error;
    EXPECT_TRUE(tool.run({"-ver"}, 60s).succeeded());

    struct Case {
        const char* argument;
        bool passes;
    };
    const Case cases[] = {
        {"/a b/c %d.jpg", true}, {"-Software=Tonkara-HDR 1.0.0", true}, {"-Orientation=1", true},
        {"-n", true},            {"-Tag-=x", true},                     {"x = y", true},
        {"", false},             {"a\rb", false},                       {" /lead.jpg", false},
        {"\t-v", false},         {"#comment", false},                   {"-Software= Tonkara", false},
        {"-Software =x", false}, {"-Tag+= x", false},                   {"-Tag# =x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ExifToolProcess::passesAsLine(c.argument), c.passes) << c.argument;
}

TEST_F(ExifToolProcessTest, AToolThatDiedIsReplacedForTheNextJob) {
    ExifToolProcess tool = realTool();
    ASSERT_TRUE(tool.run({"-ver"}, 60s).succeeded());
    const int first = tool.processId();
    ASSERT_GT(first, 0);

    // Killed between two jobs: the next job runs on a fresh tool.
    ::kill(first, SIGKILL);
    ASSERT_TRUE(endsWithin(first, 5s));
    const platform::TaskResult next = tool.run({"-ver"}, 60s);
    EXPECT_TRUE(next.succeeded()) << next.error;
    const int second = tool.processId();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);

    // Killed during a job: that job fails, the one after it works.
    std::thread killer([second] {
        std::this_thread::sleep_for(200ms);
        ::kill(second, SIGKILL);
    });
    const std::string never = folder + "/never";
    ::mkfifo(never.c_str(), 0600); // opening it blocks until the tool is killed
    const platform::TaskResult killed = tool.run({"-@", never}, 60s);
    killer.join();
    EXPECT_FALSE(killed.succeeded());
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_NE(killed.error.find("ended before answering"), std::string::npos) << killed.error;
    EXPECT_TRUE(tool.run({"-ver"}, 60s).succeeded());
}

TEST_F(ExifToolProcessTest, AHungToolIsStoppedAtTheTimeoutAndTheNextJobWorks) {
    ExifToolProcess tool(kPerl, {fakeTool()});
    const platform::TaskResult first = tool.run({"first"}, 60s);
    ASSERT_TRUE(first.succeeded()) << first.error << first.standardError;
    EXPECT_EQ(first.standardOutput, "first\n");
    const int hung = tool.processId();

    const auto start = std::chrono::steady_clock::now();
    const platform::TaskResult stopped = tool.run({"hang"}, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(stopped.succeeded());
    EXPECT_NE(stopped.error.find("did not finish within 300 ms"), std::string::npos) << stopped.error;
    EXPECT_TRUE(ended(hung));
    EXPECT_EQ(tool.processId(), -1);

    const platform::TaskResult next = tool.run({"next"}, 60s);
    EXPECT_TRUE(next.succeeded()) << next.error;
    EXPECT_EQ(next.standardOutput, "next\n");
}

TEST_F(ExifToolProcessTest, JobsFromSeveralThreadsShareTheTool) {
    const std::string fake = fakeTool();
    ExifToolProcess tool(kPerl, {fake});
    std::vector<std::thread> threads;
    std::vector<std::string> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = tool.run({"job" + std::to_string(i)}, 60s).standardOutput; });
    for (auto& thread : threads) thread.join();
    for (std::size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], "job" + std::to_string(i) + "\n");
    EXPECT_EQ(childrenRunning(fake).size(), 1u);
}

TEST_F(ExifToolProcessTest, NoToolOutlivesTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The program that ends is started anew for each case; it is our child, and says which tool
    // it had here.
    const std::string pidFile = "/tmp/exiftool-process-test-" + std::to_string(::getpid()) + ".pid";
    auto tell = [](int pid) { std::ofstream("/tmp/exiftool-process-test-" + std::to_string(::getppid()) + ".pid") << pid; };
    auto told = [&] {
        std::ifstream in(pidFile);
        int pid = -1;
        in >> pid;
        fs::remove(pidFile);
        return pid;
    };
    // An ordinary end closes the shared tools (checked by an exit handler that runs after theirs).
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(sharedTool > 0 && ended(sharedTool) ? 0 : 5); });
            ExifTool::exifToolversion();
            const auto tools = childrenRunning(ExifTool::exifToolPath());
            sharedTool = tools.size() == 1 ? tools.front() : -1;
            tell(sharedTool);
            fs::remove_all(folder);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // (The program started anew runs this test's body up to its case: no checks in between.)
    std::vector<int> tools = {told()};

    // An abrupt end (no destructors, no exit handlers) takes the tool with it, as does an
    // ordinary end while a job hangs.
    for (const bool abrupt : {true, false}) {
        EXPECT_EXIT(
            {
                auto* tool = new ExifToolProcess(kPerl, {fakeTool()});
                tool->run({"x"}, 60s);
                tell(tool->processId());
                fs::remove_all(folder);
                if (abrupt) ::_exit(3);
                const int pid = tool->processId();
                std::thread([tool] { tool->run({"hang"}, 1h); }).detach();
                std::this_thread::sleep_for(100ms);
                tool->close(200ms);
                std::_Exit(endsWithin(pid, 2s) ? 3 : 4);
            },
            ::testing::ExitedWithCode(3), "");
        tools.push_back(told());
    }
    for (const int pid : tools) {
        EXPECT_GT(pid, 0);
        if (pid > 0) {
            EXPECT_TRUE(endsWithin(pid, 5s)) << pid;
        }
    }
}
