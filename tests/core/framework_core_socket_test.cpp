// TCPSocket against real loopback clients: one connection per Listen, shared ports served oldest
// first, refused when nobody listens, errors raised from the loop, SendComplete accounting (also for
// writes gathered in one dispatch, in order and bounded, and for several sockets writing in one), accepting a
// crowd without starving the streams, bounded memory under a flooding peer, and peer close noticed on idle
// sockets; closing right after writing loses no byte; a peer that shuts its sending side down still
// receives.
#include "framework/core/Exceptions.h"
#include "framework/core/Runtime.h"
#include "framework/core/TCPSocket.h"
#include "tests/support/LoopbackClient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWait = 20000; // generous: sanitizers and loaded machines

// Records its events; optional hooks let a test act inside a handler.
class Probe : public TCPSocket {
  public:
    int connected = 0;
    int dataAvailable = 0;
    int sendComplete = 0;
    int errors = 0;
    bool insideWrite = false;
    bool eventInsideCall = false;
    std::function<void(Probe&)> whenConnected;
    std::function<void(Probe&)> whenDataAvailable;
    std::function<void(Probe&)> whenSendComplete;
    std::function<void(Probe&)> whenError;

    void Event_Connected() override {
        eventInsideCall |= insideWrite;
        ++connected;
        if (whenConnected) {
            whenConnected(*this);
        }
    }
    void Event_DataAvailable() override {
        ++dataAvailable;
        if (whenDataAvailable) {
            whenDataAvailable(*this);
        }
    }
    void Event_SendComplete(bool userAborted) override {
        eventInsideCall |= insideWrite;
        EXPECT_FALSE(userAborted);
        ++sendComplete;
        if (whenSendComplete) {
            whenSendComplete(*this);
        }
    }
    void Event_Error() override {
        eventInsideCall |= insideWrite;
        ++errors;
        if (whenError) {
            whenError(*this);
        }
    }
    // Write with a marker, so an event raised from inside Write is caught.
    void CheckedWrite(const std::string& bytes) {
        insideWrite = true;
        Write(bytes);
        insideWrite = false;
    }
};

std::shared_ptr<Probe> ListeningProbe(int port) {
    auto s = std::make_shared<Probe>();
    s->SetPort(port);
    s->Listen();
    return s;
}

// Connects `count` clients to the port, one after another, before the loop runs again.
void ConnectClients(int port, int count, std::vector<std::unique_ptr<LoopbackClient>>& clients) {
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>());
        ASSERT_EQ(clients.back()->Connect(port), LoopbackClient::Result::Connected) << "client " << i;
    }
}

// `count` sockets listening on the port, each with a client connected, all connected on return.
void ConnectProbes(int port, int count, std::vector<std::shared_ptr<Probe>>& sockets,
                   std::vector<std::unique_ptr<LoopbackClient>>& clients) {
    for (int i = 0; i < count; ++i) {
        sockets.push_back(ListeningProbe(port));
    }
    ASSERT_NO_FATAL_FAILURE(ConnectClients(port, count, clients));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            return std::all_of(sockets.begin(), sockets.end(), [](auto& s) { return s->connected == 1; });
        },
        kWait));
}

// The server's own pattern for a crowd: each socket, once connected, opens the next listening socket,
// up to `most` sockets; `connected` runs for each first.
class ListenerChain {
  public:
    ListenerChain(int port, size_t most, std::function<void()> connected)
        : port_(port), most_(most), connected_(std::move(connected)) {
        OpenNext();
    }
    ListenerChain(const ListenerChain&) = delete;
    ListenerChain& operator=(const ListenerChain&) = delete;

  private:
    void OpenNext() {
        if (sockets_.size() == most_) {
            return;
        }
        auto s = std::make_shared<Probe>();
        s->whenConnected = [this](Probe&) {
            connected_();
            OpenNext();
        };
        sockets_.push_back(s);
        s->SetPort(port_);
        s->Listen();
    }

    int port_;
    size_t most_;
    std::function<void()> connected_;
    std::vector<std::shared_ptr<Probe>> sockets_;
};

