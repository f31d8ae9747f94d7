#pragma once

#include <expected>
#include <string>

namespace term {

// Failures carry a ready-to-show text such as "Failed to enter raw mode: Inappropriate ioctl for
// device".
template <typename T>
using IoResult = std::expected<T, std::string>;

}  // namespace term
