#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/src/broker.hpp"

namespace pelbrook::tui {

struct App;

// What a finished broker request does to the screen's record; run on the screen's thread.
using Completion = std::function<void(App&)>;
// A broker request, run on the worker's thread; it may only touch the handle and what it
// captured, and hands back what the screen's thread must do with the answer.
using BrokerJob = std::function<Completion(BrokerHandle&)>;

// Runs one connection's broker requests on a thread of its own, one after another in the order
// they were posted, so that the screen never waits on the network. Answers come back as
// completions the screen's thread takes between frames.
class BrokerWorker {
public:
    explicit BrokerWorker(std::shared_ptr<BrokerHandle> handle);
    BrokerWorker(const BrokerWorker&) = delete;
    BrokerWorker& operator=(const BrokerWorker&) = delete;
    // Requests not started are dropped; one in flight is abandoned (its thread finishes it on its
    // own and its answer goes nowhere). The debug log names both.
    ~BrokerWorker();

    // `label` names the request in the debug log ("BUY 1 AAPL LMT 189.60").
    void post(std::string label, BrokerJob job);

    // The completions of the requests finished since the last call, in the order they finished.
    std::vector<Completion> take_finished();

    // True while a request runs or waits.
    bool busy() const;

    // A descriptor that becomes readable when a completion is waiting (cleared by take_finished).
    int ready_fd() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace pelbrook::tui
