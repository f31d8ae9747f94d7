#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/core/config_fuzz/config_feed.hpp"

// Arbitrary bytes as a configuration file's text: reading, validation and the in-place editor.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)pelbrook::fuzz::feed_config_input(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
