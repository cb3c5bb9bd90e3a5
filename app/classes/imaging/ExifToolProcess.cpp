/*
 * Feeds jobs to one long-lived tool process through its standard input and gathers the answers
 * from its two output pipes. In run the arguments are checked, the lock is taken, a process is
 * reused or started, and the job's lines are written while output is collected until both markers
 * have arrived. The lock guards the process object and the job counter; the process id is also
 * held in an atomic, so that close can kill a tool whose job still has the lock. A job that was
 * sent but not answered discards the process, so its leftovers cannot reach the next job.
 */
#include "app/classes/imaging/ExifToolProcess.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <poll.h>
#include <unistd.h>

namespace tonkara {

namespace {

using Clock = std::chrono::steady_clock;

// How long the tool may take to stop by itself when it is closed.
constexpr std::chrono::milliseconds kStopGrace{1000};

bool perlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
// The cast matters: std::isalnum is undefined for a negative char, which bytes above 127 can be.
bool perlWord(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool endsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // its ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

ExifToolProcess::ExifToolProcess(std::string program, std::vector<std::string> leadingArguments)
    : program_(std::move(program)), leadingArguments_(std::move(leadingArguments)) {}

ExifToolProcess::~ExifToolProcess() { close(); }

bool ExifToolProcess::passesAsLine(const std::string& argument) {
    if (argument.empty() || perlSpace(argument.front()) || argument.front() == '#') return false;
    if (argument.find_first_of("\r\n") != std::string::npos) return false;
    // The file's reading turns "-TAG = VALUE" and "-TAG= VALUE" into "-TAG=VALUE".
    if (argument.front() != '-') return true;
    // Walks over the tag name, an optional '#', white space and an optional '+', '-' or '<' to
    // find the '='. "-Artist=Bob" passes; "-Artist =Bob" fails because j has moved past i, and
    // "-Artist= Bob" because a space follows the '='. An option without such a '=' passes.
    std::size_t i = 1;
    while (i < argument.size() && (perlWord(argument[i]) || argument[i] == '-' || argument[i] == ':')) ++i;
    if (i == 1) return true;
    if (i < argument.size() && argument[i] == '#') ++i;
    std::size_t j = i;
    while (j < argument.size() && perlSpace(argument[j])) ++j;
    std::size_t equals = j;
    if (equals < argument.size() && (argument[equals] == '+' || argument[equals] == '-' || argument[equals] == '<'))
        ++equals;
    if (equals >= argument.size() || argument[equals] != '=') return true;
    return j == i && !(equals + 1 < argument.size() && argument[equals + 1] == ' ');
}

// Takes the job lock, so it waits while a job runs. A tool found ended or with unread output is
// dropped here too, and -1 is returned.
int ExifToolProcess::processId() {
    std::lock_guard lock(lock_);
    return toolIsUsable() ? tool_->processId() : -1;
}

void ExifToolProcess::close(std::chrono::milliseconds wait) {
    // Waits for a running job up to the limit. If the lock is not obtained, tool_ must not be
    // touched, so only the atomic process id is used; the job then sees the pipes end and fails in
    // run.
    std::unique_lock lock(lock_, wait);
    if (!lock.owns_lock()) {
        const int process = toolProcess_.load();
        if (process > 0) ::kill(process, SIGKILL); // the job holding the tool collects it
        return;
    }
    if (!tool_) return;
    // Ends the batch mode in the tool's own terms; closing the input afterwards also gives it an
    // end of file. The length leaves out the string's terminating zero.
    static const char stop[] = "-stay_open\nFalse\n";
    tool_->writeInput(stop, sizeof stop - 1);
    tool_->closeInput();
    tool_->finish(kStopGrace);
    tool_.reset();
    toolProcess_ = -1;
}

// The caller holds lock_. Gives the tool no time to stop by itself, and does nothing harmful when
// none is open.
void ExifToolProcess::dropTool() {
    if (tool_) tool_->finish(std::chrono::milliseconds(0));
    tool_.reset();
    toolProcess_ = -1;
}

// An open tool that has not ended and has said nothing since its last job; anything else is
// dropped.
bool ExifToolProcess::toolIsUsable() {
    if (!tool_) return false;
    if (tool_->hasEnded()) {
        dropTool();
        return false;
    }
    // A poll with timeout 0 only looks. Unread bytes here would otherwise be taken for part of the
    // next job's answer, and a hang-up means the tool has closed its end.
    pollfd fds[2] = {{tool_->output(), POLLIN, 0}, {tool_->errors(), POLLIN, 0}};
    if (::poll(fds, 2, 0) > 0 && ((fds[0].revents | fds[1].revents) & (POLLIN | POLLHUP | POLLERR))) {
        dropTool();
        return false;
    }
    return true;
}

platform::TaskResult ExifToolProcess::run(const std::vector<std::string>& arguments,
                                          std::chrono::milliseconds timeout) {
    platform::TaskResult result;
    // Checked before the lock is taken, so an unsuitable argument fails at once without waiting
    // for another job or starting a tool.
    for (const std::string& argument : arguments)
        if (!passesAsLine(argument)) {
            result.error = "the argument \"" + argument + "\" cannot be given to the open tool as a line of its own";
            return result;
        }

    std::lock_guard lock(lock_);
    const auto deadline = Clock::now() + timeout;
    if (!toolIsUsable()) {
        std::vector<std::string> start = leadingArguments_;
        start.insert(start.end(), {"-stay_open", "True", "-@", "-"});
        platform::TaskOptions options;
        options.minimalEnvironment = true;
        tool_ = platform::OpenTask::start(program_, start, options, &result.error);
        if (!tool_) return result;
        // Published for close, which may need it while this job holds the lock.
        toolProcess_ = tool_->processId();
    }
    result.launched = true;

    // The job's number begins with digits drawn at random, so that no file name or tag value the
    // tool prints can pass for its markers.
    const std::string job = std::to_string(std::random_device{}() % 1000000000u + 1000000000u) + std::to_string(++lastJob_);
    // With job number 12345678907 the arguments are followed by "-echo4",
    // "{status12345678907=${status}}" and "-execute12345678907", one per line. The tool replaces
    // ${status} with the exit status and prints that line to standard error.
    std::string input;
    for (const std::string& argument : arguments) input += argument + "\n";
    input += "-echo4\n{status" + job + "=${status}}\n-execute" + job + "\n";
    const std::string readyLine = "{ready" + job + "}\n";
    const std::string statusStart = "{status" + job + "=";

    std::size_t written = 0;
    bool answered = false, statusSeen = false, ended = false, timedOut = false;
    char buffer[65536];
    // Writing and reading share one loop: a tool blocked on a full output pipe would stop reading
    // its input, and sending everything first could then wait forever.
    while (!(answered && statusSeen)) {
        // Rounded up, so a remaining 0.4 ms counts as 1 and does not end the job early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        // poll ignores a descriptor of -1, so once all input is written the writable pipe no
        // longer wakes the loop.
        pollfd fds[3] = {{tool_->output(), POLLIN, 0}, {tool_->errors(), POLLIN, 0}, {-1, POLLOUT, 0}};
        if (written < input.size()) fds[2].fd = tool_->input();
        const int ready = ::poll(fds, 3, left > 1000000 ? 1000000 : static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.error = std::string("waiting for the tool's answer failed: ") + std::strerror(errno);
            break;
        }
        if (fds[2].revents) {
            const long w = tool_->writeInput(input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            else if (w < 0 && errno != EAGAIN && errno != EINTR) ended = true;
        }
        // Reads until the pipe is empty (EAGAIN). End of file or another error only sets ended, so
        // that what was already read is still searched for the markers.
        auto drain = [&](int fd, std::string& into) {
            for (;;) {
                const ssize_t r = ::read(fd, buffer, sizeof buffer);
                if (r > 0) {
                    into.append(buffer, static_cast<std::size_t>(r));
                    continue;
                }
                if (r < 0 && (errno == EINTR)) continue;
                if (r == 0 || errno != EAGAIN) ended = true;
                return;
            }
        };
        constexpr short readable = POLLIN | POLLHUP | POLLERR;
        // Standard output is drained before standard error: when the ready line is seen, the
        // status line written earlier is then already there to read.
        if (fds[0].revents & readable) drain(fds[0].fd, result.standardOutput);
        // The tool has written its standard error out before it says it is ready.
        if ((fds[1].revents & readable) || (fds[0].revents & readable)) drain(fds[1].fd, result.standardError);
        // The markers follow whatever the job printed, on its last line or after it.
        if (!answered && endsWith(result.standardOutput, readyLine)) {
            answered = true;
            result.standardOutput.resize(result.standardOutput.size() - readyLine.size());
        }
        if (!statusSeen && endsWith(result.standardError, "}\n")) {
            // For "Warning\n{status12345678907=0}\n" at is 8, digitsAt 27 and digitsEnd 28, so the
            // status is 0 and "Warning\n" remains. One to three digits must fill the space up to
            // the brace. A failed rfind makes digitsAt meaningless, which is why at is tested
            // first.
            const std::size_t at = result.standardError.rfind(statusStart);
            const std::size_t digitsAt = at + statusStart.size();
            const std::size_t digitsEnd = result.standardError.size() - 2;
            if (at != std::string::npos && digitsEnd > digitsAt && digitsEnd - digitsAt < 4 &&
                result.standardError.find_first_not_of("0123456789", digitsAt) == digitsEnd) {
                statusSeen = true;
                result.exitStatus = std::stoi(result.standardError.substr(digitsAt, digitsEnd - digitsAt));
                result.standardError.resize(at);
            }
        }
        if (answered && !statusSeen) {
            // Its arguments took the status request in (one ended in an option that wants a value).
            result.error = "the tool answered without its exit status";
            break;
        }
        if (ended && !(answered && statusSeen)) break;
    }
    if (answered && statusSeen) return result;

    result.exitStatus = -1;
    if (timedOut) {
        dropTool();
        result.error = program_ + " did not finish within " + std::to_string(timeout.count()) + " ms and was stopped";
    } else {
        // An error text already set (a failed poll, a missing status) is kept. Otherwise the tool
        // has ended, and finish collects it so that its signal or exit status can be reported.
        if (result.error.empty()) {
            tool_->finish(std::chrono::milliseconds(100));
            result.signal = tool_->signal();
            result.error = "the tool ended before answering" +
                           (tool_->signal() ? " (signal " + std::to_string(tool_->signal()) + ")"
                                            : " (exit status " + std::to_string(tool_->exitStatus()) + ")");
        }
        dropTool();
    }
    return result;
}

} // namespace tonkara
