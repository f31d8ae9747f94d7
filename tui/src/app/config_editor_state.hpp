#pragma once

#include <string>

#include "core/src/config.hpp"

namespace pelbrook::tui {

// The configuration editor's state: every setting as editable text.
struct ConfigEditor {
    // Values of `focus`.
    static constexpr int broker_field = 0;
    static constexpr int url_field = 1;
    static constexpr int username_field = 2;
    static constexpr int password_field = 3;
    static constexpr int gateway_field = 4;
    static constexpr int client_id_field = 5;
    static constexpr int account_field = 6;
    static constexpr int allow_live_field = 7;
    static constexpr int debug_log_field = 8;
    static constexpr int auto_reconnect_field = 9;
    static constexpr int reconnect_max_field = 10;

    std::string base_url;
    std::string username;
    std::string password;
    std::string gateway;
    std::string client_id;
    std::string account;
    std::string debug_log;
    std::string reconnect_max_s = "30";
    std::string message;
    BrokerType broker_type = BrokerType::Dxtrade;
    bool allow_live = false;
    bool auto_reconnect = true;
    int focus = broker_field;

    // The editor showing `config`, with the stored login; the login fields stay empty when the
    // credential store cannot be read.
    static ConfigEditor from_config(const Config& config);

    bool operator==(const ConfigEditor&) const = default;
};

}  // namespace pelbrook::tui
