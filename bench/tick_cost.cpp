// The window's own costs, measured inside the real program: the real MainWindow serves a
// temporary Songs folder headless while bench/loadgen (a child process) plays the listeners.
//   tick_cost --loadgen PATH [--rows 500,1000,3000,10000] [--churn 10000]
// Prints, for each number of rows: the time of one tick with the Currently Playing tab shown (the
// tick and the repaint it causes) and the time of one accepted connection; then what a churn of short
// connections leaves behind: sockets in `sock`, rows, sockets and timers still alive, descriptors,
// memory beside the log's text.
#include "app/App.h"
#include "app/MainWindow.h"
#include "app/streaming/DownloadTimer.h"
#include "app/streaming/MP3Socket.h"
#include "bench/FreePort.h"
#include "framework/core/Application.h"
#include "framework/core/FolderItem.h"
#include "framework/core/Runtime.h"
#include "framework/core/Timer.h"
#include "framework/gui/BevelButton.h"
#include "framework/gui/GuiApplication.h"
#include "framework/gui/MsgBox.h"
#include "framework/gui/TextArea.h"
#include "widgets/ListVas.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Sockets and files: Qt's pooled threads come and go with event descriptors of their own.
int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (e->d_name[0] == '.' || readlink(link.c_str(), target, sizeof target - 1) <= 0)
                continue;
            const std::string t = target;
            n += t.rfind("socket:", 0) == 0 ||
                 (t[0] == '/' && t.rfind("/proc/", 0) != 0 && t.rfind("/dev/", 0) != 0);
        }
        closedir(d);
    }
    return n;
}

// Descriptor number -> what it refers to ("socket:[123]", a path).
std::map<int, std::string> Descriptors() {
    std::map<int, std::string> fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char target[512] = {};
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0)
                fds[std::atoi(e->d_name)] = target;
        }
        closedir(d);
    }
    return fds;
}

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        in.ignore(1 << 20, '\n');
    }
    return -1;
}

// Every core but the one the loop runs on: the listeners' side must not take turns with the loop on
// its core, or its pauses would be theirs.
cpu_set_t OtherCores() {
    cpu_set_t others;
    CPU_ZERO(&others);
    const int loopCore = sched_getcpu();
    for (int c = 0; c < CPU_SETSIZE && c < static_cast<int>(std::thread::hardware_concurrency()); ++c)
        if (c != loopCore)
            CPU_SET(c, &others);
    return others;
}

// A child process running loadgen with `args`; with `holdStdin` its stdin is a pipe that ends it.
struct Child {
    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;

