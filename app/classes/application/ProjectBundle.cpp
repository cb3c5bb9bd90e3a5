/*
 * Writes project bundles to disk and keeps the project's trash, using temporary names and renames
 * so that unfinished output does not carry a final name. A copy is assembled in a hidden folder
 * beside its target: the project's entries are copied and compared by size, the new contents are
 * written over them, and renames then swap the folder in. A save in place writes suffixed files
 * into the bundle and renames them afterwards. Both go through writeContents, which lists the
 * finished files as Written records. writeCopy does not ask mayReplace itself, so a caller has to
 * do that first.
 */
#include "app/classes/application/ProjectBundle.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/brushes/ImageSlicerProjectionBrushLayer.h"
#include "app/classes/imaging/ImageExport.h"
#include "app/classes/imaging/ImageSlicerProjection.h"
#include "app/classes/imaging/StackObject.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/ImageDestination.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tonkara {

using platform::Value;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTrash = "trash";

// Gives back false so that a caller can log, fill the message and leave in one return statement.
// `error` may be null; the log line is written either way.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    platform::log("Project not saved: " + why);
    return false;
}

std::string lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char can hold in UTF-8 names.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Stops at one character, so "/" stays "/" while "/a/b//" becomes "/a/b". Without this a path
// ending in a slash has an empty filename and no extension.
std::string trimmed(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// An absolute, dot-free spelling of `path` (links resolved where they exist), for comparisons.
std::string canonical(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    // When the path cannot be resolved, the spelling that came in is compared instead, less its
    // trailing slashes.
    return trimmed(ec ? path : p.string());
}

// A fresh name beside `target` for a folder that is renamed into place later.
std::string besideName(const fs::path& target, const char* what) {
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // For "/p/Room.tnkraprj" and "saving" the pattern is "/p/.Room.tnkraprj.saving-XXXXXX".
    // Sharing the target's parent keeps the later rename within one directory, since rename cannot
    // cross file systems.
    std::string pattern = (parent / ("." + target.filename().string() + "." + what + "-XXXXXX")).string();
    // mkdtemp fills in the X's within the string and creates the folder, so the name is already
    // reserved on return. An empty result means failure, with the reason in errno.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

void removeQuietly(const std::string& path) {
    // Callers pass the empty name of a folder that was never made, which makes cleanup
    // unconditional for them.
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) platform::logf("Cannot remove %s: %s", path.c_str(), ec.message().c_str());
}

// Every regular file under `from` has its twin of the same size under `to` (trash left out).
bool copyIsWhole(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    // An error while opening or advancing ends the loop through `ec` and is reported after it, so
    // an unreadable folder does not pass as a complete copy.
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), from, ec);
        if (ec) break;
        // Only the trash at the top level is left out, matching what writeCopy skips; a deeper
        // folder of the same name is compared like the rest.
        if (it.depth() == 0 && relative == kTrash) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(ec)) continue;
        std::error_code sizeError;
        const auto size = fs::file_size(it->path(), sizeError);
        // This call resets sizeError, yet a failure of the first one still shows: it left `size`
        // at the largest uintmax_t value, which differs from the real size found here.
        const auto copied = fs::file_size(to / relative, sizeError);
        if (sizeError || copied != size)
            return fail(error, "The copy of " + it->path().string() + " in " + to.string() + " is not complete");
    }
    if (ec) return fail(error, "Cannot read " + from.string() + ": " + ec.message());
    return true;
}

// One file of the contents, written under a name of its own and renamed at the end.
struct Written {
    std::string path;    // as written
    std::string target;  // its final name
};

bool writePlist(const Value& value, const std::string& path, std::vector<Written>& written, const std::string& target,
                std::string* error) {
    std::string why;
    if (!platform::writePlistFile(value, path, platform::PlistFormat::Xml, &why))
        return fail(error, "Cannot write " + target + ": " + why);
    // Recorded only after a successful write. Messages name the target rather than the temporary
    // file, since that is the name the user knows.
    written.push_back({path, target});
    return true;
}

