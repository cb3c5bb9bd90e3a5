/*
 * Reports a crash in two steps, split by what a signal handler may do. start fills the static
 * state with the folder, the header text and a spare stack, then installs the handler; on a fatal
 * signal, writeReport uses only those buffers and its own stack to write a raw file. A later call
 * of collectNewReports, in ordinary code, reads the raw files, makes the symbol names readable and
 * replaces them with finished reports.
 */
#include "app/classes/application/CrashReporter.h"

#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonkara {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE};
constexpr const char* kRawSuffix = ".raw";
constexpr const char* kReportSuffix = ".txt";

// Everything the handler needs is prepared before a crash: it may only make system calls.
struct State {
    bool started = false;
    char folder[1024] = {};
    char header[2048] = {};
    size_t headerLength = 0;
    // Same order as kSignals: stop puts back entry i for signal i.
    struct sigaction previous[std::size(kSignals)] = {};
    void* altStack = nullptr;
};
State state;

// Cuts the text to fit and ends it with a zero, so cap must be at least 1. The returned length
// leaves out the zero, which lets writeReport append at path + n.
size_t copyText(char* dst, size_t cap, const char* src) {
    size_t n = 0;
    while (src[n] && n + 1 < cap) dst[n] = src[n], ++n;
    dst[n] = 0;
    return n;
}

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        // An interrupted write is tried again; on another error the rest is given up, as a handler
        // has nobody to tell.
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

void writeText(int fd, const char* s) { writeAll(fd, s, std::strlen(s)); }

// Decimal text of a non-negative number into `buf` (signal-safe).
const char* decimal(unsigned long v, char (&buf)[32]) {
    char* p = buf + sizeof buf - 1;
    *p = 0;
    do *--p = char('0' + v % 10), v /= 10;
    while (v && p > buf);
    return p;
}

// The signal is blocked while its handler runs, so the one raised here arrives as the handler
// returns and meets the default action.
void handler(int sig) {
    CrashReporter::writeReport(sig);
    // End as the signal would: the default action, raised again.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

std::string dataFolder() {
    // A relative XDG_DATA_HOME is ignored. Without it HOME is used, then the password entry; an
    // empty result means no folder was found.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::geteuid());
        home = pw && pw->pw_dir ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.local/share" : std::string();
}

bool makeFolders(const std::string& path) {
    // Creates one level at a time: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Starting at 1
    // skips the leading slash.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        if (::mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    // lstat does not follow a link, so the last part must itself be a folder, and one owned by the
    // effective user.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// "module(symbol+0x1f) [0xaddr]": the symbol given its C++ name.
std::string readableLine(const std::string& line) {
    auto open = line.find('(');
    auto plus = line.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return line;
    // "app(_ZN1a1bEv+0x1f)" gives "_ZN1a1bEv" and becomes "app(a::b()+0x1f)". A plain C name such
    // as "main" does not demangle, and its line stays as it is.
    const std::string mangled = line.substr(open + 1, plus - open - 1);
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    std::string out = line;
    if (status == 0 && name) out = line.substr(0, open + 1) + name + line.substr(plus);
    std::free(name);
    return out;
}

} // namespace

std::string CrashReporter::reportFolder() {
    const std::string base = dataFolder();
    return base.empty() ? base : base + "/Tonkara-HDR/CrashReports";
}

bool CrashReporter::isStarted() { return state.started; }

void CrashReporter::start(const std::string& serviceIdentifier, const std::string& appName, const std::string& version,
                          const std::string& folder) {
    if (state.started) return;
    const std::string dir = folder.empty() ? reportFolder() : folder;
    if (dir.empty() || !makeFolders(dir)) {
        platform::logf("Crash reports: cannot use the folder %s", dir.c_str());
        return;
    }
    copyText(state.folder, sizeof state.folder, dir.c_str());
    const std::string header = appName + " " + version + "\nService identifier: " + serviceIdentifier +
                               "\nProcess: " + std::to_string(::getpid()) + "\n";
    state.headerLength = copyText(state.header, sizeof state.header, header.c_str());

    // backtrace() loads its unwinder on first use: do it now, not inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    // An own stack, so that a stack overflow can still be reported.
    const size_t altSize = std::max<size_t>(SIGSTKSZ, 64 * 1024);
    state.altStack = std::malloc(altSize);
    if (state.altStack) {
        stack_t ss{};
        ss.ss_sp = state.altStack;
        ss.ss_size = altSize;
        ::sigaltstack(&ss, nullptr);
    }
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // SA_ONSTACK selects the spare stack. SA_RESETHAND drops the handler on entry, so the same
    // fault inside it ends the process instead of re-entering it.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &state.previous[i]);
    state.started = true;
}

// The folder and header stay filled, so writeReport still works afterwards and collectNewReports
// still looks in the same folder.
void CrashReporter::stop() {
    if (!state.started) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &state.previous[i], nullptr);
    state.started = false;
}

