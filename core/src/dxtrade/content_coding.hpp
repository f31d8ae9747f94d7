#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace pelbrook::dxtrade {

// Undoes the codings a Content-Encoding header names (a comma-separated list, applied in the
// order given): gzip, deflate (zlib-wrapped or raw), br, zstd and identity. An unknown coding,
// a corrupt or cut-off body, or a result longer than `limit` bytes fails with the reason.
std::expected<std::string, std::string> decode_content(std::string_view encodings, std::string body,
                                                       std::size_t limit);

}  // namespace pelbrook::dxtrade
