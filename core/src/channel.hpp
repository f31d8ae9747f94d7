#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/src/wakeup.hpp"

namespace pelbrook {

namespace detail {

template <typename T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    // Signalled on every send and when the last sender leaves, once the receiver asked for it.
    std::shared_ptr<Wakeup> wakeup;
};

}  // namespace detail

enum class RecvStatus { Value, Empty, Closed };

template <typename T>
struct TryRecv {
    RecvStatus status;
    std::optional<T> value;
};

// Sending end of an unbounded multi-producer channel. Copies count as separate senders; the
// receiver sees "closed" once the last one is gone.
template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) { attach(); }
    Sender(const Sender& other) : core_(other.core_) { attach(); }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { detach(); }

    // False when the receiver is gone: the sender's signal to stop.
    bool send(T value) const {
        return deliver([&](std::deque<T>& queue) { queue.push_back(std::move(value)); });
    }

    // Sends `values` in order with one wake-up, so the receiver takes them in one go. False when
    // the receiver is gone.
    bool send_all(std::vector<T> values) const {
        return deliver([&](std::deque<T>& queue) {
            for (T& value : values) queue.push_back(std::move(value));
        });
    }

    bool receiver_alive() const {
        if (!core_) return false;
        std::lock_guard lock(core_->mutex);
        return core_->receiver_alive;
    }

private:
    // Queues what `push` adds, then wakes the receiver once.
    template <typename Push>
    bool deliver(Push push) const {
        if (!core_) return false;
        std::shared_ptr<Wakeup> wakeup;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            push(core_->queue);
            wakeup = core_->wakeup;
        }
        core_->ready.notify_one();
        if (wakeup) wakeup->signal();
        return true;
    }

    void attach() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void detach() {
        if (!core_) return;
        std::shared_ptr<Wakeup> wakeup;
        {
            std::lock_guard lock(core_->mutex);
            if (--core_->senders == 0) wakeup = core_->wakeup;
        }
        core_->ready.notify_all();
        if (wakeup) wakeup->signal();
        core_.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// Receiving end. Move-only; dropping it makes every later send fail.
template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // From now on every send (and the last sender's leaving) signals `wakeup`; it is signalled
    // at once when something is waiting already. Replaces an earlier one; null stops signalling.
    void set_wakeup(std::shared_ptr<Wakeup> wakeup) {
        std::lock_guard lock(core_->mutex);
        if (core_->wakeup == wakeup) return;
        core_->wakeup = std::move(wakeup);
        if (core_->wakeup && (!core_->queue.empty() || core_->senders == 0)) core_->wakeup->signal();
    }

    TryRecv<T> try_recv() {
        std::lock_guard lock(core_->mutex);
        return take_locked();
    }

    // Waits up to `timeout` for a value; Empty when none came, Closed when no sender is left.
    TryRecv<T> recv_for(std::chrono::milliseconds timeout) {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return take_locked();
    }

    // Waits for a value; absent once every sender is gone and the queue is drained.
    std::optional<T> recv() {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return take_locked().value;
    }

private:
    TryRecv<T> take_locked() {
        if (!core_->queue.empty()) {
            TryRecv<T> result{RecvStatus::Value, std::move(core_->queue.front())};
            core_->queue.pop_front();
            return result;
        }
        return {core_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
    }
    void close() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        core_->queue.clear();
        core_->wakeup.reset();
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace pelbrook
