#pragma once
// Setting up an application controller for a headless test.
#include "app/classes/application/AppController.h"
#include "app/classes/view/MainInterface.h"

#include "platform/foundation/UserDefaults.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace controllertest {

// Points the user defaults at a fresh file in the test run's scratch folder, a new one per call.
inline void useFreshDefaults(const std::string& prefix) {
    static int n = 0;
    platform::UserDefaults::standard().useFile(std::string(std::getenv("TONKARA_APPTEST_ROOT")) + "/" + prefix +
                                               "-" + std::to_string(++n) + ".conf");
}

// A controller connected to `interface` whose quit and exit do nothing, so a test survives them.
inline std::unique_ptr<tonkara::AppController> connectedController(tonkara::MainInterface& interface) {
    auto controller = std::make_unique<tonkara::AppController>();
    controller->connectInterface(&interface);
    controller->setTerminateHandler([] {});
    controller->setExitHandler([](int) {});
    return controller;
}

} // namespace controllertest
