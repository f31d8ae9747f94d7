/*
 * Speaks HTTP/1.1 by hand over one loopback TCP socket. send builds a whole request in one buffer
 * and writes it with a single call. read_answer fills pending_ until one answer (head plus
 * Content-Length body) is there, then returns its status and drops those bytes. Bytes past that
 * answer stay in pending_, so answers are taken in the order their requests went out.
 */
#include "bench/raw_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "bench/bench_support.hpp"

namespace pelbrook::bench {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The whole head is lowered so the header name matches in any case. 17 is the length of
// "\r\ncontent-length:", and stoul skips the spaces before the digits. A head without the header
// gives 0, so the answer ends at the blank line.
std::size_t content_length(std::string_view head) {
    const std::string lowered = lower(head);
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::stoul(lowered.substr(at + 17));
}

}  // namespace

RawHttpConnection::RawHttpConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        die("the bare client cannot connect");
    // As curl does: a small request goes out at once.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

RawHttpConnection::~RawHttpConnection() { ::close(fd_); }

void RawHttpConnection::send(const sim::RecordedRequest& request) const {
    std::string bytes = request.method + " " + request.path +
                        (request.query.empty() ? "" : "?" + request.query) + " HTTP/1.1\r\n";
    for (const auto& [name, value] : request.headers) bytes += name + ": " + value + "\r\n";
    bytes += "\r\n" + request.body;
    if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        die("the bare client cannot send");
}

unsigned RawHttpConnection::read_answer() {
    std::size_t head_end = pending_.find("\r\n\r\n");
    while (head_end == std::string::npos) {
        read_more();
        head_end = pending_.find("\r\n\r\n");
    }
    // Example: the blank line found at 40 and Content-Length 12 give whole = 40 + 4 + 12 = 56
    // bytes.
    const std::size_t whole = head_end + 4 + content_length(std::string_view(pending_).substr(0, head_end));
    while (pending_.size() < whole) read_more();
    // The status is the three characters after the status line's first space, so "HTTP/1.1 204 No
    // Content" gives 204.
    const unsigned status = static_cast<unsigned>(std::stoul(pending_.substr(pending_.find(' ') + 1, 3)));
    pending_.erase(0, whole);
    return status;
}

void RawHttpConnection::read_more() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) die("the server closed the bare client's connection");
    pending_.append(chunk, static_cast<std::size_t>(n));
}

}  // namespace pelbrook::bench
