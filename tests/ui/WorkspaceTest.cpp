// The desktop workspace's "show the file in its folder": the freedesktop file manager's ShowItems
// over D-Bus when a file manager answers there, else the parent folder opened. A private bus
// (dbus-daemon) with a stand-in file manager registered on it plays the desktop.
#include "platform/ui/Workspace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using platform::ui::DesktopWorkspace;

namespace {

// The desktop's opener, recorded instead of run.
class RecordingDesktop : public DesktopWorkspace {
public:
    using DesktopWorkspace::DesktopWorkspace;
    std::vector<std::string> opened;

protected:
    // Only the URL is kept, so no window opens during a run. Returning true reports success to the
    // caller.
    bool openWithDesktop(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

// A file manager on the bus: records the items of each ShowItems call.
class FakeFileManager : public QDBusVirtualObject {
public:
    std::vector<QStringList> shown;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        // Other members are left unhandled, so only ShowItems calls reach the record.
        if (message.member() != QLatin1String("ShowItems")) return false;
        // value(0) yields an invalid variant when the call has no arguments, which becomes an
        // empty list instead of an out-of-range access.
        shown.push_back(message.arguments().value(0).toStringList());
        connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\"><method name=\"ShowItems\">"
                              "<arg type=\"as\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method></interface>");
    }
};

// Runs the event loop until done() holds. Both ends of the bus conversation live in this process,
// so a blocking wait would keep the fake manager from answering. A predicate that stays false
// turns this into a fixed-length wait.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        QThread::msleep(5);
    }
    return done();
}

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        // --nofork keeps the daemon as the direct child that TearDown kills, and --print-address=1
        // writes the bus address to standard output, where it is read below.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed().toStdString();
        ASSERT_FALSE(address.empty());
    }
    void TearDown() override {
        // Qt keeps connections by name, and connecting under a name still in use returns the old
        // connection. Without these calls a later test could get one bound to a daemon that is
        // already killed.
        QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tonkara-workspace"));
        daemon.kill();
        daemon.waitForFinished(2000);
    }
    QProcess daemon;
    std::string address;
};

} // namespace

TEST_F(PrivateBus, AFileManagerOnTheBusShowsTheFileSelected) {
    QDBusConnection manager = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("file-manager"));
    ASSERT_TRUE(manager.isConnected());
    FakeFileManager fake;
    // The object is registered before the service name, so whoever sees the name on the bus finds
    // the path already answering.
    ASSERT_TRUE(manager.registerVirtualObject(DesktopWorkspace::fileManagerPath, &fake));
    ASSERT_TRUE(manager.registerService(DesktopWorkspace::fileManagerService));

    RecordingDesktop desktop(address);
    desktop.selectFile("/home/someone/My Pictures/Lake.tnkrahdrprj");
    ASSERT_TRUE(pumpUntil([&] { return !fake.shown.empty(); }));
    ASSERT_EQ(fake.shown.front().size(), 1);
    EXPECT_EQ(fake.shown.front().front().toStdString(), "file:///home/someone/My%20Pictures/Lake.tnkrahdrprj");
    // Answered: nothing falls back to opening the folder.
    pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(desktop.opened.empty());
    // fake is destroyed at the end of this scope, before TearDown drops the named connection, so
    // the connection must let go of it first.
    manager.unregisterObject(DesktopWorkspace::fileManagerPath);
}

TEST_F(PrivateBus, WithoutAFileManagerTheParentFolderOpens) {
    RecordingDesktop desktop(address);
    desktop.selectFile("/home/someone/My Pictures/Lake.tnkrahdrprj");
    // The bus exists but nobody owns the service, so the fallback is awaited through the event
    // loop.
    ASSERT_TRUE(pumpUntil([&] { return !desktop.opened.empty(); }));
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"file:///home/someone/My%20Pictures"});
}

TEST(Workspace, WithoutABusTheParentFolderOpensAtOnce) {
    RecordingDesktop desktop("unix:path=/nonexistent/tonkara-no-bus");
    desktop.selectFile("/data/Lake.tnkrahdrprj");
    // Checked without pumping events: with no bus to ask, the folder must be opened before
    // selectFile returns.
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"file:///data"});
}
