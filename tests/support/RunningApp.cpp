/*
 * Launches a copy of the built program as a child process and watches it. The constructor copies
 * the executable and Resources into the folder, builds the environment and arguments, sends stdout
 * to /dev/null and stderr to a file, then spawns the child. WaitForExit and StillRunning reap the
 * child with non-blocking waitpid and set exited_. The destructor checks exited_, so it kills and
 * reaps only a child that has not been reaped yet. WaitUntilListening polls the port only while
 * the child lives.
 */
#include "tests/support/RunningApp.h"

#include "tests/support/LoopbackClient.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

RunningApp::RunningApp(const std::string& folder, const std::map<std::string, std::string>& environment,
                       std::vector<std::string> launcher) {
    fs::copy_file(fs::path(VELLISK_APP_DIR) / "Vellisk", fs::path(folder) / "Vellisk");
    fs::copy(fs::path(VELLISK_APP_DIR) / "Resources", fs::path(folder) / "Resources",
             fs::copy_options::recursive);
    // The default comes first and caller entries overwrite it, so passing QT_QPA_PLATFORM=xcb
    // replaces offscreen.
    std::map<std::string, std::string> chosen = {{"QT_QPA_PLATFORM", "offscreen"}};
    for (const auto& [name, value] : environment) {
        chosen[name] = value;
    }
    std::vector<std::string> env;
    for (const auto& [name, value] : chosen) {
        env.push_back(name + "=" + value);
    }
    // An inherited variable is kept only when its name (the text before the first '=') is not
    // among the chosen ones, so each chosen name appears exactly once.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (chosen.count(entry.substr(0, entry.find('='))) == 0) {
            env.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        // These pointers point into env's strings, which must stay alive until the spawn call
        // below.
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string exe = folder + "/Vellisk";
    stderrPath_ = folder + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The executable goes last, so a launcher {"nice", "-n", "5"} gives argv nice -n 5
    // <folder>/Vellisk. With no launcher, argv[0] is the executable itself.
    launcher.push_back(exe);
    std::vector<char*> argv;
    for (auto& arg : launcher) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // posix_spawnp searches PATH for argv[0]. On failure pid_ becomes -1, so Started is false and
    // the destructor does nothing.
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

RunningApp::~RunningApp() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int RunningApp::WaitForExit(std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            // A child ended by signal 9 gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

void RunningApp::Terminate() {
    kill(pid_, SIGTERM);
}

bool RunningApp::StillRunning() {
    int status = 0;
    // After the child is reaped, waitpid is not called again, because that pid may no longer
    // belong to this child.
    if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
    }
    return !exited_;
}

std::string RunningApp::Stderr() const {
    std::ifstream in(stderrPath_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitUntilListening(int port, RunningApp& app, std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until && app.StillRunning()) {
        LoopbackClient probe;
        // Each probe waits up to 1000 ms and is closed at the end of its iteration. The loop also
        // stops early once the child has exited.
        if (probe.Connect(port, "127.0.0.1", 1000) == LoopbackClient::Result::Connected) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}
