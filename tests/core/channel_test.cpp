/*
 * Tests the channel: it closes only when every Sender copy is gone, refuses sends once the
 * receiver is dropped, keeps each sender's order across threads, and times out receives. The
 * Wakeup tests check when the receiver's descriptor turns readable. signalled polls that
 * descriptor with a zero timeout, so each check reads the current state without waiting.
 */
#include "core/src/channel.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>
#include <vector>

namespace pelbrook {
namespace {

TEST(Channel, ClosedOnlyAfterEverySenderIsGone) {
    auto [tx, rx] = channel<int>();
    {
        Sender<int> copy = tx;
        EXPECT_TRUE(copy.send(1));
    }
    // Destroying the copy left tx alive, so a drained channel reads Empty, not Closed.
    EXPECT_EQ(rx.try_recv().value, 1);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
    EXPECT_TRUE(tx.send(2));
    { Sender<int> gone = std::move(tx); }
    // Values sent before closing still arrive; then the channel reads as closed.
    auto got = rx.try_recv();
    EXPECT_EQ(got.status, RecvStatus::Value);
    EXPECT_EQ(got.value, 2);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Channel, SendFailsOnceReceiverIsDropped) {
    auto [tx, rx] = channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    { auto dropped = std::move(rx); }
    EXPECT_FALSE(tx.send("late"));
    EXPECT_FALSE(tx.receiver_alive());
}

TEST(Channel, KeepsPerSenderOrderAcrossThreads) {
    auto [tx, rx] = channel<std::pair<int, int>>();
    constexpr int kSenders = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        // Each thread captures its own Sender copy; dropping tx afterwards leaves those copies as
        // the only senders, so recv ends after the last thread finishes.
        threads.emplace_back([s, sender = tx] {
            for (int i = 0; i < kEach; ++i) sender.send({s, i});
        });
    }
    { auto drop = std::move(tx); }
    std::vector<int> next(kSenders, 0);
    int received = 0;
    while (auto v = rx.recv()) {
        // next[s] is the index expected from sender s; values from different senders may
        // interleave, but each sender's run must come 0, 1, 2 and so on.
        EXPECT_EQ(v->second, next[v->first]++);
        ++received;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(received, kSenders * kEach);
}

TEST(Channel, RecvForReportsEmptyThenValue) {
    auto [tx, rx] = channel<int>();
    // With tx still held, a timed wait on an empty channel reports Empty.
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1)).status, RecvStatus::Empty);
    std::thread later([sender = tx] { sender.send(7); });
    auto got = rx.recv_for(std::chrono::seconds(30));
    later.join();
    EXPECT_EQ(got.value, 7);
}

bool signalled(const Wakeup& wakeup) {
    pollfd p{wakeup.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(Channel, WakeupSignalsWhatTheReceiverMustLookAt) {
    auto wakeup = Wakeup::create();
    ASSERT_TRUE(wakeup) << wakeup.error().display();
    const Wakeup& w = **wakeup;
    auto [tx, rx] = channel<int>();
    ASSERT_TRUE(tx.send(1));
    rx.set_wakeup(*wakeup);
    EXPECT_TRUE(signalled(w)) << "a value already waiting signals at once";
    // clear makes the descriptor unreadable again, so each later check sees only new signals.
    w.clear();
    EXPECT_FALSE(signalled(w));
    rx.set_wakeup(*wakeup);
    EXPECT_FALSE(signalled(w)) << "registering the same wake-up again signals nothing";

    std::thread sender([copy = tx] { copy.send(2); });
    sender.join();
    EXPECT_TRUE(signalled(w));
    w.clear();
    // Both values stay queued in send order; clearing the wake-up does not drain them.
    EXPECT_EQ(rx.try_recv().value, 1);
    EXPECT_EQ(rx.try_recv().value, 2);

    { auto gone = std::move(tx); }
    EXPECT_TRUE(signalled(w)) << "the last sender leaving signals: the receiver sees closed";
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Closed);
}

TEST(Channel, SendAllQueuesInOrderWithOneSignal) {
    auto wakeup = Wakeup::create();
    ASSERT_TRUE(wakeup) << wakeup.error().display();
    auto [tx, rx] = channel<int>();
    rx.set_wakeup(*wakeup);
    ASSERT_TRUE(tx.send_all({1, 2, 3}));
    EXPECT_TRUE(signalled(**wakeup));
    for (int expected : {1, 2, 3}) EXPECT_EQ(rx.try_recv().value, expected);
    EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);

    { auto dropped = std::move(rx); }
    EXPECT_FALSE(tx.send_all({4})) << "no receiver: refused like a single send";
}

TEST(Channel, NoSignalOnceTheReceiverIsGone) {
    auto wakeup = Wakeup::create();
    ASSERT_TRUE(wakeup) << wakeup.error().display();
    auto [tx, rx] = channel<int>();
    rx.set_wakeup(*wakeup);
    { auto dropped = std::move(rx); }
    EXPECT_FALSE(tx.send(1));
    // Once the receiver is dropped, a refused send leaves the wake-up silent.
    EXPECT_FALSE(signalled(**wakeup));
}

}  // namespace
}  // namespace pelbrook
