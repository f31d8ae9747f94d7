#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelbrook::dxtrade::testing {

// An HTTP peer on 127.0.0.1 written by hand, for what a well-behaved server never does: each
// request it reads, on whatever connection, gets the next scripted step. It serves one
// connection at a time, as the client under test uses one.
class ScriptedPeer {
public:
    struct Step {
        // Sent as it is, possibly nothing.
        std::string bytes;
        // Close the connection after sending.
        bool close = false;
    };

    explicit ScriptedPeer(std::vector<Step> steps) : steps_(std::move(steps)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }

    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Connections accepted so far.
    std::size_t connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

    // Connections the peer has closed so far.
    std::size_t closed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // The request line of every request read so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Waits until `fd` is readable or the peer stops; tells which.
    bool wait_readable(int fd) const {
        pollfd ready{fd, POLLIN, 0};
        while (!stop_) {
            if (::poll(&ready, 1, 20) > 0) return true;
        }
        return false;
    }

    // Length of the first whole request in `pending`, or 0 while it is incomplete.
    static std::size_t whole_request(const std::string& pending) {
        const auto head_end = pending.find("\r\n\r\n");
        if (head_end == std::string::npos) return 0;
        std::string head = pending.substr(0, head_end);
        std::ranges::transform(head, head.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t body = 0;
        if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos) {
            body = std::stoul(head.substr(at + 17));
        }
        const std::size_t total = head_end + 4 + body;
        return pending.size() >= total ? total : 0;
    }

    void serve() {
        std::size_t next = 0;
        while (wait_readable(listener_)) {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            std::string pending;
            bool open = true;
            while (open && wait_readable(connection)) {
                char data[4096];
                const auto got = ::recv(connection, data, sizeof data, 0);
                if (got <= 0) break;
                pending.append(data, static_cast<std::size_t>(got));
                while (open) {
                    const std::size_t length = whole_request(pending);
                    if (length == 0) break;
                    {
                        std::lock_guard lock(mutex_);
                        requests_.push_back(pending.substr(0, pending.find("\r\n")));
                    }
                    pending.erase(0, length);
                    const Step step = next < steps_.size() ? steps_[next++] : Step{{}, true};
                    if (!step.bytes.empty())
                        ::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL);
                    open = !step.close;
                }
            }
            ::close(connection);
            std::lock_guard lock(mutex_);
            ++closed_;
        }
    }

    const std::vector<Step> steps_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_ = false;
    mutable std::mutex mutex_;
    std::size_t connections_ = 0;
    std::size_t closed_ = 0;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace pelbrook::dxtrade::testing
