/*
 * Holds one typed value for a unit and moves it between the unit and its pipelines. An output
 * passes a new value to its pipelines, keeps it, then runs the target's action on the main thread;
 * an input answers what it holds, or takes the first acceptable value from its pipelines, or falls
 * back to a default. pipelineSender_ remembers which pipeline a held value came from, so that
 * removing that pipeline can hand it back. outletLock_ guards the values, pipeline list and
 * descriptor; linkLock_ guards the target and unit link, which are copied out before they are
 * called.
 */
#include "engine/PXOutlet.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnarchiveManager.h"
#include "engine/PXUniversalArchiver.h"
#include "engine/PXUnit.h"
#include "engine/PXValue.h"
#include "engine/PXValueDescriptor.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include <algorithm>
#include <cstdio>

namespace plexa {

namespace {
const char* modeText(unsigned mode) {
    switch (mode) {
    case PXOutlet::ConsumableInput: return "Consumable input";
    case PXOutlet::DurableInput: return "Durable input";
    case PXOutlet::Property: return "Property";
    case PXOutlet::Output: return "Output";
    default: return nullptr;
    }
}
std::string typeName(const PXClass* c) { return c ? c->name() : "nil"; }
} // namespace

const PXClass& PXOutlet::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXOutlet", nullptr, [] { return std::make_shared<PXOutlet>(); });
    return c;
}
// Registers the class during static initialisation, so that PXClass::named can find it before code
// has made an outlet.
[[maybe_unused]] static const PXClass& registeredOutlet = PXOutlet::staticClass();

PXOutlet::PXOutlet() : dataType_(&PXClass::NSObject()) {}

std::shared_ptr<PXOutlet> PXOutlet::outlet(Mode mode, std::string name, const PXClass& dataType) {
    auto o = outlet();
    o->setMode(mode);
    o->setName(std::move(name));
    o->setDataType(&dataType);
    return o;
}

PXOutlet::~PXOutlet() {
    holdValue(nullptr);
    defaultValue_.reset();
    backupValue_.reset();
    pipelines_.clear();
    valueDescriptor_.reset();
    unitLink_.reset();
    target_ = nullptr;
    action_.reset();
    pipelineSender_ = nullptr;
    deallocControl("PXOutlet", {{"value", fieldIsSet(value_)},
                                {"pipelineSender", pipelineSender_.load() != nullptr},
                                {"defaultValue", fieldIsSet(defaultValue_)},
                                {"backupValue", fieldIsSet(backupValue_)},
                                {"unitObject", fieldIsSet(unitLink_)},
                                {"target", target_ != nullptr},
                                {"valueDescriptor", fieldIsSet(valueDescriptor_)}});
}

bool PXOutlet::accepts(const PXRef& v) const { return acceptsClass(dataType(), v->objectClass()); }

void PXOutlet::logRefusal(const char* what, const PXRef& v) const {
    platform::log(std::string(what) + " '" + name() + "' (class '" + className(v) +
                  "' is not kind of class '" + typeName(dataType()) + "').");
}

void PXOutlet::setTarget(const void* target, Action action) {
    // Shared so that setValue can copy the pointer under linkLock_ and call the action unlocked; a
    // setTarget during that call replaces the pointer without destroying the running function.
    std::shared_ptr<const Action> a = action ? std::make_shared<const Action>(std::move(action)) : nullptr;
    std::lock_guard<std::mutex> g(linkLock_);
    target_ = target;
    action_ = std::move(a);
}

const void* PXOutlet::target() const {
    std::lock_guard<std::mutex> g(linkLock_);
    return target_;
}

std::shared_ptr<PXValueDescriptor> PXOutlet::valueDescriptor() const {
    std::lock_guard<std::mutex> g(outletLock_);
    return valueDescriptor_;
}

void PXOutlet::setValueDescriptor(const std::shared_ptr<const PXValueDescriptor>& d) {
    // The outlet keeps its own copy, because setOutlet points it at this outlet; the caller's
    // descriptor stays unchanged. Null removes the descriptor.
    std::shared_ptr<PXValueDescriptor> c = d ? d->copyDescriptor() : nullptr;
    if (c) c->setOutlet(this);
    std::lock_guard<std::mutex> g(outletLock_);
    valueDescriptor_ = std::move(c);
}

