/*
 * Runs Terminal against a real pseudo-terminal and checks the bytes it writes and the terminal
 * modes it sets. A Terminal opens on the slave side, enters raw mode and the alternate screen, and
 * each draw writes only the changed cells, inside synchronized-output markers. restore or the
 * destructor undoes this, and only one Terminal may be open at a time. Further tests cover key
 * input, waiting on extra descriptors, the resize signal and hang-up. Fatal and handed-over
 * signals are tested in a forked child, so it can die of the signal while the parent reads the
 * master side.
 */
#include "term/src/terminal.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "term/src/ansi.hpp"
#include "term/src/fatal_signals.hpp"
#include "tests/term/printers.hpp"

namespace term {
namespace {

// A real pseudo-terminal: the Terminal works on the slave side, the test plays the user and the
// screen on the master side.
class Pty {
public:
    // winsize lists rows before columns, so the height goes first, and terminal.size() later
    // reports this size.
    Pty(std::uint16_t width, std::uint16_t height) {
        winsize ws{height, width, 0, 0};
        if (::openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
            throw std::runtime_error("openpty failed");
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }
    int slave() const { return slave_; }
    int master() const { return master_; }
    // Setting master_ to -1 keeps the destructor from closing it a second time.
    void close_master() {
        ::close(master_);
        master_ = -1;
    }

    // Setting the size on the master changes the size the slave side reports to the Terminal.
    void resize(std::uint16_t width, std::uint16_t height) {
        winsize ws{height, width, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &ws);
    }
    void type(std::string_view bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    // Reads what the program wrote up to and including `marker`. The generous wait only guards
    // against a hang; nothing is asserted about time.
    std::string read_until(std::string_view marker) {
        std::string out;
        while (out.find(marker) == std::string::npos) {
            pollfd p{master_, POLLIN, 0};
            // A failed or timed-out poll, or a read of 0 bytes or fewer, ends the loop and returns
            // what was read so far, so the comparison fails instead of hanging.
            if (::poll(&p, 1, 10000) <= 0) break;
            char chunk[4096];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n <= 0) break;
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return out;
    }

    bool slave_is_raw() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        // Raw here means line editing, echo and signal keys are all off.
        return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Each draw that writes anything wraps its bytes in these two markers.
std::string framed(const std::string& body) {
    return std::string(seq::begin_synchronized) + body + seq::end_synchronized;
}

TEST(Terminal, SetupFramesAndRestore) {
    Pty pty(10, 3);
    auto opened = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(opened) << opened.error();
    Terminal& terminal = **opened;
    EXPECT_TRUE(pty.slave_is_raw());
    // Opening writes enter alternate screen, hide cursor and clear screen, in that order.
    EXPECT_EQ(pty.read_until(seq::clear_screen), "\x1b[?1049h\x1b[?25l\x1b[2J");

    ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "hello", Style{}); }));
    Buffer expected(Rect{0, 0, 10, 3});
    expected.set_string(0, 0, "hello", Style{});
    EXPECT_EQ(pty.read_until(seq::end_synchronized), framed(full_output(expected)));
    EXPECT_EQ(terminal.size(), (Rect{0, 0, 10, 3}));

    auto changed = terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "hallo", Style{}); });
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_TRUE(*changed);
    // Only the cell that changed from hello to hallo is written: move to row 1, column 2
    // (1-based), then print a.
    EXPECT_EQ(pty.read_until(seq::end_synchronized), framed("\x1b[1;2Ha"));

    // A frame identical to the last one writes nothing, not even the frame markers, and says so.
    auto unchanged = terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "hallo", Style{}); });
    ASSERT_TRUE(unchanged) << unchanged.error();
    EXPECT_FALSE(*unchanged);
    ASSERT_TRUE(terminal.draw([](Frame& f) { f.buffer().set_string(0, 0, "hullo", Style{}); }));
    EXPECT_EQ(pty.read_until(seq::end_synchronized), framed("\x1b[1;2Hu"));

    pty.resize(12, 4);
    ASSERT_TRUE(terminal.draw([](Frame& f) {
        EXPECT_EQ(f.area(), (Rect{0, 0, 12, 4}));
        f.buffer().set_string(0, 3, "new", fg(Color::Cyan));
    }));
    // After a size change the whole screen is redrawn. The bytes are a reset, a clear, then the
    // frame's content, here new at row 4 with code 36 for cyan, and a final reset.
    EXPECT_EQ(pty.read_until(seq::end_synchronized), framed("\x1b[0m\x1b[2J\x1b[4;1H\x1b[0;36mnew\x1b[0m"));

    ASSERT_TRUE(terminal.restore());
    EXPECT_EQ(pty.read_until(seq::leave_alternate_screen), restore_sequence);
    EXPECT_FALSE(pty.slave_is_raw());
    EXPECT_TRUE(terminal.restore()) << "a second restore does nothing";
}

