#include "platform/foundation/LifeToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using platform::LifeToken;

namespace {

TEST(LifeToken, WatchersOutliveTheOwnerAndThenAnswerFalse) {
    EXPECT_FALSE(LifeToken::Watcher().alive());
    std::optional<LifeToken> owner(std::in_place);
    const LifeToken::Watcher watcher = owner->watcher();
    const LifeToken::Watcher copy = watcher;
    EXPECT_TRUE(watcher.alive());
    EXPECT_TRUE(copy);
    owner.reset();
    EXPECT_FALSE(watcher.alive());
    EXPECT_FALSE(copy);

    LifeToken early;
    const auto w = early.watcher();
    early.end();
    EXPECT_FALSE(early.alive());
    EXPECT_FALSE(w.alive());
}

// Watchers on other threads see the end without a data race (run under ThreadSanitizer too), and
// what the owner wrote before ending is visible to a watcher that saw the end.
TEST(LifeToken, AnEndIsSeenOnEveryThread) {
    for (int round = 0; round < 20; ++round) {
        auto owner = std::make_unique<LifeToken>();
        int lastWords = 0;
        std::atomic<int> saw{0};
        std::vector<std::thread> watchers;
        for (int t = 0; t < 4; ++t)
            watchers.emplace_back([w = owner->watcher(), &saw, &lastWords] {
                while (w.alive()) std::this_thread::yield();
                if (lastWords == 42) saw.fetch_add(1);
            });
        lastWords = 42;
        owner.reset();
        for (auto& t : watchers) t.join();
        EXPECT_EQ(saw.load(), 4);
    }
}

} // namespace
