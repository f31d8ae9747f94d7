/*
 * Carries out the user's trading commands and reports what became of them on the status line. Each
 * request is posted to app.worker as a job that calls the broker handle and returns a Completion,
 * a function that applies the result to App. A request the broker does not answer becomes an
 * OutcomeCheck in app.checks.pending, together with a fresh list lookup. Orders that were accepted
 * are kept in app.checks.watched by id. settle_outcomes resolves checks and watched orders from
 * app.session_orders and app.state.positions as they currently stand, so its results change only
 * after the lists do. Refresh, account switching and quote subscriptions use the same worker path.
 */
#include "tui/src/trading/commands.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/src/diagnostics.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/log/debug_log.hpp"
#include "tui/src/session/journal.hpp"
#include "tui/src/session/link.hpp"
#include "tui/src/session/order_range.hpp"
#include "tui/src/text/format.hpp"
#include "tui/src/trading/hotkeys.hpp"
#include "tui/src/trading/order_view.hpp"
#include "tui/src/trading/pricing.hpp"
#include "tui/src/trading/selection.hpp"

namespace pelbrook::tui {

namespace {

using Clock = std::chrono::steady_clock;

// Order keys taken when a request is sent; an order that appears later under a key not in this set
// counts as new.
std::set<std::string> known_order_keys(const App& app) {
    std::set<std::string> keys;
    for (const auto& [key, order] : app.session_orders) keys.insert(key);
    return keys;
}

// Only ASCII letters are lowered; every other byte stays as it is.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// "Order 1005 filled 1 @ 189.58", "Rejected: Insufficient funds", "Order 1001 cancelled".
std::string order_state_words(const App& app, const std::string& key, const Order& order) {
    const std::string status = order.status.value_or("");
    if (status == "REJECTED") {
        // With no reason given, the key stands in, as in "Rejected: order 1001".
        return fmt::format("Rejected: {}", printable(order.rejectReason.value_or(fmt::format("order {}", key))));
    }
    if (status == "FILLED") {
        const std::string symbol = order.instrument.value_or("");
        // Without a reported filled quantity, the order's quantity is used without its sign.
        const double filled = order.filledQuantity ? *order.filledQuantity : std::fabs(order.quantity.value_or(0.0));
        return fmt::format("Order {} filled {} @ {}", key, quantity_text(filled),
                           price_text(app, symbol, order.averagePrice));
    }
    // A missing status reads "working", so the text is "Order 1001 working".
    return fmt::format("Order {} {}", key, lower(status.empty() ? "working" : status));
}

// The session order the broker's id names: by key, or by its order id when the key is the chain.
const std::pair<const std::string, Order>* find_session_order(const App& app, const std::string& id) {
    // The direct key lookup comes first; only if it misses does a linear scan compare each order's
    // orderId.
    if (const auto found = app.session_orders.find(id); found != app.session_orders.end()) return &*found;
    for (const auto& entry : app.session_orders) {
        if (entry.second.orderId == id) return &entry;
    }
    return nullptr;
}

// The order's quantity is compared without its sign and within 1e-9, so an order of -5 matches a
// request for 5 with the same symbol and side word.
bool matches_request(const Order& order, const OrderRequest& request) {
    return order.instrument == request.symbol && order.side == std::string(side_word(request.side)) &&
           std::fabs(std::fabs(order.quantity.value_or(0.0)) - request.quantity.to_double()) < 1e-9;
}

const Position* position_in(const App& app, const std::string& symbol) {
    for (const auto& position : app.state.positions) {
        if (position.symbol == symbol) return &position;
    }
    return nullptr;
}

// For a dialog message the text goes both to the dialog and to the status line, and the dialog's
// sending mark is cleared.
void say(App& app, std::string text, bool to_dialog) {
    if (to_dialog) {
        app.order_entry.message = text;
        app.order_entry.sending = false;
    }
    app.status = std::move(text);
}

// Asks the broker for its lists again; what arrives settles the unanswered requests.
void post_outcome_lookup(App& app) {
    // The account is read when the job is posted, so the results are filed under the account that
    // was current then.
    const std::string account = app.state.current_account_id().value_or("");
    app.worker->post("outcome lookup", [account](BrokerHandle& handle) -> Completion {
        const auto [from_ms, to_ms] = today_order_range_ms();
        (void)handle.request_order_history(from_ms, to_ms);
        // When the broker does not give lists on request, only the history request is made, and
        // the completion does nothing.
        if (!handle.lists_on_request()) return [](App&) {};
        auto orders = handle.get_orders();
        auto positions = handle.get_positions();
        return [account, orders = std::move(orders), positions = std::move(positions)](App& app) mutable {
            // Orders and positions are applied separately, so either one can arrive without the
            // other. Orders are journaled before they are applied, and the session map is then
            // synced from the state.
            if (orders) {
                journal_orders(app, account, *orders);
                app.state.apply(event::Orders{account, std::move(*orders)});
                app.sync_session_orders();
            }
            if (positions) app.state.apply(event::Positions{account, std::move(*positions)});
        };
    });
}

// The snapshot of known keys and the deadline let settle decide later what happened. For a close,
// the quantity held before is recorded, so any change in it counts as an outcome.
void start_check(App& app, Command command, std::string what, Clock::time_point now) {
    OutcomeCheck check{.command = std::move(command),
                       .what = what,
                       .known_orders = known_order_keys(app),
                       .quantity_before = std::nullopt,
                       .deadline = now + outcome_check_time};
    if (const auto* close = std::get_if<ClosePosition>(&check.command)) {
        if (const Position* position = position_in(app, close->symbol)) check.quantity_before = position->quantity;
    }
    app.checks.pending.push_back(std::move(check));
    app.status = fmt::format("No answer for {} — checking…", what);
    post_outcome_lookup(app);
}

// The description uses the symbol's price decimals, so the sending message, the log line and later
// checks all name the order the same way.
void place(App& app, PlaceOrder command) {
    const std::string what = describe(command.request, grid_for(app, command.request.symbol).price_decimals);
    app.status = fmt::format("Sending {}…", what);
    if (command.from_dialog) {
        app.order_entry.sending = true;
        app.order_entry.message = app.status;
    }
    debug_log("sending {}", what);
    app.worker->post(what, [command = std::move(command), what](BrokerHandle& handle) -> Completion {
        auto ack = handle.place_order(command.request);
        return [command, what, ack = std::move(ack)](App& app) {
            if (!ack) {
                if (ack.error().is_no_answer()) {
                    // The check's "checking…" status is copied into the dialog too, which also
                    // ends the dialog's sending state.
                    start_check(app, command, what, Clock::now());
                    if (command.from_dialog) say(app, app.status, true);
                    return;
                }
                say(app, fmt::format("{} error: {}", command.origin, printable(ack.error().display())),
                    command.from_dialog);
                return;
            }
            // An order is watched only when it has an id, no reason, and a status other than
            // REJECTED. Its final state is then announced through settle_watched, using the
            // recorded origin.
            if (ack->order_id && !ack->reason && ack->status != "REJECTED") {
                app.checks.watched[*ack->order_id] = command.origin;
            }
            say(app, printable(ack_words(*ack)), command.from_dialog);
        };
    });
}

// What a cancel's or a close's answer does on the screen: the broker's words, a check of what
// happened when no answer came, or the error, introduced by `action` ("Cancel error: …").
Completion answered_in_words(Command command, std::string what, Result<std::string> answer, const char* action) {
    // The command is captured in full so that a missing answer can start a check of the same kind.
    return [command = std::move(command), what = std::move(what), answer = std::move(answer), action](App& app) {
        if (answer) {
            app.status = printable(*answer);
        } else if (answer.error().is_no_answer()) {
            start_check(app, command, what, Clock::now());
        } else {
            app.status = fmt::format("{} error: {}", action, printable(answer.error().display()));
        }
    };
}

void cancel(App& app, const CancelOrder& command) {
    app.status = fmt::format("Cancelling {}…", command.order_key);
    const std::string what = fmt::format("cancel {}", command.order_key);
    app.worker->post(what, [command, what](BrokerHandle& handle) -> Completion {
        return answered_in_words(command, what, handle.cancel_order(command.account_id, command.order_key),
                                 "Cancel");
    });
}

// If the broker cannot close positions itself, the close becomes an opposite market order for the
// held size on the symbol's grid. For example, a held -3 becomes Buy 3, Market, Day.
void close(App& app, const ClosePosition& command) {
    if (!app.handle->closes_positions()) {
        // Without a close request of its own the broker gets the opposite market order.
        const double held = command.position.quantity.value_or(0.0);
        const auto quantity = quantity_on_grid(std::fabs(held), grid_for(app, command.symbol));
        // A zero position, or a size that gives no grid units, is refused before anything is sent.
        if (held == 0.0 || !quantity || quantity->units == 0) {
            app.status = fmt::format("No position in {}", command.symbol);
            return;
        }
        OrderRequest request{.symbol = command.symbol,
                             .side = held > 0 ? Side::Sell : Side::Buy,
                             .kind = OrderKind::Market,
                             .quantity = *quantity,
                             .limit_price = std::nullopt,
                             .tif = TimeInForce::Day,
                             .account = command.position.accountId,
                             .position_effect = std::nullopt,
                             .instrument_id = std::nullopt};
        // The origin "Close" makes any error read "Close error: …" and is the label a watch
        // records.
        place(app, PlaceOrder{.request = std::move(request), .origin = "Close", .from_dialog = false});
        return;
    }
    app.status = fmt::format("Closing {}…", command.symbol);
    const std::string what = fmt::format("close {}", command.symbol);
    // The position code is worked out before posting, so the job does not touch App.
    const std::string code = position_code(command.position);
    app.worker->post(what, [command, what, code](BrokerHandle& handle) -> Completion {
        return answered_in_words(command, what, handle.close_position(code, command.symbol), "Close");
    });
}

// The fate of one unanswered request, when the broker's lists tell it.
std::optional<std::string> settle(const App& app, const OutcomeCheck& check) {
    // A placed order counts as found when a key that was unknown at sending now carries an order
    // matching the request. Until then the check stays open.
    if (const auto* placed = std::get_if<PlaceOrder>(&check.command)) {
        for (const auto& [key, order] : app.session_orders) {
            if (!check.known_orders.contains(key) && matches_request(order, placed->request)) {
                return order_state_words(app, key, order);
            }
        }
        return std::nullopt;
    }
    if (const auto* cancelled = std::get_if<CancelOrder>(&check.command)) {
        const auto found = app.session_orders.find(cancelled->order_key);
        if (found == app.session_orders.end()) return std::nullopt;
        const std::string status = found->second.status.value_or("");
        // Both spellings of the cancelled status are accepted.
        if (status == "CANCELLED" || status == "CANCELED") return fmt::format("Order {} cancelled", found->first);
        if (status == "FILLED") return fmt::format("Order {} filled before it could be cancelled", found->first);
        return std::nullopt;
    }
    // Placing and cancelling have been handled above, so any command left here is a close.
    const auto& closed = std::get<ClosePosition>(check.command);
    const Position* position = position_in(app, closed.symbol);
    // An absent or zero quantity means the position is gone.
    if (!position || position->quantity.value_or(0.0) == 0.0) return fmt::format("Closed {}", closed.symbol);
    // Any other change from the recorded quantity, including from absent to a value, is reported
    // as the new size.
    if (position->quantity != check.quantity_before) {
        return fmt::format("Position in {} is now {}", closed.symbol, quantity_text(position->quantity.value_or(0.0)));
    }
    return std::nullopt;
}

// The words for a check whose deadline passed without an outcome; a cancel also reports the
// order's last known status.
std::string unsettled_words(const App& app, const OutcomeCheck& check) {
    if (const auto* cancelled = std::get_if<CancelOrder>(&check.command)) {
        const auto found = app.session_orders.find(cancelled->order_key);
        const std::string status = found == app.session_orders.end() ? "unknown" : lower(found->second.status.value_or("working"));
        return fmt::format("No answer for {} — the order is still {}", check.what, status);
    }
    if (std::holds_alternative<ClosePosition>(check.command)) {
        return fmt::format("No answer for {} — the position is still open", check.what);
    }
    return fmt::format("No answer for {} — not found at the broker; check before sending again", check.what);
}

// Checks are removed while the list is walked, using the iterator erase returns. When several
// checks settle in one pass, the status shows the last of them.
void settle_checks(App& app, Clock::time_point now) {
    auto& pending = app.checks.pending;
    for (auto it = pending.begin(); it != pending.end();) {
        if (auto words = settle(app, *it)) {
            if (const auto* placed = std::get_if<PlaceOrder>(&it->command)) {
                for (const auto& [key, order] : app.session_orders) {
                    // Every new, matching order that is not finished is watched, so its fill or
                    // cancellation is announced later.
                    if (!it->known_orders.contains(key) && matches_request(order, placed->request) && !is_finished(order)) {
                        app.checks.watched[key] = placed->origin;
                    }
                }
            }
            app.status = std::move(*words);
            it = pending.erase(it);
        } else if (now >= it->deadline) {
            app.status = unsettled_words(app, *it);
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
}

// A watched entry stays until its order is found and finished; the key may be a session key or an
// order id.
void settle_watched(App& app) {
    auto& watched = app.checks.watched;
    for (auto it = watched.begin(); it != watched.end();) {
        const auto* entry = find_session_order(app, it->first);
        if (entry && is_finished(entry->second)) {
            app.status = order_state_words(app, entry->first, entry->second);
            it = watched.erase(it);
        } else {
            ++it;
        }
    }
}

// An order is announced only when its status changes to REJECTED from a different one already
// recorded. An order first seen as rejected is recorded here without an announcement.
void announce_rejections(App& app) {
    auto& last = app.checks.last_status;
    for (const auto& [key, order] : app.session_orders) {
        const std::string status = order.status.value_or("");
        const auto previous = last.find(key);
        if (status == "REJECTED" && previous != last.end() && previous->second != "REJECTED") {
            app.status = order_state_words(app, key, order);
        }
        // Every status is recorded on each call, so the next call compares against this one.
        last.insert_or_assign(key, status);
    }
}

}  // namespace

// The link is checked first. A refused command is dropped, and its message reaches the dialog only
// when the command is a PlaceOrder sent from the dialog.
void execute(App& app, Command command) {
    // Nothing waits to be sent once the link is back: a refused command is gone.
    if (auto refusal = trading_refusal(app, Clock::now())) {
        const bool from_dialog = std::holds_alternative<PlaceOrder>(command) && std::get<PlaceOrder>(command).from_dialog;
        say(app, std::move(*refusal), from_dialog);
        return;
    }
    // The command is moved into the visitor; placing takes it by value, while cancelling and
    // closing copy what their jobs need.
    std::visit(
        [&](auto&& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, PlaceOrder>) {
                place(app, std::move(c));
            } else if constexpr (std::is_same_v<C, CancelOrder>) {
                cancel(app, c);
            } else {
                close(app, c);
            }
        },
        std::move(command));
}

// The command is kept together with the current mode, so that answering the question returns to
// the screen it was asked from.
void execute_or_confirm(App& app, Command command, bool ask, std::string question) {
    if (!ask) {
        execute(app, std::move(command));
        return;
    }
    app.confirm = PendingConfirm{.question = std::move(question), .command = std::move(command), .return_to = app.mode};
    app.mode = Mode::Confirm;
}

// Enter, y and Y mean yes; Escape, n and N mean no; any other key leaves the question open. If
// both yes and no apply, yes wins.
void confirm_key(App& app, char32_t key, bool enter, bool escape) {
    if (!app.confirm) {
        app.mode = Mode::Normal;
        return;
    }
    const bool yes = enter || key == U'y' || key == U'Y';
    const bool no = escape || key == U'n' || key == U'N';
    if (!yes && !no) return;
    // The pending question is taken out and the mode restored before execution, so the link check
    // and any dialog message happen in the earlier mode.
    PendingConfirm pending = std::move(*app.confirm);
    app.confirm.reset();
    app.mode = pending.return_to;
    if (yes) {
        execute(app, std::move(pending.command));
    } else {
        app.status = "Not sent";
    }
}

// Each step may overwrite the status, so a settled check's words take precedence over a watched
// order's, and those over a rejection's, within one call.
void settle_outcomes(App& app, std::chrono::steady_clock::time_point now) {
    announce_rejections(app);
    settle_watched(app);
    settle_checks(app, now);
}

// Positions are asked for first, and orders only when positions succeeded. The order history is
// requested every time.
void post_refresh(App& app) {
    if (!app.worker) {
        app.status = "Not connected";
        return;
    }
    app.status = "Refreshing…";
    const std::string account = app.state.current_account_id().value_or("");
    app.worker->post("refresh", [account](BrokerHandle& handle) -> Completion {
        std::optional<Result<std::vector<Position>>> positions;
        std::optional<Result<std::vector<Order>>> orders;
        if (handle.lists_on_request()) {
            positions = handle.get_positions();
            if (*positions) orders = handle.get_orders();
        }
        const auto [from_ms, to_ms] = today_order_range_ms();
        auto history = handle.request_order_history(from_ms, to_ms);
        return [account, positions = std::move(positions), orders = std::move(orders),
                history = std::move(history)](App& app) mutable {
            // A failed refresh changes nothing on screen: the tables keep what they show.
            if (positions && !*positions) {
                app.status = fmt::format("Refresh error: {}", printable(positions->error().display()));
                return;
            }
            if (orders && !*orders) {
                app.status = fmt::format("Refresh error: {}", printable(orders->error().display()));
                return;
            }
            if (!history) {
                app.status = fmt::format("Refresh error: {}", printable(history.error().display()));
                return;
            }
            // Nothing is applied until all three requests have succeeded.
            if (positions) app.state.apply(event::Positions{account, std::move(**positions)});
            if (orders) {
                journal_orders(app, account, **orders);
                app.state.apply(event::Orders{account, std::move(**orders)});
                app.sync_session_orders();
            }
            app.status = "Refreshed";
        };
    });
}

void post_switch_account(App& app, std::string account_id) {
    if (!app.worker) {
        app.status = "Not connected";
        return;
    }
    app.status = fmt::format("Switching to {}…", account_id);
    app.worker->post(fmt::format("switch to {}", account_id), [account_id](BrokerHandle& handle) -> Completion {
        // Order history is requested only after a successful switch. If it fails, that is only
        // logged, and the switch still counts as done.
        auto switched = handle.switch_account(account_id);
        if (switched) {
            const auto [from_ms, to_ms] = today_order_range_ms();
            if (auto history = handle.request_order_history(from_ms, to_ms); !history) {
                debug_log("request_order_history after switch failed: {}", history.error().display());
            }
        }
        return [account_id, switched = std::move(switched)](App& app) {
            if (!switched) {
                app.status = fmt::format("Switch error: {}", printable(switched.error().display()));
                return;
            }
            // The previous account's orders must not reappear under the new one: the state keeps
            // them until the connector reports the switch, and the session map would merge them
            // back in at the next round. A switch already reported has cleared them itself, and
            // what the lists hold now is the new account's.
            if (app.state.current_account_id() != account_id) {
                app.session_orders.clear();
                app.state.orders.clear();
                app.selected_order.reset();
            }
            app.status = fmt::format("Switching to {}", account_id);
        };
    });
}

// The symbols are recorded as quoted before the job runs and whatever it answers, so
// keep_quotes_subscribed does not ask for them again.
void post_subscribe(App& app, std::vector<std::string> symbols) {
    if (!app.worker || symbols.empty()) return;
    // A broker with one quote line streams the first symbol only, and no longer the others.
    if (app.handle && !app.handle->quotes_many_symbols()) {
        // With one quote line, the request is cut to the first symbol and the record is reset to
        // hold only that one.
        symbols.resize(1);
        app.quoted_symbols.clear();
    }
    app.quoted_symbols.insert(symbols.begin(), symbols.end());
    const std::string what = fmt::format("subscribe {}", fmt::join(symbols, " "));
    app.worker->post(what, [symbols = std::move(symbols)](BrokerHandle& handle) -> Completion {
        // The answer does not matter: a symbol without quotes shows "no quote".
        (void)handle.subscribe_quotes(symbols);
        return [](App&) {};
    });
}

void post_subscribe(App& app, std::string symbol) { post_subscribe(app, std::vector{std::move(symbol)}); }

// With one quote line, only the active symbol is followed, and only outside the order dialog and
// its confirmation. Otherwise the active symbol and each position's symbol are requested when not
// yet quoted, with duplicates removed.
void keep_quotes_subscribed(App& app) {
    if (!app.worker) return;
    if (app.handle && !app.handle->quotes_many_symbols()) {
        // The one line follows the symbol on screen; while the order dialog is open, the
        // dialog's symbol (which the dialog asks for itself).
        const bool dialog = app.mode == Mode::OrderEntry || app.mode == Mode::Confirm;
        if (dialog || !app.active_symbol || app.active_symbol->empty()) return;
        if (!app.quoted_symbols.contains(*app.active_symbol)) post_subscribe(app, *app.active_symbol);
        return;
    }
    std::vector<std::string> missing;
    const auto want = [&](const std::optional<std::string>& symbol) {
        if (symbol && !symbol->empty() && !app.quoted_symbols.contains(*symbol) &&
            std::find(missing.begin(), missing.end(), *symbol) == missing.end()) {
            missing.push_back(*symbol);
        }
    };
    want(app.active_symbol);
    for (const Position& position : app.state.positions) want(position.symbol);
    // An empty list makes post_subscribe return without posting anything.
    post_subscribe(app, std::move(missing));
}

}  // namespace pelbrook::tui
