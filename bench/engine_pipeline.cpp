// Values per second through a Fifo pipeline into a unit in thread mode 1 and 2, with and without a
// target on the main thread: the engine's overhead per job (compare it with merging one 256 × 256
// tile, which takes milliseconds); and the cost of making engine objects.
#include "engine/Plexa.h"
#include "platform/foundation/RunLoop.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

using namespace plexa;

namespace {

std::atomic<long> processed{0};

// Passes its input on; counts steps.
class PassUnit : public PXUnitProcess {
    PX_DECLARE_UNIT_CLASS(PassUnit, "BenchPassUnit", PXUnitProcess, "Plexa")
public:
    PassUnit() {
        setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSDictionary())});
        setOutputs({PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSDictionary())});
    }
    bool process() override {
        setOutputValueForKey(inputValueForKey("In"), "Out");
        ++processed;
        return true;
    }
};

struct Run {
    std::shared_ptr<PXUnitProcessManager> manager = PXUnitProcessManager::processManager();
    std::shared_ptr<PassUnit> unit = PXUnit::unit<PassUnit>();
    std::shared_ptr<PXPipeline> pipe = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSDictionary());
    std::atomic<long> delivered{0};

    Run(unsigned mode, bool target, unsigned copies) {
        unit->setThreadMode(mode);
        unit->setCloneCount(copies);
        if (target) unit->outputForKey("Out")->setTarget(this, [this](const PXRef&) { ++delivered; });
        manager->addUnitProcess(unit);
        manager->execute();
        pipe->setOutput(unit->inputForKey("In"));
    }
    ~Run() {
        manager->stop();
        platform::RunLoop::runUntil([&] { return !manager->isExecuting(); }, std::chrono::seconds(10));
    }
    void wait(long until) {
        platform::RunLoop::runUntil([&] { return processed.load() >= until; }, std::chrono::seconds(30));
    }
};

// A job like the merge run's: a small dictionary.
PXRef job(int i) {
    return PXDictionary::make({{"Title", PXValue::string("0001x0001")}, {"ImageIndex", PXValue::integer(i)}});
}

// All jobs written at once, as the merge run feeds its tiles.
void BM_Batch(benchmark::State& state, unsigned mode, bool target) {
    const int n = static_cast<int>(state.range(0));
    Run run(mode, target, 4);
    std::vector<PXRef> jobs;
    for (int i = 0; i < n; ++i) jobs.push_back(job(i));
    for (auto _ : state) {
        long until = processed.load() + n;
        for (auto& j : jobs) run.pipe->setValue(j);
        run.wait(until);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// One job at a time, each waited for: the latency of a job when the producer is slower than the
// unit (every job then starts a new operation and its loop thread).
void BM_OneAtATime(benchmark::State& state, unsigned mode, bool target) {
    Run run(mode, target, 4);
    PXRef j = job(0);
    for (auto _ : state) {
        long until = processed.load() + 1;
        run.pipe->setValue(j);
        run.wait(until);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PipelineWriteRead(benchmark::State& state) {
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, PXClass::NSDictionary());
    PXRef j = job(0);
    for (auto _ : state) {
        p->setValue(j);
        benchmark::DoNotOptimize(p->value());
    }
    state.SetItemsProcessed(state.iterations());
}

// Making and dropping engine objects: a number, and a unit with its two outlets (three class levels
// each). With the object monitor off every construction pays one flag test per class level.
void BM_MakeNumber(benchmark::State& state) {
    long long i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(PXValue::integer(++i));
    state.SetItemsProcessed(state.iterations());
}

void BM_MakeUnit(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(PXUnit::unit<PassUnit>());
    state.SetItemsProcessed(state.iterations());
}

// The same with the monitor on, surveying a class none of these objects has: each level then asks
// the object's class and looks through the survey list.
void BM_MakeUnitMonitoringOthers(benchmark::State& state) {
    PXObject::monitorObjects({"NoSuchClass"});
    for (auto _ : state) benchmark::DoNotOptimize(PXUnit::unit<PassUnit>());
    PXObject::stopMonitoring();
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_MakeNumber);
BENCHMARK(BM_MakeUnit);
BENCHMARK(BM_MakeUnitMonitoringOthers);
BENCHMARK(BM_PipelineWriteRead);
BENCHMARK_CAPTURE(BM_Batch, mode1_noTarget, 1u, false)->Arg(1000)->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, mode1_mainTarget, 1u, true)->Arg(1000)->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, mode2_noTarget, 2u, false)->Arg(1000)->UseRealTime();
BENCHMARK_CAPTURE(BM_Batch, mode2_mainTarget, 2u, true)->Arg(1000)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneAtATime, mode1_noTarget, 1u, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneAtATime, mode1_mainTarget, 1u, true)->UseRealTime();
BENCHMARK_CAPTURE(BM_OneAtATime, mode2_mainTarget, 2u, true)->UseRealTime();

int main(int argc, char** argv) {
    platform::MainThread::markCurrentThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
