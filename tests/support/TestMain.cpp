// The test programs' main: starts the framework headless (Qt's offscreen platform), then GoogleTest.
#include "Runtime.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    RunFrameworkInitialization(argc, argv, {});
    return RUN_ALL_TESTS();
}
