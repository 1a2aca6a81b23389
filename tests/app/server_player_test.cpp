// A real player: mpg123, a separate process, plays the stream of three generated one-tone songs
// from the server running in this process; the decoded tones come in the server's song order.
#include "app/MainWindow.h"
#include "framework/core/Runtime.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/MainWindowFixture.h"
#include "widgets/ListVas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

const int kRate = 44100;
// Tone of each song, by its file name.
const std::map<std::string, int> kTones = {{"1.mp3", 500}, {"2.mp3", 1000}, {"3.mp3", 2000}};

bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Starts `argv` with its standard output into `outPath`; the process id, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The tones heard, in order: the signal cut into 50 ms windows, each loud window's frequency taken
// from its zero crossings and matched to the nearest song tone; runs of at least 5 windows count.
std::vector<int> TonesHeard(const std::vector<int16_t>& pcm) {
    const size_t window = kRate / 20;
    std::vector<int> perWindow;
    for (size_t at = 0; at + window <= pcm.size(); at += window) {
        double energy = 0;
        int crossings = 0;
        for (size_t i = at; i < at + window; ++i) {
            energy += static_cast<double>(pcm[i]) * pcm[i];
            if (i > at && ((pcm[i - 1] < 0) != (pcm[i] < 0))) {
                ++crossings;
            }
        }
        int tone = 0;
        if (std::sqrt(energy / window) > 1000) {
            const double hz = crossings / 2.0 * 20.0;
            for (const auto& [name, t] : kTones) {
                if (std::abs(hz - t) < t * 0.1) {
                    tone = t;
                }
            }
        }
        perWindow.push_back(tone);
    }
    std::vector<int> heard;
    for (size_t i = 0; i < perWindow.size();) {
        size_t j = i;
        while (j < perWindow.size() && perWindow[j] == perWindow[i]) {
            ++j;
        }
        if (perWindow[i] != 0 && j - i >= 5 && (heard.empty() || heard.back() != perWindow[i])) {
            heard.push_back(perWindow[i]);
        }
        i = j;
    }
    return heard;
}

class PlayerTest : public MainWindowTest {};

TEST_F(PlayerTest, Mpg123DecodesTheSongsInFolderOrderFromTheThird) {
    for (const auto& [name, hz] : kTones) {
        const std::string wav = folder.PathOf(name + ".wav");
        ASSERT_TRUE(Shell("sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 1.0 sine " + std::to_string(hz) +
                          " vol 0.5 2>/dev/null"))
            << "sox is needed";
        ASSERT_TRUE(Shell("lame --quiet -b 128 -m m '" + wav + "' '" + folder.PathOf("Songs/" + name) + "'"))
            << "lame is needed";
    }
    OpenWindow();

    const std::string raw = folder.PathOf("decoded.raw");
    // About 3.9 seconds of sound: the three songs of a second each, and the start of the next.
    const pid_t player = Spawn({"mpg123", "-q", "-s", "-m", "-r", "44100", "-e", "s16", "-n", "150",
                                "http://127.0.0.1:" + std::to_string(port) + "/"},
                               raw, folder.PathOf("mpg123.log"));
    ASSERT_GT(player, 0) << "mpg123 is needed";
    int status = 0;
    bool ended = false;
    WaitFor([&] { return ended = ended || waitpid(player, &status, WNOHANG) == player; }, 120000);
    if (!ended) {
        kill(player, SIGKILL);
        waitpid(player, &status, 0);
    }
    ASSERT_TRUE(ended) << "mpg123 did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << folder.ReadFile("mpg123.log");

    const std::string bytes = folder.ReadFile("decoded.raw");
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    ASSERT_GT(pcm.size(), static_cast<size_t>(kRate * 3)) << folder.ReadFile("mpg123.log");

    const std::vector<int> heard = TonesHeard(pcm);
    std::ostringstream seq;
    for (int t : heard) {
        seq << t << " ";
    }
    RecordProperty("tones", seq.str());
    ASSERT_GE(heard.size(), 3u) << seq.str();
    EXPECT_EQ(std::vector<int>(heard.begin(), heard.begin() + 3), (std::vector<int>{2000, 500, 1000}));
    if (heard.size() > 3) {
        EXPECT_EQ(heard[3], 2000);
    }
    EXPECT_TRUE(WaitFor([&] { return window->Playing->LastIndex == 0; }))
        << "the player has gone: its row too";
}

} // namespace
