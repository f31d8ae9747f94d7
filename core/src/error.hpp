#pragma once

#include <expected>
#include <optional>
#include <string>

namespace pelbrook {

// The one error type of the core. Callers show `display()`; only a few look at `kind()`.
class Error {
public:
    enum class Kind { Config, Login, Http, WebSocket, Json, Io, LiveAccountGuard };

    static Error config(std::string message) { return {Kind::Config, std::move(message)}; }
    static Error login(std::string message) { return {Kind::Login, std::move(message)}; }
    static Error http(std::string message) { return {Kind::Http, std::move(message)}; }
    static Error websocket(std::string message) { return {Kind::WebSocket, std::move(message)}; }
    // A JSON reader's failure, carried by its message.
    static Error json(std::string message) { return {Kind::Json, std::move(message)}; }
    // An input/output failure, carried by its message.
    static Error io(std::string message) { return {Kind::Io, std::move(message)}; }
    static Error live_account_guard(std::string account, std::optional<bool> paper_money);

    // The same error, marked as a request that got no answer (timed out, connection lost after
    // sending): whether the broker acted on it is unknown, not refused.
    Error no_answer() && {
        no_answer_ = true;
        return std::move(*this);
    }
    bool is_no_answer() const { return no_answer_; }

    Kind kind() const { return kind_; }
    // The payload text: the message, or the account id of a live-account refusal.
    const std::string& message() const { return message_; }
    const std::optional<bool>& paper_money() const { return paper_money_; }
    std::string display() const;

    bool operator==(const Error&) const = default;

private:
    Error(Kind kind, std::string message, std::optional<bool> paper = std::nullopt)
        : kind_(kind), message_(std::move(message)), paper_money_(paper) {}

    Kind kind_;
    std::string message_;
    std::optional<bool> paper_money_;
    bool no_answer_ = false;
};

template <typename T>
using Result = std::expected<T, Error>;

// The system's words for the error number `code` (an `errno` value).
std::string os_error_text(int code);

// Shorthand for the failing side of a Result.
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace pelbrook
