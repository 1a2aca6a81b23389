// Load generator for the streaming server (and for nginx and Icecast beside it): plain POSIX sockets
// and epoll, so the measuring side costs little and never depends on the program under test.
//
//   loadgen --port P --mode fast   --listeners N --seconds T [--threads K]
//   loadgen --port P --mode paced  --listeners N --rate R --seconds T [--threads K]
//   loadgen --port P --mode churn  --count K [--report-every K] [--watch PID,PID] [--seconds limit]
//                                  [--threads K]
//   loadgen --port P --mode burst  --listeners M [--seconds limit]
//   loadgen --port P --mode hold   --listeners N --rate R   (paced listeners until stdin closes)
//
// --get /mount asks a radio server for that path (default /). --read-size N reads the way a player
// decodes: one read of N bytes each time the rate allows N more, instead of draining all that
// arrived. --ramp R starts R listeners a second instead of all at once.
//
// Reading is kept cheap, so that it does not add to the cost of the server it measures: sockets are
// edge-triggered (no epoll_ctl per read), a fast listener drains with 1 MiB reads into one buffer per
// thread, and nothing looks at the bytes of a body. A listener's first byte is stamped when its own
// first read returns, and measured from its own connect.
//
// Every listener first sends a small GET (the radio server answers a listener's first bytes with
// its header). With --paths /a,/b the listener speaks HTTP/1.1 keep-alive and asks for the paths in
// turn, each after the previous body ended, so a web server streams the same songs without end.
// Results go to stdout as one line of key=value pairs. Paced listeners also print a line
// `all_connected_at=<s>` (flushed) as soon as every listener has its first bytes or has failed, so a
// caller can tell the cost of connecting from the cost of carrying. Churn prints a line per
// --report-every connections (flushed), with the CPU and memory of the --watch processes.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0, Clock::time_point t1) {
    return std::chrono::duration<double>(t1 - t0).count();
}

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string mode = "fast";
    int listeners = 1;
    double seconds = 10;
    bool secondsGiven = false;
    int64_t rate = 24000;
    int count = 1000;
    int reportEvery = 0;
    int threads = 1;
    std::string get = "/";
    size_t readSize = 0;            // 0: each wake-up drains what arrived (up to the rate)
    double ramp = 0;                // listeners started a second; 0: all at once
    std::vector<std::string> paths; // empty: radio server (one GET, then an endless stream)
    std::vector<int> watch;         // processes whose CPU and memory churn reports
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "loadgen: %s\nusage: loadgen --port P --mode fast|paced|churn|burst|hold "
                 "[--host H] [--listeners N] [--seconds T] [--rate R] [--count K] [--report-every K] "
                 "[--watch PID,PID] [--threads K] [--paths /a,/b] [--get /mount] [--read-size N] "
                 "[--ramp R]\n",
                 why);
    std::exit(2);
}

std::vector<std::string> Split(const std::string& v) {
    std::vector<std::string> out;
    std::stringstream in(v);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            Usage(("missing value after " + a).c_str());
        std::string v = argv[++i];
        if (a == "--host")
            o.host = v;
        else if (a == "--port")
            o.port = std::atoi(v.c_str());
        else if (a == "--mode")
            o.mode = v;
        else if (a == "--listeners")
            o.listeners = std::atoi(v.c_str());
        else if (a == "--seconds") {
            o.seconds = std::atof(v.c_str());
            o.secondsGiven = true;
        } else if (a == "--rate")
            o.rate = std::atoll(v.c_str());
        else if (a == "--count")
            o.count = std::atoi(v.c_str());
        else if (a == "--report-every")
            o.reportEvery = std::atoi(v.c_str());
        else if (a == "--threads")
            o.threads = std::max(1, std::atoi(v.c_str()));
        else if (a == "--get")
            o.get = v;
        else if (a == "--ramp")
            o.ramp = std::atof(v.c_str());
        else if (a == "--read-size")
            o.readSize = static_cast<size_t>(std::max(0, std::atoi(v.c_str())));
        else if (a == "--paths")
            o.paths = Split(v);
        else if (a == "--watch") {
            for (const std::string& p : Split(v))
                o.watch.push_back(std::atoi(p.c_str()));
        } else
            Usage(("unknown option " + a).c_str());
    }
    if (o.port <= 0 || o.port > 65535)
        Usage("a port is needed");
    return o;
}

void RaiseDescriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

double OwnCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Time on a CPU (user + system) of the watched processes, all their threads, in seconds (the
// nanoseconds of /proc/PID/task/*/schedstat, as bench/run.sh reads them).
double WatchedCpuSeconds(const std::vector<int>& pids) {
    double total = 0;
    for (int pid : pids) {
        std::error_code ec;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream in(task.path() / "schedstat");
            double ns = 0;
            if (in >> ns)
                total += ns / 1e9;
        }
    }
    return total;
}

long WatchedRssKb(const std::vector<int>& pids) {
    long total = 0;
    for (int pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        long value = 0;
        while (in >> key) {
            if (key == "VmRSS:" && in >> value) {
                total += value;
                break;
            }
        }
    }
    return total;
}

sockaddr_in Address(const Options& o) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.host.c_str(), &a.sin_addr) != 1)
        Usage("host must be an IPv4 address");
    return a;
}

// Starts a non-blocking connect; -1 when no socket could be made.
int StartConnect(const sockaddr_in& addr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Request(const Options& o, size_t pathIndex) {
    if (o.paths.empty())
        return "GET " + o.get + " HTTP/1.0\r\nUser-Agent: loadgen\r\nIcy-MetaData:0\r\n\r\n";
    return "GET " + o.paths[pathIndex % o.paths.size()] + " HTTP/1.1\r\nHost: localhost\r\n" +
           "User-Agent: loadgen\r\n\r\n";
}

struct Listener {
    int fd = -1;
    bool connected = false;
    bool failed = false;
    bool closedByPeer = false;
    bool readable = false; // edge-triggered: bytes may be waiting until a read says EAGAIN
    int64_t bytes = 0;
    int64_t firstRead = 0;   // bytes of the first read, allowed on top of the rate
    int64_t bytesAtMid = -1; // bytes when the second half of the run began (-1: not served by then)
    Clock::time_point connectStart{};
    Clock::time_point firstByte{};
    bool gotFirst = false;
    bool settled = false; // has its first bytes, or failed or was closed before them
    // HTTP keep-alive state (only with --paths)
    size_t pathIndex = 0;
    std::string head;
    int64_t bodyLeft = -1; // -1 while reading a response header
};

// Feeds received bytes through the keep-alive parser; asks for the next path when a body ends.
// Only headers are looked at; a body is counted, never read.
void HttpConsume(const Options& o, Listener& l, const char* p, size_t n) {
    while (n > 0) {
        if (l.bodyLeft < 0) {
            size_t keep = l.head.size();
            size_t take = std::min<size_t>(n, 8192);
            l.head.append(p, take);
            size_t end = l.head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (l.head.size() > 65536)
                    l.failed = true;
                p += take;
                n -= take;
                continue;
            }
            int64_t length = 0;
            std::string lower = l.head.substr(0, end);
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            size_t cl = lower.find("content-length:");
            if (cl != std::string::npos)
                length = std::atoll(lower.c_str() + cl + 15);
            size_t used = end + 4 - keep;
            p += used;
            n -= used;
            l.head.clear();
            l.bodyLeft = length;
        }
        size_t take = static_cast<size_t>(std::min<int64_t>(l.bodyLeft, static_cast<int64_t>(n)));
        l.bodyLeft -= static_cast<int64_t>(take);
        p += take;
        n -= take;
        if (l.bodyLeft == 0) {
            l.bodyLeft = -1;
            std::string req = Request(o, ++l.pathIndex);
            if (send(l.fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
                l.failed = true;
        }
    }
}

// Counts the listeners that have settled across all workers; the last one announces it once.
class Settling {
  public:
    Settling(int total, bool announce, Clock::time_point start)
        : total_(total), announce_(announce), start_(start) {}
    void One(Clock::time_point now) {
        if (++settled_ == total_ && announce_) {
            std::printf("all_connected_at=%.3f\n", Since(start_, now));
            std::fflush(stdout);
        }
    }

  private:
    std::atomic<int> settled_{0};
    int total_;
    bool announce_;
    Clock::time_point start_;
};

// One event loop over a share of the listeners. rate 0 reads as fast as possible; otherwise each
// listener takes at most rate bytes a second counted from its first byte. Runs until `until`.
class Worker {
  public:
    Worker(const Options& o, int count, int64_t rate) : o_(o), rate_(rate), listeners_(count) {}

    // Ends Run as soon as every listener has its first byte or has failed.
    void StopWhenAllServed() { stopWhenServed_ = true; }
    void ReportSettling(Settling* s) { settling_ = s; }
    void Ramp(double perSecond) { rampPerSecond_ = perSecond; }

    void Run(Clock::time_point start, Clock::time_point until, const std::atomic<bool>* stop) {
        int ep = epoll_create1(EPOLL_CLOEXEC);
        sockaddr_in addr = Address(o_);
        size_t started = 0;
        const Clock::time_point mid = start + (until - start) / 2;
        bool midTaken = false;
        // All at once, or (--ramp) spread evenly: listener i starts i / ramp seconds in.
        auto startDue = [&](Clock::time_point now) {
            for (; started < listeners_.size(); ++started) {
                if (rampPerSecond_ > 0 && Since(start, now) * rampPerSecond_ < static_cast<double>(started))
                    break;
                Listener& l = listeners_[started];
                l.connectStart = Clock::now();
                l.fd = StartConnect(addr);
                if (l.fd < 0) {
                    l.failed = true;
                    Settle(l, Clock::now());
                    continue;
                }
                epoll_event ev{};
                ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP | EPOLLET;
                ev.data.u64 = started;
                epoll_ctl(ep, EPOLL_CTL_ADD, l.fd, &ev);
            }
        };
        std::vector<epoll_event> events(4096);
        for (;;) {
            auto now = Clock::now();
            startDue(now);
            if (now >= until || (stop && stop->load()))
                break;
            if (!midTaken && now >= mid) {
                midTaken = true;
                for (Listener& l : listeners_)
                    l.bytesAtMid = l.gotFirst ? l.bytes : -1;
            }
            if (stopWhenServed_ && Settled() == listeners_.size())
                break;
            int waitMs = rate_ > 0 ? 20 : 100;
            int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), waitMs);
            for (int k = 0; k < n; ++k) {
                Listener& l = listeners_[events[k].data.u64];
                if (l.failed || l.closedByPeer)
                    continue;
                if (!l.connected && (events[k].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    getsockopt(l.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    if (err != 0) {
                        Drop(ep, l, true);
                        continue;
                    }
                    l.connected = true;
                    std::string req = Request(o_, 0);
                    send(l.fd, req.data(), req.size(), MSG_NOSIGNAL);
                }
                if (events[k].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                    l.readable = true;
                if (l.connected && l.readable)
                    Read(ep, l);
            }
            // Paced listeners held back by their rate read once the rate allows (their bytes wait in
            // the kernel, and an edge-triggered socket does not announce them again).
            if (rate_ > 0) {
                now = Clock::now();
                for (Listener& l : listeners_)
                    if (l.readable && l.connected && !l.failed && !l.closedByPeer && Allowed(l, now) > 0)
                        Read(ep, l);
            }
        }
        close(ep);
        for (Listener& l : listeners_)
            if (l.fd >= 0)
                close(l.fd);
    }

    std::vector<Listener>& Listeners() { return listeners_; }

  private:
    // Bytes the listener may read now: one piece for its first read (a paced listener's first piece
    // at most 16 KiB, as a player fills its first buffer), then what the rate allows beyond it (with
    // --read-size, nothing until a whole piece is due).
    int64_t Allowed(const Listener& l, Clock::time_point now) const {
        auto piece = static_cast<int64_t>(o_.readSize > 0 ? o_.readSize : buffer_.size());
        if (rate_ <= 0)
            return piece;
        if (!l.gotFirst)
            return std::min<int64_t>(piece, 16384);
        double allowed =
            static_cast<double>(rate_) * Since(l.firstByte, now) + 2048.0 + static_cast<double>(l.firstRead);
        int64_t budget = static_cast<int64_t>(allowed) - l.bytes;
        if (o_.readSize > 0)
            return budget >= piece ? piece : 0;
        return std::min(budget, piece);
    }

    void Read(int ep, Listener& l) {
        for (;;) {
            int64_t want = Allowed(l, Clock::now());
            if (want <= 0)
                return; // stays readable: taken up again when the rate allows
            ssize_t got = recv(l.fd, buffer_.data(), static_cast<size_t>(want), MSG_DONTWAIT);
            if (got > 0) {
                if (!l.gotFirst) {
                    l.gotFirst = true;
                    l.firstByte = Clock::now();
                    l.firstRead = got;
                    Settle(l, l.firstByte);
                }
                l.bytes += got;
                if (!o_.paths.empty())
                    HttpConsume(o_, l, buffer_.data(), static_cast<size_t>(got));
                if (l.failed) {
                    Drop(ep, l, true);
                    return;
                }
                // A player takes one piece per wake-up, as its decoder needs it.
                if (o_.readSize > 0 && rate_ > 0)
                    return;
                continue;
            }
            if (got == 0) {
                Drop(ep, l, false);
                return;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                l.readable = false;
                return;
            }
            if (errno == EINTR)
                continue;
            Drop(ep, l, true);
            return;
        }
    }

    void Drop(int ep, Listener& l, bool failed) {
        epoll_ctl(ep, EPOLL_CTL_DEL, l.fd, nullptr);
        (failed ? l.failed : l.closedByPeer) = true;
        l.readable = false;
        Settle(l, Clock::now());
    }

    void Settle(Listener& l, Clock::time_point now) {
        if (l.settled)
            return;
        l.settled = true;
        if (settling_)
            settling_->One(now);
    }

    size_t Settled() const {
        return static_cast<size_t>(std::count_if(listeners_.begin(), listeners_.end(),
                                                 [](const Listener& l) { return l.gotFirst || l.failed; }));
    }

    bool stopWhenServed_ = false;
    double rampPerSecond_ = 0;
    Settling* settling_ = nullptr;
    const Options& o_;
    int64_t rate_;
    std::vector<Listener> listeners_;
    std::vector<char> buffer_ = std::vector<char>(1 << 20);
};

std::vector<Listener> RunWorkers(const Options& o, int64_t rate, double seconds, Clock::time_point& start,
                                 Clock::time_point& end, const std::atomic<bool>* stop) {
    int threads = std::min(o.threads, std::max(1, o.listeners));
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t)
        workers.push_back(
            std::make_unique<Worker>(o, o.listeners / threads + (t < o.listeners % threads), rate));
    start = Clock::now();
    Settling settling(o.listeners, rate > 0, start);
    for (auto& w : workers) {
        w->ReportSettling(&settling);
        w->Ramp(o.ramp / threads);
    }
    auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> running;
    for (auto& w : workers)
        running.emplace_back([&, wp = w.get()] { wp->Run(start, until, stop); });
    for (auto& t : running)
        t.join();
    end = Clock::now();
    std::vector<Listener> all;
    for (auto& w : workers)
        for (Listener& l : w->Listeners())
            all.push_back(l);
    return all;
}

int CountFailed(const std::vector<Listener>& all) {
    return static_cast<int>(std::count_if(
        all.begin(), all.end(), [](const Listener& l) { return l.failed || l.closedByPeer || !l.gotFirst; }));
}

// q-quantile of sorted values, or -1 when there are none.
double Quantile(const std::vector<double>& sorted, double q) {
    return sorted.empty() ? -1.0 : sorted[static_cast<size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// Each served listener's first byte, in seconds after its own connect began (sorted).
std::vector<double> FirstBytes(const std::vector<Listener>& all) {
    std::vector<double> firsts;
    for (const Listener& l : all)
        if (l.gotFirst)
            firsts.push_back(Since(l.connectStart, l.firstByte));
    std::sort(firsts.begin(), firsts.end());
    return firsts;
}

int Fast(const Options& o) {
    Clock::time_point start, end;
    double cpu0 = OwnCpuSeconds();
    auto all = RunWorkers(o, 0, o.seconds, start, end, nullptr);
    double cpu = OwnCpuSeconds() - cpu0;
    double secs = Since(start, end);
    std::vector<int64_t> per;
    int64_t total = 0;
    for (const Listener& l : all) {
        per.push_back(l.bytes);
        total += l.bytes;
    }
    std::sort(per.begin(), per.end());
    std::printf("mode=fast listeners=%d seconds=%.2f bytes=%lld mb_per_s=%.1f min_listener=%lld "
                "median_listener=%lld max_listener=%lld failed=%d loadgen_cpu_s=%.3f loadgen_s_per_gb=%.3f\n",
                o.listeners, secs, static_cast<long long>(total), static_cast<double>(total) / secs / 1e6,
                static_cast<long long>(per.front()), static_cast<long long>(per[per.size() / 2]),
                static_cast<long long>(per.back()), CountFailed(all), cpu,
                cpu / (static_cast<double>(total) / 1e9 + 1e-12));
    return 0;
}

int Paced(const Options& o, const std::atomic<bool>* stop, double seconds) {
    Clock::time_point start, end;
    auto all = RunWorkers(o, o.rate, seconds, start, end, stop);
    const Clock::time_point mid = start + (end - start) / 2;
    int atRate = 0, served = 0;
    int64_t total = 0;
    double worst = 1e9;
    std::vector<double> secondHalf; // bytes a second over the second half, of listeners served by then
    for (const Listener& l : all) {
        total += l.bytes;
        if (!l.gotFirst) {
            worst = 0;
            continue;
        }
        ++served;
        double window = Since(l.firstByte, end);
        double share = window > 0 ? static_cast<double>(l.bytes) / (static_cast<double>(o.rate) * window) : 0;
        worst = std::min(worst, share);
        if (share >= 0.95 && !l.failed && !l.closedByPeer)
            ++atRate;
        if (l.bytesAtMid >= 0)
            secondHalf.push_back(static_cast<double>(l.bytes - l.bytesAtMid) / Since(mid, end));
    }
    std::sort(secondHalf.begin(), secondHalf.end());
    std::vector<double> firsts = FirstBytes(all);
    std::printf("mode=paced listeners=%d rate=%lld seconds=%.2f bytes=%lld served=%d at_rate=%d "
                "at_rate_share=%.3f worst_share=%.3f failed=%d first_median_s=%.4f first_p99_s=%.4f "
                "first_max_s=%.4f late_rate_min=%.0f late_rate_median=%.0f\n",
                o.listeners, static_cast<long long>(o.rate), Since(start, end), static_cast<long long>(total),
                served, atRate, o.listeners > 0 ? static_cast<double>(atRate) / o.listeners : 0.0,
                all.empty() ? 0.0 : worst, CountFailed(all), Quantile(firsts, 0.5), Quantile(firsts, 0.99),
                Quantile(firsts, 1.0), Quantile(secondHalf, 0), Quantile(secondHalf, 0.5));
    return 0;
}

// Waits for fd to become ready for `events`; false after timeoutMs.
bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0;
    }
}

// One short listener: connect, ask, take the first bytes (the header), leave. False if any step failed.
bool OneShortListener(const Options& o, const sockaddr_in& addr) {
    char buf[4096];
    int fd = StartConnect(addr);
    bool good = fd >= 0 && WaitFor(fd, POLLOUT, 5000);
    if (good) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        good = err == 0;
    }
    if (good) {
        std::string req = Request(o, 0);
        good = send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size()) &&
               WaitFor(fd, POLLIN, 5000) && recv(fd, buf, sizeof buf, 0) > 0;
    }
    if (fd >= 0)
        close(fd);
    return good;
}

