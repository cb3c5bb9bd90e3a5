#pragma once
// What a batch writes for one merged set, in the output folder, named "first-last" after the set's
// first and last file: a project bundle (.tnkraprj), a TIFF of 8 or 16 bits, a JPEG, a PNG and a
// preview sheet ("-Preview.jpg"), each as switched on in the options. The image files are made as
// the interactive export makes them (MergedPictureExport: same rendering, profile, work file,
// metadata copy and move into place), so an existing file is replaced only once the new one is
// complete. Every failure is handed to the log and counts against the set; nothing is shown.
//
// Threads: the writers run on the batch's writing thread, one after another, while nothing else
// renders the merged picture. BatchOutputNames is used by that thread only.
#include "app/classes/application/BatchOptions.h"

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tonkara {

class ImageSlicerProjectionBrushLayer;
class StackObject;

// The names of one batch run: a proposed path is taken as it is unless something is there (and
// overwriting is off), it was written earlier in this run, or it is one of the run's photographs
// (never replaced, even with overwriting on); otherwise "name-01.ext", "name-02.ext", ... the first
// that is free of all three ("%02d": the numbers go on past 99).
class BatchOutputNames {
public:
    BatchOutputNames(bool overwrite, const std::vector<std::string>& inputs);
    // The path to write for `proposed`, recorded as used.
    std::string claim(const std::string& proposed);
    // "stem-NN.ext" of a path (no extension: "stem-NN").
    static std::string numbered(const std::string& path, int number);

private:
    bool taken(const std::string& path, bool allowExisting) const;
    bool overwrite_;
    std::set<std::string> used_, inputs_;
};

struct BatchMergedSet {
    std::shared_ptr<ImageSlicerProjectionBrushLayer> merged;   // the merged picture
    platform::Rect boundingBox;                                // the common valid rectangle
    std::string metadataSource;                                // the reference's "thumbnail.jpg"
    std::vector<std::shared_ptr<StackObject>> photographs;     // in set order
    std::string photographsFolder;                             // the folder of their image folders
    std::string workFile;                                      // the export's work file
};

class BatchOutputs {
public:
    using Log = std::function<void(const std::string& line)>;
    using Cancelled = std::function<bool()>;
    // Writes the set's project bundle at `bundlePath` (the path to write, already claimed);
    // false with `error` set when it was not written.
    using ProjectWriter =
        std::function<bool(const std::string& bundlePath, const BatchMergedSet& set, std::string* error)>;

    struct Outcome {
        std::vector<std::string> written;    // the paths written, in order
        std::vector<std::string> failures;   // one line per output not written
        bool cancelled = false;              // an output was left out because the batch was cancelled
    };

    // The set's name: "first-last" of its photographs' file names without extension, by name.
    static std::string setName(const std::vector<std::shared_ptr<StackObject>>& photographs);

    // Writes every output switched on in `options` into `folder`, in the order project, TIFF,
    // JPEG, PNG, preview sheet, each checked against `cancelled` first. Log lines: "BatchSaving"
    // and "BatchExporting" with the output's name, and each failure.
    static Outcome write(const BatchMergedSet& set, const BatchOptions& options, const std::string& folder,
                         BatchOutputNames& names, const ProjectWriter& project, const Log& log,
                         const Cancelled& cancelled);

    // The bundle of a set: a copy of the photographs' folder with "adjustment.plist" (`toneSettings`)
    // and "QuickLook" ("Preview.jpg", the preview sheet; "Thumbnail.jpg", it fitted into 256 x 256;
    // JPEG at 0.7). Built beside `bundlePath` and moved there in the end, so that an existing bundle
    // is replaced only by a complete one. False with `error` set.
    static bool writeProjectBundle(const std::string& bundlePath, const BatchMergedSet& set,
                                   const platform::Value& toneSettings, std::string* error);
};

} // namespace tonkara