bool writeJpeg(const platform::BitmapImageRep& picture, const platform::Bytes& profile, const std::string& path,
               std::vector<Written>& written, const std::string& target, std::string* error) {
    platform::ImageDestinationOptions options;
    options.type = platform::ImageFileType::Jpeg;
    options.jpegQuality = 0.7;
    options.iccProfile = profile;
    std::string why;
    if (!platform::writeImage(picture, path, options, &why)) return fail(error, "Cannot write " + target + ": " + why);
    written.push_back({path, target});
    return true;
}

// Writes the contents into `folder`, each file under its final name followed by `suffix`.
bool writeContents(const fs::path& folder, const ProjectBundle::Contents& contents, const std::string& suffix,
                   std::vector<Written>& written, std::string* error) {
    auto at = [&](const fs::path& relative) { return (folder / relative).string(); };
    // A value of the wrong kind is replaced by an empty dictionary here, and by an empty array for
    // the brushes, so the root of each file has the expected type.
    if (!writePlist(contents.settings.isDictionary() ? contents.settings : Value::dictionary(),
                    at("adjustment.plist") + suffix, written, at("adjustment.plist"), error))
        return false;
    if (!writePlist(contents.brushes.isArray() ? contents.brushes : Value::array(), at("brushes.plist") + suffix,
                    written, at("brushes.plist"), error))
        return false;
    if (!contents.preview) return true;
    std::error_code ec;
    // A folder that already exists is not an error for create_directory, so the same call serves a
    // new bundle and a save in place.
    fs::create_directory(folder / "QuickLook", ec);
    if (ec || !fs::is_directory(folder / "QuickLook", ec))
        return fail(error, "Cannot make the folder " + at("QuickLook") + (ec ? ": " + ec.message() : std::string()));
    if (!writeJpeg(*contents.preview, contents.previewProfile, at("QuickLook/Preview.jpg") + suffix, written,
                   at("QuickLook/Preview.jpg"), error))
        return false;
    // Scaled from the preview rather than drawn again, so both pictures show the same sheet.
    const auto thumbnail = ProjectBundle::thumbnailOf(*contents.preview);
    if (!thumbnail) return fail(error, "Cannot scale the preview of " + folder.string());
    return writeJpeg(*thumbnail, {}, at("QuickLook/Thumbnail.jpg") + suffix, written, at("QuickLook/Thumbnail.jpg"),
                     error);
}

bool renamePath(const std::string& from, const std::string& to, std::string* error) {
    // rename replaces an existing file in one step but refuses a folder that is not empty, which
    // is why writeCopy moves an earlier bundle away first.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    return fail(error, "Cannot rename " + from + " to " + to + ": " + std::strerror(errno));
}

} // namespace

const std::vector<std::string>& ProjectBundle::extensions() {
    // The entries are lower case and without a dot because they are compared with extensions
    // brought to that form. The order matters too: the first one is what withBundleExtension adds.
    static const std::vector<std::string> list{"tnkrahdrprj", "tnkraprj"};
    return list;
}

std::string ProjectBundle::withBundleExtension(const std::string& path) {
    std::string e = fs::path(path).extension().string();
    // substr(1) drops the dot. "Room.TNKRAPRJ" therefore matches and comes back unchanged, while
    // "Room.v2" has the extension "v2" and becomes "Room.v2.tnkrahdrprj".
    if (!e.empty()) e = lower(e.substr(1));
    if (std::find(extensions().begin(), extensions().end(), e) != extensions().end()) return path;
    return trimmed(path) + "." + extensions().front();
}

bool ProjectBundle::mayReplace(const std::string& target, const std::string& project, const std::string& temporaryFolder,
                               std::string* why) {
    auto refuse = [why](const std::string& text) {
        if (why) *why = text;
        return false;
    };
    const std::string t = canonical(target);
    // The extension is read from the resolved path, so a link is judged by the name it leads to
    // and a trailing slash does not hide the extension.
    std::string e = fs::path(t).extension().string();
    if (!e.empty()) e = lower(e.substr(1));
    if (std::find(extensions().begin(), extensions().end(), e) == extensions().end())
        return refuse(target + " is not a project bundle");
    if (!project.empty()) {
        const std::string p = canonical(project);
        // Asked in both directions, because removing the target would harm the project whether the
        // target lies within it or encloses it.
        if (pathIsInside(t, p) || pathIsInside(p, t)) return refuse(target + " holds or is the open project");
    }
    if (!temporaryFolder.empty()) {
        const std::string tmp = canonical(temporaryFolder);
        if (pathIsInside(t, tmp) || pathIsInside(tmp, t))
            return refuse(target + " lies in or above the application's temporary folder");
    }
    return true;
}

