// The built application, copied with its Resources/ into a fresh application folder and started as
// its own process on the offscreen platform: a real MP3 player plays its stream, many listeners get
// through a low limit of open files, and players are told when there is nothing to play. (An
// unreadable preferences file is the X11 end-to-end test's: its report waits in a message box.)
#include "tests/support/LoopbackClient.h"
#include "tests/support/RunningApp.h"
#include "tests/support/SongFiles.h"
#include "tests/support/TempAppFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(VELLISK_APP_DIR) / "Vellisk")) {
            GTEST_FAIL() << "build the Vellisk executable first: " << VELLISK_APP_DIR
                         << "/Vellisk is missing";
        }
    }
    TempAppFolder folder;
};

TEST_F(AppEndToEndTest, ARealPlayerPlaysTheStream) {
    if (system("command -v mpg123 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mpg123 is not installed";
    }
    int port = FreePort();
    folder.WriteFile("Vellisk Preferences", "\rEnd To End\r" + std::to_string(port) + "\r5\r");
    WriteSongs(folder.PathOf("Songs"), 3, 3);
    RunningApp app(folder.Path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntilListening(port, app, 60s)) << app.Stderr();

    // 60 frames of 1152 samples, decoded to 16-bit stereo WAV: well over 200 kB of audio.
    std::string wav = folder.PathOf("played.wav");
    std::string command = "timeout 60 mpg123 -q -n 60 -w '" + wav +
                          "' http://127.0.0.1:" + std::to_string(port) + "/ 2>'" +
                          folder.PathOf("mpg123.txt") + "'";
    int status = system(command.c_str());

    EXPECT_EQ(WEXITSTATUS(status), 0) << folder.ReadFile("mpg123.txt");
    std::string audio = folder.ReadFile("played.wav");
    ASSERT_GT(audio.size(), 200000u) << folder.ReadFile("mpg123.txt");
    // A sine tone, not silence: some sample well away from zero.
    bool loud = false;
    for (size_t i = 44; i + 1 < audio.size() && !loud; i += 2) {
        auto sample =
            static_cast<int16_t>(static_cast<uint8_t>(audio[i]) | (static_cast<uint8_t>(audio[i + 1]) << 8));
        loud = sample > 8000 || sample < -8000;
    }
    EXPECT_TRUE(loud);
    EXPECT_TRUE(app.StillRunning()) << app.Stderr();
}

TEST_F(AppEndToEndTest, LowOpenFileLimitStillServesMoreListenersThanItAllows) {
    if (system("command -v prlimit >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    // Each listener holds a socket and a song file: 256 descriptors would serve about 120.
    const int kListeners = 300;
    const int port = FreePort();
    folder.WriteFile("Vellisk Preferences", "\rLimits\r" + std::to_string(port) + "\r1000\r");
    folder.MakeFolder("Songs");
    for (int i = 1; i <= 3; ++i) {
        folder.WriteFile("Songs/song" + std::to_string(i) + ".mp3", RandomBytes(64 * 1024, i));
    }
    RunningApp app(folder.Path(), {}, {"prlimit", "--nofile=256:4096"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntilListening(port, app, 60s)) << app.Stderr();

    std::vector<std::unique_ptr<LoopbackClient>> listeners;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<LoopbackClient>());
        // Small receive buffers and no reading once served: the streams stall instead of filling
        // the test's memory, so the server's time goes to accepting.
        listeners.back()->SetReceiveBuffer(4096);
        ASSERT_EQ(listeners.back()->Connect(port), LoopbackClient::Result::Connected) << "listener " << i;
        listeners.back()->Send("GET / HTTP/1.0\r\n\r\n");
    }
    // Every one gets its header and the first bytes of a song.
    std::vector<bool> got(kListeners, false);
    auto served = [&] {
        int n = 0;
        for (int i = 0; i < kListeners; ++i) {
            if (!got[i]) {
                const std::string& bytes = listeners[i]->Received();
                const auto end = bytes.find("\r\n\r\n");
                got[i] = end != std::string::npos && bytes.size() > end + 4;
            }
            n += got[i];
        }
        return n;
    };
    // A generous deadline: a sanitized build on a busy machine starts and serves slowly.
    auto until = std::chrono::steady_clock::now() + 180s;
    while (served() < kListeners && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(served(), kListeners) << app.Stderr();
    EXPECT_TRUE(app.StillRunning()) << app.Stderr();
}

TEST_F(AppEndToEndTest, NothingToPlayIsRefusedSoThatAPlayerStops) {
    const int port = FreePort();
    folder.WriteFile("Vellisk Preferences", "\rNothing\r" + std::to_string(port) + "\r5\r");
    folder.MakeFolder("Songs");
    RunningApp app(folder.Path());
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntilListening(port, app, 60s)) << app.Stderr();

    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(listener.Send("GET / HTTP/1.0\r\n\r\n"));
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!listener.PeerClosed() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(listener.PeerClosed());
    EXPECT_EQ(listener.Received(), "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");

    if (system("command -v mpg123 >/dev/null 2>&1") == 0) {
        // A player gives up with an error instead of asking again and again.
        const std::string command =
            "timeout 60 mpg123 -q -w /dev/null http://127.0.0.1:" + std::to_string(port) +
            "/ >/dev/null 2>&1";
        const int status = system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1) << "124 would mean mpg123 was still trying after 60 s";
    }
    EXPECT_TRUE(app.StillRunning()) << app.Stderr();
}
