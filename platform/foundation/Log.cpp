/*
 * Formats log lines and sends them to standard error, to a capture object, or to both. The stack
 * of live captures and the one mutex guarding it are shared by the whole process; logf builds its
 * text first, then hands it to log, which takes the lock. That mutex is not recursive, so code
 * holding it must not call log or another capture method.
 */
#include "platform/foundation/Log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::vector<LogCapture*>& captures() {
    static std::vector<LogCapture*> c;
    return c;
}
} // namespace

struct LogCapture::Impl {
    bool quiet;
    std::vector<std::string> lines;
};

LogCapture::LogCapture(bool quiet) : impl_(std::make_unique<Impl>(Impl{quiet, {}})) {
    std::lock_guard lock(logMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture() {
    {
        // Unregistering comes before impl_ is destroyed, so log cannot reach a dead capture.
        // Erasing by address lets captures end in any order.
        std::lock_guard lock(logMutex());
        auto& c = captures();
        std::erase(c, this);
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(logMutex());
    return impl_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(logMutex());
    for (const auto& l : impl_->lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(logMutex());
    impl_->lines.clear();
}

void log(std::string_view line) {
    std::lock_guard lock(logMutex());
    bool quiet = false;
    if (!captures().empty()) {
        LogCapture* top = captures().back();
        top->impl_->lines.emplace_back(line);
        // Only the innermost flag counts: a non-quiet capture inside a quiet one still prints.
        quiet = top->impl_->quiet;
    }
    if (quiet) return;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s.%03lld Tonkara-HDR[%d] %.*s\n", stamp, static_cast<long long>(ms),
                 static_cast<int>(getpid()), static_cast<int>(line.size()), line.data());
}

void logf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes args, so a second pass needs its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // n leaves out the terminator: 511 characters fit, while 512 need the 513-byte string below,
    // cut back to 512 before logging.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        log(std::string_view(small, static_cast<size_t>(n)));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    big.resize(static_cast<size_t>(n));
    log(big);
}

} // namespace platform
