/*
 * Carries a signal from its handler to the main loop through a socket pair. The handler writes one
 * byte to one end, and a notifier on the other end drains it and calls terminate, which could not
 * run inside a handler.
 */
#include "app/classes/application/TerminationSignals.h"

#include "platform/foundation/Log.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tonkara {

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int sig) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[0], &c, 1);
}
} // namespace

void installTerminationSignalHandler(std::function<void()> terminate) {
    if (signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        platform::log("Termination signals are not handled: no socket pair");
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [terminate = std::move(terminate)] {
        char c;
        // The non-blocking read ends the loop once the socket is empty, so signals that piled up
        // cause one call.
        while (::read(signalPipe[1], &c, 1) > 0) {}
        terminate();
    });
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

} // namespace tonkara
