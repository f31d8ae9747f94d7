/*
 * Tests DxTradeStreamer, which takes the socket left by a finished handshake and turns pushed
 * Atmosphere frames into BrokerEvents on an EventReceiver. Streaming and StartedLate set up a
 * simulator, a quiet handshake and a started stream. The tests push text, binary and ping messages
 * and read events with recv_for and try_recv. When nothing arrives for idle_after, the stream
 * emits Idle events. A closed push channel, an oversized message or a dropped receiver end the
 * stream thread, after which the socket and then the channel close.
 */
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/src/dxtrade/stream.hpp"
#include "tests/core/dxtrade/ws_test_support.hpp"

namespace pelbrook::dxtrade {
namespace {

using namespace ws_test;

// A session whose stream is started after a short, quiet handshake.
struct Streaming {
    // Members are initialised in declaration order, so sim and quiet exist before the constructor
    // body runs the handshake.
    std::unique_ptr<sim::DxTradeSim> sim = start_sim();
    QuietOptions quiet{200ms};
    // Stays empty when any setup step fails, so tests ASSERT on it before reading.
    std::optional<EventReceiver> events;

    // idle_after defaults to 60 s so ordinary tests see no Idle events, and silence_limit is
    // passed straight to the streamer.
    explicit Streaming(std::chrono::milliseconds idle_after = 60s,
                       std::chrono::milliseconds silence_limit = default_silence_limit) {
        if (!sim) return;
        auto result = handshake(sim->base_url(), "", quiet.options);
        if (!result) {
            ADD_FAILURE() << result.error().display();
            return;
        }
        // The handshake's socket is moved into the streamer, and start hands back the receiving
        // end of its channel.
        auto started =
            DxTradeStreamer(std::move(result->socket), idle_after, quiet.options.trace, silence_limit).start();
        if (!started) {
            ADD_FAILURE() << started.error().display();
            return;
        }
        events.emplace(std::move(*started));
    }