// The streaming pattern (each completed 2048-byte write triggers the next) to a client with a small
// receive buffer, so the server soon runs ahead of what the client has read.
void StartStreaming(int port, LoopbackClient& client, std::shared_ptr<Probe>& server) {
    server = ListeningProbe(port);
    client.SetReceiveBuffer(16 * 1024);
    ASSERT_EQ(client.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return server->connected == 1; }, kWait));
    server->whenSendComplete = [](Probe& s) { s.CheckedWrite(std::string(2048, 's')); };
    server->CheckedWrite(std::string(2048, 's'));
}

// Lets the loop run for a while when the check is that nothing more happens.
void Settle(int ms = 200) {
    RunEventsUntil([] { return false; }, ms);
}

class SocketTest : public ::testing::Test {
  protected:
    int port = FreePort();
    void SetUp() override { ASSERT_GT(port, 0); }
};

TEST_F(SocketTest, ListenTakesExactlyOneConnectionThenThePortRefuses) {
    auto s = ListeningProbe(port);
    LoopbackClient a;
    ASSERT_EQ(a.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return s->connected == 1; }, kWait));
    EXPECT_TRUE(s->IsConnected());
    EXPECT_EQ(s->RemoteAddress(), "127.0.0.1"); // IPv4 through the dual-stack listener: dotted form

    LoopbackClient b;
    EXPECT_EQ(b.Connect(port), LoopbackClient::Result::Refused);
    Settle();
    EXPECT_EQ(s->connected, 1);
    EXPECT_EQ(s->errors, 0);
}

TEST_F(SocketTest, IPv6ClientsAreServedWithTheirAddress) {
    auto s = ListeningProbe(port);
    LoopbackClient c;
    if (c.Connect(port, "::1") != LoopbackClient::Result::Connected) {
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    ASSERT_TRUE(RunEventsUntil([&] { return s->connected == 1; }, kWait));
    EXPECT_EQ(s->RemoteAddress(), "::1");
}

TEST_F(SocketTest, SocketsSharingAPortTakeOneClientEachOldestFirst) {
    auto first = ListeningProbe(port);
    auto second = ListeningProbe(port);
    first->whenConnected = [](Probe& s) { s.Write("first"); };
    second->whenConnected = [](Probe& s) { s.Write("second"); };
    EXPECT_EQ(first->RemoteAddress(), "");

    LoopbackClient a;
    ASSERT_EQ(a.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return a.Received() == "first"; }, kWait));
    EXPECT_EQ(second->connected, 0);

    LoopbackClient b;
    ASSERT_EQ(b.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return b.Received() == "second"; }, kWait));
    EXPECT_EQ(first->connected, 1);
    EXPECT_EQ(second->connected, 1);

    LoopbackClient c;
    EXPECT_EQ(c.Connect(port), LoopbackClient::Result::Refused);
}

TEST_F(SocketTest, ClientsQueuedWhileHandlersOpenTheNextListenerAreAllServed) {
    // The server's own pattern: each Connected opens the next listening socket.
    constexpr int kClients = 50;
    std::vector<std::shared_ptr<Probe>> sockets;
    int served = 0;
    std::function<void()> openNext = [&] {
        auto s = std::make_shared<Probe>();
        int id = static_cast<int>(sockets.size());
        s->whenConnected = [&, id](Probe& self) {
            ++served;
            self.Write("#" + std::to_string(id) + ";");
            openNext();
        };
        sockets.push_back(s);
        s->SetPort(port);
        s->Listen();
    };
    openNext();

    std::vector<std::unique_ptr<LoopbackClient>> clients;
    ASSERT_NO_FATAL_FAILURE(ConnectClients(port, kClients, clients));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            for (auto& c : clients) {
                if (c->Received().empty() || c->Received().back() != ';') {
                    return false;
                }
            }
            return true;
        },
        kWait));
    EXPECT_EQ(served, kClients);
    std::vector<bool> seen(kClients, false);
    for (auto& c : clients) {
        int id = std::stoi(c->Received().substr(1));
        ASSERT_GE(id, 0);
        ASSERT_LT(id, kClients);
        EXPECT_FALSE(seen[static_cast<size_t>(id)]) << "socket " << id << " served two clients";
        seen[static_cast<size_t>(id)] = true;
    }
    EXPECT_EQ(sockets.size(), static_cast<size_t>(kClients + 1)); // one still listening
}

