#pragma once

#include "tests/support/AppTest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class App;
class LoopbackClient;
class MainWindow;

// A main window serving the Songs folder of a temporary application folder (with the built pictures)
// on a free loopback port. The window's own one-second timer is stopped, so tests drive
// Timer1_Action themselves. Message boxes are recorded and Quit is observed instead of ending the loop.
class MainWindowTest : public AppTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes Songs/<name>.
    void AddSong(const std::string& name, const std::string& bytes) const;
    // Opens the window, which starts the server.
    MainWindow& OpenWindow();
    // Connects `client` and waits until the server has accepted it (its connection counter moved).
    void Connect(LoopbackClient& client);
    // Runs the event loop until `done` holds (generous deadline); the result of the last check.
    static bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000);
    // Asks for the stream (sends a request) and waits until `bytes` bytes past the header's empty line have
    // arrived; returns those bytes.
    static std::string ReadBody(LoopbackClient& client, size_t bytes);
    // What the client received after the header's empty line ("" while it has not come).
    static std::string Body(LoopbackClient& client);

    std::shared_ptr<MainWindow> window;
    int port = 0;
    int quits = 0;
};