    // The next event that is not an Idle.
    std::optional<BrokerEvent> next_update() {
        // Idles are skipped. A timeout of patience or a closed channel yields nullopt.
        for (;;) {
            auto got = events->recv_for(patience);
            if (got.status != RecvStatus::Value) return std::nullopt;
            if (!std::holds_alternative<event::Idle>(*got.value)) return got.value;
        }
    }
};

// Two messages in one frame and one in the next must come out as three events in arrival order.
TEST(Stream, ForwardsEveryMessageAsEventsInOrder) {
    Streaming s;
    ASSERT_TRUE(s.events);
    s.sim->push(sim::atmosphere_frame({orders_message("ACC1", "o-7"), quote_message("MSFT", 410.0, 410.2)}));
    s.sim->push(sim::atmosphere_frame({metrics_message("ACC1", 5.0)}));

    auto first = s.next_update();
    ASSERT_TRUE(first && std::holds_alternative<event::Orders>(*first));
    const auto& orders = std::get<event::Orders>(*first);
    EXPECT_EQ(orders.account_id, "ACC1");
    ASSERT_EQ(orders.orders.size(), 1u);
    EXPECT_EQ(orders.orders[0].orderId, "o-7");

    auto second = s.next_update();
    ASSERT_TRUE(second && std::holds_alternative<event::PriceUpdate>(*second));
    EXPECT_EQ(std::get<event::PriceUpdate>(*second).quote.symbol, "MSFT");

    auto third = s.next_update();
    ASSERT_TRUE(third && std::holds_alternative<event::AccountMetrics>(*third));
    EXPECT_EQ(std::get<event::AccountMetrics>(*third).metrics.equity, 5.0);
}

TEST(Stream, SilenceGivesIdlesWithoutBreakingTheStream) {
    Streaming s(50ms);
    ASSERT_TRUE(s.events);
    // With nothing pushed, each wait sees an Idle, three in a row, and the stream keeps working
    // afterwards.
    for (int i = 0; i < 3; ++i) {
        auto got = s.events->recv_for(patience);
        ASSERT_EQ(got.status, RecvStatus::Value);
        EXPECT_TRUE(std::holds_alternative<event::Idle>(*got.value));
    }
    // A message that arrives after several timeouts is read whole by the read that waited.
    s.sim->push(sim::atmosphere_frame({quote_message("AAPL", 1.0, 2.0)}));
    auto update = s.next_update();
    ASSERT_TRUE(update && std::holds_alternative<event::PriceUpdate>(*update));
    EXPECT_EQ(std::get<event::PriceUpdate>(*update).quote.bid, 1.0);
}

TEST(Stream, MessageSplitAcrossWebSocketMessagesIsReassembled) {
    Streaming s;
    ASSERT_TRUE(s.events);
    // Cut right after a length prefix, inside the first JSON text and inside the second one.
    const std::string first = sim::atmosphere_message(orders_message("ACC1", "split-1"));
    const std::string second = sim::atmosphere_message(quote_message("AAPL", 3.0, 4.0));
    const std::string frame = first + second;
    // Cut positions are absolute offsets into frame, so those inside the second text are shifted
    // by first.size(). The three cuts give four pushed WebSocket messages.
    const std::vector<std::size_t> cuts = {first.find('|') + 1, first.size() / 2,
                                           first.size() + second.find('|') + 5};
    std::size_t from = 0;
    // Each push sends the bytes between the previous cut and this one.
    for (auto cut : cuts) {
        s.sim->push(frame.substr(from, cut - from));
        from = cut;
    }
    s.sim->push(frame.substr(from));

    auto orders = s.next_update();
    ASSERT_TRUE(orders && std::holds_alternative<event::Orders>(*orders));
    EXPECT_EQ(std::get<event::Orders>(*orders).orders.at(0).orderId, "split-1");
    auto quote = s.next_update();
    ASSERT_TRUE(quote && std::holds_alternative<event::PriceUpdate>(*quote));
}

TEST(Stream, PingsAndBinaryMessagesAreSkipped) {
    Streaming s;
    ASSERT_TRUE(s.events);
    // Neither the ping nor the binary message yields an event, so the first update must be the
    // quote sent as text.
    s.sim->push_ping();
    s.sim->push_binary(sim::atmosphere_frame({quote_message("BIN", 1.0, 1.0)}));
    s.sim->push(sim::atmosphere_frame({quote_message("TXT", 1.0, 1.0)}));
    auto update = s.next_update();
    ASSERT_TRUE(update && std::holds_alternative<event::PriceUpdate>(*update));
    EXPECT_EQ(std::get<event::PriceUpdate>(*update).quote.symbol, "TXT");
}

TEST(Stream, ServerCloseReportsTheLinkDownEndsTheThreadAndClosesTheChannel) {
    Streaming s;
    ASSERT_TRUE(s.events);
    s.sim->push(sim::atmosphere_frame({quote_message("LAST", 1.0, 1.0)}));
    s.sim->close_push();
    auto update = s.next_update();
    ASSERT_TRUE(update && std::holds_alternative<event::PriceUpdate>(*update));
    auto down = s.next_update();
    ASSERT_TRUE(down && std::holds_alternative<event::ConnectionState>(*down));
    // The close is reported exactly, after the last quote: link Down, this reason text and no
    // resubscribe.
    EXPECT_EQ(std::get<event::ConnectionState>(*down),
              (event::ConnectionState{.link = event::Link::Down, .reason = "push channel closed", .resubscribe = false}));
    // Nothing but the end follows.
    auto after = s.events->recv_for(patience);
    EXPECT_EQ(after.status, RecvStatus::Closed);
    EXPECT_TRUE(s.sim->wait_for_push_closed(1, patience));
}

TEST(Stream, AWebSocketMessageOverTheLimitIsRefusedFromItsHeader) {
    Streaming s;
    ASSERT_TRUE(s.events);
    s.sim->push(sim::atmosphere_frame({quote_message("BEFORE", 1.0, 1.0)}));
    // A message one byte over kMaxPushMessageBytes ends the stream, but the quote pushed before it
    // still comes through.
    s.sim->push(std::string(kMaxPushMessageBytes + 1, 'x'));
    auto update = s.next_update();
    ASSERT_TRUE(update && std::holds_alternative<event::PriceUpdate>(*update));
    EXPECT_EQ(std::get<event::PriceUpdate>(*update).quote.symbol, "BEFORE");
    auto after = s.events->recv_for(patience);
    // Any Idles are skipped until the next other event or the end of the channel.
    while (after.status == RecvStatus::Value && std::holds_alternative<event::Idle>(*after.value)) {
        after = s.events->recv_for(patience);
    }
    // The channel says the link is down, then closes.
    ASSERT_EQ(after.status, RecvStatus::Value);
    ASSERT_TRUE(std::holds_alternative<event::ConnectionState>(*after.value));
    EXPECT_EQ(std::get<event::ConnectionState>(*after.value).link, event::Link::Down);
    EXPECT_EQ(s.events->recv_for(patience).status, RecvStatus::Closed);
    EXPECT_TRUE(s.sim->wait_for_push_closed(1, patience));
}

TEST(Stream, AQuietPeerThatAnswersPingsKeepsTheLinkUp) {
    // Idle every 50 ms, each followed by a ping; the pongs keep a 300 ms limit from running out.
    Streaming s(50ms, 300ms);
    ASSERT_TRUE(s.events);
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    int idles = 0;
    while (std::chrono::steady_clock::now() < until) {
        auto got = s.events->recv_for(100ms);
        // The channel must never close during the 1.5 s. Timeouts of 100 ms are skipped, and Idle
        // is the only event allowed.
        ASSERT_NE(got.status, RecvStatus::Closed);
        if (got.status != RecvStatus::Value) continue;
        ASSERT_TRUE(std::holds_alternative<event::Idle>(*got.value));
        ++idles;
    }
    // At one Idle per 50 ms, 1500 ms allows up to about 30, so more than five shows idling went on
    // throughout.
    EXPECT_GT(idles, 5);
    s.sim->push(sim::atmosphere_frame({quote_message("STILL", 1.0, 1.0)}));
    auto update = s.next_update();
    ASSERT_TRUE(update && std::holds_alternative<event::PriceUpdate>(*update));
}

TEST(Stream, DroppedReceiverEndsTheThreadWhichClosesTheSocket) {
    struct Case {
        const char* name;
        std::chrono::milliseconds idle_after;
        bool push_after_drop;
    };
    const std::vector<Case> cases = {
        {"at the next update", 60s, true},
        {"at the next idle", 50ms, false},
    };
    for (const auto& c : cases) {
        Streaming s(c.idle_after);
        ASSERT_TRUE(s.events) << c.name;
        // Drops the receiver. Per the cases, the stream thread then ends when it next has an event
        // to hand over: a pushed update in the first case, an Idle after 50 ms in the second.
        s.events.reset();
        if (c.push_after_drop) s.sim->push(sim::atmosphere_frame({quote_message("X", 1.0, 1.0)}));
        EXPECT_TRUE(s.sim->wait_for_push_closed(1, patience)) << c.name;
    }
}

// A stream started only after `frames` were pushed and have had time to arrive.
struct StartedLate {
    std::unique_ptr<sim::DxTradeSim> sim = start_sim();
    std::optional<EventReceiver> events;