TEST_F(SocketTest, ConnectionsArrivingAtOnceLeaveServingItsTurnsWhileTheyAreAccepted) {
    // A socket streams while a crowd of clients is waiting to be accepted: accepting goes in
    // rounds, and the streaming socket's completions are raised between them.
    auto streaming = ListeningProbe(port);
    LoopbackClient listener;
    ASSERT_EQ(listener.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return streaming->connected == 1; }, kWait));

    constexpr int kClients = 300;
    std::vector<std::string> order; // "C" a connection handled, "S" a completion of the stream
    ListenerChain crowd(port, kClients, [&] {
        order.push_back("C");
        listener.Received(); // the stream's listener reads as it goes: the stream always has room
    });
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    ASSERT_NO_FATAL_FAILURE(ConnectClients(port, kClients, clients));
    // All of them wait in the system's queue before the loop runs again.
    streaming->whenSendComplete = [&](Probe& s) {
        order.push_back("S");
        s.Write(std::string(512, 'x'));
    };
    streaming->Write(std::string(512, 'x'));

    ASSERT_TRUE(
        RunEventsUntil([&] { return std::count(order.begin(), order.end(), "C") == kClients; }, kWait));
    const auto first = std::find(order.begin(), order.end(), "C");
    const auto last = std::find(order.rbegin(), order.rend(), "C").base();
    EXPECT_NE(std::find(first, last, "S"), last) << "no completion was raised while the crowd was accepted";
}

TEST_F(SocketTest, WhileACrowdWaitsToBeAcceptedTheStreamsAreNotFedAWholeRoundBetweenAccepts) {
    // Many sockets streaming small writes to peers that do not read yet, and a crowd waiting to be
    // accepted: between two rounds of accepting, the streams get a bounded share, not each a batch.
    constexpr int kStreams = 20;
    constexpr int kCrowd = 300;
    constexpr int kBatch = 64; // completions a socket may raise in one go
    std::vector<std::shared_ptr<Probe>> streams;
    std::vector<std::unique_ptr<LoopbackClient>> streamClients;
    ASSERT_NO_FATAL_FAILURE(ConnectProbes(port, kStreams, streams, streamClients));

    std::string order; // 'C' a connection of the crowd handled, 'S' a completion of a stream
    ListenerChain crowd(port, kCrowd, [&] { order += 'C'; });
    std::vector<std::unique_ptr<LoopbackClient>> crowdClients;
    ASSERT_NO_FATAL_FAILURE(ConnectClients(port, kCrowd, crowdClients));
    for (auto& s : streams) {
        s->whenSendComplete = [&](Probe& self) {
            order += 'S';
            self.Write(std::string(64, 'x'));
        };
        s->Write(std::string(64, 'x'));
    }

    ASSERT_TRUE(RunEventsUntil([&] { return std::count(order.begin(), order.end(), 'C') == kCrowd; }, kWait));
    // The longest run of completions between two connections of the crowd.
    const size_t first = order.find('C');
    const size_t last = order.rfind('C');
    size_t most = 0;
    for (size_t at = order.find('S', first); at < last; at = order.find('S', at)) {
        const size_t end = order.find('C', at);
        most = std::max(most, end - at);
        at = end;
    }
    EXPECT_GT(most, 0u) << "the streams were not served while the crowd was accepted";
    EXPECT_LT(most, static_cast<size_t>(kStreams * kBatch))
        << "every stream was fed a whole batch between two rounds of accepting";
}

TEST_F(SocketTest, ClosingOrDroppingTheLastListenerClosesThePort) {
    auto s = ListeningProbe(port);
    s->Close();
    LoopbackClient a;
    EXPECT_EQ(a.Connect(port), LoopbackClient::Result::Refused);

    auto t = ListeningProbe(port);
    t.reset();
    LoopbackClient b;
    EXPECT_EQ(b.Connect(port), LoopbackClient::Result::Refused);
}

TEST_F(SocketTest, APortCanBeListenedOnAgainWhileItsConnectionsLive) {
    // The server at its listener limit: the port closes, its connections go on, and a later Listen
    // (when a listener leaves) opens it again.
    auto s = ListeningProbe(port);
    LoopbackClient a;
    ASSERT_EQ(a.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return s->connected == 1; }, kWait));
    LoopbackClient refused;
    EXPECT_EQ(refused.Connect(port), LoopbackClient::Result::Refused);

    auto next = ListeningProbe(port);
    LoopbackClient b;
    ASSERT_EQ(b.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return next->connected == 1 || next->errors > 0; }, kWait));
    EXPECT_EQ(next->errors, 0) << next->LastErrorCode();
    EXPECT_TRUE(s->IsConnected());
}

