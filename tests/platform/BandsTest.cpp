/*
 * Checks how row counts are cut into bands and how bands are run on a queue. A table test compares
 * each split rule with the heights expected of it. The later tests hand bands to forEachBand or
 * applyBands and look at what the callbacks recorded: visits per row, bands running at once, the
 * thread used, and the effect of a stop function or an exception. Those records are read after the
 * call returns, so the tests rely on it waiting for its bands.
 */
#include "platform/dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// One table line: a split function, its two arguments and the heights it must give. For the height
// rule `count` holds the height of a band, not a number of bands.
struct SplitCase {
    const char* rule;
    Bands (*split)(std::size_t, std::size_t);
    std::size_t rows, count;
    std::vector<std::size_t> sizes;   // the bands' heights, in order
};

// Every split, whatever its rule, covers each row exactly once, in order, with no empty band.
TEST(DispatchBands, EachRuleSplitsAsStatedAndCoversEveryRowOnce) {
    // With 11 rows and a count of 4, floor takes a height of 2 and needs six bands, the last of 1
    // row. Remainder last keeps to four bands, so the last one takes 11 - 3 * 2 = 5 rows. Ceil
    // rounds the height up instead: 100 rows in 3 bands give 34, 34 and the 32 left over.
    const std::vector<SplitCase> cases = {
        {"ceil", ceilBands, 0, 4, {}},
        {"ceil", ceilBands, 1, 4, {1}},
        {"ceil", ceilBands, 5, 8, {1, 1, 1, 1, 1}},                       // three bands left out
        {"ceil", ceilBands, 8, 4, {2, 2, 2, 2}},
        {"ceil", ceilBands, 100, 3, {34, 34, 32}},
        {"ceil", ceilBands, 683, 8, {86, 86, 86, 86, 86, 86, 86, 81}},    // the last band 602 to 683
        {"ceil", ceilBands, 7, 0, {7}},                                   // no count: one band
        {"floor", floorBands, 0, 4, {}},
        {"floor", floorBands, 1, 1, {1}},
        {"floor", floorBands, 3, 8, {3}},                                 // fewer rows: one band of all
        {"floor", floorBands, 8, 4, {2, 2, 2, 2}},
        {"floor", floorBands, 10, 4, {2, 2, 2, 2, 2}},
        {"floor", floorBands, 11, 4, {2, 2, 2, 2, 2, 1}},                 // more bands than the count
        {"floor", floorBands, 5, 0, {5}},
        {"remainder last", remainderLastBands, 0, 4, {}},
        {"remainder last", remainderLastBands, 1, 4, {1}},
        {"remainder last", remainderLastBands, 3, 8, {1, 1, 1}},
        {"remainder last", remainderLastBands, 11, 4, {2, 2, 2, 5}},
        {"remainder last", remainderLastBands, 8, 1, {8}},
        {"remainder last", remainderLastBands, 7, 0, {7}},
        {"height", bandsOfHeight, 10, 3, {3, 3, 3, 1}},
        {"height", bandsOfHeight, 4, 0, {1, 1, 1, 1}},                    // height 0 counts as 1
        {"height", bandsOfHeight, 0, 3, {}},
    };
    for (const SplitCase& c : cases) {
        const Bands bands = c.split(c.rows, c.count);
        std::vector<std::size_t> sizes;
        // The end of the band before. Starting at 0 also makes the first band begin at row 0.
        std::size_t next = 0;
        for (const Band& b : bands) {
            EXPECT_EQ(b.begin, next) << c.rule << " " << c.rows << "/" << c.count << ": a gap or an overlap";
            EXPECT_GT(b.end, b.begin) << c.rule << " " << c.rows << "/" << c.count << ": an empty band";
            sizes.push_back(b.size());
            next = b.end;
        }
        // Catches a split that stops early. With 0 rows the loop does not run and 0 equals 0, so
        // an empty list of bands passes.
        EXPECT_EQ(next, c.rows) << c.rule << " " << c.rows << "/" << c.count << ": rows left out";
        EXPECT_EQ(sizes, c.sizes) << c.rule << " " << c.rows << "/" << c.count;
    }
}

