#include "core/src/channel.hpp"

#include <gtest/gtest.h>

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
        threads.emplace_back([s, sender = tx] {
            for (int i = 0; i < kEach; ++i) sender.send({s, i});
        });
    }
    { auto drop = std::move(tx); }
    std::vector<int> next(kSenders, 0);
    int received = 0;
    while (auto v = rx.recv()) {
        EXPECT_EQ(v->second, next[v->first]++);
        ++received;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(received, kSenders * kEach);
}

TEST(Channel, RecvForReportsEmptyThenValue) {
    auto [tx, rx] = channel<int>();
    EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1)).status, RecvStatus::Empty);
    std::thread later([sender = tx] { sender.send(7); });
    auto got = rx.recv_for(std::chrono::seconds(30));
    later.join();
    EXPECT_EQ(got.value, 7);
}

}  // namespace
}  // namespace pelbrook
