#include "term/src/fatal_signals.hpp"

#include <unistd.h>
#include <array>
#include <csignal>

namespace term {

namespace {

constexpr std::array<int, 5> fatal_signals{SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT};

// Written once before the handlers are installed, read by them only.
struct Armed {
    int input_fd = -1;
    int output_fd = -1;
    termios saved{};
    std::array<struct sigaction, fatal_signals.size()> previous{};
    std::array<bool, fatal_signals.size()> installed{};
};
Armed armed;
volatile std::sig_atomic_t restore_pending = 0;

void on_fatal_signal(int sig) {
    if (restore_pending) {
        restore_pending = 0;
        [[maybe_unused]] const ssize_t ignored =
            ::write(armed.output_fd, restore_sequence, sizeof restore_sequence - 1);
        ::tcsetattr(armed.input_fd, TCSANOW, &armed.saved);
    }
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (fatal_signals[i] != sig) continue;
        ::sigaction(sig, &armed.previous[i], nullptr);
        armed.installed[i] = false;
    }
    // Blocked until this handler returns, then delivered to the previous disposition.
    ::raise(sig);
}

}  // namespace

void arm_fatal_signal_restore(int input_fd, int output_fd, const termios& saved) {
    armed.input_fd = input_fd;
    armed.output_fd = output_fd;
    armed.saved = saved;
    restore_pending = 1;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        struct sigaction current {};
        ::sigaction(fatal_signals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        sigfillset(&action.sa_mask);
        ::sigaction(fatal_signals[i], &action, &armed.previous[i]);
        armed.installed[i] = true;
    }
}

void disarm_fatal_signal_restore() {
    restore_pending = 0;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (!armed.installed[i]) continue;
        ::sigaction(fatal_signals[i], &armed.previous[i], nullptr);
        armed.installed[i] = false;
    }
}

}  // namespace term
