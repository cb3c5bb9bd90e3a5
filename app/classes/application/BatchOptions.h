#pragma once
// The batch options, as the launch panel's controls show them and the preferences keep them (the
// keys beginning "Batch"), and the two folders of a batch. No Qt; main thread (the preferences).
#include <string>

namespace tonkara {

struct BatchOptions {
    bool autoAlign = true;               // "BatchAutoAlign"
    bool autoStretchHistogram = true;    // "BatchAutoStretchHistogram"
    int maxShutterReleaseDelay = 3;      // "BatchMaxShutterReleaseDelay", seconds
    bool buildProject = false;           // "BatchBuildProject"
    bool buildTiff = false;              // "BatchBuildTiff"
    int tiffResolution = 0;              // "BatchTiffResolution": 0 8 bits, any other 16 bits
    int tiffCompression = 0;             // "BatchTiffCompression": 0 none, 1 LZW, 2 PackBits
    bool buildJpeg = false;              // "BatchBuildJpeg"
    float jpegCompression = 0.9f;        // "BatchJpegCompression", 0 ... 1
    bool buildPng = false;               // "BatchBuildPng"
    bool buildPreview = false;           // "BatchBuildHDRPreview"
    int outputDirectory = 0;             // "BatchOutputDirectory": 0 the photographs' folder, 1 chosen
    bool overwrite = false;              // "BatchOutputOverwrite"

    // At least one output is switched on.
    bool anyOutput() const { return buildProject || buildTiff || buildJpeg || buildPng || buildPreview; }
    int tiffBits() const { return tiffResolution == 0 ? 8 : 16; }

    // From the preferences: every option its stored value, each missing one its default above.
    static BatchOptions load();
    // Into the preferences, every option.
    void save() const;
};

// The folders of the batch ("BatchImportDirectory", "BatchSavingDirectory"); empty: not stored.
struct BatchFolders {
    static std::string importDirectory();
    static void setImportDirectory(const std::string& folder);
    static std::string savingDirectory();
    static void setSavingDirectory(const std::string& folder);
};

} // namespace tonkara
