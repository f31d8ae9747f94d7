#include "core/src/state.hpp"

namespace pelbrook {

std::optional<std::string> AppState::current_account_id() const {
    if (!current_account) return std::nullopt;
    return current_account->id;
}

bool AppState::is_current_account(std::string_view account_id) const {
    return account_id.empty() || !current_account || current_account->id == account_id;
}

void AppState::apply(BrokerEvent) {}

bool debug_enabled() { return false; }

}  // namespace pelbrook
