/*
 * Makes one pass over the arguments, keeping their order, and collects the paths of those that
 * count as documents.
 */
#include "app/classes/application/CommandLineDocuments.h"

#include "platform/foundation/Log.h"

#include <filesystem>

namespace tonkara {

namespace {
std::string absolutePath(const std::string& arg) {
    std::error_code error;
    // Works on the text alone, without resolving links; if the current folder cannot be read, the
    // argument is kept as given.
    const auto path = std::filesystem::absolute(arg, error);
    return error ? arg : path.lexically_normal().string();
}
} // namespace

std::vector<std::string> commandLineDocuments(const std::vector<std::string>& args) {
    std::vector<std::string> documents;
    bool afterSeparator = false;
    for (const std::string& arg : args) {
        if (arg.empty()) continue;
        // Only the first one separates; a second "--" is taken as a document's name.
        if (!afterSeparator && arg == "--") {
            afterSeparator = true;
            continue;
        }
        std::error_code error;
        if (!afterSeparator && arg[0] == '-' && !std::filesystem::exists(arg, error)) {
            platform::log("Ignoring the command-line option " + arg + " (put -- before documents whose names begin with -)");
            continue;
        }
        documents.push_back(absolutePath(arg));
    }
    return documents;
}

} // namespace tonkara
