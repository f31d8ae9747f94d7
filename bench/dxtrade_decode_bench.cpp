// The DXtrade push decoding's speed: one frame from text to broker events (framing, envelope,
// body records, events), beside a bare nlohmann::json::parse of the same JSON text, for a
// QUOTE frame and an ORDERS frame of 50 orders. After the table, the CPU time per frame of
// each (steadier than wall time on a shared machine) and how many times the bare parse the
// whole decoding takes.
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/framing.hpp"

namespace {

using nlohmann::ordered_json;
namespace dx = pelbrook::dxtrade;

constexpr int kOrders = 50;

std::string envelope(std::string_view type, const ordered_json& account, const ordered_json& body) {
    ordered_json value;
    value["type"] = type;
    value["accountId"] = account;
    value["body"] = body;
    return value.dump();
}

ordered_json quote(const char* symbol, double bid, double ask, long long time) {
    return {{"symbol", symbol}, {"bid", bid}, {"ask", ask}, {"markPrice", (bid + ask) / 2}, {"date", time}};
}

// The JSON text of a QUOTE push for three symbols.
std::string quote_message() {
    ordered_json body = ordered_json::array({quote("EURUSD", 1.08405, 1.08412, 1765871234567),
                                             quote("AAPL", 187.24, 187.26, 1765871234568),
                                             quote("XAUUSD", 2331.15, 2331.65, 1765871234569)});
    return envelope("QUOTE", nullptr, body);
}

ordered_json order(int i) {
    const std::string id = std::to_string(5000 + i);
    const bool buy = i % 2 == 0;
    const bool working = i % 5 != 0;
    const double price = 1.08 + i * 0.0001;
    ordered_json leg = {{"instrument", "EURUSD"}, {"positionEffect", "OPENING"}, {"legRatio", 1},
                        {"quantity", 10000},      {"filledQuantity", working ? 0 : 10000},
                        {"remainingQuantity", working ? 10000 : 0}, {"price", price}};
    ordered_json out = {{"account", "default:demo1"},
                        {"orderId", id},
                        {"orderCode", id},
                        {"version", 2},
                        {"legCount", 1},
                        {"type", "LIMIT"},
                        {"instrument", "EURUSD"},
                        {"status", working ? "WORKING" : "FILLED"},
                        {"finalStatus", !working},
                        {"side", buy ? "BUY" : "SELL"},
                        {"tif", "GTC"},
                        {"timeInForce", "GTC"},
                        {"legs", ordered_json::array({leg})},
                        {"orderChainId", id},
                        {"quantity", buy ? 10000 : -10000},
                        {"filledQuantity", working ? 0 : 10000},
                        {"remainingQuantity", working ? 10000 : 0},
                        {"createdTime", 1765870000000 + i},
                        {"modifiedTime", 1765871234567 + i},
                        {"limitPrice", price}};
    if (!working) {
        out["averagePrice"] = price;
        out["lastFillTime"] = 1765871234567 + i;
    }
    return out;
}

// The JSON text of an ORDERS push holding 50 orders.
std::string orders_message() {
    ordered_json body = ordered_json::array();
    for (int i = 0; i < kOrders; ++i) body.push_back(order(i));
    return envelope("ORDERS", "default:demo1", body);
}

// The frame as the push channel carries it: the length prefix and the message. The text is
// ASCII, so its length in UTF-16 units is its length in bytes.
std::string framed(const std::string& message) { return std::to_string(message.size()) + "|" + message; }

const std::string& quote_json() {
    static const std::string text = quote_message();
    return text;
}
const std::string& orders_json() {
    static const std::string text = orders_message();
    return text;
}

void frame_to_events(benchmark::State& state, const std::string& message, std::size_t expected_events) {
    const std::string frame = framed(message);
    dx::AtmosphereFramer framer(dx::Trace{});
    std::size_t events = 0;
    for (auto _ : state) {
        auto decoded = framer.feed(frame);
        events = 0;
        for (auto& m : decoded.messages) {
            auto out = dx::broker_events(std::move(m), dx::Trace{});
            events += out.size();
            benchmark::DoNotOptimize(out);
        }
    }
    if (events != expected_events) state.SkipWithError("the frame did not decode to the expected events");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void bare_parse(benchmark::State& state, const std::string& message) {
    for (auto _ : state) {
        auto value = nlohmann::json::parse(message);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_QuoteFrameToEvents(benchmark::State& state) { frame_to_events(state, quote_json(), 3); }
void BM_QuoteJsonParse(benchmark::State& state) { bare_parse(state, quote_json()); }
void BM_Orders50FrameToEvents(benchmark::State& state) { frame_to_events(state, orders_json(), 1); }
void BM_Orders50JsonParse(benchmark::State& state) { bare_parse(state, orders_json()); }

// Five runs each; the ratio takes their medians.
BENCHMARK(BM_QuoteFrameToEvents)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly();
BENCHMARK(BM_QuoteJsonParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly();
BENCHMARK(BM_Orders50FrameToEvents)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly();
BENCHMARK(BM_Orders50JsonParse)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly();

// The console table, then each frame's two times side by side and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A single run, or the median of repeated ones (aggregates come after their runs).
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            micros_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
    }

    void print_ratios() const {
        std::printf("\nCPU time per frame           frame -> events   json::parse   ratio\n");
        print("QUOTE, 3 quotes", "BM_QuoteFrameToEvents", "BM_QuoteJsonParse", quote_json().size());
        print("ORDERS, 50 orders", "BM_Orders50FrameToEvents", "BM_Orders50JsonParse", orders_json().size());
    }

private:
    void print(const char* label, const std::string& decode, const std::string& parse, std::size_t bytes) const {
        auto d = micros_.find(decode);
        auto p = micros_.find(parse);
        if (d == micros_.end() || p == micros_.end() || p->second <= 0) return;
        std::printf("%-18s %6zu B %11.2f us %10.2f us %6.2fx\n", label, bytes, d->second, p->second,
                    d->second / p->second);
    }

    std::map<std::string, double> micros_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
