/*
 * Runs child programs with their standard streams on pipes, in two ways. runTask() spawns a
 * program, polls its pipes until both outputs close or the timeout passes, then reaps it and
 * returns output and status together. OpenTask::start() leaves the child running and moves our
 * pipe ends into an OpenTask, whose owner feeds it, asks hasEnded() and may call finish(). There
 * `ended_` guards the pid: once it is set, no wait or kill uses the number again, since the system
 * may have given it to another process.
 */
#include "platform/foundation/Task.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

struct Pipe {
    // -1 marks an end that is closed or handed to another owner, so close() may be repeated and
    // the destructor skips it.
    int fd[2] = {-1, -1};
    bool open(std::string& error) {
        // Close-on-exec keeps these ends out of children started at the same time by other
        // threads. A stray copy of a write end would keep the reader from ever seeing end of file.
        if (::pipe2(fd, O_CLOEXEC) == 0) return true;
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    void close(int end) {
        if (fd[end] >= 0) ::close(fd[end]);
        fd[end] = -1;
    }
    ~Pipe() {
        close(0);
        close(1);
    }
};

// The rfind at position 0 is a prefix test: LC_ALL and LC_TIME pass, XLC_A does not.
bool minimallyInherited(const std::string& name) {
    return name == "PATH" || name == "HOME" || name == "TMPDIR" || name == "TZ" || name == "LANG" ||
           name == "LANGUAGE" || name.rfind("LC_", 0) == 0;
}

// The inherited environment (all of it, or its minimal part) with `changes` applied.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes, bool minimal) {
    std::vector<std::string> env;
    bool hasPath = false;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (minimal && !minimallyInherited(name)) continue;
        if (name == "PATH") hasPath = true;
        // A changed name is skipped here and appended below, so the child gets one entry for it:
        // with LANG=C inherited and LANG=de in `changes`, only LANG=de is passed.
        if (!changes.count(name)) env.push_back(std::move(entry));
    }
    // An inherited or explicitly given PATH, even an empty one, takes precedence over this
    // default.
    if (minimal && !hasPath && !changes.count("PATH")) env.push_back("PATH=/usr/bin:/bin");
    for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
    return env;
}

// The result points into `strings`, which must neither change nor go away while it is in use. The
// closing null is the end mark that the exec calls require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// The argument and environment arrays a program is started with, and the strings they point into.
struct CommandLine {
    // The program path becomes argv[0]. Both string lists must be complete before pointers() runs,
    // since a later insertion could move the strings.
    CommandLine(const std::string& program, const std::vector<std::string>& arguments, const TaskOptions& options)
        : argStrings{program}, envStrings(environmentWith(options.environment, options.minimalEnvironment)) {
        argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
        argv = pointers(argStrings);
        envp = pointers(envStrings);
    }
    // The pointers in a copy would still lead into the strings of the source object.
    CommandLine(const CommandLine&) = delete;
    std::vector<std::string> argStrings, envStrings;
    std::vector<char*> argv, envp;
};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Blocks SIGPIPE on this thread while we write to a child that may have stopped reading: the
// write then fails with EPIPE instead of ending the process. A SIGPIPE raised meanwhile is taken
// off this thread before the old mask returns.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old_);
        // If SIGPIPE was blocked beforehand, a pending one may belong to the caller, so the
        // destructor then leaves both the signal and the mask alone.
        wasBlocked_ = sigismember(&old_, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        if (wasBlocked_) return;
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // With a zero timeout sigtimedwait only takes what is already pending and fails at once
        // when nothing is left, which ends the loop.
        timespec zero{0, 0};
        while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    const sigset_t& oldMask() const { return old_; }
private:
    sigset_t old_;
    bool wasBlocked_ = false;
};

// The thread that starts open tasks. A child's parent-death signal fires when the thread that
// started it ends, not the process, so they are started from this thread, which lives as long as
// the process (never joined, its state never destroyed).
class Launcher {
public:
    // Blocks until the job has run, so the job may capture the caller's locals by reference; an
    // exception from it is rethrown by get(). A job must not call run() itself: the single thread
    // would wait for its own next turn.
    static void run(std::function<void()> job) {
        static Launcher* launcher = new Launcher;
        std::packaged_task<void()> task(std::move(job));
        auto done = task.get_future();
        {
            std::lock_guard lock(launcher->mutex_);
            launcher->jobs_.push_back(std::move(task));
        }
        launcher->wake_.notify_one();
        done.get();
    }

private:
    Launcher() {
        std::thread([this] {
            for (;;) {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                auto job = std::move(jobs_.front());
                jobs_.pop_front();
                // Released before the job runs, so other threads can queue theirs meanwhile.
                lock.unlock();
                job();
            }
        }).detach();
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> jobs_;
};

} // namespace

