#pragma once
// Setting up an application controller for a headless test.
#include "app/classes/application/AppController.h"
#include "app/classes/view/MainInterface.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace controllertest {

// Points the user defaults at a fresh file in the test run's scratch folder, a new one per call.
inline void useFreshDefaults(const std::string& prefix) {
    static int n = 0;
    platform::UserDefaults::standard().useFile(std::string(std::getenv("TONKARA_APPTEST_ROOT")) + "/" + prefix +
                                               "-" + std::to_string(++n) + ".conf");
}

// A returning user who has seen this version's news: no news panel at start, so opening a document
// asks nothing about it.
inline void newsAlreadySeen() {
    platform::setUserDefaultsValueForKey(
        platform::Value(platform::Bundle::main().infoString("CFBundleShortVersionString")), "LatestNewsRevision");
}

// A controller connected to `interface` whose quit and exit do nothing, so a test survives them.
inline std::unique_ptr<tonkara::AppController> connectedController(tonkara::MainInterface& interface) {
    auto controller = std::make_unique<tonkara::AppController>();
    controller->connectInterface(&interface);
    controller->setTerminateHandler([] {});
    controller->setExitHandler([](int) {});
    return controller;
}

// The program's start on a connected controller: the interface loaded, the window shown, launching
// finished. Answers awakeFromNib's answer (false: nothing after it was done).
inline bool launch(tonkara::AppController& controller, tonkara::MainInterface& interface) {
    if (!controller.awakeFromNib()) return false;
    interface.window()->makeKeyAndOrderFront();
    controller.applicationDidFinishLaunching();
    return true;
}

// Turns Qt's and the platform's main loops until `done` answers true or `timeout` has passed;
// answers `done` then.
inline bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        platform::RunLoop::runOnce();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

} // namespace controllertest
