#include "foundation/Signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvora {
namespace {

TEST(SignalTest, SlotsRunInConnectionOrderWithTheArguments) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> calls;
    auto a =
        signal.connect([&](int n, const std::string& s) { calls.push_back(std::string("a").append(std::to_string(n)).append(s)); });
    auto b =
        signal.connect([&](int n, const std::string& s) { calls.push_back(std::string("b").append(std::to_string(n)).append(s)); });
    auto c =
        signal.connect([&](int n, const std::string& s) { calls.push_back(std::string("c").append(std::to_string(n)).append(s)); });
    signal.emit(1, "x");
    EXPECT_EQ(calls, (std::vector<std::string>{"a1x", "b1x", "c1x"}));
    EXPECT_EQ(signal.connectionCount(), 3u);
}

TEST(SignalTest, DestroyingOrDisconnectingTheConnectionStopsDelivery) {
    Signal<> signal;
    int first = 0, second = 0, third = 0;
    auto keep = signal.connect([&] { ++first; });
    {
        auto scoped = signal.connect([&] { ++second; });
        signal.emit();
    }
    auto explicitOne = signal.connect([&] { ++third; });
    explicitOne.disconnect();
    EXPECT_FALSE(explicitOne.connected());
    explicitOne.disconnect(); // twice is harmless
    signal.emit();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(SignalTest, MovingAConnectionKeepsOneSubscriptionAndAssignmentDropsTheOldOne) {
    Signal<> signal;
    int a = 0, b = 0;
    Connection outer;
    {
        auto inner = signal.connect([&] { ++a; });
        outer = std::move(inner);
        EXPECT_FALSE(inner.connected());
    }
    signal.emit();
    EXPECT_EQ(a, 1);

    outer = signal.connect([&] { ++b; }); // the first subscription ends here
    signal.emit();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(SignalTest, ReleasedConnectionLastsAsLongAsTheSignal) {
    Signal<> signal;
    int calls = 0;
    {
        auto connection = signal.connect([&] { ++calls; });
        connection.release();
        EXPECT_FALSE(connection.connected());
    }
    signal.emit();
    EXPECT_EQ(calls, 1);
}

TEST(SignalTest, ConnectionMayOutliveItsSignal) {
    Connection connection;
    {
        Signal<> signal;
        connection = signal.connect([] {});
    }
    EXPECT_TRUE(connection.connected());
    connection.disconnect(); // must not touch the destroyed signal
    EXPECT_FALSE(connection.connected());
}

TEST(SignalTest, SlotsMayDisconnectDuringEmit) {
    Signal<> signal;
    std::string calls;
    Connection self, later;
    auto first = signal.connect([&] { calls += "1"; });
    self = signal.connect([&] {
        calls += "S";
        self.disconnect();
        later.disconnect(); // a slot further down the list
    });
    later = signal.connect([&] { calls += "L"; });
    auto last = signal.connect([&] { calls += "2"; });
    signal.emit();
    signal.emit();
    EXPECT_EQ(calls, "1S212");
    EXPECT_EQ(signal.connectionCount(), 2u);
}

TEST(SignalTest, ASlotConnectedDuringEmitRunsFromTheNextEmit) {
    Signal<> signal;
    int added = 0;
    std::optional<Connection> extra;
    auto connection = signal.connect([&] {
        if (!extra) extra = signal.connect([&] { ++added; });
    });
    signal.emit();
    EXPECT_EQ(added, 0);
    signal.emit();
    EXPECT_EQ(added, 1);
}

TEST(SignalTest, EmitConnectAndDisconnectFromManyThreads) {
    Signal<int> signal;
    std::atomic<long> sum{0};
    auto steady = signal.connect([&](int n) { sum += n; });
    std::atomic<bool> running{true};
    std::thread churn([&] {
        // Subscriptions come and go while others emit.
        while (running) {
            auto temporary = signal.connect([](int) {});
            auto another = signal.connect([](int) {});
            temporary.disconnect();
        }
    });
    constexpr int kThreads = 4;
    constexpr int kEmits = 5000;
    std::vector<std::thread> emitters;
    for (int t = 0; t < kThreads; ++t)
        emitters.emplace_back([&] {
            for (int i = 0; i < kEmits; ++i) signal.emit(1);
        });
    for (auto& t : emitters) t.join();
    running = false;
    churn.join();
    EXPECT_EQ(sum.load(), kThreads * kEmits);
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(PublishedTest, FiresOnEverySetIncludingUnchangedValues) {
    Published<std::string> language("en");
    std::vector<std::string> seen;
    auto connection = language.observe([&](const std::string& v) { seen.push_back(v); });
    language.set("de");
    language.set("de");
    language.setSilently("fr");
    EXPECT_EQ(language.get(), "fr");
    EXPECT_EQ(language(), "fr");
    language.set("fr");
    EXPECT_EQ(seen, (std::vector<std::string>{"de", "de", "fr"}));
}

TEST(PublishedTest, ObserveCanFireOnceAtOnceWithTheCurrentValue) {
    Published<int> level(3);
    std::vector<int> now, later;
    auto a = level.observe([&](const int& v) { now.push_back(v); }, /*fireNow=*/true);
    auto b = level.observe([&](const int& v) { later.push_back(v); });
    EXPECT_EQ(now, std::vector<int>{3});
    EXPECT_TRUE(later.empty());
    level.set(4);
    a.disconnect();
    level.set(5);
    EXPECT_EQ(now, (std::vector<int>{3, 4}));
    EXPECT_EQ(later, (std::vector<int>{4, 5}));
}

TEST(PublishedTest, ObserverSeesTheNewValueThroughGet) {
    Published<int> value(0);
    int seenThroughGet = -1;
    auto c = value.observe([&](const int&) { seenThroughGet = value.get(); });
    value.set(9);
    EXPECT_EQ(seenThroughGet, 9);
}

} // namespace
} // namespace talvora
