/*
 * Names undo arguments for the log and adds the logging step to registration. The header's
 * template wraps a member call in a closure and passes it, with the argument's class name, to the
 * override here, which logs if asked and then hands over to the base.
 */
#include "app/classes/application/base/TonkUndoManager.h"

#include "app/classes/application/base/StringFormat.h"
#include "platform/foundation/Log.h"

#include <cxxabi.h>
#include <cstdlib>

namespace tonkara {

std::string undoArgumentClassName(const platform::Value& v) {
    using T = platform::Value::Type;
    switch (v.type()) {
    case T::Null: return "nil";
    case T::Bool:
    case T::Integer:
    case T::Real: return "NSNumber";
    case T::String: return "NSString";
    case T::Data: return "NSData";
    case T::Date: return "NSDate";
    case T::Array: return "NSArray";
    case T::Dictionary: return "NSDictionary";
    case T::Uid: return "NSNumber";
    }
    return "NSObject";
}

// A template's name stays whole, because its last :: may lie inside the argument list.
std::string undoArgumentClassName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Copied before the free, as the demangler's buffer comes from malloc; on failure the raw name
    // is used.
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    // "tonkara::BrushLayer" shows as "BrushLayer".
    if (auto colon = out.rfind("::"); colon != std::string::npos && out.find('<') == std::string::npos)
        out = out.substr(colon + 2);
    return out;
}

void TonkUndoManager::registerUndoWithTarget(const void* target, const std::string& selector,
                                             const std::string& argumentClass, std::function<void()> action) {
    if (displayLogs_) platform::log(stringWithFormat("Undo manager regsitering: %@ %@", {argumentClass, selector}));
    UndoManager::registerUndoWithTarget(target, selector, argumentClass, std::move(action));
}

} // namespace tonkara
