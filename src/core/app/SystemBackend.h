#pragma once
// The seam between the program's system actions and the desktop: the GUI installs the real backend,
// tests install a recording one, and the actions call whichever is installed. The backend never
// calls back into the actions, so the desktop side depends on this file alone.

#include <memory>
#include <string>
#include <vector>

class SystemBackend
{
public:
    virtual ~SystemBackend() = default;
    // Open a folder or an address with the desktop's handler; true when the handler accepted it.
    virtual bool openUrl(const std::string& urlOrPath) = 0;
    // The Exec line of the desktop's default web browser, empty when none is known.
    virtual std::string defaultBrowserExec() = 0;
    // Start a program detached, without a shell. 0 on success, else a shell-style error code
    // (2 file not found, 5 access denied, 8 out of memory).
    virtual int startDetached(const std::vector<std::string>& argv) = 0;
    // Ask the session to power off (interactive, never forced). True when the request was accepted.
    virtual bool powerOff() = 0;
    // Keep the screen saver and idle actions off; returns a cookie, 0 when nothing was taken.
    virtual unsigned inhibitScreenSaver() = 0;
    virtual void releaseScreenSaver(unsigned cookie) = 0;
};

// The backend in use (never null: a do-nothing backend until one is installed).
SystemBackend& CurrentSystemBackend();
// Installs a backend; returns the previous one. Null restores the do-nothing backend.
std::unique_ptr<SystemBackend> SetSystemBackend(std::unique_ptr<SystemBackend> backend);
