#pragma once
// The local crash-report client. Once started, a fatal signal (segmentation fault, bus error,
// abort, illegal instruction, floating-point trap) writes a report with the call stack into the
// user's data folder ($XDG_DATA_HOME/Tonkara-HDR/CrashReports, else ~/.local/share/...) and then
// ends the process as the signal would. At the next start the raw stack is given readable C++
// names and the report is offered once. Nothing is sent anywhere, nothing is downloaded.
#include <string>
#include <vector>

namespace tonkara {

class CrashReporter {
public:
    // The folder reports go to (created on start).
    static std::string reportFolder();

    // Configures the client with the service's application identifier (written into each report)
    // and the program's name and version, and installs the handlers. Idempotent; main thread.
    static void start(const std::string& serviceIdentifier, const std::string& appName, const std::string& version,
                      const std::string& folder = {});
    static bool isStarted();
    // Removes the handlers (tests).
    static void stop();

    // Turns the raw reports written by a crash into finished ones (readable names) and answers the
    // paths of those not offered before; each report is answered once.
    static std::vector<std::string> collectNewReports(const std::string& folder = {});

    // Writes one report for `signal` now, as the handler does (tests; safe inside a signal handler).
    static void writeReport(int signal);
};

} // namespace tonkara
