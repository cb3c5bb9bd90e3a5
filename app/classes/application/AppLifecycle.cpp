/*
 * Carries out the steps of start-up and shut-down that need only the user defaults and the
 * temporary folder. The two folder methods share temporaryFolderGuard: lockTemporaryFolder has to
 * succeed in taking the lock before emptyTemporaryFolder removes anything. Preferences travel from
 * the store through preferenceBool and preferenceString into the fields, and savePreferences
 * writes the fields back.
 */
#include "app/classes/application/AppLifecycle.h"

#include "app/classes/application/AppServices.h"
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace tonkara {

using platform::Value;
using platform::setUserDefaultsValueForKey;
using platform::userDefaultsValueForKey;

namespace {

// The version without its last dot-separated component ("1.4.2" -> "1.4").
std::string withoutLastComponent(const std::string& v) {
    // A version without a dot has no component to keep and gives an empty text.
    auto dot = v.rfind('.');
    return dot == std::string::npos ? std::string() : v.substr(0, dot);
}

// DisableExifControl is not in this list, so a reset leaves its stored value alone.
constexpr const char* kResetKeys[] = {
    "LatestNewsRevision", "FirstLaunch", "BatchAutoAlign", "BatchAutoStretchHistogram", "BatchIgnoreTimeBracketing",
    "BatchMaxBracketing", "BatchMaxShutterReleaseDelay", "BatchBuildProject", "BatchBuildTiff",
    "BatchTiffResolution", "BatchTiffCompression", "BatchBuildJpeg", "BatchJpegCompression", "BatchBuildPng",
    "BatchBuildHDRPreview", "BatchOutputDirectory", "BatchOutputOverwrite", "LastImportDirectory",
    "LastExportDirectory"};

} // namespace

AppLifecycle::AppLifecycle() {
    terminateHandler = [] { QCoreApplication::quit(); };
    exitHandler = [](int status) {
        // _exit runs no exit handlers or static destructors and flushes no streams, so buffered
        // output would be lost without this call.
        std::fflush(nullptr);
        ::_exit(status);
    };
}

bool AppLifecycle::preferenceBool(const Value& v, bool absent) {
    if (v.isNumber()) return v.toBool(absent);
    if (v.isString()) {
        std::string s = v.toString();
        size_t i = 0;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        // A blank text counts as a stored answer, false, and does not fall back to `absent`.
        if (i >= s.size()) return false;
        const char c = s[i];
        if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
        if (c == '+' || c == '-') ++i;
        while (i < s.size() && s[i] == '0') ++i;
        // After one optional sign and any leading zeros, a digit from 1 to 9 must follow. "+010"
        // stops at the 1 and is true; "0" runs out of characters and "0.5" stops at the dot, so
        // both are false.
        return i < s.size() && s[i] >= '1' && s[i] <= '9';
    }
    return absent;
}

std::string AppLifecycle::preferenceString(const Value& v) {
    if (v.isString()) return v.toString();
    if (v.type() == Value::Type::Integer || v.type() == Value::Type::Bool) return std::to_string(v.toInt());
    if (v.isRealNumber()) return stringWithFormat("%@", {v.toDouble()});
    // Any other type gives an empty text, which savePreferences takes as no known folder.
    return {};
}

bool AppLifecycle::newsIsDue(const std::string& stored, const std::string& current) {
    if (stored.empty()) return true;
    // From "1.4.2" to "1.4.3" both sides shorten to "1.4" and no news is due; "1.5.0" gives "1.5"
    // and it is. The test is for a difference, so going back to an older version counts as well.
    return withoutLastComponent(stored) != withoutLastComponent(current);
}

// Only a lock held by another copy gives false. Other failures are logged and answered with true,
// so they do not stop the caller; emptyTemporaryFolder then finds the guard not acquired and
// removes nothing.
bool AppLifecycle::lockTemporaryFolder() {
    const std::string dir = applicationTemporaryFolder();
    if (dir.empty()) return true; // nothing to protect: emptying logs that the folder cannot be used
    temporaryFolderGuard = std::make_unique<SingleInstanceGuard>(temporaryFolderLockName, dir);
    if (temporaryFolderGuard->acquire()) return true;
    if (temporaryFolderGuard->anotherCopyRuns()) return false;
    platform::logf("The temporary folder is not locked: %s", temporaryFolderGuard->error().c_str());
    return true;
}

void AppLifecycle::emptyTemporaryFolder(bool lastTime) {
    const std::string dir = applicationTemporaryFolder();
    if (dir.empty()) {
        platform::log("The application's temporary folder cannot be used; nothing was removed");
        return;
    }
    if (!temporaryFolderGuard || !temporaryFolderGuard->isAcquired()) {
        platform::logf("Not emptying %s: this copy does not hold its lock", dir.c_str());
        return;
    }
    // This name must agree with the file the guard creates, or the emptying would delete the lock
    // that protects it.
    const std::string lockFile = std::string(temporaryFolderLockName) + ".lock";
    std::string error;
    if (!platform::emptyDirectory(dir, &error, {lockFile}))
        platform::logf("Emptying %s: %s", dir.c_str(), error.c_str());
    if (lastTime) {
        // Removed while still held, so no copy can find it unlocked before the folder is empty.
        std::error_code ignored;
        std::filesystem::remove(temporaryFolderGuard->lockPath(), ignored);
        // Gives up the guard, so a further call removes nothing until lockTemporaryFolder has
        // taken the lock again.
        temporaryFolderGuard.reset();
    }
}

void AppLifecycle::loadPreferences() {
    if (Value v = userDefaultsValueForKey("LastImportDirectory"); !v.isNull()) lastImportDirectory = preferenceString(v);
    if (Value v = userDefaultsValueForKey("LastExportDirectory"); !v.isNull()) lastExportDirectory = preferenceString(v);
    disableExifControl = preferenceBool(userDefaultsValueForKey("DisableExifControl"), false);
}

void AppLifecycle::savePreferences() const {
    // An unknown folder is not written, so a path stored by an earlier run survives.
    if (!lastImportDirectory.empty()) setUserDefaultsValueForKey(Value(lastImportDirectory), "LastImportDirectory");
    if (!lastExportDirectory.empty()) setUserDefaultsValueForKey(Value(lastExportDirectory), "LastExportDirectory");
    setUserDefaultsValueForKey(Value(disableExifControl), "DisableExifControl");
}

void AppLifecycle::resetPreferences() {
    // The fields keep their values and savePreferences does not look at this flag, so saving after
    // a reset stores the known folders again.
    applicationDefaultsReseted = true;
    for (const char* key : kResetKeys) setUserDefaultsValueForKey(Value(), key);
}

} // namespace tonkara