bool ProjectBundle::writeCopy(const std::string& project, const std::string& target, const Contents& contents,
                              std::string* error) {
    // The trailing slash has to go before besideName takes the filename, which would otherwise be
    // empty.
    const fs::path to(trimmed(target));
    std::error_code ec;
    if (!fs::is_directory(project, ec)) return fail(error, "The project folder " + project + " does not exist");
    const std::string staging = besideName(to, "saving");
    if (staging.empty())
        return fail(error, "Cannot write in " + to.parent_path().string() + ": " + std::strerror(errno));

    // From here on the staging folder exists, so every failing exit goes through this lambda,
    // which removes it and passes the false on.
    auto abandon = [&](bool result) {
        removeQuietly(staging);
        return result;
    };
    // The image folders (and anything else of the project but its trash) go first.
    for (const auto& entry : fs::directory_iterator(project, ec)) {
        if (entry.path().filename() == kTrash) continue;
        std::error_code copyError;
        // Links are copied as links instead of being followed.
        fs::copy(entry.path(), fs::path(staging) / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
        if (copyError)
            return abandon(fail(error, "Cannot copy " + entry.path().string() + " into " + target + ": " +
                                           copyError.message()));
    }
    // If the project folder could not be opened, the loop above ran zero times and the reason is
    // still in `ec`.
    if (ec) return abandon(fail(error, "Cannot read " + project + ": " + ec.message()));
    // Has to come before writeContents: that rewrites files such as adjustment.plist in the
    // staging folder, and their sizes would then no longer match the project's.
    if (!copyIsWhole(project, staging, error)) return abandon(false);
    std::vector<Written> written;
    if (!writeContents(staging, contents, {}, written, error)) return abandon(false);

    // The finished bundle takes its name; an earlier one is moved aside first and back on failure.
    std::string aside;
    // symlink_status looks at the name itself, so even a link that leads nowhere counts as an
    // occupied target and is moved aside as a link.
    if (fs::exists(fs::symlink_status(to, ec))) {
        aside = besideName(to, "replaced");
        if (aside.empty()) return abandon(fail(error, "Cannot move " + target + " aside: " + std::strerror(errno)));
        // The earlier bundle goes inside the fresh folder, for example to
        // "/p/.Room.tnkraprj.replaced-ab12cd/old", so it needs no further free name.
        if (!renamePath(to.string(), aside + "/old", error)) {
            removeQuietly(aside);
            return abandon(false);
        }
    }
    if (!renamePath(staging, to.string(), error)) {
        // If the earlier bundle cannot be moved back, its folder must stay, because it holds the
        // only copy of it. Otherwise `aside` is an empty folder or an empty name, and removing it
        // loses nothing.
        if (!aside.empty() && std::rename((aside + "/old").c_str(), to.c_str()) != 0)
            platform::logf("The earlier bundle stays at %s/old", aside.c_str());
        else removeQuietly(aside);
        return abandon(false);
    }
    removeQuietly(aside);
    return true;
}

bool ProjectBundle::writeInPlace(const std::string& bundle, const Contents& contents, std::string* error) {
    std::vector<Written> written;
    const std::string suffix = ".saving";
    if (!writeContents(bundle, contents, suffix, written, error)) {
        // No rename has begun at this point, so the old files still stand under their names and
        // only the suffixed ones have to go.
        for (const Written& w : written) removeQuietly(w.path);
        return false;
    }
    // Renaming starts once the whole set is written, so a full disk or a failed encoding shows up
    // before any old file is replaced.
    for (std::size_t i = 0; i < written.size(); ++i)
        if (!renamePath(written[i].path, written[i].target, error)) {
            for (std::size_t j = i; j < written.size(); ++j) removeQuietly(written[j].path);
            return false;
        }
    return true;
}

bool ProjectBundle::restoreTrash(const std::string& project, std::string* error) {
    const fs::path trash = fs::path(project) / kTrash;
    std::error_code ec;
    if (!fs::is_directory(trash, ec)) return true;
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(trash, ec)) {
        const fs::path back = fs::path(project) / entry.path().filename();
        std::error_code moveError;
        // Tested first because a plain rename would silently replace an existing file. A taken
        // name is noted and the loop goes on, so one conflict does not hold back the other
        // entries.
        if (fs::exists(fs::symlink_status(back, moveError))) {
            kept.push_back(entry.path().filename().string() + " (the name is taken)");
            continue;
        }
        fs::rename(entry.path(), back, moveError);
        if (moveError) kept.push_back(entry.path().filename().string() + " (" + moveError.message() + ")");
    }
    if (ec) kept.push_back(trash.string() + " (" + ec.message() + ")");
    if (!kept.empty()) {
        std::string list;
        for (const std::string& k : kept) list += (list.empty() ? "" : ", ") + k;
        if (error) *error = list;
        platform::log("The trash of " + project + " keeps " + list);
        return false;
    }
    // Reached only when no entry was kept and the listing succeeded, so it is the emptied folder
    // that goes.
    fs::remove_all(trash, ec);
    if (ec) {
        if (error) *error = trash.string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool ProjectBundle::commitTrash(const std::string& project, std::string* error) {
    const fs::path trash = fs::path(project) / kTrash;
    std::error_code ec;
    // A trash that is itself a link is seen here as well, and remove_all then deletes the link
    // without following it.
    if (!fs::exists(fs::symlink_status(trash, ec))) return true;
    fs::remove_all(trash, ec);
    if (ec) return fail(error, "Cannot empty " + trash.string() + ": " + ec.message());
    return true;
}

bool ProjectBundle::stampVersion(const std::string& project, const std::string& version, std::string* error) {
    const std::string path = project + "/adjustment.plist";
    platform::PlistResult read = platform::readPlistFile(path);
    // The whole dictionary is read and written back, so settings other than "version" are carried
    // over.
    Value settings = read.ok() && read.value.isDictionary() ? read.value : Value::dictionary();
    settings.set("version", version);
    std::string why;
    if (!platform::writePlistFile(settings, path, platform::PlistFormat::Xml, &why)) {
        if (error) *error = why;
        platform::log("Cannot write " + path + ": " + why);
        return false;
    }
    return true;
}

std::shared_ptr<platform::BitmapImageRep> ProjectBundle::thumbnailOf(const platform::BitmapImageRep& sheet) {
    // The result may be null, which is passed on for writeContents to report.
    auto thumbnail = ImageExport::scaledToFit(sheet, {256, 256});
    if (thumbnail) thumbnail->setColorProfile({});
    return thumbnail;
}

std::shared_ptr<platform::BitmapImageRep> ProjectBundle::previewSheetOf(
    const ImageSlicerProjectionBrushLayer& merged, const platform::BitmapImageRep& picture,
    const std::vector<std::shared_ptr<StackObject>>& photographs) {
    // If the fit for a large picture gives 2032 x 1355, the area is 1016 x 677, as the halves are
    // cut to whole numbers.
    const platform::Size area =
        previewPictureArea(merged.imageSize(), [&merged](platform::Size s) { return merged.fullImageRepSizeForSize(s); });
    std::vector<std::shared_ptr<platform::BitmapImageRep>> thumbnails;
    for (const auto& object : photographs) {
        auto projection = object ? object->imageSlicer() : nullptr;
        // A photograph without a projection still adds a null entry, so the list stays as long as
        // the count given to the layout and later thumbnails keep their places.
        thumbnails.push_back(projection ? projection->originalCurveImageRep() : nullptr);
    }
    return ImageExport::previewSheet(picture, thumbnails,
                                     ImageExport::previewSheetLayout(area, static_cast<int>(photographs.size())));
}

} // namespace tonkara
