// The built application on a real X server (Xvfb, started here): the window manager's close request
// (WM_DELETE_WINDOW) on the main window ends the process and closes its port, and the window carries
// its icon; on the Preferences window it acts as its Close button. A preferences file that cannot be
// read or written is reported in a message box and ends nothing.
#include "tests/support/LoopbackClient.h"
#include "tests/support/RunningApp.h"
#include "tests/support/TempAppFolder.h"
#include "tests/support/Xvfb.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the close-request client for the process's window of that size; its exit status.
int SendCloseRequest(const std::string& display, pid_t pid, const std::string& log, int width, int height) {
    const std::string command = "DISPLAY=" + display + " '" + VELLISK_X11_CLOSE_REQUEST + "' " +
                                std::to_string(pid) + " " + std::to_string(width) + " " +
                                std::to_string(height) + " >>'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends the close request until the window of that size is there to take it (at most 30 s).
int CloseWindowOf(const std::string& display, pid_t pid, const std::string& log, int width, int height) {
    int sent = 2;
    for (auto until = std::chrono::steady_clock::now() + 30s;
         sent == 2 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
        sent = SendCloseRequest(display, pid, log, width, height);
    }
    return sent;
}

// Closes the window of that size through the window manager's close request, which then ends the
// program.
void ExpectCloseRequestQuits(const Xvfb& x, RunningApp& app, const TempAppFolder& folder, int width,
                             int height) {
    const std::string log = folder.PathOf("close-request.txt");
    ASSERT_EQ(CloseWindowOf(x.Display(), app.Pid(), log, width, height), 0)
        << folder.ReadFile("close-request.txt") << app.Stderr();
    EXPECT_EQ(app.WaitForExit(30s), 0) << app.Stderr();
}

// Runs xdotool on the display (at most 60 s); what it printed, "" when it failed.
std::string Xdotool(const std::string& display, const std::string& arguments) {
    const std::string command = "DISPLAY=" + display + " timeout 60 xdotool " + arguments + " 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), p) != nullptr) {
            out += buffer.data();
        }
        if (pclose(p) != 0) {
            return "";
        }
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// A visible window of the process titled exactly `title`, waiting for it (at most 60 s); "" when none
// came. (xdotool's name search also matches other properties, so each title is read back.)
std::string WaitForWindow(const std::string& display, pid_t pid, const std::string& title) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(100ms)) {
        std::string found = Xdotool(display, "search --onlyvisible --pid " + std::to_string(pid) +
                                                 " --name '^" + title + "$'") +
                            "\n";
        for (size_t at = 0, end; (end = found.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string window = found.substr(at, end - at);
            if (!window.empty() && Xdotool(display, "getwindowname " + window) == title) {
                return window;
            }
        }
    }
    return "";
}

// Dismisses the message box: the Return key on its default button, OK.
bool DismissMessageBox(const std::string& display, const std::string& box) {
    return !Xdotool(display, "windowfocus --sync " + box + " key Return && echo ok").empty();
}

bool XTestToolsMissing(std::string& why) {
    if (std::string(VELLISK_X11_CLOSE_REQUEST).empty()) {
        why = "libX11 was not found when building (Debian package libx11-dev)";
    } else if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
        why = "xdotool is not installed";
    }
    return !why.empty();
}

} // namespace

TEST(AppX11EndToEndTest, WindowManagerCloseRequestOnTheMainWindowQuitsAndClosesThePort) {
    if (std::string(VELLISK_X11_CLOSE_REQUEST).empty()) {
        GTEST_SKIP() << "libX11 was not found when building (Debian package libx11-dev)";
    }
    ASSERT_TRUE(fs::exists(fs::path(VELLISK_APP_DIR) / "Vellisk")) << "build the Vellisk executable first";
    Xvfb x;
    if (!x.Error().empty()) {
        GTEST_SKIP() << "no X server for this test: " << x.Error();
    }
    TempAppFolder folder;
    const int port = FreePort();
    folder.MakeFolder("Songs");
    folder.WriteFile("Songs/a.mp3", std::string(100000, 'a'));
    folder.WriteFile("Vellisk Preferences", "\rX11\r" + std::to_string(port) + "\r5\r");
    RunningApp app(folder.Path(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.Display()}});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntilListening(port, app, 60s)) << app.Stderr();

    // The main window (563 x 350) may map a moment after the server listens.
    ASSERT_NO_FATAL_FAILURE(ExpectCloseRequestQuits(x, app, folder, 563, 350));
    LoopbackClient late;
    EXPECT_EQ(late.Connect(port, "127.0.0.1", 2000), LoopbackClient::Result::Refused);
}

TEST(AppX11EndToEndTest, SaveThatCannotWriteIsReportedAndTheCloseRequestThenQuitsTheFirstRun) {
    std::string why;
    if (XTestToolsMissing(why)) {
        GTEST_SKIP() << why;
    }
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "setpriv is not installed";
    }
    Xvfb x;
    if (!x.Error().empty()) {
        GTEST_SKIP() << "no X server for this test: " << x.Error();
    }
    // A first run in a folder that the program, run as nobody, may read but not write.
    TempAppFolder folder;
    folder.MakeFolder("Songs");
    folder.WriteFile("Songs/a.mp3", std::string(100000, 'a'));
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    RunningApp app(folder.Path(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.Display()}, {"HOME", "/tmp"}},
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ASSERT_TRUE(app.Started());

    const std::string prefs = WaitForWindow(x.Display(), app.Pid(), "Vellisk Preferences");
    ASSERT_FALSE(prefs.empty()) << app.Stderr();
    // Save (258, 116; 80 x 22).
    ASSERT_FALSE(Xdotool(x.Display(), "mousemove --window " + prefs + " 298 127 click 1 && echo ok").empty());
    const std::string box = WaitForWindow(x.Display(), app.Pid(), "Vellisk");
    ASSERT_FALSE(box.empty()) << app.Stderr();
    EXPECT_TRUE(app.StillRunning());
    EXPECT_FALSE(fs::exists(folder.PathOf("Vellisk Preferences")));
    EXPECT_EQ(app.Stderr().find("Unhandled"), std::string::npos) << app.Stderr();

    ASSERT_TRUE(DismissMessageBox(x.Display(), box));
    // The Preferences window stayed; its close request acts as Close, which on a first run quits.
    ExpectCloseRequestQuits(x, app, folder, 358, 158);
}

TEST(AppX11EndToEndTest, UnreadablePreferencesFileIsReportedAndThePreferencesWindowOpens) {
    std::string why;
    if (XTestToolsMissing(why)) {
        GTEST_SKIP() << why;
    }
    Xvfb x;
    if (!x.Error().empty()) {
        GTEST_SKIP() << "no X server for this test: " << x.Error();
    }
    TempAppFolder folder;
    folder.MakeFolder("Songs");
    folder.MakeFolder("Vellisk Preferences"); // there, but no text file
    RunningApp app(folder.Path(), {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", x.Display()}});
    ASSERT_TRUE(app.Started());

    const std::string box = WaitForWindow(x.Display(), app.Pid(), "Vellisk");
    ASSERT_FALSE(box.empty()) << app.Stderr();
    EXPECT_EQ(app.Stderr().find("Unhandled"), std::string::npos) << app.Stderr();
    ASSERT_TRUE(DismissMessageBox(x.Display(), box));

    ExpectCloseRequestQuits(x, app, folder, 358, 158);
}
