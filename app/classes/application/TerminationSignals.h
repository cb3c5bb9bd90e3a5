#pragma once
// A request to end from outside (SIGTERM at log-out or from a task manager, SIGINT, SIGHUP) is
// turned into the program's ordinary termination on the main loop, so the temporary files go as
// at a quit. Needs a QCoreApplication; call once on the main thread.
#include <functional>

namespace tonkara {

void installTerminationSignalHandler(std::function<void()> terminate);

} // namespace tonkara
