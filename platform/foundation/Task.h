#pragma once
// Outside programs: run by absolute path with an argument list, never through a shell.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct TaskResult {
    bool launched = false;     // false when the program could not be started (see error)
    int exitStatus = -1;       // the exit code; -1 when killed by a signal or not launched
    int signal = 0;            // the signal that ended it, or 0
    std::string standardOutput;
    std::string standardError;
    std::string error;         // why it did not launch or was stopped
    bool succeeded() const { return launched && exitStatus == 0; }
};

struct TaskOptions {
    std::string standardInput;                   // written to its standard input, then closed
    std::string workingDirectory;                // "" keeps the current one
    std::map<std::string, std::string> environment; // added to (or replacing) the inherited ones
    // Inherit only PATH (else "/usr/bin:/bin"), HOME, TMPDIR, TZ, LANG, LANGUAGE and LC_*, so that
    // variables steering an interpreter (PERL5OPT, PERL5LIB, LD_PRELOAD...) never reach the child.
    bool minimalEnvironment = false;
    std::optional<std::chrono::milliseconds> timeout; // killed after this, error says so
};

// Runs `program` (an absolute path) with `arguments`; reads standard output and error to the end
// concurrently, so neither pipe can stall the child. Never throws.
TaskResult runTask(const std::string& program, const std::vector<std::string>& arguments,
                   const TaskOptions& options = {});

} // namespace platform
