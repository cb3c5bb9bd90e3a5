#pragma once
// One ExifTool kept open in its batch mode ("-stay_open True -@ -"), so that a job costs the work
// it asks for and not an interpreter start. Each job's arguments go to the tool's standard input,
// one per line, followed by "-echo4 {status<n>=${status}}" and "-execute<n>" (n a number of the
// job's own, beginning with random digits); the job is over when standard output ends in
// "{ready<n>}" and standard error in the status line, which are taken off again. The answer is
// then what a run of the tool of its own with the same arguments gives: its standard output and
// error and its exit status.
//
// Failures never pass for success: a job whose tool ends before answering, or that outlasts its
// timeout (the tool is then killed), fails, and the next job starts a fresh tool. A tool found
// ended between two jobs is replaced before the next job is sent. The tool is started with the
// minimal environment (no PERL5OPT or PERL5LIB of ours) and never outlives this process.
//
// Threads: jobs from several threads are run one after another on the one tool (a lock held for
// the whole job).
#include "platform/foundation/Task.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tonkara {

class ExifToolProcess {
public:
    // `program` (absolute) with `leadingArguments` runs the tool; the batch mode's arguments are
    // added after them.
    ExifToolProcess(std::string program, std::vector<std::string> leadingArguments);
    // Ends the open tool: asked to stop, killed when it has not within a moment.
    ~ExifToolProcess();
    ExifToolProcess(const ExifToolProcess&) = delete;
    ExifToolProcess& operator=(const ExifToolProcess&) = delete;

    // Runs one job and blocks until it is answered, failed or stopped at `timeout` (counted from
    // the moment the job has the tool to itself, the tool's start included). `launched` is false, with `error` set, when the job was
    // never sent (an argument that cannot be a line of its own, no tool could be started); a job
    // that was sent but not answered has `error` set and exit status -1.
    platform::TaskResult run(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

    // The open tool's process id; -1 when none is open.
    int processId();

    // Ends the open tool as the destructor does; the next job starts a fresh one. When a job
    // still holds the tool after `wait`, the tool is killed instead (that job fails), so that
    // the program's end never waits for a tool that hangs.
    void close(std::chrono::milliseconds wait = std::chrono::hours(1));

    // True when `argument` reaches the tool unchanged as one line of its argument file: not empty,
    // no line break, not read as a comment, no white space the file's reading would take away.
    static bool passesAsLine(const std::string& argument);

private:
    void dropTool();
    bool toolIsUsable();

    const std::string program_;
    const std::vector<std::string> leadingArguments_;
    std::timed_mutex lock_; // one job at a time on the open tool
    std::unique_ptr<platform::OpenTask> tool_;
    std::atomic<int> toolProcess_{-1}; // tool_'s process id, read without the lock by close()
    std::uint64_t lastJob_ = 0;
};

} // namespace tonkara