    bool Exited(int& status) { return pid > 0 && waitpid(pid, &status, WNOHANG) == pid; }
    std::string Output() {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(stdoutFd, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

Child Spawn(const std::string& loadgen, const std::vector<std::string>& args) {
    const cpu_set_t others = OtherCores();
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    Child c;
    c.pid = fork();
    if (c.pid == 0) {
        if (CPU_COUNT(&others) > 0)
            sched_setaffinity(0, sizeof others, &others);
        dup2(in[0], 0);
        dup2(out[1], 1);
        std::vector<char*> argv{const_cast<char*>(loadgen.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(loadgen.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    c.stdinFd = in[1];
    c.stdoutFd = out[0];
    return c;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& ch : s)
        ch = static_cast<char>(gen());
    return s;
}

struct Stats {
    double median, max;
};

Stats Summary(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

// One listener reading as fast as it can, from a thread of its own, while the loop runs: the
// longest it waited between two reads once the stream had begun. The thread runs on the other cores.
class FastReader {
  public:
    explicit FastReader(const sockaddr_in& addr) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int rcv = 16 * 1024; // small, so a pause of the server shows at once
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
        if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            return;
        }
        const char request[] = "GET / HTTP/1.0\r\n\r\n";
        if (send(fd_, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1) {
            return;
        }
        const cpu_set_t others = OtherCores();
        thread_ = std::thread([this, others] {
            if (CPU_COUNT(&others) > 0)
                pthread_setaffinity_np(pthread_self(), sizeof others, &others);
            Read();
        });
    }
    ~FastReader() {
        Stop();
        close(fd_);
    }
    // Ends the reading; -1 when no body bytes came.
    double LongestPauseMs() {
        Stop();
        return bytes_ > 0 ? longestMs_ : -1;
    }

  private:
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void Read() {
        std::vector<char> buf(64 * 1024);
        Clock::time_point last;
        bool started = false;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 5) < 0)
                break;
            const auto now = Clock::now();
            if (started)
                longestMs_ = std::max(longestMs_, Ms(last, now));
            if (!(p.revents & POLLIN))
                continue;
            const ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN))
                break;
            if (n > 0) {
                bytes_ += static_cast<uint64_t>(n);
                started = true;
                last = now;
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    double longestMs_ = 0;
    uint64_t bytes_ = 0;
};

// Every socket and timer the server made while it is watched, to see afterwards which still live.
struct Census {
    std::map<const void*, std::weak_ptr<MP3Socket>> sockets;
    std::map<const void*, std::weak_ptr<DownloadTimer>> timers;

    void Look(const MainWindow& w) {
        for (size_t i = 1; i < w.sock.size(); ++i) {
            if (const auto& s = w.sock[i]) {
                sockets.emplace(s.get(), s);
                if (s->t)
                    timers.emplace(s->t.get(), s->t);
            }
        }
    }
    // Objects seen that are still alive though their socket is out of `sock`.
    std::pair<int, int> LeftBehind(const MainWindow& w) const {
        int socketsAlive = 0, timersAlive = 0;
        for (const auto& [p, weak] : sockets) {
            auto s = weak.lock();
            if (!s)
                continue;
            bool inSock = std::find(w.sock.begin(), w.sock.end(), s) != w.sock.end();
            if (!inSock)
                ++socketsAlive;
        }
        for (const auto& [p, weak] : timers) {
            auto t = weak.lock();
            if (!t)
                continue;
            bool owned = false;
            for (size_t i = 1; i < w.sock.size(); ++i)
                owned = owned || (w.sock[i] && w.sock[i]->t == t);
            if (!owned)
                ++timersAlive;
        }
        return {socketsAlive, timersAlive};
    }
};

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    signal(SIGPIPE, SIG_IGN);
    std::string loadgen;
    std::vector<int> sizes{500, 1000, 3000, 10000};
    int churn = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--loadgen")
            loadgen = argv[i + 1];
        else if (a == "--listeners")
            sizes = {std::atoi(argv[i + 1])};
        else if (a == "--rows") {
            sizes.clear();
            for (const char* p = argv[i + 1]; *p;) {
                char* end = nullptr;
                sizes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
                if (end == p && *p)
                    break;
            }
        } else if (a == "--churn")
            churn = std::atoi(argv[i + 1]);
    }
    if (loadgen.empty()) {
        std::fprintf(stderr, "usage: tick_cost --loadgen PATH [--rows 500,1000,3000,10000] [--churn K]\n");
        return 2;
    }
    int qtArgc = 1;
    RunGuiInitialization(qtArgc, argv, {});

    char folderName[] = "/tmp/vellisk-tick.XXXXXX";
    if (!mkdtemp(folderName))
        return 1;
    const std::string folder = folderName;
    SetApplicationFolder(folder);
    std::filesystem::create_directory(folder + "/Songs");
    std::filesystem::copy(VELLISK_RESOURCES_DIR, folder + "/Resources");
    for (int i = 1; i <= 3; ++i) {
        std::ofstream(folder + "/Songs/song" + std::to_string(i) + ".mp3", std::ios::binary)
            << RandomBytes(1 << 20, static_cast<unsigned>(i));
    }

    auto app = std::make_shared<App>();
    const int port = FreePort();
    app->ServerName = "Bench";
    app->ServerPort = port;
    app->MaxConnections = 1000000;
    RuntimeRegisterAppObject(app);
    SetMsgBoxRecording(true);

    auto window = MainWindow::Instance();
    MainWindow& w = *window;
    w.Timer1->SetMode(0); // ticks are driven and timed here
    w.BevelButton2_Action();
    ProcessEvents();
    const bool shown = w.BevelButton2->Value() && w.Playing->Visible() && w.Visible();
    auto rows = [&] { return w.Playing->LastIndex; };

    // Each listener holds a socket and its song open; past what the descriptor limit allows, the
    // list is filled up with rows of no listener, which the tick passes over like any other row.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    const int maxListeners = static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 1000000) / 2) - 200;

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    struct Row {
        int rows, listeners;
        Stats tick, tickPass, accept, idle;
        double connectMs, fastPauseMs, loopStallMs;
    };
    std::vector<Row> table;
    std::vector<Child> holds;
    int held = 0;
    bool all = true;
    for (int size : sizes) {
        const int want = std::min(size, maxListeners);
        const auto connectStart = Clock::now();
        if (want > held) {
            // Listeners that take their first bytes and then read slowly: their sockets fill and fall
            // quiet, so the loop's time goes to what is measured.
            holds.push_back(Spawn(loadgen, {"--port", std::to_string(port), "--mode", "hold", "--listeners",
                                            std::to_string(want - held), "--rate", "1000"}));
            held = want;
        }
        all = RunEventsUntil([&] { return rows() >= held; }, 300000) && all;
        const double connectMs = Ms(connectStart, Clock::now());
        w.Playing->NoRedraw = true;
        while (rows() < size) {
            w.Playing->AddRow("10.9.9.9");
            w.Playing->Cell("no listener", rows(), 2);
            w.Playing->Cell("", rows(), 3);
            w.Playing->Cell("-1", rows(), 4);
        }
        w.Playing->NoRedraw = false;
        RunEventsUntil([] { return false; }, 1500); // every DownloadTimer has counted a second

        // The tick and the list's picture it asks for; then the whole loop pass, with what the
        // listeners and their timers had waiting meanwhile.
        std::vector<double> ticks, passes;
        for (int i = 0; i < 10; ++i) {
            auto t0 = Clock::now();
            w.Timer1_Action();
            w.Playing->PaintNow();
            ticks.push_back(Ms(t0, Clock::now()));
            ProcessEvents();
            passes.push_back(Ms(t0, Clock::now()));
            RunEventsUntil([] { return false; }, 50);
        }

        // One more listener at a time: the time of the loop pass in which it was accepted.
        std::vector<double> accepts, idle;
        for (int i = 0; i < 15; ++i) {
            RunEventsUntil([] { return false; }, 20);
            const int32_t before = w.conn;
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                close(fd);
                continue;
            }
            for (int spin = 0; spin < 100000 && w.conn == before; ++spin) {
                auto t0 = Clock::now();
                ProcessEvents();
                (w.conn != before ? accepts : idle).push_back(Ms(t0, Clock::now()));
            }
            close(fd);
        }
        RunEventsUntil([&] { return rows() <= size; }, 30000); // the extra listeners have left

        // A fast listener beside them for three seconds, the tick running each second as it does
        // when nothing measures it.
        double fastPauseMs = -1, loopStallMs = 0;
        {
            w.Timer1->SetMode(2);
            FastReader reader(addr);
            auto last = Clock::now();
            RunEventsUntil(
                [&] { // asked each millisecond the loop is free to
                    const auto now = Clock::now();
                    loopStallMs = std::max(loopStallMs, Ms(last, now));
                    last = now;
                    return false;
                },
                3000);
            fastPauseMs = reader.LongestPauseMs();
            w.Timer1->SetMode(0);
        }
        RunEventsUntil([&] { return rows() <= size; }, 30000);
        table.push_back({size, held, Summary(ticks), Summary(passes),
                         accepts.empty() ? Stats{-1, -1} : Summary(accepts),
                         idle.empty() ? Stats{-1, -1} : Summary(idle), connectMs, fastPauseMs, loopStallMs});
    }

    std::printf("window, in process (Currently Playing %s%s)\n", shown ? "shown" : "NOT shown",
                all ? "" : ", NOT all listeners connected");
    std::printf("  medians (max): the tick and the list's picture; the loop pass that ran them; the loop\n"
                "  pass that accepted one more listener; a loop pass of the same runs without one.\n"
                "  fast pause: the longest wait between two reads of one more listener reading as fast\n"
                "  as it can for 3 s (16 KiB receive buffer, on the other cores), the tick running each\n"
                "  second; loop stall: the longest the loop was busy meanwhile (asked each millisecond).\n"
                "  The listeners' side runs on the other cores, never on the loop's.\n");
    std::printf("  %6s %9s %18s %18s %18s %18s %14s %14s\n", "rows", "listeners", "tick ms", "tick pass ms",
                "accept pass ms", "idle pass ms", "fast pause ms", "loop stall ms");
    for (const Row& r : table)
        std::printf("  %6d %9d %8.2f (%7.2f) %8.2f (%7.2f) %8.3f (%7.3f) %8.3f (%7.3f) %14.1f %14.1f\n",
                    r.rows, r.listeners, r.tick.median, r.tick.max, r.tickPass.median, r.tickPass.max,
                    r.accept.median, r.accept.max, r.idle.median, r.idle.max, r.fastPauseMs, r.loopStallMs);
    if (table.size() > 1 && table.front().fastPauseMs > 0)
        std::printf(
            "  with %d rows / with %d rows: fast pause %.2f x, loop stall %.2f x (goal: at most 3 x)\n",
            table.back().rows, table.front().rows, table.back().fastPauseMs / table.front().fastPauseMs,
            table.back().loopStallMs / std::max(table.front().loopStallMs, 1e-3));
    std::fflush(stdout);

    // Churn: short connections one after another; the list emptied of every row first.
    for (Child& hold : holds) {
        close(hold.stdinFd);
        close(hold.stdoutFd);
    }
    int status = 0;
    for (Child& hold : holds)
        RunEventsUntil([&] { return hold.Exited(status); }, 60000);
    RunEventsUntil([&] { return w.SocketCount() <= 1; }, 120000);
    w.Playing->DeleteAllRows();
    if (churn <= 0) {
        std::fflush(stdout);
        _exit(0);
    }
    RunEventsUntil([] { return false; }, 1500); // owed listening socket, if any, opened by no tick here

    // Churn: short connections one after another while the loop runs.
    const int sock0 = w.SocketCount(), rows0 = rows(), fds0 = OpenDescriptors();
    const auto fdsBefore = Descriptors();
    const long rss0 = StatusKb("VmRSS:");
    const size_t log0 = w.Log->Text().size();
    Census census;
    const auto churnStart = Clock::now();
    Child churner =
        Spawn(loadgen, {"--port", std::to_string(port), "--mode", "churn", "--count", std::to_string(churn)});
    RunEventsUntil(
        [&] {
            census.Look(w);
            return churner.Exited(status);
        },
        600000);
    const double churnMs = Ms(churnStart, Clock::now());
    RunEventsUntil(
        [&] {
            census.Look(w);
            return rows() == rows0 && w.SocketCount() == sock0;
        },
        30000);
    RunEventsUntil([] { return false; }, 500); // deleteLater of the last sockets' notifiers
    std::string churnOut = churner.Output();
    while (!churnOut.empty() && churnOut.back() == '\n')
        churnOut.pop_back();
    close(churner.stdinFd);
    close(churner.stdoutFd);
    const auto [socketsLeft, timersLeft] = census.LeftBehind(w);
    const int sock1 = w.SocketCount(), rows1 = rows(), fds1 = OpenDescriptors();
    const long rss1 = StatusKb("VmRSS:");
    const size_t log1 = w.Log->Text().size();

    std::printf("churn in process: %d connections in %.1f s (%s)\n", churn, churnMs / 1000, churnOut.c_str());
    std::printf("  %-40s %10s %10s\n", "", "before", "after");
    std::printf("  %-40s %10d %10d\n", "sockets in sock", sock0, sock1);
    std::printf("  %-40s %10d %10d\n", "rows in Playing", rows0, rows1);
    std::printf("  %-40s %10d %10d\n", "open sockets and files", fds0, fds1);
    for (const auto& [fd, target] : Descriptors())
        if (fdsBefore.count(fd) == 0 || fdsBefore.at(fd) != target)
            std::printf("  %-40s %10s %10s\n", "  new descriptor", "", target.c_str());
    std::printf("  %-40s %10s %10d\n", "dropped sockets still alive", "-", socketsLeft);
    std::printf("  %-40s %10s %10d\n", "their timers still alive", "-", timersLeft);
    std::printf("  %-40s %10zu %10zu\n", "log text, bytes", log0, log1);
    std::printf("  %-40s %10ld %10ld\n", "VmRSS, kB", rss0, rss1);
    std::printf("  %-40s %10ld kB for %zu kB of log text\n", "memory grown", rss1 - rss0,
                (log1 - log0) / 1024);
    std::printf("  %-40s %10zu sockets, %zu timers\n", "seen during churn", census.sockets.size(),
                census.timers.size());

    for (auto& s : w.sock)
        if (s)
            s->Close();
    w.sock.resize(1);
    std::filesystem::remove_all(folder);
    std::fflush(stdout);
    _exit(0); // the window and the framework go with the process
}
