#pragma once

#include <cstdint>
#include <string>

#include "sim/dxtrade/server.hpp"

namespace pelbrook::bench {

// One kept-alive HTTP/1.1 connection to a loopback server, written and read by hand: the least a
// client can do to send a request and take its answer.
class RawHttpConnection {
public:
    explicit RawHttpConnection(std::uint16_t port);
    ~RawHttpConnection();
    RawHttpConnection(const RawHttpConnection&) = delete;
    RawHttpConnection& operator=(const RawHttpConnection&) = delete;

    // Sends `request` as the server recorded it: method, target, headers in their order, body.
    void send(const sim::RecordedRequest& request) const;
    // Reads one whole answer (its length given by Content-Length); its status.
    unsigned read_answer();

private:
    void read_more();

    int fd_ = -1;
    std::string pending_;
};

}  // namespace pelbrook::bench
