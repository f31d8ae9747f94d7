#include "tests/core/config_fuzz/config_feed.hpp"

#include <cstdlib>

#include "core/src/config_edit.hpp"
#include "core/src/config_toml.hpp"
#include "core/src/diagnostics.hpp"

namespace pelbrook::fuzz {

ConfigOutcome feed_config_input(std::string_view text) {
    // The loader refuses text that is not UTF-8 before parsing; so does this.
    if (!is_valid_utf8(text)) return {fail(Error::config("not UTF-8")), false};
    ConfigOutcome outcome{read_config(text), false};
    if (!outcome.loaded) return outcome;

    const Config& existing = outcome.loaded->config;
    Config changed = existing;
    changed.broker.broker_type =
        existing.broker.broker_type == BrokerType::Ibkr ? BrokerType::Dxtrade : BrokerType::Ibkr;
    changed.broker.base_url = "https://changed.example";
    changed.broker.gateway_address = "127.0.0.1:1";
    changed.account.id.reset();
    changed.account.allow_live = !existing.account.allow_live;
    changed.connection.reconnect_max_s = existing.connection.reconnect_max_s % 3600 + 1;
    try {
        const auto edited = edit_config_text(text, existing, changed);
        if (edited) {
            const auto reread = parse_config(*edited);
            // The editor checks this itself; a difference here is a fault in that check.
            if (!reread || reread->as_saved() != changed.as_saved()) std::abort();
            outcome.edited_in_place = true;
        }
    } catch (const SerializeFailure&) {
    }
    return outcome;
}

}  // namespace pelbrook::fuzz
