#pragma once

#include <chrono>
#include <cstddef>
#include <utility>
#include <vector>

#include "tws/src/stream.hpp"

namespace pelbrook::testing {

// The next `count` items of a TWS stream, or fewer when it ends or `wait` runs out first.
template <typename T>
std::vector<T> take(tws::Stream<T>& stream, std::size_t count, std::chrono::milliseconds wait) {
    std::vector<T> items;
    while (items.size() < count) {
        auto next = stream.next(wait);
        if (next.kind != tws::Next<T>::Kind::Item) break;
        items.push_back(std::move(*next.item));
    }
    return items;
}

}  // namespace pelbrook::testing
