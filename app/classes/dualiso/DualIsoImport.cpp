/*
 * Turns one raw photograph into two image files and a description for each. The steps depend on
 * their order: output folders are prepared before the split, and metadata and descriptions follow
 * only when the split succeeds.
 */
#include "app/classes/dualiso/DualIsoImport.h"

#include "app/classes/imaging/ExifTool.h"
#include "app/classes/imaging/ImageSlicer.h"

#include <filesystem>
#include <system_error>

namespace tonkara {

platform::Value::Array DualIsoImport::exposureDescriptions(const platform::Value& description,
                                                           const std::string& firstPath, const std::string& secondPath) {
    platform::Value first = description;
    first.set("FilePath", firstPath);
    platform::Value second = description;
    second.set("FilePath", secondPath);
    second.set("Iso", static_cast<double>(brighterIso));
    // A lens that reports no f-number gets the aperture term of f/1, as the import validation does.
    const float aperture = description["Aperture"].toFloat();
    // An "Aperture" of 2.8 is passed on as it is, while 0, a negative number or NaN fails the
    // comparison and becomes 1.0.
    const float ev = ImageSlicer::calculateEVForTimeExposure(description["Exposure"].toFloat(),
                                                             aperture > 0 ? aperture : 1.0f, brighterIso);
    second.set("EV", static_cast<double>(ev));
    return {first, second};
}

DualIsoImportResult DualIsoImport::splitDualIsoImages(const platform::Value& description, const std::string& firstPath,
                                                      const std::string& secondPath, const std::string& decoderProgram) {
    DualIsoImportResult result;
    const std::string rawPath = description["FilePath"].toString();
    for (const std::string& path : {firstPath, secondPath}) {
        const std::filesystem::path folder = std::filesystem::path(path).parent_path();
        std::error_code ec;
        // A bare file name such as "a.dng" has an empty parent, so there is no folder to make.
        // Passing ec keeps a file system error from throwing, and the split is still attempted.
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    result.split = MagicLanternDualISO::splitDualIsoWithContentsOfFile(rawPath, {firstPath, secondPath}, decoderProgram);
    if (!result.split) return result;
    ExifTool::updateImageFile(firstPath, rawPath, true);
    ExifTool::updateImageFile(secondPath, rawPath, true);
    // Built from the caller's description, not read back from the outputs, so the metadata copies
    // do not affect it.
    result.descriptions = exposureDescriptions(description, firstPath, secondPath);
    return result;
}

} // namespace tonkara
