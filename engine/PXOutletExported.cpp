/*
 * Passes outlet calls on to an inner outlet that is held only weakly. Each forwarding method locks
 * the weak pointer once and keeps the resulting shared pointer for the whole call, so the inner
 * outlet cannot be destroyed halfway through it. The inner outlet may itself be an exported one,
 * so a call can go down several levels, and setInternalOutlet keeps that chain free of loops.
 * Archives link the two by number: the inner outlet must already be in the unarchive registry when
 * the exported one is read.
 */
#include "engine/PXOutletExported.h"
#include "engine/PXDebug.h"
#include "engine/PXPipeline.h"
#include "engine/PXUnarchiveManager.h"
#include "engine/PXUnitMacro.h"
#include "platform/foundation/Log.h"

namespace plexa {

const PXClass& PXOutletExported::staticClass() {
    static const PXClass& c = PXClass::registerClass("PXOutletExported", &PXOutlet::staticClass(),
                                                     [] { return std::make_shared<PXOutletExported>(); });
    return c;
}
// Registers the class during static initialization instead of waiting for the first call of
// staticClass().
[[maybe_unused]] static const PXClass& registeredOutletExported = PXOutletExported::staticClass();

PXOutletExported::~PXOutletExported() {
    internalOutlet_.reset();
    macro_.reset();
    deallocControl("PXOutletExported",
                   {{"internalOutlet", !internalOutlet_.expired()}, {"macro", !macro_.expired()}});
}

std::shared_ptr<PXUnitMacro> PXOutletExported::macro() const {
    return std::dynamic_pointer_cast<PXUnitMacro>(macro_.lock());
}

void PXOutletExported::setMacro(const std::shared_ptr<PXUnitMacro>& m) { macro_ = m; }

bool PXOutletExported::setInternalOutlet(const std::shared_ptr<PXOutlet>& o) {
    // Walk the chain of exported outlets below `o`: reaching this outlet would make every
    // forwarded call recurse for ever.
    for (std::shared_ptr<PXOutlet> step = o; step;) {
        // Example: A already stands for B and B.setInternalOutlet(A) is called. The walk visits A,
        // then B, which is this outlet, so the link is refused.
        if (step.get() == this) return false;
        auto exported = std::dynamic_pointer_cast<PXOutletExported>(step);
        step = exported ? exported->internalOutlet() : nullptr;
    }
    // A null `o` skips the walk and simply clears the link.
    internalOutlet_ = o;
    return true;
}

std::string PXOutletExported::name() const {
    // An empty own name counts as not set, so setName("") brings the inner outlet's name back.
    std::string own = PXOutlet::name();
    if (!own.empty()) return own;
    auto in = internalOutlet();
    return in ? in->name() : std::string();
}

unsigned PXOutletExported::mode() const {
    auto in = internalOutlet();
    // PXPipeline::setInput and setOutput both refuse NoMode, so an exported outlet whose inner
    // outlet is gone cannot be newly connected.
    return in ? in->mode() : NoMode;
}

const PXClass* PXOutletExported::dataType() const {
    auto in = internalOutlet();
    return in ? in->dataType() : nullptr;
}

void PXOutletExported::setTarget(const void* target, Action action) {
    if (auto in = internalOutlet()) in->setTarget(target, std::move(action));
}

PXRef PXOutletExported::value() {
    auto in = internalOutlet();
    return in ? in->value() : nullptr;
}

bool PXOutletExported::setValue(const PXRef& v) {
    auto in = internalOutlet();
    return in ? in->setValue(v) : false;
}

void PXOutletExported::setDefaultValue(const PXRef& v) {
    if (auto in = internalOutlet()) in->setDefaultValue(v);
}

bool PXOutletExported::addPipeline(const std::shared_ptr<PXPipeline>& p) {
    auto in = internalOutlet();
    return in ? in->addPipeline(p) : false;
}

void PXOutletExported::removePipeline(const std::shared_ptr<PXPipeline>& p) {
    if (auto in = internalOutlet()) in->removePipeline(p);
}

std::vector<std::shared_ptr<PXPipeline>> PXOutletExported::pipelines() const {
    auto in = internalOutlet();
    return in ? in->pipelines() : std::vector<std::shared_ptr<PXPipeline>>{};
}

void PXOutletExported::dataOnPipeline(PXPipeline& p) {
    // A pipeline keeps the exported outlet as its end while the inner outlet has the pipeline
    // attached, so the wake-up has to be passed down here.
    if (auto in = internalOutlet()) in->dataOnPipeline(p);
}

const PXPipeline* PXOutletExported::valueIsStored() const {
    auto in = internalOutlet();
    return in ? in->valueIsStored() : nullptr;
}

void PXOutletExported::reset() {
    if (auto in = internalOutlet()) in->reset();
}

void PXOutletExported::clearValue() {
    if (auto in = internalOutlet()) in->clearValue();
}

std::shared_ptr<PXOutlet> PXOutletExported::copy() const {
    auto c = std::dynamic_pointer_cast<PXOutletExported>(outletClass().make());
    if (!c) c = outlet();
    c->setArchiveUUID(archiveUUID());
    // Stores the answered name as the copy's own: a name that came from the inner outlet no longer
    // follows later changes there.
    c->setName(name());
    // Assigned without the loop check, since nothing can stand for an outlet created just now.
    c->internalOutlet_ = internalOutlet_;
    c->macro_ = macro_;
    return c;
}

bool PXOutletExported::isEqualToOutletExported(PXOutletExported& other) {
    auto m = macro(), om = other.macro();
    auto in = internalOutlet(), oin = other.internalOutlet();
    // Presence is compared first, so `*om` and `*oin` below are dereferenced only when they exist;
    // two missing links count as equal.
    if (static_cast<bool>(m) != static_cast<bool>(om)) return false;
    if (static_cast<bool>(in) != static_cast<bool>(oin)) return false;
    if (m && !m->isEqualToUnitMacro(*om)) return false;
    if (in && !in->isEqualToOutlet(*oin)) return false;
    return true;
}

void PXOutletExported::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeInt64(static_cast<std::int64_t>(archiveUUID()), "archiveUUID");
    auto in = internalOutlet();
    if (in && in->archiveUUID() != 0)
        coder.encodeInt64(static_cast<std::int64_t>(in->archiveUUID()), "internalOutletArchiveUUID");
}

void PXOutletExported::initWithCoder(platform::KeyedUnarchiver& coder) {
    PXOutlet::initWithCoder(coder);
    setArchiveUUID(static_cast<std::uint64_t>(coder.decodeInt64("archiveUUID")));
    auto& registry = PXUnarchiveManager::sharedUnarchiveManager();
    registry.setUnarchivedObjectForKey(shared_from_this(), PXUnarchiveManager::keyForNumber(archiveUUID()));
    auto number = static_cast<std::uint64_t>(coder.decodeInt64("internalOutletArchiveUUID"));
    // Zero means no link: encodeWithCoder leaves the key out when the inner outlet is gone or has
    // no number.
    if (number == 0) return;
    auto found = std::dynamic_pointer_cast<PXOutlet>(registry.unarchivedObjectForKey(PXUnarchiveManager::keyForNumber(number)));
    if (!found || !setInternalOutlet(found)) platform::log("Extraction error");
}

} // namespace plexa
