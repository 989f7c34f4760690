/*
 * Sends desktop notifications without waiting and turns a click on the most recent one into
 * activated(). Show subscribes to the server's ActionInvoked signal the first time it succeeds. It
 * then sends Notify asynchronously, and the watcher stores the id the server returns in m_lastId.
 * onActionInvoked compares incoming clicks against that id.
 */
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const char kService[] = "org.freedesktop.Notifications";
const char kPath[] = "/org/freedesktop/Notifications";
const char kInterface[] = "org.freedesktop.Notifications";
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::Show(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Retried on each Show until the subscription succeeds.
    if (!m_listening)
        m_listening =
            bus.connect(kService, kPath, kInterface, "ActionInvoked", this, SLOT(onActionInvoked(uint, QString)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // app name, replaces id, icon, summary, body, actions ("default" is a click on the body), hints,
    // timeout (-1: the server's choice).
    call << QString("Zem Video Converter") << uint(0) << QString("example.zemvideoconverter.ZemVideoConverter")
         << summary << body << QStringList{"default", "Show"} << QVariantMap{} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        // The id arrives later; until then a click is matched against the previous notification's
        // id.
        if (reply.isValid())
            m_lastId = reply.value();
        w->deleteLater();
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    // Id 0 is excluded because m_lastId stays 0 until the first reply arrives.
    if (id != 0 && id == m_lastId && action == "default")
        emit activated();
}
