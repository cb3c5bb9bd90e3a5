/*
 * Checks which handlers a notification center calls, in which order, and what happens when
 * registrations change during a post. Handlers append to a list or raise a counter, and the tests
 * compare that record after posting. The first three tests run on one thread, where the sequence
 * is fixed; the last posts, registers and removes on separate threads, so it can only bound the
 * number of calls.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndSenderInRegistrationOrder) {
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> heard;
    // The tag is captured by value because the parameter is gone once record returns; heard is
    // captured by reference and outlives the posts.
    auto record = [&](std::string tag) { return [&heard, tag](const Notification& n) { heard.push_back(tag + ":" + n.name); }; };
    // A null sender matches posts from any sender, and an empty name matches every name.
    center.addObserver(&heard, "Changed", nullptr, record("any"));
    center.addObserver(&heard, "", nullptr, record("all"));
    center.addObserver(&heard, "Changed", &senderA, record("fromA"));
    center.addObserver(&heard, "Other", nullptr, record("other"));

    center.post("Changed", &senderA, platform::Value{{"Unit", 7}});
    center.post("Changed", &senderB);
    center.post("Other");
    // The post from senderA reaches three handlers, the one from senderB misses fromA, and Other
    // reaches two: 3 + 2 + 2 = 7 entries.
    EXPECT_EQ(heard, (std::vector<std::string>{"any:Changed", "all:Changed", "fromA:Changed", "any:Changed",
                                               "all:Changed", "all:Other", "other:Other"}));

    // The user info arrives as posted.
    int units = 0;
    center.addObserver(&units, "Changed", nullptr, [&](const Notification& n) { units = int(n.userInfo["Unit"].toInt()); });
    center.post("Changed", &senderA, platform::Value{{"Unit", 7}});
    EXPECT_EQ(units, 7);
}

TEST(NotificationCenter, RemovalByTokenObserverAndName) {
    NotificationCenter center;
    int one = 0, two = 0;
    int calls1 = 0, calls2a = 0, calls2b = 0;
    auto t = center.addObserver(&one, "A", nullptr, [&](const Notification&) { ++calls1; });
    center.addObserver(&two, "A", nullptr, [&](const Notification&) { ++calls2a; });
    center.addObserver(&two, "B", nullptr, [&](const Notification&) { ++calls2b; });

    center.removeObserver(t);
    // Two registrations belong to &two. Giving the name takes out the one for A and leaves B,
    // which then counts one call.
    center.removeObserver(&two, "A");
    center.post("A");
    center.post("B");
    EXPECT_EQ(calls1, 0);
    EXPECT_EQ(calls2a, 0);
    EXPECT_EQ(calls2b, 1);

    center.removeObserver(&two);
    center.post("B");
    EXPECT_EQ(calls2b, 1);
}

TEST(NotificationCenter, ChangesDuringAPostFromInsideAHandler) {
    NotificationCenter center;
    std::vector<std::string> heard;
    // Declared ahead of the handler, which captures them by reference and reads them during the
    // post, when both have been assigned.
    NotificationCenter::Token later = 0, self = 0;
    self = center.addObserver(&heard, "N", nullptr, [&](const Notification&) {
        heard.push_back("first");
        center.removeObserver(later); // a later observer of this very post
        center.removeObserver(self);  // and itself
        // The handler still uses its captures after removing itself, so the center must keep the
        // running callable alive until it returns.
        center.addObserver(&heard, "N", nullptr, [&](const Notification&) { heard.push_back("added"); });
    });
    later = center.addObserver(&heard, "N", nullptr, [&](const Notification&) { heard.push_back("removed"); });
    center.addObserver(&heard, "N", nullptr, [&](const Notification&) { heard.push_back("last"); });

    center.post("N");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "last"}));
    heard.clear();
    center.post("N");
    // The handler added during the first post waits for this one, and runs after "last" because it
    // was registered later.
    EXPECT_EQ(heard, (std::vector<std::string>{"last", "added"}));
}

TEST(NotificationCenter, RemovalFromAnotherThreadWhilePosting) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    auto token = center.addObserver(nullptr, "Tick", nullptr, [&](const Notification&) { ++calls; });
    // Churn registrations alongside, so that the list changes under the posts.
    std::thread churn([&] {
        int me = 0;
        while (!stop) {
            auto t = center.addObserver(&me, "Tick", nullptr, [](const Notification&) {});
            center.removeObserver(t);
        }
    });
    std::thread poster([&] {
        while (!stop) center.post("Tick");
    });
    while (calls < 1000) std::this_thread::yield();
    center.removeObserver(token);
    int atRemoval = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Both loops end on this flag, so it has to be set before the joins.
    stop = true;
    poster.join();
    churn.join();
    // At most the one call that had already begun on the posting thread.
    EXPECT_LE(calls.load(), atRemoval + 1);
}
