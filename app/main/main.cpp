// Program start: the Qt application on the main thread, the run loop driven by Qt's event loop,
// and the dark main window with its menus. The application controller connects to the window's
// outlets when it arrives; until then the menu items it serves stay disabled.
#include "MainInterface.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/QtRunLoop.h"
#include "platform/foundation/RunLoop.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tonkara-HDR 1.0.0\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    platform::MainThread::markCurrentThread();
    platform::installQtRunLoopAdapter();

    std::string title = platform::Bundle::main().infoString("CFBundleName");
    if (title.empty()) title = "Tonkara-HDR";
    QApplication::setApplicationName(QString::fromStdString(title));
    tonkara::MainInterface interface(title);
    interface.window()->makeKeyAndOrderFront();
    return app.exec();
}
