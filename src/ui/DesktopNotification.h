#pragma once
// A desktop notification through the session bus's notification service
// (org.freedesktop.Notifications). Sent without waiting for an answer: with no
// session bus or no service nothing is shown and nothing else happens.
#include <QDBusConnection>
#include <QString>

// `summary` is the notification's title line, `body` its text; `icon` an icon
// name. `bus` is the session bus unless a test gives another.
void ShowDesktopNotification(const QString& appName, const QString& icon, const QString& summary,
                             const QString& body,
                             QDBusConnection bus = QDBusConnection::sessionBus());
