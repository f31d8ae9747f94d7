#include "core/src/dxtrade/precheck_lane.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace pelbrook::dxtrade {

namespace {

struct Precheck {
    std::string url;
    Headers headers;
    std::string payload;
};

}  // namespace

// Owned jointly by the lane and its thread, which may still be inside a request when the lane
// goes away.
struct PrecheckLane::Shared {
    Shared(HttpClient agent, Trace trace) : agent(std::move(agent)), trace(trace) {}

    const HttpClient agent;
    const Trace trace;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Precheck> queue;
    bool closed = false;
};

namespace {

void run_lane(const std::shared_ptr<PrecheckLane::Shared>& shared);

}  // namespace

PrecheckLane::PrecheckLane(HttpClient agent, Trace trace)
    : shared_(std::make_shared<Shared>(std::move(agent), trace)) {
    std::thread([shared = shared_] { run_lane(shared); }).detach();
}

PrecheckLane::~PrecheckLane() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        shared_->queue.clear();
    }
    shared_->wake.notify_all();
}

void PrecheckLane::submit(std::string url, Headers headers, std::string payload) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->queue.push_back({std::move(url), std::move(headers), std::move(payload)});
    }
    shared_->wake.notify_one();
}

namespace {

void run_lane(const std::shared_ptr<PrecheckLane::Shared>& shared) {
    for (;;) {
        Precheck next;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->closed || !shared->queue.empty(); });
            if (shared->closed) return;
            next = std::move(shared->queue.front());
            shared->queue.pop_front();
        }
        auto answer = check_status(shared->agent.send("POST", next.url, next.headers, next.payload));
        std::string line;
        if (answer) {
            auto text = body_text(*answer);
            line = fmt::format("[order] pre-check response: {:.500}", text ? *text : std::string());
        } else {
            line = fmt::format("[order] pre-check failed (continuing): {}", answer.error().message());
        }
        // The lane's owner may have let go while the request ran, and with it the stream the
        // trace writes to: a closed lane says nothing more.
        std::lock_guard lock(shared->mutex);
        if (shared->closed) return;
        shared->trace.line(line);
    }
}

}  // namespace

}  // namespace pelbrook::dxtrade