// Listeners one after another (with --threads K, K such sequences side by side, for a server that
// takes its time over each one). Stops after --count connections or --seconds, whichever comes first.
int Churn(const Options& o) {
    const sockaddr_in addr = Address(o);
    const double limit = o.secondsGiven ? o.seconds : 1e9;
    const int every = o.reportEvery > 0 ? o.reportEvery : o.count;
    std::atomic<int> next{0}, done{0}, ok{0}, failed{0};
    std::atomic<bool> byTime{false};
    std::mutex report;
    const auto start = Clock::now();
    auto segStart = start;
    double segCpu = WatchedCpuSeconds(o.watch);
    const double cpu0 = segCpu;
    const long rss0 = WatchedRssKb(o.watch);
    double firstRate = -1, lastRate = -1;
    auto run = [&] {
        for (;;) {
            if (next++ >= o.count)
                return;
            if (Since(start, Clock::now()) > limit) {
                byTime = true;
                return;
            }
            (OneShortListener(o, addr) ? ok : failed)++;
            const int d = ++done;
            if (o.reportEvery > 0 && d % every == 0) {
                std::lock_guard<std::mutex> lock(report);
                auto now = Clock::now();
                double cpu = WatchedCpuSeconds(o.watch);
                double rate = every / Since(segStart, now);
                if (firstRate < 0)
                    firstRate = rate;
                lastRate = rate;
                std::printf("churn_at=%d per_s=%.0f cpu_ms_per_conn=%.3f rss_kb=%ld elapsed_s=%.1f\n", d,
                            rate, 1000 * (cpu - segCpu) / every, WatchedRssKb(o.watch), Since(start, now));
                std::fflush(stdout);
                segStart = now;
                segCpu = cpu;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; ++t)
        threads.emplace_back(run);
    for (auto& t : threads)
        t.join();
    const auto end = Clock::now();
    double secs = Since(start, end);
    double cpu = WatchedCpuSeconds(o.watch) - cpu0;
    const int n = done.load();
    // The segment left unfinished (all of the run when not even one was finished).
    const double tailRate = n % every > 0 ? (n % every) / Since(segStart, end) : -1;
    std::printf("mode=churn count=%d done=%d seconds=%.2f per_s=%.0f ok=%d failed=%d stopped_by_time=%d "
                "first_per_s=%.0f last_per_s=%.0f cpu_ms_per_conn=%.3f rss_before_kb=%ld rss_after_kb=%ld "
                "threads=%d tail=%d tail_per_s=%.0f\n",
                o.count, n, secs, n / secs, ok.load(), failed.load(), byTime ? 1 : 0, firstRate, lastRate,
                n > 0 ? 1000 * cpu / n : 0.0, rss0, WatchedRssKb(o.watch), o.threads, n % every, tailRate);
    return 0;
}

// M listeners start connecting at the same moment; reports when the last one got its first byte.
int Burst(const Options& o) {
    Worker w(o, o.listeners, 1); // 1 byte a second: takes the first bytes, then barely reads
    w.StopWhenAllServed();
    auto start = Clock::now();
    w.Run(start,
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds)),
          nullptr);
    const std::vector<Listener>& all = w.Listeners();
    std::vector<double> sinceStart;
    for (const Listener& l : all)
        if (l.gotFirst)
            sinceStart.push_back(Since(start, l.firstByte));
    std::sort(sinceStart.begin(), sinceStart.end());
    std::vector<double> firsts = FirstBytes(all);
    const int got = static_cast<int>(sinceStart.size());
    std::printf("mode=burst listeners=%d served=%d all_served_s=%.3f median_s=%.3f p99_s=%.3f "
                "first_median_s=%.4f first_p99_s=%.4f\n",
                o.listeners, got, got == o.listeners ? Quantile(sinceStart, 1.0) : -1.0,
                Quantile(sinceStart, 0.5), Quantile(sinceStart, 0.99), Quantile(firsts, 0.5),
                Quantile(firsts, 0.99));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    RaiseDescriptorLimit();
    if (o.mode == "fast")
        return Fast(o);
    if (o.mode == "paced")
        return Paced(o, nullptr, o.seconds);
    if (o.mode == "churn")
        return Churn(o);
    if (o.mode == "burst")
        return Burst(o);
    if (o.mode == "hold") {
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            char c;
            while (read(0, &c, 1) > 0) {
            }
            stop = true;
        });
        reader.detach();
        return Paced(o, &stop, 1e9);
    }
    Usage("unknown mode");
}
