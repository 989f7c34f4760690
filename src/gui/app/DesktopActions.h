#pragma once
// The real desktop behind the program's system actions: xdg handlers, the default browser's desktop
// entry, logind power-off and screen-saver/idle inhibition over D-Bus. Installed at start-up; tests
// install a recording backend instead.

#include "app/SystemBackend.h"

#include <map>
#include <memory>
#include <mutex>

// The D-Bus calls never wait long: power-off and the release are sent without waiting for a reply,
// and the inhibitor (taken on the conversion worker) waits a few seconds at most for its service.
// Any thread.
class DesktopBackend final : public SystemBackend
{
public:
    bool openUrl(const std::string& urlOrPath) override;
    std::string defaultBrowserExec() override;
    int startDetached(const std::vector<std::string>& argv) override;
    bool powerOff() override;
    unsigned inhibitScreenSaver() override;
    void releaseScreenSaver(unsigned cookie) override;

private:
    struct Inhibition
    {
        unsigned screenSaverCookie = 0;
        bool hasScreenSaverCookie = false;
        int logindFd = -1;
    };
    std::mutex m_mutex; // two runs may overlap: one still releasing while the next takes its own
    std::map<unsigned, Inhibition> m_inhibitions;
    unsigned m_nextCookie = 1;
};

// Installs DesktopBackend as the program's system backend.
void InstallDesktopBackend();

