/*
 * Backs the program's system actions with the Linux desktop. It opens URLs or paths through
 * QDesktopServices, finds the default browser's launch line via xdg-settings and its desktop
 * entry, and starts detached processes with numeric result codes. It also asks logind to power off
 * and takes screen-saver and logind idle inhibitions over D-Bus. inhibitScreenSaver hands out a
 * cookie for each inhibition it records in the mutex-guarded map, and releaseScreenSaver must
 * later be given that cookie to undo both parts. InstallDesktopBackend puts this class in place as
 * the program's backend.
 */
#include "app/DesktopActions.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <unistd.h>

namespace {

QUrl toUrl(const std::string& urlOrPath)
{
    QString text = QString::fromStdString(urlOrPath);
    // A leading '/' marks a local path, which becomes a file URL; anything else is parsed as URL
    // text as it stands.
    if (text.startsWith('/'))
        return QUrl::fromLocalFile(text);
    return QUrl(text);
}

QString desktopEntryExec(const QString& desktopId)
{
    // The application directories are searched in Qt's standard order, and the first one holding a
    // readable file of that name decides.
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& dir : dirs) {
        QFile file(QDir(dir).filePath(desktopId));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        bool inMainGroup = false;
        while (!file.atEnd()) {
            QString line = QString::fromUtf8(file.readLine()).trimmed();
            // Only keys inside the [Desktop Entry] group count; any later group header switches
            // matching off, so an Exec= in an action group is skipped.
            if (line.startsWith('['))
                inMainGroup = line == "[Desktop Entry]";
            else if (inMainGroup && line.startsWith("Exec="))
                return line.mid(5);
        }
    }
    // Empty when no directory has the file or the main group has no Exec key.
    return {};
}

// The screen-saver and logind calls are made on the conversion worker; a session service that hangs
// may hold the worker this long, never the window.
constexpr int kInhibitTimeoutMs = 3000;

QDBusMessage logindCall(const QString& method)
{
    return QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", method);
}

QDBusMessage screenSaverCall(const QString& method)
{
    return QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                          "org.freedesktop.ScreenSaver", method);
}

} // namespace

bool DesktopBackend::openUrl(const std::string& urlOrPath)
{
    return QDesktopServices::openUrl(toUrl(urlOrPath));
}

std::string DesktopBackend::defaultBrowserExec()
{
    QProcess query;
    query.start("xdg-settings", {"get", "default-web-browser"});
    // Waits up to five seconds; a timeout, a failed start or a non-zero exit all give an empty
    // result.
    if (!query.waitForFinished(5000) || query.exitCode() != 0)
        return {};
    QString desktopId = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (desktopId.isEmpty())
        return {};
    return desktopEntryExec(desktopId).toStdString();
}

int DesktopBackend::startDetached(const std::vector<std::string>& argv)
{
    if (argv.empty())
        return 2;
    QString program = QString::fromStdString(argv.front());
    // A name without a slash is looked up on PATH; one with a slash is used as given.
    QString resolved = program.contains('/') ? program : QStandardPaths::findExecutable(program);
    // Codes returned: 2 when the program is missing or not found, 5 when it is not executable, 8
    // when the start fails, 0 on success.
    if (resolved.isEmpty() || !QFileInfo::exists(resolved))
        return 2;
    if (!QFileInfo(resolved).isExecutable())
        return 5;
    QStringList args;
    for (size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    return QProcess::startDetached(resolved, args) ? 0 : 8;
}

bool DesktopBackend::powerOff()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    // interactive = true: the user may be asked to authenticate; never forced. The reply comes only
    // after that prompt, so nobody waits for it: the request is sent and the window goes on.
    QDBusMessage call = logindCall("PowerOff");
    call << true;
    // The result only says whether the message could be queued, not whether the machine will power
    // off.
    return bus.send(call);
}

unsigned DesktopBackend::inhibitScreenSaver()
{
    Inhibition inhibition;
    const QString who = QApplication::applicationName();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusMessage call = screenSaverCall("Inhibit");
        call << who << QString("Converting video files");
        QDBusReply<uint> reply = session.call(call, QDBus::Block, kInhibitTimeoutMs);
        if (reply.isValid()) {
            inhibition.screenSaverCookie = reply.value();
            inhibition.hasScreenSaverCookie = true;
        }
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusMessage call = logindCall("Inhibit");
        // Arguments in order: what is blocked, who asks, why, and the mode.
        call << QString("idle:sleep") << who << QString("Converting video files") << QString("block");
        QDBusReply<QDBusUnixFileDescriptor> reply = system.call(call, QDBus::Block, kInhibitTimeoutMs);
        // The reply's descriptor object closes its own copy when it goes away, so a duplicate is
        // kept to hold the inhibitor until release.
        if (reply.isValid() && reply.value().isValid())
            inhibition.logindFd = ::dup(reply.value().fileDescriptor());
    }
    // Returns 0 when neither inhibition was taken; stored cookies start at 1, so 0 never names a
    // map entry.
    if (!inhibition.hasScreenSaverCookie && inhibition.logindFd < 0)
        return 0;
    std::lock_guard lock(m_mutex);
    unsigned cookie = m_nextCookie++;
    m_inhibitions[cookie] = inhibition;
    return cookie;
}

void DesktopBackend::releaseScreenSaver(unsigned cookie)
{
    // The entry is copied and erased under the lock, so a second release of the same cookie
    // returns at once; the D-Bus work runs after unlocking.
    Inhibition inhibition;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_inhibitions.find(cookie);
        if (it == m_inhibitions.end())
            return;
        inhibition = it->second;
        m_inhibitions.erase(it);
    }
    // Nothing is waited for: a run's end (and the next Start) never stalls on the screen saver.
    if (inhibition.hasScreenSaverCookie) {
        QDBusMessage call = screenSaverCall("UnInhibit");
        call << inhibition.screenSaverCookie;
        QDBusConnection::sessionBus().send(call);
    }
    if (inhibition.logindFd >= 0)
        ::close(inhibition.logindFd); // closing the descriptor ends the logind inhibitor
}

void InstallDesktopBackend()
{
    SetSystemBackend(std::make_unique<DesktopBackend>());
}
