#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "tws/src/error.hpp"

namespace tws {

// Host and port of "host:port" ("[::1]:4002" for IPv6 literals).
struct Endpoint {
    std::string host;
    std::string port;
};
Result<Endpoint> parse_address(std::string_view address);

// Opens a TCP connection within the time limit; the error text is the system's
// (e.g. "Connection refused").
Result<int> connect_tcp(const Endpoint& endpoint, std::chrono::milliseconds limit);

// Writes all bytes; never raises SIGPIPE.
Result<void> send_all(int fd, std::string_view bytes);

// Reassembles length-prefixed frames from a socket, across partial and joined reads.
class FrameReader {
public:
    explicit FrameReader(int fd) : fd_(fd) {}

    // The next payload. With a deadline, fails once it has passed; without one it blocks
    // until a frame, the peer closing, or the socket being shut down.
    Result<std::string> read_frame(std::optional<std::chrono::steady_clock::time_point> deadline);

    // True when the last failure was the peer closing or resetting the connection.
    bool peer_closed() const { return peer_closed_; }
    bool timed_out() const { return timed_out_; }
    // True when the last failure was a length prefix no sane peer sends: where the next
    // frame starts is unknown from here on.
    bool malformed() const { return malformed_; }

private:
    Result<void> fill(std::size_t wanted, std::optional<std::chrono::steady_clock::time_point> deadline);

    int fd_;
    std::string buffer_;
    bool peer_closed_ = false;
    bool timed_out_ = false;
    bool malformed_ = false;
};

}  // namespace tws
