#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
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

// Diagnostic lines captured in memory, tracing on or off.
struct CapturedTrace {
    std::ostringstream text;
    Trace trace(bool debug) { return Trace{debug, &text}; }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

}  // namespace pelbrook::dxtrade::testing
