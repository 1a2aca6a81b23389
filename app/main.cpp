#include "Runtime.h"
#include "Startup.h"

int main(int argc, char** argv) {
    RunFrameworkInitialization(argc, argv, Startup);
    return RuntimeRun();
}
