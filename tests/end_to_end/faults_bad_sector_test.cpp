// Songs that the disk fails to read, with a real fault: the built program runs with a preloaded
// library that makes reads of chosen song files fail with EIO from a chosen byte on, as a bad sector
// does. A song ends where it broke and the next one follows; a song that gives nothing is passed
// over; a listener for whom nothing can be read is let go. Never a listener kept with nothing coming.
#include "tests/support/LoopbackClient.h"
#include "tests/support/RunningApp.h"
#include "tests/support/SongFiles.h"
#include "tests/support/TempAppFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct BadSectorCase {
    const char* name;
    std::vector<std::string> faulty; // song files whose reads fail
    size_t readable;                 // from this byte on
    // What each listener hears, songs by name ("c:" for the bytes of c before the fault); empty
    // when the listener is let go after its header.
    std::vector<std::string> heard;
};

class BadSectorTest : public ::testing::TestWithParam<BadSectorCase> {
  protected:
    void SetUp() override {
        if (!fs::exists(fs::path(VELLISK_APP_DIR) / "Vellisk")) {
            GTEST_FAIL() << "build the Vellisk executable first: " << VELLISK_APP_DIR
                         << "/Vellisk is missing";
        }
        songs["a"] = RandomBytes(200 * 1024 + 7, 1);
        songs["b"] = RandomBytes(150 * 1024 + 3, 2);
        songs["c"] = RandomBytes(600 * 1024 + 11, 3);
        folder.MakeFolder("Songs");
        for (const auto& [name, bytes] : songs) {
            folder.WriteFile("Songs/" + name + ".mp3", bytes);
        }
    }

    std::string Expected() const {
        std::string bytes;
        for (const auto& song : GetParam().heard) {
            const bool cut = song.back() == ':';
            const std::string& whole = songs.at(song.substr(0, 1));
            bytes += cut ? whole.substr(0, GetParam().readable) : whole;
        }
        return bytes;
    }

    static std::string Body(LoopbackClient& l) {
        const std::string& got = l.Received();
        const auto end = got.find("\r\n\r\n");
        return end == std::string::npos ? "" : got.substr(end + 4);
    }

    static bool WaitFor(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    TempAppFolder folder;
    std::map<std::string, std::string> songs;
};

TEST_P(BadSectorTest, EveryListenerGoesOnWhereTheSongBrokeOrIsLetGo) {
    const auto& param = GetParam();
    std::string faulty;
    for (const auto& name : param.faulty) {
        faulty +=
            (faulty.empty() ? "" : ":") + fs::canonical(folder.PathOf("Songs/" + name + ".mp3")).string();
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    const int port = FreePort();
    folder.WriteFile("Vellisk Preferences", "\rBad Sector\r" + std::to_string(port) + "\r10\r");
    RunningApp app(folder.Path(),
                   {{"LD_PRELOAD", VELLISK_FAULTY_READ},
                    {"FAULTY_READ_FILES", faulty},
                    {"FAULTY_READ_AFTER", std::to_string(param.readable)},
                    // The preloaded library comes ahead of a sanitized program's runtime.
                    {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    ASSERT_TRUE(app.Started());
    ASSERT_TRUE(WaitUntilListening(port, app, 60s)) << app.Stderr();

    // Three listeners at once: a stalled one would keep its place and show as missing bytes.
    std::vector<std::unique_ptr<LoopbackClient>> listeners;
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(std::make_unique<LoopbackClient>());
        // The server runs ahead of what is read by no more than a small buffer holds.
        listeners.back()->SetReceiveBuffer(64 * 1024);
        ASSERT_EQ(listeners.back()->Connect(port), LoopbackClient::Result::Connected);
        listeners.back()->Send("GET / HTTP/1.0\r\n\r\n");
    }
    const std::string expected = Expected();
    for (size_t i = 0; i < listeners.size(); ++i) {
        auto& l = *listeners[i];
        SCOPED_TRACE("listener " + std::to_string(i + 1));
        if (expected.empty()) {
            EXPECT_TRUE(WaitFor([&] { return l.PeerClosed(); })) << "kept with nothing coming";
            EXPECT_NE(l.Received().find("icy-br:192\r\n"), std::string::npos);
            EXPECT_EQ(Body(l), "");
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return Body(l).size() >= expected.size() || l.PeerClosed(); }))
            << Body(l).size() << " of " << expected.size() << " bytes came";
        const std::string body = Body(l).substr(0, expected.size());
        ASSERT_EQ(body.size(), expected.size()) << "the stream ended";
        EXPECT_TRUE(body == expected)
            << "first difference at byte "
            << std::mismatch(body.begin(), body.end(), expected.begin()).first - body.begin();
    }
    EXPECT_TRUE(app.StillRunning()) << app.Stderr();
}

// A new listener starts at entry 3, c, then a, b, c ...
INSTANTIATE_TEST_SUITE_P(
    Faults, BadSectorTest,
    ::testing::Values(BadSectorCase{"PartWay", {"c"}, 454'656 + 100, {"c:", "a", "b", "c:", "a"}},
                      BadSectorCase{"AtAChunkBoundary", {"a"}, 4 * 2048, {"c", "a:", "b", "c"}},
                      BadSectorCase{"FromTheFirstByte", {"c"}, 0, {"a", "b", "a", "b"}},
                      BadSectorCase{"NothingReadable", {"a", "b", "c"}, 0, {}}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
