#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

// Creates the one application object of Qt (a QCoreApplication, unless the gui library's
// RunGuiInitialization made one for windows first) and runs `startup` once before returning. Call once
// per process, before anything else of the framework.
void RunFrameworkInitialization(int& argc, char** argv, const std::function<void()>& startup);

// Raises the registered application's Open once (from the loop), then runs the event loop until
// Quit() or SIGTERM/SIGINT/SIGHUP; returns the exit status (0 for those).
int RuntimeRun();

// Ends the event loop (the current event finishes first). With a QuitObserver set, calls it instead.
void Quit();

// The unhandled-exception handling: writes the kind and message to stderr, calls the hook (gui shows a
// message box), then ends the process with status 1. With an observer set, calls it and returns instead.
void UnhandledException(const std::exception& e);

// Runs `raise` (an event handler) and sends any exception escaping it to UnhandledException, so no
// exception ever crosses Qt's event loop. Every place the framework raises an event goes through this.
template <class F> void RaiseEvent(F&& raise) noexcept {
    try {
        raise();
    } catch (const std::exception& e) {
        UnhandledException(e);
    } catch (...) {
        UnhandledException(std::runtime_error("unknown exception"));
    }
}

using UnhandledExceptionHook = std::function<void(const std::string& kind, const std::string& message)>;

// Called by UnhandledException after the stderr report and before the process ends (gui: message box).
void SetUnhandledExceptionHook(UnhandledExceptionHook hook);

// Test seam: when set, UnhandledException reports to it and the process goes on. Empty to clear.
void SetUnhandledExceptionObserver(UnhandledExceptionHook observer);

// Test seam: when set, Quit() calls it instead of ending the loop. Empty to clear.
void SetQuitObserver(std::function<void()> observer);

// Returns freed heap pages to the system shortly (once for many calls). Closed connections leave
// freed blocks scattered through the heap, which malloc would otherwise keep for later.
void ReleaseFreedMemorySoon();

// Runs the event loop until `done` returns true or `timeoutMs` passes; returns done's last value.
// For tests and for waiting without blocking the loop.
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Handles the events that are pending now (posted events and ready sockets/timers), then returns.
void ProcessEvents();
