#pragma once
// Fills a format text of the localisation table ("%@", "%d", "%ld", "%03d", "%.2f", "%%",
// positional "%1$@") with typed arguments. The format is always our own table's text; outside text
// (a file name, a version the user's files carry) only ever arrives as an argument, so a percent
// sign in it is shown as it is. Never reads past the given arguments: a missing one gives nothing,
// an unknown conversion is copied through unchanged.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace tonkara {

class FormatArgument {
public:
    FormatArgument(const std::string& s) : v_(s) {}
    FormatArgument(const char* s) : v_(std::string(s ? s : "")) {}
    FormatArgument(int i) : v_(std::int64_t(i)) {}
    FormatArgument(long i) : v_(std::int64_t(i)) {}
    FormatArgument(long long i) : v_(std::int64_t(i)) {}
    FormatArgument(unsigned i) : v_(std::int64_t(i)) {}
    FormatArgument(unsigned long i) : v_(std::int64_t(i)) {}
    FormatArgument(double d) : v_(d) {}
    FormatArgument(float f) : v_(double(f)) {}
    const std::variant<std::string, std::int64_t, double>& value() const { return v_; }

private:
    std::variant<std::string, std::int64_t, double> v_;
};

// The text of `format` with its conversions replaced by `arguments` in order (or by position).
std::string stringWithFormat(const std::string& format, std::initializer_list<FormatArgument> arguments = {});

// localizedStringForKey(key) used as the format.
std::string localizedFormat(const std::string& key, std::initializer_list<FormatArgument> arguments = {});

} // namespace tonkara
