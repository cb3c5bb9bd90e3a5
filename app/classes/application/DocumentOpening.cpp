/*
 * Turns a project bundle's stored version into the stage it passes through first, recognises
 * project paths by extension and reads a bundle's settings dictionary. Versions are split into
 * numbers, compared with zero padding, and the outcome selects the stage. The stage itself runs
 * elsewhere: enterStage only passes it to the handler set beforehand, and reports false when there
 * is none.
 */
#include "app/classes/application/DocumentOpening.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

const char* const kProjectExtensions[] = {"tnkraprj", "tnkrahdrprj"};
// Projects written after this version are merged directly; older ones are rebuilt first.
const char* const kLastRebuiltVersion = "1.2.9";

// Splits at the dots; the loop also runs once at the very end, so "" gives {0} and "1.2." gives
// {1, 2, 0}. A part counts as a number only if it is all digits and at most 17 long, which keeps
// std::stoll from overflowing; "3.0b" gives {3, 0}.
std::vector<long long> versionComponents(const std::string& version) {
    std::vector<long long> out;
    std::size_t start = 0;
    while (start <= version.size()) {
        const std::size_t dot = std::min(version.find('.', start), version.size());
        const std::string part = version.substr(start, dot - start);
        long long n = 0;
        bool digits = !part.empty() && part.size() < 18;
        for (char c : part) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (digits) n = std::stoll(part);
        out.push_back(n);
        start = dot + 1;
    }
    return out;
}

} // namespace

int DocumentOpening::compareVersions(const std::string& a, const std::string& b) {
    const auto x = versionComponents(a), y = versionComponents(b);
    // Numbers are compared, not text, so "1.2.10" is newer than "1.2.9", and the zero padding
    // makes "1.3" equal to "1.3.0".
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const long long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

DocumentStage DocumentOpening::projectStageForVersion(const std::optional<std::string>& version) {
    if (!version || *version == "1.0.0") return DocumentStage::OptimizeProject_1_0_1;
    if (compareVersions(*version, kLastRebuiltVersion) > 0) return DocumentStage::GenerateHDR;
    return DocumentStage::RebuildSlices_3_0_0;
}

bool DocumentOpening::isProjectPath(const std::string& path, bool ignoringCase) {
    std::string e = fs::path(path).extension().string();
    // extension() keeps its leading dot, which the table lacks; a path without an extension stays
    // empty and matches nothing.
    if (!e.empty()) e = e.substr(1);
    if (ignoringCase) std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::any_of(std::begin(kProjectExtensions), std::end(kProjectExtensions),
                       [&](const char* p) { return e == p; });
}

std::vector<std::string> DocumentOpening::openPanelFileTypes() {
    std::vector<std::string> types{"jpg", "jpeg", "tif", "tiff", "png", "cr2", "cr3", "nef", "arw", "dng",
                                   "orf", "rw2", "raf", "pef", "srw"};
    types.insert(types.end(), std::begin(kProjectExtensions), std::end(kProjectExtensions));
    return types;
}

Value DocumentOpening::readProjectSettings(const std::string& path) {
    platform::PlistResult settings = platform::readPlistFile(path + "/adjustment.plist");
    return settings.ok() && settings.value.isDictionary() ? settings.value : Value();
}

bool DocumentOpening::enterStage(DocumentStage stage) const {
    if (stageHandler_) {
        stageHandler_(stage);
        return true;
    }
    platform::log("No stage follows the document operation");
    return false;
}

} // namespace tonkara
