/*
 * Carries values from an output outlet to an input outlet through a growing ring buffer; the mode
 * decides how many values queue up and whether the writer blocks. setValue checks the class,
 * stores the value and tells the consumer through dataOnPipeline; value() takes it out and
 * restoreValue() puts it back. endsLock_ covers the weak links to both outlets, dataLock_ the
 * ring, and lastAndWaitConditionLock_ the flag a Single writer waits on. Where the last two are
 * held together, the condition's lock is taken first, and new code must keep that order.
 */
#include "engine/PXPipeline.h"
#include "engine/PXDebug.h"
#include "engine/PXOutlet.h"
#include "engine/PXUnarchiveManager.h"
#include "platform/foundation/Log.h"

namespace plexa {

const PXClass& PXPipeline::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXPipeline", nullptr, [] { return std::make_shared<PXPipeline>(); });
    return c;
}
[[maybe_unused]] static const PXClass& registeredPipeline = PXPipeline::staticClass();

PXPipeline::PXPipeline() : dataType_(&PXClass::NSObject()) {}

std::shared_ptr<PXPipeline> PXPipeline::pipeline(unsigned mode, const PXClass& dataType) {
    auto p = pipeline();
    p->setMode(mode);
    p->setDataType(dataType);
    return p;
}

PXPipeline::~PXPipeline() {
    // Gives each value still queued the monitorRelease that matches its monitorRetain; plain
    // destruction of the vector would skip it.
    clearData();
    input_.reset();
    output_.reset();
    deallocControl("PXPipeline", {{"input", !input_.expired()}, {"output", !output_.expired()}});
}

// ---- ring buffer (dataLock_ held) ----
void PXPipeline::pushBack(const PXRef& v) {
    if (size_ == ring_.size()) {
        std::vector<PXRef> bigger(ring_.empty() ? 8 : ring_.size() * 2);
        // Unrolls the ring so that the oldest value lands in slot 0. Example: 8 full slots with
        // head_ 3 move slot 3 to 0 and slot 2 to 7, then head_ becomes 0 and the new value goes
        // into slot 8 of 16.
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        ring_.swap(bigger);
        head_ = 0;
    }
    ring_[(head_ + size_) % ring_.size()] = v;
    ++size_;
    monitorRetain(v.get());
}
void PXPipeline::pushFront(const PXRef& v) {
    if (size_ == ring_.size()) pushBack(nullptr), --size_; // grow, keeping the order
    // Steps back one slot, adding the ring size first so that head_ 0 wraps to the end. Example:
    // after growing from 8 to 16 slots head_ is 0, and (0 + 16 - 1) % 16 puts the value in slot
    // 15.
    head_ = (head_ + ring_.size() - 1) % ring_.size();
    ring_[head_] = v;
    ++size_;
    monitorRetain(v.get());
}
PXRef PXPipeline::popFront() {
    if (!size_) return nullptr;
    PXRef v = std::move(ring_[head_]);
    head_ = (head_ + 1) % ring_.size();
    --size_;
    monitorRelease(v.get());
    return v;
}
PXRef PXPipeline::popBackAndClear() {
    if (!size_) return nullptr;
    // Takes the newest value and drops the older ones. Moving it out leaves its slot empty, so
    // clearData does not release the same value a second time.
    PXRef v = std::move(ring_[(head_ + size_ - 1) % ring_.size()]);
    monitorRelease(v.get());
    clearData();
    return v;
}
void PXPipeline::clearData() {
    for (std::size_t i = 0; i < size_; ++i) {
        auto& slot = ring_[(head_ + i) % ring_.size()];
        monitorRelease(slot.get());
        slot.reset();
    }
    head_ = size_ = 0;
}
std::vector<PXRef> PXPipeline::snapshot() const {
    // Copies the references under the lock, so description() can format the values without holding
    // up writers and readers.
    std::lock_guard<std::mutex> g(dataLock_);
    std::vector<PXRef> out;
    for (std::size_t i = 0; i < size_; ++i) out.push_back(ring_[(head_ + i) % ring_.size()]);
    return out;
}

std::shared_ptr<PXOutlet> PXPipeline::input() const {
    std::lock_guard<std::mutex> g(endsLock_);
    return input_.lock();
}
std::shared_ptr<PXOutlet> PXPipeline::output() const {
    std::lock_guard<std::mutex> g(endsLock_);
    return output_.lock();
}

