/*
 * Sets up a temporary Songs folder and a free port, opens the main window with its timer stopped,
 * and talks to it through a loopback client. SetUp must run before OpenWindow, because the server
 * settings are written to the application first. Connect and ReadBody rely on the window and port
 * that setup leaves behind. TearDown closes each non-null socket the window holds before it
 * releases the window.
 */
#include "tests/support/MainWindowFixture.h"

#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/MP3Socket.h"
#include "framework/core/Runtime.h"
#include "framework/core/Timer.h"
#include "tests/support/LoopbackClient.h"

void MainWindowTest::SetUp() {
    AppTest::SetUp();
    folder.MakeFolder("Songs");
    port = FreePort();
    app->ServerName = "Test Radio";
    app->ServerPort = port;
    app->MaxConnections = 10;
    SetQuitObserver([this] { ++quits; });
}

void MainWindowTest::TearDown() {
    if (window) {
        for (auto& s : window->sock) {
            if (s) {
                s->Close();
            }
        }
        // Once all sockets are closed, only the first slot of the list is kept before the window
        // is dropped.
        window->sock.resize(1);
        window.reset();
    }
    AppTest::TearDown();
}

void MainWindowTest::AddSong(const std::string& name, const std::string& bytes) const {
    folder.WriteFile("Songs/" + name, bytes);
}

MainWindow& MainWindowTest::OpenWindow() {
    window = MainWindow::Instance();
    window->Timer1->SetMode(0);
    return *window;
}

void MainWindowTest::Connect(LoopbackClient& client) {
    // The counter is read before connecting, so the wait below succeeds only when this client is
    // accepted, not an earlier one.
    const int32_t before = window->conn;
    ASSERT_EQ(client.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(WaitFor([&] { return window->conn > before; }));
}

bool MainWindowTest::WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return RunEventsUntil(done, timeoutMs);
}

std::string MainWindowTest::Body(LoopbackClient& client) {
    const std::string& all = client.Received();
    const auto end = all.find("\r\n\r\n");
    // The + 4 skips the \r\n\r\n itself, so a reply "H\r\n\r\nab" gives "ab".
    return end == std::string::npos ? std::string() : all.substr(end + 4);
}

std::string MainWindowTest::ReadBody(LoopbackClient& client, size_t bytes) {
    client.Send("GET / HTTP/1.0\r\n\r\n");
    // The result of WaitFor is ignored, so after a timeout the returned body can be shorter than
    // `bytes`.
    WaitFor([&] {
        const std::string& all = client.Received();
        const auto end = all.find("\r\n\r\n");
        return end != std::string::npos && all.size() - end - 4 >= bytes;
    });
    return Body(client).substr(0, bytes);
}
