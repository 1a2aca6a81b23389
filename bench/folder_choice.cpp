// The cost of choosing songs in a large Songs folder, seen from outside: the built Vellisk runs in a
// temporary application folder whose Songs folder holds N songs and M "._" companion files (as some
// copying tools leave beside every file; they sort first and are passed over at every choice).
// Streaming listeners read as fast as they can while new listeners connect one after another.
//   folder_choice --exe PATH [--songs 10000] [--hidden 0] [--streams 4] [--new 20]
//                 [--song-kb 4096] [--max-seconds 120]
// Prints the time from a new listener's connect to the end of its header (median and longest), and
// the longest a streaming listener waited between two reads, first for a folder of ten songs (the
// yardstick of the machine at the time), then for the large folder, and the large folder's median
// as a multiple of the small one's (a choice should cost the same whatever the folder holds).
// Measures and prints; asserts nothing.
#include "bench/FreePort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A blocking connection to the port with a small receive buffer, so the server's pauses show at once.
int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int rcv = 16 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Ask(int fd) {
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    [[maybe_unused]] ssize_t n = send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
}

// Waits until the header's empty line has arrived; false at the deadline or when the server closed.
bool ReadHeader(int fd, int timeoutMs) {
    std::string got;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
        const int left = static_cast<int>(Ms(until - Clock::now()));
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            return false;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            return false;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// The largest gap between two arrivals on any of `fds`, from each one's first body bytes on.
struct Streams {
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    double longestGapMs = 0;
    uint64_t bytes = 0;

    void Run() {
        std::vector<Clock::time_point> last(fds.size());
        std::vector<bool> started(fds.size(), false);
        std::vector<char> buf(64 * 1024);
        while (!stop) {
            std::vector<pollfd> ps;
            for (int fd : fds) {
                ps.push_back({fd, POLLIN, 0});
            }
            poll(ps.data(), ps.size(), 20);
            const auto now = Clock::now();
            for (size_t i = 0; i < fds.size(); ++i) {
                if (started[i]) {
                    longestGapMs = std::max(longestGapMs, Ms(now - last[i]));
                }
                if (!(ps[i].revents & POLLIN)) {
                    continue;
                }
                ssize_t n = recv(fds[i], buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0) {
                    bytes += static_cast<uint64_t>(n);
                    started[i] = true;
                    last[i] = now;
                }
            }
        }
    }
};

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The median time to a new listener's header; 0 when none came.
double Measure(const std::string& exe, int songs, int hidden, int streams, int fresh, int songKb,
               int maxSeconds) {
    // The application folder; every song and every companion is a hard link to one file, so the
    // folder is large in entries and small on disk.
    char name[] = "/tmp/vellisk-folder.XXXXXX";
    if (!mkdtemp(name)) {
        return 0;
    }
    const fs::path app = name;
    fs::copy_file(exe, app / "Vellisk");
    fs::copy(fs::path(exe).parent_path() / "Resources", app / "Resources", fs::copy_options::recursive);
    fs::create_directory(app / "Songs");
    Write(app / "song.bin", RandomBytes(static_cast<size_t>(songKb) * 1024, 1));
    Write(app / "companion.bin", RandomBytes(4096, 2));
    char entry[64];
    for (int i = 0; i < songs; ++i) {
        std::snprintf(entry, sizeof entry, "song%05d.mp3", i);
        fs::create_hard_link(app / "song.bin", app / "Songs" / entry);
    }
    for (int i = 0; i < hidden; ++i) {
        std::snprintf(entry, sizeof entry, "._song%05d.mp3", i);
        fs::create_hard_link(app / "companion.bin", app / "Songs" / entry);
    }
    const int port = FreePort();
    Write(app / "Vellisk Preferences", "\rFolder\r" + std::to_string(port) + "\r1000\r");

    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string path = (app / "Vellisk").string();
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int probe = -1;
    for (int i = 0; i < 400 && probe < 0; ++i) {
        usleep(50000);
        probe = Connect(port);
    }
    if (probe >= 0) {
        close(probe);
    }

    Streams running;
    for (int i = 0; i < streams; ++i) {
        int fd = Connect(port);
        Ask(fd);
        ReadHeader(fd, maxSeconds * 1000);
        running.fds.push_back(fd);
    }
    std::thread reader([&] { running.Run(); });

    std::vector<double> headers;
    int missing = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(maxSeconds);
    for (int i = 0; i < fresh && Clock::now() < deadline; ++i) {
        const auto t0 = Clock::now();
        int fd = Connect(port);
        Ask(fd);
        const bool ok = fd >= 0 && ReadHeader(fd, static_cast<int>(Ms(deadline - Clock::now())) + 1);
        const auto t1 = Clock::now();
        if (ok) {
            headers.push_back(Ms(t1 - t0));
        } else {
            ++missing;
        }
        close(fd);
        usleep(100000);
    }
    running.stop = true;
    reader.join();
    for (int fd : running.fds) {
        close(fd);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove_all(app);

    std::sort(headers.begin(), headers.end());
    const double songBytes = static_cast<double>(songKb) * 1024;
    std::printf(
        "folder of %d songs and %d \"._\" entries, %d listeners streaming (%.0f songs of %d KiB sent)\n",
        songs, hidden, streams, static_cast<double>(running.bytes) / songBytes, songKb);
    if (headers.empty()) {
        std::printf("  no new listener got its header within %d s\n", maxSeconds);
    } else {
        std::printf("  new listener's header: median %.1f ms, longest %.1f ms (%zu listeners, %d without)\n",
                    headers[headers.size() / 2], headers.back(), headers.size(), missing);
    }
    std::printf("  longest wait of a streaming listener between two reads: %.1f ms\n", running.longestGapMs);
    return headers.empty() ? 0 : headers[headers.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string exe;
    int songs = 10000, hidden = 0, streams = 4, fresh = 20, songKb = 4096, maxSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--exe") {
            exe = v;
        } else if (a == "--songs") {
            songs = std::atoi(v);
        } else if (a == "--hidden") {
            hidden = std::atoi(v);
        } else if (a == "--streams") {
            streams = std::atoi(v);
        } else if (a == "--new") {
            fresh = std::atoi(v);
        } else if (a == "--song-kb") {
            songKb = std::atoi(v);
        } else if (a == "--max-seconds") {
            maxSeconds = std::atoi(v);
        }
    }
    if (exe.empty() || !fs::exists(exe)) {
        std::fprintf(stderr, "usage: folder_choice --exe PATH_TO_BUILT_Vellisk [options]\n");
        return 2;
    }

    // A folder of a few songs first, as the yardstick of the machine, then the large folder.
    const double small = Measure(exe, 10, 0, streams, fresh, songKb, maxSeconds);
    const double large = Measure(exe, songs, hidden, streams, fresh, songKb, maxSeconds);
    if (small > 0 && large > 0) {
        std::printf("median header time, %d-entry folder / 10-song folder: %.2f\n", songs + hidden,
                    large / small);
    }
    return 0;
}
