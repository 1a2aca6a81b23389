#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A copy of the built application (with its Resources/) started as its own process from `folder`,
// on the offscreen platform unless `environment` says otherwise (its entries replace the inherited
// variables of the same name), through `launcher` when one is given (a command and its arguments
// that run the program given after them). Its stderr goes to <folder>/stderr.txt. Killed when the
// object goes.
class RunningApp {
  public:
    explicit RunningApp(const std::string& folder, const std::map<std::string, std::string>& environment = {},
                        std::vector<std::string> launcher = {});
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits for the process to end; its exit status (128 + signal when killed), or -1 when it still
    // runs at the deadline.
    int WaitForExit(std::chrono::seconds deadline);
    void Terminate();
    bool StillRunning();
    std::string Stderr() const;

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    std::string stderrPath_;
};

// Waits until something accepts connections on the port while the application runs (the probe
// connection is closed at once).
bool WaitUntilListening(int port, RunningApp& app, std::chrono::seconds deadline);