// Inputs look at the held value, then the pipelines in the order they were added, then the
// default. A pipeline's value is held at once, so the next call answers the same object without
// asking again. The default is returned but not held, so a later call still asks the pipelines.
PXRef PXOutlet::value() {
    std::lock_guard<std::mutex> g(outletLock_);
    switch (mode_) {
    case ConsumableInput:
    case DurableInput:
        if (value_) return value_;
        for (auto& p : pipelines_) {
            PXRef v = p->value();
            if (!v) continue;
            if (acceptsClass(dataType_, v->objectClass())) {
                holdValue(v);
                pipelineSender_ = p.get();
                return v;
            }
            logRefusal("Bad type available from pipeline for outlet", v);
        }
        return defaultValue_;
    case Property: return value_ ? value_ : defaultValue_;
    case Output: return value_;
    default: return nullptr;
    }
}

bool PXOutlet::setValue(const PXRef& v) {
    if (!v) return false;
    if (!accepts(v)) {
        logRefusal("Bad type for value sended on outlet", v);
        return false;
    }
    switch (mode_) {
    case ConsumableInput:
    case DurableInput:
    case Property: {
        std::lock_guard<std::mutex> g(outletLock_);
        holdValue(v);
        // A value set this way has no sender, so removePipeline will not hand it to a pipeline.
        pipelineSender_ = nullptr;
        return true;
    }
    case Output: {
        {
            // Pipelines receive the value before the target hears of it. A Single-mode pipeline
            // blocks here until its consumer has read the value.
            std::lock_guard<std::mutex> g(outletLock_);
            for (auto& p : pipelines_) p->setValue(v);
            holdValue(v);
        }
        std::shared_ptr<const Action> action;
        {
            std::lock_guard<std::mutex> g(linkLock_);
            action = action_;
        }
        // Neither lock of this outlet is held here, so the action may read the outlet. setValue
        // returns only after the action has run, which is why it can capture locals by reference;
        // a std::exception is logged and the result is still true. The main thread runs the action
        // directly instead of waiting for itself.
        if (action) {
            auto run = [&] {
                try {
                    (*action)(v);
                } catch (const std::exception& e) {
                    platform::log(std::string("Output target of '") + name() + "' - " + e.what());
                }
            };
            if (platform::MainThread::isMainThread()) run();
            else platform::MainThread::performAndWait(run);
        }
        return true;
    }
    default: return false;
    }
}

PXRef PXOutlet::defaultValue() const {
    std::lock_guard<std::mutex> g(outletLock_);
    return defaultValue_;
}

void PXOutlet::setDefaultValue(const PXRef& v) {
    bool ok = v && accepts(v);
    if (v && !ok) logRefusal("Bad type for value sended on outlet", v);
    std::lock_guard<std::mutex> g(outletLock_);
    // A value of the wrong class clears the default just as null does: with a default of 5, a
    // refused value leaves none, not the old 5.
    defaultValue_ = ok ? v : nullptr;
}

bool PXOutlet::connected() const { return !pipelines().empty(); }

// Mode and data type go first, because setDefaultValue and setValue check against dataType_ and
// setValue acts by mode. Pipelines, target and unit link are not copied, so the copy starts
// unconnected. Consumable inputs and outputs also start without a held value.
void PXOutlet::copyFieldsInto(PXOutlet& c) const {
    c.setArchiveUUID(archiveUUID_);
    c.setMode(mode_);
    c.setDataType(dataType_);
    c.setDefaultValue(defaultValue());
    c.setName(name_);
    if (auto d = valueDescriptor()) c.setValueDescriptor(d);
    if (mode_ == DurableInput || mode_ == Property) {
        PXRef held;
        {
            std::lock_guard<std::mutex> g(outletLock_);
            held = value_;
        }
        if (held) c.setValue(held); // values are immutable: the copy shares it
    }
}

