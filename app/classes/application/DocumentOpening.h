#pragma once
// The application controller's document entry: what the open panel accepts, how a project
// bundle's stored version chooses the stage it goes through first, the project's brush file, and
// where a document operation goes once its photographs are in place. Main thread only.
#include "platform/foundation/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tonkara {

// The stage a document operation hands over to once its photographs are in place.
enum class DocumentStage { AutoAlign, GenerateHDR, OptimizeProject_1_0_1, RebuildSlices_3_0_0 };

class DocumentOpening {
public:
    // Dotted versions compared component by component (missing or unreadable ones count as 0):
    // negative, 0 or positive as `a` is older than, equal to or newer than `b`.
    static int compareVersions(const std::string& a, const std::string& b);
    // The stage a project of that version (nullopt: none stored) goes through first.
    static DocumentStage projectStageForVersion(const std::optional<std::string>& version);
    // Whether `path` names a project bundle by its extension: exactly as written, or in lower
    // case when `ignoringCase` (the file manager's way).
    static bool isProjectPath(const std::string& path, bool ignoringCase);
    // The extensions the open panel offers: the photographs' and the projects'.
    static std::vector<std::string> openPanelFileTypes();
    // The settings dictionary of the project bundle at `path` ("adjustment.plist"); Null when it
    // cannot be read or is no dictionary.
    static platform::Value readProjectSettings(const std::string& path);

    // Hands the operation to the stage handler; without one the operation ends there (answers
    // false, having logged it).
    bool enterStage(DocumentStage stage) const;
    void setStageHandler(std::function<void(DocumentStage)> handler) { stageHandler_ = std::move(handler); }

    // The open project's brush file; empty without a project.
    const std::string& brushesPath() const { return brushesPath_; }
    void setBrushesPath(std::string path) { brushesPath_ = std::move(path); }

private:
    std::string brushesPath_;
    std::function<void(DocumentStage)> stageHandler_;
};

} // namespace tonkara
