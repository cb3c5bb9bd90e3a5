#pragma once
// Lets the Qt event loop drive the main run loop: queued main-thread work and due timers then run
// from QCoreApplication::exec() (and from the nested loops of modal dialogs).

namespace platform {

// Call on the main thread once the QCoreApplication exists. Installs the run loop's wake handler;
// work queued before the call runs at the next turn of the event loop. The handler is removed
// when the application object is destroyed.
void installQtRunLoopAdapter();

} // namespace platform
