#pragma once
// PXPipeline: a typed, locked queue of values between an output outlet (its input end) and an
// input outlet (its output end). Modes: 1 Fifo, 2 Single (the writer waits until the value has
// been read), 3 Last only, 4 keep-last. Pipelines are owned by the outlets that list them (and by
// whoever feeds them); their ends are weak, so a destroyed outlet is simply detached.
#include "engine/PXObject.h"
#include "platform/foundation/KeyedArchive.h"
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plexa {

class PXOutlet;

class PXPipeline : public PXObject, public platform::Coding {
    PX_SHARED_FROM_THIS(PXPipeline)
public:
    enum Mode : unsigned { Fifo = 1, Single = 2, LastOnly = 3, KeepLast = 4 };

    static std::shared_ptr<PXPipeline> pipeline() { return std::make_shared<PXPipeline>(); }
    static std::shared_ptr<PXPipeline> pipeline(unsigned mode, const PXClass& dataType);
    PXPipeline();
    ~PXPipeline() override;
    PXPipeline(const PXPipeline&) = delete;
    PXPipeline& operator=(const PXPipeline&) = delete;

    // Set before the first write / before connecting (the outlets test the data type).
    unsigned mode() const { return mode_; }
    void setMode(unsigned m) { mode_ = m; }
    const PXClass* dataType() const { return dataType_; }
    void setDataType(const PXClass* c) { dataType_ = c; }
    void setDataType(const PXClass& c) { dataType_ = &c; }

    // The producing end: an output outlet (mode 4) or nullptr. Other modes are refused (logged).
    std::shared_ptr<PXOutlet> input() const;
    void setInput(const std::shared_ptr<PXOutlet>& o);
    // The consuming end: an input outlet (mode 1 or 2) or nullptr.
    std::shared_ptr<PXOutlet> output() const;
    void setOutput(const std::shared_ptr<PXOutlet>& o);

    // Writes one value and wakes the consumer. A Single-mode write returns once the value has been
    // read or the pipeline reset. Answers false (and logs "bad data type") for a refused value.
    bool setValue(const PXRef& v);
    // Takes one value out by mode (keep-last leaves it in place); nullptr when empty.
    PXRef value();

    std::shared_ptr<PXPipeline> copy() const;   // same mode, data type and number; no values or ends
    bool isEqualToPipeline(const PXPipeline& other) const;
    std::string description() const override;

    std::string archiveClassName() const override { return "PXPipeline"; }
    std::vector<std::string> archiveClassChain() const override;
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;
    static const PXClass& staticClass();
    const PXClass& objectClass() const override { return staticClass(); }

    // ---- Engine-internal ----
    std::uint64_t archiveUUID() const { return archiveUUID_; }
    void setArchiveUUID(std::uint64_t n) { archiveUUID_ = n; }
    // Puts a value back (front of a Fifo); the consumer is not told.
    void restoreValue(const PXRef& v);
    // Queued values, plus one when the consumer holds a value it took from this pipeline.
    std::size_t count() const;
    // Releases a waiting Single-mode writer and empties the queue.
    void reset();

private:
    // A ring buffer: no allocation per value once it has grown to the working depth.
    void pushBack(const PXRef& v);
    void pushFront(const PXRef& v);
    PXRef popFront();
    PXRef popBackAndClear();
    void clearData();
    std::vector<PXRef> snapshot() const;
    // Moves one end to `o`: detaches from the old outlet, attaches to the new one.
    void connect(std::weak_ptr<PXOutlet>& end, const std::shared_ptr<PXOutlet>& o);

    std::uint64_t archiveUUID_ = 0;
    unsigned mode_ = Fifo;
    const PXClass* dataType_;
    mutable std::mutex dataLock_;
    std::vector<PXRef> ring_;            // guarded by dataLock_
    std::size_t head_ = 0, size_ = 0;    // guarded by dataLock_
    std::mutex lastAndWaitConditionLock_;
    std::condition_variable lastAndWaitCondition_;
    bool lastAndWaitConditionSynchro_ = true; // guarded by lastAndWaitConditionLock_
    mutable std::mutex endsLock_;
    std::weak_ptr<PXOutlet> input_, output_;
    [[no_unique_address]] PXMonitorLevel pxMonitorLevel_{this};
};

} // namespace plexa