void PXPipeline::connect(std::weak_ptr<PXOutlet>& end, const std::shared_ptr<PXOutlet>& o) {
    auto self = shared_from_this();
    std::shared_ptr<PXOutlet> old;
    {
        // Only the swap happens under endsLock_. The outlets are called after it is released,
        // because one that asked for input() or output() during the call would lock the same
        // non-recursive mutex again.
        std::lock_guard<std::mutex> g(endsLock_);
        old = end.lock();
        end = o;
    }
    if (old) old->removePipeline(self);
    if (o) o->addPipeline(self); // the outlet may still refuse by data type (it logs)
}

void PXPipeline::setInput(const std::shared_ptr<PXOutlet>& o) {
    // A null outlet passes the test and disconnects this end. The mode is asked through the
    // virtual method, so an exported outlet is judged by its inner one.
    if (o && o->mode() != PXOutlet::Output) {
        platform::log("Pipeline connection refused. You must connect an output connection on pipeline input.");
        return;
    }
    connect(input_, o);
}

void PXPipeline::setOutput(const std::shared_ptr<PXOutlet>& o) {
    if (o && o->mode() != PXOutlet::ConsumableInput && o->mode() != PXOutlet::DurableInput) {
        platform::log("Pipeline connection refused. You must connect an input connection on pipeline output.");
        return;
    }
    connect(output_, o);
}

bool PXPipeline::setValue(const PXRef& v) {
    if (!v || !acceptsClass(dataType_, v->objectClass())) {
        platform::log("bad data type");
        return false;
    }
    std::shared_ptr<PXOutlet> consumer = output();
    switch (mode_) {
    case Fifo: {
        std::lock_guard<std::mutex> g(dataLock_);
        pushBack(v);
        break;
    }
    case Single: {
        std::unique_lock<std::mutex> c(lastAndWaitConditionLock_);
        // Lowered before the consumer hears of the value: a reader that takes it before the wait
        // below begins leaves the flag true, and the wait returns at once.
        lastAndWaitConditionSynchro_ = false;
        platform::log("SINGLE_MODE 1");
        {
            std::lock_guard<std::mutex> g(dataLock_);
            clearData();
            pushBack(v);
        }
        // Tell the consumer before waiting (with the condition's lock released, since the reader
        // takes it to end the wait); a consumer that reads only when told would never end it.
        c.unlock();
        if (consumer) consumer->dataOnPipeline(*this);
        c.lock();
        // value() and reset() raise the flag. The predicate also keeps the writer asleep on
        // spurious wake-ups and on the notification from restoreValue(), which comes with the flag
        // lowered.
        lastAndWaitCondition_.wait(c, [this] { return lastAndWaitConditionSynchro_; });
        platform::log("SINGLE_MODE 2");
        return true;
    }
    case LastOnly:
    // Both modes store alike, keeping one value at most; they differ in value(), where LastOnly
    // removes it and KeepLast leaves it.
    case KeepLast: {
        std::lock_guard<std::mutex> g(dataLock_);
        clearData();
        pushBack(v);
        break;
    }
    default: break;
    }
    // dataLock_ is already released here, so a consumer that reads at once from this call can take
    // it in value().
    if (consumer) consumer->dataOnPipeline(*this);
    return true;
}

PXRef PXPipeline::value() {
    switch (mode_) {
    case Fifo: {
        std::lock_guard<std::mutex> g(dataLock_);
        return popFront();
    }
    case Single: {
        PXRef v;
        {
            // dataLock_ is released before the condition's lock is taken. Nesting them this way
            // round would reverse the order used in setValue() and restoreValue() and could
            // deadlock.
            std::lock_guard<std::mutex> g(dataLock_);
            v = popFront();
        }
        std::lock_guard<std::mutex> c(lastAndWaitConditionLock_);
        lastAndWaitConditionSynchro_ = true;
        lastAndWaitCondition_.notify_all();
        return v;
    }
    case LastOnly: {
        std::lock_guard<std::mutex> g(dataLock_);
        return popBackAndClear();
    }
    case KeepLast: {
        std::lock_guard<std::mutex> g(dataLock_);
        // The value stays in the ring, so repeated reads answer the same one until it is replaced
        // or reset.
        return size_ ? ring_[(head_ + size_ - 1) % ring_.size()] : nullptr;
    }
    default: return nullptr;
    }
}