TEST_F(SocketTest, BadOrBusyPortsEndInErrorFromTheLoop) {
    PortBlocker busy(port);
    ASSERT_TRUE(busy.Ok());
    struct Case {
        int port;
        int error;
    };
    for (Case c : {Case{0, EINVAL}, Case{70000, EINVAL}, Case{-5, EINVAL}, Case{port, EADDRINUSE}}) {
        SCOPED_TRACE(c.port);
        auto s = std::make_shared<Probe>();
        s->SetPort(c.port);
        s->Listen();
        EXPECT_EQ(s->errors, 0) << "Error must not be raised inside Listen";
        ASSERT_TRUE(RunEventsUntil([&] { return s->errors > 0; }, kWait));
        EXPECT_EQ(s->LastErrorCode(), c.error);
        Settle(50);
        EXPECT_EQ(s->errors, 1);
        EXPECT_EQ(s->connected, 0);
    }
}

class ConnectedTest : public SocketTest {
  protected:
    std::shared_ptr<Probe> server;
    LoopbackClient client;

    void SetUp() override {
        SocketTest::SetUp();
        server = ListeningProbe(port);
        ASSERT_EQ(client.Connect(port), LoopbackClient::Result::Connected);
        ASSERT_TRUE(RunEventsUntil([&] { return server->connected == 1; }, kWait));
    }
};

TEST_F(ConnectedTest, EveryWriteGetsOneSendCompleteLaterFromTheLoop) {
    server->CheckedWrite("");
    EXPECT_EQ(server->sendComplete, 0);
    ASSERT_TRUE(RunEventsUntil([&] { return server->sendComplete == 1; }, kWait));

    // More than the system's buffers take at once: the rest waits in the queue.
    std::string big(8 * 1024 * 1024, 'b');
    server->CheckedWrite(big);
    server->CheckedWrite("");
    server->CheckedWrite("end");
    EXPECT_EQ(server->sendComplete, 1);
    ASSERT_TRUE(RunEventsUntil([&] { return client.Received().size() == big.size() + 3; }, kWait));
    ASSERT_TRUE(RunEventsUntil([&] { return server->sendComplete == 4; }, kWait));
    EXPECT_EQ(client.Received().substr(big.size()), "end");
    Settle(50);
    EXPECT_EQ(server->sendComplete, 4);
    EXPECT_FALSE(server->eventInsideCall);
}

TEST_F(ConnectedTest, WritingFromSendCompleteStreamsInOrder) {
    // The streaming pattern: each completed write triggers the next.
    int chunk = 0;
    server->whenSendComplete = [&](Probe& s) {
        if (++chunk < 200) {
            s.CheckedWrite(std::string(2048, static_cast<char>('a' + chunk % 26)));
        }
    };
    server->CheckedWrite(std::string(2048, 'a'));
    ASSERT_TRUE(RunEventsUntil([&] { return client.Received().size() == 200u * 2048; }, kWait));
    ASSERT_TRUE(RunEventsUntil([&] { return server->sendComplete == 200; }, kWait));
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(client.Received()[static_cast<size_t>(i) * 2048], static_cast<char>('a' + i % 26));
    }
    EXPECT_FALSE(server->eventInsideCall);
}

TEST_F(ConnectedTest, WritesGatheredInOneDispatchCompleteInOrderNeverAheadOfARefusedWrite) {
    // Inside SendComplete (the loop's dispatch) small writes are gathered; a write the system cannot
    // take whole waits, and so does every write after it, however small.
    const std::string big(8 * 1024 * 1024, 'B');
    int round = 0;
    server->whenSendComplete = [&](Probe& s) {
        if (++round == 1) {
            s.CheckedWrite("a");
            s.CheckedWrite("");
            s.CheckedWrite("b");
            s.CheckedWrite(big);
            s.CheckedWrite("z");
        }
    };
    server->CheckedWrite("<");
    ASSERT_TRUE(RunEventsUntil([&] { return server->sendComplete >= 4; }, kWait));
    Settle();
    EXPECT_EQ(server->sendComplete, 4) << "a write completed before the big one was taken";

    ASSERT_TRUE(RunEventsUntil([&] { return client.Received().size() == big.size() + 4; }, kWait));
    ASSERT_TRUE(RunEventsUntil([&] { return server->sendComplete == 6; }, kWait));
    EXPECT_EQ(client.Received().substr(0, 3), "<ab");
    EXPECT_EQ(client.Received().back(), 'z');
    EXPECT_EQ(client.Received().find_first_not_of('B', 3), big.size() + 3);
    EXPECT_FALSE(server->eventInsideCall);
}

