/*
 * Answers, through isatty and fstat, whether a descriptor is a terminal and whether two terminal
 * descriptors name the same device.
 */
#include "term/src/tty.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace term {

bool fd_is_tty(int fd) { return ::isatty(fd) == 1; }

bool same_terminal(int fd_a, int fd_b) {
    if (!fd_is_tty(fd_a) || !fd_is_tty(fd_b)) return false;
    struct stat a {};
    struct stat b {};
    if (::fstat(fd_a, &a) != 0 || ::fstat(fd_b, &b) != 0) return false;
    return a.st_rdev == b.st_rdev && a.st_dev == b.st_dev;
}

}  // namespace term
