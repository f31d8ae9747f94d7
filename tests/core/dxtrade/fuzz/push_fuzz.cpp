#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>

#include "tests/core/dxtrade/fuzz/push_feed.hpp"

// Arbitrary bytes through the push channel's decoding. Tracing is on, so the diagnostic lines
// about bad parts are built too; they go nowhere.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::ostream nowhere(nullptr);
    const pelbrook::dxtrade::Trace trace{true, &nowhere};
    (void)pelbrook::dxtrade::fuzz::feed_push_input(
        std::string_view(reinterpret_cast<const char*>(data), size), trace);
    return 0;
}