TEST_F(SocketTest, APeerThatReadsNothingStopsTheSendCompletesWithABoundedAmountTaken) {
    // The streaming pattern against a listener that stops reading: the layer may take a bounded
    // amount ahead of the system, then the completions stop until the listener reads again.
    LoopbackClient client;
    std::shared_ptr<Probe> server;
    ASSERT_NO_FATAL_FAILURE(StartStreaming(port, client, server));

    // Stalled: no completion for a while.
    int last = -1;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            if (server->sendComplete == last) {
                return true;
            }
            last = server->sendComplete;
            Settle(300);
            return false;
        },
        120000));
    // The system's buffers on both ends (a few hundred KiB) and what the layer holds (64 KiB).
    const int64_t taken = int64_t{server->sendComplete} * 2048;
    EXPECT_LT(taken, 4 << 20) << "the layer kept taking bytes the listener never read";
    EXPECT_GT(server->sendComplete, 1);

    ASSERT_TRUE(RunEventsUntil(
        [&] { return client.Received().size() >= static_cast<size_t>(taken) + 1024 * 1024; }, kWait));
    EXPECT_GT(server->sendComplete * 2048, taken + 1024 * 1024 - 2048);
    EXPECT_EQ(client.Received().find_first_not_of('s'), std::string::npos);
    EXPECT_FALSE(server->eventInsideCall);
}

TEST_F(SocketTest, ASlowReaderIsNotToldAWriteIsDoneBeforeTheSystemTookItsBytes) {
    // The streaming pattern against a listener that reads a little now and then: at any moment,
    // the bytes of every completed write but the last one have reached the system, which delivers
    // them without the loop running.
    LoopbackClient client;
    std::shared_ptr<Probe> server;
    ASSERT_NO_FATAL_FAILURE(StartStreaming(port, client, server));
    for (int look = 0; look < 6; ++look) {
        for (int step = 0; step < 8; ++step) {
            Settle(30);
            client.Received();
        }
        const int64_t completed = server->sendComplete;
        // Everything the system took arrives while the server's loop stands still; how soon depends
        // on the machine, so the client waits for it, generously.
        const auto owed = static_cast<size_t>(std::max<int64_t>(0, completed - 1) * 2048);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
        size_t arrived = client.Received().size();
        while (arrived < owed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            arrived = client.Received().size();
        }
        EXPECT_GE(arrived, owed) << "completed writes whose bytes the system never took, at look " << look;
    }
}

