/*
 * Starts an Xvfb server on a display that Xvfb picks itself, reads the display number from a pipe,
 * and stops the server with SIGTERM on destruction. When startup fails, error_ is set and the
 * display is just ":".
 */
#include "tests/support/Xvfb.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

Xvfb::Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "no pipe";
        return;
    }
    // Xvfb picks a free display and writes its number to the descriptor given.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes descriptor 3 in the child, which matches -displayfd 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string exe = "Xvfb";
    char* argv[] = {exe.data(),
                    const_cast<char*>("-displayfd"),
                    const_cast<char*>("3"),
                    const_cast<char*>("-screen"),
                    const_cast<char*>("0"),
                    const_cast<char*>("1024x768x24"),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    nullptr};
    if (posix_spawnp(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) {
        pid_ = -1;
        error_ = "Xvfb is not installed (Debian package xvfb)";
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its own write end so that read returns end of file if the child exits
    // without writing.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads one character at a time until a newline, end of file, or 30 seconds with no data. For
    // example, "99\n" gives the display ":99".
    while (pid_ > 0 && poll(&p, 1, 30000) == 1) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (pid_ > 0 && number.empty()) {
        error_ = "Xvfb did not start";
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
