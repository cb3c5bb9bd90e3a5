// Test program of the brushes: marks the main thread before any test runs.
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    platform::MainThread::markCurrentThread();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
