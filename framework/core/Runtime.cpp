#include "framework/core/Runtime.h"

#include "framework/core/Application.h"
#include "framework/core/Exceptions.h"
#include "framework/core/SocketEventQueue.h"
#include "framework/core/UniqueFd.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct RuntimeState {
    QCoreApplication* app = nullptr;
    UnhandledExceptionHook hook;
    UnhandledExceptionHook observer;
    std::function<void()> quitObserver;
    bool reporting = false;
    // The loop of every socket; ended at exit, before the toolkit's own objects go.
    std::unique_ptr<SocketEventQueue> sockets;
    QTimer* trim = nullptr;
    std::chrono::steady_clock::time_point lastTrim{};
};

RuntimeState& State() {
    static RuntimeState state;
    return state;
}

// The signal handler's end and the loop's end of a socketpair, both non-blocking; the handler reads
// only the plain number.
UniqueFd signalLoopEnd;
UniqueFd signalHandlerEnd;
int signalWriteFd = -1;

void OnTerminationSignal(int) {
    // Async-signal-safe only. A full pipe already wakes the loop: the byte is dropped, never waited on.
    const int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalWriteFd, &byte, 1);
    errno = saved;
}

// SIGTERM, SIGINT and SIGHUP end the program like Quit: the loop finishes its event and returns, so
// the process exits cleanly (status 0) instead of being killed mid-write, however many arrive.
void QuitOnTerminationSignals() {
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        std::fprintf(stderr, "Termination signals not handled: socketpair: %s\n", std::strerror(errno));
        return;
    }
    signalHandlerEnd.reset(pair[0]);
    signalLoopEnd.reset(pair[1]);
    signalWriteFd = signalHandlerEnd.get();
    auto* notifier =
        new QSocketNotifier(signalLoopEnd.get(), QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        // Every byte of a burst is taken, so the notifier does not fire again for the same burst.
        char bytes[256];
        while (::read(signalLoopEnd.get(), bytes, sizeof(bytes)) > 0 || errno == EINTR) {
        }
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            std::fprintf(stderr, "Signal %s not handled: %s\n", strsignal(signal), std::strerror(errno));
        }
    }
}

// Every listener holds a socket and a song file; the usual soft limit of 1,024 open files would stop
// the server near 500 listeners while the hard limit allows far more.
void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

void RunFrameworkInitialization(int& argc, char** argv, const std::function<void()>& startup) {
    auto& state = State();
    if (!state.app) {
        RaiseOpenFileLimit();
        // The gui library makes a QApplication first when the program has windows.
        state.app = QCoreApplication::instance();
        if (state.app == nullptr) {
            state.app = new QCoreApplication(argc, argv);
        }
        state.sockets = std::make_unique<SocketEventQueue>();
        // Sockets dropped later, by static objects, only close their descriptors.
        std::atexit([] { State().sockets.reset(); });
    }
    if (startup) {
        RaiseEvent(startup);
    }
}

int RuntimeRun() {
    if (!signalHandlerEnd) {
        QuitOnTerminationSignals();
    }
    QTimer::singleShot(0, [] {
        if (auto app = GetAppObject()) {
            RaiseEvent([&] { app->Event_Open(); });
        }
    });
    return QCoreApplication::exec();
}

void Quit() {
    auto& state = State();
    if (state.quitObserver) {
        state.quitObserver();
        return;
    }
    // Queued, so a Quit before the loop runs (from Open, say) still ends it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void UnhandledException(const std::exception& e) {
    auto& state = State();
    std::string kind = ExceptionKind(e);
    std::string message = e.what();
    std::fprintf(stderr, "Unhandled %s: %s\n", kind.c_str(), message.c_str());
    std::fflush(stderr);
    if (state.observer) {
        state.observer(kind, message);
        return;
    }
    // An exception inside the hook (the message box) must not recurse into here.
    if (state.hook && !state.reporting) {
        state.reporting = true;
        try {
            state.hook(kind, message);
        } catch (...) {
        }
    }
    std::exit(1);
}

void SetUnhandledExceptionHook(UnhandledExceptionHook hook) {
    State().hook = std::move(hook);
}

void SetUnhandledExceptionObserver(UnhandledExceptionHook observer) {
    State().observer = std::move(observer);
}

void SetQuitObserver(std::function<void()> observer) {
    State().quitObserver = std::move(observer);
}

void ReleaseFreedMemorySoon() {
    auto& state = State();
    if (!state.app) {
        return; // the runtime has not started or has ended: no loop to trim from
    }
    // A trim walks the whole heap: ten thousand listeners leaving at once must cost one, not one each.
    // At most one per kTrimInterval, shortly after the first release since the last.
    static constexpr auto kTrimInterval = std::chrono::seconds(5);
    static constexpr auto kTrimDelay = std::chrono::milliseconds(200);
    if (!state.trim) {
        state.trim = new QTimer(state.app);
        state.trim->setSingleShot(true);
        QObject::connect(state.trim, &QTimer::timeout, state.app, [] {
            malloc_trim(0);
            State().lastTrim = std::chrono::steady_clock::now();
        });
    }
    if (!state.trim->isActive()) {
        const auto sinceLast = std::chrono::steady_clock::now() - state.lastTrim;
        const auto wait =
            std::max<std::chrono::steady_clock::duration>(kTrimDelay, kTrimInterval - sinceLast);
        state.trim->start(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
    }
}

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

void ProcessEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
