#pragma once
// Small units and helpers shared by the engine tests.
#include "engine/Plexa.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

using namespace plexa;

inline PXRef num(long long i) { return PXValue::integer(i); }
inline long long toInt(const PXRef& v) {
    auto p = as<PXValue>(v);
    return p ? p->value().toInt(-1) : -1;
}

// Runs the main thread's queue until `done` or the time-out (a hang fails instead of blocking).
inline bool runUntil(const std::function<bool()>& done, int ms = 5000) {
    return platform::RunLoop::runUntil(done, std::chrono::milliseconds(ms));
}

// A gate worker steps wait on until the test opens it.
class Gate {
public:
    void open() { { std::lock_guard<std::mutex> g(m_); open_ = true; } cv_.notify_all(); }
    void wait() { std::unique_lock<std::mutex> g(m_); cv_.wait(g, [&] { return open_; }); }
private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// What a step of EchoUnit does beyond echoing; set by a test, read by every copy.
struct EchoHooks {
    std::function<void(PXUnitProcess& unit, long long item)> onProcess;
};
inline EchoHooks& hooks() { static EchoHooks h; return h; }

// Input "In" (consumable, any value), property "Factor" (number), output "Out": writes In × Factor
// (Factor 1 when unset). An item of -1 raises.
class EchoUnit : public PXUnitProcess {
    PX_DECLARE_UNIT_CLASS(EchoUnit, "EchoUnit", PXUnitProcess, "Plexa")
public:
    EchoUnit() {
        setInputs({PXOutlet::outlet(PXOutlet::ConsumableInput, "In", PXClass::NSObject())});
        setProperties({PXOutlet::outlet(PXOutlet::Property, "Factor", PXClass::NSNumber())});
        setOutputs({PXOutlet::outlet(PXOutlet::Output, "Out", PXClass::NSNumber())});
    }
    bool process() override {
        long long item = toInt(inputValueForKey("In"));
        if (hooks().onProcess) hooks().onProcess(*this, item);
        if (item == -1) throw PXException("UnitProcessException", "item -1 raises");
        long long f = toInt(propertyValueForKey("Factor"));
        setOutputValueForKey(num(item * (f > 0 ? f : 1)), "Out");
        return true;
    }
    void unitWillStart() override { ++willStart; }
    void unitDidStop() override { ++didStop; }
    static inline std::atomic<int> willStart{0}, didStop{0};
};

// Collects an output's values on the main thread.
struct Collector {
    std::mutex m;
    std::vector<long long> values;
    std::atomic<int> offMain{0};
    void attach(const std::shared_ptr<PXOutlet>& out) {
        out->setTarget(this, [this](const PXRef& v) {
            if (!platform::MainThread::isMainThread()) ++offMain;
            std::lock_guard<std::mutex> g(m);
            values.push_back(toInt(v));
        });
    }
    std::size_t size() { std::lock_guard<std::mutex> g(m); return values.size(); }
    std::vector<long long> snapshot() { std::lock_guard<std::mutex> g(m); return values; }
};

// A Fifo pipeline feeding `unit`'s input "In".
inline std::shared_ptr<PXPipeline> feed(PXUnit& unit, const PXClass& type = PXClass::NSObject()) {
    auto p = PXPipeline::pipeline(PXPipeline::Fifo, type);
    p->setOutput(unit.inputForKey("In"));
    return p;
}

// Counts "UnitProcessManagerDidStopNotification" posts of one manager.
struct StopWatcher {
    std::atomic<int> count{0};
    platform::NotificationCenter::Token token;
    explicit StopWatcher(const void* manager) {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            this, "UnitProcessManagerDidStopNotification", manager, [this](const platform::Notification&) { ++count; });
    }
    ~StopWatcher() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
};

} // namespace enginetest
