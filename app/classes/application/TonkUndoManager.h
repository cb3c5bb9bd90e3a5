#pragma once
// The program's one undo manager, shared by the window, the workflow controller and every brush
// controller. Adds a switch that logs each registration (the developer menu turns it on).
#include "app/classes/application/base/UndoManager.h"

#include "platform/foundation/Value.h"

#include <memory>
#include <string>
#include <typeinfo>

namespace tonkara {

// The class name a registration log line shows for an undo argument.
std::string undoArgumentClassName(const platform::Value& v);
std::string undoArgumentClassName(const std::type_info& type);

class TonkUndoManager : public UndoManager {
public:
    TonkUndoManager() = default;

    bool displayLogs() const { return displayLogs_; }
    void setDisplayLogs(bool on) { displayLogs_ = on; }

    // With displayLogs, first logs "Undo manager regsitering: <argument class> <selector>"; then
    // registers exactly as the base does.
    void registerUndoWithTarget(const void* target, const std::string& selector, const std::string& argumentClass,
                                std::function<void()> action) override;
    // Passes the (localised) name on unchanged.
    void setActionName(const std::string& name) override { UndoManager::setActionName(name); }

    // `method` of `target` called with `argument` when undone; the selector is named for the log.
    template <class T, class A, class P>
    void registerUndoWithTarget(T* target, void (T::*method)(P), const std::string& selector, A argument) {
        registerUndoWithTarget(target, selector, argumentClass(argument),
                               [target, method, argument] { (target->*method)(argument); });
    }

private:
    static std::string argumentClass(const platform::Value& v) { return undoArgumentClassName(v); }
    template <class A> static std::string argumentClass(const std::shared_ptr<A>& p);
    template <class A> static std::string argumentClass(const A&) { return undoArgumentClassName(typeid(A)); }
    bool displayLogs_ = false;
};

template <class A> std::string TonkUndoManager::argumentClass(const std::shared_ptr<A>& p) {
    if (!p) return "nil";
    if constexpr (std::is_polymorphic_v<A>) return undoArgumentClassName(typeid(*p));
    else return undoArgumentClassName(typeid(A));
}

} // namespace tonkara
