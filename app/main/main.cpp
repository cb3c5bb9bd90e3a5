// Program start. For now the program starts, sets up its main thread and exits cleanly; the
// application controller and its window come with the application layer.
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    platform::MainThread::markCurrentThread();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Tonkara-HDR 1.0.0\n");
            return 0;
        }
    }
    platform::log("Tonkara-HDR: the application window is not built yet; nothing to show.");
    return 0;
}