void CrashReporter::writeReport(int sig) {
    if (!state.folder[0]) return;
    // Room for the longest case: 1023 characters of folder, 7 of "/crash-", two numbers of up to
    // 20 digits, a dash and the suffix come to 1075.
    char path[1200];
    char num[32], num2[32];
    size_t n = copyText(path, sizeof path, state.folder);
    n += copyText(path + n, sizeof path - n, "/crash-");
    n += copyText(path + n, sizeof path - n, decimal(static_cast<unsigned long>(::time(nullptr)), num));
    n += copyText(path + n, sizeof path - n, "-");
    n += copyText(path + n, sizeof path - n, decimal(static_cast<unsigned long>(::getpid()), num2));
    copyText(path + n, sizeof path - n, kRawSuffix);
    // O_NOFOLLOW makes the open fail if a link already bears this name; 0600 keeps the report to
    // its owner.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    writeAll(fd, state.header, state.headerLength);
    writeText(fd, "Signal: ");
    writeText(fd, decimal(static_cast<unsigned long>(sig), num));
    writeText(fd, " (");
    const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGABRT ? "SIGABRT"
                     : sig == SIGILL ? "SIGILL" : sig == SIGFPE ? "SIGFPE" : "signal";
    writeText(fd, name);
    writeText(fd, ")\nTime: ");
    writeText(fd, decimal(static_cast<unsigned long>(::time(nullptr)), num));
    writeText(fd, "\n\nCall stack:\n");
    void* frames[128];
    // Symbols go straight to the descriptor, because backtrace_symbols would allocate memory,
    // which may hang or fail in a crashed process.
    const int count = ::backtrace(frames, 128);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

std::vector<std::string> CrashReporter::collectNewReports(const std::string& folder) {
    const std::string dir = folder.empty() ? (state.folder[0] ? std::string(state.folder) : reportFolder()) : folder;
    std::vector<std::string> found;
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d) return found;
    std::vector<std::string> raws;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > std::strlen(kRawSuffix) && name.ends_with(kRawSuffix)) raws.push_back(name);
    }
    ::closedir(d);
    // readdir has no fixed order. The names begin with the time in seconds, so sorting puts the
    // oldest first while the digit counts match.
    std::sort(raws.begin(), raws.end());
    for (const auto& raw : raws) {
        const std::string rawPath = dir + "/" + raw;
        auto bytes = platform::readFile(rawPath);
        if (!bytes) continue;
        std::string text(bytes->begin(), bytes->end()), out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out += readableLine(text.substr(start, end - start)) + "\n";
            start = end + 1;
        }
        const std::string report = dir + "/" + raw.substr(0, raw.size() - std::strlen(kRawSuffix)) + kReportSuffix;
        // The raw file goes only once the finished report is on disk; if writing fails it stays
        // for the next call. Its removal is what keeps a report from being answered twice.
        if (platform::writeFileAtomically(report, out)) {
            ::unlink(rawPath.c_str());
            found.push_back(report);
        }
    }
    return found;
}

} // namespace tonkara
