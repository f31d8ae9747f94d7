/*
 * Tests RecentLines and HeldStderr: while the screen is up, standard error aimed at the screen's
 * terminal is held as a bounded list of recent lines, and on release, on destruction or on an
 * ending signal those lines are written out after a count of the dropped ones. Standard error
 * aimed at a pipe or another terminal passes through at once. A raw pseudo-terminal plays the
 * screen and StderrRedirect points standard error at it.
 */
#include "tui/src/loop/held_stderr.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <sys/wait.h>

#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "term/src/fatal_signals.hpp"
#include "term/src/terminal.hpp"

namespace pelbrook::tui {
namespace {

// A line is kept once its newline arrives, even across writes; when capacity is exceeded the
// oldest go and are counted. With capacity 2 and a b c d, c and d stay and 2 are dropped; with
// capacity 0 every line is dropped.
TEST(RecentLinesTest, KeepsTheNewestCompleteLinesAndCountsTheRest) {
    struct Case {
        std::string name;
        std::size_t capacity;
        std::vector<std::string> chunks;
        std::vector<std::string> kept;
        std::size_t dropped;
    };
    const Case cases[] = {
        {"lines split across writes",
         5,
         {"[ws] con", "nected\n[auth] ok\n"},
         {"[ws] connected", "[auth] ok"},
         0},
        {"oldest lines give way", 2, {"a\nb\nc\nd\n"}, {"c", "d"}, 2},
        {"unfinished last line is kept", 3, {"a\nhalf"}, {"a", "half"}, 0},
        {"empty lines are lines", 3, {"\n\n"}, {"", ""}, 0},
        {"no room at all", 0, {"a\nb\n"}, {}, 2},
    };
    for (const auto& c : cases) {
        RecentLines lines(c.capacity);
        for (const auto& chunk : c.chunks) lines.feed(chunk);
        // Called before reading, so the unfinished-line case can expect half among the kept lines.
        lines.finish();
        EXPECT_EQ(std::vector<std::string>(lines.lines().begin(), lines.lines().end()), c.kept) << c.name;
        EXPECT_EQ(lines.dropped(), c.dropped) << c.name;
    }
}

// A pseudo-terminal in raw mode (no newline translation); the test reads what reaches it.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        // Raw mode turns off output processing, so the master reads back exactly the bytes
        // written, with no carriage returns added to newlines.
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) ADD_FAILURE() << "openpty failed";
        ::fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    // Everything written to the terminal so far.
    std::string drain() const {
        std::string out;
        char buffer[4096];
        for (;;) {
            // The master is non-blocking, so read fails once nothing is left and the loop ends
            // instead of waiting.
            const ssize_t got = ::read(master, buffer, sizeof buffer);
            if (got <= 0) break;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }
};

// Points standard error at `fd` for the life of the object.
struct StderrRedirect {
    int saved;
    // Standard error is saved with dup first so the destructor can put it back after dup2 replaced
    // it.
    explicit StderrRedirect(int fd) : saved(::dup(STDERR_FILENO)) { ::dup2(fd, STDERR_FILENO); }
    ~StderrRedirect() {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
};

void write_stderr(const std::string& text) {
    // A short or failed write fails the calling test, since the output comparisons would then mean
    // nothing.
    ASSERT_EQ(::write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// With capacity 2, four lines are written, the last without a newline; nothing shows until
// release, which writes the dropped count, then third, then fourth with a newline added, and later
// writes go straight through.
TEST(HeldStderrTest, LinesWaitUntilTheScreenIsGiven) {
    Pty terminal;
    StderrRedirect redirect(terminal.slave);
    {
        HeldStderr held(terminal.slave, 2);
        ASSERT_TRUE(held.holding());
        write_stderr("[ws] first\n[ws] second\n");
        write_stderr("[ibkr] third\n[ibkr] fourth");
        EXPECT_EQ(terminal.drain(), "");
        held.release();
        EXPECT_FALSE(held.holding());
        EXPECT_EQ(terminal.drain(),
                  "(2 earlier diagnostic lines were dropped)\n[ibkr] third\n[ibkr] fourth\n");
        write_stderr("after\n");
        EXPECT_EQ(terminal.drain(), "after\n");
    }
    EXPECT_EQ(terminal.drain(), "");
}

TEST(HeldStderrTest, ReleasedOnDestructionAfterAnEarlyReturn) {
    Pty terminal;
    StderrRedirect redirect(terminal.slave);
    {
        HeldStderr held(terminal.slave);
        write_stderr("[order] placed\n");
    }
    EXPECT_EQ(terminal.drain(), "[order] placed\n");
}

TEST(HeldStderrTest, OtherDestinationsGetLinesAtOnce) {
    Pty screen;
    Pty other_terminal;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    {
        StderrRedirect redirect(pipe_fds[1]);
        // held is built for screen while standard error points elsewhere, so it holds nothing in
        // either block.
        HeldStderr held(screen.slave);
        EXPECT_FALSE(held.holding());
        write_stderr("[ws] to a pipe\n");
    }
    char buffer[64] = {};
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(::read(pipe_fds[0], buffer, sizeof buffer))),
              "[ws] to a pipe\n");
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    {
        StderrRedirect redirect(other_terminal.slave);
        HeldStderr held(screen.slave);
        EXPECT_FALSE(held.holding());
        write_stderr("[ws] to another terminal\n");
        EXPECT_EQ(other_terminal.drain(), "[ws] to another terminal\n");
    }
}

// Reads the terminal until `marker` has come or the writer is gone; the generous wait only
// guards against a hang.
std::string read_until(int master, std::string_view marker) {
    std::string out;
    while (out.find(marker) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        char chunk[4096];
        const ssize_t got = ::read(master, chunk, sizeof chunk);
        if (got <= 0) break;
        out.append(chunk, static_cast<std::size_t>(got));
    }
    return out;
}

// Told to end while the screen is up, the program still shows what it held back: after the
// terminal is restored, made printable, and then it ends with the signal it was sent.
TEST(HeldStderrTest, AnEndingSignalWritesTheHeldLinesFirst) {
    // Each signal is sent to a forked child, so only the child dies and its exit status can be
    // checked.
    for (const int sig : {SIGTERM, SIGHUP}) {
        Pty terminal;
        ::fcntl(terminal.master, F_SETFL, 0);
        // The master was set back to blocking just above so read_until waits for the child's
        // output; the ready pipe tells the parent the lines are held before it sends the signal.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(terminal.slave, STDERR_FILENO);
            HeldStderr held(terminal.slave);
            auto screen = term::Terminal::open(terminal.slave, terminal.slave);
            // Exit codes 3 and 4 mark a failed setup; the child then never writes to ready, so the
            // parent's one-byte read gets end of file and its assertion fails.
            if (!held.holding() || !screen) ::_exit(3);
            // The second line carries an escape sequence, expected back as the printable text \x1b
            // and \x07.
            const std::string lines =
                "[order] POST /api/orders/single (order)\n[ibkr] notice \x1b]0;owned\x07\n";
            if (::write(STDERR_FILENO, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size()))
                ::_exit(4);
            (void)!::write(ready[1], "r", 1);
            // pause in a loop keeps the child from returning into the forked test runner; only the
            // signal ends it.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(::kill(child, sig), 0);
        // The marker is the tail of the printable second line, so reading stops once the last held
        // line has arrived.
        const std::string written = read_until(terminal.master, "owned\\x07\n");
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        const auto restored = written.find(term::restore_sequence);
        const auto held_lines =
            written.find("[order] POST /api/orders/single (order)\n[ibkr] notice \\x1b]0;owned\\x07\n");
        ASSERT_NE(restored, std::string::npos) << "signal " << sig;
        ASSERT_NE(held_lines, std::string::npos) << "signal " << sig << ": " << written;
        EXPECT_LT(restored, held_lines) << "signal " << sig;
    }
}

}  // namespace
}  // namespace pelbrook::tui
