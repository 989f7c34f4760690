#include "app/DesktopActions.h"

#include "app/MessageBox.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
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
    if (text.startsWith('/'))
        return QUrl::fromLocalFile(text);
    return QUrl(text);
}

QString desktopEntryExec(const QString& desktopId)
{
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& dir : dirs) {
        QFile file(QDir(dir).filePath(desktopId));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        bool inMainGroup = false;
        while (!file.atEnd()) {
            QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith('['))
                inMainGroup = line == "[Desktop Entry]";
            else if (inMainGroup && line.startsWith("Exec="))
                return line.mid(5);
        }
    }
    return {};
}

QDBusInterface logindManager()
{
    return QDBusInterface("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                          QDBusConnection::systemBus());
}

QDBusInterface screenSaver()
{
    return QDBusInterface("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                          QDBusConnection::sessionBus());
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
    QString resolved = program.contains('/') ? program : QStandardPaths::findExecutable(program);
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
    QDBusInterface logind = logindManager();
    if (!logind.isValid())
        return false;
    // interactive = true: the user may be asked to authenticate; never forced.
    QDBusMessage reply = logind.call("PowerOff", true);
    return reply.type() == QDBusMessage::ReplyMessage;
}

unsigned DesktopBackend::inhibitScreenSaver()
{
    Inhibition inhibition;
    QDBusInterface saver = screenSaver();
    if (saver.isValid()) {
        QDBusReply<uint> reply = saver.call("Inhibit", QApplication::applicationName(), "Converting video files");
        if (reply.isValid()) {
            inhibition.screenSaverCookie = reply.value();
            inhibition.hasScreenSaverCookie = true;
        }
    }
    QDBusInterface logind = logindManager();
    if (logind.isValid()) {
        QDBusReply<QDBusUnixFileDescriptor> reply =
            logind.call("Inhibit", "idle:sleep", QApplication::applicationName(), "Converting video files", "block");
        if (reply.isValid() && reply.value().isValid())
            inhibition.logindFd = ::dup(reply.value().fileDescriptor());
    }
    if (!inhibition.hasScreenSaverCookie && inhibition.logindFd < 0)
        return 0;
    unsigned cookie = m_nextCookie++;
    m_inhibitions[cookie] = inhibition;
    return cookie;
}

void DesktopBackend::releaseScreenSaver(unsigned cookie)
{
    auto it = m_inhibitions.find(cookie);
    if (it == m_inhibitions.end())
        return;
    if (it->second.hasScreenSaverCookie) {
        QDBusInterface saver = screenSaver();
        if (saver.isValid())
            saver.call("UnInhibit", it->second.screenSaverCookie);
    }
    if (it->second.logindFd >= 0)
        ::close(it->second.logindFd); // closing the descriptor ends the logind inhibitor
    m_inhibitions.erase(it);
}

void InstallDesktopBackend()
{
    SetSystemBackend(std::make_unique<DesktopBackend>());
}

void ReportHyperlinkError(QWidget* parent, int code)
{
    QApplication::beep();
    MessageBox::show(parent, "Warning", QString::fromStdString(HyperlinkErrorText(code)),
                     QMessageBox::Warning);
}
