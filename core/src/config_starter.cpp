// The configuration a first start creates: every setting named, commented, and the broker left
// to fill in (the program opens its configuration editor on such a start).
#include <fmt/format.h>

#include "core/src/atomic_file.hpp"
#include "core/src/config.hpp"

namespace pelbrook {
namespace {

// The fixed text of a new file. Keys that have a default elsewhere (gateway_address, client_id,
// id, debug_log) are written commented out, so they stay unset while the user still sees their
// names. The hotkey tables are commented out too, so no `hotkeys` key is present and the default
// bindings apply.
constexpr std::string_view starter_text = R"(# Pelbrook Trader TUI configuration.
#
# The configuration editor (Esc in the program) changes the broker, account and connection
# settings here and keeps the comments. The DXtrade user name and password never go in this
# file: the editor stores them in the kernel keyring.

[broker]
# "dxtrade" or "ibkr".
broker_type = "dxtrade"
# DXtrade: scheme and host of the server, optionally with a path.
base_url = ""
# IBKR: host and port of TWS or IB Gateway (default "127.0.0.1:4002"), first client id to try
# (default 2001).
# gateway_address = "127.0.0.1:4002"
# client_id = 2001

[account]
# Account to select after connecting.
# id = "DEMO-123456"
# Trading on accounts not known to be paper accounts is refused unless this is true.
allow_live = false

[connection]
# Reconnect by itself when the broker is lost, waiting at most this many seconds (1 to 3600)
# between attempts.
auto_reconnect = true
reconnect_max_s = 30

[orders]
# A limit price further than this from the quote is refused, in percent.
max_price_deviation_pct = 5.0
# A quote older than this does not price an order, in seconds.
max_quote_age_s = 10

[tui]
# The shortest time between two frames of broker news, in milliseconds; keys draw at once.
refresh_ms = 100
# Orders that ask before they are sent: "market" orders, "close" of a position.
confirm = ["market", "close"]
# Debug log file; "~/" means your home directory. --debug-log on the command line wins.
# debug_log = "~/.local/state/pelbrook/debug.log"

# Hotkeys: without any [[hotkeys]] table the six defaults apply (see config.example.toml).
# [[hotkeys]]
# key = "Shift+!"
# action = "limit_buy"      # limit_buy, limit_sell, close_half or close_position
# quantity = 1
# offset_ticks = 1          # or price_offset = 0.05, not both
)";

}  // namespace

// The parent directories come first, then the file, and each failure becomes a configuration error
// that names the path. Unlike Config::save, no Config is rendered: the fixed text goes through
// create_file rather than being edited or built from the setting table.
Result<void> create_starter_config(const std::filesystem::path& path) {
    // A bare file name has no parent path, so no directory is created and the file goes in the
    // working directory.
    if (path.has_parent_path()) {
        if (auto problem = create_private_dirs(path.parent_path())) {
            return fail(Error::config(fmt::format("Failed to create config directory {}: {}",
                                                  path.parent_path().string(), *problem)));
        }
    }
    // The text is written unchanged, so no SerializeFailure can arise here.
    if (auto problem = create_file(path, starter_text)) {
        return fail(Error::config(fmt::format("Failed to write {}: {}", path.string(), *problem)));
    }
    return {};
}

}  // namespace pelbrook
