/*
 * Appends indented text in place; the line form goes through the plain one.
 */
#include "app/classes/alignment/NSMutableString_Adds.h"

namespace tonkara {

void appendString(std::string& target, std::string_view text, int level) {
    // A negative level would convert to a huge count.
    if (level > 0) target.append(static_cast<std::size_t>(level) * 4, ' ');
    target.append(text);
}

void appendLine(std::string& target, std::string_view text, int level) {
    appendString(target, text, level);
    target.push_back('\n');
}

} // namespace tonkara
