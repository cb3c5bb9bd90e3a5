/*
 * Runs stringWithFormat over a table of formats and compares each result with the expected text,
 * covering padding, positional arguments, literal percents and arguments that are missing or of
 * the other type.
 */
#include "app/classes/application/base/StringFormat.h"

#include <gtest/gtest.h>

using tonkara::stringWithFormat;

TEST(StringFormat, FillsConversionsAndKeepsArgumentTextAsItIs) {
    struct Case {
        std::string format;
        std::string expected;
        std::string got;
    };
    // Results are computed while the table is built. In the first row the argument itself contains
    // %d and %@, which must come out untouched, so inserted text may not be scanned again. With
    // arguments a and b, %2$@ picks b.
    const Case cases[] = {
        {"Open %@", "Open 100% night %d %@.jpg", stringWithFormat("Open %@", {"100% night %d %@.jpg"})},
        {"%d of %d", "0 of 5", stringWithFormat("%d of %d", {0, 5})},
        {"%03d.txt", "007.txt", stringWithFormat("%03d.txt", {7})},
        {"%ld lines", "60000 lines", stringWithFormat("%ld lines", {60000L})},
        {"%.2f s", "1.50 s", stringWithFormat("%.2f s", {1.5})},
        {"%2$@ then %1$@", "b then a", stringWithFormat("%2$@ then %1$@", {"a", "b"})},
        {"100%%", "100%", stringWithFormat("100%%", {})},
        {"%@ (%@)", "Use OpenCL (pthread-cpu)", stringWithFormat("%@ (%@)", {"Use OpenCL", "pthread-cpu"})},
        // Missing arguments give nothing; unknown conversions stay as written.
        {"%@ and %@", "only and ", stringWithFormat("%@ and %@", {"only"})},
        {"50%k", "50%k", stringWithFormat("50%k", {1})},
        {"trailing %", "trailing %", stringWithFormat("trailing %", {})},
        // A number where text is expected and the reverse.
        {"%@", "12", stringWithFormat("%@", {12})},
        {"%d", "x", stringWithFormat("%d", {"x"})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.format;
}
