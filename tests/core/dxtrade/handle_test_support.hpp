#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "core/src/dxtrade/http.hpp"
#include "core/src/dxtrade/trace.hpp"
#include "sim/dxtrade/server.hpp"

namespace pelbrook::dxtrade::testing {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/133.0.0.0 "
    "Safari/537.36";

// A simulated server on loopback, started for one test.
inline std::unique_ptr<sim::DxTradeSim> start_sim(sim::DxTradeSimOptions options = {}) {
    auto sim = sim::DxTradeSim::start(std::move(options));
    if (!sim) {
        ADD_FAILURE() << "the simulated server did not start: " << sim.error().display();
        return nullptr;
    }
    return std::move(*sim);
}

inline HttpClient make_client(HttpClient::Options options = {}) {
    auto client = HttpClient::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    return std::move(*client);
}

// The recorded headers without the ones that only say how the body travels.
inline sim::HeaderList sent_headers(const sim::RecordedRequest& request) {
    sim::HeaderList headers;
    for (const auto& header : request.headers) {
        if (header.first == "Content-Length") continue;
        headers.push_back(header);
    }
    return headers;
}

// Text written from several threads and read by the test meanwhile: no buffer of its own, so
// every write reaches the locked string at once.
class LockedText : public std::streambuf {
public:
    std::string str() const {
        std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard lock(mutex_);
        text_.push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

// Diagnostic lines captured in memory, tracing on or off; the connector's lanes may write while
// the test reads.
struct CapturedTrace {
    LockedText text;
    std::ostream stream{&text};
    Trace trace(bool debug) { return Trace{debug, &stream}; }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

}  // namespace pelbrook::dxtrade::testing
