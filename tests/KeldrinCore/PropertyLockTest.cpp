#include "KeldrinCore/PropertyLock.h"
#include "KeldrinCore/UnfairLock.h"
#include "KeldrinCore/WeakSendableWrapper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace talvora::keldrin {
namespace {

struct Plain {
    std::string name;
};
struct Wrapped {
    PropertyLock<std::string> name;
};

TEST(PropertyLockTest, EncodesExactlyLikeThePlainValue) {
    nlohmann::ordered_json plain = {{"name", "tiny"}};
    Wrapped wrapped{PropertyLock<std::string>("tiny")};
    nlohmann::ordered_json encoded = {{"name", wrapped.name}};
    EXPECT_EQ(encoded.dump(), plain.dump());
    PropertyLock<std::string> decoded;
    from_json(encoded["name"], decoded);
    EXPECT_EQ(decoded.get(), "tiny");
}

TEST(PropertyLockTest, ModificationWritesBackEvenWhenTheBodyThrows) {
    PropertyLock<int> value(1);
    value.modify([](int& v) { v += 4; });
    EXPECT_EQ(value.get(), 5);
    EXPECT_THROW(value.modify([](int& v) {
        v = 9;
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(value.get(), 9);
    PropertyLock<int> copy = value;
    copy.set(2);
    EXPECT_EQ(value.get(), 9);
}

TEST(PropertyLockTest, ConcurrentWritesAndReadsSeeWholeValues) {
    PropertyLock<std::string> text(std::string(64, 'a'));
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) text.set(std::string(64, i % 2 ? 'b' : 'a'));
    });
    for (int i = 0; i < 2000; ++i) {
        std::string seen = text.get();
        EXPECT_TRUE(seen == std::string(64, 'a') || seen == std::string(64, 'b'));
    }
    writer.join();
}

TEST(UnfairLockTest, AFailingBodyLeavesTheLockFree) {
    UnfairLock lock;
    EXPECT_THROW(lock.withLock([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(lock.withLock([] { return 3; }), 3);
}

TEST(WeakSendableWrapperTest, ReadsEmptyOnceTheReferentIsGone) {
    auto object = std::make_shared<int>(4);
    WeakSendableWrapper<int> wrapper(object);
    EXPECT_EQ(*wrapper.value(), 4);
    object.reset();
    EXPECT_EQ(wrapper.value(), nullptr);
}

} // namespace
} // namespace talvora::keldrin
