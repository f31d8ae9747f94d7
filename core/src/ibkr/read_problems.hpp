#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "tws/src/client.hpp"

namespace pelbrook::ibkr {

// Messages TWS sent that the client could not read, handed from the connection's reader thread
// (which must not wait on the front end) to the account thread that reports them.
class ReadProblems {
public:
    void add(tws::DecodeProblem problem) {
        std::lock_guard lock(mutex_);
        problems_.push_back(std::move(problem));
    }
    std::vector<tws::DecodeProblem> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(problems_, {});
    }

private:
    std::mutex mutex_;
    std::vector<tws::DecodeProblem> problems_;
};

}  // namespace pelbrook::ibkr
