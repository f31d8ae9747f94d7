/*
 * Checks fd_is_tty and same_terminal against two pseudo-terminals, a pipe and a duplicated
 * descriptor.
 */
#include "term/src/tty.hpp"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

namespace term {
namespace {

struct PtyPair {
    int master = -1;
    int slave = -1;
    PtyPair() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~PtyPair() {
        ::close(master);
        ::close(slave);
    }
};

TEST(Tty, TellsTerminalsApart) {
    PtyPair a;
    PtyPair b;
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // The dup has a different number but the same terminal, so same_terminal must match it, while
    // b.slave, a second terminal, must not.
    const int a_again = ::dup(a.slave);

    EXPECT_TRUE(fd_is_tty(a.slave));
    EXPECT_FALSE(fd_is_tty(pipe_fds[1]));
    EXPECT_FALSE(fd_is_tty(-1));
    EXPECT_TRUE(same_terminal(a.slave, a_again));
    EXPECT_FALSE(same_terminal(a.slave, b.slave));
    EXPECT_FALSE(same_terminal(a.slave, pipe_fds[1]));

    ::close(a_again);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace term
