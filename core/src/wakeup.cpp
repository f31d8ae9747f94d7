#include "core/src/wakeup.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace pelbrook {

Result<std::shared_ptr<Wakeup>> Wakeup::create() {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return fail(
            Error::io(fmt::format("Failed to create a wake-up descriptor: {}", std::strerror(errno))));
    return std::shared_ptr<Wakeup>(new Wakeup(fd));
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::signal() const noexcept {
    const std::uint64_t one = 1;
    // Only a counter at its maximum refuses the write, and it is readable then anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

void Wakeup::clear() const noexcept {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
}

}  // namespace pelbrook
