/*
 * Puts the terminal back when a fatal or ending signal arrives while the program's screen is up,
 * then lets the signal take its earlier course. arm_fatal_signal_restore fills the file-level
 * record with the descriptors and saved modes, then installs on_fatal_signal for each signal not
 * already ignored. disarm_fatal_signal_restore reinstalls the recorded dispositions. While
 * hand_ending_signals_to has given a descriptor, an ending signal is passed to it as one byte
 * instead of being raised again, and the reading thread finishes with end_with_signal.
 */
#include "term/src/fatal_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace term {

namespace {

// Index i here matches index i in Armed::previous and Armed::installed.
constexpr std::array<int, 5> fatal_signals{SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT};

// Written once before the handlers are installed, read by them only.
struct Armed {
    int input_fd = -1;
    int output_fd = -1;
    termios saved{};
    std::array<struct sigaction, fatal_signals.size()> previous{};
    // Stays false for a signal found ignored, so disarming leaves that disposition alone.
    std::array<bool, fatal_signals.size()> installed{};
};
Armed armed;
// Set by arming and cleared by disarming or by the first handler run, so a later signal skips the
// restore and the hand-over.
volatile std::sig_atomic_t restore_pending = 0;
// -1 means no hand-over: the handler raises the signal again.
volatile std::sig_atomic_t ending_signal_fd = -1;

bool is_ending(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT; }

// Async-signal-safe: open, dup2, close and write only. The screen's descriptor now leads nowhere,
// so a frame drawn before the process ends cannot land in the user's shell.
bool hand_over(int sig) {
    const int fd = ending_signal_fd;
    if (!is_ending(sig) || fd < 0) return false;
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup2(nowhere, armed.output_fd);
        ::close(nowhere);
    }
    // The reading thread gets the signal number back from this byte.
    const auto byte = static_cast<unsigned char>(sig);
    // If the byte cannot be written, the caller falls through and raises the signal again.
    return ::write(fd, &byte, 1) == 1;
}

void on_fatal_signal(int sig) {
    // Cleared before the writes, so a later ending signal takes its course at once instead of
    // being handed over again.
    const bool was_armed = restore_pending != 0;
    if (was_armed) {
        restore_pending = 0;
        [[maybe_unused]] const ssize_t ignored =
            ::write(armed.output_fd, restore_sequence, sizeof restore_sequence - 1);
        ::tcsetattr(armed.input_fd, TCSANOW, &armed.saved);
    }
    // Put back only on the return path, the one case where the interrupted code resumes.
    const int saved_errno = errno;
    if (was_armed && hand_over(sig)) {
        errno = saved_errno;
        return;
    }
    // Our handler is removed first, so the raise below reaches the earlier disposition and
    // disarming will not reinstall it.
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
    // Set before the handlers go in, so a signal that arrives during installation already
    // restores.
    restore_pending = 1;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        struct sigaction current {};
        ::sigaction(fatal_signals[i], nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_fatal_signal;
        // With every signal blocked during the handler, a second one cannot interleave with the
        // restore writes.
        sigfillset(&action.sa_mask);
        ::sigaction(fatal_signals[i], &action, &armed.previous[i]);
        armed.installed[i] = true;
    }
}

void disarm_fatal_signal_restore() {
    // Cleared first, so a signal that arrives midway through disarming skips the restore.
    restore_pending = 0;
    for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
        if (!armed.installed[i]) continue;
        ::sigaction(fatal_signals[i], &armed.previous[i], nullptr);
        armed.installed[i] = false;
    }
}

void hand_ending_signals_to(int fd) { ending_signal_fd = fd; }

void stop_handing_ending_signals() { ending_signal_fd = -1; }

// Resets to the default action and unblocks the signal, since the calling thread may have it
// blocked. If raise returns, _Exit uses the shell's code for a signal death, for example 128 + 15
// = 143 for SIGTERM.
void end_with_signal(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    std::_Exit(128 + sig);
}

}  // namespace term
