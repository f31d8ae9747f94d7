#pragma once

#include <memory>

#include "core/src/error.hpp"

namespace pelbrook {

// A descriptor that becomes readable when any thread signals it, so that a loop sleeping in
// poll() wakes for work handed over through memory (e.g. a channel's new value). Signals add
// up until the next clear; clearing before taking the work in loses none.
class Wakeup {
public:
    static Result<std::shared_ptr<Wakeup>> create();

    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    ~Wakeup();

    // Readable while signalled.
    int fd() const { return fd_; }
    void signal() const noexcept;
    void clear() const noexcept;

private:
    explicit Wakeup(int fd) : fd_(fd) {}

    int fd_;
};

}  // namespace pelbrook
