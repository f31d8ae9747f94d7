// One full frame of the main screen at 200×60 with 200 positions, for a session of 10,000 orders
// and for one of 100. Only the rows on screen are built; what grows with the session is the sort
// and the realised P&L matching, which read every order once per frame.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "term/src/buffer.hpp"
#include "term/src/frame.hpp"
#include "tui/src/app/app.hpp"
#include "tui/src/draw/render.hpp"

namespace pelbrook::tui {
namespace {

Order session_order(int i) {
    Order o;
    o.orderChainId = fmt::format("chain-{:05}", i);
    o.instrument = fmt::format("SYM{}", i % 200);
    o.side = i % 2 == 0 ? "BUY" : "SELL";
    o.type = "LIMIT";
    o.status = i % 3 == 0 ? "WORKING" : "FILLED";
    o.quantity = 1.0 + i % 7;
    o.limitPrice = 100.0 + i % 50;
    o.averagePrice = 100.0 + i % 50;
    o.filledQuantity = o.quantity;
    o.transactionTime = fmt::format("2024-05-01T{:02}:{:02}:{:02}Z", (i / 3600) % 24, (i / 60) % 60, i % 60);
    o.legs = std::vector<OrderLeg>{OrderLeg{}};
    o.legs->front().positionEffect = i % 4 < 2 ? "OPENING" : "CLOSING";
    return o;
}

App busy_app(int orders) {
    App app;
    app.config.broker.base_url = "http://127.0.0.1:9";
    for (int i = 0; i < 200; ++i) {
        Position p;
        p.symbol = fmt::format("SYM{}", i);
        p.quantity = i % 5 - 2.0;
        p.cost = 1000.0 + i;
        p.costBasis = 100.0 + i;
        app.state.positions.push_back(p);
    }
    for (int i = 0; i < orders; ++i) {
        Order o = session_order(i);
        std::string key = *o.orderChainId;
        app.session_orders.emplace(std::move(key), std::move(o));
    }
    AccountMetrics metrics;
    metrics.equity = 100000.0;
    metrics.openPl = -12.5;
    app.state.metrics = metrics;
    app.active_symbol = "SYM7";
    app.state.quotes["SYM7"] =
        PriceQuote{.bid = 99.5, .ask = 99.6, .last = 99.55, .time = {}, .symbol = "SYM7"};
    app.positions_table.select(150);
    app.orders_table.select(orders / 2);
    app.orders_focused = true;
    app.status = "Connected to dxtrade";
    return app;
}

void BM_RenderFullFrame(benchmark::State& state) {
    App app = busy_app(static_cast<int>(state.range(0)));
    term::Buffer buffer(term::Rect{0, 0, 200, 60});
    for (auto _ : state) {
        buffer.reset();
        term::Frame frame(buffer);
        render(frame, buffer.area(), app);
        benchmark::DoNotOptimize(buffer.content().data());
    }
    state.SetLabel(fmt::format("{} session orders, 200 positions, 200x60", state.range(0)));
}

BENCHMARK(BM_RenderFullFrame)->Arg(10000)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelbrook::tui