std::shared_ptr<PXOutlet> PXOutlet::copy() const {
    // Goes through the class entry so that a subclass yields its own type; a plain PXOutlet stands
    // in when the entry makes no outlet.
    auto c = std::dynamic_pointer_cast<PXOutlet>(outletClass().make());
    if (!c) c = outlet();
    copyFieldsInto(*c);
    return c;
}

// One-sided: an empty name or an absent descriptor, value or default on this outlet is not
// compared. An outlet holding nothing can equal one holding 5, while the reverse fails if the
// empty one has neither default nor pipelines. Reading other.value() can also make an input take a
// value from a pipeline.
bool PXOutlet::isEqualToOutlet(PXOutlet& other) {
    if (!name_.empty() && name_ != other.name()) return false;
    auto d = valueDescriptor();
    if (d) {
        auto od = other.valueDescriptor();
        if (!od || !d->isEqualToValueDescriptor(*od)) return false;
    }
    PXRef held, def;
    {
        std::lock_guard<std::mutex> g(outletLock_);
        held = value_;
        def = defaultValue_;
    }
    if (held && !isEqualObject(held, other.value())) return false;
    if (def && !isEqualObject(def, other.defaultValue())) return false;
    return dataType_ == other.dataType() && mode_ == other.mode();
}

std::string PXOutlet::description() const {
    PXRef held, def;
    std::size_t npipes;
    {
        std::lock_guard<std::mutex> g(outletLock_);
        held = value_;
        def = defaultValue_;
        npipes = pipelines_.size();
    }
    char head[64];
    std::snprintf(head, sizeof head, " 0x%02lX> ", reinterpret_cast<unsigned long>(this));
    std::string s = "<" + outletClass().name() + head + "{";
    if (auto m = modeText(mode_)) s += "\n    mode = \"" + std::string(m) + "\";";
    s += "\n    name = " + (name_.empty() ? std::string("<null>") : "\"" + name_ + "\"") + ";";
    s += "\n    dataType = " + typeName(dataType_) + ";";
    s += "\n    value = " + describe(held) + ";";
    s += "\n    defaultValue = " + describe(def) + ";";
    s += "\n    pipelines = " + std::to_string(npipes) + ";\n}";
    return s;
}

std::string PXOutlet::archiveClassName() const { return outletClass().name(); }
std::vector<std::string> PXOutlet::archiveClassChain() const { return outletClass().chain(); }

namespace {
// Writes an outlet's value or default by the outlet coder's rule; `wrapper` keeps a universal
// archiver alive for the whole archive (archives identify objects by address).
void encodeOutletValue(platform::KeyedArchiver& coder, const PXRef& v, const std::string& key,
                       const PXOutlet& outlet, std::shared_ptr<PXUniversalArchiver>& wrapper) {
    const PXClass& cls = v->objectClass();
    // Values of NSValue classes other than numbers travel inside a universal archiver. If that
    // cannot take them, the key is not written, and decodeOutletValue answers null for it.
    if (cls.isSubclassOf(PXClass::NSValue()) && !cls.isSubclassOf(PXClass::NSNumber())) {
        if (PXUniversalArchiver::canArchiveObject(v)) {
            wrapper = std::make_shared<PXUniversalArchiver>(v);
            coder.encodeObject(wrapper.get(), key);
        } else {
            platform::log("NSValue sucks!!!!");
        }
        return;
    }
    if (auto leaf = dynamic_cast<const PXValue*>(v.get())) {
        coder.encodeValue(leaf->value(), key);
        return;
    }
    if (dynamic_cast<const PXDictionary*>(v.get()) || dynamic_cast<const PXArray*>(v.get())) {
        bool complete = true;
        // A dictionary or array is written only when the whole of it converts; a partial result
        // falls through to the warning and leaves no key.
        platform::Value plain = toValue(v, &complete);
        if (complete) {
            coder.encodeValue(plain, key);
            return;
        }
    } else if (auto coding = dynamic_cast<const platform::Coding*>(v.get())) {
        coder.encodeObject(coding, key);
        return;
    }
    platform::log("Write to disk warning: '" + typeName(outlet.dataType()) +
                  "' does not conform to NSCoding protocol for outlet named '" + outlet.name() + "'.");
}

PXRef decodeOutletValue(platform::KeyedUnarchiver& coder, const std::string& key) {
    if (!coder.containsValueForKey(key)) return nullptr;
    std::string cls = coder.classNameForKey(key);
    const PXClass* known = cls.empty() ? nullptr : PXClass::named(cls);
    // Objects of a class with a factory are rebuilt, and a universal archiver is unwrapped to the
    // object it carries; anything else is read as a plain value.
    if (known && known->hasFactory()) {
        auto obj = coder.decodeObject(key);
        if (auto wrapper = std::dynamic_pointer_cast<PXUniversalArchiver>(obj)) return wrapper->object();
        return std::dynamic_pointer_cast<const PXObject>(obj);
    }
    return PXValue::make(coder.decodeValue(key));
}
} // namespace

