/*
 * Runs GUI initialization with Startup and then the runtime loop. Any exception that escapes goes
 * to UnhandledException, and the exit code is 1.
 */
#include "app/Startup.h"
#include "framework/core/Runtime.h"
#include "framework/gui/GuiApplication.h"

#include <exception>
#include <stdexcept>

int main(int argc, char** argv) {
    try {
        RunGuiInitialization(argc, argv, Startup);
        return RuntimeRun();
    } catch (const std::exception& e) {
        UnhandledException(e);
    } catch (...) {
        UnhandledException(std::runtime_error("unknown exception"));
    }
    return 1;
}
