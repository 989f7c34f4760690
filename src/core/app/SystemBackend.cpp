/*
 * Holds the single process-wide backend behind a mutex, starting with one that refuses every
 * action. It swaps in a new backend on request and hands the caller the one it replaced.
 */
#include "app/SystemBackend.h"

#include <mutex>

namespace {

// Until the GUI installs its backend (and always in the command-line programs) nothing reaches the
// desktop.
class NullBackend final : public SystemBackend
{
public:
    bool openUrl(const std::string&) override { return false; }
    std::string defaultBrowserExec() override { return {}; }
    // 2 is the file-not-found code of startDetached, so a browser fallback fails as though no
    // program were there.
    int startDetached(const std::vector<std::string>&) override { return 2; }
    bool powerOff() override { return false; }
    unsigned inhibitScreenSaver() override { return 0; }
    void releaseScreenSaver(unsigned) override {}
};

std::mutex g_backendMutex;
std::unique_ptr<SystemBackend> g_backend = std::make_unique<NullBackend>();

} // namespace

SystemBackend& CurrentSystemBackend()
{
    std::lock_guard lock(g_backendMutex);
    return *g_backend;
}

std::unique_ptr<SystemBackend> SetSystemBackend(std::unique_ptr<SystemBackend> backend)
{
    std::lock_guard lock(g_backendMutex);
    std::unique_ptr<SystemBackend> previous = std::move(g_backend);
    // A null argument never leaves the slot empty, which keeps the dereference in
    // CurrentSystemBackend valid.
    g_backend = backend ? std::move(backend) : std::make_unique<NullBackend>();
    return previous;
}
