#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tws/src/error.hpp"
#include "tws/src/market_data.hpp"
#include "tws/src/records.hpp"

namespace tws {

// Message ids of the server's messages.
namespace incoming {
inline constexpr int tick_price = 1;
inline constexpr int tick_size = 2;
inline constexpr int order_status = 3;
inline constexpr int err_msg = 4;
inline constexpr int open_order = 5;
inline constexpr int next_valid_id = 9;
inline constexpr int contract_data = 10;
inline constexpr int execution_data = 11;
inline constexpr int managed_accounts = 15;
inline constexpr int contract_data_end = 52;
inline constexpr int tick_generic = 45;
inline constexpr int tick_string = 46;
inline constexpr int open_order_end = 53;
inline constexpr int market_data_type = 58;
inline constexpr int commission_report = 59;
inline constexpr int current_time = 49;
inline constexpr int position = 61;
inline constexpr int position_end = 62;
inline constexpr int account_summary = 63;
inline constexpr int account_summary_end = 64;
inline constexpr int symbol_samples = 79;
inline constexpr int tick_req_params = 81;
inline constexpr int pnl = 94;
}  // namespace incoming

// Message ids of the client's messages.
namespace outgoing {
inline constexpr int req_mkt_data = 1;
inline constexpr int cancel_mkt_data = 2;
inline constexpr int place_order = 3;
inline constexpr int cancel_order = 4;
inline constexpr int req_ids = 8;
inline constexpr int req_contract_data = 9;
inline constexpr int req_all_open_orders = 16;
inline constexpr int req_managed_accounts = 17;
inline constexpr int req_current_time = 49;
inline constexpr int req_market_data_type = 59;
inline constexpr int req_positions = 61;
inline constexpr int req_account_summary = 62;
inline constexpr int cancel_account_summary = 63;
inline constexpr int cancel_positions = 64;
inline constexpr int start_api = 71;
inline constexpr int req_matching_symbols = 81;
inline constexpr int req_pnl = 92;
inline constexpr int cancel_pnl = 93;
}  // namespace outgoing

struct NextValidId {
    std::int32_t order_id = 0;
    bool operator==(const NextValidId&) const = default;
};
struct ManagedAccounts {
    // Split at commas, empty pieces dropped, nothing trimmed.
    std::vector<std::string> accounts;
    bool operator==(const ManagedAccounts&) const = default;
};
struct ContractData {
    std::int32_t req_id = 0;
    ContractDetails details;
    bool operator==(const ContractData&) const = default;
};
struct ContractDataEnd {
    std::int32_t req_id = 0;
    bool operator==(const ContractDataEnd&) const = default;
};
struct OpenOrderEnd {
    bool operator==(const OpenOrderEnd&) const = default;
};
struct PositionEnd {
    bool operator==(const PositionEnd&) const = default;
};
struct AccountSummaryEnd {
    std::int32_t req_id = 0;
    bool operator==(const AccountSummaryEnd&) const = default;
};
struct SymbolSamples {
    std::int32_t req_id = 0;
    std::vector<ContractDescription> descriptions;
    bool operator==(const SymbolSamples&) const = default;
};
// The server's clock, in seconds since the epoch: the answer to RequestCurrentTime.
struct CurrentTime {
    std::int64_t epoch_seconds = 0;
    bool operator==(const CurrentTime&) const = default;
};
// A message this client has no use for; skipped by its length.
struct UnknownMessage {
    int msg_id = 0;
    bool operator==(const UnknownMessage&) const = default;
};

using Incoming =
    std::variant<OrderStatus, ErrorNotice, OpenOrder, NextValidId, ContractData, Execution, ManagedAccounts,
                 ContractDataEnd, OpenOrderEnd, CommissionReport, Position, PositionEnd, AccountSummaryRow,
                 AccountSummaryEnd, SymbolSamples, PnL, TickPrice, TickSize, TickString, TickGeneric,
                 TickReqParams, MarketDataType, CurrentTime, UnknownMessage>;

// ErrMsg codes that report state (data farms 2100-2199, connectivity 1100-1102, port reset
// 1300), never the failure of a request.
bool is_informational(int code);
// Whether an ErrMsg about an order says its request failed. Not failures: the cancel
// confirmation sent beside the Cancelled status (202), a warning about an order TWS goes on
// working (399), and informational codes.
bool reports_order_failure(int code);
// ErrMsg codes about the link: TWS lost (1100) or regained (1101, 1102) its servers, or resets
// the API port (1300).
bool is_connectivity(int code);

// Decodes one frame payload (without its length prefix). Never reads past the payload; a
// message with missing or unparsable fields is an error naming the message and the field.
Result<Incoming> decode_message(std::string_view payload);
// The name of a server message id ("TickPrice"), or "message" for ids this client skips.
const char* incoming_message_name(int msg_id);
// For a payload decode_message refused: the message id and, where the message is routed by
// one, the request, ticker or order id, when those fields can still be read.
struct MessageAddress {
    std::optional<int> msg_id;
    std::optional<int> routing_id;
};
MessageAddress read_message_address(std::string_view payload);
Result<OpenOrder> decode_open_order(std::string_view payload);

// The handshake answer: server version and connection time.
struct ServerHello {
    int server_version = 0;
    std::string connection_time;
};
Result<ServerHello> decode_server_hello(std::string_view payload);

// Outgoing messages, framed and ready to send.
std::string encode_handshake(int min_version, int max_version);
Result<std::string> encode_start_api(int client_id, std::string_view optional_capabilities = {});
Result<std::string> encode_req_managed_accounts();
Result<std::string> encode_req_ids();
Result<std::string> encode_req_current_time();
Result<std::string> encode_req_positions();
Result<std::string> encode_cancel_positions();
Result<std::string> encode_req_account_summary(int req_id, std::string_view group, std::string_view tags);
Result<std::string> encode_cancel_account_summary(int req_id);
Result<std::string> encode_req_all_open_orders();
Result<std::string> encode_req_pnl(int req_id, std::string_view account, std::string_view model_code);
Result<std::string> encode_cancel_pnl(int req_id);
Result<std::string> encode_req_matching_symbols(int req_id, std::string_view pattern);
Result<std::string> encode_req_contract_data(int req_id, const Contract& contract);
Result<std::string> encode_cancel_order(int order_id, std::string_view manual_cancel_time = {});
Result<std::string> encode_place_order(int order_id, const Contract& contract, const Order& order);
Result<std::string> encode_req_market_data_type(int type);
// Streaming default ticks (bid/ask/last and sizes, high, low, close, volume).
Result<std::string> encode_req_mkt_data(int ticker_id, const Contract& contract);
Result<std::string> encode_cancel_mkt_data(int ticker_id);

}  // namespace tws
