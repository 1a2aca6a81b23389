// The built application, copied with its Resources/ into a fresh application folder and started as
// its own process on the offscreen platform: a real MP3 player plays its stream, and an unreadable
// preferences file ends it with a report.
#include "LoopbackClient.h"
#include "SongFiles.h"
#include "TempAppFolder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A copy of the built application running from `folder`, through `launcher` when one is given
// (a command and its arguments that run the program given after them); stopped when the object goes.
class RunningApp {
  public:
    explicit RunningApp(const std::string& folder, std::vector<std::string> launcher = {}) {
        fs::copy_file(fs::path(VELLISK_APP_DIR) / "Vellisk", fs::path(folder) / "Vellisk");
        fs::copy(fs::path(VELLISK_APP_DIR) / "Resources", fs::path(folder) / "Resources",
                 fs::copy_options::recursive);
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e) {
            if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) {
                env.emplace_back(*e);
            }
        }
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string exe = folder + "/Vellisk";
        stderrPath_ = folder + "/stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        launcher.push_back(exe);
        std::vector<char*> argv;
        for (auto& arg : launcher) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~RunningApp() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits for the process to end; its exit status, or -1 when it still runs at the deadline.
    int WaitForExit(std::chrono::seconds deadline) {
        auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }
    void Terminate() { kill(pid_, SIGTERM); }
    bool StillRunning() {
        int status = 0;
        if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
        }
        return !exited_;
    }
    std::string Stderr() const {
        std::ifstream in(stderrPath_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string stderrPath_;
};

// Waits until something accepts connections on the port (the probe connection is closed at once).
bool WaitUntilListening(int port, RunningApp& app, std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until && app.StillRunning()) {
        LoopbackClient probe;
        if (probe.Connect(port, "127.0.0.1", 1000) == LoopbackClient::Result::Connected) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

} // namespace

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
    RunningApp app(folder.Path(), {"prlimit", "--nofile=256:4096"});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntilListening(port, app, 60s)) << app.Stderr();

    std::vector<std::unique_ptr<LoopbackClient>> listeners;
    for (int i = 0; i < kListeners; ++i) {
        listeners.push_back(std::make_unique<LoopbackClient>());
        ASSERT_EQ(listeners.back()->Connect(port), LoopbackClient::Result::Connected) << "listener " << i;
        listeners.back()->Send("GET / HTTP/1.0\r\n\r\n");
    }
    // Every one gets its header and the first bytes of a song.
    auto served = [&] {
        int n = 0;
        for (auto& l : listeners) {
            const std::string& got = l->Received();
            const auto end = got.find("\r\n\r\n");
            n += end != std::string::npos && got.size() > end + 4;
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
