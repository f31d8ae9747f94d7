#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/trace.hpp"

namespace pelbrook::dxtrade::testing {

// Collects the debug lines a decoding step writes, with tracing switched on.
class TraceLog {
public:
    Trace trace() { return Trace{true, &out_}; }

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

    bool ends_every_line_with_newline() const {
        const std::string text = out_.str();
        return text.empty() || text.back() == '\n';
    }

private:
    std::ostringstream out_;
};

// Each written line must begin with the expected text; the parser's own wording after it is free.
inline void expect_lines(const std::vector<std::string>& actual,
                         const std::vector<std::string>& expected_prefixes, const std::string& context) {
    ASSERT_EQ(actual.size(), expected_prefixes.size())
        << context << "\nfirst line: " << (actual.empty() ? "" : actual[0]);
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(actual[i].starts_with(expected_prefixes[i]))
            << context << "\nline " << i << ": " << actual[i]
            << "\nexpected to begin with: " << expected_prefixes[i];
    }
}

// The events one envelope text stands for, written as the push channel would deliver them.
inline std::vector<BrokerEvent> events_of(const std::string& envelope_text, const Trace& trace) {
    auto envelope = WsEnvelope::parse(envelope_text);
    EXPECT_TRUE(envelope.has_value()) << envelope_text;
    if (!envelope) return {};
    return broker_events(decode_envelope(std::move(*envelope), trace), trace);
}

}  // namespace pelbrook::dxtrade::testing
