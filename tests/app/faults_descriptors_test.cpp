// The process running out of descriptors while listeners keep coming: the ones that cannot be served
// are refused at once instead of waiting in the backlog, every listener that gets bytes has its row
// and its log line, and the server goes on serving (the low start-up limit itself is the end-to-end
// tests').
#include "app/App.h"
#include "app/MainWindow.h"
#include "framework/gui/TextArea.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "tests/support/SongFiles.h"
#include "widgets/ListVas.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) {
            ++n;
        }
        closedir(d);
    }
    return n - 3; // ".", ".." and the listing's own
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
        ++n;
    }
    return n;
}

// Lowers the soft limit on open files for the object's life.
class OpenFileLimit {
  public:
    explicit OpenFileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = soft;
        ok_ = setrlimit(RLIMIT_NOFILE, &lower) == 0;
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;
    bool Ok() const { return ok_; }

  private:
    rlimit saved_{};
    bool ok_ = false;
};

class DescriptorFaultTest : public MainWindowTest {};

TEST_F(DescriptorFaultTest, ListenersBeyondTheDescriptorsAreRefusedAndTheOthersServedWhole) {
    const std::string song = RandomBytes(256 * 1024, 7);
    AddSong("a.mp3", song);
    app->MaxConnections = 1000;
    auto& w = OpenWindow();

    // Room for the clients (they live in this process too) and for a handful of listeners beyond
    // the descriptors the server keeps free.
    const int kClients = 40;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    {
        OpenFileLimit limit(static_cast<rlim_t>(OpenDescriptors() + kClients + 64 + 12));
        ASSERT_TRUE(limit.Ok());
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>());
            // Waiting in the backlog: the server has not run yet.
            ASSERT_EQ(clients.back()->Connect(port), LoopbackClient::Result::Connected) << i;
            clients.back()->Send("GET / HTTP/1.0\r\n\r\n");
        }
        // Each is answered: served, or refused at once. None is left waiting.
        auto answered = [&] {
            for (auto& c : clients) {
                if (Body(*c).empty() && !c->PeerClosed()) {
                    return false;
                }
            }
            return true;
        };
        ASSERT_TRUE(WaitFor(answered, 20000));
    }

    int served = 0, refused = 0;
    for (auto& c : clients) {
        if (!Body(*c).empty()) {
            ++served;
            EXPECT_FALSE(c->PeerClosed()) << "a served listener was let go";
        } else {
            ++refused; // at most a header, when its song could not be opened
        }
    }
    EXPECT_GT(served, 0);
    EXPECT_GT(refused, 0) << "the limit was never reached";
    // Nothing half made: every listener with bytes has its row and its log line, no other has one.
    EXPECT_EQ(w.Playing->LastIndex, served);
    const std::string log = w.Log->Text();
    EXPECT_EQ(Count(log, " has connected\r") - Count(log, " has disconnected\r"), static_cast<size_t>(served))
        << log;

    // With descriptors back, the listeners served so far stream whole and a new one is served.
    for (auto& c : clients) {
        if (!Body(*c).empty()) {
            const std::string body = ReadBody(*c, 2 * song.size());
            EXPECT_TRUE(body == song + song);
            break;
        }
    }
    LoopbackClient later;
    Connect(later);
    EXPECT_EQ(ReadBody(later, song.size()), song);
    EXPECT_EQ(w.Playing->LastIndex, served + 1);
}

} // namespace