// Two sockets whose handlers write to both in one dispatch: the hold goes from one to the other
// many times within it. With a late reader, one socket's refused held bytes wait while the other
// keeps streaming.
class SharedHoldTest : public SocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SharedHoldTest, WritesToSeveralSocketsInOneDispatchReachEachPeerWholeAndInOrder) {
    const bool firstReadsLate = GetParam();
    constexpr int kWrites = 3000;
    struct Stream {
        std::shared_ptr<Probe> socket;
        LoopbackClient client;
        std::string expected;
        int next = 0;
    };
    Stream a;
    Stream b;
    a.socket = ListeningProbe(port);
    b.socket = ListeningProbe(port);
    if (firstReadsLate) {
        a.client.SetReceiveBuffer(16 * 1024);
    }
    ASSERT_EQ(a.client.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return a.socket->connected == 1; }, kWait));
    ASSERT_EQ(b.client.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return b.socket->connected == 1; }, kWait));

    auto writeTo = [&](Stream& stream) {
        if (stream.next < kWrites) {
            // Sizes that do not divide the hold, each write marked by its number.
            std::string chunk(700 + static_cast<size_t>(stream.next % 7) * 450,
                              static_cast<char>('a' + stream.next % 26));
            ++stream.next;
            stream.expected += chunk;
            stream.socket->CheckedWrite(chunk);
        }
    };
    a.socket->whenSendComplete = [&](Probe&) {
        writeTo(a);
        writeTo(b);
    };
    b.socket->whenSendComplete = [&](Probe&) {
        writeTo(b);
        writeTo(a);
    };
    writeTo(a);
    writeTo(b);

    if (firstReadsLate) {
        ASSERT_TRUE(RunEventsUntil(
            [&] {
                const size_t received = b.client.Received().size();
                return b.next == kWrites && received == b.expected.size();
            },
            kWait));
        EXPECT_LT(a.socket->sendComplete, kWrites)
            << "the first peer read nothing, yet all its writes completed";
    }
    auto done = [&](Stream& stream) {
        const size_t received = stream.client.Received().size(); // reads what arrived
        return stream.next == kWrites && received == stream.expected.size();
    };
    // 6,000 writes take long on a loaded machine: waited for as long as bytes keep arriving.
    bool finished = false;
    for (size_t last = SIZE_MAX, now = 0; !finished && now != last;) {
        last = now;
        finished = RunEventsUntil([&] { return done(a) & done(b); }, kWait);
        now = a.client.Received().size() + b.client.Received().size();
    }
    ASSERT_TRUE(finished) << "no byte arrived for " << kWait << " ms";
    EXPECT_TRUE(a.client.Received() == a.expected) << "bytes lost, repeated or out of order";
    EXPECT_TRUE(b.client.Received() == b.expected) << "bytes lost, repeated or out of order";
    ASSERT_TRUE(RunEventsUntil(
        [&] { return a.socket->sendComplete == kWrites && b.socket->sendComplete == kWrites; }, kWait));
    Settle(50);
    EXPECT_EQ(a.socket->sendComplete, kWrites);
    EXPECT_EQ(b.socket->sendComplete, kWrites);
    EXPECT_FALSE(a.socket->eventInsideCall || b.socket->eventInsideCall);
}

INSTANTIATE_TEST_SUITE_P(Sockets, SharedHoldTest, ::testing::Values(false, true), [](const auto& testCase) {
    return testCase.param ? "OnePeerReadsLate" : "BothPeersRead";
});

TEST_F(ConnectedTest, DataAvailableOncePerArrivalAndTheLayerKeepsTheBytes) {
    ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n\r\n"));
    ASSERT_TRUE(RunEventsUntil([&] { return server->dataAvailable >= 1; }, kWait));
    Settle(50);
    EXPECT_EQ(server->dataAvailable, 1);
    EXPECT_EQ(server->ReadAll(), "GET / HTTP/1.0\r\n\r\n");
    EXPECT_EQ(server->ReadAll(), "");
    ASSERT_TRUE(client.Send("more"));
    ASSERT_TRUE(RunEventsUntil([&] { return server->dataAvailable == 2; }, kWait));
}

TEST_F(ConnectedTest, MemoryStaysBoundedWhileThePeerSendsWithoutEnd) {
#ifdef VELLISK_SANITIZE
    constexpr uint64_t kTotal = 64ull << 20; // sanitizers distort memory; the flow itself is checked
#else
    constexpr uint64_t kTotal = 1ull << 30;
#endif
    int64_t before = CurrentRssBytes();
    int64_t peak = before;
    client.SendInBackground(kTotal);
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            peak = std::max(peak, CurrentRssBytes());
            return client.BackgroundBytesSent() == kTotal;
        },
        600000));
    EXPECT_EQ(client.JoinSender(), kTotal);
    EXPECT_GT(server->dataAvailable, 0);
    EXPECT_LE(server->ReadAll().size(), 64u * 1024);
    EXPECT_EQ(server->errors, 0);
#ifndef VELLISK_SANITIZE
    EXPECT_LT(peak - before, 16 << 20) << "resident memory grew with what the peer sent";
#endif
}

