#pragma once

namespace term {

// True when `fd` is a terminal.
bool fd_is_tty(int fd);

// True when both descriptors refer to the same terminal device (e.g. standard error writes to
// the screen the program draws on).
bool same_terminal(int fd_a, int fd_b);

}  // namespace term
