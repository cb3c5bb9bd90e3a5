// Program start: the Qt application on the main thread with the run loop driven by Qt's event
// loop, the main window with its menus, and the application controller's two set-up steps.
#include "app/classes/application/AppController.h"
#include "app/classes/application/CommandLineDocuments.h"
#include "app/classes/application/HeadlessPresenter.h"
#include "app/classes/view/MainInterface.h"
#include "app/classes/application/TerminationSignals.h"

#include "platform/foundation/Allocator.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/QtRunLoop.h"
#include "platform/foundation/RunLoop.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tonkara-HDR %s\n", TONKARA_VERSION);
            return 0;
        }
    }
    platform::boundAllocatorArenas();
    QApplication app(argc, argv);
    platform::MainThread::markCurrentThread();
    platform::installQtRunLoopAdapter();

    // Without a screen no dialog could ever be answered.
    std::unique_ptr<tonkara::HeadlessPresenter> headless;
    if (tonkara::HeadlessPresenter::platformIsHeadless()) {
        headless = std::make_unique<tonkara::HeadlessPresenter>();
        platform::ui::ModalPresenter::install(headless.get());
    }

    std::string title = platform::Bundle::main().infoString("CFBundleName");
    if (title.empty()) title = "Tonkara-HDR";
    QApplication::setApplicationName(QString::fromStdString(title));

    tonkara::MainInterface interface(title);
    tonkara::AppController controller;
    controller.connectInterface(&interface);
    if (!controller.awakeFromNib()) return 255; // another copy runs (the exit handler ends first)

    tonkara::installTerminationSignalHandler([&controller] { controller.terminate(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&controller] { controller.applicationWillTerminate(); });
    interface.window()->makeKeyAndOrderFront();
    // Photographs or a project given on the command line (Qt has taken its own options out of argv).
    const std::vector<std::string> files = tonkara::commandLineDocuments(std::vector<std::string>(argv + 1, argv + argc));
    QTimer::singleShot(0, &app, [&controller, files] {
        controller.applicationDidFinishLaunching();
        if (!files.empty()) controller.applicationOpenFiles(files);
    });
    const int status = app.exec();
    platform::ui::ModalPresenter::install(nullptr);
    return status;
}
