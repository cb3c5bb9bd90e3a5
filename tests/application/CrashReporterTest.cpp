/*
 * Checks crash reporting from both ends: a forked child starts the reporter and dies from a real
 * memory fault, and a hand-written raw report is left for an application launch to find. Either
 * way the outcome is a text file whose wording is searched. The launch test uses its own defaults
 * file and afterwards stops the reporter that the launch started.
 */
#include "app/classes/application/AppController.h"
#include "app/classes/application/AppControllerTestProbe.h"
#include "app/classes/application/CrashReporter.h"
#include "app/classes/view/MainInterface.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScriptedPresenter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tonkara;
namespace fs = std::filesystem;

namespace {
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Removes what an earlier run left under this name and returns the path without creating the
// folder, so the single report counted later can only come from this run.
std::string freshFolder(const char* name) {
    const std::string dir = std::string(std::getenv("TONKARA_APPTEST_ROOT")) + "/" + name;
    fs::remove_all(dir);
    return dir;
}
} // namespace

TEST(CrashReporter, ACrashWritesAReportThatIsOfferedOnce) {
    const std::string dir = freshFolder("crash-child");
    // The crash needs a process of its own, because the signal ends whichever process takes it;
    // the parent lives on to read the wait status and the report.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashReporter::start("test.service", "Tonkara-HDR", "1.0.0", dir);
        // The crash: a store to a page nothing may touch, a real fault that no undefined-behaviour
        // check stops first (a store through a null pointer is caught as such under UBSan).
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        volatile int* nowhere = static_cast<volatile int*>(page);
        *nowhere = 1;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An orderly end, such as the _exit(0) after the store, fails here: only a child ended by a
    // signal passes.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV); // the process still ends as the signal would

    const auto reports = CrashReporter::collectNewReports(dir);
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = readAll(reports[0]);
    EXPECT_NE(text.find("Tonkara-HDR 1.0.0"), std::string::npos);
    EXPECT_NE(text.find("Service identifier: test.service"), std::string::npos);
    EXPECT_NE(text.find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(text.find("Call stack:\n"), std::string::npos);
    // Readable C++ names where the stack has symbols (the reporter's own, exported by the library).
    EXPECT_EQ(text.find("_ZN7tonkara"), std::string::npos) << text;
    // Exactly 0700: the owner has every permission on the folder, group and others none.
    EXPECT_EQ((fs::status(dir).permissions() & fs::perms::all), fs::perms::owner_all);
    EXPECT_TRUE(CrashReporter::collectNewReports(dir).empty());
}

TEST(CrashReporter, LaunchOffersAReportLeftByTheLastRun) {
    platform::UserDefaults::standard().useFile(std::string(std::getenv("TONKARA_APPTEST_ROOT")) + "/prefs-crash.conf");
    const std::string dir = CrashReporter::reportFolder();
    fs::create_directories(dir);
    // The raw frame holds the mangled name _ZN7tonkara13AppController4quitEv; the launch has to
    // turn it into tonkara::AppController::quit() and keep the +0x1c offset.
    std::ofstream(dir + "/crash-1-2.raw") << "Tonkara-HDR 1.0.0\nSignal: 6 (SIGABRT)\n\nCall stack:\n"
                                             "./Tonkara-HDR(_ZN7tonkara13AppController4quitEv+0x1c) [0x55]\n";
    platform::ui::ScriptedPresenter presenter;
    presenter.answerAlert(0); // "Ok": no file manager opened
    {
        // The inner scope destroys the controller and then the interface before the reporter is
        // stopped and the defaults are switched back.
        MainInterface interface("Tonkara-HDR");
        AppController controller;
        controller.connectInterface(&interface);
        controller.setTerminateHandler([] {});
        ASSERT_TRUE(controller.awakeFromNib());
        controller.applicationDidFinishLaunching();
        ASSERT_EQ(AppControllerTestProbe(controller).offeredCrashReports().size(), 1u);
        ASSERT_EQ(presenter.alerts().size(), 1u);
        EXPECT_EQ(presenter.alerts()[0].title, platform::localizedStringForKey("CrashReportTitle"));
        EXPECT_NE(presenter.alerts()[0].message.find(dir), std::string::npos);
        const std::string text = readAll(AppControllerTestProbe(controller).offeredCrashReports()[0]);
        EXPECT_NE(text.find("(tonkara::AppController::quit()+0x1c)"), std::string::npos) << text;
        EXPECT_TRUE(CrashReporter::isStarted());
    }
    CrashReporter::stop();
    platform::UserDefaults::standard().useFile({});
}
