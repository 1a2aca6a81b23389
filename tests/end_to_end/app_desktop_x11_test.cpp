// The built application on a real X server (Xvfb, started here), driven as a person would with
// xdotool: the names the desktop lists its windows by, and a drag of the main window by its title bar.
#include "tests/support/LoopbackClient.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TempAppFolder.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Output {
    int status = -1; // the exit status
    std::string text;
};

// Runs xdotool on the display with these arguments; its exit status and standard output.
Output Xdotool(const std::string& display, const std::string& arguments) {
    Output out;
    const std::string command = "DISPLAY=" + display + " xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[256];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.text.append(buffer, n);
    }
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool Until(const std::function<bool()>& done, std::chrono::seconds deadline) {
    for (auto until = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(50ms)) {
        if (done()) {
            return true;
        }
    }
    return done();
}

struct Place {
    int x = -1, y = -1;
};

class DesktopX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "xdotool is not installed (Debian package xdotool)";
        }
        ASSERT_TRUE(fs::exists(fs::path(VELLISK_APP_DIR) / "Vellisk"))
            << "build the Vellisk executable first";
        x_ = std::make_unique<Xvfb>();
        if (!x_->Error().empty()) {
            GTEST_SKIP() << "no X server for this test: " << x_->Error();
        }
        const int port = FreePort();
        folder_.MakeFolder("Songs");
        folder_.WriteFile("Songs/a.mp3", std::string(100000, 'a'));
        folder_.WriteFile("Vellisk Preferences", "\rX11\r" + std::to_string(port) + "\r5\r");
        app_ = std::make_unique<RunningApp>(
            folder_.Path(),
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x_->Display()}});
        ASSERT_TRUE(app_->Started());
        ASSERT_TRUE(WaitUntilListening(port, *app_, 60s)) << app_->Stderr();
    }

    // The one shown window of that exact name, or "" when there is none (yet).
    std::string Named(const std::string& name) {
        const Output found = Xdotool(x_->Display(), "search --onlyvisible --name '^" + name + "$'");
        std::istringstream lines(found.text);
        std::string id;
        std::getline(lines, id);
        return found.status == 0 ? id : "";
    }
    Place Where(const std::string& id) {
        const Output shell = Xdotool(x_->Display(), "getwindowgeometry --shell " + id);
        Place p;
        std::istringstream lines(shell.text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("X=", 0) == 0) {
                p.x = std::stoi(line.substr(2));
            } else if (line.rfind("Y=", 0) == 0) {
                p.y = std::stoi(line.substr(2));
            }
        }
        return p;
    }
    void Do(const std::string& arguments) {
        ASSERT_EQ(Xdotool(x_->Display(), arguments).status, 0) << "xdotool " << arguments;
    }

    std::unique_ptr<Xvfb> x_;
    TempAppFolder folder_;
    std::unique_ptr<RunningApp> app_;
};

} // namespace

TEST_F(DesktopX11Test, WindowsGoByTheirOwnNamesAndADragMovesTheWindowWithThePointer) {
    // At start-up the main window and the About window over it.
    std::string main;
    std::string about;
    ASSERT_TRUE(Until(
        [&] {
            main = Named("Vellisk");
            about = Named("About Vellisk");
            return !main.empty() && !about.empty();
        },
        30s))
        << "main window '" << main << "', About window '" << about << "'\n"
        << app_->Stderr();
    EXPECT_NE(Xdotool(x_->Display(), "search --name Untitled").status, 0) << "a window listed as Untitled";

    // A click on the About window closes it.
    const Place a = Where(about);
    Do("mousemove " + std::to_string(a.x + 250) + " " + std::to_string(a.y + 150) + " click 1");
    ASSERT_TRUE(Until([&] { return Named("About Vellisk").empty(); }, 30s));

    // Press on the title bar away from its buttons; the first move the server reports is already
    // 20 pixels on, then the pointer goes 180 more.
    const Place start = Where(main);
    ASSERT_GE(start.x, 0);
    const auto at = [&](int dx, int dy) {
        return std::to_string(start.x + dx) + " " + std::to_string(start.y + dy);
    };
    Do("mousemove " + at(300, 8));
    Do("mousedown 1");
    Do("mousemove " + at(320, 8));
    Do("mousemove " + at(500, 8));
    const bool followed = Until(
        [&] {
            const Place now = Where(main);
            return now.x == start.x + 200 && now.y == start.y;
        },
        30s);
    Do("mouseup 1");
    const Place end = Where(main);
    EXPECT_TRUE(followed) << "from " << start.x << ", " << start.y << " to " << end.x << ", " << end.y;
    EXPECT_EQ(end.x - start.x, 200);
    EXPECT_EQ(end.y - start.y, 0);
}
