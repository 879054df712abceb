#include "ui/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The server's own default time before the notification goes.
constexpr int kServerDefaultTimeout = -1;
}  // namespace

void ShowDesktopNotification(const QString& appName, const QString& icon, const QString& summary,
                             const QString& body, QDBusConnection bus) {
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("Notify"));
    call << appName << 0u << icon << summary << body << QStringList() << QVariantMap()
         << kServerDefaultTimeout;
    // The answer (the notification's id, or the error of a missing service) is not needed.
    bus.send(call);
}