void PXOutlet::encodeWithCoder(platform::KeyedArchiver& coder) const {
    PXRef held, def;
    std::shared_ptr<PXValueDescriptor> vd;
    {
        std::lock_guard<std::mutex> g(outletLock_);
        held = value_;
        def = defaultValue_;
        vd = valueDescriptor_;
    }
    // The unsigned number survives the signed round trip: 2^64 - 1 is written as -1, and
    // initWithCoder casts it back to 2^64 - 1.
    coder.encodeInt64(static_cast<std::int64_t>(archiveUUID_), "archiveUUID");
    coder.encodeString(name_, "name");
    coder.encodeInt32(static_cast<std::int32_t>(mode_), "mode");
    coder.encodeString(typeName(dataType_), "dataType");
    // The wrappers stay with the outlet: the archiver identifies objects by address until the
    // whole root object is written.
    if (def) encodeOutletValue(coder, def, "defaultValue", *this, archiveWrappers_[0]);
    coder.encodeObject(vd.get(), "valueDescriptor");
    if (held) encodeOutletValue(coder, held, "value", *this, archiveWrappers_[1]);
}

void PXOutlet::initWithCoder(platform::KeyedUnarchiver& coder) {
    archiveUUID_ = static_cast<std::uint64_t>(coder.decodeInt64("archiveUUID"));
    name_ = coder.decodeString("name");
    mode_ = static_cast<unsigned>(coder.decodeInt32("mode"));
    // The type is stored by class name. When no class is found dataType_ is null, and addPipeline
    // then refuses every pipeline.
    dataType_ = PXClass::named(coder.decodeString("dataType"));
    PXRef def = decodeOutletValue(coder, "defaultValue");
    auto vd = std::dynamic_pointer_cast<PXValueDescriptor>(coder.decodeObject("valueDescriptor"));
    if (vd) vd->setOutlet(this);
    PXRef held = decodeOutletValue(coder, "value");
    {
        std::lock_guard<std::mutex> g(outletLock_);
        defaultValue_ = def;
        valueDescriptor_ = vd;
        holdValue(held);
    }
    // shared_from_this needs the outlet to be owned by a shared_ptr already, so decoding cannot
    // run from a constructor.
    PXUnarchiveManager::sharedUnarchiveManager().setUnarchivedObjectForKey(
        shared_from_this(), PXUnarchiveManager::keyForNumber(archiveUUID_));
}

bool PXOutlet::addPipeline(const std::shared_ptr<PXPipeline>& p) {
    if (!p) return false;
    std::lock_guard<std::mutex> g(outletLock_);
    const PXClass* pt = p->dataType();
    // The pipeline's type has to fit the outlet's, not the other way round: an outlet of a base
    // class takes a pipeline of a derived one, but not the reverse. A pipeline already listed is
    // refused with the same log line.
    bool typeOk = pt && dataType_ && pt->isSubclassOf(*dataType_);
    if (typeOk && std::find(pipelines_.begin(), pipelines_.end(), p) == pipelines_.end()) {
        pipelines_.push_back(p);
        return true;
    }
    platform::log("Pipeline refused. --");
    return false;
}

