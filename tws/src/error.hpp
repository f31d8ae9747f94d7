#pragma once

#include <expected>
#include <string>

namespace tws {

// What went wrong, as one line of text for the caller to show or wrap.
struct Error {
    std::string message;

    bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace tws
