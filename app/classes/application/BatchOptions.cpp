/*
 * Moves the batch settings between a plain struct and the user defaults, one key per field. load
 * and save name the same keys, so a key changed in one must be changed in the other, or the stored
 * value is no longer found. The two folders are kept apart from the options and written as soon as
 * they are set. Nothing is cached here: each read asks the defaults again.
 */
#include "app/classes/application/BatchOptions.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace tonkara {

using platform::Value;

namespace {

bool readBool(const char* key, bool fallback) { return platform::userDefaultsValueForKey(key).toBool(fallback); }
int readInt(const char* key, int fallback) {
    return static_cast<int>(platform::userDefaultsValueForKey(key).toInt(fallback));
}
std::string readString(const char* key) { return platform::userDefaultsValueForKey(key).toString(); }
// An empty folder is stored as a null Value, not as an empty string, so that it reads as not set.
void storeString(const std::string& value, const char* key) {
    platform::setUserDefaultsValueForKey(value.empty() ? Value() : Value(value), key);
}

} // namespace

// `d` supplies the defaults straight from the member initialisers in the header, so a default is
// changed there and not here.
BatchOptions BatchOptions::load() {
    const BatchOptions d;
    BatchOptions o;
    o.autoAlign = readBool("BatchAutoAlign", d.autoAlign);
    o.autoStretchHistogram = readBool("BatchAutoStretchHistogram", d.autoStretchHistogram);
    // A stored -5 becomes 0, as a negative pause between shots has no meaning. The other numbers
    // are taken as stored.
    o.maxShutterReleaseDelay = std::max(0, readInt("BatchMaxShutterReleaseDelay", d.maxShutterReleaseDelay));
    o.buildProject = readBool("BatchBuildProject", d.buildProject);
    o.buildTiff = readBool("BatchBuildTiff", d.buildTiff);
    o.tiffResolution = readInt("BatchTiffResolution", d.tiffResolution);
    o.tiffCompression = readInt("BatchTiffCompression", d.tiffCompression);
    o.buildJpeg = readBool("BatchBuildJpeg", d.buildJpeg);
    o.jpegCompression = platform::userDefaultsValueForKey("BatchJpegCompression").toFloat(d.jpegCompression);
    o.buildPng = readBool("BatchBuildPng", d.buildPng);
    o.buildPreview = readBool("BatchBuildHDRPreview", d.buildPreview);
    o.outputDirectory = readInt("BatchOutputDirectory", d.outputDirectory);
    o.overwrite = readBool("BatchOutputOverwrite", d.overwrite);
    return o;
}

void BatchOptions::save() const {
    auto store = [](const Value& v, const char* key) { platform::setUserDefaultsValueForKey(v, key); };
    store(Value(autoAlign), "BatchAutoAlign");
    store(Value(autoStretchHistogram), "BatchAutoStretchHistogram");
    // Widened to 64 bits here and narrowed back in readInt, which an int survives unchanged.
    store(Value(static_cast<std::int64_t>(maxShutterReleaseDelay)), "BatchMaxShutterReleaseDelay");
    store(Value(buildProject), "BatchBuildProject");
    store(Value(buildTiff), "BatchBuildTiff");
    store(Value(static_cast<std::int64_t>(tiffResolution)), "BatchTiffResolution");
    store(Value(static_cast<std::int64_t>(tiffCompression)), "BatchTiffCompression");
    store(Value(buildJpeg), "BatchBuildJpeg");
    // Widening to double loses nothing: 0.9f becomes about 0.89999998, which narrows to the same
    // float again.
    store(Value(static_cast<double>(jpegCompression)), "BatchJpegCompression");
    store(Value(buildPng), "BatchBuildPng");
    store(Value(buildPreview), "BatchBuildHDRPreview");
    store(Value(static_cast<std::int64_t>(outputDirectory)), "BatchOutputDirectory");
    store(Value(overwrite), "BatchOutputOverwrite");
}

std::string BatchFolders::importDirectory() { return readString("BatchImportDirectory"); }
void BatchFolders::setImportDirectory(const std::string& folder) { storeString(folder, "BatchImportDirectory"); }
std::string BatchFolders::savingDirectory() { return readString("BatchSavingDirectory"); }
void BatchFolders::setSavingDirectory(const std::string& folder) { storeString(folder, "BatchSavingDirectory"); }

} // namespace tonkara
