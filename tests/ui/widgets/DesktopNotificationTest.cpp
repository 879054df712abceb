// The desktop notification at the end of a run reaches a notification service
// on a bus of the test's own (a private dbus-daemon), and without one nothing
// happens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>
#include <cstdio>
#include <string>

#include "ui/DesktopNotification.h"
#include "ui/widgets/QtTestApp.h"

namespace {
// Upper limit for a wait in RunUntil; a condition that holds earlier ends the wait at once.
constexpr int kBoundMs = 10000;

// The notification service's Notify, recording what it is given.
class FakeNotifications : public QObject {
public:
    struct Call {
        QString app, icon, summary, body;
    };
    std::vector<Call> calls;
};

// Puts Notify on the bus under the interface named in the class info. Qt derives the D-Bus
// signature from the slot's parameters, here susssasa{sv}i with a uint reply, so the unnamed
// parameters have to stay for a call to match.
class NotifyAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The fake is also the QObject parent and deletes the adaptor, so m_p stays valid for the
    // adaptor's whole life.
    explicit NotifyAdaptor(FakeNotifications* parent) : QDBusAbstractAdaptor(parent), m_p(parent) {}
public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        m_p->calls.push_back({app, icon, summary, body});
        return 1;
    }

private:
    FakeNotifications* m_p;
};

// A private session bus daemon, ended with the test.
struct PrivateBus {
    pid_t pid = -1;
    std::string address;
    // The daemon's standard output is a pipe, and the address it prints there is read back. When
    // the pipe, the fork or the exec fails, address stays empty, which the test asserts on.
    PrivateBus() {
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit keeps the forked copy of the test program from
            // running exit handlers or flushing inherited buffers.
            _exit(127);
        }
        // With the parent's write end closed, a child that dies without printing gives end of
        // file; otherwise the read below would block for good.
        close(out[1]);
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf - 1);
        close(out[0]);
        if (n > 0) address.assign(buf, static_cast<std::size_t>(n));
        while (!address.empty() && address.back() == '\n') address.pop_back();
    }
    ~PrivateBus() {
        // A pid of -1 passed to kill would signal every process the user may signal, so a failed
        // fork must not get here.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Handles events in slices of up to 20 ms. The condition is asked once more at the end, so one
// that came true in the last slice still counts.
bool RunUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < kBoundMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
}  // namespace

TEST(DesktopNotification, ReachesTheServiceAndIsNothingWithoutOne) {
    TestApp();
    // Declared first and therefore destroyed last, so the daemon outlives the connections made to
    // it.
    PrivateBus daemon;
    ASSERT_FALSE(daemon.address.empty()) << "dbus-daemon did not start";
    QDBusConnection sender = QDBusConnection::connectToBus(QString::fromStdString(daemon.address),
                                                           QStringLiteral("sender"));
    ASSERT_TRUE(sender.isConnected());

    // No service on the bus: the call goes nowhere, and nothing waits for it.
    QElapsedTimer t;
    t.start();
    ShowDesktopNotification("Orvane", "orvane", "Download completed", "", sender);
    EXPECT_LT(t.elapsed(), 1000);

    // Qt keeps connections by name; a second name gives a separate connection, so the call really
    // passes through the daemon.
    QDBusConnection service = QDBusConnection::connectToBus(
        QString::fromStdString(daemon.address), QStringLiteral("service"));
    FakeNotifications fake;
    new NotifyAdaptor(&fake);
    // The adaptor must already be a child here, as registerObject exports adaptors by default. The
    // name is claimed afterwards, so a caller that finds the service also finds its object.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    ShowDesktopNotification("KTR-Z35R Image Downloader_for OMAP V1.6[Single]", "orvane",
                            "Download failed: block refused", "[-] Block write failed", sender);
    // The service lives on this same thread, so Notify can run only while events are being
    // processed.
    ASSERT_TRUE(RunUntil([&] { return !fake.calls.empty(); }));
    EXPECT_EQ(fake.calls[0].app, QStringLiteral("KTR-Z35R Image Downloader_for OMAP V1.6[Single]"));
    EXPECT_EQ(fake.calls[0].icon, QStringLiteral("orvane"));
    EXPECT_EQ(fake.calls[0].summary, QStringLiteral("Download failed: block refused"));
    EXPECT_EQ(fake.calls[0].body, QStringLiteral("[-] Block write failed"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
}

#include "DesktopNotificationTest.moc"
