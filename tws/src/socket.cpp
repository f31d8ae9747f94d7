/*
 * Turns a "host:port" text into an endpoint, opens a TCP connection to it within a time limit,
 * writes whole messages and cuts incoming bytes into length-prefixed frames. connect_tcp tries
 * every resolved address with a non-blocking connect bounded by one overall deadline, then puts
 * the socket back in blocking mode with a send timeout. FrameReader keeps unread bytes in buffer_
 * across reads, takes a 4-byte big-endian length, waits for that many payload bytes, and records
 * whether a failure was a close, a timeout or a bad prefix.
 */
#include "tws/src/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "tws/src/wire.hpp"

namespace tws {

namespace {

std::string system_error(int err) { return std::strerror(err); }

// Milliseconds until the deadline for poll, truncated toward zero; a deadline already passed gives
// 0, so poll returns at once, and the value is capped at 2^30 to fit poll's int timeout.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

Result<Endpoint> parse_address(std::string_view address) {
    // The last colon splits the text, so colons inside an IPv6 literal stay in the host:
    // "[::1]:4002" gives host "::1" once the brackets are stripped, and port "4002".
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos)
        return fail("address '" + std::string(address) + "' is not host:port");
    auto host = address.substr(0, colon);
    auto port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned value = 0;
    // The whole port must parse as a number from 1 to 65535: "80x" fails because parsing stops
    // before the end, and "0" or "70000" fail the range check.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
        return fail("address '" + std::string(address) + "' is not host:port");
    }
    return Endpoint{std::string(host), std::string(port)};
}

Result<int> connect_tcp(const Endpoint& endpoint, std::chrono::milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is always numeric, so no service-name lookup happens.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found); rc != 0) {
        return fail("cannot resolve " + endpoint.host + ": " + gai_strerror(rc));
    }
    // One deadline covers all candidate addresses, so time spent on a slow first address leaves
    // less for the rest.
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::string last_error = "No connection could be made";
    for (auto* ai = found; ai; ai = ai->ai_next) {
        // Non-blocking, so connect returns EINPROGRESS and its wait can be bounded by poll.
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            last_error = system_error(errno);
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        int err = rc == 0 ? 0 : errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready = ::poll(&p, 1, remaining_ms(deadline));
            if (ready <= 0) {
                // A poll result of zero means the deadline passed and is reported as ETIMEDOUT;
                // otherwise writability means the connect finished, and SO_ERROR holds its
                // outcome.
                err = ready == 0 ? ETIMEDOUT : errno;
            } else {
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            }
        }
        if (err != 0) {
            last_error = system_error(err);
            ::close(fd);
            continue;
        }
        // Back to blocking; sends that stall longer than this fail instead of hanging.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        timeval send_limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        // Turns off Nagle's algorithm so small messages go out without waiting to be combined.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The caller now owns the descriptor; the address list is freed on both the success and
        // the failure path.
        freeaddrinfo(found);
        return fd;
    }
    freeaddrinfo(found);
    return fail(last_error);
}

// send may write only part of the buffer, so the loop drops the sent prefix and retries; with
// SO_SNDTIMEO set, EAGAIN means the send timeout expired.
Result<void> send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return fail("sending to TWS/Gateway timed out");
            return fail(system_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Reads until buffer_ holds at least `wanted` bytes; bytes beyond that stay buffered for the next
// frame. Only with a deadline is each read preceded by a poll.
Result<void> FrameReader::fill(std::size_t wanted,
                               std::optional<std::chrono::steady_clock::time_point> deadline) {
    char chunk[65536];
    while (buffer_.size() < wanted) {
        if (deadline) {
            pollfd p{fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, remaining_ms(*deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                timed_out_ = true;
                return fail("timed out waiting for TWS/Gateway");
            }
        }
        auto got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) {
            peer_closed_ = true;
            // A zero-byte read is an orderly close; the message tells a close between frames from
            // one inside a frame.
            if (buffer_.empty()) return fail("connection closed by TWS/Gateway");
            return fail("connection closed by TWS/Gateway in the middle of a frame (" +
                        std::to_string(buffer_.size()) + " of " + std::to_string(wanted) + " bytes arrived)");
        }
        if (got < 0) {
            // Among read errors only a reset counts as the peer closing.
            peer_closed_ = errno == ECONNRESET;
            return fail(system_error(errno));
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
    return {};
}

Result<std::string> FrameReader::read_frame(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (auto ok = fill(4, deadline); !ok) return std::unexpected(ok.error());
    std::uint32_t length = 0;
    // Big-endian length: prefix bytes 00 00 01 02 give 258.
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[i]);
    // Checked before waiting for the payload, so fill is never asked to buffer a huge frame; after
    // this the start of the next frame is unknown.
    if (length > max_frame_length) {
        malformed_ = true;
        return fail("frame length prefix " + std::to_string(length) + " is over the limit of " +
                    std::to_string(max_frame_length) + " bytes");
    }
    if (auto ok = fill(4 + length, deadline); !ok) return std::unexpected(ok.error());
    // The payload is copied out and then the prefix and payload are erased, leaving any following
    // bytes at the front as the next frame's prefix.
    std::string payload = buffer_.substr(4, length);
    buffer_.erase(0, 4 + length);
    return payload;
}

}  // namespace tws
