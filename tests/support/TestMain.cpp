// The test programs' main: starts the framework headless (Qt's offscreen platform), then GoogleTest.
#include "framework/core/Runtime.h"
#ifdef VELLISK_TEST_WITH_WINDOWS
#include "framework/gui/GuiApplication.h"
#endif

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!getenv("XDG_RUNTIME_DIR")) { // Qt warns on every start without one
        std::string runtimeDir = "/tmp/vellisk-runtime-" + std::to_string(getuid());
        mkdir(runtimeDir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 0);
    }
    ::testing::InitGoogleTest(&argc, argv);
#ifdef VELLISK_TEST_WITH_WINDOWS
    RunGuiInitialization(argc, argv, {});
#else
    RunFrameworkInitialization(argc, argv, {});
#endif
    return RUN_ALL_TESTS();
}