TEST_F(ConnectedTest, PeerCloseOfAnIdleSocketRaisesErrorOnce) {
    client.Close();
    // Noticed with nothing written to the socket, while the loop waits.
    ASSERT_TRUE(RunEventsUntil([&] { return server->errors == 1; }, kWait));
    EXPECT_EQ(server->LastErrorCode(), ENOTCONN);
    EXPECT_FALSE(server->IsConnected());
    EXPECT_EQ(server->RemoteAddress(), "127.0.0.1"); // still known to the Error handler
    server->CheckedWrite("late");                    // nothing to write to: no event, no crash
    Settle();
    EXPECT_EQ(server->errors, 1);
    EXPECT_EQ(server->sendComplete, 0);
}

TEST_F(ConnectedTest, PeerResetWhileStreamingRaisesErrorOnce) {
    server->whenSendComplete = [](Probe& s) { s.Write(std::string(64 * 1024, 'z')); };
    server->Write(std::string(64 * 1024, 'z'));
    ASSERT_TRUE(RunEventsUntil([&] { return client.Received().size() > 256 * 1024; }, kWait));
    client.Close(true);
    ASSERT_TRUE(RunEventsUntil([&] { return server->errors == 1; }, kWait));
    EXPECT_TRUE(server->LastErrorCode() == ECONNRESET || server->LastErrorCode() == EPIPE)
        << server->LastErrorCode();
    Settle();
    EXPECT_EQ(server->errors, 1);
}

TEST_F(ConnectedTest, NoEventAfterClose) {
    server->Write(std::string(8 * 1024 * 1024, 'q')); // leaves a SendComplete owed
    server->Close();
    EXPECT_FALSE(server->IsConnected());
    EXPECT_EQ(server->RemoteAddress(), "");
    ASSERT_TRUE(RunEventsUntil([&] { return client.PeerClosed(); }, kWait));
    client.Close();
    Settle();
    EXPECT_EQ(server->errors, 0);
    EXPECT_EQ(server->sendComplete, 0);
}

TEST_F(ConnectedTest, ErrorHandlerMayDropTheLastReference) {
    std::weak_ptr<Probe> watch = server;
    server->whenError = [this](Probe&) { server.reset(); };
    client.Close();
    ASSERT_TRUE(RunEventsUntil([&] { return watch.expired(); }, kWait));
    Settle(50);
}

TEST_F(SocketTest, AHandlerMayCloseAndDropSocketsReadyInTheSameRound) {
    // Every peer sends at once, so all sockets are reported ready together; the first handler
    // closes and drops all the others, which then hear nothing more.
    constexpr int kSockets = 8;
    std::vector<std::shared_ptr<Probe>> sockets;
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    ASSERT_NO_FATAL_FAILURE(ConnectProbes(port, kSockets, sockets, clients));
    int heard = 0;
    std::shared_ptr<Probe> survivor;
    for (auto& s : sockets) {
        s->whenDataAvailable = [&](Probe& self) {
            ++heard;
            for (auto& other : sockets) {
                if (other.get() == &self) {
                    survivor = other;
                } else {
                    other->Close();
                }
            }
            sockets.clear();
        };
    }
    for (auto& c : clients) {
        ASSERT_TRUE(c->Send("GET / HTTP/1.0\r\n\r\n"));
    }
    ASSERT_TRUE(RunEventsUntil([&] { return heard > 0; }, kWait));
    Settle();
    EXPECT_EQ(heard, 1);
    ASSERT_NE(survivor, nullptr);
    auto closedPeers = [&] {
        return std::count_if(clients.begin(), clients.end(), [](auto& c) { return c->PeerClosed(); });
    };
    EXPECT_TRUE(RunEventsUntil([&] { return closedPeers() == kSockets - 1; }, kWait));
    Settle(50);
    EXPECT_EQ(closedPeers(), kSockets - 1);
    EXPECT_TRUE(survivor->IsConnected());
}

// Closing (or dropping) a socket right after writing: every byte the program wrote reaches a reader
// that only reads slowly afterwards, then an orderly end of stream.
struct ClosingCase {
    const char* name;
    int writes;
    size_t writeBytes;
    bool inHandler; // written and closed inside a handler, where writes are held
    bool drop;      // the last reference dropped instead of Close
};

void PrintTo(const ClosingCase& c, std::ostream* os) {
    *os << c.name;
}

class ClosingTest : public ::testing::TestWithParam<ClosingCase> {
  protected:
    int port = FreePort();
};

