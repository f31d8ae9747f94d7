#pragma once

#include "term/src/io_result.hpp"

namespace term {

// While watched, SIGWINCH makes a descriptor readable (a self-pipe), so a loop sleeping in
// poll() follows a resize at once. One watch at a time, like the terminal that owns it.
class ResizeSignal {
public:
    ResizeSignal() = default;
    ResizeSignal(const ResizeSignal&) = delete;
    ResizeSignal& operator=(const ResizeSignal&) = delete;
    ~ResizeSignal() { unwatch(); }

    // Readable after a resize until `consume`; -1 when not watching.
    int fd() const { return read_fd_; }
    // Starts watching (again).
    IoResult<void> watch();
    // Takes in the pending signals; true when there was at least one.
    bool consume() const;
    // Puts the previous SIGWINCH handling back. Safe to call twice.
    void unwatch();

private:
    int read_fd_ = -1;
};

}  // namespace term
