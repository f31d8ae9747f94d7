/*
 * Runs the simulator binary at PELBROOK_SIM_PATH as a child process for tests, with its standard
 * input, output and error on pipes this object owns. Output and error are read through poll with a
 * deadline into buffers, so a missing reply becomes an empty result instead of a hang. Output is
 * handed out one whole line at a time, and error as all the text gathered so far. Tests write to
 * input, may close it or send signals, then reap the child with exit_status; the destructor kills
 * and reaps a child that was never reaped and closes whatever descriptors are still open.
 */
#include "tests/sim/program/sim_process.hpp"

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace pelbrook::sim::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll treats a negative timeout as waiting forever; a passed deadline must
// mean an immediate check.
int left_ms(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Appends what `fd` has within the wait; false at its end or when nothing came in time.
bool read_some(int fd, std::string& into, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on timeout and a negative value on error, and both end the read.
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char buffer[4096];
    // One read takes at most 4096 bytes, so callers loop; a return of 0 means the child's end of
    // the pipe is closed.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps all six ends out of the child; the dup2 copies onto its standard streams do
    // not carry the flag, so only those three reach it.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv[0] is the binary's path, followed by the caller's arguments; argv points into these
    // strings, so they must outlive the spawn call.
    std::vector<std::string> all{PELBROOK_SIM_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int spawned = posix_spawn(&pid_, PELBROOK_SIM_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The child's ends were closed just above, so reads of out_ and err_ see end of file once the
    // child exits, and the child sees end of input after close_input.
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // posix_spawn reports failure through its return value rather than errno.
    if (spawned != 0) throw std::runtime_error("posix_spawn failed");
}

SimProcess::~SimProcess() {
    // exit_status sets reaped_, so a child already waited for is not signalled; otherwise SIGKILL
    // and a blocking waitpid leave no zombie behind.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A descriptor set to -1, by close_input or by construction, is skipped.
    for (int fd : {in_, out_, err_}) {
        if (fd >= 0) ::close(fd);
    }
}

// For example, a buffer of "a\nb" yields "a" and keeps "b" until its newline arrives.
std::optional<std::string> SimProcess::take_line() {
    auto end = out_text_.find('\n');
    if (end == std::string::npos) return std::nullopt;
    std::string line = out_text_.substr(0, end);
    out_text_.erase(0, end + 1);
    return line;
}

std::optional<std::string> SimProcess::output_line(std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    for (;;) {
        if (auto line = take_line()) return line;
        // A timed-out or ended read appends nothing, so the loop stops here; text without a final
        // newline is never returned.
        if (!read_some(out_, out_text_, left_ms(until))) return take_line();
    }
}

std::string SimProcess::error_until(const std::string& wanted, std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    // Returns whatever has gathered even when `wanted` never shows up; at end of file read_some
    // returns at once, so the loop keeps checking until the deadline.
    while (err_text_.find(wanted) == std::string::npos && Clock::now() < until) {
        read_some(err_, err_text_, left_ms(until));
    }
    return err_text_;
}

void SimProcess::write(const std::string& text) {
    std::size_t done = 0;
    // Loops over partial writes and gives up silently on an error or a zero-byte write.
    while (done < text.size()) {
        ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void SimProcess::close_input() {
    ::close(in_);
    // Marked closed so the destructor does not close it a second time.
    in_ = -1;
}

void SimProcess::signal(int number) { ::kill(pid_, number); }

// Polls with WNOHANG every 20 ms. A child killed by a signal gives nothing, the same as a timeout.
// After reaping, waitpid finds no child, so a later call waits out its whole limit.
std::optional<int> SimProcess::exit_status(std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return std::nullopt;
        }
        if (Clock::now() >= until) return std::nullopt;
        ::usleep(20'000);
    }
}

}  // namespace pelbrook::sim::testing
