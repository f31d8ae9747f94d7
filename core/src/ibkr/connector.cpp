/*
 * Opens a broker session to TWS or IB Gateway in a fixed order: pick the address and a client id,
 * connect, read the managed accounts, select one, refuse a live account unless allowed, load the
 * snapshot, then open the order and P&L streams. Any failure returns an error and no session.
 * Decode problems reported by the reader thread are gathered in a shared ReadProblems that is
 * handed to the streamer, together with the handle built here.
 */
#include "core/src/ibkr/connector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/src/diagnostics.hpp"
#include "core/src/ibkr/handle.hpp"
#include "core/src/ibkr/snapshot.hpp"
#include "core/src/ibkr/types.hpp"
#include "core/src/state.hpp"

namespace pelbrook::ibkr {

namespace {

// Configured id plus offset; wraps instead of overflowing at the ends of the 32-bit range.
std::int32_t offset_client_id(std::int32_t base, std::int32_t offset) {
    // Adds as unsigned so the sum wraps: 2001 + 3 gives 2004, while INT32_MAX + 1 becomes
    // INT32_MIN instead of overflowing.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(offset));
}

// Waits in 1-second slices, with no overall limit, for the first answer; a stream that ends with
// no record yields an empty list, which connect then refuses.
Result<std::vector<std::string>> managed_accounts(tws::Client& client) {
    auto answer = client.managed_accounts();
    if (!answer)
        return fail(Error::config(fmt::format("Failed to get managed accounts: {}", answer.error().message)));
    for (;;) {
        auto next = answer->next(std::chrono::seconds(1));
        using Kind = tws::Next<tws::ManagedAccounts>::Kind;
        switch (next.kind) {
            case Kind::Item: return std::move(next.item->accounts);
            case Kind::Waiting: break;
            case Kind::Ended: return std::vector<std::string>{};
            case Kind::Failed:
                return fail(
                    Error::config(fmt::format("Failed to get managed accounts: {}", next.error.message)));
        }
    }
}

// The TWS client's own lines (notices nobody asked for, skipped messages) join the process's
// diagnostics, which make the server's text printable before it is written anywhere.
tws::ClientOptions with_diagnostic_sink(tws::ClientOptions options) {
    // A sink the caller supplied is kept; only a missing one is replaced by the debug sink.
    if (!options.diagnostic) {
        options.diagnostic = [](const std::string& line) { debug_line("[tws] " + line); };
    }
    return options;
}

}  // namespace

std::string connect_failure_hint(std::string_view error) {
    // Matches substrings of the error text in order: "fill whole buffer" or "connection reset"
    // gives the rejection hint, "Connection refused" or "No connection" the is-it-running hint,
    // anything else an empty string.
    if (error.find("fill whole buffer") != std::string_view::npos ||
        error.find("connection reset") != std::string_view::npos) {
        return " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). "
               "Check that TWS is running and API connections are enabled.";
    }
    if (error.find("Connection refused") != std::string_view::npos ||
        error.find("No connection") != std::string_view::npos) {
        return " — is TWS/Gateway running and accepting API connections?";
    }
    return {};
}

Result<BrokerSession> connect(const Config& config, const ConnectOptions& options) {
    // Taken before connecting, so a failed attempt still moves the next one to a new client id.
    const std::int32_t offset = CLIENT_ID_OFFSET.fetch_add(1);
    const std::string address = config.broker.gateway_address.value_or(std::string(DEFAULT_GATEWAY_ADDRESS));
    const std::int32_t client_id =
        offset_client_id(config.broker.client_id.value_or(DEFAULT_CLIENT_ID), offset);

    diag_line(fmt::format("[ibkr] connecting to {} with client_id={}", address, client_id));
    // Told from the reader thread; the account thread reports it.
    auto read_problems = std::make_shared<ReadProblems>();
    tws::ClientOptions client_options = with_diagnostic_sink(options.client);
    // Collects every decode problem for the account thread and still passes it on to a callback
    // the caller set.
    client_options.on_decode_problem =
        [read_problems, also = options.client.on_decode_problem](const tws::DecodeProblem& problem) {
            read_problems->add(problem);
            if (also) also(problem);
        };
    auto connected = tws::Client::connect(address, client_id, std::move(client_options));
    if (!connected) {
        const std::string& err = connected.error().message;
        return fail(Error::config(fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}{}",
                                              address, client_id, err, connect_failure_hint(err))));
    }
    std::shared_ptr<tws::Client> client = std::move(*connected);
    diag_line(fmt::format("[ibkr] connected successfully (server_version={})", client->server_version()));

    auto codes = managed_accounts(*client);
    if (!codes) return fail(codes.error());
    if (codes->empty()) return fail(Error::config("No managed accounts returned by TWS"));
    const auto& wanted = config.account.id;
    // The configured account wins only if TWS lists it: with codes A and B, a wanted B selects B,
    // while a wanted C, or none, selects A.
    const std::string selected =
        wanted && std::find(codes->begin(), codes->end(), *wanted) != codes->end() ? *wanted : codes->front();

    std::vector<Account> accounts;
    accounts.reserve(codes->size());
    for (const auto& code : *codes) accounts.push_back(account_from_ibkr(code));
    AppState state = AppState::new_state();
    state.apply(event::Accounts{std::move(accounts), account_from_ibkr(selected)});

    // paper_money != true refuses both a known live account and one whose kind is unknown, unless
    // live trading is allowed.
    if (!config.account.allow_live && state.current_account && state.current_account->paper_money != true) {
        return fail(Error::live_account_guard(state.current_account->id, state.current_account->paper_money));
    }

    auto shutdown = std::make_shared<std::atomic<bool>>(false);
    auto handle = std::make_shared<IbkrHandle>(client, selected, shutdown);
    // Empty positions or orders are not applied, and metrics only when the summary could be read.
    if (auto positions = fetch_positions(*client, selected); !positions.empty()) {
        state.apply(event::Positions{selected, std::move(positions)});
    }
    if (auto orders = fetch_open_orders(*client, selected, handle->sightings()); !orders.empty()) {
        state.apply(event::Orders{selected, std::move(orders)});
    }
    if (auto metrics = fetch_account_summary(*client, selected)) {
        state.apply(event::AccountMetrics{selected, std::move(*metrics)});
    }

    auto order_updates = client->order_updates();
    if (!order_updates) {
        return fail(Error::config(
            fmt::format("Failed to start order update stream: {}", order_updates.error().message)));
    }
    auto pnl_updates = client->pnl(selected, "");
    if (!pnl_updates) {
        return fail(
            Error::config(fmt::format("Failed to start P&L stream: {}", pnl_updates.error().message)));
    }

    // The local reference is dropped; from here the client is reached through the handle, whose
    // slot disconnect empties.
    client.reset();
    auto streamer =
        std::make_unique<IbkrStreamer>(std::move(*order_updates), std::move(*pnl_updates), handle,
                                       std::move(shutdown), std::move(read_problems), options.poll_interval,
                                       options.liveness);
    return BrokerSession{std::move(state), std::move(handle), std::move(streamer)};
}

}  // namespace pelbrook::ibkr
