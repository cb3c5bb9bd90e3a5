/*
 * Routes requests to open addresses, open files and show files in a folder, either to an installed
 * replacement or to the desktop. Addresses and file paths both end in openWithDesktop, paths after
 * conversion to file URLs. Showing a file goes over D-Bus instead, and falls back to opening the
 * parent folder when there is no connection or the call fails.
 */
#include "platform/ui/Workspace.h"
#include "platform/foundation/Log.h"
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>
#include <filesystem>

namespace platform::ui {

namespace {
// Not owned: whoever installs a workspace must install nullptr before destroying it, or current()
// returns a dangling reference.
Workspace* installedWorkspace = nullptr;

std::string fileUrl(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}
} // namespace

Workspace& Workspace::current() {
    static DesktopWorkspace desktop;
    return installedWorkspace ? *installedWorkspace : desktop;
}

void Workspace::install(Workspace* workspace) { installedWorkspace = workspace; }
Workspace* Workspace::installed() { return installedWorkspace; }

bool DesktopWorkspace::openWithDesktop(const std::string& url) {
    const bool ok = QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    if (!ok) platform::logf("The desktop could not open %s", url.c_str());
    return ok;
}

void DesktopWorkspace::openURL(const std::string& url) { openWithDesktop(url); }

void DesktopWorkspace::openFile(const std::string& path) { openWithDesktop(fileUrl(path)); }

void DesktopWorkspace::selectFile(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    QDBusConnection bus = busAddress_.empty()
                              ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(QString::fromStdString(busAddress_),
                                                              QStringLiteral("tonkara-workspace"));
    if (!bus.isConnected()) {
        openFile(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath, fileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QString::fromStdString(fileUrl(path))} << QString();
    // Waits at most 5000 ms; a timeout arrives as an error reply, so it also leads to the folder.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // `parent` is captured by value because this function has returned by the time the reply
    // arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [this, parent](QDBusPendingCallWatcher* w) {
        // The watcher has no parent to delete it, and deletion is deferred because its own signal
        // is still being delivered.
        w->deleteLater();
        if (!w->isError()) return;
        platform::logf("No file manager answered on the session bus (%s); opening the folder",
                       w->error().message().toStdString().c_str());
        openFile(parent);
    });
}

} // namespace platform::ui
