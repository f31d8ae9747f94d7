#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/src/error.hpp"

namespace pelbrook::sim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;    // the target before "?"
    std::string query;   // the target after the first "?", empty when there is none
    HeaderList headers;  // names as sent, in the order sent
    std::string body;
    // When the server had read the whole request, before any hold or answer delay.
    std::chrono::steady_clock::time_point received{};

    // Value of the first header called `name` (compared without regard to case).
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

// A scripted answer. Headers go out as given and in order (Set-Cookie may repeat).
struct Reply {
    unsigned status = 200;
    HeaderList headers;
    std::string body;
};

// Certificate chain and private key (PEM) that turn the server into HTTPS/WSS.
struct TlsIdentity {
    std::string certificate_chain_pem;
    std::string private_key_pem;
};

struct DxTradeSimOptions {
    std::optional<TlsIdentity> tls{};
    std::string username = "demo";
    std::string password = "demo";
    std::string csrf_token = "sim-csrf-4f1c2b";
    // 0 takes an ephemeral port.
    std::uint16_t port = 0;
    // Each login gets a session cookie of its own (else every login shares one).
    bool session_per_login = false;
    // Keep every request for `requests()`; a long-running server turns this off.
    bool record_requests = true;
};

// A DXtrade-style web server on 127.0.0.1 (an ephemeral port unless one is given): login page with a CSRF
// meta tag, login and API paths with scriptable answers, and the Atmosphere push endpoint
// "/client/connector". Every request is recorded. Runs on its own thread until destroyed.
class DxTradeSim {
public:
    static Result<std::unique_ptr<DxTradeSim>> start(DxTradeSimOptions options = {});
    ~DxTradeSim();
    DxTradeSim(const DxTradeSim&) = delete;
    // Ends the serving thread; no handler runs after this returns. The destructor does it too,
    // but an owner whose handlers reach the server through its own pointer stops it first.
    void stop();
    DxTradeSim& operator=(const DxTradeSim&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:{port}", or "https://localhost:{port}" with TLS.
    std::string base_url() const;

    // Answers every later `method` request to `path` (no query) with `reply`.
    void set_reply(std::string method, std::string path, Reply reply);
    // Answers every later `method` request to `path` by calling `handler` on the server
    // thread; a scripted reply for the same path goes first.
    using Handler = std::function<Reply(const RecordedRequest&)>;
    void set_handler(std::string method, std::string path, Handler handler);

    // The session cookie value of the request when a login issued it.
    std::optional<std::string> session_of(const RecordedRequest& request) const;

    // Push connections are numbered from 1 in the order they open.
    using ConnectionId = std::uint64_t;
    // Called on the server thread as a push connection opens, before anything else is sent to
    // it; given the upgrade request, returns the frames that follow the snapshot, or nothing
    // to close the connection at once.
    using PushOpenHandler =
        std::function<std::optional<std::vector<std::string>>(ConnectionId, const RecordedRequest&)>;
    using PushCloseHandler = std::function<void(ConnectionId)>;
    void on_push_open(PushOpenHandler handler);
    void on_push_close(PushCloseHandler handler);
    // One text message to one push connection (dropped when it is gone); messages keep the
    // order of the calls.
    void push_to(ConnectionId connection, std::string frame);

    // Text frames sent to every push connection right after its upgrade, in order.
    void set_snapshot(std::vector<std::string> frames);
    // One text message to every open push connection.
    void push(std::string frame);
    void push_binary(std::string data);
    void push_ping();
    // Closes every open push connection from the server side.
    void close_push();
    // Closes every push connection and, for `period`, refuses new connections and drops kept
    // ones at their next request: the broker gone from the network.
    void refuse_connections(std::chrono::milliseconds period);

    // Waits until `count` push connections have been opened (closed) since the start, or
    // until `limit` passes; tells whether the count was reached.
    bool wait_for_push_opened(std::size_t count, std::chrono::milliseconds limit) const;
    bool wait_for_push_closed(std::size_t count, std::chrono::milliseconds limit) const;
    std::size_t push_opened() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    void clear_requests();

    // While held, API requests ("/api/…") are read and recorded but not answered; releasing
    // answers them. The push channel and the login page go on meanwhile.
    void hold_api_requests(bool held);
    // Every API answer waits this long first (a slow network or server).
    void set_answer_delay(std::chrono::milliseconds delay);

    // The account id of the last account switch, if any.
    std::optional<std::string> switched_account() const;

    struct Impl;

private:
    explicit DxTradeSim(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelbrook::sim