TEST(Terminal, DestructorRestoresAndAllowsAnotherOpen) {
    Pty pty(5, 2);
    {
        auto first = Terminal::open(pty.slave(), pty.slave());
        ASSERT_TRUE(first) << first.error();
        // The second open fails while the first Terminal is alive. Leaving the scope destroys the
        // first Terminal, which must undo raw mode and free the slot for the open that follows.
        auto second = Terminal::open(pty.slave(), pty.slave());
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "The terminal is already in use");
    }
    EXPECT_FALSE(pty.slave_is_raw());
    auto again = Terminal::open(pty.slave(), pty.slave());
    EXPECT_TRUE(again) << again.error();
}

TEST(Terminal, NotATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto opened = Terminal::open(fds[0], fds[1]);
    ASSERT_FALSE(opened);
    // A pipe isn't a terminal, so entering raw mode fails with the system's ENOTTY message.
    EXPECT_EQ(opened.error(), "Failed to enter raw mode: Inappropriate ioctl for device");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Terminal, KeysFromTheUser) {
    Pty pty(5, 2);
    auto opened = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(opened) << opened.error();
    Terminal& terminal = **opened;

    // ESC [ A decodes as Up, and byte 3 as c with Ctrl.
    pty.type("q\x1b[A\x03");
    const std::vector<KeyEvent> expected{KeyEvent{KeyCode::character('q')}, KeyEvent{Key::Up},
                                         KeyEvent{KeyCode::character('c'), KeyModifiers::Ctrl}};
    for (const KeyEvent& want : expected) {
        auto key = terminal.poll_key(10000);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, want);
    }
    pty.type("\x1b");
    auto esc = terminal.poll_key(10000);
    ASSERT_TRUE(esc) << esc.error();
    EXPECT_EQ(*esc, KeyEvent{Key::Esc}) << "a lone ESC is Esc once nothing follows";

    // An ESC arriving behind another key in the same read is still reported.
    pty.type("j\x1b");
    for (const KeyEvent& want : {KeyEvent{KeyCode::character('j')}, KeyEvent{Key::Esc}}) {
        auto key = terminal.poll_key(10000);
        ASSERT_TRUE(key) << key.error();
        EXPECT_EQ(*key, want);
    }

    // A timeout of 0 returns at once, and an empty queue gives an empty optional, not an error.
    auto nothing = terminal.poll_key(0);
    ASSERT_TRUE(nothing) << nothing.error();
    EXPECT_EQ(*nothing, std::nullopt);
}

