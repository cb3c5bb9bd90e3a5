// The text report of an alignment job log.
#include "app/classes/alignment/NSMutableString_Adds.h"
#include "app/classes/alignment/PXAutoAlignProcessor.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tonkara {

using platform::Value;

namespace {

// "%.3f" in the C locale: the report must read the same in every locale (the samples' decimal
// commas are put in explicitly afterwards).
std::string fixed3(double v) {
    // The longest finite double has 309 digits before the point, so with a sign, the point and
    // three decimals it takes 314 characters and fits.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 3);
    if (ec != std::errc()) return "nan";
    return std::string(buffer, end);
}

// "%d" of a mass truncated to an integer; a value without an integer form prints as 0.
std::string truncatedInt(double v) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
    // The cast below is undefined for NaN and for values outside the int range.
    if (!(std::fabs(v) < 2147483648.0)) return "0";
    return std::to_string(static_cast<int>(v));
}

// Applied to a whole sample line after its two numbers are joined with a semicolon, so the
// separator stays distinct from the decimals: 1.5 and -2.25 become "1,500;-2,250".
std::string withDecimalCommas(std::string text) {
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

double number(const Value& dictionary, const char* key) { return dictionary[key].toDouble(); }

// The "%.3f;%.3f" lines of the samples whose mass is not 0.
void appendSamples(std::string& report, const Value& samples, const char* first, const char* second, int level) {
    for (std::size_t i = 0; i < samples.count(); ++i) {
        const Value& sample = samples[i];
        // A mass of 0 marks a trial without a match; its coordinates are placeholders and would
        // read as real zeros in the report.
        if (number(sample, "Mass") == 0) continue;
        appendLine(report, withDecimalCommas(fixed3(number(sample, first)) + ";" + fixed3(number(sample, second))),
                   level);
    }
}

// The keys of the entry choose its form: "Value" means an angle result with one sample list, "X"
// with "Y" means a position with up to two lists. An entry with neither prints its name only.
void appendLocation(std::string& report, const char* name, const Value& entry) {
    appendString(report, name, 3);
    if (entry.contains("Value")) {
        appendString(report,
                     "  [a=" + fixed3(number(entry, "Value")) + " d=" + fixed3(number(entry, "Dist")) +
                         "] (mass:" + truncatedInt(number(entry, "Mass")) + ")\n",
                     0);
        appendLine(report, "{", 3);
        appendSamples(report, entry["RawDataAngleDrift"], "Value", "Dist", 4);
        appendLine(report, "}\n", 3);
    } else if (entry.contains("X") && entry.contains("Y")) {
        appendString(report,
                     "  [" + fixed3(number(entry, "X")) + "," + fixed3(number(entry, "Y")) +
                         "] (mass:" + truncatedInt(number(entry, "Mass")) + ")\n",
                     0);
        appendLine(report, "{", 3);
        const std::pair<const char*, const char*> drifts[] = {{"RawDataXDrift", "{ X "}, {"RawDataYDrift", "{ Y "}};
        // Each drift list is optional here, so a step that logged positions without raw samples,
        // such as the fast offset, gets an empty pair of braces.
        for (const auto& [key, opening] : drifts) {
            if (!entry.contains(key)) continue;
            appendLine(report, opening, 4);
            appendSamples(report, entry[key], "X", "Y", 5);
            appendLine(report, "}\n", 4);
        }
        appendLine(report, "}\n", 3);
    }
}

} // namespace

// Walks three levels: the jobs of the log, the steps of each job, and the locations of each step.
std::string PXAutoAlignProcessor::buildReportForLogs(const Value& logs) {
    std::string report;
    for (std::size_t l = 0; l < logs.count(); ++l) {
        const Value& steps = logs[l];
        appendLine(report, "{", 0);
        for (std::size_t s = 0; s < steps.count(); ++s) {
            const Value& step = steps[s];
            appendLine(report, step["ProcessName"].toString(), 1);
            appendLine(report, "{", 1);
            if (step.contains("AveragedOffset")) {
                const Value& averaged = step["AveragedOffset"];
                // The mass is printed against the greatest one the step could reach, for example
                // "(mass:8/12)".
                appendLine(report,
                           "AveragedOffset  [" + fixed3(number(averaged, "X")) + "," + fixed3(number(averaged, "Y")) +
                               "] (mass:" + truncatedInt(number(averaged, "Mass")) + "/" +
                               truncatedInt(number(step, "MassOfControlPoints")) + ")",
                           2);
            }
            appendLine(report, "{", 2);
            // The constant table sets the order of the locations, so reports of different jobs can
            // be compared line by line; a location the step did not measure is skipped.
            for (const char* name : alignmentLocationNames)
                if (step.contains(name)) appendLocation(report, name, step[name]);
            appendLine(report, "}", 2);
            appendLine(report, "}\n", 1);
        }
        appendLine(report, "}\n", 0);
    }
    return report;
}

} // namespace tonkara
