#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "tws/src/error.hpp"

namespace tws {

// How a stream stopped: its end marker or a cancel (Completed), or something that leaves
// the answer incomplete (Failed: an error notice, the connection closing, its time limit).
enum class StreamEnd { Completed, Failed };

namespace detail {

// The shared part of a stream: the reader thread pushes, the owner of the Stream pops.
// Shared by the stream and the connection's routing table; neither outlives the other's use.
class StreamCoreBase {
public:
    virtual ~StreamCoreBase() = default;

    // Ends the stream; later pushes are dropped. The first end wins.
    void finish(StreamEnd how, std::string message = {}) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = how;
            end_message_ = std::move(message);
        }
        ready_.notify_all();
    }
    bool ended() const {
        std::lock_guard lock(mutex_);
        return ended_.has_value();
    }
    // Until this moment the answer must be complete; cleared once an end marker arrived
    // on a stream that keeps going after it.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline, std::string what) {
        std::lock_guard lock(mutex_);
        deadline_ = deadline;
        deadline_text_ = std::move(what);
    }

    // Ends the stream as Completed at that moment unless something ends it first; items
    // pushed until then are still delivered.
    void end_at(std::chrono::steady_clock::time_point when) {
        {
            std::lock_guard lock(mutex_);
            deadline_.reset();
            quiet_end_ = when;
        }
        ready_.notify_all();
    }

protected:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<StreamEnd> ended_;
    std::string end_message_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::string deadline_text_;
    std::optional<std::chrono::steady_clock::time_point> quiet_end_;
};

template <typename T>
class StreamCore : public StreamCoreBase {
public:
    void push(T item) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            queue_.push_back(std::move(item));
        }
        ready_.notify_all();
    }
    // Pushes the item and ends the stream in one step, so no reader sees one without the other.
    void push_and_finish(T item, StreamEnd how, std::string message = {}) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            queue_.push_back(std::move(item));
            ended_ = how;
            end_message_ = std::move(message);
        }
        ready_.notify_all();
    }
    void clear_deadline() {
        std::lock_guard lock(mutex_);
        deadline_.reset();
    }

    template <typename Next>
    Next take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        auto until = std::chrono::steady_clock::now() + wait;
        if (deadline_ && *deadline_ < until) until = *deadline_;
        if (quiet_end_ && *quiet_end_ < until) until = *quiet_end_;
        ready_.wait_until(lock, until, [&] { return !queue_.empty() || ended_.has_value(); });
        if (!queue_.empty()) {
            Next next{Next::Kind::Item, std::move(queue_.front()), {}};
            queue_.pop_front();
            return next;
        }
        if (ended_) {
            if (*ended_ == StreamEnd::Completed) return {Next::Kind::Ended, std::nullopt, {}};
            return {Next::Kind::Failed, std::nullopt, Error{end_message_}};
        }
        if (quiet_end_ && std::chrono::steady_clock::now() >= *quiet_end_) {
            ended_ = StreamEnd::Completed;
            return {Next::Kind::Ended, std::nullopt, {}};
        }
        if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
            ended_ = StreamEnd::Failed;
            end_message_ = "no answer from TWS/Gateway to " + deadline_text_ + " within the time limit";
            return {Next::Kind::Failed, std::nullopt, Error{end_message_}};
        }
        return {Next::Kind::Waiting, std::nullopt, {}};
    }

private:
    std::deque<T> queue_;
};

}  // namespace detail

// One step of reading a stream.
template <typename T>
struct Next {
    enum class Kind {
        Item,     // `item` holds the next message
        Waiting,  // nothing arrived within the wait; the stream goes on
        Ended,    // end marker reached or cancelled; nothing more will come
        Failed,   // error notice, connection closed, or no answer within the time limit
    };
    Kind kind = Kind::Waiting;
    std::optional<T> item;
    Error error;
};

// The answers to one request or subscription, in arrival order. Move-only. Dropping it (or
// cancel()) stops the subscription at the server when the request has a cancel message.
// It ends by itself when the connection closes, so no read can block past its wait.
template <typename T>
class Stream {
public:
    Stream(std::shared_ptr<detail::StreamCore<T>> core, std::function<void()> on_cancel)
        : core_(std::move(core)), on_cancel_(std::move(on_cancel)) {}
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            cancel();
            core_ = std::move(other.core_);
            on_cancel_ = std::move(other.on_cancel_);
        }
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { cancel(); }

    // Waits up to `wait` for the next message.
    Next<T> next(std::chrono::milliseconds wait) { return core_->template take<Next<T>>(wait); }
    // Never blocks.
    Next<T> try_next() { return next(std::chrono::milliseconds(0)); }

    void cancel() {
        if (!core_) return;
        core_->finish(StreamEnd::Completed);
        if (on_cancel_) std::exchange(on_cancel_, nullptr)();
    }

private:
    std::shared_ptr<detail::StreamCore<T>> core_;
    std::function<void()> on_cancel_;
};

}  // namespace tws
