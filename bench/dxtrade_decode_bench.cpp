// The DXtrade push decoding's speed: one frame from text to broker events (framing, envelope,
// body records, events), beside a bare nlohmann::json::parse of the same JSON text, for a
// QUOTE frame and an ORDERS frame of 50 orders. After the table, the ratio of the two from
// paired rounds: each round times a batch of decodings and a batch of bare parses back to back,
// in processor time, so both meet the same machine; the median round is steady on a shared
// machine where runs taken seconds apart are not.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"
#include "core/src/dxtrade/decoding.hpp"
#include "core/src/dxtrade/framing.hpp"

namespace {

using nlohmann::ordered_json;
namespace dx = pelbrook::dxtrade;
using pelbrook::bench::median;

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

// Decodes the framed message once; the number of events it gave.
std::size_t decode_once(dx::AtmosphereFramer& framer, const std::string& frame) {
    auto decoded = framer.feed(frame);
    std::size_t events = 0;
    for (auto& m : decoded.messages) {
        auto out = dx::broker_events(std::move(m), dx::Trace{});
        events += out.size();
        benchmark::DoNotOptimize(out);
    }
    return events;
}

void parse_once(const std::string& message) {
    auto value = nlohmann::json::parse(message);
    benchmark::DoNotOptimize(value);
}

void frame_to_events(benchmark::State& state, const std::string& message, std::size_t expected_events) {
    const std::string frame = framed(message);
    dx::AtmosphereFramer framer(dx::Trace{});
    std::size_t events = 0;
    for (auto _ : state) events = decode_once(framer, frame);
    if (events != expected_events) state.SkipWithError("the frame did not decode to the expected events");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void bare_parse(benchmark::State& state, const std::string& message) {
    for (auto _ : state) parse_once(message);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}

void BM_QuoteFrameToEvents(benchmark::State& state) { frame_to_events(state, quote_json(), 3); }
void BM_QuoteJsonParse(benchmark::State& state) { bare_parse(state, quote_json()); }
void BM_Orders50FrameToEvents(benchmark::State& state) { frame_to_events(state, orders_json(), 1); }
void BM_Orders50JsonParse(benchmark::State& state) { bare_parse(state, orders_json()); }

BENCHMARK(BM_QuoteFrameToEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuoteJsonParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Orders50FrameToEvents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Orders50JsonParse)->Unit(benchmark::kMicrosecond);

double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

template <typename Work>
double batch_us(int batch, Work work) {
    const double start = thread_cpu_us();
    for (int i = 0; i < batch; ++i) work();
    return (thread_cpu_us() - start) / batch;
}

// Rounds of about 2 ms a side; which side goes first alternates, so a machine slowing down or
// speeding up within a round favours neither.
void paired(const char* label, const std::string& message) {
    constexpr int kRounds = 201;
    const std::string frame = framed(message);
    dx::AtmosphereFramer framer(dx::Trace{});
    const int batch = std::max(1, static_cast<int>(2000 / batch_us(20, [&] { parse_once(message); })));
    std::vector<double> decode, parse, ratio;
    for (int round = 0; round < kRounds; ++round) {
        double d = 0;
        double p = 0;
        if (round % 2 == 0) {
            d = batch_us(batch, [&] { decode_once(framer, frame); });
            p = batch_us(batch, [&] { parse_once(message); });
        } else {
            p = batch_us(batch, [&] { parse_once(message); });
            d = batch_us(batch, [&] { decode_once(framer, frame); });
        }
        decode.push_back(d);
        parse.push_back(p);
        ratio.push_back(d / p);
    }
    std::printf("%-18s %6zu B %11.2f us %10.2f us %6.2fx\n", label, message.size(), median(decode), median(parse),
                median(ratio));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nPaired rounds, medians (goal: ratio <= 1.3x)\n");
    std::printf("CPU time per frame           frame -> events   json::parse   ratio\n");
    paired("QUOTE, 3 quotes", quote_json());
    paired("ORDERS, 50 orders", orders_json());
    return 0;
}