TaskResult runTask(const std::string& program, const std::vector<std::string>& arguments,
                   const TaskOptions& options) {
    TaskResult result;
    if (program.empty() || program.front() != '/') {
        result.error = "refusing to run \"" + program + "\": the program must be given by an absolute path";
        return result;
    }
    Pipe in, out, err;
    if (!in.open(result.error) || !out.open(result.error) || !err.open(result.error)) return result;

    // Must come before the spawn, which passes the mask saved here to the child, and must last
    // through the write loop below.
    SigpipeGuard sigpipe;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
    // Nothing else of ours (documents, lock files) leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Affects the child only. The program is still found, as its path is absolute.
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    // The child starts with the caller's signal mask and default SIGPIPE, whatever this thread
    // blocks or the process ignores.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t deflt;
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &deflt);
    posix_spawnattr_setsigmask(&attr, &sigpipe.oldMask());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    CommandLine command(program, arguments, options);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, command.argv.data(), command.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number instead of setting errno.
    if (rc != 0) {
        result.error = "cannot launch " + program + ": " + std::strerror(rc);
        return result;
    }
    result.launched = true;
    // Our copies of the child's ends have to go: with out.fd[1] still open here, reading would
    // never reach end of file and the loop would not finish.
    in.close(0);
    out.close(1);
    err.close(1);

    const std::string& input = options.standardInput;
    size_t written = 0;
    // Without input the child finds end of file on its standard input at once.
    if (input.empty())
        in.close(1);
    else
        setNonBlocking(in.fd[1]);
    // Lets drain() read until EAGAIN without getting stuck on one pipe while the child is blocked
    // on the other.
    setNonBlocking(out.fd[0]);
    setNonBlocking(err.fd[0]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = options.timeout ? Clock::now() + *options.timeout : Clock::time_point::max();
    bool timedOut = false;
    char buf[65536];
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        // Answers the position in `fds`, or -1 for a closed end. With the error pipe closed and
        // the other two open, outAt is 0, errAt is -1, inAt is 1 and n is 2.
        auto watch = [&](int fd, short events) {
            if (fd < 0) return -1;
            fds[n] = {fd, events, 0};
            return n++;
        };
        const int outAt = watch(out.fd[0], POLLIN);
        const int errAt = watch(err.fd[0], POLLIN);
        const int inAt = watch(in.fd[1], POLLOUT);
        int wait = -1;
        if (options.timeout) {
            // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounding down would give 0 and
            // report the timeout early. The cap below is harmless because each round works out the
            // remaining time again.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            wait = left > 1000000 ? 1000000 : static_cast<int>(left);
        }
        int ready = ::poll(fds, static_cast<nfds_t>(n), wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            result.error = std::string("waiting for the program's output failed: ") + std::strerror(errno);
            break;
        }
        auto drain = [&](int at, Pipe& p, std::string& into) {
            // A hang-up can arrive with data still in the pipe, so it leads to reading as well;
            // only a read of 0 bytes or a real error closes the end.
            if (at < 0 || !(fds[at].revents & (POLLIN | POLLHUP | POLLERR))) return;
            for (;;) {
                ssize_t r = ::read(p.fd[0], buf, sizeof buf);
                if (r > 0) {
                    into.append(buf, static_cast<size_t>(r));
                    continue;
                }
                if (r < 0 && errno == EINTR) continue;
                if (r < 0 && errno == EAGAIN) return;
                p.close(0); // end of output, or an error reading it
                return;
            }
        };
        drain(outAt, out, result.standardOutput);
        drain(errAt, err, result.standardError);
        if (inAt >= 0 && fds[inAt].revents) {
            if (fds[inAt].revents & (POLLERR | POLLHUP)) {
                in.close(1); // the child closed its input: the rest is not wanted
            } else {
                // The pipe may take only a part. If 65536 of 100000 bytes go through, the next
                // round continues at offset 65536 with 34464 left.
                ssize_t w = ::write(in.fd[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                else if (w < 0 && errno != EAGAIN && errno != EINTR) in.close(1); // EPIPE and the like
                // Closing is what tells the child that its input is complete; one that reads to
                // end of file would otherwise wait on, and so would we.
                if (written == input.size()) in.close(1);
            }
        }
    }
    in.close(1);
    // Killed before the wait below, which has no time limit of its own. Output gathered so far
    // stays in the result.
    if (timedOut || !result.error.empty()) ::kill(pid, SIGKILL);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A normal exit gives 0 to 255, so -1 cannot be mistaken for one.
        result.signal = WTERMSIG(status);
        result.exitStatus = -1;
    }
    if (timedOut)
        result.error = program + " did not finish within " + std::to_string(options.timeout->count()) +
                       " ms and was stopped";
    return result;
}