TEST_P(ClosingTest, EveryByteWrittenBeforeCloseReachesASlowReader) {
    const ClosingCase& c = GetParam();
    ASSERT_GT(port, 0);
    auto server = ListeningProbe(port);
    LoopbackClient client;
    client.SetReceiveBuffer(16 * 1024);
    ASSERT_EQ(client.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return server->connected == 1; }, kWait));

    std::string expected;
    for (int i = 0; i < c.writes; ++i) {
        expected += std::string(c.writeBytes, static_cast<char>('a' + i % 26));
    }
    std::weak_ptr<Probe> watch = server;
    auto writeAndClose = [&](Probe& s) {
        for (int i = 0; i < c.writes; ++i) {
            s.Write(expected.substr(static_cast<size_t>(i) * c.writeBytes, c.writeBytes));
        }
        if (c.drop) {
            server.reset();
        } else {
            s.Close();
        }
    };
    if (c.inHandler) {
        server->whenDataAvailable = writeAndClose;
        ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n\r\n"));
    } else {
        writeAndClose(*server);
    }
    // Reads a little at a time, letting the server's loop run in between.
    auto nextRead = std::chrono::steady_clock::now();
    bool ended = false;
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            if (!ended && std::chrono::steady_clock::now() >= nextRead) {
                nextRead = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
                ended = client.PeerClosed();
            }
            return ended;
        },
        3 * kWait))
        << "received " << client.Received().size() << " of " << expected.size();
    EXPECT_TRUE(client.PeerEndedCleanly()) << "reset instead of an orderly close";
    EXPECT_EQ(client.Received().size(), expected.size());
    EXPECT_TRUE(client.Received() == expected) << "bytes out of order";
    EXPECT_EQ(watch.expired(), c.drop);
    if (!c.drop) {
        EXPECT_EQ(server->errors, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sockets, ClosingTest,
                         ::testing::Values(ClosingCase{"OneBigWrite", 1, 3 << 20, false, false},
                                           ClosingCase{"BigWriteDropped", 1, 3 << 20, false, true},
                                           ClosingCase{"HeldWritesInAHandler", 600, 2048, true, false},
                                           ClosingCase{"HeldWritesDroppedInAHandler", 600, 2048, true, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ConnectedTest, APeerThatShutsItsSendingSideDownKeepsReceivingUntilItCloses) {
    // Answers the request, then streams on from SendComplete.
    const std::string chunk(64 * 1024, 'h');
    server->whenDataAvailable = [&](Probe& s) {
        if (s.dataAvailable == 1) {
            s.Write(chunk);
        }
    };
    server->whenSendComplete = [&](Probe& s) { s.Write(chunk); };
    ASSERT_TRUE(client.Send("GET / HTTP/1.0\r\n\r\n"));
    client.ShutdownSending();
    ASSERT_TRUE(
        RunEventsUntil([&] { return client.Received().size() >= (2u << 20) || server->errors > 0; }, kWait));
    EXPECT_GE(client.Received().size(), 2u << 20);
    EXPECT_EQ(server->errors, 0) << server->LastErrorText();
    EXPECT_TRUE(server->IsConnected());
    EXPECT_FALSE(client.PeerClosed());

    client.Close(); // unread bytes: the system resets the connection
    ASSERT_TRUE(RunEventsUntil([&] { return server->errors == 1; }, kWait));
    EXPECT_TRUE(server->LastErrorCode() == ECONNRESET || server->LastErrorCode() == EPIPE)
        << server->LastErrorCode();
    Settle();
    EXPECT_EQ(server->errors, 1);
}

TEST(SocketHandlers, AWindowBoundHandlerReceivesTheEvents) {
    int port = FreePort();
    auto s = std::make_shared<TCPSocket>();
    int connected = 0;
    int completes = 0;
    s->On.Connected = [&] { ++connected; };
    s->On.SendComplete = [&](bool) { ++completes; };
    s->SetPort(port);
    s->Listen();
    LoopbackClient c;
    ASSERT_EQ(c.Connect(port), LoopbackClient::Result::Connected);
    ASSERT_TRUE(RunEventsUntil([&] { return connected == 1; }, kWait));
    s->Write("x");
    ASSERT_TRUE(RunEventsUntil([&] { return completes == 1; }, kWait));
}

} // namespace
