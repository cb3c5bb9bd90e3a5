// Runs the Workflow library's tests headless: a QApplication on the offscreen platform, the main
// thread marked.
#include "platform/foundation/RunLoop.h"
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::MainThread::markCurrentThread();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
