#pragma once
// The process log: plain lines with a time stamp on standard error, as the system's log lines are
// written. Tests can capture lines to check what was logged.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes one line (a trailing newline is added). Thread-safe; lines are never interleaved.
void log(std::string_view line);
// printf-style convenience; "%@" is not understood, format the text before.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While alive, every logged line is also appended to `lines` (in addition to standard error unless
// `quiet`). Nesting is allowed; the innermost capture sees the lines.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;
    void clear();
private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend void log(std::string_view line); // appends to the innermost capture
};

} // namespace platform
