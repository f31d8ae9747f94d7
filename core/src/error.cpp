/*
 * Builds and renders the program's errors: display puts a prefix for the error's kind before its
 * message, and os_error_text turns an error code into the generic category's text.
 */
#include "core/src/error.hpp"

#include <system_error>

#include <fmt/format.h>

namespace pelbrook {

Error Error::live_account_guard(std::string account, std::optional<bool> paper_money) {
    // The account id goes into the message slot, which display prints as the account.
    return {Kind::LiveAccountGuard, std::move(account), paper_money};
}

std::string Error::display() const {
    switch (kind_) {
        case Kind::Config: return fmt::format("config error: {}", message_);
        case Kind::Login: return fmt::format("login failed: {}", message_);
        case Kind::Http: return fmt::format("HTTP error: {}", message_);
        case Kind::WebSocket: return fmt::format("WebSocket error: {}", message_);
        case Kind::Json: return fmt::format("JSON error: {}", message_);
        case Kind::Io: return fmt::format("IO error: {}", message_);
        case Kind::LiveAccountGuard: {
            // The optional flag shows as "None", "Some(true)" or "Some(false)", so an absent
            // paperMoney reads differently from false.
            const char* paper = !paper_money_ ? "None" : (*paper_money_ ? "Some(true)" : "Some(false)");
            return fmt::format(
                "live account guard: account {} is not a paper account (paperMoney={}). Set allow_live = "
                "true to trade on live accounts.",
                message_, paper);
        }
    }
    // Reached only for a kind value outside the listed cases, which yields the bare message.
    return message_;
}

std::string os_error_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace pelbrook