TEST(Terminal, WaitEndsForWhatHappened) {
    Pty pty(5, 2);
    auto opened = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(opened) << opened.error();
    Terminal& terminal = **opened;
    int news[2];
    ASSERT_EQ(::pipe(news), 0);
    const int watched[] = {news[0]};

    // With timeout 0 and nothing pending, wait reports no keys, no resize and no ready
    // descriptors.
    auto timed_out = terminal.wait(0, watched);
    ASSERT_TRUE(timed_out) << timed_out.error();
    EXPECT_FALSE(timed_out->keys || timed_out->resized || !timed_out->ready.empty());

    ASSERT_EQ(::write(news[1], "x", 1), 1);
    auto ready = terminal.wait(10000, watched);
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_EQ(ready->ready, std::vector<int>{news[0]});
    EXPECT_FALSE(ready->keys || ready->resized);
    char drained;
    // Draining the byte stops the pipe from reporting ready in the later waits.
    ASSERT_EQ(::read(news[0], &drained, 1), 1);

    // The resize signal reaches a sleeping wait through its own descriptor, once.
    ::raise(SIGWINCH);
    auto resized = terminal.wait(10000, watched);
    ASSERT_TRUE(resized) << resized.error();
    EXPECT_TRUE(resized->resized);
    // Only the first wait after the signal reports the resize.
    auto after = terminal.wait(0, watched);
    ASSERT_TRUE(after) << after.error();
    EXPECT_FALSE(after->resized);

    pty.type("ab");
    auto keys = terminal.wait(-1, watched);
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_TRUE(keys->keys);
    // wait only reports that keys are pending. next_key hands them out one at a time, so b stays
    // queued for the next call.
    EXPECT_EQ(terminal.next_key(), KeyEvent{KeyCode::character('a')});
    auto held = terminal.wait(10000, watched);
    ASSERT_TRUE(held) << held.error();
    EXPECT_TRUE(held->keys) << "a key already decoded ends the wait at once";
    EXPECT_EQ(terminal.next_key(), KeyEvent{KeyCode::character('b')});
    EXPECT_EQ(terminal.next_key(), std::nullopt);

    ASSERT_TRUE(terminal.restore());
    struct sigaction now {};
    ::sigaction(SIGWINCH, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "restore puts the resize signal's handling back";
    ::close(news[0]);
    ::close(news[1]);
}

TEST(Terminal, HangUpIsAnErrorNotAHang) {
    Pty pty(5, 2);
    auto opened = Terminal::open(pty.slave(), pty.slave());
    ASSERT_TRUE(opened) << opened.error();
    // With the master closed the slave sees a hang-up, and poll_key must return an error within
    // the timeout rather than block.
    pty.close_master();
    auto key = (*opened)->poll_key(10000);
    EXPECT_FALSE(key);
}

TEST(Terminal, FatalSignalRestoresTheTerminal) {
    // Each signal runs in a new child with a new pty. Exit code 3 means open failed, and 4 that
    // the child outlived the signal. The parent expects the child to be killed by that same
    // signal, the restore bytes last in its output and the slave out of raw mode.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGABRT}) {
        Pty pty(5, 2);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto opened = Terminal::open(pty.slave(), pty.slave());
            if (!opened) ::_exit(3);
            ::raise(sig);
            ::_exit(4);
        }
        const std::string written = pty.read_until(restore_sequence);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_TRUE(written.ends_with(restore_sequence)) << "signal " << sig;
        EXPECT_FALSE(pty.slave_is_raw()) << "signal " << sig;
    }
}

// Handed to a thread, an ending signal restores the terminal, silences the screen and waits for
// that thread to end the process with the signal.
TEST(Terminal, EndingSignalIsHandedOverAndTheScreenSilenced) {
    // Here the signal arrives as one byte on the pipe given to hand_ending_signals_to. The child
    // reads it back, writes to the screen, then calls end_with_signal. The output must still end
    // with the restore bytes, so the late write must not appear after them, and the child must die
    // of the signal.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        Pty pty(5, 2);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int handed[2];
            if (::pipe(handed) != 0) ::_exit(3);
            auto opened = Terminal::open(pty.slave(), pty.slave());
            if (!opened) ::_exit(3);
            hand_ending_signals_to(handed[1]);
            ::raise(sig);
            unsigned char got = 0;
            if (::read(handed[0], &got, 1) != 1 || got != sig) ::_exit(4);
            (void)!::write(pty.slave(), "drawn late", 10);
            end_with_signal(sig);
        }
        int status = 0;
        // The child is reaped before reading, so everything it wrote already sits in the pty when
        // it is read.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string written = pty.read_until(restore_sequence);
        EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << sig << ", status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
        EXPECT_TRUE(written.ends_with(restore_sequence)) << "signal " << sig;
        EXPECT_FALSE(pty.slave_is_raw()) << "signal " << sig;
    }
}

}  // namespace
}  // namespace term
