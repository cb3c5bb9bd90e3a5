#pragma once
// File helpers shared by the image store, projects and exports.
#include "platform/foundation/Value.h"
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The whole contents of a regular file; nullopt with `error` set otherwise. Opened without blocking,
// so a FIFO or device named like a file is refused rather than waited on; with `followLinks` false a
// link in the last component is refused too.
std::optional<Bytes> readFile(const std::string& path, std::string* error = nullptr, bool followLinks = true);
// Writes to a temporary file in the same folder, then renames it over `path`: readers never see a
// half-written file and a failed write leaves the old file as it was.
bool writeFileAtomically(const std::string& path, const Bytes& data, std::string* error = nullptr);
bool writeFileAtomically(const std::string& path, const std::string& data, std::string* error = nullptr);

// The per-user temporary folder of the application: $XDG_CACHE_HOME/tonkara-hdr-tmp (else
// ~/.cache/...), created with mode 0700; refused (empty answer, error logged) when it exists but is
// a link, not a folder or not owned by the user.
std::string applicationTemporaryDirectory();
// Removes everything inside `folder` without following links and without leaving it, except the
// entries directly inside it named in `keep`.
bool emptyDirectory(const std::string& folder, std::string* error = nullptr, const std::vector<std::string>& keep = {});

} // namespace platform