void PXPipeline::restoreValue(const PXRef& v) {
    if (!v) return;
    switch (mode_) {
    case Fifo: {
        std::lock_guard<std::mutex> g(dataLock_);
        // Goes back to the front to keep the order: with 1, 2, 3 queued, reading 1 and restoring
        // it gives 1, 2, 3 again.
        pushFront(v);
        break;
    }
    case Single: {
        std::lock_guard<std::mutex> c(lastAndWaitConditionLock_);
        {
            std::lock_guard<std::mutex> g(dataLock_);
            clearData();
            pushBack(v);
        }
        // The value counts as unread again, so a writer that has not yet woken from setValue()
        // goes on waiting for the next read.
        lastAndWaitConditionSynchro_ = false;
        lastAndWaitCondition_.notify_all();
        break;
    }
    case LastOnly:
    case KeepLast: {
        std::lock_guard<std::mutex> g(dataLock_);
        clearData();
        pushBack(v);
        break;
    }
    default: break;
    }
}

std::size_t PXPipeline::count() const {
    auto consumer = output();
    std::lock_guard<std::mutex> g(dataLock_);
    // A value the consumer took from this pipeline and still holds counts as being in it: two
    // queued and one held give 3.
    return size_ + (consumer && consumer->valueIsStored() == this ? 1 : 0);
}

void PXPipeline::reset() {
    {
        std::lock_guard<std::mutex> c(lastAndWaitConditionLock_);
        // Frees a writer blocked in Single mode; a flag that is already true means none has to be
        // woken.
        if (!lastAndWaitConditionSynchro_) {
            lastAndWaitConditionSynchro_ = true;
            lastAndWaitCondition_.notify_all();
        }
    }
    std::lock_guard<std::mutex> g(dataLock_);
    clearData();
}

std::shared_ptr<PXPipeline> PXPipeline::copy() const {
    // The copy starts empty and unconnected; only the type, mode and archive number carry over.
    auto c = pipeline();
    c->setDataType(dataType_);
    c->setMode(mode_);
    c->setArchiveUUID(archiveUUID_);
    return c;
}

bool PXPipeline::isEqualToPipeline(const PXPipeline& other) const {
    // Data types are compared by pointer, and queued values and connected outlets play no part.
    return mode_ == other.mode_ && dataType_ == other.dataType_;
}

std::string PXPipeline::description() const {
    std::string s = "{\n    \"data type\" = " + (dataType_ ? dataType_->name() : std::string("nil")) + ";";
    if (auto i = input()) s += "\n    \"input name\" = \"" + i->name() + "\";";
    if (auto o = output()) s += "\n    \"output name\" = \"" + o->name() + "\";";
    s += "\n    data = (";
    auto items = snapshot();
    for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + describe(items[i]);
    s += ");";
    if (mode_ == Single) {
        bool waiting;
        {
            std::lock_guard<std::mutex> c(const_cast<std::mutex&>(lastAndWaitConditionLock_));
            // True means the last value was read or reset, so the pipe awaits data; false means a
            // value is still unread.
            waiting = lastAndWaitConditionSynchro_;
        }
        s += "\n    mode = Single;\n    state = \"";
        s += waiting ? "Waiting for data in pipe" : "Locked due to data in pipe";
        s += "\";";
    } else if (mode_ == LastOnly) {
        s += "\n    mode = \"Last only\";";
    } else if (mode_ == Fifo) {
        s += "\n    mode = Fifo;";
    }
    return s + "\n}";
}

std::vector<std::string> PXPipeline::archiveClassChain() const { return staticClass().chain(); }

void PXPipeline::encodeWithCoder(platform::KeyedArchiver& coder) const {
    // Neither the queued values nor the connected outlets are written here.
    coder.encodeInt64(static_cast<std::int64_t>(archiveUUID_), "archiveUUID");
    coder.encodeInt32(static_cast<std::int32_t>(mode_), "mode");
    coder.encodeString(dataType_ ? dataType_->name() : "nil", "dataType");
}

void PXPipeline::initWithCoder(platform::KeyedUnarchiver& coder) {
    archiveUUID_ = static_cast<std::uint64_t>(coder.decodeInt64("archiveUUID"));
    mode_ = static_cast<unsigned>(coder.decodeInt32("mode"));
    dataType_ = PXClass::named(coder.decodeString("dataType"));
    // Registered last, because the key is built from the archive number read above.
    PXUnarchiveManager::sharedUnarchiveManager().setUnarchivedObjectForKey(
        shared_from_this(), PXUnarchiveManager::keyForNumber(archiveUUID_));
}

} // namespace plexa
