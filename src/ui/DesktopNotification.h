#pragma once
// A desktop notification through the session bus's notification service
// (org.freedesktop.Notifications). Sent without waiting for an answer: with no
// session bus or no service nothing is shown and nothing else happens.
#include <QString>

// `summary` is the notification's title line, `body` its text; `icon` an icon name.
void ShowDesktopNotification(const QString& appName, const QString& icon, const QString& summary,
                             const QString& body);
