#pragma once
// Outside programs: run by absolute path with an argument list, never through a shell.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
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

// A program kept running for a conversation over its standard streams (a tool's batch mode).
// Started as runTask starts one (absolute path, no shell, the same environment choices, nothing
// else of ours inherited, SIGPIPE at its default; `standardInput` and `timeout` are not used), with
// no signals blocked, but `start` returns at once, the three pipes' ends of ours non-blocking and
// closed on exec. The program is killed (SIGKILL)
// when this process ends in any way, a crash included, so it never outlives us. One owner drives
// it; it is not safe to use from two threads at once.
class OpenTask {
public:
    // nullptr (with `error` set) when it cannot be started.
    static std::unique_ptr<OpenTask> start(const std::string& program, const std::vector<std::string>& arguments,
                                           const TaskOptions& options, std::string* error = nullptr);
    // Kills it if it still runs and collects it.
    ~OpenTask();
    OpenTask(const OpenTask&) = delete;
    OpenTask& operator=(const OpenTask&) = delete;

    int processId() const { return pid_; }
    int input() const { return in_; }   // its standard input; -1 once closed
    int output() const { return out_; } // its standard output
    int errors() const { return err_; } // its standard error
    // Writes what its standard input takes now, as write(2) answers (-1 with errno EAGAIN when
    // the pipe is full). A program that has ended gives -1 with EPIPE, never a SIGPIPE to us.
    long writeInput(const char* data, std::size_t size);
    void closeInput();

    // True once it has ended (checked without waiting); exitStatus and signal then say how.
    bool hasEnded();
    // Waits up to `grace` for it to end by itself, then kills it; returns when it is collected.
    void finish(std::chrono::milliseconds grace);
    int exitStatus() const { return exitStatus_; } // -1 when killed by a signal or still running
    int signal() const { return signal_; }

private:
    OpenTask() = default;
    void collected(int status);
    int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
    bool ended_ = false;
    int exitStatus_ = -1, signal_ = 0;
};

} // namespace platform