// Runs the bands on `queue` and answers how often each row was handed out.
std::vector<int> rowVisits(Queue& queue, const Bands& bands, std::size_t rows) {
    // Atomic because a row handed out twice by mistake could be counted by two threads at once.
    std::vector<std::atomic<int>> visits(rows);
    forEachBand(queue, bands, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) visits[r].fetch_add(1);
    });
    std::vector<int> out;
    // Atomics cannot be copied, so the counts are read into plain ints that EXPECT_EQ can compare
    // and print.
    for (auto& v : visits) out.push_back(v.load());
    return out;
}

TEST(DispatchBands, ForEachBandRunsEveryRowOnceOnAnyQueue) {
    Queue small = Queue::withThreads(3);
    for (Queue* queue : {&small, &Queue::global(), &Queue::global(Priority::High)})
        for (std::size_t rows : {0u, 1u, 2u, 7u, 683u}) {
            EXPECT_EQ(rowVisits(*queue, ceilBands(rows, queue->workerCount()), rows), std::vector<int>(rows, 1))
                << rows << " rows over " << queue->workerCount();
            // 683 rows over 4 give a height of 170 and five bands, more than the three workers of
            // `small`, so a band has to wait its turn there.
            EXPECT_EQ(rowVisits(*queue, floorBands(rows, 4), rows), std::vector<int>(rows, 1)) << rows << " rows";
        }
}

// The splits give one band per worker and count on all of them running at once while the caller
// waits: with fewer at a time the split would take two rounds.
TEST(DispatchBands, EveryBandGetsAWorkerOfItsOwn) {
    constexpr std::size_t workers = 4;
    Queue queue = Queue::withThreads(workers);
    std::atomic<int> arrived{0}, met{0};
    forEachBand(queue, workers * 10, workers, [&](std::size_t, std::size_t) {
        arrived.fetch_add(1);
        // The deadline turns a pool that runs too few bands at once into a failed expectation
        // instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (arrived.load() < static_cast<int>(workers) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Asked again because the loop also ends at the deadline, with some bands still missing.
        if (arrived.load() >= static_cast<int>(workers)) met.fetch_add(1);
    });
    EXPECT_EQ(met.load(), static_cast<int>(workers));
}

TEST(DispatchBands, ASingleBandRunsOnTheCaller) {
    const auto self = std::this_thread::get_id();
    // A default id belongs to no running thread, so a callback that never ran fails the comparison
    // too.
    std::thread::id ran;
    forEachBand(Queue::global(Priority::High), Bands{{0, 5}},
                [&](std::size_t, std::size_t) { ran = std::this_thread::get_id(); });
    EXPECT_EQ(ran, self);
}

TEST(DispatchBands, NoBandStartsOnceStopAnswersTrue) {
    std::atomic<int> ran{0};
    int asked = 0;
    Queue queue = Queue::withThreads(2);
    // The first three questions are answered false and the fourth true, so exactly three of the
    // ten one-row bands may start.
    forEachBand(
        queue, bandsOfHeight(10, 1), [&](std::size_t, std::size_t) { ran.fetch_add(1); },
        [&] { return ++asked > 3; });
    EXPECT_EQ(ran.load(), 3);
    std::atomic<int> single{0};
    // A single band must ask the stop function as well before it runs.
    forEachBand(
        Queue::global(), Bands{{0, 1}}, [&](std::size_t, std::size_t) { single.fetch_add(1); }, [] { return true; });
    EXPECT_EQ(single.load(), 0);
}

TEST(DispatchBands, AFailingBandLetsTheOthersRunThenReachesTheCaller) {
    std::atomic<int> ran{0};
    EXPECT_THROW(forEachBand(Queue::global(), ceilBands(8, 8),
                             [&](std::size_t begin, std::size_t) {
                                 ran.fetch_add(1);
                                 // Eight rows in eight bands are one row each, so only the fourth
                                 // band begins at 3 and throws.
                                 if (begin == 3) throw std::runtime_error("band 3");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 8);
}

TEST(DispatchBands, ApplyBandsRunsEveryBand) {
    std::vector<std::atomic<int>> visits(11);
    // The bands are 0 to 2, 2 to 4, 4 to 6 and 6 to 11; the uneven last one must be run in full.
    applyBands(Queue::global(Priority::High), remainderLastBands(11, 4), [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) visits[r].fetch_add(1);
    });
    for (auto& v : visits) EXPECT_EQ(v.load(), 1);
}

} // namespace
