#pragma once

#include "tests/support/TempAppFolder.h"

#include <memory>
#include <string>
#include <vector>

class App;

// The application as start-up makes it (App with MenuBar1 and its two menu handlers) in a temporary
// application folder. Message boxes are recorded, unhandled exceptions are collected instead of
// ending the process, Quit is counted instead of ending the loop, and every window is closed after
// each test.
class AppTest : public AppFolderTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes "Vellisk Preferences" from its four lines, each ended by CR.
    void WritePreferences(const std::string& name, const std::string& port, const std::string& maxUsers,
                          const std::string& reserved = "") const;

    std::shared_ptr<App> app;
    // Calls of Quit (observed instead of ending the loop, unless a fixture observes them itself).
    int appQuits = 0;
    // Kind and message of each unhandled exception; the test that expects one clears it.
    std::vector<std::string> unhandled;
};

// Closes every open window and lets the event loop settle.
void CloseAllWindows();
