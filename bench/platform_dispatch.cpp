// Overhead of the dispatch layer: apply over tiny indices (a row-band split costs this per pass)
// and a group of async tasks waited for from the calling thread.
#include "platform/dispatch/Dispatch.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

using namespace platform::dispatch;

static void BM_ApplyTinyTasks(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const auto priority = state.range(1) ? Priority::High : Priority::Default;
    std::vector<std::size_t> out(n); // one slot per index: measures the split, not cache-line fights
    for (auto _ : state) {
        Queue::global(priority).apply(n, [&](std::size_t i) { out[i] += i; });
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(out.data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_ApplyTinyTasks)->ArgNames({"n", "high"})->ArgsProduct({{8, 64, 1024}, {0, 1}})->UseRealTime();

static void BM_GroupAsyncWait(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::atomic<int> ran{0};
    for (auto _ : state) {
        Group g;
        for (int i = 0; i < n; ++i) g.async(Queue::global(), [&] { ran.fetch_add(1, std::memory_order_relaxed); });
        g.wait();
    }
    benchmark::DoNotOptimize(ran.load());
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GroupAsyncWait)->Arg(1000)->UseRealTime();

// The same from inside a task: the waiting worker helps run the group.
static void BM_GroupAsyncWaitFromTask(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    std::atomic<int> ran{0};
    for (auto _ : state) {
        Group outer;
        outer.async(Queue::global(), [&] {
            Group g;
            for (int i = 0; i < n; ++i) g.async(Queue::global(), [&] { ran.fetch_add(1, std::memory_order_relaxed); });
            g.wait();
        });
        outer.wait();
    }
    benchmark::DoNotOptimize(ran.load());
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GroupAsyncWaitFromTask)->Arg(1000)->UseRealTime();

BENCHMARK_MAIN();
