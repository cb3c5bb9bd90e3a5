/*
 * Expands a printf-like pattern against arguments that carry their own type, so each conversion
 * adapts to the value it gets. stringWithFormat walks the pattern once, splits a conversion into
 * position, flags, width, precision and letter, then sends @ and s through asText and the numeric
 * letters through number. The pattern itself never reaches snprintf. localizedFormat runs the same
 * path on a pattern looked up by key.
 */
#include "app/classes/application/base/StringFormat.h"

#include "platform/foundation/Localization.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace tonkara {

namespace {

std::string asText(const FormatArgument& a) {
    struct Visit {
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[64];
            // Six significant digits at most, with trailing zeros dropped: 0.5 gives 0.5 and
            // 1234567.0 gives 1.23457e+06.
            std::snprintf(buf, sizeof buf, "%g", d);
            return buf;
        }
    };
    return std::visit(Visit{}, a.value());
}

// One numeric conversion with its flags, width and precision, built from checked pieces only.
std::string number(const FormatArgument& a, const std::string& flags, int width, int precision, char conv) {
    std::string conversion = "%" + flags;
    if (width > 0) conversion += std::to_string(width);
    if (precision >= 0) conversion += "." + std::to_string(precision);
    char buf[512];
    const auto& v = a.value();
    const bool integral = conv == 'd' || conv == 'i' || conv == 'u' || conv == 'x' || conv == 'X';
    if (integral) {
        // The value is turned into the type the conversion reads: 2.9 under d is cut to 2, and 3
        // under f becomes 3.0. Text under a numeric letter comes back unchanged, without flags or
        // width.
        long long i = 0;
        if (auto p = std::get_if<std::int64_t>(&v)) i = *p;
        else if (auto d = std::get_if<double>(&v)) i = static_cast<long long>(*d);
        else return std::get<std::string>(v);
        // The ll must match the long long passed as a variadic argument; the parser has already
        // dropped length letters from the pattern.
        conversion += "ll";
        conversion += conv == 'i' ? 'd' : conv;
        std::snprintf(buf, sizeof buf, conversion.c_str(), i);
    } else {
        double d = 0;
        if (auto p = std::get_if<double>(&v)) d = *p;
        else if (auto i = std::get_if<std::int64_t>(&v)) d = double(*i);
        else return std::get<std::string>(v);
        conversion += conv;
        std::snprintf(buf, sizeof buf, conversion.c_str(), d);
    }
    return buf;
}

} // namespace

std::string stringWithFormat(const std::string& format, std::initializer_list<FormatArgument> arguments) {
    const std::vector<FormatArgument> args(arguments);
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const size_t start = i++;
        if (i < format.size() && format[i] == '%') {
            out += '%';
            continue;
        }
        // Optional position "n$".
        size_t j = i;
        int position = -1;
        while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) ++j;
        // Digits are a position only when $ follows: %2$d picks args[1], while in %2d i stays put
        // and the 2 is read again as the width.
        if (j > i && j < format.size() && format[j] == '$') {
            position = std::stoi(format.substr(i, j - i)) - 1;
            i = j + 1;
        }
        std::string flags;
        while (i < format.size() && std::string_view("-+ 0#").find(format[i]) != std::string_view::npos)
            flags += format[i++];
        int width = 0, precision = -1;
        // Reading stops once the width reaches 100, so %1234d yields 123, the 4 is then no known
        // letter, and the text is copied as written.
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && width < 100)
            width = width * 10 + (format[i++] - '0');
        if (i < format.size() && format[i] == '.') {
            precision = 0;
            ++i;
            while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) && precision < 100)
                precision = precision * 10 + (format[i++] - '0');
        }
        while (i < format.size() && (format[i] == 'l' || format[i] == 'h' || format[i] == 'q' || format[i] == 'z')) ++i;
        // A lone % at the end also lands here, with i equal to the pattern's size.
        if (i >= format.size() || std::string_view("@sdiuxXfFeEgG").find(format[i]) == std::string_view::npos) {
            // Not a conversion we know: the text stays as written.
            out += format.substr(start, (i < format.size() ? i + 1 : i) - start);
            continue;
        }
        const char conv = format[i];
        // Only conversions without a position advance next: in "%2$@ %@" the second one takes
        // args[0].
        const size_t index = position >= 0 ? size_t(position) : next++;
        // A conversion without an argument prints nothing.
        if (index >= args.size()) continue;
        const FormatArgument& a = args[index];
        if (conv == '@' || conv == 's') {
            std::string text = asText(a);
            // Precision cuts before width pads, both in bytes: %-6.3s turns abcdef into abc and
            // three spaces.
            if (precision >= 0 && size_t(precision) < text.size()) text.resize(size_t(precision));
            if (size_t(width) > text.size()) {
                std::string pad(size_t(width) - text.size(), ' ');
                text = flags.find('-') != std::string::npos ? text + pad : pad + text;
            }
            out += text;
        } else {
            out += number(a, flags, width, precision, conv);
        }
    }
    return out;
}

std::string localizedFormat(const std::string& key, std::initializer_list<FormatArgument> arguments) {
    return stringWithFormat(platform::localizedStringForKey(key), arguments);
}

} // namespace tonkara
