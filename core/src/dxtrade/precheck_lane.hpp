#pragma once

#include <memory>
#include <string>

#include "core/src/dxtrade/http.hpp"
#include "core/src/dxtrade/trace.hpp"

namespace pelbrook::dxtrade {

// Sends order pre-checks on a connection of their own, one after another on a thread of their
// own, so an order never waits for its pre-check's answer. The answers are only traced: the
// pre-check never decides whether an order is sent.
class PrecheckLane {
public:
    PrecheckLane(HttpClient agent, Trace trace);
    PrecheckLane(const PrecheckLane&) = delete;
    PrecheckLane& operator=(const PrecheckLane&) = delete;
    // Pre-checks still queued are dropped; one in flight finishes on its own.
    ~PrecheckLane();

    void submit(std::string url, Headers headers, std::string payload);

    // The queue and connection the lane's thread shares with it.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace pelbrook::dxtrade