// Answers null and sets `error`, if given, when the launch fails. The child is made with vfork
// because it has to set its parent-death signal between fork and exec, a step posix_spawn does not
// offer.
std::unique_ptr<OpenTask> OpenTask::start(const std::string& program, const std::vector<std::string>& arguments,
                                          const TaskOptions& options, std::string* error) {
    std::string why;
    auto failed = [&]() -> std::unique_ptr<OpenTask> {
        if (error) *error = why;
        return nullptr;
    };
    if (program.empty() || program.front() != '/') {
        why = "refusing to run \"" + program + "\": the program must be given by an absolute path";
        return failed();
    }
    Pipe in, out, err;
    if (!in.open(why) || !out.open(why) || !err.open(why)) return failed();

    // Built before the vfork: the child shares our memory and must not allocate.
    CommandLine command(program, arguments, options);
    const char* directory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

    pid_t pid = -1;
    int launchError = 0;
    Launcher::run([&] {
        const pid_t parent = ::getpid();
        volatile int childError = 0; // shared with the vfork child, which runs until its exec
        // vfork holds the launcher thread until the child has called exec or exited, so
        // `childError` is final when it is read below.
        pid = ::vfork();
        if (pid == 0) {
            // Only system calls from here to the exec: the child shares our memory.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal is not sent for a parent that ended before the prctl call; a
            // changed parent pid reveals that case.
            if (::getppid() != parent) ::_exit(127); // we ended already
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction deflt {};
            deflt.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &deflt, nullptr);
            if (::dup2(in.fd[0], STDIN_FILENO) < 0 || ::dup2(out.fd[1], STDOUT_FILENO) < 0 ||
                ::dup2(err.fd[1], STDERR_FILENO) < 0 || (directory && ::chdir(directory) != 0)) {
                // Lands in the parent's variable through the shared memory, so a failed step is
                // reported with its own reason.
                childError = errno;
                ::_exit(127);
            }
            ::close_range(3, ~0U, 0);
            ::execve(command.argv[0], command.argv.data(), command.envp.data());
            childError = errno;
            ::_exit(127);
        }
        launchError = pid < 0 ? errno : childError;
    });
    if (pid < 0 || launchError != 0) {
        // A child that failed before or in exec has exited but still needs to be reaped, or it
        // would remain as a zombie.
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        why = "cannot launch " + program + ": " + std::strerror(launchError);
        return failed();
    }
    std::unique_ptr<OpenTask> task(new OpenTask);
    task->pid_ = pid;
    task->in_ = in.fd[1];
    task->out_ = out.fd[0];
    task->err_ = err.fd[0];
    in.fd[1] = out.fd[0] = err.fd[0] = -1; // ours now; the child's ends close with the pipes
    // A full pipe then makes writeInput() return -1 instead of blocking the caller.
    setNonBlocking(task->in_);
    setNonBlocking(task->out_);
    setNonBlocking(task->err_);
    return task;
}

// Gives no grace: a child still running here is killed. Call finish() with some time first to let
// it end by itself.
OpenTask::~OpenTask() {
    closeInput();
    if (!ended_) finish(std::chrono::milliseconds(0));
    for (int fd : {out_, err_})
        if (fd >= 0) ::close(fd);
}

// May accept fewer bytes than given; the caller keeps track of the rest and offers it again.
long OpenTask::writeInput(const char* data, std::size_t size) {
    if (in_ < 0) {
        errno = EBADF;
        return -1;
    }
    SigpipeGuard sigpipe;
    return ::write(in_, data, size);
}

void OpenTask::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void OpenTask::collected(int status) {
    ended_ = true;
    if (WIFEXITED(status)) {
        exitStatus_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal_ = WTERMSIG(status);
        exitStatus_ = -1;
    }
}

// Never blocks: with WNOHANG waitpid answers 0 while the child runs, and `ended_` stays false. The
// call that finds it ended also reaps it and records its status.
bool OpenTask::hasEnded() {
    if (ended_) return true;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == pid_) collected(status);
    else if (r < 0) ended_ = true; // not ours to collect any more
    return ended_;
}

// Waits up to `grace`, checking about every 2 ms, then kills and reaps. hasEnded() is asked before
// the clock, so even a grace of 0 collects a child that has already ended. The input is left open:
// a child that reads to end of file needs closeInput() first.
void OpenTask::finish(std::chrono::milliseconds grace) {
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!hasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (ended_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid_) collected(status);
    // Set even when the wait failed, so the destructor does not signal or wait for this pid again.
    ended_ = true;
}

} // namespace platform