void PXOutlet::removePipeline(const std::shared_ptr<PXPipeline>& p) {
    if (!p) return;
    std::lock_guard<std::mutex> g(outletLock_);
    auto it = std::find(pipelines_.begin(), pipelines_.end(), p);
    if (it != pipelines_.end()) pipelines_.erase(it);
    // A held value that came from this pipeline goes back to it rather than being lost. Clearing
    // the sender also keeps the raw pointer from outliving the pipeline.
    if (pipelineSender_.load() == p.get()) {
        if (value_) {
            p->restoreValue(value_);
            holdValue(nullptr);
        }
        pipelineSender_ = nullptr;
    }
}

std::vector<std::shared_ptr<PXPipeline>> PXOutlet::pipelines() const {
    std::lock_guard<std::mutex> g(outletLock_);
    return pipelines_;
}

void PXOutlet::dataOnPipeline(PXPipeline&) {
    std::shared_ptr<PXUnitLink> link;
    {
        std::lock_guard<std::mutex> g(linkLock_);
        link = unitLink_;
    }
    if (!link) return;
    // The copied link stays alive even if setUnitObject replaces it. Its shared lock is held
    // through the call, so code that takes the mutex exclusively to change link->unit waits until
    // dataOnOutlet returns.
    std::shared_lock<std::shared_mutex> g(link->mutex);
    if (link->unit) link->unit->dataOnOutlet(*this);
}

PXUnit* PXOutlet::unitObject() const {
    std::lock_guard<std::mutex> g(linkLock_);
    return unitLink_ ? unitLink_->unit : nullptr;
}

void PXOutlet::setUnitObject(const std::shared_ptr<PXUnitLink>& link) {
    std::lock_guard<std::mutex> g(linkLock_);
    unitLink_ = link;
}

const PXPipeline* PXOutlet::valueIsStored() const { return pipelineSender_.load(); }

// Callers hold outletLock_, except the destructor. Taking v by value means the new object is owned
// before the old one is dropped, and the retain is recorded first in the same way.
void PXOutlet::holdValue(PXRef v) {
    monitorRetain(v.get());
    monitorRelease(value_.get());
    value_ = std::move(v);
}

void PXOutlet::storeValue(const PXRef& v, const PXPipeline* sender) {
    std::lock_guard<std::mutex> g(outletLock_);
    holdValue(v);
    pipelineSender_ = sender;
}

void PXOutlet::backupValue() {
    std::lock_guard<std::mutex> g(outletLock_);
    backupValue_ = value_; // immutable values: the backup shares the held value
}

// The backup is used up: after backing up A and setting B, one restore brings back A and a second
// leaves the outlet empty. The sender is cleared, so removePipeline will not hand the restored
// value to a pipeline.
void PXOutlet::restoreValue() {
    std::lock_guard<std::mutex> g(outletLock_);
    holdValue(std::move(backupValue_));
    backupValue_.reset();
    pipelineSender_ = nullptr;
}

void PXOutlet::reset() {
    std::lock_guard<std::mutex> g(outletLock_);
    holdValue(nullptr);
    pipelineSender_ = nullptr;
}

// Durable inputs and properties keep their value. A consumable input holds its default instead:
// with a default of 5, value() answers 5 without asking the pipelines until that is replaced or
// emptied; with no default, the pipelines are asked next.
void PXOutlet::clearValue() {
    std::lock_guard<std::mutex> g(outletLock_);
    if (mode_ == ConsumableInput) {
        holdValue(defaultValue_);
        pipelineSender_ = nullptr;
    } else if (mode_ == Output) {
        holdValue(nullptr);
    }
}

std::string PXOutlet::localizedText(const std::string& key) const {
    std::shared_ptr<PXUnitLink> link;
    {
        std::lock_guard<std::mutex> g(linkLock_);
        link = unitLink_;
    }
    if (link) {
        std::shared_lock<std::shared_mutex> g(link->mutex);
        if (link->unit) return link->unit->localizedStringForKey(key);
    }
    // Without a link or a unit behind it, the key itself serves as the text.
    return key;
}

std::string PXOutlet::localizedName() const { return localizedText(name()); }
std::string PXOutlet::localizedCategory() const { return localizedText(category_); }

} // namespace plexa