    // Same setup as Streaming, except the frames are pushed between the handshake and the start,
    // and there is no silence limit argument.
    explicit StartedLate(const std::vector<std::string>& frames) {
        if (!sim) return;
        QuietOptions quiet(200ms);
        auto result = handshake(sim->base_url(), "", quiet.options);
        if (!result) {
            ADD_FAILURE() << result.error().display();
            return;
        }
        for (const auto& frame : frames) sim->push(frame);
        // 300 ms gives the pushed frames time to reach the socket, so they are already waiting
        // when the stream starts reading.
        std::this_thread::sleep_for(300ms);
        auto started = DxTradeStreamer(std::move(result->socket), 60s, quiet.options.trace).start();
        // A failed start leaves events empty without a failure report, and the test's ASSERT
        // catches it.
        if (started) events.emplace(std::move(*started));
    }
};

// Reduces a receive result to a quote symbol or a placeholder, so a mismatch prints readably.
std::string quoted_symbol(const TryRecv<BrokerEvent>& got) {
    if (got.status != RecvStatus::Value) return "(nothing)";
    const auto* price = std::get_if<event::PriceUpdate>(&*got.value);
    return price ? price->quote.symbol : "(not a quote)";
}

TEST(Stream, FramesSentBeforeTheStreamStartsAreNotLost) {
    StartedLate s({sim::atmosphere_frame({quote_message("EARLY", 1.0, 1.0)})});
    ASSERT_TRUE(s.events);
    EXPECT_EQ(quoted_symbol(s.events->recv_for(patience)), "EARLY");
}

TEST(Stream, MessagesThatArrivedTogetherAreHandedOverTogether) {
    // A quote and what it moved, as three WebSocket messages, all in before the stream reads.
    StartedLate s({sim::atmosphere_frame({quote_message("AAPL", 1.0, 2.0)}),
                   sim::atmosphere_frame({metrics_message("ACC1", 5.0)}),
                   sim::atmosphere_frame({quote_message("MSFT", 3.0, 4.0)})});
    ASSERT_TRUE(s.events);
    EXPECT_EQ(quoted_symbol(s.events->recv_for(patience)), "AAPL");
    // The rest is there the moment the first is: the screen draws all three in one frame.
    auto second = s.events->try_recv();
    ASSERT_EQ(second.status, RecvStatus::Value);
    EXPECT_TRUE(std::holds_alternative<event::AccountMetrics>(*second.value));
    EXPECT_EQ(quoted_symbol(s.events->try_recv()), "MSFT");
}

}  // namespace
}  // namespace pelbrook::dxtrade
