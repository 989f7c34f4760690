#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus). Sending never waits: a
// notification service that hangs or is missing costs nothing but the notification. A click on the
// last notification shown emits activated(). GUI thread only.

#include <QObject>
#include <QString>

class DesktopNotifier final : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // Shows `summary` and `body` under the program's name and icon; returns at once.
    void Show(const QString& summary, const QString& body);

signals:
    // The user clicked the notification.
    void activated();

private slots:
    void onActionInvoked(uint id, const QString& action);

private:
    bool m_listening = false;
    uint m_lastId = 0;
};
