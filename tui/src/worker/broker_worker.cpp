/*
 * Runs posted broker jobs on one detached thread that shares a Shared block with the worker
 * through a shared_ptr, so the thread can outlive the worker object. post queues a job under the
 * mutex and wakes the thread. serve takes one job at a time, runs it outside the lock, stores its
 * completion and bumps an eventfd that the screen's loop can wait on through ready_fd.
 * take_finished drains the eventfd and swaps out the stored completions. The destructor sets
 * `closed`, which stops the thread before its next job and discards the answer of a job in flight.
 */
#include "tui/src/worker/broker_worker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "tui/src/log/debug_log.hpp"

namespace pelbrook::tui {

struct BrokerWorker::Shared {
    explicit Shared(std::shared_ptr<BrokerHandle> handle) : handle(std::move(handle)) {}
    ~Shared() {
        if (wake_fd >= 0) ::close(wake_fd);
    }

    struct Posted {
        std::string label;
        BrokerJob job;
    };

    const std::shared_ptr<BrokerHandle> handle;
    // Non-blocking, so the read in take_finished returns at once when nothing was signalled. It is
    // -1 when eventfd fails; signal and take_finished then skip it, and ready_fd hands out -1.
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Posted> queue;
    std::vector<Completion> finished;
    // The label of the job now running; busy() and the destructor's log read it.
    std::optional<std::string> in_flight;
    // Set only by the destructor; once set, serve stops and drops any completion it still holds.
    bool closed = false;

    void signal() const {
        if (wake_fd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
    }
};

namespace {

// A job that throws is logged and replaced by a completion that does nothing, so the thread keeps
// serving and the screen still receives an entry.
Completion run_one(BrokerHandle& handle, const BrokerJob& job, const std::string& label) {
    try {
        return job(handle);
    } catch (const std::exception& error) {
        debug_log("broker request {} threw: {}", label, error.what());
    } catch (...) {
        debug_log("broker request {} threw", label);
    }
    return [](App&) {};
}

void serve(const std::shared_ptr<BrokerWorker::Shared>& shared) {
    for (;;) {
        BrokerWorker::Shared::Posted next;
        {
            std::unique_lock lock(shared->mutex);
            // `closed` is checked first, so shutdown wins over jobs still in the queue.
            shared->wake.wait(lock, [&] { return shared->closed || !shared->queue.empty(); });
            if (shared->closed) return;
            next = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->in_flight = next.label;
        }
        // Runs without the lock, so post and busy do not wait on the network.
        Completion done = run_one(*shared->handle, next.job, next.label);
        {
            std::lock_guard lock(shared->mutex);
            shared->in_flight.reset();
            if (shared->closed) return;
            shared->finished.push_back(std::move(done));
        }
        // Signalled outside the lock. The eventfd counter adds up, so several completions before
        // one read are cleared by that single read.
        shared->signal();
    }
}

}  // namespace

BrokerWorker::BrokerWorker(std::shared_ptr<BrokerHandle> handle)
    : shared_(std::make_shared<Shared>(std::move(handle))) {
    // The thread captures its own copy of the pointer, which keeps Shared, the handle and the
    // descriptor alive until serve returns.
    std::thread([shared = shared_] { serve(shared); }).detach();
}

// Does not join. The thread ends the next time it takes the lock and sees `closed`.
BrokerWorker::~BrokerWorker() {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
    if (shared_->in_flight) debug_log("abandoned broker request in flight: {}", *shared_->in_flight);
    for (const auto& posted : shared_->queue) debug_log("abandoned broker request not sent: {}", posted.label);
    shared_->queue.clear();
    shared_->wake.notify_all();
}

void BrokerWorker::post(std::string label, BrokerJob job) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back({std::move(label), std::move(job)});
    }
    shared_->wake.notify_one();
}

std::vector<Completion> BrokerWorker::take_finished() {
    // The counter is cleared before the lock is taken. A completion stored in between is either
    // taken by this call or leaves the descriptor readable, so it is never stranded behind a
    // cleared counter.
    if (shared_->wake_fd >= 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(shared_->wake_fd, &count, sizeof count);
    }
    std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->finished, {});
}

bool BrokerWorker::busy() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->in_flight.has_value() || !shared_->queue.empty();
}

int BrokerWorker::ready_fd() const { return shared_->wake_fd; }

}  // namespace pelbrook::tui
