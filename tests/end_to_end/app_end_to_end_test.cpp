// The built application, copied with its Resources/ into a fresh application folder and started as
// its own process on the offscreen platform: a real MP3 player plays its stream, and an unreadable
// preferences file ends it with a report.
#include "tests/support/LoopbackClient.h"
#include "tests/support/RunningApp.h"
#include "tests/support/SongFiles.h"
#include "tests/support/TempAppFolder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

TEST_F(AppEndToEndTest, UnreadablePreferencesFileEndsTheProcessWithAReport) {
    folder.MakeFolder("Songs");
    folder.MakeFolder("Vellisk Preferences"); // exists, but is no text file
    RunningApp app(folder.Path());
    ASSERT_TRUE(app.Started());

    // The report goes to stderr, then a message box holds the process until it is dismissed.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (app.Stderr().find("Unhandled IOException") == std::string::npos && app.StillRunning() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(app.Stderr().find("Unhandled IOException"), std::string::npos) << app.Stderr();
    EXPECT_NE(app.Stderr().find("is a folder"), std::string::npos) << app.Stderr();
    ASSERT_TRUE(app.StillRunning()) << "ended before showing the message";

    // No one can press OK on the offscreen platform; SIGTERM ends the box's loop as it ends the main loop.
    app.Terminate();
    int status = app.WaitForExit(60s);

    EXPECT_EQ(status, 1) << app.Stderr();
}
